/* zavi_dsp.h: the records through which a DSP unit, built in or loaded from a plug-in library,
   describes itself and reaches the system. Separately built plug-ins share them, so their layouts
   (little-endian, 8-byte pointers, natural alignment) never change. */
#ifndef ZAVI_DSP_H
#define ZAVI_DSP_H

#include "zavi_common.h"

/* The plug-in SDK version of a description written against this header; registration refuses a
   higher one. */
#define ZAVI_PLUGIN_SDK_VERSION 110

/* Bytes of the value text that the parameter getters may write, terminator included. */
#define ZAVI_DSP_GETPARAM_VALUESTR_LENGTH 32

typedef struct ZAVI_DSP_STATE ZAVI_DSP_STATE;
typedef struct ZAVI_DSP_BUFFER_SET ZAVI_DSP_BUFFER_SET;

/* Position, velocity and orientation of a listener or source. */
typedef struct ZAVI_3D_ATTRIBUTES
{
    ZAVI_VECTOR position;
    ZAVI_VECTOR velocity;
    ZAVI_VECTOR forward;
    ZAVI_VECTOR up;
} ZAVI_3D_ATTRIBUTES;

/* What the process callback is asked to do. */
typedef enum ZAVI_DSP_PROCESS_OPERATION
{
    ZAVI_DSP_PROCESS_PERFORM = 0, /* process the block */
    ZAVI_DSP_PROCESS_QUERY = 1,   /* say the output format and whether to run */
    ZAVI_DSP_PROCESS_FORCEINT = 65536
} ZAVI_DSP_PROCESS_OPERATION;

/* The stages at which the system-wide mix hook runs in each block. */
typedef enum ZAVI_DSP_SYSMIX_STAGE
{
    ZAVI_DSP_SYSMIX_BEFORE_PREPARE = 0, /* before the graph is prepared */
    ZAVI_DSP_SYSMIX_AFTER_MIX = 1,      /* after the mix */
    ZAVI_DSP_SYSMIX_AFTER_PREPARE = 2,  /* after the graph is prepared */
    ZAVI_DSP_SYSMIX_FORCEINT = 65536
} ZAVI_DSP_SYSMIX_STAGE;

/* Distance rolloff curves of the pan services. */
typedef enum ZAVI_DSP_PAN_3D_ROLLOFF_TYPE
{
    ZAVI_DSP_PAN_3D_ROLLOFF_LINEARSQUARED = 0,
    ZAVI_DSP_PAN_3D_ROLLOFF_LINEAR = 1,
    ZAVI_DSP_PAN_3D_ROLLOFF_INVERSE = 2,
    ZAVI_DSP_PAN_3D_ROLLOFF_INVERSETAPERED = 3,
    ZAVI_DSP_PAN_3D_ROLLOFF_CUSTOM = 4,
    ZAVI_DSP_PAN_3D_ROLLOFF_FORCEINT = 65536
} ZAVI_DSP_PAN_3D_ROLLOFF_TYPE;

/* Flags of the surround sum-matrix service. */
typedef unsigned int ZAVI_DSP_PAN_SURROUND_FLAGS;
#define ZAVI_DSP_PAN_SURROUND_DEFAULT         0x00000000 /* rotation in speaker steps */
#define ZAVI_DSP_PAN_SURROUND_ROTATE_BY_ANGLE 0x00000001 /* rotation by angle */

/* ---- Callbacks of a description; each receives the unit's state first. ---- */

typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_CREATE_CALLBACK)(ZAVI_DSP_STATE *state);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_RELEASE_CALLBACK)(ZAVI_DSP_STATE *state);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_RESET_CALLBACK)(ZAVI_DSP_STATE *state);
/* Single-buffer processing, used when the description has no process callback. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_READ_CALLBACK)(ZAVI_DSP_STATE *state, float *inbuffer, float *outbuffer,
                                                       unsigned int length, int inchannels, int *outchannels);
/* A query answers ZAVI_OK to run, ZAVI_ERR_DSP_DONTPROCESS to pass the input on or
   ZAVI_ERR_DSP_SILENCE to produce nothing, and writes the output format into outbuffers. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_PROCESS_CALLBACK)(ZAVI_DSP_STATE *state, unsigned int length,
                                                          const ZAVI_DSP_BUFFER_SET *inbuffers,
                                                          ZAVI_DSP_BUFFER_SET *outbuffers, ZAVI_BOOL inputsidle,
                                                          ZAVI_DSP_PROCESS_OPERATION op);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_SETPOSITION_CALLBACK)(ZAVI_DSP_STATE *state, unsigned int pos);
/* Answers ZAVI_ERR_DSP_SILENCE to go idle (read-style units). */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_SHOULDIPROCESS_CALLBACK)(ZAVI_DSP_STATE *state, ZAVI_BOOL inputsidle,
                                                                 unsigned int length, unsigned int inmask,
                                                                 int inchannels, ZAVI_SPEAKERMODE speakermode);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_SETPARAM_FLOAT_CALLBACK)(ZAVI_DSP_STATE *state, int index, float value);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_SETPARAM_INT_CALLBACK)(ZAVI_DSP_STATE *state, int index, int value);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_SETPARAM_BOOL_CALLBACK)(ZAVI_DSP_STATE *state, int index, ZAVI_BOOL value);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_SETPARAM_DATA_CALLBACK)(ZAVI_DSP_STATE *state, int index, void *data,
                                                                unsigned int length);
/* The getters write the value and, when valuestr is not null, its text of at most
   ZAVI_DSP_GETPARAM_VALUESTR_LENGTH bytes. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_GETPARAM_FLOAT_CALLBACK)(ZAVI_DSP_STATE *state, int index, float *value,
                                                                 char *valuestr);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_GETPARAM_INT_CALLBACK)(ZAVI_DSP_STATE *state, int index, int *value,
                                                               char *valuestr);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_GETPARAM_BOOL_CALLBACK)(ZAVI_DSP_STATE *state, int index, ZAVI_BOOL *value,
                                                                char *valuestr);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_GETPARAM_DATA_CALLBACK)(ZAVI_DSP_STATE *state, int index, void **data,
                                                                unsigned int *length, char *valuestr);
/* Once per system when the type is registered and unregistered; the state has no instance. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_SYSTEM_REGISTER_CALLBACK)(ZAVI_DSP_STATE *state);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_SYSTEM_DEREGISTER_CALLBACK)(ZAVI_DSP_STATE *state);
/* Three times per mixed block, with a state that has no instance. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_SYSTEM_MIX_CALLBACK)(ZAVI_DSP_STATE *state, ZAVI_DSP_SYSMIX_STAGE stage);

/* ---- Services of the system, reached through ZAVI_DSP_STATE.functions. ---- */

/* Memory from the global pool; alloc clears the block. */
typedef void *(ZAVI_CALL *ZAVI_DSP_ALLOC_FUNC)(unsigned int size, ZAVI_MEMORY_TYPE type, const char *sourcestr);
typedef void *(ZAVI_CALL *ZAVI_DSP_REALLOC_FUNC)(void *ptr, unsigned int size, ZAVI_MEMORY_TYPE type,
                                                 const char *sourcestr);
typedef void(ZAVI_CALL *ZAVI_DSP_FREE_FUNC)(void *ptr, ZAVI_MEMORY_TYPE type, const char *sourcestr);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_GETSAMPLERATE_FUNC)(ZAVI_DSP_STATE *state, int *rate);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_GETBLOCKSIZE_FUNC)(ZAVI_DSP_STATE *state, unsigned int *blocksize);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_GETSPEAKERMODE_FUNC)(ZAVI_DSP_STATE *state, ZAVI_SPEAKERMODE *mixer,
                                                             ZAVI_SPEAKERMODE *output);
/* The unit's clock at the start of its window in samples, and the window's offset and length in
   the block; each output optional. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_GETCLOCK_FUNC)(ZAVI_DSP_STATE *state, unsigned long long *clock,
                                                       unsigned int *offset, unsigned int *length);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_GETLISTENERATTRIBUTES_FUNC)(ZAVI_DSP_STATE *state, int *numlisteners,
                                                                    ZAVI_3D_ATTRIBUTES *attributes);
/* Writes a line to the debug log at the given level. */
typedef void(ZAVI_CALL *ZAVI_DSP_LOG_FUNC)(ZAVI_DEBUG_FLAGS level, const char *file, int line, const char *function,
                                           const char *format, ...);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_GETUSERDATA_FUNC)(ZAVI_DSP_STATE *state, void **userdata);

/* Real FFTs of a power-of-two size from 16 to 65536; the window may be null. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_DFT_FFTREAL_FUNC)(ZAVI_DSP_STATE *state, int size, const float *signal,
                                                          ZAVI_COMPLEX *dft, const float *window, int signalhop);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_DFT_IFFTREAL_FUNC)(ZAVI_DSP_STATE *state, int size, const ZAVI_COMPLEX *dft,
                                                           float *signal, const float *window, int signalhop);

/* Pan matrices [target channel][source channel] for the system's layouts; a speaker mode of 0
   stands for the system's own. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_PAN_SUMMONOMATRIX_FUNC)(ZAVI_DSP_STATE *state, ZAVI_SPEAKERMODE sourcemode,
                                                                float *matrix, float lowfrequencygain,
                                                                float overallgain);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_PAN_SUMSTEREOMATRIX_FUNC)(ZAVI_DSP_STATE *state, ZAVI_SPEAKERMODE sourcemode,
                                                                  int matrixhop, float *matrix, float pan,
                                                                  float lowfrequencygain, float overallgain);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_PAN_SUMSURROUNDMATRIX_FUNC)(ZAVI_DSP_STATE *state, ZAVI_SPEAKERMODE sourcemode,
                                                                    ZAVI_SPEAKERMODE targetmode, int matrixhop,
                                                                    float *matrix, ZAVI_DSP_PAN_SURROUND_FLAGS flags,
                                                                    float direction, float extent, float rotation,
                                                                    float lowfrequencygain, float overallgain);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_PAN_SUMMONOTOSURROUNDMATRIX_FUNC)(ZAVI_DSP_STATE *state,
                                                                          ZAVI_SPEAKERMODE targetmode, int matrixhop,
                                                                          float *matrix, float direction, float extent,
                                                                          float lowfrequencygain, float overallgain);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_PAN_SUMSTEREOTOSURROUNDMATRIX_FUNC)(ZAVI_DSP_STATE *state,
                                                                            ZAVI_SPEAKERMODE targetmode, int matrixhop,
                                                                            float *matrix, float direction,
                                                                            float extent, float rotation,
                                                                            float lowfrequencygain, float overallgain);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_PAN_GETROLLOFFGAIN_FUNC)(ZAVI_DSP_STATE *state,
                                                                 ZAVI_DSP_PAN_3D_ROLLOFF_TYPE rolloff, float *gain,
                                                                 float distance, float mindistance, float maxdistance);

/* ---- Parameter descriptions ---- */

typedef enum ZAVI_DSP_PARAMETER_TYPE
{
    ZAVI_DSP_PARAMETER_TYPE_FLOAT = 0,
    ZAVI_DSP_PARAMETER_TYPE_INT = 1,
    ZAVI_DSP_PARAMETER_TYPE_BOOL = 2,
    ZAVI_DSP_PARAMETER_TYPE_DATA = 3,
    ZAVI_DSP_PARAMETER_TYPE_MAX = 4,
    ZAVI_DSP_PARAMETER_TYPE_FORCEINT = 65536
} ZAVI_DSP_PARAMETER_TYPE;

/* How a host shows a float parameter; the engine copies the mapping and never reads it. */
typedef enum ZAVI_DSP_PARAMETER_FLOAT_MAPPING_TYPE
{
    ZAVI_DSP_PARAMETER_FLOAT_MAPPING_TYPE_LINEAR = 0,
    ZAVI_DSP_PARAMETER_FLOAT_MAPPING_TYPE_AUTO = 1, /* the host picks a mapping for the range; every built-in unit */
    ZAVI_DSP_PARAMETER_FLOAT_MAPPING_TYPE_PIECEWISE_LINEAR = 2,
    ZAVI_DSP_PARAMETER_FLOAT_MAPPING_TYPE_FORCEINT = 65536
} ZAVI_DSP_PARAMETER_FLOAT_MAPPING_TYPE;

typedef struct ZAVI_DSP_PARAMETER_FLOAT_MAPPING_PIECEWISE_LINEAR
{
    int numpoints;
    float *pointparamvalues;
    float *pointpositions;
} ZAVI_DSP_PARAMETER_FLOAT_MAPPING_PIECEWISE_LINEAR;

typedef struct ZAVI_DSP_PARAMETER_FLOAT_MAPPING
{
    ZAVI_DSP_PARAMETER_FLOAT_MAPPING_TYPE type;
    ZAVI_DSP_PARAMETER_FLOAT_MAPPING_PIECEWISE_LINEAR piecewiselinearmapping;
} ZAVI_DSP_PARAMETER_FLOAT_MAPPING;

typedef struct ZAVI_DSP_PARAMETER_DESC_FLOAT
{
    float min;
    float max;
    float defaultval;
    ZAVI_DSP_PARAMETER_FLOAT_MAPPING mapping;
} ZAVI_DSP_PARAMETER_DESC_FLOAT;

typedef struct ZAVI_DSP_PARAMETER_DESC_INT
{
    int min;
    int max;
    int defaultval;
    ZAVI_BOOL goestoinf;           /* the maximum stands for infinity */
    const char *const *valuenames; /* one text per value from min to max, or null */
} ZAVI_DSP_PARAMETER_DESC_INT;

typedef struct ZAVI_DSP_PARAMETER_DESC_BOOL
{
    ZAVI_BOOL defaultval;
    const char *const *valuenames; /* texts for false and true, or null */
} ZAVI_DSP_PARAMETER_DESC_BOOL;

/* Data types of data parameters: 0 and above are free for units and hosts (0 is the host's user
   data, handed back at release); the negative ones have a meaning of their own. */
typedef enum ZAVI_DSP_PARAMETER_DATA_TYPE
{
    ZAVI_DSP_PARAMETER_DATA_TYPE_USER = 0,
    ZAVI_DSP_PARAMETER_DATA_TYPE_OVERALLGAIN = -1,        /* read only */
    ZAVI_DSP_PARAMETER_DATA_TYPE_3DATTRIBUTES = -2,       /* a ZAVI_DSP_PARAMETER_3DATTRIBUTES */
    ZAVI_DSP_PARAMETER_DATA_TYPE_SIDECHAIN = -3,          /* the unit takes a sidechain input */
    ZAVI_DSP_PARAMETER_DATA_TYPE_FFT = -4,                /* read only */
    ZAVI_DSP_PARAMETER_DATA_TYPE_3DATTRIBUTES_MULTI = -5, /* a ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI */
    ZAVI_DSP_PARAMETER_DATA_TYPE_ATTENUATION_RANGE = -6,  /* a ZAVI_DSP_PARAMETER_ATTENUATION_RANGE */
    ZAVI_DSP_PARAMETER_DATA_TYPE_DYNAMIC_RESPONSE = -7,   /* the multiband dynamics unit's response */
    ZAVI_DSP_PARAMETER_DATA_TYPE_READONLY = -8,           /* read only */
    ZAVI_DSP_PARAMETER_DATA_TYPE_FORCEINT = 65536
} ZAVI_DSP_PARAMETER_DATA_TYPE;

typedef struct ZAVI_DSP_PARAMETER_DESC_DATA
{
    int datatype; /* a ZAVI_DSP_PARAMETER_DATA_TYPE, or 0 and above */
} ZAVI_DSP_PARAMETER_DESC_DATA;

/* One parameter of a unit. */
struct ZAVI_DSP_PARAMETER_DESC
{
    ZAVI_DSP_PARAMETER_TYPE type;
    char name[16];
    char label[16];          /* unit of the value: "Hz", "dB" ... */
    const char *description; /* a help text */
    union
    {
        ZAVI_DSP_PARAMETER_DESC_FLOAT floatdesc;
        ZAVI_DSP_PARAMETER_DESC_INT intdesc;
        ZAVI_DSP_PARAMETER_DESC_BOOL booldesc;
        ZAVI_DSP_PARAMETER_DESC_DATA datadesc;
    } u;
};

/* 3D data parameter: the source relative to the listener, and in the world. */
typedef struct ZAVI_DSP_PARAMETER_3DATTRIBUTES
{
    ZAVI_3D_ATTRIBUTES relative;
    ZAVI_3D_ATTRIBUTES absolute;
} ZAVI_DSP_PARAMETER_3DATTRIBUTES;

/* 3D data parameter for several listeners. */
typedef struct ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI
{
    int numlisteners; /* 1 to ZAVI_MAX_LISTENERS */
    ZAVI_3D_ATTRIBUTES relative[ZAVI_MAX_LISTENERS];
    float weight[ZAVI_MAX_LISTENERS];
    ZAVI_3D_ATTRIBUTES absolute;
} ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI;

/* Attenuation range data parameter: the distances between which a unit attenuates. */
typedef struct ZAVI_DSP_PARAMETER_ATTENUATION_RANGE
{
    float min;
    float max;
} ZAVI_DSP_PARAMETER_ATTENUATION_RANGE;

/* ---- The description of a unit type ---- */

/* A unit type: its buffers, callbacks and parameters. */

struct ZAVI_DSP_DESCRIPTION
{
    unsigned int sdkversion; /* ZAVI_PLUGIN_SDK_VERSION */
    char name[32];
    unsigned int version;
    int numinputbuffers;  /* 0 for a generator that takes no input */
    int numoutputbuffers; /* 0 for a unit whose output cannot be connected */
    ZAVI_DSP_CREATE_CALLBACK create;
    ZAVI_DSP_RELEASE_CALLBACK release;
    ZAVI_DSP_RESET_CALLBACK reset;
    ZAVI_DSP_READ_CALLBACK read;
    ZAVI_DSP_PROCESS_CALLBACK process;
    ZAVI_DSP_SETPOSITION_CALLBACK setposition;
    int numparameters;
    ZAVI_DSP_PARAMETER_DESC **paramdesc;
    ZAVI_DSP_SETPARAM_FLOAT_CALLBACK setparameterfloat;
    ZAVI_DSP_SETPARAM_INT_CALLBACK setparameterint;
    ZAVI_DSP_SETPARAM_BOOL_CALLBACK setparameterbool;
    ZAVI_DSP_SETPARAM_DATA_CALLBACK setparameterdata;
    ZAVI_DSP_GETPARAM_FLOAT_CALLBACK getparameterfloat;
    ZAVI_DSP_GETPARAM_INT_CALLBACK getparameterint;
    ZAVI_DSP_GETPARAM_BOOL_CALLBACK getparameterbool;
    ZAVI_DSP_GETPARAM_DATA_CALLBACK getparameterdata;
    ZAVI_DSP_SHOULDIPROCESS_CALLBACK shouldiprocess;
    void *userdata; /* initial user data of every unit made from the description */
    /* SDK versions 106 and above only: */
    ZAVI_DSP_SYSTEM_REGISTER_CALLBACK sysregister;
    ZAVI_DSP_SYSTEM_DEREGISTER_CALLBACK sysderegister;
    ZAVI_DSP_SYSTEM_MIX_CALLBACK sysmix;
};

/* ---- The extended description of a unit type ---- */

/* When the update callback of an extended description is called; the phase passed is the bit. */
#define ZAVI_DSP_UPDATE_EACH_BLOCK    0x0001 /* each block on the mixer thread, and before a format query */
#define ZAVI_DSP_UPDATE_DEFERRED      0x0002 /* from a deferred update the unit posted; the record as data1 */
#define ZAVI_DSP_UPDATE_CONFIG_DIALOG 0x0008 /* DSP::showConfigDialog: window as data1, show as data2 */
#define ZAVI_DSP_UPDATE_DISCONNECTED  0x0010 /* after every input and output was disconnected */
#define ZAVI_DSP_UPDATE_INFO          0x0020 /* DSP::getInfo asks for the config width and height */
#define ZAVI_DSP_UPDATE_SYSTEM_UPDATE 0x0040 /* from System::update */
#define ZAVI_DSP_UPDATE_RELEASE       0x0080 /* when the unit's release is carried out, before its buffers go */

typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_DSP_UPDATE_CALLBACK)(ZAVI_DSP_STATE *dsp_state, unsigned int phase, void *data1,
                                                         void *data2);

/* A unit type wrapped with what the system needs beyond its description: a plug-in library
   exports it through "ZAVIGetDSPDescriptionEx". The engine copies it at registration and writes
   nothing back into it. */
typedef struct ZAVI_DSP_DESCRIPTION_EX
{
    ZAVI_DSP_DESCRIPTION *mDescription;
    const char *mName;              /* the name DSP::getInfo reports; null for the description's */
    unsigned int mObjectSize;       /* bytes of the unit object, at least the engine's node; 0: units never run */
    unsigned int mHandle;           /* the plug-in handle, given by registration */
    unsigned int mType;             /* ZAVI_DSP_TYPE; 0 for a type of the plug-in's own */
    unsigned char mReserved[20];    /* zero */
    unsigned short mForcedChannels; /* output channels the unit always produces; 0 follows the input */
    unsigned short mUpdateMask;     /* ZAVI_DSP_UPDATE_ bits */
    unsigned char mReserved2[4];    /* zero */
    ZAVI_DSP_UPDATE_CALLBACK mUpdate;
} ZAVI_DSP_DESCRIPTION_EX;

/* ---- What a unit gets from the system ---- */

typedef struct ZAVI_DSP_STATE_FFT_FUNCTIONS
{
    ZAVI_DSP_DFT_FFTREAL_FUNC fftreal;
    ZAVI_DSP_DFT_IFFTREAL_FUNC inversefftreal;
} ZAVI_DSP_STATE_FFT_FUNCTIONS;

typedef struct ZAVI_DSP_STATE_PAN_FUNCTIONS
{
    ZAVI_DSP_PAN_SUMMONOMATRIX_FUNC summonomatrix;
    ZAVI_DSP_PAN_SUMSTEREOMATRIX_FUNC sumstereomatrix;
    ZAVI_DSP_PAN_SUMSURROUNDMATRIX_FUNC sumsurroundmatrix;
    ZAVI_DSP_PAN_SUMMONOTOSURROUNDMATRIX_FUNC summonotosurroundmatrix;
    ZAVI_DSP_PAN_SUMSTEREOTOSURROUNDMATRIX_FUNC sumstereotosurroundmatrix;
    ZAVI_DSP_PAN_GETROLLOFFGAIN_FUNC getrolloffgain;
} ZAVI_DSP_STATE_PAN_FUNCTIONS;

/* One table per system. */
typedef struct ZAVI_DSP_STATE_FUNCTIONS
{
    ZAVI_DSP_ALLOC_FUNC alloc;
    ZAVI_DSP_REALLOC_FUNC realloc;
    ZAVI_DSP_FREE_FUNC free;
    ZAVI_DSP_GETSAMPLERATE_FUNC getsamplerate;
    ZAVI_DSP_GETBLOCKSIZE_FUNC getblocksize;
    ZAVI_DSP_STATE_FFT_FUNCTIONS *dft;
    ZAVI_DSP_STATE_PAN_FUNCTIONS *pan;
    ZAVI_DSP_GETSPEAKERMODE_FUNC getspeakermode;
    ZAVI_DSP_GETCLOCK_FUNC getclock;
    ZAVI_DSP_GETLISTENERATTRIBUTES_FUNC getlistenerattributes;
    ZAVI_DSP_LOG_FUNC log;
    ZAVI_DSP_GETUSERDATA_FUNC getuserdata;
} ZAVI_DSP_STATE_FUNCTIONS;

/* The state every callback of a unit receives. */
struct ZAVI_DSP_STATE
{
    void *instance;               /* the unit, set before every callback */
    void *plugindata;             /* the unit's own data, set by its create callback */
    unsigned int channelmask;     /* always 0 */
    ZAVI_SPEAKERMODE speakermode; /* set by DSP::setChannelFormat; 0 for none */
    float *sidechaindata;         /* this block's summed sidechain input, or null */
    int sidechainchannels;
    ZAVI_DSP_STATE_FUNCTIONS *functions; /* the owning system's services */
    int systemobject;                    /* slot of the owning system, 0 to ZAVI_SYSTEMI_MAX - 1 */
};

/* The audio of one side of a process call. */
struct ZAVI_DSP_BUFFER_SET
{
    int numbuffers;
    int *bufferchannels;          /* channels of each buffer; a query answers the output count here */
    unsigned int *buffermasks;    /* channel mask of each buffer, 0 */
    float **buffers;              /* interleaved samples of each buffer; null in a query */
    ZAVI_SPEAKERMODE speakermode; /* a query answers the output mode here */
};

#endif /* ZAVI_DSP_H */
