// zavi_os_misc.cpp: the OS layer on POSIX: recursive critical sections, counting semaphores,
// threads, the monotonic clock, dynamic libraries, the heap and the debugger output (standard
// error). There is no device watch: the only output here is the one that plays nothing.
#include "zavi_os.h"
#include "zavi_os_posix.h"

#include "zavi_debug.h"
#include "zavi_memory.h"
#include "zavi_os_section.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#if defined(__linux__)
#include <semaphore.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace
{
constexpr uint32_t kSemaphoreMaximum = 65535;

// Sanitizer builds need far more stack than the smallest sizes that thread types may ask for.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kMinimumStack = 256 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr size_t kMinimumStack = 256 * 1024;
#else
constexpr size_t kMinimumStack = 0;
#endif
#else
constexpr size_t kMinimumStack = 0;
#endif

// Each thread's id, read once: the critical sections compare it on every enter and leave.
thread_local uint64_t tThreadId = 0;

uint64_t currentThreadId()
{
    if (tThreadId == 0)
    {
#if defined(__linux__)
        tThreadId = static_cast<uint64_t>(gettid());
#else
        tThreadId = reinterpret_cast<uint64_t>(pthread_self());
#endif
    }
    return tThreadId;
}

using ZAVI::deletePersistent;
using ZAVI::newPersistent;

// The recursive mutex under a critical section.
struct PosixMutex
{
    using ThreadId = uint64_t;

    pthread_mutex_t mutex;

    void lock() { pthread_mutex_lock(&mutex); }
    void unlock() { pthread_mutex_unlock(&mutex); }
    bool tryLock() { return pthread_mutex_trylock(&mutex) == 0; }
    void destroy() { pthread_mutex_destroy(&mutex); }
    static ThreadId self() { return currentThreadId(); }
};
} // namespace

struct ZAVI_OS_CRITICALSECTION : ZAVI::OwnedSection<PosixMutex>
{};

// On Linux the C library's semaphore: a signal with nobody waiting is one atomic add, a signal to
// a waiter one futex wake, and the woken thread takes its count without a lock that its waker may
// still hold. Elsewhere a count under a mutex with a condition.
struct ZAVI_OS_SEMAPHORE
{
#if defined(__linux__)
    sem_t native;
#else
    pthread_mutex_t mutex;
    pthread_cond_t signalled;
    uint32_t count = 0;
#endif
};

// The thread record: what the new thread needs to start, and the gate that holds it back until
// its creator has applied affinity and priority (or decided to end it).
struct ZAVI_OS_THREAD
{
    pthread_t thread;
    ZAVI_OS_THREAD_CALLBACK callback = nullptr;
    void *argument = nullptr;
    int niceValue = 0;
    bool setNice = false;
    bool cancelled = false;
    ZAVI_OS_SEMAPHORE gate;
    char name[ZAVI::kThreadNameSize] = {};
};

namespace
{
// The one static section for memoryless requests: initialised once, race-free, and kept for the
// life of the process, because pools may use it until the very end.
ZAVI_OS_CRITICALSECTION gStaticSection;
pthread_once_t gStaticSectionOnce = PTHREAD_ONCE_INIT;
bool gStaticSectionReady = false;

bool initMutex(pthread_mutex_t *mutex)
{
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0)
    {
        return false;
    }
    bool ok = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
              pthread_mutex_init(mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    return ok;
}

void initStaticSection() { gStaticSectionReady = initMutex(&gStaticSection.native.mutex); }

// The time on a clock that lies milliseconds ahead of now.
timespec deadlineAfter(clockid_t clock, uint32_t milliseconds)
{
    timespec now{};
    clock_gettime(clock, &now);
    constexpr long kNanosecondsPerSecond = 1000000000L;
    const long nanoseconds = now.tv_nsec + long(milliseconds % 1000) * 1000000L;
    now.tv_sec += time_t(milliseconds / 1000) + nanoseconds / kNanosecondsPerSecond;
    now.tv_nsec = nanoseconds % kNanosecondsPerSecond;
    return now;
}

#if defined(__linux__)
bool initSemaphore(ZAVI_OS_SEMAPHORE *semaphore) { return sem_init(&semaphore->native, 0, 0) == 0; }

void destroySemaphore(ZAVI_OS_SEMAPHORE *semaphore) { sem_destroy(&semaphore->native); }

bool signalSemaphore(ZAVI_OS_SEMAPHORE *semaphore)
{
    // The maximum is checked before the signal, not with it: only a count that is far too high
    // already may pass it by the signals of a few threads at once.
    int value = 0;
    if (sem_getvalue(&semaphore->native, &value) != 0 || value >= int(kSemaphoreMaximum))
    {
        return false;
    }
    return sem_post(&semaphore->native) == 0;
}

void waitSemaphore(ZAVI_OS_SEMAPHORE *semaphore)
{
    while (sem_wait(&semaphore->native) != 0 && errno == EINTR)
    {}
}

// The monotonic clock, so that a change of the wall clock neither stretches nor cuts the wait.
bool waitSemaphoreFor(ZAVI_OS_SEMAPHORE *semaphore, uint32_t milliseconds)
{
    const timespec deadline = deadlineAfter(CLOCK_MONOTONIC, milliseconds);
    int result = 0;
    while ((result = sem_clockwait(&semaphore->native, CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR)
    {}
    return result == 0;
}
#else
bool initSemaphore(ZAVI_OS_SEMAPHORE *semaphore)
{
    if (pthread_mutex_init(&semaphore->mutex, nullptr) != 0)
    {
        return false;
    }
    if (pthread_cond_init(&semaphore->signalled, nullptr) != 0)
    {
        pthread_mutex_destroy(&semaphore->mutex);
        return false;
    }
    semaphore->count = 0;
    return true;
}

void destroySemaphore(ZAVI_OS_SEMAPHORE *semaphore)
{
    pthread_cond_destroy(&semaphore->signalled);
    pthread_mutex_destroy(&semaphore->mutex);
}

bool signalSemaphore(ZAVI_OS_SEMAPHORE *semaphore)
{
    pthread_mutex_lock(&semaphore->mutex);
    bool ok = semaphore->count < kSemaphoreMaximum;
    if (ok)
    {
        semaphore->count++;
        pthread_cond_signal(&semaphore->signalled);
    }
    pthread_mutex_unlock(&semaphore->mutex);
    return ok;
}

void waitSemaphore(ZAVI_OS_SEMAPHORE *semaphore)
{
    pthread_mutex_lock(&semaphore->mutex);
    while (semaphore->count == 0)
    {
        pthread_cond_wait(&semaphore->signalled, &semaphore->mutex);
    }
    semaphore->count--;
    pthread_mutex_unlock(&semaphore->mutex);
}

bool waitSemaphoreFor(ZAVI_OS_SEMAPHORE *semaphore, uint32_t milliseconds)
{
    const timespec deadline = deadlineAfter(CLOCK_REALTIME, milliseconds);
    pthread_mutex_lock(&semaphore->mutex);
    int result = 0;
    while (semaphore->count == 0 && result == 0)
    {
        result = pthread_cond_timedwait(&semaphore->signalled, &semaphore->mutex, &deadline);
    }
    const bool signalled = semaphore->count > 0;
    if (signalled)
    {
        semaphore->count--;
    }
    pthread_mutex_unlock(&semaphore->mutex);
    return signalled;
}
#endif

// Priorities are best effort here: an ordinary user may lower a thread's priority but not raise
// it, so the levels map to nice values and a refusal is ignored.
bool niceForPriority(int32_t priority, int *nice)
{
    switch (priority)
    {
    case ZAVI_THREAD_PRIORITY_LOW: *nice = 5; return true;
    case ZAVI_THREAD_PRIORITY_MEDIUM: *nice = 0; return true;
    case ZAVI_THREAD_PRIORITY_HIGH: *nice = -5; return true;
    case ZAVI_THREAD_PRIORITY_VERY_HIGH: *nice = -10; return true;
    case ZAVI_THREAD_PRIORITY_EXTREME:
    case ZAVI_THREAD_PRIORITY_CRITICAL: *nice = -15; return true;
    default: return false;
    }
}

bool isAffinityGroup(uint64_t affinity)
{
    return affinity == ZAVI_THREAD_AFFINITY_GROUP_A || affinity == ZAVI_THREAD_AFFINITY_GROUP_B ||
           affinity == ZAVI_THREAD_AFFINITY_GROUP_C;
}

void *threadEntry(void *parameter)
{
    ZAVI_OS_THREAD *record = static_cast<ZAVI_OS_THREAD *>(parameter);
    waitSemaphore(&record->gate);
    if (record->cancelled)
    {
        return nullptr;
    }
    if (record->setNice)
    {
        // Linux keeps a nice value per thread, addressed by the thread's id.
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()), record->niceValue);
    }
#if defined(__linux__)
    // The kernel keeps 15 characters of a thread's name.
    char shortName[16] = {};
    memcpy(shortName, record->name, std::min(strlen(record->name), sizeof(shortName) - 1));
    pthread_setname_np(pthread_self(), shortName);
#endif
    // The record may be destroyed from inside the callback, so nothing reads it afterwards.
    ZAVI_OS_THREAD_CALLBACK callback = record->callback;
    void *argument = record->argument;
    callback(argument);
    return nullptr;
}

#if defined(__linux__)
bool applyAffinity(pthread_t thread, uint64_t mask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 64; cpu++)
    {
        if (mask & (uint64_t(1) << cpu))
        {
            CPU_SET(cpu, &set);
        }
    }
    int error = pthread_setaffinity_np(thread, sizeof(set), &set);
    if (error != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, nullptr, "ZAVI_OS_Thread_Create", "pthread_setaffinity_np failed, errno = %d.\n",
                 error);
        return false;
    }
    return true;
}
#else
bool applyAffinity(pthread_t, uint64_t)
{
    return true; // no affinity masks on this system
}
#endif

} // namespace

extern "C" {

ZAVI_RESULT ZAVI_OS_Init() { return ZAVI_OK; }

ZAVI_RESULT ZAVI_OS_Shutdown() { return ZAVI_OK; }

ZAVI_RESULT ZAVI_OS_CriticalSection_Create(ZAVI_OS_CRITICALSECTION **crit, bool memoryless)
{
    if (!ZAVI_ASSERT(crit))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (memoryless)
    {
        pthread_once(&gStaticSectionOnce, initStaticSection);
        if (!gStaticSectionReady)
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        *crit = &gStaticSection;
        return ZAVI_OK;
    }
    ZAVI_OS_CRITICALSECTION *section = newPersistent<ZAVI_OS_CRITICALSECTION>();
    if (!section)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    if (!initMutex(&section->native.mutex))
    {
        deletePersistent(section);
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    *crit = section;
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_CriticalSection_Free(ZAVI_OS_CRITICALSECTION *crit, bool memoryless)
{
    return ZAVI::freeSection(crit, memoryless, &gStaticSection);
}

ZAVI_RESULT ZAVI_OS_CriticalSection_Enter(ZAVI_OS_CRITICALSECTION *crit) { return ZAVI::enterSection(crit); }

ZAVI_RESULT ZAVI_OS_CriticalSection_Leave(ZAVI_OS_CRITICALSECTION *crit) { return ZAVI::leaveSection(crit); }

ZAVI_RESULT ZAVI_OS_CriticalSection_TryEnter(ZAVI_OS_CRITICALSECTION *crit, bool *entered)
{
    return ZAVI::tryEnterSection(crit, entered);
}

ZAVI_RESULT ZAVI_OS_CriticalSection_IsLocked(ZAVI_OS_CRITICALSECTION *crit, bool *locked)
{
    return ZAVI::sectionIsLocked(crit, locked);
}

ZAVI_RESULT ZAVI_OS_Semaphore_Create(ZAVI_OS_SEMAPHORE **semaphore)
{
    if (!ZAVI_ASSERT(semaphore))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    ZAVI_OS_SEMAPHORE *created = newPersistent<ZAVI_OS_SEMAPHORE>();
    if (!created)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    if (!initSemaphore(created))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, nullptr, "ZAVI_OS_Semaphore_Create", "sem init failed, errno = %d.\n", errno);
        deletePersistent(created);
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    *semaphore = created;
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Semaphore_Free(ZAVI_OS_SEMAPHORE *semaphore)
{
    if (!ZAVI_ASSERT(semaphore))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    destroySemaphore(semaphore);
    deletePersistent(semaphore);
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Semaphore_Signal(ZAVI_OS_SEMAPHORE *semaphore)
{
    if (!ZAVI_ASSERT(semaphore))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (!signalSemaphore(semaphore))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, nullptr, "ZAVI_OS_Semaphore_Signal", "sem signal failed, count at maximum.\n");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Semaphore_Wait(ZAVI_OS_SEMAPHORE *semaphore)
{
    if (!ZAVI_ASSERT(semaphore))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    waitSemaphore(semaphore);
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Semaphore_WaitFor(ZAVI_OS_SEMAPHORE *semaphore, uint32_t milliseconds, bool *signalled)
{
    if (!ZAVI_ASSERT(semaphore) || !ZAVI_ASSERT(signalled))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    *signalled = waitSemaphoreFor(semaphore, milliseconds);
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Thread_Create(const char *name, ZAVI_OS_THREAD_CALLBACK callback, void *argument, uint64_t affinity,
                                  int32_t priority, uint32_t stackSize, ZAVI_OS_THREAD **thread)
{
    if (!ZAVI_ASSERT(callback) || !ZAVI_ASSERT(thread))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_OS_THREAD *record = newPersistent<ZAVI_OS_THREAD>();
    if (!record)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    if (!initSemaphore(&record->gate))
    {
        deletePersistent(record);
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    record->callback = callback;
    record->argument = argument;
    record->setNice = niceForPriority(priority, &record->niceValue);
    snprintf(record->name, sizeof(record->name), "%s", name ? name : "");

    // Frees the record on every path that does not hand it out.
    auto discard = [record]() {
        destroySemaphore(&record->gate);
        deletePersistent(record);
    };

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
    {
        discard();
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    int error = 0;
    if (stackSize != 0)
    {
        size_t minimum = std::max<size_t>(kMinimumStack, PTHREAD_STACK_MIN);
        error = pthread_attr_setstacksize(&attributes, std::max<size_t>(stackSize, minimum));
    }
    if (error == 0)
    {
        error = pthread_create(&record->thread, &attributes, threadEntry, record);
    }
    pthread_attr_destroy(&attributes);
    if (error != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, nullptr, "ZAVI_OS_Thread_Create", "pthread_create failed, errno = %d.\n", error);
        discard();
        return ZAVI_ERR_INTERNAL_ERROR;
    }

    if (affinity != 0 && !isAffinityGroup(affinity) && !applyAffinity(record->thread, affinity))
    {
        // The thread has not run its callback yet: let it end, join it, and hand out nothing.
        record->cancelled = true;
        signalSemaphore(&record->gate);
        pthread_join(record->thread, nullptr);
        discard();
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    signalSemaphore(&record->gate);
    *thread = record;
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Thread_Destroy(ZAVI_OS_THREAD *thread)
{
    if (!ZAVI_ASSERT(thread))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    // A thread that releases its own record cannot wait for itself; it ends on its own.
    int error = pthread_equal(thread->thread, pthread_self()) ? pthread_detach(thread->thread)
                                                              : pthread_join(thread->thread, nullptr);
    if (error != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, nullptr, "ZAVI_OS_Thread_Destroy", "pthread_join failed, errno = %d.\n", error);
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    destroySemaphore(&thread->gate);
    deletePersistent(thread);
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Thread_GetCurrentID(uint64_t *id)
{
    if (!ZAVI_ASSERT(id))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *id = currentThreadId();
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Time_GetUs(uint32_t *us)
{
    if (!ZAVI_ASSERT(us))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and the remainder apart; only the low 32 bits are kept, callers use differences.
    *us = static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000000u +
                                static_cast<uint64_t>(now.tv_nsec) / 1000u);
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Time_GetTicks(uint64_t *ticks)
{
    if (!ZAVI_ASSERT(ticks))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // The processor's own counter, read without entering the clock's library code.
#if defined(__x86_64__)
    *ticks = __rdtsc();
#elif defined(__aarch64__)
    uint64_t count;
    asm volatile("mrs %0, cntvct_el0" : "=r"(count));
    *ticks = count;
#else
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    *ticks = static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
#endif
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Time_GetMs(uint32_t *ms)
{
    if (!ZAVI_ASSERT(ms))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    *ms = static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                static_cast<uint64_t>(now.tv_nsec) / 1000000u);
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Time_Sleep(uint32_t ms)
{
    timespec remaining = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR)
    {}
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Library_Load(const char *path, ZAVI_OS_LIBRARY **library)
{
    if (!ZAVI_ASSERT(path) || !ZAVI_ASSERT(library))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!ZAVI::isStrictUtf8(path))
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, nullptr, "ZAVI_OS_Library_Load", "Path is not a valid UTF-8 string.\n");
        return ZAVI_TRACE(ZAVI_ERR_INTERNAL_ERROR);
    }
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        const char *reason = dlerror();
        if (reason && strstr(reason, "No such file"))
        {
            return ZAVI_ERR_FILE_NOT_FOUND;
        }
        ZAVI_LOG(ZAVI_DEBUG_ERROR, nullptr, "ZAVI_OS_Library_Load", "dlopen failed to open '%s', %s\n", path,
                 reason ? reason : "");
        return ZAVI_ERR_FILE_LOAD;
    }
    *library = static_cast<ZAVI_OS_LIBRARY *>(handle);
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Library_GetProcAddress(ZAVI_OS_LIBRARY *library, const char *name, void **function)
{
    if (!ZAVI_ASSERT(library) || !ZAVI_ASSERT(name) || !ZAVI_ASSERT(function))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *function = dlsym(library, name);
    return *function ? ZAVI_OK : ZAVI_ERR_FILE_LOAD;
}

const char ZAVI_OS_LIBRARY_SUFFIX[] = ".so";

ZAVI_RESULT ZAVI_OS_Library_Free(ZAVI_OS_LIBRARY *library)
{
    if (!ZAVI_ASSERT(library))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (dlclose(library) != 0)
    {
        const char *reason = dlerror();
        ZAVI_LOG(ZAVI_DEBUG_ERROR, nullptr, "ZAVI_OS_Library_Free", "dlclose failed, %s\n", reason ? reason : "");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return ZAVI_OK;
}

void *ZAVI_OS_Memory_Alloc(uint32_t size) { return malloc(size); }

void *ZAVI_OS_Memory_Realloc(void *pointer, uint32_t size) { return realloc(pointer, size); }

void ZAVI_OS_Memory_Free(void *pointer) { free(pointer); }

#if defined(__linux__)
namespace
{
// The transparent large page of x86-64 and of Arm64 with 4 KiB pages.
constexpr uint32_t kLargePageSize = 2u * 1024u * 1024u;
} // namespace

uint32_t ZAVI_OS_Memory_LargePageSize() { return kLargePageSize; }

void ZAVI_OS_Memory_AdviseLargePages(void *block, size_t size)
{
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kLargePageSize - 1) & ~uintptr_t(kLargePageSize - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~uintptr_t(kLargePageSize - 1);
    if (end > start)
    {
        // A kernel without transparent large pages refuses, and the block keeps its small pages.
        madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
    }
}
#else
uint32_t ZAVI_OS_Memory_LargePageSize() { return 0; }

void ZAVI_OS_Memory_AdviseLargePages(void *, size_t) {}
#endif

bool ZAVI_OS_CPU_HasFeature(int feature) { return feature == ZAVI_OS_CPU_FEATURE_SIMD; }

ZAVI_RESULT ZAVI_OS_FPU_SaveState(uint32_t *state) { return ZAVI_OK; }

ZAVI_RESULT ZAVI_OS_FPU_RestoreState(uint32_t state) { return ZAVI_OK; }

void ZAVI_OS_Debug_OutputString(const char *text) { fputs(text, stderr); }

ZAVI_RESULT ZAVI_OS_Output_CheckDeviceListChanged(bool *changed)
{
    if (!ZAVI_ASSERT(changed))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *changed = false; // no device watch on this platform
    return ZAVI_OK;
}

uint8_t ZAVI_OS_GetAudioServicesAvailable() { return 0; }

ZAVI_RESULT ZAVI_OS_Output_GetDefault(int *outputtype)
{
    if (!ZAVI_ASSERT(outputtype))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *outputtype = ZAVI_OUTPUTTYPE_NOSOUND; // auto-detect finds no device output here
    return ZAVI_OK;
}

// No device output is built for POSIX: the engine's own outputs are all there is.
ZAVI_RESULT ZAVI_OS_Output_Register(ZAVI_OS_OUTPUT_REGISTER_CALLBACK callback, void *context)
{
    (void)context;
    return ZAVI_ASSERT(callback) ? ZAVI_OK : ZAVI_ERR_BAD_PARAMETER;
}

} // extern "C"
