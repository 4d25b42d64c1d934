// zavi_system_callbacks.h: what a system calls back. The host's system callback with its mask and
// the user data it is given, the thread that runs a host callback now and whether that callback
// may make blocking calls, and the internal callback that the sibling library registers.
#ifndef ZAVI_SYSTEM_CALLBACKS_H
#define ZAVI_SYSTEM_CALLBACKS_H

#include "zavi.h"

#include <atomic>
#include <cstdint>

namespace ZAVI
{
class SystemI;

// Internal callback types (the sibling library's view of the engine).
enum InternalCallbackType : uint32_t
{
    kInternalBlockPrepared = 0x100001,
    kInternalEnterUserCallback = 0x100002,
    kInternalLeaveUserCallback = 0x100004,
    kInternalSoundCreated = 0x100008,
    kInternalDSPCreated = 0x100010,
};

typedef ZAVI_RESULT (*InternalCallback)(SystemI *system, uint32_t type, void *data1, uintptr_t data2, void *userData);

class SystemCallbacks
{
public:
    // True when the host's callback is set and registered for the type.
    bool wantsCallback(uint32_t type) const { return mCallback && (mCallbackMask & type); }

    ZAVI_SYSTEM_CALLBACK mCallback = nullptr;
    uint32_t mCallbackMask = 0;
    void *mUserData = nullptr;
    // The thread that runs a host callback of this system now, 0 when none does.
    std::atomic<uint64_t> mUserCallbackThreadId{0};

protected:
    // The bracket around a host callback (under Lock::UserCallback): the thread that runs it and
    // whether it may make blocking calls, and its end.
    void beginCallbackOn(uint64_t thread, bool noBlockingCalls)
    {
        mNoBlockingCalls.store(noBlockingCalls, std::memory_order_release);
        mUserCallbackThreadId.store(thread, std::memory_order_release);
    }
    void endCallback()
    {
        mUserCallbackThreadId.store(0, std::memory_order_release);
        mNoBlockingCalls.store(false, std::memory_order_release);
    }
    bool callbackForbidsBlocking() const { return mNoBlockingCalls.load(std::memory_order_acquire); }

    // The internal callback (under Lock::InternalCallback).
    void setInternal(InternalCallback callback, void *userData)
    {
        mInternalCallback = callback;
        mInternalCallbackUserData = userData;
    }
    ZAVI_RESULT callInternal(SystemI *system, uint32_t type, void *data1, uintptr_t data2) const
    {
        return mInternalCallback ? mInternalCallback(system, type, data1, data2, mInternalCallbackUserData) : ZAVI_OK;
    }

private:
    std::atomic<bool> mNoBlockingCalls{false};
    InternalCallback mInternalCallback = nullptr;
    void *mInternalCallbackUserData = nullptr;
};

} // namespace ZAVI

#endif
