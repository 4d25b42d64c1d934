// zavi_os_misc.cpp: the OS layer on Windows: critical sections, semaphores, threads, the
// performance counter, libraries, the heap, the debugger output and the layer's start and stop.
#include "zavi_os.h"
#include "zavi_os_win.h"

#include "zavi_debug.h"
#include "zavi_memory.h"
#include "zavi_os_section.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <objbase.h>
#include <process.h>
#include <windows.h>
#include <mmsystem.h>

namespace
{
// Puts the portable OS functions on top of Win32 and returns failures as ZAVI_RESULT codes.
// Semaphore and library pointers are the Windows handles themselves, cast, while critical sections
// and threads are records with a native object inside. A new thread is created suspended, set up,
// then released into threadEntry, which names it, opens a COM apartment and runs the callback.
// ZAVI_OS_Init looks up the thread naming function that nameThread later reads through an atomic
// pointer, and ZAVI_OS_Shutdown clears it. Threads started before ZAVI_OS_Init, or after shutdown,
// fall back to the naming exception.
constexpr uint32_t kSemaphoreMaximum = 65535;
constexpr int kThreadNameSize = 256;
constexpr int kThreadNameUnits = 256; // 255 units and the terminator
constexpr DWORD kErrorModuleNotFound = 126;
constexpr DWORD kErrorBadExeFormat = 193;
constexpr DWORD kThreadNameException = 0x406D1388;
constexpr DWORD kThreadNameRecordType = 0x1000;

typedef HRESULT(WINAPI *SetThreadDescriptionFunction)(HANDLE thread, PCWSTR description);

// Thread naming by description, found in the system library at ZAVI_OS_Init.
ZAVI_OS_LIBRARY *gKernelBase = nullptr;
// Atomic because new threads read it in nameThread while init or shutdown may be storing to it.
// Null means that descriptions are not available and the exception is used instead.
std::atomic<SetThreadDescriptionFunction> gSetThreadDescription{nullptr};

using ZAVI::deletePersistent;
using ZAVI::newPersistent;

// The native section under a critical section; recursive by itself.
struct WinSection
{
    using ThreadId = DWORD;

    CRITICAL_SECTION section;

    void lock() { EnterCriticalSection(&section); }
    void unlock() { LeaveCriticalSection(&section); }
    // Never waits. A thread that already owns the section succeeds again, and each success needs
    // its own unlock.
    bool tryLock() { return TryEnterCriticalSection(&section) != 0; }
    void destroy() { DeleteCriticalSection(&section); }
    static ThreadId self() { return GetCurrentThreadId(); }
};

// Call it directly after the failing Windows call, since another call in between may replace the
// thread's last error. The format must take exactly one %d.
void logLastError(const char *function, const char *format)
{
    ZAVI_LOG(ZAVI_DEBUG_ERROR, nullptr, function, format, static_cast<int>(GetLastError()));
}
} // namespace

struct ZAVI_OS_CRITICALSECTION : ZAVI::OwnedSection<WinSection>
{};

// The thread record: what the new thread needs to start. The thread is created suspended, so
// that its priority and affinity are applied, or the thread ended, before any of it runs.
struct ZAVI_OS_THREAD
{
    // Owned by the record from _beginthreadex on; it is closed in ZAVI_OS_Thread_Destroy, or in
    // ZAVI_OS_Thread_Create when the set-up fails.
    HANDLE handle = nullptr;
    unsigned id = 0;
    ZAVI_OS_THREAD_CALLBACK callback = nullptr;
    void *argument = nullptr;
    // A plain bool is enough: it is written only while the thread is still suspended, and
    // threadEntry reads it after the resume.
    bool cancelled = false;
    // A copy, so the caller's string need not outlive ZAVI_OS_Thread_Create. Longer names are cut
    // to 255 bytes.
    char name[kThreadNameSize] = {};
};

namespace
{
// The one static section for memoryless requests: initialised once, race-free, and kept for the
// life of the process, because pools may use it until the very end.
ZAVI_OS_CRITICALSECTION gStaticSection;
INIT_ONCE gStaticSectionOnce = INIT_ONCE_STATIC_INIT;

// Runs under gStaticSectionOnce. Returning TRUE marks the initialisation as done, so later calls
// skip it and threads that arrive meanwhile wait for it to finish.
BOOL CALLBACK initStaticSection(PINIT_ONCE, PVOID, PVOID *)
{
    InitializeCriticalSection(&gStaticSection.native.section);
    return TRUE;
}

#pragma pack(push, 8)
// The layout is a contract with the debugger, which reads these bytes as exception arguments, so
// the order, the types and the packing of 8 must stay. With 64-bit pointers it takes 24 bytes: 4
// for the type, 4 of padding, 8 for the name and 4 each for the last two.
struct ThreadNameRecord
{
    DWORD type;
    LPCSTR name;
    DWORD threadId;
    DWORD flags;
};
#pragma pack(pop)

// Continuing the execution makes RaiseException return to nameThread as if nothing had happened.
// Other exceptions are passed on, because a vectored handler sees those of the whole process while
// it is registered.
LONG CALLBACK ignoreThreadNameException(EXCEPTION_POINTERS *exception)
{
    return exception->ExceptionRecord->ExceptionCode == kThreadNameException ? EXCEPTION_CONTINUE_EXECUTION
                                                                             : EXCEPTION_CONTINUE_SEARCH;
}

void nameThread(const char *name)
{
    SetThreadDescriptionFunction describe = gSetThreadDescription.load();
    if (describe)
    {
        // 256 units are enough for a name of at most 255 bytes, as UTF-8 never turns into more
        // UTF-16 units than it has bytes. With flags of 0, a character cut in half by the
        // truncation is replaced and does not make the conversion fail.
        wchar_t wide[kThreadNameUnits];
        int ret = MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, kThreadNameUnits);
        if (!ZAVI_ASSERT(ret != 0))
        {
            return;
        }
        HRESULT hr = describe(GetCurrentThread(), wide);
        ZAVI_ASSERT(SUCCEEDED(hr));
        return;
    }
    // The older convention: an attached debugger takes the name from this exception. Without a
    // debugger nobody would see it, and the handler keeps it from ending the process either way.
    if (!IsDebuggerPresent())
    {
        return;
    }
    // A thread id of -1 stands for the calling thread, so nameThread has to run on the thread that
    // is being named.
    ThreadNameRecord record = {kThreadNameRecordType, name, static_cast<DWORD>(-1), 0};
    // The 1 puts this handler in front of those already registered, so it answers the exception
    // before they see it.
    PVOID handler = AddVectoredExceptionHandler(1, ignoreThreadNameException);
    // The argument count is in pointer-sized words: 24 / 8 = 3 in a 64-bit process, 16 / 4 = 4 in
    // a 32-bit one.
    RaiseException(kThreadNameException, 0, sizeof(record) / sizeof(ULONG_PTR),
                   reinterpret_cast<const ULONG_PTR *>(&record));
    if (handler)
    {
        RemoveVectoredExceptionHandler(handler);
    }
}

unsigned __stdcall threadEntry(void *parameter)
{
    ZAVI_OS_THREAD *record = static_cast<ZAVI_OS_THREAD *>(parameter);
    // Set when ZAVI_OS_Thread_Create could not apply the priority or affinity. Leaving here keeps
    // the callback from running for a thread that the caller never receives, and the creator frees
    // the record after its wait.
    if (record->cancelled)
    {
        return 0;
    }
    nameThread(record->name);
    // The record may be destroyed from inside the callback, so nothing reads it afterwards.
    ZAVI_OS_THREAD_CALLBACK callback = record->callback;
    void *argument = record->argument;
    // The callback runs in a single-threaded apartment, and it runs even when COM could not be
    // initialised.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    callback(argument);
    // S_FALSE counts as success here and also needs its matching CoUninitialize; after a failure
    // there is nothing to balance.
    if (SUCCEEDED(com))
    {
        CoUninitialize();
    }
    return 0;
}

// Values outside the named priorities go to SetThreadPriority unchanged. One that Windows does not
// accept makes that call fail, and with it the creation of the thread.
int windowsPriority(int32_t priority)
{
    switch (priority)
    {
    case ZAVI_THREAD_PRIORITY_LOW: return THREAD_PRIORITY_BELOW_NORMAL;
    case ZAVI_THREAD_PRIORITY_MEDIUM: return THREAD_PRIORITY_NORMAL;
    case ZAVI_THREAD_PRIORITY_HIGH: return THREAD_PRIORITY_ABOVE_NORMAL;
    case ZAVI_THREAD_PRIORITY_VERY_HIGH: return THREAD_PRIORITY_HIGHEST;
    case ZAVI_THREAD_PRIORITY_EXTREME:
    case ZAVI_THREAD_PRIORITY_CRITICAL: return THREAD_PRIORITY_TIME_CRITICAL;
    default: return priority;
    }
}

// The group constants are not processor masks, so ZAVI_OS_Thread_Create must recognise them and
// leave such threads on their default affinity.
bool isAffinityGroup(uint64_t affinity)
{
    return affinity == ZAVI_THREAD_AFFINITY_GROUP_A || affinity == ZAVI_THREAD_AFFINITY_GROUP_B ||
           affinity == ZAVI_THREAD_AFFINITY_GROUP_C;
}
} // namespace

extern "C" {

ZAVI_RESULT ZAVI_OS_Init()
{
    ZAVI_CHECK(ZAVI::startDeviceWatch());

    // Thread descriptions exist from Windows 10 on; elsewhere threads are named for a debugger.
    ZAVI_OS_LIBRARY *library = nullptr;
    // The check of gKernelBase keeps a repeated init from loading the library again and losing a
    // reference. A failed load is no error for the caller, since naming has its fallback.
    if (!gKernelBase && ZAVI_OS_Library_Load("KernelBase.dll", &library) == ZAVI_OK)
    {
        void *function = nullptr;
        if (ZAVI_OS_Library_GetProcAddress(library, "SetThreadDescription", &function) == ZAVI_OK)
        {
            gSetThreadDescription.store(reinterpret_cast<SetThreadDescriptionFunction>(function));
        }
        // Kept even when the function was not found, so that shutdown releases it; while the
        // function is in use, this reference also keeps its code loaded.
        gKernelBase = library;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Shutdown()
{
    // Cleared before the library is freed, so that a thread starting afterwards does not pick up a
    // pointer into an unloaded module.
    gSetThreadDescription.store(nullptr);
    if (gKernelBase)
    {
        ZAVI_OS_Library_Free(gKernelBase);
        gKernelBase = nullptr;
    }
    ZAVI::stopDeviceWatch();
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_CriticalSection_Create(ZAVI_OS_CRITICALSECTION **crit, bool memoryless)
{
    if (!ZAVI_ASSERT(crit))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (memoryless)
    {
        // Many threads may ask for the static section at the same moment; the first initialises it
        // and the others get it only when it is ready. This path allocates nothing.
        InitOnceExecuteOnce(&gStaticSectionOnce, initStaticSection, nullptr, nullptr);
        *crit = &gStaticSection;
        return ZAVI_OK;
    }
    ZAVI_OS_CRITICALSECTION *section = newPersistent<ZAVI_OS_CRITICALSECTION>();
    if (!section)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    // The native section must be initialised before the pointer is handed out, as entering an
    // uninitialised CRITICAL_SECTION is undefined.
    InitializeCriticalSection(&section->native.section);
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
    // Starts at 0, so the first wait blocks until a signal. At a count of 65535 a further signal
    // fails in ReleaseSemaphore and leaves the count as it is.
    HANDLE handle = CreateSemaphoreW(nullptr, 0, kSemaphoreMaximum, nullptr);
    if (!handle)
    {
        logLastError("ZAVI_OS_Semaphore_Create", "CreateSemaphore failed, getLastError = %d.\n");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    *semaphore = reinterpret_cast<ZAVI_OS_SEMAPHORE *>(handle);
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Semaphore_Free(ZAVI_OS_SEMAPHORE *semaphore)
{
    if (!ZAVI_ASSERT(semaphore))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (!CloseHandle(reinterpret_cast<HANDLE>(semaphore)))
    {
        logLastError("ZAVI_OS_Semaphore_Free", "CloseHandle failed, getLastError = %d.\n");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Semaphore_Signal(ZAVI_OS_SEMAPHORE *semaphore)
{
    if (!ZAVI_ASSERT(semaphore))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (!ReleaseSemaphore(reinterpret_cast<HANDLE>(semaphore), 1, nullptr))
    {
        logLastError("ZAVI_OS_Semaphore_Signal", "ReleaseSemaphore failed, getLastError = %d.\n");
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
    if (WaitForSingleObject(reinterpret_cast<HANDLE>(semaphore), INFINITE) != WAIT_OBJECT_0)
    {
        logLastError("ZAVI_OS_Semaphore_Wait", "WaitForSingleObject failed, getLastError = %d.\n");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return ZAVI_OK;
}

// A time-out is not an error: the result is ZAVI_OK with signalled false, so callers must look at
// both. 0 milliseconds only polls, and 0xFFFFFFFF equals INFINITE and waits without limit.
ZAVI_RESULT ZAVI_OS_Semaphore_WaitFor(ZAVI_OS_SEMAPHORE *semaphore, uint32_t milliseconds, bool *signalled)
{
    if (!ZAVI_ASSERT(semaphore) || !ZAVI_ASSERT(signalled))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    const DWORD waited = WaitForSingleObject(reinterpret_cast<HANDLE>(semaphore), DWORD(milliseconds));
    *signalled = waited == WAIT_OBJECT_0;
    if (!*signalled && waited != WAIT_TIMEOUT)
    {
        logLastError("ZAVI_OS_Semaphore_WaitFor", "WaitForSingleObject failed, getLastError = %d.\n");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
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
    record->callback = callback;
    record->argument = argument;
    snprintf(record->name, sizeof(record->name), "%s", name ? name : "");

    // Unlike _beginthread, this returns 0 on failure, with the reason in errno, and leaves the
    // handle for the caller to close. A stack size of 0 takes the default of the executable.
    uintptr_t handle = _beginthreadex(nullptr, stackSize, threadEntry, record, CREATE_SUSPENDED, &record->id);
    if (handle == 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, nullptr, "ZAVI_OS_Thread_Create", "_beginthreadex failed, errno = %d.\n", errno);
        deletePersistent(record);
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    record->handle = reinterpret_cast<HANDLE>(handle);

    bool applied = true;
    if (!SetThreadPriority(record->handle, windowsPriority(priority)))
    {
        logLastError("ZAVI_OS_Thread_Create", "SetThreadPriority failed, getLastError = %d.\n");
        applied = false;
    }
    else if (affinity != 0 && !isAffinityGroup(affinity) &&
             !SetThreadAffinityMask(record->handle, static_cast<DWORD_PTR>(affinity)))
    {
        logLastError("ZAVI_OS_Thread_Create", "SetThreadAffinityMask failed, getLastError = %d.\n");
        applied = false;
    }
    if (!applied)
    {
        // The thread has run nothing yet: let it end at once, wait for it, and hand out nothing.
        record->cancelled = true;
        ResumeThread(record->handle);
        // The wait must come before the record is deleted, because threadEntry still reads the
        // cancelled flag from it.
        WaitForSingleObject(record->handle, INFINITE);
        CloseHandle(record->handle);
        deletePersistent(record);
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    ResumeThread(record->handle);
    *thread = record;
    return ZAVI_OK;
}

// Joins the thread, then closes its handle and frees the record, which must not be used after
// success. When the wait or the close fails, the record is not freed.
ZAVI_RESULT ZAVI_OS_Thread_Destroy(ZAVI_OS_THREAD *thread)
{
    if (!ZAVI_ASSERT(thread))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    // A thread that releases its own record cannot wait for itself; it ends on its own.
    if (thread->id != GetCurrentThreadId() && WaitForSingleObject(thread->handle, INFINITE) != WAIT_OBJECT_0)
    {
        logLastError("ZAVI_OS_Thread_Destroy", "WaitForSingleObject failed, getLastError = %d.\n");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    // Closing the handle does not stop the thread, which is what lets a thread destroy its own
    // record and run on.
    if (!CloseHandle(thread->handle))
    {
        logLastError("ZAVI_OS_Thread_Destroy", "CloseHandle failed, getLastError = %d.\n");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    deletePersistent(thread);
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Thread_GetCurrentID(uint64_t *id)
{
    if (!ZAVI_ASSERT(id))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *id = GetCurrentThreadId();
    return ZAVI_OK;
}

// The ticks are raw counter units, not a fixed unit of time; they need the counter's frequency to
// become seconds. A failed query gives 0 and still returns ZAVI_OK.
ZAVI_RESULT ZAVI_OS_Time_GetTicks(uint64_t *ticks)
{
    if (!ZAVI_ASSERT(ticks))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LARGE_INTEGER counter;
    *ticks = QueryPerformanceCounter(&counter) ? static_cast<uint64_t>(counter.QuadPart) : 0;
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Time_GetUs(uint32_t *us)
{
    if (!ZAVI_ASSERT(us))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LARGE_INTEGER counter;
    LARGE_INTEGER frequency;
    // Without a usable counter the millisecond clock stands in. Its product wraps at 32 bits just
    // as the normal result does, so differences still work, in steps of that clock.
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0 || !QueryPerformanceCounter(&counter))
    {
        *us = static_cast<uint32_t>(timeGetTime() * 1000u);
        return ZAVI_OK;
    }
    // Whole seconds and the remainder apart: counter x 1000000 would overflow 64 bits after
    // weeks of uptime. Only the low 32 bits are kept; callers use differences.
    const uint64_t ticks = static_cast<uint64_t>(counter.QuadPart);
    const uint64_t perSecond = static_cast<uint64_t>(frequency.QuadPart);
    // With 10000000 ticks a second, 25000005 ticks give 2 seconds and a remainder of 5000005,
    // hence 2000000 + 500000 = 2500000 microseconds. The 32-bit result wraps about every 71.6
    // minutes, so longer spans cannot be measured with it.
    const uint64_t seconds = ticks / perSecond;
    const uint64_t remainder = ticks % perSecond;
    *us = static_cast<uint32_t>(seconds * 1000000u + remainder * 1000000u / perSecond);
    return ZAVI_OK;
}

// Wraps to 0 after about 49.7 days; an unsigned 32-bit difference stays right across one wrap.
ZAVI_RESULT ZAVI_OS_Time_GetMs(uint32_t *ms)
{
    if (!ZAVI_ASSERT(ms))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *ms = timeGetTime();
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Time_Sleep(uint32_t ms)
{
    Sleep(ms);
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Library_Load(const char *path, ZAVI_OS_LIBRARY **library)
{
    if (!ZAVI_ASSERT(path) || !ZAVI_ASSERT(library))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_WideName name;
    ZAVI_CHECK(name.assign(path));
    HMODULE module = LoadLibraryW(name.get());
    if (!module)
    {
        // Saved at once, because the logging below could change the thread's last error.
        DWORD error = GetLastError();
        // Not logged, so callers can probe for optional libraries. Windows gives the same error
        // when the file exists but a library that it depends on is missing.
        if (error == kErrorModuleNotFound)
        {
            return ZAVI_ERR_FILE_NOT_FOUND;
        }
        if (error == kErrorBadExeFormat)
        {
            ZAVI_LOG(ZAVI_DEBUG_ERROR, nullptr, "ZAVI_OS_Library_Load",
                     "LoadLibrary failed to open '%s', GetLastError = ERROR_BAD_EXE_FORMAT, 32bit DLL with 64bit app "
                     "or vice versa?\n",
                     path);
        }
        else
        {
            ZAVI_LOG(ZAVI_DEBUG_ERROR, nullptr, "ZAVI_OS_Library_Load",
                     "LoadLibrary failed to open '%s', GetLastError = %d\n", path, static_cast<int>(error));
        }
        return ZAVI_ERR_FILE_LOAD;
    }
    *library = reinterpret_cast<ZAVI_OS_LIBRARY *>(module);
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_OS_Library_GetProcAddress(ZAVI_OS_LIBRARY *library, const char *name, void **function)
{
    if (!ZAVI_ASSERT(library) || !ZAVI_ASSERT(name) || !ZAVI_ASSERT(function))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // On failure the output is set to null as well, and nothing is logged; ZAVI_OS_Init relies on
    // this to test for a function that older systems lack.
    FARPROC entry = GetProcAddress(reinterpret_cast<HMODULE>(library), name);
    *function = reinterpret_cast<void *>(entry);
    return entry ? ZAVI_OK : ZAVI_ERR_FILE_LOAD;
}

const char ZAVI_OS_LIBRARY_SUFFIX[] = ".dll";

// Pointers obtained from the library must not be called after this, unless another reference keeps
// it loaded.
ZAVI_RESULT ZAVI_OS_Library_Free(ZAVI_OS_LIBRARY *library)
{
    if (!ZAVI_ASSERT(library))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (!FreeLibrary(reinterpret_cast<HMODULE>(library)))
    {
        logLastError("ZAVI_OS_Library_Free", "FreeLibrary failed, GetLastError = %d\n");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return ZAVI_OK;
}

void *ZAVI_OS_Memory_Alloc(uint32_t size) { return malloc(size); }

// A null pointer makes this a plain allocation. On a failed growth the result is null and the old
// block stays valid and still has to be freed.
void *ZAVI_OS_Memory_Realloc(void *pointer, uint32_t size) { return realloc(pointer, size); }

void ZAVI_OS_Memory_Free(void *pointer) { free(pointer); }

// Large pages on Windows need a privilege that a game's process does not hold.
uint32_t ZAVI_OS_Memory_LargePageSize() { return 0; }

// Has nothing to do, as ZAVI_OS_Memory_LargePageSize reports 0.
void ZAVI_OS_Memory_AdviseLargePages(void *, size_t) {}

bool ZAVI_OS_CPU_HasFeature(int feature) { return feature == ZAVI_OS_CPU_FEATURE_SIMD; }

ZAVI_RESULT ZAVI_OS_FPU_SaveState(uint32_t *state) { return ZAVI_OK; }

ZAVI_RESULT ZAVI_OS_FPU_RestoreState(uint32_t state) { return ZAVI_OK; }

void ZAVI_OS_Debug_OutputString(const char *text) { OutputDebugStringA(text); }

} // extern "C"
