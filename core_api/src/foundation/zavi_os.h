// zavi_os.h: everything the library needs from the operating system, behind one set of functions
// named ZAVI_OS_ plus the area. platforms/win and platforms/posix each implement all of them with
// the same result codes; nothing above this layer knows which one it runs on. The sixteen
// functions marked ZAVI_API are exported for the sibling library.
#ifndef ZAVI_OS_H
#define ZAVI_OS_H

#include "zavi_types.h"

// Opaque handles.
struct ZAVI_OS_CRITICALSECTION;
struct ZAVI_OS_SEMAPHORE;
struct ZAVI_OS_THREAD;
struct ZAVI_OS_LIBRARY;
struct ZAVI_OS_FILE;
typedef uint64_t ZAVI_OS_SOCKET;
constexpr ZAVI_OS_SOCKET ZAVI_OS_INVALID_SOCKET = ~uint64_t(0);

typedef void (*ZAVI_OS_THREAD_CALLBACK)(void *argument);

// Thread priority and affinity codes are the public ZAVI_THREAD_PRIORITY_ and
// ZAVI_THREAD_AFFINITY_ values.

// Feature code of the 128-bit vector instructions that the SIMD kernel tables need.
constexpr int ZAVI_OS_CPU_FEATURE_SIMD = 5;

// File open modes.
enum ZAVI_OS_FILE_MODE : int
{
    ZAVI_OS_FILE_MODE_READ = 0,  // an existing file, read access shared with others
    ZAVI_OS_FILE_MODE_WRITE = 1, // created or truncated, read access shared with others
};

extern "C" {

// Layer state: the device watch and thread naming (first system created, last released).
ZAVI_RESULT ZAVI_OS_Init();
ZAVI_RESULT ZAVI_OS_Shutdown();

// Critical sections are recursive. A memoryless request gets the one static section.
ZAVI_API ZAVI_RESULT ZAVI_OS_CriticalSection_Create(ZAVI_OS_CRITICALSECTION **crit, bool memoryless);
ZAVI_API ZAVI_RESULT ZAVI_OS_CriticalSection_Free(ZAVI_OS_CRITICALSECTION *crit, bool memoryless);
ZAVI_API ZAVI_RESULT ZAVI_OS_CriticalSection_Enter(ZAVI_OS_CRITICALSECTION *crit);
ZAVI_API ZAVI_RESULT ZAVI_OS_CriticalSection_Leave(ZAVI_OS_CRITICALSECTION *crit);
ZAVI_API ZAVI_RESULT ZAVI_OS_CriticalSection_TryEnter(ZAVI_OS_CRITICALSECTION *crit, bool *entered);
ZAVI_API ZAVI_RESULT ZAVI_OS_CriticalSection_IsLocked(ZAVI_OS_CRITICALSECTION *crit, bool *locked);

// Counting semaphores: initial count 0, maximum 65535.
ZAVI_RESULT ZAVI_OS_Semaphore_Create(ZAVI_OS_SEMAPHORE **semaphore);
ZAVI_RESULT ZAVI_OS_Semaphore_Free(ZAVI_OS_SEMAPHORE *semaphore);
ZAVI_RESULT ZAVI_OS_Semaphore_Signal(ZAVI_OS_SEMAPHORE *semaphore);
ZAVI_RESULT ZAVI_OS_Semaphore_Wait(ZAVI_OS_SEMAPHORE *semaphore);
// Waits at most milliseconds; *signalled says whether the count was taken.
ZAVI_RESULT ZAVI_OS_Semaphore_WaitFor(ZAVI_OS_SEMAPHORE *semaphore, uint32_t milliseconds, bool *signalled);

// Threads. Destroy joins the thread and releases its handle.
ZAVI_API ZAVI_RESULT ZAVI_OS_Thread_Create(const char *name, ZAVI_OS_THREAD_CALLBACK callback, void *argument,
                                           uint64_t affinity, int32_t priority, uint32_t stackSize,
                                           ZAVI_OS_THREAD **thread);
ZAVI_API ZAVI_RESULT ZAVI_OS_Thread_Destroy(ZAVI_OS_THREAD *thread);
ZAVI_RESULT ZAVI_OS_Thread_GetCurrentID(uint64_t *id);

// Time: microseconds and milliseconds wrap at 32 bits; callers use differences.
ZAVI_API ZAVI_RESULT ZAVI_OS_Time_GetUs(uint32_t *us);
ZAVI_RESULT ZAVI_OS_Time_GetMs(uint32_t *ms);
ZAVI_API ZAVI_RESULT ZAVI_OS_Time_Sleep(uint32_t ms);
// A count that rises at a steady rate and costs less to read than the microsecond clock, for
// timing many short stretches. Its rate is not known: a caller turns its differences into time
// by the microseconds that the same span took on ZAVI_OS_Time_GetUs.
ZAVI_RESULT ZAVI_OS_Time_GetTicks(uint64_t *ticks);

// Dynamic libraries.
ZAVI_RESULT ZAVI_OS_Library_Load(const char *path, ZAVI_OS_LIBRARY **library);
ZAVI_RESULT ZAVI_OS_Library_GetProcAddress(ZAVI_OS_LIBRARY *library, const char *name, void **function);
ZAVI_RESULT ZAVI_OS_Library_Free(ZAVI_OS_LIBRARY *library);
// The file name suffix of a dynamic library on this platform (".dll", ".so"), which plug-in
// names are completed with.
extern const char ZAVI_OS_LIBRARY_SUFFIX[];

// The run-time library's heap: the global pool's default callbacks.
void *ZAVI_OS_Memory_Alloc(uint32_t size);
void *ZAVI_OS_Memory_Realloc(void *pointer, uint32_t size);
void ZAVI_OS_Memory_Free(void *pointer);
// The size of the large pages that ZAVI_OS_Memory_AdviseLargePages can ask for, 0 where it asks
// for none.
uint32_t ZAVI_OS_Memory_LargePageSize();
// A hint that the whole large pages inside a block of the heap's memory, not yet touched, be
// backed by large pages, so that walking a big array needs few translations; nothing fails
// without it.
void ZAVI_OS_Memory_AdviseLargePages(void *block, size_t size);

bool ZAVI_OS_CPU_HasFeature(int feature);
ZAVI_RESULT ZAVI_OS_FPU_SaveState(uint32_t *state);
ZAVI_RESULT ZAVI_OS_FPU_RestoreState(uint32_t state);

// Debug output: straight to the debugger (standard error outside Windows).
void ZAVI_OS_Debug_OutputString(const char *text);
ZAVI_API void ZAVI_OS_Debug_Output(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Audio devices and outputs.
ZAVI_RESULT ZAVI_OS_Output_CheckDeviceListChanged(bool *changed);
uint8_t ZAVI_OS_GetAudioServicesAvailable();
// The output type that auto-detect selects on this platform.
ZAVI_RESULT ZAVI_OS_Output_GetDefault(int *outputType);
// Hands each output of this platform's devices, as a full extended description, to the callback
// (the plug-in factory's registration, in the platform's order); the first failure stops.
typedef ZAVI_RESULT (*ZAVI_OS_OUTPUT_REGISTER_CALLBACK)(void *context,
                                                        const struct ZAVI_OUTPUT_DESCRIPTION_EX *description);
ZAVI_RESULT ZAVI_OS_Output_Register(ZAVI_OS_OUTPUT_REGISTER_CALLBACK callback, void *context);

// Files: UTF-8 names, 32-bit positions and sizes.
ZAVI_API ZAVI_RESULT ZAVI_OS_File_Open(const char *name, int mode, uint32_t *fileSize, ZAVI_OS_FILE **handle);
ZAVI_API ZAVI_RESULT ZAVI_OS_File_Close(ZAVI_OS_FILE *handle);
ZAVI_API ZAVI_RESULT ZAVI_OS_File_Read(ZAVI_OS_FILE *handle, void *buffer, uint32_t count, uint32_t *read);
ZAVI_API ZAVI_RESULT ZAVI_OS_File_Write(ZAVI_OS_FILE *handle, const void *buffer, uint32_t count, bool flush);
ZAVI_API ZAVI_RESULT ZAVI_OS_File_Seek(ZAVI_OS_FILE *handle, uint32_t position);

// TCP sockets: 42 cannot connect, 43 socket error, 44 bad address, 45 would block, 16 closed.
ZAVI_RESULT ZAVI_OS_Net_Init();
ZAVI_RESULT ZAVI_OS_Net_Shutdown();
ZAVI_RESULT ZAVI_OS_Net_SetSocketOptions(ZAVI_OS_SOCKET socket, bool nonBlocking);
ZAVI_RESULT ZAVI_OS_Net_SetSocketNonblocking(ZAVI_OS_SOCKET socket, bool nonBlocking);
ZAVI_RESULT ZAVI_OS_Net_Connect(const char *host, uint16_t port, bool nonBlocking, ZAVI_OS_SOCKET *socket);
ZAVI_RESULT ZAVI_OS_Net_Listen(uint16_t port, bool nonBlocking, ZAVI_OS_SOCKET *socket);
ZAVI_RESULT ZAVI_OS_Net_Accept(ZAVI_OS_SOCKET listener, bool nonBlocking, ZAVI_OS_SOCKET *socket);
ZAVI_RESULT ZAVI_OS_Net_Read(ZAVI_OS_SOCKET socket, void *buffer, uint32_t size, uint32_t *read);
ZAVI_RESULT ZAVI_OS_Net_Write(ZAVI_OS_SOCKET socket, const void *buffer, uint32_t size, uint32_t *written);
ZAVI_RESULT ZAVI_OS_Net_Close(ZAVI_OS_SOCKET socket);
// Ends both directions of a connection without closing the socket: a thread blocked in a read
// or a write on it returns, and the handle stays valid until ZAVI_OS_Net_Close.
ZAVI_RESULT ZAVI_OS_Net_Interrupt(ZAVI_OS_SOCKET socket);
// The connect time-out in milliseconds (5000 unless the network settings give another).
void ZAVI_OS_Net_SetTimeout(uint32_t ms);
}

namespace ZAVI
{
// Owns a socket and closes it at the end of the scope unless it was released.
class SocketScope
{
public:
    explicit SocketScope(ZAVI_OS_SOCKET socket = ZAVI_OS_INVALID_SOCKET) : mSocket(socket) {}
    ~SocketScope() { ZAVI_OS_Net_Close(mSocket); }
    SocketScope(const SocketScope &) = delete;
    SocketScope &operator=(const SocketScope &) = delete;

    ZAVI_OS_SOCKET get() const { return mSocket; }
    ZAVI_OS_SOCKET release()
    {
        ZAVI_OS_SOCKET socket = mSocket;
        mSocket = ZAVI_OS_INVALID_SOCKET;
        return socket;
    }

private:
    ZAVI_OS_SOCKET mSocket;
};
} // namespace ZAVI

#endif
