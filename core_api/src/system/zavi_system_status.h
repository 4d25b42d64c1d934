// zavi_system_status.h: where a system stands. Its slot in the table of systems, the init flags it
// was given, whether init has completed, whether the host has suspended the mixer, and how many
// of its sounds' requests the background threads still hold, which close waits for.
#ifndef ZAVI_SYSTEM_STATUS_H
#define ZAVI_SYSTEM_STATUS_H

#include <atomic>
#include <cstdint>

namespace ZAVI
{

class SystemStatus
{
public:
    int32_t index() const { return mIndex; }
    bool isInitialized() const { return mInitialized; }

    // A background thread takes a sound's request (queued, then served), and lets it go.
    void nonBlockingRequestTaken() { mNonBlockingRequests.fetch_add(1); }
    void nonBlockingRequestDone() { mNonBlockingRequests.fetch_sub(1); }
    bool holdsNonBlockingRequests() const { return mNonBlockingRequests.load() != 0; }

    int32_t mIndex = -1;
    // The public ZAVI_INIT_ bits as given (ZAVI_INIT_PROFILE_ALL also sets ZAVI_INIT_PROFILE_ENABLE).
    uint32_t mFlags = 0;
    bool mInitialized = false;
    std::atomic<bool> mSuspended{false};

private:
    std::atomic<int32_t> mNonBlockingRequests{0};
};

} // namespace ZAVI

#endif
