/* zavi_output.h: the records of an output plug-in, which delivers the mix to a device (or a file,
   or nowhere). A plug-in fills a ZAVI_OUTPUT_DESCRIPTION (System::registerOutput, the exported
   "ZAVIGetOutputDescription") or the extended ZAVI_OUTPUT_DESCRIPTION_EX, which adds recording
   ("ZAVIGetOutputDescriptionEx"). Every callback receives the ZAVI_OUTPUT_STATE of its system's
   output, whose services lead back into the engine. The layouts are fixed. */
#ifndef ZAVI_OUTPUT_H
#define ZAVI_OUTPUT_H

#include "zavi_common.h"

/* The only apiversion that registration accepts. */
#define ZAVI_OUTPUT_PLUGIN_VERSION 5

typedef struct ZAVI_OUTPUT_STATE ZAVI_OUTPUT_STATE;
typedef struct ZAVI_OUTPUT_OBJECT3DINFO ZAVI_OUTPUT_OBJECT3DINFO;
typedef struct ZAVI_OUTPUT_RECORDINFO ZAVI_OUTPUT_RECORDINFO;

/* Who paces the mix. */
typedef enum ZAVI_OUTPUT_METHOD
{
    ZAVI_OUTPUT_METHOD_MIX_DIRECT = 0,   /* the plug-in's mixer callback pulls each block with readfrommixer */
    ZAVI_OUTPUT_METHOD_MIX_BUFFERED = 1, /* the engine mixes ahead into a ring that readfrommixer drains */
    ZAVI_OUTPUT_METHOD_FORCEINT = 65536
} ZAVI_OUTPUT_METHOD;

/* Callbacks of an output. Each returns a ZAVI_RESULT and may be left null, which skips it. */

/* How many devices there are; may be called before init. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_GETNUMDRIVERS_CALLBACK)(ZAVI_OUTPUT_STATE *output_state, int *numdrivers);
/* One device's name, identity and native format; name and guid may be null. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_GETDRIVERINFO_CALLBACK)(ZAVI_OUTPUT_STATE *output_state, int id, char *name,
                                                                   int namelen, ZAVI_GUID *guid, int *systemrate,
                                                                   ZAVI_SPEAKERMODE *speakermode,
                                                                   int *speakermodechannels);
/* Opens a device. The in/out values arrive holding the system's wishes and leave holding what the
   device takes; ZAVI_ERR_OUTPUT_NO_DRIVERS makes the system fall back to no sound. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_INIT_CALLBACK)(ZAVI_OUTPUT_STATE *output_state, int selecteddriver,
                                                          ZAVI_INITFLAGS flags, int *outputrate,
                                                          ZAVI_SPEAKERMODE *speakermode, int *speakermodechannels,
                                                          ZAVI_SOUND_FORMAT *outputformat, int dspbufferlength,
                                                          int *dspnumbuffers, int *dspnumadditionalbuffers,
                                                          void *extradriverdata);
/* Called once the output is ready to run, before its threads start. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_START_CALLBACK)(ZAVI_OUTPUT_STATE *output_state);
/* Called after the threads have stopped. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_STOP_CALLBACK)(ZAVI_OUTPUT_STATE *output_state);
/* Releases the device and the plug-in's data. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_CLOSE_CALLBACK)(ZAVI_OUTPUT_STATE *output_state);
/* Called from every System::update between init and close. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_UPDATE_CALLBACK)(ZAVI_OUTPUT_STATE *output_state);
/* The device's native handle. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_GETHANDLE_CALLBACK)(ZAVI_OUTPUT_STATE *output_state, void **handle);
/* One pass of the plug-in's own mixing loop, called repeatedly on its thread from start to stop. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_MIXER_CALLBACK)(ZAVI_OUTPUT_STATE *output_state);
/* How many dynamic 3D objects the device renders now. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_OBJECT3DGETINFO_CALLBACK)(ZAVI_OUTPUT_STATE *output_state,
                                                                     int *maxhardwareobjects);
/* Takes one device object; called on the mixing thread inside a block. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_OBJECT3DALLOC_CALLBACK)(ZAVI_OUTPUT_STATE *output_state, void **object3d);
/* Gives a device object back. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_OBJECT3DFREE_CALLBACK)(ZAVI_OUTPUT_STATE *output_state, void *object3d);
/* Hands a device object its block of audio and its placement. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_OBJECT3DUPDATE_CALLBACK)(ZAVI_OUTPUT_STATE *output_state, void *object3d,
                                                                    const ZAVI_OUTPUT_OBJECT3DINFO *info);
/* Opens an auxiliary port; writes the plug-in's id for it and its rate, channels and format. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_OPENPORT_CALLBACK)(ZAVI_OUTPUT_STATE *output_state, ZAVI_PORT_TYPE type,
                                                              ZAVI_PORT_INDEX index, int *portid, int *portrate,
                                                              int *portchannels, ZAVI_SOUND_FORMAT *portformat);
/* Closes a port. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_CLOSEPORT_CALLBACK)(ZAVI_OUTPUT_STATE *output_state, int portid);
/* The system saw the device list change. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_DEVICELISTCHANGED_CALLBACK)(ZAVI_OUTPUT_STATE *output_state);

/* Callbacks of the extended description: suspension and recording. */

/* The mixer is suspended (true) or resumed (false). */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_SUSPEND_CALLBACK)(ZAVI_OUTPUT_STATE *output_state, ZAVI_BOOL suspend);
/* How many capture devices there are, and whether the list was rebuilt since the last call. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_RECORD_GETNUMDRIVERS_CALLBACK)(ZAVI_OUTPUT_STATE *output_state,
                                                                          int *numdrivers, int *enumerationchanged);
/* One capture device's name, identity and native format. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_RECORD_GETDRIVERINFO_CALLBACK)(ZAVI_OUTPUT_STATE *output_state, int id,
                                                                          char *name, int namelen, ZAVI_GUID *guid,
                                                                          int *systemrate,
                                                                          ZAVI_SPEAKERMODE *speakermode,
                                                                          int *speakermodechannels);
/* Opens capture for one recording: fills its plugindata, format, rate, channels and length. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_RECORD_START_CALLBACK)(ZAVI_OUTPUT_STATE *output_state,
                                                                  ZAVI_OUTPUT_RECORDINFO *recordinfo);
/* Closes capture for one recording. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_RECORD_STOP_CALLBACK)(ZAVI_OUTPUT_STATE *output_state,
                                                                 ZAVI_OUTPUT_RECORDINFO *recordinfo);
/* The device's write position, in frames of its capture ring. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_RECORD_GETPOSITION_CALLBACK)(ZAVI_OUTPUT_STATE *output_state,
                                                                        ZAVI_OUTPUT_RECORDINFO *recordinfo,
                                                                        unsigned int *pcm);
/* Exposes captured bytes, in up to two parts. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_RECORD_LOCK_CALLBACK)(ZAVI_OUTPUT_STATE *output_state,
                                                                 ZAVI_OUTPUT_RECORDINFO *recordinfo, int offset,
                                                                 int length, void **ptr1, void **ptr2,
                                                                 unsigned int *len1, unsigned int *len2);
/* Releases what record_lock exposed. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_RECORD_UNLOCK_CALLBACK)(ZAVI_OUTPUT_STATE *output_state,
                                                                   ZAVI_OUTPUT_RECORDINFO *recordinfo, void *ptr1,
                                                                   void *ptr2, unsigned int len1, unsigned int len2);
/* A recording is suspended (true) or resumed (false) with the mixer. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_RECORD_SUSPEND_CALLBACK)(ZAVI_OUTPUT_STATE *output_state,
                                                                    ZAVI_OUTPUT_RECORDINFO *recordinfo,
                                                                    ZAVI_BOOL suspend);

/* Services of the engine, reached through the state. */

/* Mixes length frames in the output format into buffer. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_READFROMMIXER)(ZAVI_OUTPUT_STATE *output_state, void *buffer,
                                                          unsigned int length);
/* Allocates size bytes aligned to align (0 means 8) from the engine's memory; not zero-filled. */
typedef void *(ZAVI_CALL *ZAVI_OUTPUT_ALLOC_FUNC)(unsigned int size, unsigned int align, const char *file, int line);
/* Frees such a block. */
typedef void(ZAVI_CALL *ZAVI_OUTPUT_FREE_FUNC)(void *ptr, const char *file, int line);
/* Writes a line to the engine's debug log at a level of ZAVI_DEBUG_FLAGS. */
typedef void(ZAVI_CALL *ZAVI_OUTPUT_LOG_FUNC)(ZAVI_DEBUG_FLAGS level, const char *file, int line, const char *function,
                                              const char *format, ...);
/* Copies length frames of an open port's audio into buffer. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_COPYPORT_FUNC)(ZAVI_OUTPUT_STATE *output_state, int portid, void *buffer,
                                                          unsigned int length);
/* Asks the system to restart the driver at its next update, for example after the device was lost. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_OUTPUT_REQUESTRESET_FUNC)(ZAVI_OUTPUT_STATE *output_state);

/* An output plug-in: what it is called, how it mixes and which callbacks it has. */
typedef struct ZAVI_OUTPUT_DESCRIPTION
{
    unsigned int apiversion; /* ZAVI_OUTPUT_PLUGIN_VERSION */
    const char *name;
    unsigned int version; /* the plug-in's own version */
    ZAVI_OUTPUT_METHOD method;
    ZAVI_OUTPUT_GETNUMDRIVERS_CALLBACK getnumdrivers;
    ZAVI_OUTPUT_GETDRIVERINFO_CALLBACK getdriverinfo;
    ZAVI_OUTPUT_INIT_CALLBACK init;
    ZAVI_OUTPUT_START_CALLBACK start;
    ZAVI_OUTPUT_STOP_CALLBACK stop;
    ZAVI_OUTPUT_CLOSE_CALLBACK close;
    ZAVI_OUTPUT_UPDATE_CALLBACK update;
    ZAVI_OUTPUT_GETHANDLE_CALLBACK gethandle;
    ZAVI_OUTPUT_MIXER_CALLBACK mixer;
    ZAVI_OUTPUT_OBJECT3DGETINFO_CALLBACK object3dgetinfo;
    ZAVI_OUTPUT_OBJECT3DALLOC_CALLBACK object3dalloc;
    ZAVI_OUTPUT_OBJECT3DFREE_CALLBACK object3dfree;
    ZAVI_OUTPUT_OBJECT3DUPDATE_CALLBACK object3dupdate;
    ZAVI_OUTPUT_OPENPORT_CALLBACK openport;
    ZAVI_OUTPUT_CLOSEPORT_CALLBACK closeport;
    ZAVI_OUTPUT_DEVICELISTCHANGED_CALLBACK devicelistchanged;
} ZAVI_OUTPUT_DESCRIPTION;

/* The extended description: the public one, then what the engine's own outputs and recording
   plug-ins add. */
typedef struct ZAVI_OUTPUT_DESCRIPTION_EX
{
    ZAVI_OUTPUT_DESCRIPTION base;
    ZAVI_OUTPUTTYPE type;             /* the output type it registers as */
    unsigned int objectsize;          /* bytes the engine's output object needs; the engine's own size when smaller */
    unsigned long long reserved;      /* never read */
    unsigned int handle;              /* the plug-in handle, written by the engine */
    unsigned char suspendstopsdriver; /* non-zero: suspending the mixer also stops the driver */
    ZAVI_OUTPUT_SUSPEND_CALLBACK suspend;
    ZAVI_OUTPUT_RECORD_GETNUMDRIVERS_CALLBACK record_getnumdrivers;
    ZAVI_OUTPUT_RECORD_GETDRIVERINFO_CALLBACK record_getdriverinfo;
    ZAVI_OUTPUT_RECORD_START_CALLBACK record_start;
    ZAVI_OUTPUT_RECORD_STOP_CALLBACK record_stop;
    ZAVI_OUTPUT_RECORD_GETPOSITION_CALLBACK record_getposition;
    ZAVI_OUTPUT_RECORD_LOCK_CALLBACK record_lock;
    ZAVI_OUTPUT_RECORD_UNLOCK_CALLBACK record_unlock;
    ZAVI_OUTPUT_RECORD_SUSPEND_CALLBACK record_suspend;
} ZAVI_OUTPUT_DESCRIPTION_EX;

/* What every callback receives. The engine fills the services; the plug-in owns plugindata. */
struct ZAVI_OUTPUT_STATE
{
    void *plugindata;
    ZAVI_OUTPUT_READFROMMIXER readfrommixer;
    ZAVI_OUTPUT_ALLOC_FUNC alloc;
    ZAVI_OUTPUT_FREE_FUNC free;
    ZAVI_OUTPUT_LOG_FUNC log;
    ZAVI_OUTPUT_COPYPORT_FUNC copyport;
    ZAVI_OUTPUT_REQUESTRESET_FUNC requestreset;
};

/* One dynamic 3D object's audio and placement for a block. */
struct ZAVI_OUTPUT_OBJECT3DINFO
{
    float *buffer;             /* mono samples */
    unsigned int bufferlength; /* frames in buffer */
    ZAVI_VECTOR position;      /* as the object panner places it */
    float gain;                /* 0 to 1 */
    float spread;              /* degrees, 0 to 360 */
    float priority;            /* 0 to 1; the smaller is the more important */
};

/* One recording as an output's record callbacks see it. The engine fills id, guid and the sound's
   format; record_start replaces format, rate, channels and length with the device's and sets
   plugindata. The engine's own record continues after these fields. */
struct ZAVI_OUTPUT_RECORDINFO
{
    int id;                   /* the device's index in the plug-in's capture list */
    ZAVI_GUID guid;           /* the device's identity */
    unsigned int position;    /* frames of the device ring already read */
    ZAVI_SOUND_FORMAT format; /* device sample format */
    int rate;                 /* device rate in Hz */
    int channels;             /* device channels */
    unsigned int length;      /* frames of the device ring */
    void *plugindata;         /* the plug-in's own */
};

#endif /* ZAVI_OUTPUT_H */
