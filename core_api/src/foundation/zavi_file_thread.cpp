// zavi_file_thread.cpp: the file threads and Global's list of them.
#include "zavi_file_thread.h"

#include "zavi_file.h"
#include "zavi_globals.h"
#include "zavi_memory.h"
#include "zavi_memtrack.h"
#include "zavi_string.h"

#include <atomic>

namespace ZAVI
{
namespace
{
// The sleep time, in milliseconds, that start hands to initThread for both kinds of thread.
constexpr uint32_t kFileThreadSleepMs = 10;

// The lock of Global's file-thread list: sounds open and close on many threads, with or without
// a system.
ZAVI_OS_CRITICALSECTION *fileThreadListLock() { return sharedCriticalSection(gGlobal->mFileThreadLock); }

bool isNetName(const char *name) { return ZAVI_strnicmp(name, "http://", 7) == 0; }
} // namespace

ZAVI_RESULT FileThread::create(FileThreadKind kind, SystemThreads *system, FileThread **thread)
{
    // A file thread outlives the sound that asked for it: it is charged to nobody.
    TrackingContext saved;
    // The caller's tracking context is kept in saved while start allocates. start is a function of
    // its own so that its early returns cannot skip putting the context back.
    MemoryTracking::setThreadOwner(&saved, kNoOwner, false);
    ZAVI_RESULT result = start(kind, system, thread);
    MemoryTracking::setThreadOwner(&saved, saved.owner, saved.resolve);
    return result;
}

ZAVI_RESULT FileThread::start(FileThreadKind kind, SystemThreads *system, FileThread **thread)
{
    // PoolPtr owns the record until release() hands it to the caller, so a failed lock or thread
    // creation frees it on the way out.
    PoolPtr<FileThread> record(ZAVI_NEW(FileThread));
    if (!record)
    {
        return ZAVI_TRACE(ZAVI_ERR_OUT_OF_MEMORY);
    }
    ZAVI_CHECK(record->mListLock.create());
    record->mKind = kind;
    record->mPerFile = kind == FileThreadKind::Disk;
    // Set before the thread starts, because pass returns at once while mActive is false.
    record->mActive.store(true, std::memory_order_release);
    ZAVI_CHECK(record->mThread.initThread("ZAVI file thread", pass, record.get(), ZAVI_THREAD_TYPE_FILE, false,
                                          kFileThreadSleepMs, system, true));
    *thread = record.release();
    return ZAVI_OK;
}

ZAVI_RESULT FileThread::forFile(File *file, FileThread **thread)
{
    ZAVI_OS_CRITICALSECTION *listLock = fileThreadListLock();
    if (!listLock)
    {
        return ZAVI_TRACE(ZAVI_ERR_OUT_OF_MEMORY);
    }
    FileThread *record = nullptr;
    if (isNetName(file->mName))
    {
        // One shared thread: found or created under the list lock, so that two streams opening
        // at once never start two.
        LockScope lock(listLock);
        for (FileThread *each = gGlobal->mFileThreadHead; each; each = each->mNext)
        {
            if (each->mKind == FileThreadKind::Net)
            {
                *thread = each;
                return ZAVI_OK;
            }
        }
        // The shared thread is tied to no system, as streams of several systems may join it.
        ZAVI_CHECK(create(FileThreadKind::Net, nullptr, &record));
        gGlobal->mNetFileThreadID = record->mThread.id();
        record->linkFront();
        *thread = record;
        return ZAVI_OK;
    }

    // Created without the list lock: the record is private to this call until linkFront publishes
    // it, and no search for an existing thread is needed.
    ZAVI_CHECK(create(FileThreadKind::Disk, file->mSystem ? file->mSystem->threads : nullptr, &record));
    LockScope lock(listLock);
    record->linkFront();
    *thread = record;
    return ZAVI_OK;
}

void FileThread::linkFront()
{
    mPrev = nullptr;
    mNext = gGlobal->mFileThreadHead;
    if (mNext)
    {
        mNext->mPrev = this;
    }
    gGlobal->mFileThreadHead = this;
}

// Unlinks the record first, so that neither forFile nor shutdownAll can find it any more, then
// stops the thread and frees the memory. The thread is closed before the delete because pass works
// on the record.
void FileThread::release(FileThread *thread)
{
    {
        LockScope lock(fileThreadListLock());
        if (thread->mPrev)
        {
            thread->mPrev->mNext = thread->mNext;
        }
        else if (gGlobal->mFileThreadHead == thread)
        {
            gGlobal->mFileThreadHead = thread->mNext;
        }
        if (thread->mNext)
        {
            thread->mNext->mPrev = thread->mPrev;
        }
        thread->mNext = thread->mPrev = nullptr;
        if (thread->mKind == FileThreadKind::Net)
        {
            gGlobal->mNetFileThreadID = 0;
        }
    }
    thread->mActive.store(false, std::memory_order_release);
    thread->mThread.closeThread();
    ZAVI_DELETE(thread);
}

void FileThread::shutdownAll()
{
    for (;;)
    {
        // The head is read afresh each round, since release unlinks it. The lock's scope ends
        // before that call because release takes the same lock itself.
        FileThread *thread;
        {
            LockScope lock(fileThreadListLock());
            thread = gGlobal->mFileThreadHead;
        }
        if (!thread)
        {
            return;
        }
        release(thread);
    }
}

// The file goes to the front, so a walk already under way does not meet it; the next pass does.
void FileThread::add(File *file)
{
    LockScope lock(mListLock.get());
    file->mThreadPrev = nullptr;
    file->mThreadNext = mFiles;
    if (mFiles)
    {
        mFiles->mThreadPrev = file;
    }
    mFiles = file;
}

void FileThread::remove(File *file)
{
    LockScope lock(mListLock.get());
    // A walk that is filling another file goes on past this one.
    if (mNextFile == file)
    {
        // With files A, B and C and a fill of A running, mNextFile is B. Removing B moves it to C,
        // so the walk never follows a file that has left.
        mNextFile = file->mThreadNext;
    }
    if (file->mThreadPrev)
    {
        file->mThreadPrev->mThreadNext = file->mThreadNext;
    }
    else if (mFiles == file)
    {
        // Tested rather than assumed: a file that is not in the list leaves the head alone, and a
        // second remove changes nothing.
        mFiles = file->mThreadNext;
    }
    if (file->mThreadNext)
    {
        file->mThreadNext->mThreadPrev = file->mThreadPrev;
    }
    file->mThreadNext = file->mThreadPrev = nullptr;
}

void FileThread::pass(void *argument)
{
    FileThread *self = static_cast<FileThread *>(argument);
    if (!self->mActive.load(std::memory_order_acquire))
    {
        return;
    }
    ZAVI_OS_CRITICALSECTION *crit = self->mListLock.get();
    ZAVI_OS_CriticalSection_Enter(crit);
    File *file = self->mFiles;
    while (file)
    {
        if (!(file->flags() & kFileFillRequested))
        {
            file = file->mThreadNext;
            continue;
        }
        // Fill outside the lock, so that files may join and leave meanwhile.
        self->mNextFile = file->mThreadNext;
        ZAVI_OS_CriticalSection_Leave(crit);
        file->flip(false);
        ZAVI_OS_CriticalSection_Enter(crit);
        // Taken from mNextFile and not from the file's own link: during the fill the file may have
        // been removed, which clears its links, or its successor may have left.
        file = self->mNextFile;
    }
    self->mNextFile = nullptr;
    ZAVI_OS_CriticalSection_Leave(crit);
}

} // namespace ZAVI
