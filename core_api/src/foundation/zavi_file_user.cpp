// zavi_file_user.cpp: files read through the host's callbacks.
#include "zavi_debug.h"
#include "zavi_file_kinds.h"
#include "zavi_os.h"

namespace ZAVI
{
namespace
{
constexpr uint32_t kAsyncPollMs = 10;

void logMissing(const char *function) { ZAVI_LOG(ZAVI_DEBUG_FILE, "UserFile", function, "FAILED\n"); }
} // namespace

void UserFile::setCallbacks(const FileCallbacks &callbacks, void *userData)
{
    mCallbacks = callbacks;
    mUserData = userData;
}

template <class Callback> Callback UserFile::pick(Callback FileCallbacks::*which) const
{
    if (mCallbacks.*which)
    {
        return mCallbacks.*which;
    }
    return mSystem ? mSystem->fileSystem.*which : nullptr;
}

bool UserFile::asynchronous() const
{
    if (mCallbacks.asyncRead)
    {
        return true;
    }
    return !mCallbacks.read && mSystem && mSystem->fileSystem.asyncRead;
}

ZAVI_RESULT UserFile::reallyOpen(const char *name, uint32_t *fileSize)
{
    mHandle = nullptr;
    ZAVI_FILE_OPEN_CALLBACK open = pick(&FileCallbacks::open);
    if (open)
    {
        ZAVI_RESULT result = open(name, fileSize, &mHandle, mUserData);
        if (result != ZAVI_OK)
        {
            return result;
        }
    }
    else
    {
        logMissing("reallyOpen");
    }

    // A medium that cannot go back to its start is read as a stream.
    ZAVI_RESULT result = reallySeek(0);
    if (result == ZAVI_ERR_FILE_SEEK)
    {
        clearFlags(kFileSeekable);
        result = ZAVI_OK;
    }
    if (result == ZAVI_OK && asynchronous())
    {
        result = ZAVI_OS_Semaphore_Create(&mDoneSemaphore);
    }
    if (result != ZAVI_OK)
    {
        closeHandle();
        return result;
    }
    if (!mHandle)
    {
        logMissing("reallyOpen");
    }
    return ZAVI_OK;
}

void UserFile::closeHandle()
{
    ZAVI_FILE_CLOSE_CALLBACK close = pick(&FileCallbacks::close);
    if (close)
    {
        close(mHandle, mUserData);
    }
    else
    {
        logMissing("reallyClose");
    }
    mHandle = nullptr;
    if (mDoneSemaphore)
    {
        ZAVI_OS_Semaphore_Free(mDoneSemaphore);
        mDoneSemaphore = nullptr;
    }
}

ZAVI_RESULT UserFile::reallyClose()
{
    closeHandle();
    return ZAVI_OK;
}

ZAVI_RESULT UserFile::reallyRead(void *buffer, uint32_t size, uint32_t *bytesRead)
{
    ZAVI_FILE_READ_CALLBACK read = pick(&FileCallbacks::read);
    if (!read)
    {
        logMissing("reallyRead");
        *bytesRead = 0;
        return ZAVI_OK;
    }
    ZAVI_RESULT result = read(mHandle, buffer, size, bytesRead, mUserData);
    mAsyncStatus.store(result, std::memory_order_release);
    return result;
}

ZAVI_RESULT UserFile::reallySeek(uint32_t position)
{
    if (asynchronous())
    {
        return ZAVI_OK; // every request carries its offset
    }
    ZAVI_FILE_SEEK_CALLBACK seek = pick(&FileCallbacks::seek);
    if (!seek)
    {
        logMissing("reallySeek");
        return ZAVI_OK;
    }
    return seek(mHandle, position, mUserData);
}

ZAVI_RESULT UserFile::reallyCancel(ZAVI_ASYNCREADINFO *request)
{
    // Only a request in flight is withdrawn; the status is published after the request's fields.
    if (!asynchronous() || mAsyncStatus.load() != ZAVI_ERR_NOT_READY)
    {
        return ZAVI_OK;
    }
    ZAVI_FILE_ASYNCCANCEL_CALLBACK cancel = pick(&FileCallbacks::asyncCancel);
    if (!cancel)
    {
        logMissing("reallyCancel");
        return ZAVI_OK;
    }
    return cancel(request, mUserData);
}

void ZAVI_CALL UserFile::requestDone(ZAVI_ASYNCREADINFO *info, ZAVI_RESULT result)
{
    AsyncRequest *request = reinterpret_cast<AsyncRequest *>(info);
    UserFile *file = static_cast<UserFile *>(request->file);
    if (request->blocking)
    {
        // The reader waits on the semaphore, so the file stays alive until it is signalled.
        file->mAsyncStatus.store(result, std::memory_order_release);
        ZAVI_OS_Semaphore_Signal(file->mDoneSemaphore);
    }
    else
    {
        file->mAsyncStatus.store(result, std::memory_order_release); // the last touch
    }
}

ZAVI_RESULT UserFile::reallyAsyncRead(ZAVI_ASYNCREADINFO *request, uint32_t *bytesRead, bool blocking)
{
    request->handle = mHandle;
    if (!asynchronous())
    {
        ZAVI_RESULT result = reallyRead(request->buffer, request->sizebytes, &request->bytesread);
        *bytesRead = request->bytesread;
        return result;
    }
    ZAVI_FILE_ASYNCREAD_CALLBACK asyncRead = pick(&FileCallbacks::asyncRead);
    request->done = requestDone;
    mAsyncStatus.store(ZAVI_ERR_NOT_READY);
    ZAVI_RESULT accepted = asyncRead(request, mUserData);
    if (accepted != ZAVI_OK && accepted != ZAVI_ERR_NOT_READY)
    {
        // A refusal ends the request, unless the host completed it before refusing.
        ZAVI_RESULT inFlight = ZAVI_ERR_NOT_READY;
        if (mAsyncStatus.compare_exchange_strong(inFlight, accepted, std::memory_order_acq_rel))
        {
            *bytesRead = 0;
            request->bytesread = 0;
            return accepted;
        }
        // Completed first: a blocking request takes its signal below, as usual.
    }
    if (mCancel.load())
    {
        // A cancel that came while the host was taking the request may have found nothing to
        // withdraw yet: the request is withdrawn here (a second withdrawal is harmless).
        reallyCancel(request);
    }
    if (blocking)
    {
        if (mDoneSemaphore)
        {
            ZAVI_OS_Semaphore_Wait(mDoneSemaphore);
        }
        else
        {
            while (mAsyncStatus.load(std::memory_order_acquire) == ZAVI_ERR_NOT_READY &&
                   !mCancel.load(std::memory_order_acquire))
            {
                ZAVI_OS_Time_Sleep(kAsyncPollMs);
            }
        }
    }
    else if (mAsyncStatus.load(std::memory_order_acquire) == ZAVI_ERR_NOT_READY)
    {
        return ZAVI_ERR_NOT_READY;
    }
    *bytesRead = request->bytesread;
    return mAsyncStatus.load(std::memory_order_acquire);
}

} // namespace ZAVI
