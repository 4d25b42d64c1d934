// zavi_globals.h: the state that belongs to the process rather than to one system, in the one
// Global object that a process-wide pointer reaches from the moment the library is loaded.
#ifndef ZAVI_GLOBALS_H
#define ZAVI_GLOBALS_H

#include "zavi_types.h"

#include <atomic>
#include <cstdio>
#include <type_traits>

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
constexpr int kBuildMarkSize = 256;
constexpr int kDebugFileNameSize = 256;

// Writes one finished line in file mode.
typedef void (*LogWriter)(FILE *file, const char *line);

// The fields keep the order and natural alignment that the sibling library reads through
// getGlobals; fields added later go at the end.
class Global
{
public:
    constexpr Global() = default;
    // Unload: only checks that no system is left.
    ~Global();
    Global(const Global &) = delete;
    Global &operator=(const Global &) = delete;

    // First system: creates the process-wide locks and the OS layer, or undoes what it made.
    ZAVI_RESULT incRef();
    // Last system: stops the threads that belong to no system and releases what incRef made,
    // running every step; the first failure is returned.
    ZAVI_RESULT decRef();

    int32_t gSystemInitCount = 0;
    uint32_t mDiskBusy = 0;
    ZAVI_SYSTEM_CALLBACK mCallback = nullptr;
    uint32_t mCallbackMask = 0;
    void *mUserData = nullptr;
    uint32_t mMemoryTypeMask = ZAVI_MEMORY_ALL;
    FileThread *mFileThreadHead = nullptr;
    uint64_t mNetFileThreadID = 0;
    uint64_t mThreadAffinity[kThreadTypes] = {};
    int32_t mThreadPriority[kThreadTypes] = {};
    uint32_t mThreadStackSize[kThreadTypes] = {};
    ZAVI_OS_CRITICALSECTION *mDiskBusyLock = nullptr;
    ZAVI_OS_CRITICALSECTION *mNonBlockingLock = nullptr;
    uint64_t mNonBlockingThreadID[kNonBlockingThreads] = {};
    uint8_t mProfilingSwitch = 0;
    char mBuildMark[kBuildMarkSize] = {};

    // Debug configuration (the log). Lines are built on any thread while ZAVI_Debug_Initialize
    // may change it, so what a line reads is atomic.
    std::atomic<uint32_t> mDebugFlags{0};
    std::atomic<uint32_t> mDebugMode{ZAVI_DEBUG_MODE_OUTPUT};
    std::atomic<ZAVI_DEBUG_CALLBACK> mDebugCallback{nullptr};
    char mDebugFileName[kDebugFileNameSize] = {};
    std::atomic<FILE *> mDebugFile{nullptr};
    std::atomic<LogWriter> mDebugWriter{nullptr};
    std::atomic<int32_t> mDebugIndent{0};
    std::atomic<uint32_t> mDebugPreviousTime{0};

    MemoryTracking *mMemoryTracker = nullptr;
    SystemI *mSystems[kMaxSystems] = {};
    MemPool *mMemPool = nullptr;

    // Guards the file thread list and the creation of the shared network file thread.
    ZAVI_OS_CRITICALSECTION *mFileThreadLock = nullptr;
    // Stops the non-blocking load threads; set by the sound layer when it starts the first one,
    // since nothing here may know the sounds.
    ZAVI_RESULT (*mStopNonBlockingThreads)() = nullptr;

private:
    ZAVI_RESULT startProcess();
    ZAVI_RESULT stopNonBlockingThreads();
};

static_assert(std::is_standard_layout_v<Global>, "the sibling library reads Global by its layout");

// The process-wide pointer, set at load.
extern Global *gGlobal;

// Exported for the sibling library: writes the Global pointer.
ZAVI_API void getGlobals(Global **globals);

} // namespace ZAVI

#endif
