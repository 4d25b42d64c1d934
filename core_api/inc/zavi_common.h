/* zavi_common.h: the types, result codes, flags and records that every public header shares. */
#ifndef ZAVI_COMMON_H
#define ZAVI_COMMON_H

#include <stddef.h>
#include <stdint.h>

/* The one place outside the platform layer that tells Windows from the rest: how a symbol is
   exported from, or imported into, the library. */
#if defined(ZAVI_STATIC_LINK)
#define ZAVI_API
#elif defined(_WIN32)
#if defined(ZAVI_BUILDING_LIBRARY)
#define ZAVI_API __declspec(dllexport)
#else
#define ZAVI_API __declspec(dllimport)
#endif
#else
#define ZAVI_API __attribute__((visibility("default")))
#endif

#if defined(_WIN32)
#define ZAVI_CALL __stdcall
#else
#define ZAVI_CALL
#endif

#ifdef __cplusplus
#define ZAVI_EXTERN_C extern "C"
#else
#define ZAVI_EXTERN_C
#endif

/* The library's own version; hosts pass the version of the header they were built with. */
#define ZAVI_VERSION 0x00020313

/* A boolean as it crosses the C interface: 32 bits, non-zero is true. */
typedef int ZAVI_BOOL;

/* The result of every operation: 0 for success, a fixed positive number for each failure.
   The numbering is part of the interface and never changes. */
typedef enum ZAVI_RESULT
{
    ZAVI_OK = 0,
    ZAVI_ERR_WRONG_TYPE_FOR_CALL = 1,
    ZAVI_ERR_CHANNEL_ALLOCATION = 2,
    ZAVI_ERR_CHANNEL_REUSED = 3,
    ZAVI_ERR_DMA_FAILURE = 4,
    ZAVI_ERR_DSP_CONNECTION = 5,
    ZAVI_ERR_DSP_DONTPROCESS = 6,
    ZAVI_ERR_DSP_FORMAT = 7,
    ZAVI_ERR_DSP_IN_NETWORK = 8,
    ZAVI_ERR_DSP_NOT_FOUND = 9,
    ZAVI_ERR_DSP_RESERVED = 10,
    ZAVI_ERR_DSP_SILENCE = 11,
    ZAVI_ERR_DSP_WRONG_TYPE = 12,
    ZAVI_ERR_FILE_LOAD = 13,
    ZAVI_ERR_FILE_SEEK = 14,
    ZAVI_ERR_FILE_EJECTED = 15,
    ZAVI_ERR_FILE_EOF = 16,
    ZAVI_ERR_FILE_END_OF_CHUNK = 17,
    ZAVI_ERR_FILE_NOT_FOUND = 18,
    ZAVI_ERR_FORMAT = 19,
    ZAVI_ERR_VERSION_MISMATCH = 20,
    ZAVI_ERR_HTTP_OTHER = 21,
    ZAVI_ERR_HTTP_FORBIDDEN = 22,
    ZAVI_ERR_HTTP_PROXY_AUTHENTICATION = 23,
    ZAVI_ERR_HTTP_SERVER = 24,
    ZAVI_ERR_HTTP_TIMED_OUT = 25,
    ZAVI_ERR_NOT_INITIALIZED_FOR_CALL = 26,
    ZAVI_ERR_AFTER_INIT = 27,
    ZAVI_ERR_INTERNAL_ERROR = 28,
    ZAVI_ERR_BAD_FLOAT = 29,
    ZAVI_ERR_BAD_HANDLE = 30,
    ZAVI_ERR_BAD_PARAMETER = 31,
    ZAVI_ERR_BAD_SEEK_POSITION = 32,
    ZAVI_ERR_BAD_SPEAKER = 33,
    ZAVI_ERR_FOREIGN_SYNCPOINT = 34,
    ZAVI_ERR_WRONG_THREAD = 35,
    ZAVI_ERR_BAD_VECTORS = 36,
    ZAVI_ERR_SOUNDGROUP_MAX_AUDIBLE = 37,
    ZAVI_ERR_OUT_OF_MEMORY = 38,
    ZAVI_ERR_CANNOT_POINT_TO_MEMORY = 39,
    ZAVI_ERR_NOT_3D = 40,
    ZAVI_ERR_HARDWARE_REQUIRED = 41,
    ZAVI_ERR_NET_CANNOT_CONNECT = 42,
    ZAVI_ERR_NET_SOCKET = 43,
    ZAVI_ERR_NET_BAD_URL = 44,
    ZAVI_ERR_NET_WOULD_BLOCK = 45,
    ZAVI_ERR_NOT_READY = 46,
    ZAVI_ERR_OUTPUT_IN_USE = 47,
    ZAVI_ERR_OUTPUT_BUFFER_CREATION = 48,
    ZAVI_ERR_OUTPUT_DRIVER_CALL = 49,
    ZAVI_ERR_OUTPUT_FORMAT = 50,
    ZAVI_ERR_OUTPUT_INIT = 51,
    ZAVI_ERR_OUTPUT_NO_DRIVERS = 52,
    ZAVI_ERR_PLUGIN_ERROR = 53,
    ZAVI_ERR_PLUGIN_NOT_AVAILABLE = 54,
    ZAVI_ERR_PLUGIN_RESOURCE = 55,
    ZAVI_ERR_PLUGIN_SDK_VERSION = 56,
    ZAVI_ERR_RECORD_INIT = 57,
    ZAVI_ERR_REVERB_OWNED_BY_PARENT = 58,
    ZAVI_ERR_REVERB_BAD_INSTANCE = 59,
    ZAVI_ERR_SUBSOUND_MISMATCH = 60,
    ZAVI_ERR_SUBSOUND_HAS_PARENT = 61,
    ZAVI_ERR_SUBSOUND_SHARED = 62,
    ZAVI_ERR_TAG_NOT_FOUND = 63,
    ZAVI_ERR_TOO_MANY_INPUT_CHANNELS = 64,
    ZAVI_ERR_STRING_TRUNCATED = 65,
    ZAVI_ERR_NOT_IMPLEMENTED = 66,
    ZAVI_ERR_NO_INIT_OR_DRIVER = 67,
    ZAVI_ERR_NOT_SUPPORTED = 68,
    ZAVI_ERR_FILE_VERSION = 69,
    ZAVI_ERR_BANK_ALREADY_LOADED = 70,
    ZAVI_ERR_LIVE_UPDATE_BUSY = 71,
    ZAVI_ERR_LIVE_UPDATE_MISMATCH = 72,
    ZAVI_ERR_LIVE_UPDATE_TIMEOUT = 73,
    ZAVI_ERR_NAME_NOT_FOUND = 74,
    ZAVI_ERR_TESRA_NOT_INITIALIZED = 75,
    ZAVI_ERR_RESOURCE_NOT_LOADED = 76,
    ZAVI_ERR_BAD_STRING = 77,
    ZAVI_ERR_ALREADY_LOCKED = 78,
    ZAVI_ERR_NOT_LOCKED = 79,
    ZAVI_ERR_RECORD_DISCONNECTED = 80,
    ZAVI_ERR_LENGTH_TOO_LONG = 81,

    ZAVI_RESULT_FORCEINT = 65536 /* keeps the enumeration 32 bits wide */
} ZAVI_RESULT;

/* Opaque handles of the public classes, as the C interface sees them. */
typedef struct ZAVI_SYSTEM ZAVI_SYSTEM;
typedef struct ZAVI_SOUND ZAVI_SOUND;
typedef struct ZAVI_CHANNELCONTROL ZAVI_CHANNELCONTROL;
typedef struct ZAVI_CHANNEL ZAVI_CHANNEL;
typedef struct ZAVI_CHANNELGROUP ZAVI_CHANNELGROUP;
typedef struct ZAVI_SOUNDGROUP ZAVI_SOUNDGROUP;
typedef struct ZAVI_REVERB3D ZAVI_REVERB3D;
typedef struct ZAVI_DSP ZAVI_DSP;
typedef struct ZAVI_DSPCONNECTION ZAVI_DSPCONNECTION;
typedef struct ZAVI_POLYGON ZAVI_POLYGON;
typedef struct ZAVI_GEOMETRY ZAVI_GEOMETRY;
typedef struct ZAVI_SYNCPOINT ZAVI_SYNCPOINT;

/* A 3D vector: x right, y up, z forward (left-handed unless the system says otherwise). */
typedef struct ZAVI_VECTOR
{
    float x;
    float y;
    float z;
} ZAVI_VECTOR;

/* A 16-byte globally unique identifier. */
typedef struct ZAVI_GUID
{
    unsigned int Data1;
    unsigned short Data2;
    unsigned short Data3;
    unsigned char Data4[8];
} ZAVI_GUID;

/* Debug flags of ZAVI_Debug_Initialize and of each log line: three levels, categories of detail,
   and what each line shows besides its message. */
typedef unsigned int ZAVI_DEBUG_FLAGS;
#define ZAVI_DEBUG_ERROR        0x00000001 /* errors, tagged "[ERR] " */
#define ZAVI_DEBUG_WARNING      0x00000002 /* warnings, tagged "[WRN] " */
#define ZAVI_DEBUG_LOG          0x00000004 /* progress messages, tagged "[LOG] " */
#define ZAVI_DEBUG_MEMORY       0x00000100 /* pool allocations and frees */
#define ZAVI_DEBUG_FILE         0x00000200 /* file opens, reads, seeks and buffer flips */
#define ZAVI_DEBUG_CODEC        0x00000400 /* codec probing and opening */
#define ZAVI_DEBUG_TRACE        0x00000800 /* failing results where they were seen */
#define ZAVI_DEBUG_VIRTUALVOICE 0x00001000 /* channels going virtual and real */
#define ZAVI_DEBUG_SHOW_TIME    0x00010000 /* prefix each line with a time stamp */
#define ZAVI_DEBUG_SHOW_SOURCE  0x00020000 /* prefix each line with its source file and line */
#define ZAVI_DEBUG_SHOW_THREAD  0x00040000 /* prefix each line with the thread id */

/* Where log lines go. */
typedef enum ZAVI_DEBUG_MODE
{
    ZAVI_DEBUG_MODE_OUTPUT = 0,   /* the debugger output (standard error outside Windows) */
    ZAVI_DEBUG_MODE_FILE = 1,     /* a log file, flushed after every line */
    ZAVI_DEBUG_MODE_CALLBACK = 2, /* the host's debug callback */
    ZAVI_DEBUG_MODE_FORCEINT = 65536
} ZAVI_DEBUG_MODE;

/* Receives each log line in callback mode; its result is ignored. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DEBUG_CALLBACK)(ZAVI_DEBUG_FLAGS flags, const char *file, int line,
                                                   const char *func, const char *message);

/* Memory types that the library passes with its requests (ANDed with the host's mask). */
typedef unsigned int ZAVI_MEMORY_TYPE;
#define ZAVI_MEMORY_NORMAL    0x00000000 /* ordinary memory */
#define ZAVI_MEMORY_PERSISTENT 0x00200000 /* long-lived: locks, thread objects, pool blocks */
#define ZAVI_MEMORY_ALL       0xFFFFFFFF

/* The host's memory functions; sizes and pointers include the pool's 8-byte header. */
typedef void *(ZAVI_CALL *ZAVI_MEMORY_ALLOC_CALLBACK)(unsigned int size, ZAVI_MEMORY_TYPE type, const char *sourcestr);
typedef void *(ZAVI_CALL *ZAVI_MEMORY_REALLOC_CALLBACK)(void *ptr, unsigned int size, ZAVI_MEMORY_TYPE type,
                                                      const char *sourcestr);
typedef void(ZAVI_CALL *ZAVI_MEMORY_FREE_CALLBACK)(void *ptr, ZAVI_MEMORY_TYPE type, const char *sourcestr);

/* System callback types, a bit each: a callback receives the types its mask selects. */
typedef unsigned int ZAVI_SYSTEM_CALLBACK_TYPE;
#define ZAVI_CALLBACK_DEVICE_LIST_CHANGED 0x00000001
#define ZAVI_CALLBACK_MEMORY_FAILED       0x00000004
#define ZAVI_CALLBACK_THREAD_CREATED      0x00000008
#define ZAVI_CALLBACK_BEFORE_MIX          0x00000020
#define ZAVI_CALLBACK_AFTER_MIX           0x00000040
#define ZAVI_CALLBACK_ERROR               0x00000080
#define ZAVI_CALLBACK_THREAD_DESTROYED    0x00000100
#define ZAVI_CALLBACK_BEFORE_UPDATE       0x00000200
#define ZAVI_CALLBACK_AFTER_UPDATE        0x00000400
#define ZAVI_CALLBACK_RECORD_LIST_CHANGED 0x00000800
#define ZAVI_CALLBACK_BUFFERED_NO_MIX     0x00001000
#define ZAVI_CALLBACK_DRIVER_STARTED      0x00002000
#define ZAVI_CALLBACK_OUTPUT_UNDERRUN     0x00004000
#define ZAVI_CALLBACK_RECORD_POSITION     0x00008000
#define ZAVI_CALLBACK_ALL                 0xFFFFFFFF

typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_SYSTEM_CALLBACK)(ZAVI_SYSTEM *system, ZAVI_SYSTEM_CALLBACK_TYPE type,
                                                    void *commanddata1, void *commanddata2, void *userdata);

/* Kinds of object named in an error report. */
typedef enum ZAVI_ERRORCALLBACK_INSTANCETYPE
{
    ZAVI_ERRORCALLBACK_INSTANCETYPE_NONE = 0,
    ZAVI_ERRORCALLBACK_INSTANCETYPE_SYSTEM = 1,
    ZAVI_ERRORCALLBACK_INSTANCETYPE_CHANNEL = 2,
    ZAVI_ERRORCALLBACK_INSTANCETYPE_CHANNELGROUP = 3,
    ZAVI_ERRORCALLBACK_INSTANCETYPE_CHANNELCONTROL = 4,
    ZAVI_ERRORCALLBACK_INSTANCETYPE_SOUND = 5,
    ZAVI_ERRORCALLBACK_INSTANCETYPE_SOUNDGROUP = 6,
    ZAVI_ERRORCALLBACK_INSTANCETYPE_DSP = 7,
    ZAVI_ERRORCALLBACK_INSTANCETYPE_DSPCONNECTION = 8,
    ZAVI_ERRORCALLBACK_INSTANCETYPE_GEOMETRY = 9,
    ZAVI_ERRORCALLBACK_INSTANCETYPE_REVERB3D = 10,
    ZAVI_ERRORCALLBACK_INSTANCETYPE_FORCEINT = 65536
} ZAVI_ERRORCALLBACK_INSTANCETYPE;

/* What the error callback receives (as its first command data) when a public method fails. */
typedef struct ZAVI_ERROR_REPORT
{
    ZAVI_RESULT result;
    ZAVI_ERRORCALLBACK_INSTANCETYPE instancetype;
    void *instance;
    const char *functionname;
    const char *functionparams;
} ZAVI_ERROR_REPORT;

/* Thread types, each with its own affinity, priority and stack size (ZAVI_Thread_SetAttributes). */
typedef enum ZAVI_THREAD_TYPE
{
    ZAVI_THREAD_TYPE_MIXER = 0,
    ZAVI_THREAD_TYPE_FEEDER = 1,
    ZAVI_THREAD_TYPE_STREAM = 2,
    ZAVI_THREAD_TYPE_FILE = 3,
    ZAVI_THREAD_TYPE_NONBLOCKING = 4,
    ZAVI_THREAD_TYPE_RESERVED5 = 5,
    ZAVI_THREAD_TYPE_GEOMETRY = 6,
    ZAVI_THREAD_TYPE_PROFILER = 7,
    ZAVI_THREAD_TYPE_RESERVED8 = 8,
    ZAVI_THREAD_TYPE_RESERVED9 = 9,
    ZAVI_THREAD_TYPE_RESERVED10 = 10,
    ZAVI_THREAD_TYPE_CONVOLUTION1 = 11,
    ZAVI_THREAD_TYPE_CONVOLUTION2 = 12,
    ZAVI_THREAD_TYPE_MAX = 13,
    ZAVI_THREAD_TYPE_FORCEINT = 65536
} ZAVI_THREAD_TYPE;

/* A processor mask, or one of the codes below that leave the mask to the operating system. */
typedef unsigned long long ZAVI_THREAD_AFFINITY;
#define ZAVI_THREAD_AFFINITY_GROUP_DEFAULT 0x4000000000000000ULL /* the type's default */
#define ZAVI_THREAD_AFFINITY_GROUP_A       0x4000000000000001ULL
#define ZAVI_THREAD_AFFINITY_GROUP_B       0x4000000000000002ULL
#define ZAVI_THREAD_AFFINITY_GROUP_C       0x4000000000000003ULL

/* A priority code; other values go to the operating system unchanged. */
typedef int ZAVI_THREAD_PRIORITY;
#define ZAVI_THREAD_PRIORITY_DEFAULT  (-32769) /* the type's default */
#define ZAVI_THREAD_PRIORITY_LOW      (-32770)
#define ZAVI_THREAD_PRIORITY_MEDIUM   (-32771)
#define ZAVI_THREAD_PRIORITY_HIGH     (-32772)
#define ZAVI_THREAD_PRIORITY_VERY_HIGH (-32773)
#define ZAVI_THREAD_PRIORITY_EXTREME  (-32774)
#define ZAVI_THREAD_PRIORITY_CRITICAL (-32775)

/* Stack size in bytes; 0 stands for the type's default. */
typedef unsigned int ZAVI_THREAD_STACK_SIZE;
#define ZAVI_THREAD_STACK_SIZE_DEFAULT 0

/* ======== System, DSP engine and output set-up: speaker modes, init flags, settings ======== */



/* ======== Sounds, channels, groups, 3D and geometry ======== */



/* ======== Effects and music ======== */



#endif /* ZAVI_COMMON_H */
