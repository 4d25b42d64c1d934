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
#define ZAVI_MEMORY_NORMAL     0x00000000 /* ordinary memory */
#define ZAVI_MEMORY_PERSISTENT 0x00200000 /* long-lived: locks, thread objects, pool blocks */
#define ZAVI_MEMORY_ALL        0xFFFFFFFF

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
#define ZAVI_THREAD_PRIORITY_DEFAULT   (-32769) /* the type's default */
#define ZAVI_THREAD_PRIORITY_LOW       (-32770)
#define ZAVI_THREAD_PRIORITY_MEDIUM    (-32771)
#define ZAVI_THREAD_PRIORITY_HIGH      (-32772)
#define ZAVI_THREAD_PRIORITY_VERY_HIGH (-32773)
#define ZAVI_THREAD_PRIORITY_EXTREME   (-32774)
#define ZAVI_THREAD_PRIORITY_CRITICAL  (-32775)

/* Stack size in bytes; 0 stands for the type's default. */
typedef unsigned int ZAVI_THREAD_STACK_SIZE;
#define ZAVI_THREAD_STACK_SIZE_DEFAULT 0

/* ======== System, DSP engine and output set-up: speaker modes, init flags, settings ======== */

/* At most this many systems exist at once in one process; a plug-in's state names its system by
   slot 0 to ZAVI_SYSTEMI_MAX - 1. */
#define ZAVI_SYSTEMI_MAX 8

/* Channels of a buffer between units, and listeners of a system, at most. */
#define ZAVI_MAX_CHANNEL_WIDTH 32
#define ZAVI_MAX_LISTENERS     8

/* Flags of System::init; the output's init callback receives them unchanged. */
typedef unsigned int ZAVI_INITFLAGS;
#define ZAVI_INIT_NORMAL             0x00000000
#define ZAVI_INIT_STREAM_FROM_UPDATE 0x00000001 /* no stream thread: System::update serves the streams */
#define ZAVI_INIT_NEGATE_Z           0x00000004 /* right-handed 3D coordinates: z is negated where vectors enter */
#define ZAVI_INIT_FLOAT_MIX_BUFFER   0x00000008 /* mix through a float buffer of its own, also for float outputs */
#define ZAVI_INIT_CHANNEL_LOWPASS    0x00000100 /* every channel gets a low-pass unit for its low-pass gain */
#define ZAVI_INIT_CHANNEL_DISTANCEFILTER                                                                               \
    0x00000200 /* as ZAVI_INIT_CHANNEL_LOWPASS, plus a high-pass for the distance filter */
/* The profiler server and DSP CPU profiling. The server listens on every interface, on the port of
   ZAVI_ADVANCEDSETTINGS.profilePort, without authentication: any tool that connects may read every
   file that the process can open and switch the units of the mix. Enable it on trusted networks only. */
#define ZAVI_INIT_PROFILE_ENABLE       0x00010000
#define ZAVI_INIT_VOL0_BECOMES_VIRTUAL 0x00020000 /* channels at zero volume go virtual */
#define ZAVI_INIT_GEOMETRY_STRONGEST_OCCLUDER                                                                          \
    0x00040000 /* geometry occlusion is that of the strongest polygon crossed, not the product of all */
#define ZAVI_INIT_NO_SOUND_LOCK   0x00100000 /* sound calls take no sound lock: the host serialises them */
#define ZAVI_INIT_PROFILE_ALL     0x00200000 /* ZAVI_INIT_PROFILE_ENABLE, and output metering on every unit */
#define ZAVI_INIT_MEMORY_TRACKING 0x00400000 /* allocation tracking from before the first allocation */

/* Speaker modes: the channel layout of a signal. */
typedef enum ZAVI_SPEAKERMODE
{
    ZAVI_SPEAKERMODE_DEFAULT = 0,       /* the output's own mode */
    ZAVI_SPEAKERMODE_RAW = 1,           /* a channel count without positions */
    ZAVI_SPEAKERMODE_MONO = 2,          /* 1 channel */
    ZAVI_SPEAKERMODE_STEREO = 3,        /* 2 channels */
    ZAVI_SPEAKERMODE_QUAD = 4,          /* 4 channels: front left and right, surround left and right */
    ZAVI_SPEAKERMODE_SURROUND = 5,      /* 5 channels: quad plus centre */
    ZAVI_SPEAKERMODE_5POINT1 = 6,       /* 6 channels */
    ZAVI_SPEAKERMODE_7POINT1 = 7,       /* 8 channels */
    ZAVI_SPEAKERMODE_7POINT1POINT4 = 8, /* 12 channels: 7.1 and four height speakers */
    ZAVI_SPEAKERMODE_MAX = 9,
    ZAVI_SPEAKERMODE_FORCEINT = 65536
} ZAVI_SPEAKERMODE;

/* Speaker positions; in a mode's channel order, quad and surround leave out those they lack. */
typedef enum ZAVI_SPEAKER
{
    ZAVI_SPEAKER_FRONT_LEFT = 0,
    ZAVI_SPEAKER_FRONT_RIGHT = 1,
    ZAVI_SPEAKER_FRONT_CENTER = 2,
    ZAVI_SPEAKER_LOW_FREQUENCY = 3,
    ZAVI_SPEAKER_SURROUND_LEFT = 4,
    ZAVI_SPEAKER_SURROUND_RIGHT = 5,
    ZAVI_SPEAKER_BACK_LEFT = 6,
    ZAVI_SPEAKER_BACK_RIGHT = 7,
    ZAVI_SPEAKER_TOP_FRONT_LEFT = 8,
    ZAVI_SPEAKER_TOP_FRONT_RIGHT = 9,
    ZAVI_SPEAKER_TOP_BACK_LEFT = 10,
    ZAVI_SPEAKER_TOP_BACK_RIGHT = 11,
    ZAVI_SPEAKER_MAX = 12,
    ZAVI_SPEAKER_FORCEINT = 65536
} ZAVI_SPEAKER;

/* Which speakers of a layout a signal or panner uses: a bit for each ZAVI_SPEAKER position. */
typedef unsigned int ZAVI_CHANNELMASK;
#define ZAVI_CHANNELMASK_FRONT_LEFT      0x00000001
#define ZAVI_CHANNELMASK_FRONT_RIGHT     0x00000002
#define ZAVI_CHANNELMASK_FRONT_CENTER    0x00000004
#define ZAVI_CHANNELMASK_LOW_FREQUENCY   0x00000008
#define ZAVI_CHANNELMASK_SURROUND_LEFT   0x00000010
#define ZAVI_CHANNELMASK_SURROUND_RIGHT  0x00000020
#define ZAVI_CHANNELMASK_BACK_LEFT       0x00000040
#define ZAVI_CHANNELMASK_BACK_RIGHT      0x00000080
#define ZAVI_CHANNELMASK_TOP_FRONT_LEFT  0x00000100
#define ZAVI_CHANNELMASK_TOP_FRONT_RIGHT 0x00000200
#define ZAVI_CHANNELMASK_TOP_BACK_LEFT   0x00000400
#define ZAVI_CHANNELMASK_TOP_BACK_RIGHT  0x00000800

/* Output back-ends. Auto-detect resolves to the platform's default. */
typedef enum ZAVI_OUTPUTTYPE
{
    ZAVI_OUTPUTTYPE_AUTODETECT = 0,
    ZAVI_OUTPUTTYPE_USER = 1,          /* an output registered by the host or a plug-in library */
    ZAVI_OUTPUTTYPE_NOSOUND = 2,       /* mixes in real time and discards the result */
    ZAVI_OUTPUTTYPE_WAVWRITER = 3,     /* writes the mix to a WAV file in real time */
    ZAVI_OUTPUTTYPE_NOSOUND_NRT = 4,   /* one block per System::update, discarded */
    ZAVI_OUTPUTTYPE_WAVWRITER_NRT = 5, /* one block per System::update, into a WAV file */
    ZAVI_OUTPUTTYPE_WASAPI = 6,        /* a Windows render endpoint */
    ZAVI_OUTPUTTYPE_WINSONIC = 17,     /* Windows spatial audio */
    ZAVI_OUTPUTTYPE_FORCEINT = 65536
} ZAVI_OUTPUTTYPE;

/* Kinds of plug-in that a system's plug-in factory registers. */
typedef enum ZAVI_PLUGINTYPE
{
    ZAVI_PLUGINTYPE_OUTPUT = 0,
    ZAVI_PLUGINTYPE_CODEC = 1,
    ZAVI_PLUGINTYPE_DSP = 2,
    ZAVI_PLUGINTYPE_MAX = 3, /* ends a ZAVI_PLUGINLIST */
    ZAVI_PLUGINTYPE_FORCEINT = 65536
} ZAVI_PLUGINTYPE;

/* One entry of the list that a plug-in library's "ZAVIGetPluginDescriptionList" returns; the list
   ends at the first entry of type ZAVI_PLUGINTYPE_MAX or with a null description. The description
   is a public output, codec or DSP description, by type. */
typedef struct ZAVI_PLUGINLIST
{
    ZAVI_PLUGINTYPE type;
    void *description;
} ZAVI_PLUGINLIST;

/* The built-in DSP unit types (System::createDSPByType). */
typedef enum ZAVI_DSP_TYPE
{
    ZAVI_DSP_TYPE_UNKNOWN = 0,
    ZAVI_DSP_TYPE_MIXER = 1, /* a plain summing unit */
    ZAVI_DSP_TYPE_OSCILLATOR = 2,
    ZAVI_DSP_TYPE_LOWPASS = 3,
    ZAVI_DSP_TYPE_ITLOWPASS = 4,
    ZAVI_DSP_TYPE_HIGHPASS = 5,
    ZAVI_DSP_TYPE_ECHO = 6,
    ZAVI_DSP_TYPE_FADER = 7,
    ZAVI_DSP_TYPE_FLANGE = 8,
    ZAVI_DSP_TYPE_DISTORTION = 9,
    ZAVI_DSP_TYPE_NORMALIZE = 10,
    ZAVI_DSP_TYPE_LIMITER = 11,
    ZAVI_DSP_TYPE_PARAMEQ = 12,
    ZAVI_DSP_TYPE_PITCHSHIFT = 13,
    ZAVI_DSP_TYPE_CHORUS = 14,
    ZAVI_DSP_TYPE_ITECHO = 15,
    ZAVI_DSP_TYPE_COMPRESSOR = 16,
    ZAVI_DSP_TYPE_SFXREVERB = 17,
    ZAVI_DSP_TYPE_LOWPASS_SIMPLE = 18,
    ZAVI_DSP_TYPE_DELAY = 19,
    ZAVI_DSP_TYPE_TREMOLO = 20,
    ZAVI_DSP_TYPE_SEND = 21,
    ZAVI_DSP_TYPE_RETURN = 22,
    ZAVI_DSP_TYPE_HIGHPASS_SIMPLE = 23,
    ZAVI_DSP_TYPE_PAN = 24,
    ZAVI_DSP_TYPE_THREE_EQ = 25,
    ZAVI_DSP_TYPE_FFT = 26,
    ZAVI_DSP_TYPE_LOUDNESS_METER = 27,
    ZAVI_DSP_TYPE_CONVOLUTIONREVERB = 28,
    ZAVI_DSP_TYPE_CHANNELMIX = 29,
    ZAVI_DSP_TYPE_TRANSCEIVER = 30,
    ZAVI_DSP_TYPE_OBJECTPAN = 31,
    ZAVI_DSP_TYPE_MULTIBAND_EQ = 32,
    ZAVI_DSP_TYPE_MULTIBAND_DYNAMICS = 33,
    ZAVI_DSP_TYPE_MAX = 34,
    ZAVI_DSP_TYPE_FORCEINT = 65536
} ZAVI_DSP_TYPE;

/* Records that the system and DSP functions take by pointer: the DSP ones are defined in
   zavi_dsp.h, the codec description in zavi_codec.h and the output description in zavi_output.h. */
typedef struct ZAVI_DSP_DESCRIPTION ZAVI_DSP_DESCRIPTION;
typedef struct ZAVI_DSP_PARAMETER_DESC ZAVI_DSP_PARAMETER_DESC;
struct ZAVI_CODEC_DESCRIPTION;
struct ZAVI_OUTPUT_DESCRIPTION;

/* Properties of a reverb instance or 3D reverb zone, in the order of the reverb unit's parameters
   0 to 11; values outside the ranges are clamped. */
typedef struct ZAVI_REVERB_PROPERTIES
{
    float DecayTime;         /* ms, 100 to 20000 */
    float EarlyDelay;        /* ms, 0 to 300 */
    float LateDelay;         /* ms, 0 to 100 */
    float HFReference;       /* Hz, 20 to 20000 */
    float HFDecayRatio;      /* percent, 10 to 100 */
    float Diffusion;         /* percent, 0 to 100 */
    float Density;           /* percent, 0 to 100 */
    float LowShelfFrequency; /* Hz, 20 to 1000 */
    float LowShelfGain;      /* dB, -36 to 12 */
    float HighCut;           /* Hz, 20 to 20000 */
    float EarlyLateMix;      /* percent, 0 to 100 */
    float WetLevel;          /* dB, -80 to 20 */
} ZAVI_REVERB_PROPERTIES;

/* The properties of a reverb that is off, which every instance and new zone starts with. */
#define ZAVI_PRESET_OFF                                                                                                \
    {                                                                                                                  \
        1000, 7, 11, 5000, 100, 100, 100, 250, 0, 20, 96, -80                                                          \
    }

/* How a connection feeds the unit it leads into (DSP::addInput). */
typedef enum ZAVI_DSPCONNECTION_TYPE
{
    ZAVI_DSPCONNECTION_TYPE_STANDARD = 0,       /* the main input */
    ZAVI_DSPCONNECTION_TYPE_SIDECHAIN = 1,      /* the sidechain input */
    ZAVI_DSPCONNECTION_TYPE_SEND = 2,           /* the main input, never passed on by reference */
    ZAVI_DSPCONNECTION_TYPE_SEND_SIDECHAIN = 3, /* the sidechain input, as a send */
    ZAVI_DSPCONNECTION_TYPE_PREALLOCATED = 4,   /* a connection from System::createDSPConnection, with its own type */
    ZAVI_DSPCONNECTION_TYPE_MAX = 5,            /* as a filter: every type */
    ZAVI_DSPCONNECTION_TYPE_FORCEINT = 65536
} ZAVI_DSPCONNECTION_TYPE;

/* Interpolation of sources played at another rate (ZAVI_ADVANCEDSETTINGS.resamplerMethod). */
typedef enum ZAVI_DSP_RESAMPLER
{
    ZAVI_DSP_RESAMPLER_DEFAULT = 0, /* keep the current method */
    ZAVI_DSP_RESAMPLER_NOINTERP = 1,
    ZAVI_DSP_RESAMPLER_LINEAR = 2,
    ZAVI_DSP_RESAMPLER_CUBIC = 3,
    ZAVI_DSP_RESAMPLER_SPLINE = 4,
    ZAVI_DSP_RESAMPLER_MAX = 5,
    ZAVI_DSP_RESAMPLER_FORCEINT = 65536
} ZAVI_DSP_RESAMPLER;

/* Kinds of event passed to a unit's host callback (DSP::setCallback). */
typedef unsigned int ZAVI_DSP_CALLBACK_TYPE;
#define ZAVI_DSP_CALLBACK_DATAPARAMETERRELEASE 0 /* data is a ZAVI_DSP_DATA_PARAMETER_INFO */

/* A user data block given to a unit (DSP::setParameterData), handed back when the unit lets it go. */
typedef struct ZAVI_DSP_DATA_PARAMETER_INFO
{
    void *data;
    unsigned int length;
    int index;
} ZAVI_DSP_DATA_PARAMETER_INFO;

/* The host's callback on one DSP unit. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_CALLBACK)(ZAVI_DSP *dsp, ZAVI_DSP_CALLBACK_TYPE type, void *data);

/* Seldom-changed limits and tunings (System::setAdvancedSettings). Set cbSize to
   sizeof(ZAVI_ADVANCEDSETTINGS); a field at its "keep" value keeps the current setting. */
typedef struct ZAVI_ADVANCEDSETTINGS
{
    int cbSize;
    int maxMPEGCodecs;  /* MPEG codec units for compressed samples, 0 to 65535 */
    int maxADPCMCodecs; /* IMA ADPCM codec units */
    int maxXMACodecs;
    int maxVorbisCodecs; /* in-bank Vorbis codec units */
    int maxAT9Codecs;
    int maxZADPCMCodecs;
    int maxOpusCodecs;
    int ASIONumChannels; /* entries of ASIOSpeakerList, at most 32 */
    char **ASIOChannelList;
    ZAVI_SPEAKER *ASIOSpeakerList;
    float vol0virtualvol;                 /* volume below which a channel may go virtual: -1, or 0 to 1 */
    unsigned int defaultDecodeBufferSize; /* a stream's decode buffer, 1 to 30000; others keep the current one */
    unsigned short profilePort;           /* profiler port; 0 for 9264 */
    unsigned int geometryMaxFadeTime;     /* milliseconds over which occlusion changes fade */
    float distanceFilterCenterFreq;       /* Hz, 10 to 22050; below 0.0001 keeps the current one */
    unsigned int reverb3Dinstance;        /* reverb instance of the 3D reverb zones, 0 to 3 */
    unsigned int DSPBufferPoolSize;       /* mix buffers made at a time, below 65536; 0 keeps the current size */
    ZAVI_DSP_RESAMPLER resamplerMethod;
    unsigned int randomSeed;
    unsigned int maxConvolutionThreads; /* 1 to 3; 0 keeps the current count */
    int maxSpatialObjects;              /* -1 to 65535 */
} ZAVI_ADVANCEDSETTINGS;

/* Smoothed CPU use of the engine's work, in percent of real time. */
typedef struct ZAVI_CPU_USAGE
{
    float dsp;          /* mixing the DSP graph */
    float stream;       /* the stream thread */
    float geometry;     /* the geometry thread */
    float update;       /* System::update */
    float convolution1; /* the first convolution thread */
    float convolution2; /* the second convolution thread */
} ZAVI_CPU_USAGE;

/* A unit's metering reading of one side, input or output (DSP::getMeteringInfo). */
typedef struct ZAVI_DSP_METERING_INFO
{
    int numsamples;      /* samples the reading covers */
    float peaklevel[32]; /* per channel */
    float rmslevel[32];  /* per channel */
    short numchannels;
} ZAVI_DSP_METERING_INFO;

/* One bin of a spectrum. */
typedef struct ZAVI_COMPLEX
{
    float real;
    float imag;
} ZAVI_COMPLEX;

/* ======== Sounds, channels, groups, 3D and geometry ======== */

/* Time units of lengths, positions, loop points and sync points. A codec declares the units it
   answers as a mask of these bits; sounds convert the first three themselves. */
typedef unsigned int ZAVI_TIMEUNIT;
#define ZAVI_TIMEUNIT_MS         0x00000001 /* milliseconds */
#define ZAVI_TIMEUNIT_PCM        0x00000002 /* sample frames of the decoded sound */
#define ZAVI_TIMEUNIT_PCMBYTES   0x00000004 /* bytes of decoded data: frames x channels x bytes per sample */
#define ZAVI_TIMEUNIT_RAWBYTES   0x00000008 /* bytes of the coded source data */
#define ZAVI_TIMEUNIT_MODORDER   0x00000100 /* order of a tracker song */
#define ZAVI_TIMEUNIT_MODROW     0x00000200 /* row of the current pattern */
#define ZAVI_TIMEUNIT_MODPATTERN 0x00000400 /* pattern of a tracker song */

/* Sample format of decoded data, of the mix and of devices. */
typedef enum ZAVI_SOUND_FORMAT
{
    ZAVI_SOUND_FORMAT_NONE = 0,
    ZAVI_SOUND_FORMAT_PCM8 = 1,       /* signed 8-bit integers */
    ZAVI_SOUND_FORMAT_PCM16 = 2,      /* signed 16-bit integers */
    ZAVI_SOUND_FORMAT_PCM24 = 3,      /* signed 24-bit integers, packed in 3 bytes */
    ZAVI_SOUND_FORMAT_PCM32 = 4,      /* signed 32-bit integers */
    ZAVI_SOUND_FORMAT_PCMFLOAT = 5,   /* 32-bit floats, -1 to 1 */
    ZAVI_SOUND_FORMAT_COMPRESSED = 6, /* reported for a sample that keeps its coded data */
    ZAVI_SOUND_FORMAT_MAX = 7,
    ZAVI_SOUND_FORMAT_FORCEINT = 65536
} ZAVI_SOUND_FORMAT;

/* The kind of data a sound was opened from: the codec that reads it. */
typedef enum ZAVI_SOUND_TYPE
{
    ZAVI_SOUND_TYPE_UNKNOWN = 0,
    ZAVI_SOUND_TYPE_AIFF = 1,
    ZAVI_SOUND_TYPE_ASF = 2, /* ASF and WMA: recognised by extension, not decoded */
    ZAVI_SOUND_TYPE_DLS = 3,
    ZAVI_SOUND_TYPE_FLAC = 4,
    ZAVI_SOUND_TYPE_RUK = 5, /* the engine's own sample bank */
    ZAVI_SOUND_TYPE_IT = 6,
    ZAVI_SOUND_TYPE_MIDI = 7,
    ZAVI_SOUND_TYPE_MOD = 8,
    ZAVI_SOUND_TYPE_MPEG = 9,
    ZAVI_SOUND_TYPE_OGGVORBIS = 10,
    ZAVI_SOUND_TYPE_PLAYLIST = 11,
    ZAVI_SOUND_TYPE_RAW = 12,
    ZAVI_SOUND_TYPE_S3M = 13,
    ZAVI_SOUND_TYPE_USER = 14, /* data from the host's pcm read callback */
    ZAVI_SOUND_TYPE_WAV = 15,
    ZAVI_SOUND_TYPE_XM = 16,
    ZAVI_SOUND_TYPE_XMA = 17,    /* recognised, not decoded */
    ZAVI_SOUND_TYPE_AT9 = 19,    /* recognised, not decoded */
    ZAVI_SOUND_TYPE_VORBIS = 20, /* Vorbis packets inside a sample bank */
    ZAVI_SOUND_TYPE_ZADPCM = 23,
    ZAVI_SOUND_TYPE_RUK_MODE17 = 24,  /* bank payload of compression mode 17, not decoded */
    ZAVI_SOUND_TYPE_TAGREADER = 1000, /* the tag scan that runs before probing */
    ZAVI_SOUND_TYPE_FORCEINT = 65536
} ZAVI_SOUND_TYPE;

/* Mode bits of a sound and of a channel, given at creation and changed with setMode. */
typedef unsigned int ZAVI_MODE;
#define ZAVI_DEFAULT                   0x00000000 /* loop off, 2D, a sample unless the codec prefers a stream */
#define ZAVI_LOOP_OFF                  0x00000001 /* no looping */
#define ZAVI_LOOP_NORMAL               0x00000002 /* forward loop */
#define ZAVI_LOOP_BIDI                 0x00000004 /* forward and backward loop */
#define ZAVI_2D                        0x00000008 /* not positioned; clears every 3D-only bit */
#define ZAVI_3D                        0x00000010 /* positioned in 3D; implied by any 3D-only bit */
#define ZAVI_CREATESTREAM              0x00000080 /* decode while playing from the source */
#define ZAVI_CREATESAMPLE              0x00000100 /* decode everything into memory at creation */
#define ZAVI_CREATECOMPRESSEDSAMPLE    0x00000200 /* keep coded data in memory, decode while playing */
#define ZAVI_OPENUSER                  0x00000400 /* no source data: audio comes from pcmreadcallback */
#define ZAVI_OPENMEMORY                0x00000800 /* the name is a memory block of length bytes, copied */
#define ZAVI_OPENRAW                   0x00001000 /* headerless PCM in the create info's format */
#define ZAVI_OPENONLY                  0x00002000 /* describe the sound but read no data; the file stays open */
#define ZAVI_EXACTLENGTH               0x00004000 /* scan every MPEG frame for an exact length */
#define ZAVI_MPEGFULLSCAN              0x00008000 /* search past 4096 bytes for the first MPEG frame */
#define ZAVI_NONBLOCKING               0x00010000 /* open on a background thread */
#define ZAVI_EXCLUSIVEPLAY             0x00020000 /* playing stops the channels already playing the sound */
#define ZAVI_3D_LISTENERRELATIVE       0x00040000 /* position relative to the listener */
#define ZAVI_3D_WORLDPOSITION          0x00080000 /* position in the world (the default) */
#define ZAVI_3D_ROLLOFF_INVERSE        0x00100000 /* gain min / distance (the default curve) */
#define ZAVI_3D_ROLLOFF_LINEAR         0x00200000 /* gain falls linearly from min to max distance */
#define ZAVI_3D_ROLLOFF_LINEARSQUARE   0x00400000 /* the square of the linear curve */
#define ZAVI_3D_ROLLOFF_INVERSETAPERED 0x00800000 /* inverse, tapered to 0 at max distance */
#define ZAVI_SKIPTAGS                  0x02000000 /* no tag scan at creation */
#define ZAVI_3D_ROLLOFF_CUSTOM         0x04000000 /* the custom rolloff curve of the sound or channel */
#define ZAVI_NONAMES                   0x08000000 /* no name from tags or the file name; no subsound names */
#define ZAVI_OPENMEMORY_POINT          0x10000000 /* like ZAVI_OPENMEMORY, used in place; must outlive the sound */
#define ZAVI_3D_NOOCCLUSION            0x40000000 /* no geometry occlusion for channels of the sound */
#define ZAVI_MODE_RESERVED31           0x80000000 /* no meaning to a sound; carried unchanged into its channels */
/* The bits that only mean something in 3D. */
#define ZAVI_3D_ONLY_MASK                                                                                              \
    (ZAVI_3D_LISTENERRELATIVE | ZAVI_3D_WORLDPOSITION | ZAVI_3D_ROLLOFF_INVERSE | ZAVI_3D_ROLLOFF_LINEAR |             \
     ZAVI_3D_ROLLOFF_LINEARSQUARE | ZAVI_3D_ROLLOFF_INVERSETAPERED | ZAVI_3D_ROLLOFF_CUSTOM)

/* The progress of a sound opened or changed in the background. */
typedef enum ZAVI_OPENSTATE
{
    ZAVI_OPENSTATE_READY = 0,       /* opened and usable */
    ZAVI_OPENSTATE_LOADING = 1,     /* queued or being opened */
    ZAVI_OPENSTATE_ERROR = 2,       /* the open failed; getOpenState returns why */
    ZAVI_OPENSTATE_CONNECTING = 3,  /* a net stream is connecting */
    ZAVI_OPENSTATE_BUFFERING = 4,   /* the file is open and codecs are being tried */
    ZAVI_OPENSTATE_SEEKING = 5,     /* a subsound switch or stream seek is queued */
    ZAVI_OPENSTATE_PLAYING = 6,     /* ready and still heard (reported, never stored) */
    ZAVI_OPENSTATE_SETPOSITION = 7, /* a stream's set-position is queued */
    ZAVI_OPENSTATE_MAX = 8,
    ZAVI_OPENSTATE_FORCEINT = 65536
} ZAVI_OPENSTATE;

/* How the channels of a multichannel file are interleaved. */
typedef enum ZAVI_CHANNELORDER
{
    ZAVI_CHANNELORDER_DEFAULT = 0,       /* the engine's own order */
    ZAVI_CHANNELORDER_WAVEFORMAT = 1,    /* the WAVE order: back pair before side pair in 7.1 */
    ZAVI_CHANNELORDER_SURROUNDFIRST = 5, /* the surround pair before centre and LFE */
    ZAVI_CHANNELORDER_FORCEINT = 65536
} ZAVI_CHANNELORDER;

/* The source a tag came from. */
typedef enum ZAVI_TAGTYPE
{
    ZAVI_TAGTYPE_UNKNOWN = 0,
    ZAVI_TAGTYPE_ID3V1 = 1,
    ZAVI_TAGTYPE_ID3V2 = 2,
    ZAVI_TAGTYPE_VORBISCOMMENT = 3,
    ZAVI_TAGTYPE_SHOUTCAST = 4, /* ICY station data of a net stream */
    ZAVI_TAGTYPE_ICECAST = 5,   /* Icecast station data of a net stream */
    ZAVI_TAGTYPE_MIDI = 7,      /* text events of a MIDI file */
    ZAVI_TAGTYPE_PLAYLIST = 8,  /* entries of a playlist */
    ZAVI_TAGTYPE_ZAVI = 9,      /* the engine's own: sample names of songs, rate changes of streams */
    ZAVI_TAGTYPE_FORCEINT = 65536
} ZAVI_TAGTYPE;

/* How a tag's data is to be read. Texts are stored with their terminator, which the length counts. */
typedef enum ZAVI_TAGDATATYPE
{
    ZAVI_TAGDATATYPE_BINARY = 0,
    ZAVI_TAGDATATYPE_INT = 1,          /* a 32-bit integer */
    ZAVI_TAGDATATYPE_FLOAT = 2,        /* a 32-bit float */
    ZAVI_TAGDATATYPE_STRING = 3,       /* 8-bit Latin-1 text */
    ZAVI_TAGDATATYPE_STRING_UTF16 = 4, /* UTF-16 text, little-endian unless a byte-order mark says otherwise */
    ZAVI_TAGDATATYPE_STRING_UTF16BE = 5,
    ZAVI_TAGDATATYPE_STRING_UTF8 = 6,
    ZAVI_TAGDATATYPE_MAX = 7,
    ZAVI_TAGDATATYPE_FORCEINT = 65536
} ZAVI_TAGDATATYPE;

/* One tag as Sound::getTag hands it out. name and data stay valid until the next getTag on the
   same sound. */
typedef struct ZAVI_TAG
{
    ZAVI_TAGTYPE type;
    ZAVI_TAGDATATYPE datatype;
    char *name;
    void *data;
    unsigned int datalen; /* bytes of data, terminator included */
    ZAVI_BOOL updated;    /* the tag was added or changed since it was last read */
} ZAVI_TAG;

/* What a sound group does when a sound is played while max audible of its sounds are heard. */
typedef enum ZAVI_SOUNDGROUP_BEHAVIOR
{
    ZAVI_SOUNDGROUP_BEHAVIOR_FAIL = 0,        /* the play fails with ZAVI_ERR_SOUNDGROUP_MAX_AUDIBLE */
    ZAVI_SOUNDGROUP_BEHAVIOR_MUTE = 1,        /* the play starts muted; channels beyond the limit fade out */
    ZAVI_SOUNDGROUP_BEHAVIOR_STEALLOWEST = 2, /* the play takes the group's least audible channel */
    ZAVI_SOUNDGROUP_BEHAVIOR_MAX = 3,
    ZAVI_SOUNDGROUP_BEHAVIOR_FORCEINT = 65536
} ZAVI_SOUNDGROUP_BEHAVIOR;

/* Which kind of object a ChannelControl handle stands for. */
typedef enum ZAVI_CHANNELCONTROL_TYPE
{
    ZAVI_CHANNELCONTROL_CHANNEL = 0,
    ZAVI_CHANNELCONTROL_CHANNELGROUP = 1,
    ZAVI_CHANNELCONTROL_MAX = 2,
    ZAVI_CHANNELCONTROL_FORCEINT = 65536
} ZAVI_CHANNELCONTROL_TYPE;

/* Events of a channel or group callback, with the command data each passes. */
typedef enum ZAVI_CHANNELCONTROL_CALLBACK_TYPE
{
    ZAVI_CHANNELCONTROL_CALLBACK_END = 0,          /* a channel finished, was stopped or was stolen; no data */
    ZAVI_CHANNELCONTROL_CALLBACK_VIRTUALVOICE = 1, /* data1 is 1 when it went virtual, 0 when it became real */
    ZAVI_CHANNELCONTROL_CALLBACK_SYNCPOINT = 2,    /* data1 is the index of the sync point passed */
    ZAVI_CHANNELCONTROL_CALLBACK_OCCLUSION = 3,    /* data1 and data2 point at the direct and reverb occlusion,
                                                      which the callback may change */
    ZAVI_CHANNELCONTROL_CALLBACK_MAX = 4,
    ZAVI_CHANNELCONTROL_CALLBACK_FORCEINT = 65536
} ZAVI_CHANNELCONTROL_CALLBACK_TYPE;

/* A channel or group callback. It runs on the updating thread with the main lock held, so it may
   call the public interface; a failing result ends the operation that raised the event. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CHANNELCONTROL_CALLBACK)(ZAVI_CHANNELCONTROL *channelcontrol,
                                                             ZAVI_CHANNELCONTROL_TYPE controltype,
                                                             ZAVI_CHANNELCONTROL_CALLBACK_TYPE callbacktype,
                                                             void *commanddata1, void *commanddata2);

/* Positions in a channel's or group's DSP chain besides 0 (the head) to numDSPs - 1 (the tail). */
typedef enum ZAVI_CHANNELCONTROL_DSP_INDEX
{
    ZAVI_CHANNELCONTROL_DSP_HEAD = -1,  /* the unit whose output leaves the chain */
    ZAVI_CHANNELCONTROL_DSP_FADER = -2, /* the chain's fader */
    ZAVI_CHANNELCONTROL_DSP_TAIL = -3,  /* the unit that takes the chain's input; addDSP places after it */
    ZAVI_CHANNELCONTROL_DSP_FORCEINT = 65536
} ZAVI_CHANNELCONTROL_DSP_INDEX;

/* The host's distance rolloff: the gain, 0 to 1, of a channel or group at a distance. Replaces
   the rolloff curves of the mode bits for every 3D object of the system. */
typedef float(ZAVI_CALL *ZAVI_3D_ROLLOFF_CALLBACK)(ZAVI_CHANNELCONTROL *channelcontrol, float distance);

/* One read request of a file, handed to the host's asynchronous read callback. The host fills
   buffer and bytesread and then calls done with the request and the result (ZAVI_ERR_FILE_EOF
   for a short read at the end of the file). */
typedef struct ZAVI_ASYNCREADINFO ZAVI_ASYNCREADINFO;
typedef void(ZAVI_CALL *ZAVI_FILE_ASYNCDONE_FUNC)(ZAVI_ASYNCREADINFO *info, ZAVI_RESULT result);
struct ZAVI_ASYNCREADINFO
{
    void *handle;           /* the handle the host's open callback returned */
    unsigned int offset;    /* position in the file to read from */
    unsigned int sizebytes; /* bytes wanted */
    int priority;           /* 0 a read someone waits for, 50 a read-ahead, 100 a stream catching up */
    void *userdata;         /* free for the host */
    void *buffer;           /* where the bytes go */
    unsigned int bytesread; /* bytes delivered, written by the host */
    ZAVI_FILE_ASYNCDONE_FUNC done;
};

/* The host's file system, per system (System::setFileSystem) or per sound (the create info). */
/* Opens name; writes the file's size and a handle that the other callbacks receive. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_FILE_OPEN_CALLBACK)(const char *name, unsigned int *filesize, void **handle,
                                                        void *userdata);
/* Closes a handle; the result is ignored. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_FILE_CLOSE_CALLBACK)(void *handle, void *userdata);
/* Reads up to sizebytes; a short read at the end returns ZAVI_ERR_FILE_EOF. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_FILE_READ_CALLBACK)(void *handle, void *buffer, unsigned int sizebytes,
                                                        unsigned int *bytesread, void *userdata);
/* Moves to pos bytes from the start. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_FILE_SEEK_CALLBACK)(void *handle, unsigned int pos, void *userdata);
/* Starts a read that completes later through info->done. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_FILE_ASYNCREAD_CALLBACK)(ZAVI_ASYNCREADINFO *info, void *userdata);
/* Withdraws a read started by the asynchronous read callback. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_FILE_ASYNCCANCEL_CALLBACK)(ZAVI_ASYNCREADINFO *info, void *userdata);

/* Called after each decode of a sound with the decoded bytes; for ZAVI_OPENUSER sounds it
   produces them. When the stream or a background thread refills or seeks a stream, this and the
   seek callback run under the stream's refill lock: calls that take the main lock return
   ZAVI_ERR_WRONG_THREAD inside them. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_SOUND_PCMREAD_CALLBACK)(ZAVI_SOUND *sound, void *data, unsigned int datalen);
/* Called after each seek of a sound. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_SOUND_PCMSETPOS_CALLBACK)(ZAVI_SOUND *sound, int subsound, unsigned int position,
                                                              ZAVI_TIMEUNIT postype);
/* Called on the background thread when an open, subsound switch or seek of a ZAVI_NONBLOCKING
   sound ends; locked public calls return ZAVI_ERR_WRONG_THREAD inside it. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_SOUND_NONBLOCK_CALLBACK)(ZAVI_SOUND *sound, ZAVI_RESULT result);

/* Optional details of System::createSound and createStream. Zero every field, set cbsize to
   sizeof(ZAVI_CREATESOUNDEXINFO) (or the size of the leading part filled: 4 to 224, a multiple
   of 4), and set what is needed. The layout is fixed. */
typedef struct ZAVI_CREATESOUNDEXINFO
{
    int cbsize;
    unsigned int length;           /* bytes of a memory block or of the file window; required for memory modes */
    unsigned int fileoffset;       /* where the sound starts in the file */
    int numchannels;               /* ZAVI_OPENUSER and ZAVI_OPENRAW */
    int defaultfrequency;          /* ZAVI_OPENUSER and ZAVI_OPENRAW */
    ZAVI_SOUND_FORMAT format;      /* ZAVI_OPENUSER and ZAVI_OPENRAW */
    unsigned int decodebuffersize; /* stream ring in frames; 0 the default */
    int initialsubsound;           /* subsound to describe first and to start a stream in */
    int numsubsounds;              /* non-zero: replaces the codec's subsound count */
    int *inclusionlist;            /* subsounds to load; an odd value with inclusionlistnum 0 is one index << 1 | 1 */
    int inclusionlistnum;
    ZAVI_SOUND_PCMREAD_CALLBACK pcmreadcallback;
    ZAVI_SOUND_PCMSETPOS_CALLBACK pcmsetposcallback;
    ZAVI_SOUND_NONBLOCK_CALLBACK nonblockcallback;
    const char *dlsname;                /* instrument bank for MIDI files */
    const char *encryptionkey;          /* key that deciphers bank data */
    int maxpolyphony;                   /* voices of a MIDI file */
    void *userdata;                     /* the sound's user data */
    ZAVI_SOUND_TYPE suggestedsoundtype; /* codec to try first */
    ZAVI_FILE_OPEN_CALLBACK useropen;   /* this sound's own file system (with the next five) */
    ZAVI_FILE_CLOSE_CALLBACK userclose;
    ZAVI_FILE_READ_CALLBACK userread;
    ZAVI_FILE_SEEK_CALLBACK userseek;
    ZAVI_FILE_ASYNCREAD_CALLBACK userasyncread;
    ZAVI_FILE_ASYNCCANCEL_CALLBACK userasynccancel;
    void *fileuserdata;                 /* handed to the file callbacks */
    int filebuffersize;                 /* file read buffer: 0 the system's, -1 none */
    ZAVI_CHANNELORDER channelorder;     /* non-zero: replaces the file's channel order */
    ZAVI_SOUNDGROUP *initialsoundgroup; /* group to join after creation */
    unsigned int initialseekposition;   /* where a stream starts */
    ZAVI_TIMEUNIT initialseekpostype;   /* its unit */
    int ignoresetfilesystem;            /* non-zero: use no host file callbacks at all */
    unsigned int audioqueuepolicy;      /* logged only */
    unsigned int minmidigranularity;    /* MIDI mixing granularity in frames */
    int nonblockthreadid;               /* background thread 0 to 4 that opens a ZAVI_NONBLOCKING sound */
    ZAVI_GUID *bankguid;                /* receives a sample bank's identifier */
} ZAVI_CREATESOUNDEXINFO;

/* State bits of a recording device (System::getRecordDriverInfo). */
typedef unsigned int ZAVI_DRIVER_STATE;
#define ZAVI_DRIVER_STATE_CONNECTED 0x00000001 /* plugged in and usable */
#define ZAVI_DRIVER_STATE_DEFAULT   0x00000002 /* the system's default device */

/* Auxiliary device outputs that a channel group can be routed to (System::attachChannelGroupToPort). */
typedef enum ZAVI_PORT_TYPE
{
    ZAVI_PORT_TYPE_MUSIC = 0,           /* background music the platform may replace */
    ZAVI_PORT_TYPE_COPYRIGHT_MUSIC = 1, /* music that must not be captured */
    ZAVI_PORT_TYPE_VOICE = 2,           /* voice chat */
    ZAVI_PORT_TYPE_CONTROLLER = 3,      /* a controller's speaker */
    ZAVI_PORT_TYPE_PERSONAL = 4,        /* a personal audio device such as a headset */
    ZAVI_PORT_TYPE_VIBRATION = 5,       /* a vibration motor */
    ZAVI_PORT_TYPE_RESERVED6 = 6,       /* accepted, no output uses it */
    ZAVI_PORT_TYPE_PASSTHROUGH = 7,     /* sent to the device unmixed */
    ZAVI_PORT_TYPE_RESERVED8 = 8,       /* accepted, no output uses it */
    ZAVI_PORT_TYPE_MAX = 9,
    ZAVI_PORT_TYPE_FORCEINT = 65536
} ZAVI_PORT_TYPE;

/* Which port of a type: a device or user index, or none. */
typedef unsigned long long ZAVI_PORT_INDEX;
#define ZAVI_PORT_INDEX_NONE 0xFFFFFFFFFFFFFFFFULL

/* ======== Effects and music ======== */

/* The TCP port on which the profiler listens when the advanced settings give 0. */
#define ZAVI_PROFILE_DEFAULT_PORT 9264

/* File names that begin with this text (letter case ignored) are served by the connected
   profiling tool: "zavi:///remote/" followed by the tool's own path. */
#define ZAVI_REMOTE_FILE_PREFIX "zavi:///remote/"

#endif /* ZAVI_COMMON_H */
