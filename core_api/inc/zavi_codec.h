/* zavi_codec.h: the records of a codec plug-in, which teaches the engine to read one more file
   format. A plug-in fills a ZAVI_CODEC_DESCRIPTION and registers it (System::registerCodec or the
   exported "ZAVIGetCodecDescription"), or a ZAVI_CODEC_DESCRIPTION_EX exported through
   "ZAVIGetCodecDescriptionEx"; for each sound the engine then makes a codec object that starts
   with a ZAVI_CODEC_STATE and hands that state to every callback. The layouts are fixed. */
#ifndef ZAVI_CODEC_H
#define ZAVI_CODEC_H

#include "zavi_common.h"

/* The only apiversion that registration accepts. */
#define ZAVI_CODEC_PLUGIN_VERSION 1

typedef struct ZAVI_CODEC_STATE ZAVI_CODEC_STATE;
typedef struct ZAVI_CODEC_WAVEFORMAT ZAVI_CODEC_WAVEFORMAT;

/* Origins of the file seek service. */
typedef enum ZAVI_CODEC_SEEK_METHOD
{
    ZAVI_CODEC_SEEK_METHOD_SET = 0,     /* from the start of the codec's data */
    ZAVI_CODEC_SEEK_METHOD_CURRENT = 1, /* from the current position */
    ZAVI_CODEC_SEEK_METHOD_END = 2,     /* from the end of the file */
    ZAVI_CODEC_SEEK_METHOD_FORCEINT = 65536
} ZAVI_CODEC_SEEK_METHOD;

/* Callbacks of a codec. Each returns a ZAVI_RESULT and may be left null, except open. */

/* Recognises the format from the file, which stands at 0; ZAVI_ERR_FORMAT when it is not this
   codec's. Fills the state's wave format table (or answers getwaveformat) and subsound count. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_OPEN_CALLBACK)(ZAVI_CODEC_STATE *codec_state, ZAVI_MODE usermode,
                                                         ZAVI_CREATESOUNDEXINFO *userexinfo);
/* Frees what open made. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_CLOSE_CALLBACK)(ZAVI_CODEC_STATE *codec_state);
/* Decodes up to samples_in whole frames into buffer (null: decode and drop); ZAVI_ERR_FILE_EOF
   at the end of the data. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_READ_CALLBACK)(ZAVI_CODEC_STATE *codec_state, void *buffer,
                                                         unsigned int samples_in, unsigned int *samples_out);
/* The length of the current subsound in one of the codec's time units. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_GETLENGTH_CALLBACK)(ZAVI_CODEC_STATE *codec_state, unsigned int *length,
                                                              ZAVI_TIMEUNIT lengthtype);
/* Moves to a position of a subsound; only units the codec declares arrive here. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_SETPOSITION_CALLBACK)(ZAVI_CODEC_STATE *codec_state, int subsound,
                                                                unsigned int position, ZAVI_TIMEUNIT postype);
/* The current position in one of the codec's time units. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_GETPOSITION_CALLBACK)(ZAVI_CODEC_STATE *codec_state, unsigned int *position,
                                                                ZAVI_TIMEUNIT postype);
/* Lets the codec adjust a sound made from one of its subsounds (for example add sync points). */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_SOUNDCREATE_CALLBACK)(ZAVI_CODEC_STATE *codec_state, int subsound,
                                                                ZAVI_SOUND *sound);
/* Copies the wave format of one subsound; when absent, the state's table answers. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_GETWAVEFORMAT_CALLBACK)(ZAVI_CODEC_STATE *codec_state, int index,
                                                                  ZAVI_CODEC_WAVEFORMAT *waveformat);

/* Services of the engine, reached through the state's functions. */

/* Adds a tag to the sound, or with unique set replaces the tag of the same name and type. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_METADATA_FUNC)(ZAVI_CODEC_STATE *codec_state, ZAVI_TAGTYPE tagtype,
                                                         const char *name, void *data, unsigned int datalen,
                                                         ZAVI_TAGDATATYPE datatype, int unique);
/* Allocates size bytes aligned to align (0 means 8) from the engine's memory; not zero-filled. */
typedef void *(ZAVI_CALL *ZAVI_CODEC_ALLOC_FUNC)(unsigned int size, unsigned int align, const char *file, int line);
/* Frees such a block. */
typedef void(ZAVI_CALL *ZAVI_CODEC_FREE_FUNC)(void *ptr, const char *file, int line);
/* Writes a line to the engine's debug log at a level of ZAVI_DEBUG_FLAGS. */
typedef void(ZAVI_CALL *ZAVI_CODEC_LOG_FUNC)(ZAVI_DEBUG_FLAGS level, const char *file, int line, const char *function,
                                             const char *format, ...);
/* Reads from the sound's file; ZAVI_ERR_FILE_EOF for a short read at the end. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_FILE_READ_FUNC)(ZAVI_CODEC_STATE *codec_state, void *buffer,
                                                          unsigned int sizebytes, unsigned int *bytesread);
/* Moves in the file; positions count from where the codec's data starts. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_FILE_SEEK_FUNC)(ZAVI_CODEC_STATE *codec_state, unsigned int pos,
                                                          ZAVI_CODEC_SEEK_METHOD method);
/* The file position, counted from where the codec's data starts. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_FILE_TELL_FUNC)(ZAVI_CODEC_STATE *codec_state, unsigned int *pos);
/* The file size less the start of the codec's data. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_FILE_SIZE_FUNC)(ZAVI_CODEC_STATE *codec_state, unsigned int *size);

/* A codec plug-in: what it is called and which callbacks it has. */
typedef struct ZAVI_CODEC_DESCRIPTION
{
    unsigned int apiversion; /* ZAVI_CODEC_PLUGIN_VERSION */
    const char *name;        /* used in log lines */
    unsigned int version;    /* the plug-in's own version */
    int defaultasstream;     /* 1: open as a stream unless the caller asks for a sample */
    ZAVI_TIMEUNIT timeunits; /* units that getlength, getposition and setposition answer */
    ZAVI_CODEC_OPEN_CALLBACK open;
    ZAVI_CODEC_CLOSE_CALLBACK close;
    ZAVI_CODEC_READ_CALLBACK read;
    ZAVI_CODEC_GETLENGTH_CALLBACK getlength;
    ZAVI_CODEC_SETPOSITION_CALLBACK setposition;
    ZAVI_CODEC_GETPOSITION_CALLBACK getposition;
    ZAVI_CODEC_SOUNDCREATE_CALLBACK soundcreate;
    ZAVI_CODEC_GETWAVEFORMAT_CALLBACK getwaveformat;
} ZAVI_CODEC_DESCRIPTION;

/* Callbacks that only the extended description carries. Each returns a ZAVI_RESULT and may be
   left null. */

/* Drops decoder state before a subsound change or a seek. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_RESET_CALLBACK)(ZAVI_CODEC_STATE *codec_state);
/* ZAVI_OK when the data may be played in place for ZAVI_OPENMEMORY_POINT. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_CANPOINT_CALLBACK)(ZAVI_CODEC_STATE *codec_state);
/* A song's channel count, channel volumes and speed. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_GETMUSICNUMCHANNELS_CALLBACK)(ZAVI_CODEC_STATE *codec_state,
                                                                        int *numchannels);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_SETMUSICCHANNELVOLUME_CALLBACK)(ZAVI_CODEC_STATE *codec_state, int channel,
                                                                          float volume);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_GETMUSICCHANNELVOLUME_CALLBACK)(ZAVI_CODEC_STATE *codec_state, int channel,
                                                                          float *volume);
/* Runs one tick of a song with its voices updated. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_UPDATEMUSIC_CALLBACK)(ZAVI_CODEC_STATE *codec_state);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_SETMUSICSPEED_CALLBACK)(ZAVI_CODEC_STATE *codec_state, float speed);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_GETMUSICSPEED_CALLBACK)(ZAVI_CODEC_STATE *codec_state, float *speed);
/* A subsound's codec set-up data and its size in bytes. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_GETCODECSETUP_CALLBACK)(ZAVI_CODEC_STATE *codec_state, int subsound,
                                                                  void **data, unsigned int *bytes);
/* What one pooled decoding instance needs, for ZAVI_CREATECOMPRESSEDSAMPLE: instance memory
   bytes, the block length in PCM frames (below 2: the DSP block length; 0xFFFFFFFF: no
   resample buffer), the decoded format and the memory type. codec_state may be null; every
   output but instancebytes may be null. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_GETCONTEXTINFO_CALLBACK)(ZAVI_CODEC_STATE *codec_state, int maxchannels,
                                                                   unsigned int *instancebytes,
                                                                   unsigned int *blocklength, ZAVI_SOUND_FORMAT *format,
                                                                   ZAVI_MEMORY_TYPE *memorytype, void *context);
/* Sets a pooled instance up for one subsound of the sound's codec, and tears that down again. */
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_POOLINSTANCESETUP_CALLBACK)(ZAVI_CODEC_STATE *codec_state, int channels,
                                                                      int frequency, int subsound, void *instancememory,
                                                                      ZAVI_CODEC_STATE *soundcodec, void *context);
typedef ZAVI_RESULT(ZAVI_CALL *ZAVI_CODEC_POOLINSTANCERESET_CALLBACK)(ZAVI_CODEC_STATE *codec_state, void *context);

/* Codec pools for compressed samples (poolkind). */
#define ZAVI_CODEC_POOL_NONE     0
#define ZAVI_CODEC_POOL_IMAADPCM 1
#define ZAVI_CODEC_POOL_MPEG     2
#define ZAVI_CODEC_POOL_VORBIS   4 /* Vorbis in a sample bank */
#define ZAVI_CODEC_POOL_ZADPCM   6

/* The full description of a codec, which a plug-in library exports through
   "ZAVIGetCodecDescriptionEx": the public one, then what the engine's own codecs fill in. The
   engine copies it at registration and writes nothing back into it. */
typedef struct ZAVI_CODEC_DESCRIPTION_EX
{
    ZAVI_CODEC_DESCRIPTION base;
    unsigned int type;           /* ZAVI_SOUND_TYPE the codec reports; 0 for a format of the plug-in's own */
    unsigned int size;           /* bytes of the codec object; the engine's own size when smaller */
    void *library;               /* never read */
    unsigned int handle;         /* the plug-in handle, given by registration */
    unsigned int poolkind;       /* ZAVI_CODEC_POOL_ */
    unsigned long long reserved; /* never read */
    ZAVI_CODEC_RESET_CALLBACK reset;
    ZAVI_CODEC_CANPOINT_CALLBACK canpoint;
    ZAVI_CODEC_GETMUSICNUMCHANNELS_CALLBACK getmusicnumchannels;
    ZAVI_CODEC_SETMUSICCHANNELVOLUME_CALLBACK setmusicchannelvolume;
    ZAVI_CODEC_GETMUSICCHANNELVOLUME_CALLBACK getmusicchannelvolume;
    ZAVI_CODEC_UPDATEMUSIC_CALLBACK updatemusic;
    ZAVI_CODEC_SETMUSICSPEED_CALLBACK setmusicspeed;
    ZAVI_CODEC_GETMUSICSPEED_CALLBACK getmusicspeed;
    ZAVI_CODEC_GETCODECSETUP_CALLBACK getcodecsetup;
    ZAVI_CODEC_GETCONTEXTINFO_CALLBACK getcontextinfo;
    ZAVI_CODEC_POOLINSTANCESETUP_CALLBACK poolinstancesetup;
    ZAVI_CODEC_POOLINSTANCERESET_CALLBACK poolinstancereset;
} ZAVI_CODEC_DESCRIPTION_EX;

/* The audio of one subsound as the codec decodes it. */
struct ZAVI_CODEC_WAVEFORMAT
{
    const char *name;          /* the subsound's name, or null */
    ZAVI_SOUND_FORMAT format;  /* decoded sample format */
    int channels;              /* 1 to 32 */
    int frequency;             /* Hz */
    unsigned int lengthbytes;  /* bytes of source data */
    unsigned int lengthpcm;    /* frames; 0xFFFFFFFF for an endless source */
    unsigned int pcmblocksize; /* frames decoded at a time; 0 or 1 for any */
    unsigned int loopstart;    /* frames */
    unsigned int loopend;      /* frames, inclusive */
    ZAVI_MODE mode;            /* loop bits, ZAVI_2D or ZAVI_3D, ZAVI_CREATECOMPRESSEDSAMPLE that the codec asks for */
    ZAVI_CHANNELMASK channelmask; /* speakers of the channels, or 0 */
    ZAVI_CHANNELORDER channelorder;
    float peakvolume; /* loudest sample, 0 to 1, or 0 when unknown */
};

/* The engine's services, in this order. */
typedef struct ZAVI_CODEC_STATE_FUNCTIONS
{
    ZAVI_CODEC_METADATA_FUNC metadata;
    ZAVI_CODEC_ALLOC_FUNC alloc;
    ZAVI_CODEC_FREE_FUNC free;
    ZAVI_CODEC_LOG_FUNC log;
    ZAVI_CODEC_FILE_READ_FUNC read;
    ZAVI_CODEC_FILE_SEEK_FUNC seek;
    ZAVI_CODEC_FILE_TELL_FUNC tell;
    ZAVI_CODEC_FILE_SIZE_FUNC size;
} ZAVI_CODEC_STATE_FUNCTIONS;

/* The head of every codec object, handed to each callback. */
struct ZAVI_CODEC_STATE
{
    void *plugindata;                      /* the codec's own; the engine never touches it */
    ZAVI_CODEC_WAVEFORMAT *waveformat;     /* the codec's table, one entry per subsound */
    ZAVI_CODEC_STATE_FUNCTIONS *functions; /* set by the engine */
    int numsubsounds;                      /* set by the codec; 0 for one sound without subsounds */
};

#endif /* ZAVI_CODEC_H */
