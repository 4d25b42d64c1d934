// zavi_globals.h: the state that belongs to the process rather than to one system, in the one
// Global object that a process-wide pointer reaches from the moment the library is loaded.
#ifndef ZAVI_GLOBALS_H
#define ZAVI_GLOBALS_H

#include "zavi_types.h"

#include <atomic>
#include <cstdio>

struct ZAVI_OS_CRITICALSECTION;

namespace ZAVI
{
class MemPool;
class MemoryTracking;
class SystemI;
class FileThread;

constexpr int kMaxSystems = 8;
constexpr int kThreadTypes = 13;
constexpr int kNonBlockingThreads = 5;

// Writes one finished line in file mode.
typedef void (*LogWriter)(FILE *file, const char *line);

class Global
{
public:
    ZAVI_RESULT incRef();
    ZAVI_RESULT decRef();

    int32_t gSystemInitCount = 0;
    uint32_t mDiskBusy = 0;
    ZAVI_SYSTEM_CALLBACK mCallback = nullptr;
    uint32_t mCallbackMask = 0;
    void *mUserData = nullptr;
    uint32_t mMemoryTypeMask = ZAVI_MEMORY_ALL;
    FileThread *mFileThreadHead = nullptr;
    ZAVI_OS_CRITICALSECTION *mFileThreadLock = nullptr;
    uint64_t mNetFileThreadID = 0;
    uint64_t mThreadAffinity[kThreadTypes] = {};
    int32_t mThreadPriority[kThreadTypes] = {};
    uint32_t mThreadStackSize[kThreadTypes] = {};
    ZAVI_OS_CRITICALSECTION *mDiskBusyLock = nullptr;
    ZAVI_OS_CRITICALSECTION *mNonBlockingLock = nullptr;
    uint64_t mNonBlockingThreadID[kNonBlockingThreads] = {};
    uint8_t mProfilingSwitch = 0;
    char mBuildMark[256] = {};

    // Debug configuration (the log).
    std::atomic<uint32_t> mDebugFlags{0};
    uint32_t mDebugMode = 0;
    ZAVI_DEBUG_CALLBACK mDebugCallback = nullptr;
    char mDebugFileName[256] = {};
    std::atomic<FILE *> mDebugFile{nullptr};
    LogWriter mDebugWriter = nullptr;
    int32_t mDebugIndent = 0;
    uint32_t mDebugPreviousTime = 0;

    MemoryTracking *mMemoryTracker = nullptr;
    SystemI *mSystems[kMaxSystems] = {};
    MemPool *mMemPool = nullptr;
};

// The process-wide pointer, set at load.
extern Global *gGlobal;

// Exported for the sibling library: writes the Global pointer.
ZAVI_API void getGlobals(Global **globals);

} // namespace ZAVI

#endif
