// zavi_nonblocking.cpp: background opens. createSound with ZAVI_NONBLOCKING returns a shell in
// open state ZAVI_OPENSTATE_LOADING at once; one of five process-wide threads then runs the
// creation road on it and publishes the end state (ZAVI_OPENSTATE_READY or ZAVI_OPENSTATE_ERROR)
// before it calls the host's nonblockcallback.
#include "zavi_nonblocking.h"

#include "../channel/zavi_channelstream.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_globals.h"
#include "../foundation/zavi_handle.h"
#include "../foundation/zavi_lock.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_memtrack.h"
#include "../foundation/zavi_os.h"
#include "../foundation/zavi_string.h"
#include "../output/zavi_outputi.h"
#include "../system/zavi_systemi.h"
#include "zavi_sample.h"
#include "zavi_sound_create.h"
#include "zavi_soundgroupi.h"
#include "zavi_stream.h"

#include <array>
#include <cstring>
#include <new>

namespace ZAVI
{
namespace
{
// The threads, made on first use under Global's non-blocking lock.
std::array<std::atomic<AsyncThread *>, kAsyncThreads> gAsyncThreads = {};

size_t textBytes(const char *text) { return text ? std::strlen(text) + 1 : 0; }

char *copyText(uint8_t *&cursor, const char *text)
{
    if (!text)
    {
        return nullptr;
    }
    const size_t bytes = textBytes(text);
    std::memcpy(cursor, text, bytes);
    char *copy = reinterpret_cast<char *>(cursor);
    cursor += bytes;
    return copy;
}
} // namespace

ZAVI_RESULT allocAsyncData(const char *name, const ZAVI_CREATESOUNDEXINFO *exinfo, AsyncData **request)
{
    *request = nullptr;
    // The inclusion list and the texts live behind the record, so that one free ends them all.
    const size_t listBytes = exinfo && exinfo->inclusionlist ? sizeof(int) * size_t(exinfo->inclusionlistnum) : 0;
    const size_t bytes = sizeof(AsyncData) + listBytes + (exinfo ? textBytes(exinfo->dlsname) : 0) +
                         (exinfo ? textBytes(exinfo->encryptionkey) : 0);
    void *memory = ZAVI_Memory_Calloc(uint32_t(bytes));
    if (!memory)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    AsyncData *made = new (memory) AsyncData;
    made->node.initNode();
    if (name)
    {
        made->name = ZAVI_strdup(name);
        if (!made->name)
        {
            freeAsyncData(made);
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
    }
    if (exinfo)
    {
        made->exinfo = *exinfo;
        made->hasExinfo = true;
        uint8_t *cursor = static_cast<uint8_t *>(memory) + sizeof(AsyncData);
        if (listBytes)
        {
            std::memcpy(cursor, exinfo->inclusionlist, listBytes);
            made->exinfo.inclusionlist = reinterpret_cast<int *>(cursor);
            cursor += listBytes;
        }
        made->exinfo.dlsname = copyText(cursor, exinfo->dlsname);
        made->exinfo.encryptionkey = copyText(cursor, exinfo->encryptionkey);
    }
    *request = made;
    return ZAVI_OK;
}

void freeAsyncData(AsyncData *request)
{
    if (!request)
    {
        return;
    }
    ZAVI_Memory_Free(request->name);
    ZAVI_Memory_Free(request->memoryCopy);
    request->~AsyncData();
    ZAVI_Memory_Free(request);
}

// ---- The threads ----

ZAVI_RESULT AsyncThread::getAsyncThread(int32_t index, AsyncThread **thread)
{
    ZAVI_LOG(ZAVI_DEBUG_LOG, "AsyncThread", "getAsyncThread", "index = %d / %d\n", index, kAsyncThreads);
    if (!thread || index < 0 || index >= kAsyncThreads)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *thread = gAsyncThreads[size_t(index)].load(std::memory_order_acquire);
    if (*thread)
    {
        return ZAVI_OK;
    }
    LockScope creation(gGlobal->mNonBlockingLock);
    // Another caller may have made it while this one waited for the lock.
    AsyncThread *made = gAsyncThreads[size_t(index)].load(std::memory_order_acquire);
    if (!made)
    {
        // The thread serves every system, so what it allocates is charged to none.
        const uint64_t owner = MemoryTracking::setThreadDefaultOwner(0);
        made = ZAVI_NEW(AsyncThread);
        ZAVI_RESULT result = made ? ZAVI_OK : ZAVI_ERR_OUT_OF_MEMORY;
        if (!made)
        {
            assertFailed("asyncthread", __FILE__, __LINE__, "getAsyncThread");
        }
        if (result == ZAVI_OK)
        {
            made->mIndex = index;
            made->mQueue.initNode();
            result = ZAVI_OS_CriticalSection_Create(&made->mLock, false);
        }
        if (result == ZAVI_OK)
        {
            char name[64];
            ZAVI_snprintf(name, int(sizeof(name)), "ZAVI nonblocking thread (%d)", index);
            result = made->initThread(name, nullptr, nullptr, ZAVI_THREAD_TYPE_NONBLOCKING, true, 0, nullptr, true);
        }
        MemoryTracking::setThreadDefaultOwner(owner);
        if (result != ZAVI_OK)
        {
            if (made)
            {
                ZAVI_OS_CriticalSection_Free(made->mLock, false);
                ZAVI_DELETE(made);
            }
            return ZAVI_TRACE(result);
        }
        gGlobal->mNonBlockingThreadID[index] = made->id();
        gGlobal->mStopNonBlockingThreads = shutdownAll;
        gAsyncThreads[size_t(index)].store(made, std::memory_order_release);
    }
    *thread = made;
    return ZAVI_OK;
}

ZAVI_RESULT AsyncThread::shutdownAll()
{
    LockScope creation(gGlobal->mNonBlockingLock);
    ZAVI_RESULT first = ZAVI_OK;
    for (int32_t i = 0; i < kAsyncThreads; i++)
    {
        AsyncThread *thread = gAsyncThreads[size_t(i)].exchange(nullptr, std::memory_order_acq_rel);
        if (!thread)
        {
            continue;
        }
        keepFirst(&first, thread->closeThread());
        gGlobal->mNonBlockingThreadID[i] = 0;
        ZAVI_OS_CriticalSection_Free(thread->mLock, false);
        ZAVI_DELETE(thread);
    }
    return first;
}

ZAVI_RESULT AsyncThread::queue(SoundI *sound)
{
    AsyncData *request = sound->mAsyncData;
    {
        LockScope guard(mLock);
        if (!request->node.isEmpty())
        {
            assertFailed("sound->mAsyncData->mNode.isEmpty()", __FILE__, __LINE__, "queue");
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        ZAVI_LOG(ZAVI_DEBUG_LOG, "AsyncThread", "queue",
                 "add sound to async queue : soundi = %p, queue head = %p, queue count = %d\n",
                 static_cast<void *>(sound), static_cast<void *>(&mQueue), mQueue.count());
        request->sound = sound;
        request->thread = this;
        request->node.setData(sound);
        request->node.addBefore(&mQueue);
        sound->mSystem->nonBlockingRequestTaken();
    }
    return wake();
}

bool AsyncThread::remove(AsyncData *request)
{
    LockScope guard(mLock);
    if (request->node.isEmpty())
    {
        return false;
    }
    ZAVI_LOG(ZAVI_DEBUG_LOG, "AsyncThread", "remove",
             "Remove sound from async queue : soundi = %p, processing = %d, queue head = %p, queue count = %d\n",
             static_cast<void *>(request->sound), 0, static_cast<void *>(&mQueue), mQueue.count());
    request->node.removeNode();
    request->sound->mSystem->nonBlockingRequestDone();
    return true;
}

ZAVI_RESULT AsyncThread::threadFunc()
{
    SoundI *sound = nullptr;
    {
        LockScope guard(mLock);
        if (mQueue.isEmpty())
        {
            return ZAVI_OK;
        }
        LinkedListNode *node = mQueue.getNext();
        sound = node->getDataAs<SoundI>();
        // The sound is busy before it leaves the queue, so that a release waits for it rather
        // than finding it neither queued nor busy.
        sound->mBusy.store(1);
        node->removeNode();
    }
    // The system outlives the request: its close waits for this count. The sound may be gone
    // once served.
    SystemI *system = sound->mSystem;
    serve(sound);
    system->nonBlockingRequestDone();
    return ZAVI_OK;
}

void publishOpenState(SoundI *sound, uint32_t state)
{
    sound->mOpenState.store(state);
    if (sound->mSubSoundParent)
    {
        sound->mSubSoundParent->mOpenState.store(state);
    }
    if (sound->mSubSoundShared && sound->mSubSoundShared != sound)
    {
        sound->mSubSoundShared->mOpenState.store(state);
    }
    else if (sound->isStream() && sound->mNumSubSounds == 1 && sound->mSubSound && sound->mSubSound[0])
    {
        sound->mSubSound[0]->mOpenState.store(state);
    }
}

namespace
{
// Opens the sound the request names, into the shell that the host already holds.
ZAVI_RESULT serveOpen(SoundI *sound)
{
    AsyncData *request = sound->mAsyncData;
    const void *source = (sound->mMode & (ZAVI_OPENMEMORY | ZAVI_OPENMEMORY_POINT)) ? request->memory : request->name;
    SoundI *target = sound;
    const ZAVI_RESULT result = sound->mSystem->createSoundInternal(
        static_cast<const char *>(source), sound->mMode, request->streamBufferSize, request->streamBufferUnit,
        request->hasExinfo ? &request->exinfo : nullptr, &target);
    ZAVI_Memory_Free(request->name);
    request->name = nullptr;
    // What the sound keeps of the block it has copied for itself by now.
    ZAVI_Memory_Free(request->memoryCopy);
    request->memoryCopy = nullptr;
    request->memory = nullptr;
    if (result == ZAVI_OK && request->hasExinfo)
    {
        sound->mUserData = request->exinfo.userdata;
    }
    return result;
}

// Moves a stream to the start of the subsound it has just been switched to.
ZAVI_RESULT serveSubSoundSeek(Stream *stream)
{
    const StreamCodecUse codec(stream, StreamCodecUse::kWaitForHostReads);
    ZAVI_RESULT result = stream->updateSubSound(stream->mCurrentSubSound);
    if (result == ZAVI_OK)
    {
        result = stream->setPosition(0, ZAVI_TIMEUNIT_PCM);
    }
    if (result == ZAVI_OK)
    {
        result = stream->flush();
        result = result == ZAVI_ERR_FILE_EOF ? ZAVI_OK : result;
    }
    return result;
}

// Does what the sound's open state asks for. resync: the request was a ring's resynchronisation,
// whose stream voice publishes a failure itself, while the play it was for is still the
// stream's: by the time the refill returns, a seek of that play or of a new one may have
// published its own state and result, which this one must not overwrite.
ZAVI_RESULT serveRequest(SoundI *sound, bool *resync)
{
    const uint32_t state = sound->mOpenState.load();
    if (state == ZAVI_OPENSTATE_LOADING)
    {
        return serveOpen(sound);
    }
    if (state == ZAVI_OPENSTATE_SEEKING && sound->isStream())
    {
        return serveSubSoundSeek(static_cast<Stream *>(sound));
    }
    ChannelStream *voice = sound->isStream() ? static_cast<Stream *>(sound)->mChannelStream : nullptr;
    if (state == ZAVI_OPENSTATE_SETPOSITION && voice)
    {
        const AsyncData *request = sound->mAsyncData;
        return voice->serveQueuedSeek(request->setPosition, request->setPositionUnit);
    }
    if (voice && voice->resyncOnThread())
    {
        *resync = true;
        return voice->serveResync();
    }
    ZAVI_LOG(ZAVI_DEBUG_LOG, "AsyncThread", "threadFunc", "Unexpected mOpenState (%d).  Result = %d\n", int(state),
             ZAVI_OK);
    return ZAVI_OK;
}

// Tells the host the request's result: its state, then its callback.
void reportRequest(SoundI *sound, AsyncData *request, ZAVI_RESULT result, bool resync)
{
    if (!resync)
    {
        request->result = result;
        publishOpenState(sound, result == ZAVI_OK ? ZAVI_OPENSTATE_READY : ZAVI_OPENSTATE_ERROR);
    }
    if (request->hasExinfo && request->exinfo.nonblockcallback)
    {
        // Locked calls from the callback would wait for this thread's own work: they give
        // ZAVI_ERR_WRONG_THREAD.
        SystemI *system = sound->mSystem;
        const bool bracketed = system->enterUserCallback(true) == ZAVI_OK;
        request->exinfo.nonblockcallback(reinterpret_cast<ZAVI_SOUND *>(sound->handle()), result);
        if (bracketed)
        {
            system->leaveUserCallback();
        }
    }
}
} // namespace

void AsyncThread::serve(SoundI *sound)
{
    const uint64_t owner = MemoryTracking::setThreadDefaultOwner(reinterpret_cast<uint64_t>(sound));
    ZAVI_LOG(ZAVI_DEBUG_LOG, "AsyncThread", "threadFunc", "Starting Asynchronous operation on sound %p\n",
             static_cast<void *>(sound));
    gGlobal->mDebugIndent.fetch_add(4);

    AsyncData *request = sound->mAsyncData;
    bool resync = false;
    const ZAVI_RESULT result = serveRequest(sound, &resync);
    SoundI *parent = sound->mSubSoundParent;
    if (parent)
    {
        parent->mBusy.store(1);
    }
    reportRequest(sound, request, result, resync);

    // The sound's mark goes first: once its parent's is clear, a release of the parent may free
    // the sound.
    sound->mBusy.store(0);
    if (parent)
    {
        parent->mBusy.store(0);
    }
    gGlobal->mDebugIndent.fetch_sub(4);
    MemoryTracking::setThreadDefaultOwner(owner);
    ZAVI_LOG(ZAVI_DEBUG_LOG, "AsyncThread", "threadFunc", "Finished Asynchronous operation on sound %p\n",
             static_cast<void *>(sound));
}

// ---- Queueing an open ----

namespace
{
void logQueuedOpen(const char *nameOrData, ZAVI_MODE mode, bool memoryMode)
{
    if (memoryMode)
    {
        ZAVI_LOG(ZAVI_DEBUG_LOG, "System", "createSound", "memory = %p : mode %08x\n",
                 static_cast<const void *>(nameOrData), unsigned(mode));
    }
    else
    {
        char shown[kLoggedNameBytes];
        ZAVI_LOG(ZAVI_DEBUG_LOG, "System", "createSound", "filename = %s : mode %08x\n",
                 nameOrData ? ZAVI_strhideuserinfo(nameOrData, shown, int(sizeof(shown))) : "(null)", unsigned(mode));
    }
    ZAVI_LOG(ZAVI_DEBUG_LOG, "System", "createSound",
             "ZAVI_NONBLOCKING specified.  Putting into queue to be opened asynchronously!\n");
}

// The host may free its block as soon as createSound returns, long before the thread reads it:
// only ZAVI_OPENMEMORY_POINT promises to keep it. False when the copy cannot be had.
bool copyHostBlock(AsyncData *request, const char *block, const ZAVI_CREATESOUNDEXINFO &exinfo)
{
    const uint64_t bytes = uint64_t(exinfo.fileoffset) + exinfo.length;
    request->memoryCopy = bytes <= 0xFFFFFFFFu ? static_cast<uint8_t *>(ZAVI_Memory_Alloc(uint32_t(bytes))) : nullptr;
    if (!request->memoryCopy)
    {
        return false;
    }
    std::memcpy(request->memoryCopy, block, size_t(bytes));
    request->memory = request->memoryCopy;
    return true;
}
} // namespace

ZAVI_RESULT SystemI::queueNonBlockingSound(const char *nameOrData, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *exinfo,
                                           SoundI **sound)
{
    const bool memoryMode = (mode & (ZAVI_OPENMEMORY | ZAVI_OPENMEMORY_POINT)) != 0;
    logQueuedOpen(nameOrData, mode, memoryMode);

    // The thread first, so that a bad index leaves nothing to undo.
    AsyncThread *thread = nullptr;
    ZAVI_CHECK(AsyncThread::getAsyncThread(exinfo ? exinfo->nonblockthreadid : 0, &thread));

    SoundI *shell = nullptr;
    if (mode & ZAVI_CREATESTREAM)
    {
        Stream *stream = nullptr;
        ZAVI_CHECK(Stream::create(this, &stream));
        shell = stream;
    }
    else
    {
        Sample *sample = nullptr;
        ZAVI_CHECK(createSample(mode, nullptr, &sample));
        shell = sample;
    }
    AsyncData *request = nullptr;
    ZAVI_RESULT result = allocAsyncData(memoryMode ? nullptr : nameOrData, exinfo, &request);
    if (result != ZAVI_OK)
    {
        shell->release(true);
        return result;
    }
    request->memory = memoryMode ? nameOrData : nullptr;
    if ((mode & ZAVI_OPENMEMORY) && !(mode & ZAVI_OPENMEMORY_POINT) && exinfo &&
        !copyHostBlock(request, nameOrData, *exinfo))
    {
        freeAsyncData(request);
        shell->release(true);
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    request->streamBufferSize = mStreamBufferSize;
    request->streamBufferUnit = mStreamBufferUnit;
    shell->mAsyncData = request;
    shell->mMode = mode;
    shell->mSystem = this;
    shell->mOpenState.store(ZAVI_OPENSTATE_LOADING);
    if (exinfo)
    {
        shell->mUserData = exinfo->userdata;
        if (exinfo->initialsoundgroup)
        {
            SoundGroupI *group = handles().find<SoundGroupI>(exinfo->initialsoundgroup, HandleKind::SoundGroup);
            if (group)
            {
                shell->setSoundGroup(group);
            }
        }
    }
    result = thread->queue(shell);
    if (result != ZAVI_OK)
    {
        shell->mOpenState.store(ZAVI_OPENSTATE_ERROR);
        shell->release(true);
        return result;
    }
    *sound = shell;
    return ZAVI_OK;
}

} // namespace ZAVI
