// zavi_thread.h: the library's threads. Every thread the library starts is a Thread: named, of one
// of the thirteen thread types (whose affinity, priority and stack size the host may tune), woken
// by a semaphore or looping with a sleep between passes, and reported to the host when it starts
// and when it ends.
#ifndef ZAVI_THREAD_H
#define ZAVI_THREAD_H

#include "zavi_types.h"

#include <atomic>

struct ZAVI_OS_THREAD;
struct ZAVI_OS_SEMAPHORE;

namespace ZAVI
{
class SystemI;

// A thread outside the type table: no affinity, normal priority, 128 KB of stack.
constexpr int32_t kThreadTypeNone = -1;

// What a system lends the threads it owns. The system fills it and keeps it alive while any of
// its threads runs; nothing here needs to know the system itself.
struct SystemThreads
{
    SystemI *system = nullptr;                            // the owner, handed to memory tracking
    ZAVI_SYSTEM *handle = nullptr;                        // the system as the host's callback sees it
    std::atomic<uint64_t> ids[ZAVI_THREAD_TYPE_MAX] = {}; // the latest running thread of each type
    ZAVI_SYSTEM_CALLBACK callback = nullptr;
    uint32_t callbackMask = 0;
    void *userData = nullptr;
};

typedef void (*ThreadCallback)(void *argument);

class Thread
{
public:
    Thread() = default;
    virtual ~Thread() = default;
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    // Starts the thread and returns once it runs. type is a ZAVI_THREAD_TYPE or kThreadTypeNone;
    // without a callback each pass calls threadFunc. A failure leaves nothing running.
    ZAVI_RESULT initThread(const char *name, ThreadCallback callback, void *argument, int32_t type,
                           bool useWakeSemaphore, uint32_t sleepMs, SystemThreads *system, bool looping);
    // Ends a looping thread after its current pass (a one-pass thread is only waited for), joins
    // it and reports its end. A thread that is not running gives 0.
    ZAVI_RESULT closeThread();

    // Wakes one pass of a thread started with a wake semaphore.
    ZAVI_RESULT wake();

    bool running() const { return mRunning.load(std::memory_order_acquire); }
    uint64_t id() const { return mId.load(std::memory_order_acquire); }
    const char *name() const { return mName; }

protected:
    // The pass body when no callback is given.
    virtual ZAVI_RESULT threadFunc() { return ZAVI_OK; }

private:
    static void entry(void *thread);
    void report(uint32_t type);
    void freeSemaphores();

    char mName[256] = {};
    ZAVI_OS_THREAD *mHandle = nullptr;
    std::atomic<uint64_t> mId{0};
    std::atomic<bool> mRunning{false};
    bool mLooping = false;
    uint32_t mSleepMs = 0;
    void *mArgument = nullptr;
    ZAVI_OS_SEMAPHORE *mWakeSemaphore = nullptr;
    ZAVI_OS_SEMAPHORE *mStartStopSemaphore = nullptr;
    SystemThreads *mSystem = nullptr;
    int32_t mType = ZAVI_THREAD_TYPE_MAX;
    ThreadCallback mCallback = nullptr;
};

// True on a thread that the library started for this system, and on the system-less engine
// threads that read files on behalf of every system (the shared network file thread and the
// non-blocking load threads). Each running engine thread carries its own mark, so any number
// of threads of one type are all recognised.
bool isEngineThread(const SystemThreads *system);

// The attributes that threads of a type start with; false for a type outside the table.
struct ThreadAttributes
{
    uint64_t affinity;
    int32_t priority;
    uint32_t stackSize;
};
bool threadAttributes(int32_t type, ThreadAttributes *attributes);

} // namespace ZAVI

#endif
