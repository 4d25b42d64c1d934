/* zavi.h: the C interface of the ZAVI audio engine. Every function returns a ZAVI_RESULT; each
   is also exported under the prefix ZAVI5_. */
#ifndef ZAVI_H
#define ZAVI_H

#include "zavi_common.h"
#include "zavi_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ======== Memory, debugging, files and threads ======== */

/* Replaces the global pool's allocator before any system exists: either one block of memory that
   the library manages itself (poolmem and poollen), or the host's three callbacks (all null for
   the defaults). memtypeflags masks the memory types that the callbacks receive. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Memory_Initialize(void *poolmem, int poollen, ZAVI_MEMORY_ALLOC_CALLBACK useralloc,
                                                      ZAVI_MEMORY_REALLOC_CALLBACK userrealloc,
                                                      ZAVI_MEMORY_FREE_CALLBACK userfree,
                                                      ZAVI_MEMORY_TYPE memtypeflags);
/* The bytes the global pool has handed out now, and at most so far. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Memory_GetStats(int *currentalloced, int *maxalloced, ZAVI_BOOL blocking);
/* Chooses the log levels and where log lines go: the debugger output, the file filename, or the
   host's callback. ZAVI_DEBUG_LOG implies ZAVI_DEBUG_WARNING, which implies ZAVI_DEBUG_ERROR. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Debug_Initialize(ZAVI_DEBUG_FLAGS flags, ZAVI_DEBUG_MODE mode,
                                                     ZAVI_DEBUG_CALLBACK callback, const char *filename);
/* While busy is non-zero (set and cleared on one thread), the library's own threads stay off the disk. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_File_SetDiskBusy(int busy);
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_File_GetDiskBusy(int *busy);
/* Sets the affinity, priority and stack size of threads of one type started from now on. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Thread_SetAttributes(ZAVI_THREAD_TYPE type, ZAVI_THREAD_AFFINITY affinity,
                                                         ZAVI_THREAD_PRIORITY priority,
                                                         ZAVI_THREAD_STACK_SIZE stacksize);

/* ======== System ======== */

/* Creates a system; pass ZAVI_VERSION, the version of the header the host was built with.
   Systems are created and released by one host thread at a time: the table of systems has no lock. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_Create(ZAVI_SYSTEM **system, unsigned int headerversion);
/* Routes a channel group to an auxiliary port of the output; with passThru it is also heard in the main mix. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_AttachChannelGroupToPort(ZAVI_SYSTEM *system, ZAVI_PORT_TYPE portType,
                                                                    ZAVI_PORT_INDEX portIndex,
                                                                    ZAVI_CHANNELGROUP *channelgroup,
                                                                    ZAVI_BOOL passThru);
/* Observers called after the engine's own file open, close, read and seek; null removes one. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_AttachFileSystem(ZAVI_SYSTEM *system, ZAVI_FILE_OPEN_CALLBACK useropen,
                                                            ZAVI_FILE_CLOSE_CALLBACK userclose,
                                                            ZAVI_FILE_READ_CALLBACK userread,
                                                            ZAVI_FILE_SEEK_CALLBACK userseek);
/* Stops mixing and frees what init made; the system may be initialised again. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_Close(ZAVI_SYSTEM *system);
/* A new channel group, routed into the master group. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_CreateChannelGroup(ZAVI_SYSTEM *system, const char *name,
                                                              ZAVI_CHANNELGROUP **channelgroup);
/* A unit from the host's own description, which the unit copies. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_CreateDSP(ZAVI_SYSTEM *system, const ZAVI_DSP_DESCRIPTION *description,
                                                     ZAVI_DSP **dsp);
/* A unit of a registered or loaded DSP plug-in. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_CreateDSPByPlugin(ZAVI_SYSTEM *system, unsigned int handle, ZAVI_DSP **dsp);
/* A unit of one of the built-in types. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_CreateDSPByType(ZAVI_SYSTEM *system, ZAVI_DSP_TYPE type, ZAVI_DSP **dsp);
/* A connection of a type 0 to 3 for DSP::addInput with ZAVI_DSPCONNECTION_TYPE_PREALLOCATED. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_CreateDSPConnection(ZAVI_SYSTEM *system, ZAVI_DSPCONNECTION_TYPE type,
                                                               ZAVI_DSPCONNECTION **connection);
/* An empty occlusion geometry with room for the given polygons and vertices. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_CreateGeometry(ZAVI_SYSTEM *system, int maxpolygons, int maxvertices,
                                                          ZAVI_GEOMETRY **geometry);
/* A 3D reverb zone. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_CreateReverb3D(ZAVI_SYSTEM *system, ZAVI_REVERB3D **reverb);
/* A sound from a file, a URL or memory; decoded into memory unless the mode asks for a stream. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_CreateSound(ZAVI_SYSTEM *system, const char *name_or_data, ZAVI_MODE mode,
                                                       ZAVI_CREATESOUNDEXINFO *exinfo, ZAVI_SOUND **sound);
/* A new sound group. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_CreateSoundGroup(ZAVI_SYSTEM *system, const char *name,
                                                            ZAVI_SOUNDGROUP **soundgroup);
/* As createSound with ZAVI_CREATESTREAM: decoded while it plays. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_CreateStream(ZAVI_SYSTEM *system, const char *name_or_data, ZAVI_MODE mode,
                                                        ZAVI_CREATESOUNDEXINFO *exinfo, ZAVI_SOUND **sound);
/* Routes a group back from its port into the main mix. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_DetachChannelGroupFromPort(ZAVI_SYSTEM *system,
                                                                      ZAVI_CHANNELGROUP *channelgroup);
/* Position, velocity and orientation of a listener; each output optional. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_Get3DListenerAttributes(ZAVI_SYSTEM *system, int listener, ZAVI_VECTOR *pos,
                                                                   ZAVI_VECTOR *vel, ZAVI_VECTOR *forward,
                                                                   ZAVI_VECTOR *up);
/* Listeners in use. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_Get3DNumListeners(ZAVI_SYSTEM *system, int *numlisteners);
/* The three global 3D factors; each output optional. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_Get3DSettings(ZAVI_SYSTEM *system, float *dopplerscale,
                                                         float *distancefactor, float *rolloffscale);
/* The first settings->cbSize bytes of the advanced settings. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetAdvancedSettings(ZAVI_SYSTEM *system, ZAVI_ADVANCEDSETTINGS *settings);
/* Smoothed CPU use of mixing, streaming, geometry, update and convolution. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetCPUUsage(ZAVI_SYSTEM *system, ZAVI_CPU_USAGE *usage);
/* The channel of an index, whatever it plays. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetChannel(ZAVI_SYSTEM *system, int channelid, ZAVI_CHANNEL **channel);
/* Channels playing, and of those the real ones; each output optional. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetChannelsPlaying(ZAVI_SYSTEM *system, int *channels, int *realchannels);
/* Mix block length in samples and number of blocks. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetDSPBufferSize(ZAVI_SYSTEM *system, unsigned int *bufferlength,
                                                            int *numbuffers);
/* The description of a registered DSP plug-in. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetDSPInfoByPlugin(ZAVI_SYSTEM *system, unsigned int handle,
                                                              const ZAVI_DSP_DESCRIPTION **description);
/* The description of a built-in DSP type. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetDSPInfoByType(ZAVI_SYSTEM *system, ZAVI_DSP_TYPE type,
                                                            const ZAVI_DSP_DESCRIPTION **description);
/* The default up- or down-mix, one row of matrixhop floats per target channel (0: the source count). */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetDefaultMixMatrix(ZAVI_SYSTEM *system, ZAVI_SPEAKERMODE sourcespeakermode,
                                                               ZAVI_SPEAKERMODE targetspeakermode, float *matrix,
                                                               int matrixhop);
/* The selected output driver. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetDriver(ZAVI_SYSTEM *system, int *driver);
/* Name, identity and format of an output driver; each output optional. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetDriverInfo(ZAVI_SYSTEM *system, int id, char *name, int namelen,
                                                         ZAVI_GUID *guid, int *systemrate,
                                                         ZAVI_SPEAKERMODE *speakermode, int *speakermodechannels);
/* Bytes read from files for samples, streams and everything else. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetFileUsage(ZAVI_SYSTEM *system, long long *sampleBytesRead,
                                                        long long *streamBytesRead, long long *otherBytesRead);
/* Direct and reverb occlusion between two points. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetGeometryOcclusion(ZAVI_SYSTEM *system, const ZAVI_VECTOR *listener,
                                                                const ZAVI_VECTOR *source, float *direct,
                                                                float *reverb);
/* The geometry world size. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetGeometrySettings(ZAVI_SYSTEM *system, float *maxworldsize);
/* The group that every channel and group ends in. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetMasterChannelGroup(ZAVI_SYSTEM *system, ZAVI_CHANNELGROUP **channelgroup);
/* The group that sounds belong to by default. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetMasterSoundGroup(ZAVI_SYSTEM *system, ZAVI_SOUNDGROUP **soundgroup);
/* A member of the plug-in set that handle stands for. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetNestedPlugin(ZAVI_SYSTEM *system, unsigned int handle, int index,
                                                           unsigned int *nestedhandle);
/* The proxy of network streams. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetNetworkProxy(ZAVI_SYSTEM *system, char *proxy, int proxylen);
/* The network time-out in milliseconds. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetNetworkTimeout(ZAVI_SYSTEM *system, int *timeout);
/* Drivers of the selected output. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetNumDrivers(ZAVI_SYSTEM *system, int *numdrivers);
/* Members of the plug-in set that handle stands for; 1 outside a set. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetNumNestedPlugins(ZAVI_SYSTEM *system, unsigned int handle, int *count);
/* Registered plug-ins of a kind. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetNumPlugins(ZAVI_SYSTEM *system, ZAVI_PLUGINTYPE plugintype,
                                                         int *numplugins);
/* The output type in use. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetOutput(ZAVI_SYSTEM *system, ZAVI_OUTPUTTYPE *output);
/* The plug-in handle of the output in use. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetOutputByPlugin(ZAVI_SYSTEM *system, unsigned int *handle);
/* The output's own device object, when it offers one. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetOutputHandle(ZAVI_SYSTEM *system, void **handle);
/* The handle of the index-th plug-in of a kind. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetPluginHandle(ZAVI_SYSTEM *system, ZAVI_PLUGINTYPE plugintype, int index,
                                                           unsigned int *handle);
/* Kind, name and version of a plug-in; each output optional. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetPluginInfo(ZAVI_SYSTEM *system, unsigned int handle,
                                                         ZAVI_PLUGINTYPE *plugintype, char *name, int namelen,
                                                         unsigned int *version);
/* Name, identity, format and state of a recording driver; each output optional. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetRecordDriverInfo(ZAVI_SYSTEM *system, int id, char *name, int namelen,
                                                               ZAVI_GUID *guid, int *systemrate,
                                                               ZAVI_SPEAKERMODE *speakermode, int *speakermodechannels,
                                                               ZAVI_DRIVER_STATE *state);
/* Recording drivers ever seen, and those connected now. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetRecordNumDrivers(ZAVI_SYSTEM *system, int *numdrivers, int *numconnected);
/* Where a driver's recording writes into its sound, in samples. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetRecordPosition(ZAVI_SYSTEM *system, int id, unsigned int *position);
/* The properties of one of the four reverb instances. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetReverbProperties(ZAVI_SYSTEM *system, int instance,
                                                               ZAVI_REVERB_PROPERTIES *prop);
/* Real voices mixed at once. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetSoftwareChannels(ZAVI_SYSTEM *system, int *numsoftwarechannels);
/* Mixer rate, speaker mode and raw speaker count; each output optional. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetSoftwareFormat(ZAVI_SYSTEM *system, int *samplerate,
                                                             ZAVI_SPEAKERMODE *speakermode, int *numrawspeakers);
/* Channels of a speaker mode; mode 0 is the system's. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetSpeakerModeChannels(ZAVI_SYSTEM *system, ZAVI_SPEAKERMODE mode,
                                                                  int *channels);
/* Where the 3D panner puts a speaker; each output optional. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetSpeakerPosition(ZAVI_SYSTEM *system, ZAVI_SPEAKER speaker, float *x,
                                                              float *y, ZAVI_BOOL *active);
/* The file buffer of new streams and its unit. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetStreamBufferSize(ZAVI_SYSTEM *system, unsigned int *filebuffersize,
                                                               ZAVI_TIMEUNIT *filebuffersizetype);
/* The host's pointer set with setUserData. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetUserData(ZAVI_SYSTEM *system, void **userdata);
/* The library's version (ZAVI_VERSION when it matches the header) and build. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_GetVersion(ZAVI_SYSTEM *system, unsigned int *version,
                                                      unsigned int *buildnumber);
/* Starts the output and mixing with up to maxchannels channels (0 to 4095). */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_Init(ZAVI_SYSTEM *system, int maxchannels, ZAVI_INITFLAGS flags,
                                                void *extradriverdata);
/* Whether a driver records. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_IsRecording(ZAVI_SYSTEM *system, int id, ZAVI_BOOL *recording);
/* Geometry from a block that Geometry::save wrote. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_LoadGeometry(ZAVI_SYSTEM *system, const void *data, int datasize,
                                                        ZAVI_GEOMETRY **geometry);
/* Loads a plug-in library from the plug-in path; priority orders codecs. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_LoadPlugin(ZAVI_SYSTEM *system, const char *filename, unsigned int *handle,
                                                      unsigned int priority);
/* Holds the mixer between blocks until unlockDSP, for changes that must land in one block. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_LockDSP(ZAVI_SYSTEM *system);
/* Restarts mixing after mixerSuspend. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_MixerResume(ZAVI_SYSTEM *system);
/* Stops mixing and the output device, for example while the application is in the background. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_MixerSuspend(ZAVI_SYSTEM *system);
/* Plays a unit's output on a free channel. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_PlayDSP(ZAVI_SYSTEM *system, ZAVI_DSP *dsp, ZAVI_CHANNELGROUP *channelgroup,
                                                   ZAVI_BOOL paused, ZAVI_CHANNEL **channel);
/* Plays a sound on a free channel, in the master group unless a group is given. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_PlaySound(ZAVI_SYSTEM *system, ZAVI_SOUND *sound,
                                                     ZAVI_CHANNELGROUP *channelgroup, ZAVI_BOOL paused,
                                                     ZAVI_CHANNEL **channel);
/* Records from a driver into a sample sound, from its start. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_RecordStart(ZAVI_SYSTEM *system, int id, ZAVI_SOUND *sound, ZAVI_BOOL loop);
/* Stops a driver's recording. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_RecordStop(ZAVI_SYSTEM *system, int id);
/* Registers the host's codec; lower priorities are probed first. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_RegisterCodec(ZAVI_SYSTEM *system,
                                                         struct ZAVI_CODEC_DESCRIPTION *description,
                                                         unsigned int *handle, unsigned int priority);
/* Registers the host's DSP type for createDSPByPlugin. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_RegisterDSP(ZAVI_SYSTEM *system, const ZAVI_DSP_DESCRIPTION *description,
                                                       unsigned int *handle);
/* Registers the host's output for setOutputByPlugin. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_RegisterOutput(ZAVI_SYSTEM *system,
                                                          const struct ZAVI_OUTPUT_DESCRIPTION *description,
                                                          unsigned int *handle);
/* Closes the system and frees it with everything it made. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_Release(ZAVI_SYSTEM *system);
/* Moves a listener; null vectors stay; forward and up are unit length and perpendicular. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_Set3DListenerAttributes(ZAVI_SYSTEM *system, int listener,
                                                                   const ZAVI_VECTOR *pos, const ZAVI_VECTOR *vel,
                                                                   const ZAVI_VECTOR *forward, const ZAVI_VECTOR *up);
/* Listeners in use, 1 to ZAVI_MAX_LISTENERS. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_Set3DNumListeners(ZAVI_SYSTEM *system, int numlisteners);
/* The host's rolloff for ZAVI_3D_ROLLOFF_CUSTOM channels; null for none. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_Set3DRolloffCallback(ZAVI_SYSTEM *system, ZAVI_3D_ROLLOFF_CALLBACK callback);
/* Doppler strength, units per metre and rolloff strength. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_Set3DSettings(ZAVI_SYSTEM *system, float dopplerscale, float distancefactor,
                                                         float rolloffscale);
/* Seldom-changed limits and tunings; "keep" fields are filled in with the current values. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_SetAdvancedSettings(ZAVI_SYSTEM *system, ZAVI_ADVANCEDSETTINGS *settings);
/* The host's system callback and the types it receives. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_SetCallback(ZAVI_SYSTEM *system, ZAVI_SYSTEM_CALLBACK callback,
                                                       ZAVI_SYSTEM_CALLBACK_TYPE callbackmask);
/* Mix block length (rounded up to a multiple of 4) and block count; before init. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_SetDSPBufferSize(ZAVI_SYSTEM *system, unsigned int bufferlength,
                                                            int numbuffers);
/* Selects an output driver; after init the output restarts on it. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_SetDriver(ZAVI_SYSTEM *system, int driver);
/* The host's file system in place of the operating system's; blockalign sets the file buffer size. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_SetFileSystem(
    ZAVI_SYSTEM *system, ZAVI_FILE_OPEN_CALLBACK useropen, ZAVI_FILE_CLOSE_CALLBACK userclose,
    ZAVI_FILE_READ_CALLBACK userread, ZAVI_FILE_SEEK_CALLBACK userseek, ZAVI_FILE_ASYNCREAD_CALLBACK userasyncread,
    ZAVI_FILE_ASYNCCANCEL_CALLBACK userasynccancel, int blockalign);
/* The largest extent of geometry, for the octree. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_SetGeometrySettings(ZAVI_SYSTEM *system, float maxworldsize);
/* The proxy of network streams, process-wide. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_SetNetworkProxy(ZAVI_SYSTEM *system, const char *proxy);
/* The network time-out in milliseconds, process-wide. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_SetNetworkTimeout(ZAVI_SYSTEM *system, int timeout);
/* Selects the output type; after init the output restarts. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_SetOutput(ZAVI_SYSTEM *system, ZAVI_OUTPUTTYPE output);
/* Selects a registered output plug-in. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_SetOutputByPlugin(ZAVI_SYSTEM *system, unsigned int handle);
/* The folder that loadPlugin reads from. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_SetPluginPath(ZAVI_SYSTEM *system, const char *path);
/* The properties of one of the four reverb instances; null turns it off. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_SetReverbProperties(ZAVI_SYSTEM *system, int instance,
                                                               const ZAVI_REVERB_PROPERTIES *prop);
/* Real voices mixed at once; before init. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_SetSoftwareChannels(ZAVI_SYSTEM *system, int numsoftwarechannels);
/* Mixer rate (0 keeps it) and speaker mode; before init. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_SetSoftwareFormat(ZAVI_SYSTEM *system, int samplerate,
                                                             ZAVI_SPEAKERMODE speakermode, int numrawspeakers);
/* Where the 3D panner puts a speaker (x right, y forward). */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_SetSpeakerPosition(ZAVI_SYSTEM *system, ZAVI_SPEAKER speaker, float x,
                                                              float y, ZAVI_BOOL active);
/* The file buffer of streams created from now on. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_SetStreamBufferSize(ZAVI_SYSTEM *system, unsigned int filebuffersize,
                                                               ZAVI_TIMEUNIT filebuffersizetype);
/* A pointer of the host's, also given to the error callback. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_SetUserData(ZAVI_SYSTEM *system, void *userdata);
/* Unloads a plug-in, or the whole set its first handle stands for. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_UnloadPlugin(ZAVI_SYSTEM *system, unsigned int handle);
/* Lets the mixer run again after lockDSP. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_UnlockDSP(ZAVI_SYSTEM *system);
/* Once per frame: 3D, virtual voices, callbacks and non-real-time mixing. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_Update(ZAVI_SYSTEM *system);

/* ======== Sound and SoundGroup ======== */

/* Adds a named point at an offset; channels report it as they pass it. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_AddSyncPoint(ZAVI_SOUND *sound, unsigned int offset, ZAVI_TIMEUNIT offsettype,
                                                       const char *name, ZAVI_SYNCPOINT **point);
/* Removes a sync point of this sound. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_DeleteSyncPoint(ZAVI_SOUND *sound, ZAVI_SYNCPOINT *point);
/* The default cone of new channels. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_Get3DConeSettings(ZAVI_SOUND *sound, float *insideconeangle,
                                                            float *outsideconeangle, float *outsidevolume);
/* The default custom rolloff curve of new channels. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_Get3DCustomRolloff(ZAVI_SOUND *sound, ZAVI_VECTOR **points, int *numpoints);
/* The default rolloff range of new channels. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_Get3DMinMaxDistance(ZAVI_SOUND *sound, float *min, float *max);
/* The default rate and priority of new channels. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetDefaults(ZAVI_SOUND *sound, float *frequency, int *priority);
/* What the sound is: its type, sample format, channels and bits per sample. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetFormat(ZAVI_SOUND *sound, ZAVI_SOUND_TYPE *type, ZAVI_SOUND_FORMAT *format,
                                                    int *channels, int *bits);
/* The length in a time unit; 0xFFFFFFFF when endless or unknown. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetLength(ZAVI_SOUND *sound, unsigned int *length, ZAVI_TIMEUNIT lengthtype);
/* The default loop count; -1 for ever. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetLoopCount(ZAVI_SOUND *sound, int *loopcount);
/* The loop region, each end in its unit. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetLoopPoints(ZAVI_SOUND *sound, unsigned int *loopstart,
                                                        ZAVI_TIMEUNIT loopstarttype, unsigned int *loopend,
                                                        ZAVI_TIMEUNIT loopendtype);
/* The mode bits. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetMode(ZAVI_SOUND *sound, ZAVI_MODE *mode);
/* Volume of one channel of a song. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetMusicChannelVolume(ZAVI_SOUND *sound, int channel, float *volume);
/* Channels of a song. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetMusicNumChannels(ZAVI_SOUND *sound, int *numchannels);
/* Tempo multiplier of a song. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetMusicSpeed(ZAVI_SOUND *sound, float *speed);
/* The name, at most namelen bytes with the terminator. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetName(ZAVI_SOUND *sound, char *name, int namelen);
/* Subsounds; 0 when the sound is its own data. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetNumSubSounds(ZAVI_SOUND *sound, int *numsubsounds);
/* Sync points (of the current subsound for a stream). */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetNumSyncPoints(ZAVI_SOUND *sound, int *numsyncpoints);
/* Tags, and how many changed since they were last read. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetNumTags(ZAVI_SOUND *sound, int *numtags, int *numtagsupdated);
/* Progress of a background open, the file buffer's fill, and whether a stream starves or the disk is busy. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetOpenState(ZAVI_SOUND *sound, ZAVI_OPENSTATE *openstate,
                                                       unsigned int *percentbuffered, ZAVI_BOOL *starving,
                                                       ZAVI_BOOL *diskbusy);
/* The sound group. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetSoundGroup(ZAVI_SOUND *sound, ZAVI_SOUNDGROUP **soundgroup);
/* A subsound; a stream switches to it. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetSubSound(ZAVI_SOUND *sound, int index, ZAVI_SOUND **subsound);
/* The sound this is a subsound of, or null. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetSubSoundParent(ZAVI_SOUND *sound, ZAVI_SOUND **parentsound);
/* A sync point by index. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetSyncPoint(ZAVI_SOUND *sound, int index, ZAVI_SYNCPOINT **point);
/* A sync point's name and offset. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetSyncPointInfo(ZAVI_SOUND *sound, ZAVI_SYNCPOINT *point, char *name,
                                                           int namelen, unsigned int *offset, ZAVI_TIMEUNIT offsettype);
/* The system the sound belongs to. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetSystemObject(ZAVI_SOUND *sound, ZAVI_SYSTEM **system);
/* A tag by name and index, by index (null name), or the next updated one (index -1). */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetTag(ZAVI_SOUND *sound, const char *name, int index, ZAVI_TAG *tag);
/* The host's value. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_GetUserData(ZAVI_SOUND *sound, void **userdata);
/* Exposes bytes of a sample's memory, in up to two parts when the range wraps. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_Lock(ZAVI_SOUND *sound, unsigned int offset, unsigned int length, void **ptr1,
                                               void **ptr2, unsigned int *len1, unsigned int *len2);
/* Decodes bytes from the current read position of a stream or ZAVI_OPENONLY sound. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_ReadData(ZAVI_SOUND *sound, void *buffer, unsigned int length,
                                                   unsigned int *read);
/* Stops everything that uses the sound and frees it with its subsounds. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_Release(ZAVI_SOUND *sound);
/* Moves the read position of readData. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_SeekData(ZAVI_SOUND *sound, unsigned int pcm);
/* The default cone of new channels. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_Set3DConeSettings(ZAVI_SOUND *sound, float insideconeangle,
                                                            float outsideconeangle, float outsidevolume);
/* The default custom rolloff curve of new channels, kept by pointer. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_Set3DCustomRolloff(ZAVI_SOUND *sound, ZAVI_VECTOR *points, int numpoints);
/* The default rolloff range of new channels. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_Set3DMinMaxDistance(ZAVI_SOUND *sound, float min, float max);
/* The default rate and priority (0 to 256) of new channels. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_SetDefaults(ZAVI_SOUND *sound, float frequency, int priority);
/* The default loop count; -1 for ever, 0 once. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_SetLoopCount(ZAVI_SOUND *sound, int loopcount);
/* The loop region, each end in its unit. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_SetLoopPoints(ZAVI_SOUND *sound, unsigned int loopstart,
                                                        ZAVI_TIMEUNIT loopstarttype, unsigned int loopend,
                                                        ZAVI_TIMEUNIT loopendtype);
/* Changes the loop, 2D/3D and rolloff bits of the mode. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_SetMode(ZAVI_SOUND *sound, ZAVI_MODE mode);
/* Volume of one channel of a song. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_SetMusicChannelVolume(ZAVI_SOUND *sound, int channel, float volume);
/* Tempo multiplier of a song, 0.01 to 100. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_SetMusicSpeed(ZAVI_SOUND *sound, float speed);
/* Moves the sound into a group; null for the master group. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_SetSoundGroup(ZAVI_SOUND *sound, ZAVI_SOUNDGROUP *soundgroup);
/* A value of the host's own. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_SetUserData(ZAVI_SOUND *sound, void *userdata);
/* Releases what lock exposed. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Sound_Unlock(ZAVI_SOUND *sound, void *ptr1, void *ptr2, unsigned int len1,
                                                 unsigned int len2);

/* How many of the group's sounds may be heard at once; -1 no limit. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_SoundGroup_GetMaxAudible(ZAVI_SOUNDGROUP *soundgroup, int *maxaudible);
/* What happens at the limit. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_SoundGroup_GetMaxAudibleBehavior(ZAVI_SOUNDGROUP *soundgroup,
                                                                     ZAVI_SOUNDGROUP_BEHAVIOR *behavior);
/* Seconds for a full fade of the mute behaviour. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_SoundGroup_GetMuteFadeSpeed(ZAVI_SOUNDGROUP *soundgroup, float *speed);
/* The name, at most namelen bytes with the terminator. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_SoundGroup_GetName(ZAVI_SOUNDGROUP *soundgroup, char *name, int namelen);
/* Channels playing the group's sounds. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_SoundGroup_GetNumPlaying(ZAVI_SOUNDGROUP *soundgroup, int *numplaying);
/* Sounds in the group. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_SoundGroup_GetNumSounds(ZAVI_SOUNDGROUP *soundgroup, int *numsounds);
/* A sound of the group. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_SoundGroup_GetSound(ZAVI_SOUNDGROUP *soundgroup, int index, ZAVI_SOUND **sound);
/* The system the group belongs to. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_SoundGroup_GetSystemObject(ZAVI_SOUNDGROUP *soundgroup, ZAVI_SYSTEM **system);
/* The host's value. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_SoundGroup_GetUserData(ZAVI_SOUNDGROUP *soundgroup, void **userdata);
/* The group's volume. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_SoundGroup_GetVolume(ZAVI_SOUNDGROUP *soundgroup, float *volume);
/* Frees the group; its sounds move to the master sound group. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_SoundGroup_Release(ZAVI_SOUNDGROUP *soundgroup);
/* How many of the group's sounds may be heard at once; -1 no limit. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_SoundGroup_SetMaxAudible(ZAVI_SOUNDGROUP *soundgroup, int maxaudible);
/* What happens at the limit. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_SoundGroup_SetMaxAudibleBehavior(ZAVI_SOUNDGROUP *soundgroup,
                                                                     ZAVI_SOUNDGROUP_BEHAVIOR behavior);
/* Seconds for a full fade of the mute behaviour; 0 immediate. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_SoundGroup_SetMuteFadeSpeed(ZAVI_SOUNDGROUP *soundgroup, float speed);
/* A value of the host's own. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_SoundGroup_SetUserData(ZAVI_SOUNDGROUP *soundgroup, void *userdata);
/* The group's volume, 0 to 1, applied to every channel of its sounds. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_SoundGroup_SetVolume(ZAVI_SOUNDGROUP *soundgroup, float volume);
/* Stops every channel playing the group's sounds. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_SoundGroup_Stop(ZAVI_SOUNDGROUP *soundgroup);

/* ======== Channel, ChannelGroup, Geometry and Reverb3D ======== */

/* Channel: the methods shared with channel groups, and its own. */
/* Inserts a unit into the chain at index (or a ZAVI_CHANNELCONTROL_DSP_INDEX position). */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_AddDSP(ZAVI_CHANNEL *channel, int index, ZAVI_DSP *dsp);
/* Adds a volume point at a parent clock time; volume moves linearly between points. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_AddFadePoint(ZAVI_CHANNEL *channel, unsigned long long dspclock,
                                                         float volume);
/* Position and velocity. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Get3DAttributes(ZAVI_CHANNEL *channel, ZAVI_VECTOR *pos, ZAVI_VECTOR *vel);
/* The direction the cone points in. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Get3DConeOrientation(ZAVI_CHANNEL *channel, ZAVI_VECTOR *orientation);
/* The sound cone. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Get3DConeSettings(ZAVI_CHANNEL *channel, float *insideconeangle,
                                                              float *outsideconeangle, float *outsidevolume);
/* The custom rolloff curve. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Get3DCustomRolloff(ZAVI_CHANNEL *channel, ZAVI_VECTOR **points,
                                                               int *numpoints);
/* The distance filter settings. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Get3DDistanceFilter(ZAVI_CHANNEL *channel, ZAVI_BOOL *custom,
                                                                float *customlevel, float *centerfreq);
/* The Doppler level. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Get3DDopplerLevel(ZAVI_CHANNEL *channel, float *level);
/* The 3D level. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Get3DLevel(ZAVI_CHANNEL *channel, float *level);
/* The rolloff range. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Get3DMinMaxDistance(ZAVI_CHANNEL *channel, float *mindistance,
                                                                float *maxdistance);
/* The host's own occlusion. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Get3DOcclusion(ZAVI_CHANNEL *channel, float *directocclusion,
                                                           float *reverbocclusion);
/* The spread angle. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Get3DSpread(ZAVI_CHANNEL *channel, float *angle);
/* The effective loudness after volumes, fades, 3D and occlusion. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetAudibility(ZAVI_CHANNEL *channel, float *audibility);
/* The group the channel plays in. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetChannelGroup(ZAVI_CHANNEL *channel, ZAVI_CHANNELGROUP **channelgroup);
/* The sound playing, or null for a unit or nothing. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetCurrentSound(ZAVI_CHANNEL *channel, ZAVI_SOUND **sound);
/* The delay as set. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetDelay(ZAVI_CHANNEL *channel, unsigned long long *dspclock_start,
                                                     unsigned long long *dspclock_end, ZAVI_BOOL *stopchannels);
/* The unit at a chain index. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetDSP(ZAVI_CHANNEL *channel, int index, ZAVI_DSP **dsp);
/* The clock of this object and of its parent, in mixer samples; takes no lock. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetDSPClock(ZAVI_CHANNEL *channel, unsigned long long *dspclock,
                                                        unsigned long long *parentclock);
/* The chain index of a unit. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetDSPIndex(ZAVI_CHANNEL *channel, ZAVI_DSP *dsp, int *index);
/* The fade points; with null arrays only their number. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetFadePoints(ZAVI_CHANNEL *channel, unsigned int *numpoints,
                                                          unsigned long long *point_dspclock, float *point_volume);
/* Playback rate in Hz. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetFrequency(ZAVI_CHANNEL *channel, float *frequency);
/* The channel's index in the system's channel block. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetIndex(ZAVI_CHANNEL *channel, int *index);
/* Loops still to play; -1 for ever. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetLoopCount(ZAVI_CHANNEL *channel, int *loopcount);
/* The loop region, each end in its unit. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetLoopPoints(ZAVI_CHANNEL *channel, unsigned int *loopstart,
                                                          ZAVI_TIMEUNIT loopstarttype, unsigned int *loopend,
                                                          ZAVI_TIMEUNIT loopendtype);
/* Gain of the low-pass filter. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetLowPassGain(ZAVI_CHANNEL *channel, float *gain);
/* The matrix as set; with a null matrix only the counts. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetMixMatrix(ZAVI_CHANNEL *channel, float *matrix, int *outchannels,
                                                         int *inchannels, int inchannel_hop);
/* The effective mode bits. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetMode(ZAVI_CHANNEL *channel, ZAVI_MODE *mode);
/* Whether muted. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetMute(ZAVI_CHANNEL *channel, ZAVI_BOOL *mute);
/* Units in the chain, the fader included. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetNumDSPs(ZAVI_CHANNEL *channel, int *numdsps);
/* Whether paused. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetPaused(ZAVI_CHANNEL *channel, ZAVI_BOOL *paused);
/* The pitch as set. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetPitch(ZAVI_CHANNEL *channel, float *pitch);
/* The play position in a time unit. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetPosition(ZAVI_CHANNEL *channel, unsigned int *position,
                                                        ZAVI_TIMEUNIT postype);
/* Priority 0 (most important) to 256. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetPriority(ZAVI_CHANNEL *channel, int *priority);
/* Send level to 3D reverb instance 0 to 3. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetReverbProperties(ZAVI_CHANNEL *channel, int instance, float *wet);
/* The system the channel or group belongs to; takes no lock. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetSystemObject(ZAVI_CHANNEL *channel, ZAVI_SYSTEM **system);
/* The host's value. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetUserData(ZAVI_CHANNEL *channel, void **userdata);
/* The volume as set. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetVolume(ZAVI_CHANNEL *channel, float *volume);
/* Whether volume changes ramp. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_GetVolumeRamp(ZAVI_CHANNEL *channel, ZAVI_BOOL *ramp);
/* Whether a channel plays, or anything in a group does. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_IsPlaying(ZAVI_CHANNEL *channel, ZAVI_BOOL *isplaying);
/* Whether the channel is virtual: tracked but not heard. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_IsVirtual(ZAVI_CHANNEL *channel, ZAVI_BOOL *isvirtual);
/* Takes a unit out of the chain. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_RemoveDSP(ZAVI_CHANNEL *channel, ZAVI_DSP *dsp);
/* Removes the fade points between two clock times. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_RemoveFadePoints(ZAVI_CHANNEL *channel, unsigned long long dspclock_start,
                                                             unsigned long long dspclock_end);
/* Position, and velocity in distance units per second; null leaves either unchanged. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Set3DAttributes(ZAVI_CHANNEL *channel, const ZAVI_VECTOR *pos,
                                                            const ZAVI_VECTOR *vel);
/* The direction the cone points in. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Set3DConeOrientation(ZAVI_CHANNEL *channel, ZAVI_VECTOR *orientation);
/* The sound cone: full angles in degrees and the volume outside. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Set3DConeSettings(ZAVI_CHANNEL *channel, float insideconeangle,
                                                              float outsideconeangle, float outsidevolume);
/* A rolloff curve of (distance, volume) points in rising distance, kept by pointer; null removes it. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Set3DCustomRolloff(ZAVI_CHANNEL *channel, ZAVI_VECTOR *points,
                                                               int numpoints);
/* A distance low-pass of the host's level instead of the rolloff's; centerfreq 0 for the system's. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Set3DDistanceFilter(ZAVI_CHANNEL *channel, ZAVI_BOOL custom,
                                                                float customlevel, float centerfreq);
/* Scale of the Doppler shift, 0 to 5. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Set3DDopplerLevel(ZAVI_CHANNEL *channel, float level);
/* Blend from the 2D mix (0) to the 3D pan (1). */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Set3DLevel(ZAVI_CHANNEL *channel, float level);
/* Where rolloff begins and where it ends. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Set3DMinMaxDistance(ZAVI_CHANNEL *channel, float mindistance,
                                                                float maxdistance);
/* The host's own occlusion, 0 to 1, of the direct and the reverb path. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Set3DOcclusion(ZAVI_CHANNEL *channel, float directocclusion,
                                                           float reverbocclusion);
/* Spread of a multichannel source's speakers in degrees, 0 to 360. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Set3DSpread(ZAVI_CHANNEL *channel, float angle);
/* The callback for end, virtual voice, sync point and occlusion events; null for none. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetCallback(ZAVI_CHANNEL *channel, ZAVI_CHANNELCONTROL_CALLBACK callback);
/* Moves the channel into another group. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetChannelGroup(ZAVI_CHANNEL *channel, ZAVI_CHANNELGROUP *channelgroup);
/* Delays start and end to parent clock times (0: none); stopchannels makes the end stop the channels. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetDelay(ZAVI_CHANNEL *channel, unsigned long long dspclock_start,
                                                     unsigned long long dspclock_end, ZAVI_BOOL stopchannels);
/* Moves a unit of the chain to another index. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetDSPIndex(ZAVI_CHANNEL *channel, ZAVI_DSP *dsp, int index);
/* Ramps from the current volume to volume, reaching it at the clock time. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetFadePointRamp(ZAVI_CHANNEL *channel, unsigned long long dspclock,
                                                             float volume);
/* Playback rate in Hz. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetFrequency(ZAVI_CHANNEL *channel, float frequency);
/* Loops to play; -1 for ever, 0 once. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetLoopCount(ZAVI_CHANNEL *channel, int loopcount);
/* The loop region of this channel, each end in its unit. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetLoopPoints(ZAVI_CHANNEL *channel, unsigned int loopstart,
                                                          ZAVI_TIMEUNIT loopstarttype, unsigned int loopend,
                                                          ZAVI_TIMEUNIT loopendtype);
/* Gain of the low-pass filter, 0 to 1 (a channel's; a group ignores it). */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetLowPassGain(ZAVI_CHANNEL *channel, float gain);
/* Level of each input channel (a channel's; a group ignores it). */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetMixLevelsInput(ZAVI_CHANNEL *channel, float *levels, int numlevels);
/* Level of each output speaker. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetMixLevelsOutput(ZAVI_CHANNEL *channel, float frontleft, float frontright,
                                                               float center, float lfe, float surroundleft,
                                                               float surroundright, float backleft, float backright);
/* A matrix of outchannels rows of inchannels levels, inchannel_hop apart (0: inchannels). */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetMixMatrix(ZAVI_CHANNEL *channel, float *matrix, int outchannels,
                                                         int inchannels, int inchannel_hop);
/* Changes the loop, 2D/3D and rolloff bits of the mode. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetMode(ZAVI_CHANNEL *channel, ZAVI_MODE mode);
/* Mutes or unmutes without changing the volume. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetMute(ZAVI_CHANNEL *channel, ZAVI_BOOL mute);
/* Pans a mono or stereo input, -1 left to 1 right. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetPan(ZAVI_CHANNEL *channel, float pan);
/* Pauses or resumes; a group pauses everything below it. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetPaused(ZAVI_CHANNEL *channel, ZAVI_BOOL paused);
/* Pitch multiplier; negative becomes 0. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetPitch(ZAVI_CHANNEL *channel, float pitch);
/* Moves the play position. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetPosition(ZAVI_CHANNEL *channel, unsigned int position,
                                                        ZAVI_TIMEUNIT postype);
/* Priority 0 (most important) to 256. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetPriority(ZAVI_CHANNEL *channel, int priority);
/* Send level to 3D reverb instance 0 to 3. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetReverbProperties(ZAVI_CHANNEL *channel, int instance, float wet);
/* A value of the host's own. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetUserData(ZAVI_CHANNEL *channel, void *userdata);
/* Linear volume, 0 silent, 1 unchanged; above 1 amplifies. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetVolume(ZAVI_CHANNEL *channel, float volume);
/* Whether volume changes ramp over 64 samples (the default) or jump. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_SetVolumeRamp(ZAVI_CHANNEL *channel, ZAVI_BOOL ramp);
/* Stops a channel (it returns to the pool) or a group with its channels and child groups. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Channel_Stop(ZAVI_CHANNEL *channel);

/* ChannelGroup: the methods shared with channels, and its own. */
/* Inserts a unit into the chain at index (or a ZAVI_CHANNELCONTROL_DSP_INDEX position). */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_AddDSP(ZAVI_CHANNELGROUP *channelgroup, int index, ZAVI_DSP *dsp);
/* Adds a volume point at a parent clock time; volume moves linearly between points. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_AddFadePoint(ZAVI_CHANNELGROUP *channelgroup,
                                                              unsigned long long dspclock, float volume);
/* Makes group a child; optionally passes on the clock and returns the new connection. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_AddGroup(ZAVI_CHANNELGROUP *channelgroup, ZAVI_CHANNELGROUP *group,
                                                          ZAVI_BOOL propagatedspclock, ZAVI_DSPCONNECTION **connection);
/* Position and velocity. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Get3DAttributes(ZAVI_CHANNELGROUP *channelgroup, ZAVI_VECTOR *pos,
                                                                 ZAVI_VECTOR *vel);
/* The direction the cone points in. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Get3DConeOrientation(ZAVI_CHANNELGROUP *channelgroup,
                                                                      ZAVI_VECTOR *orientation);
/* The sound cone. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Get3DConeSettings(ZAVI_CHANNELGROUP *channelgroup,
                                                                   float *insideconeangle, float *outsideconeangle,
                                                                   float *outsidevolume);
/* The custom rolloff curve. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Get3DCustomRolloff(ZAVI_CHANNELGROUP *channelgroup,
                                                                    ZAVI_VECTOR **points, int *numpoints);
/* The distance filter settings. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Get3DDistanceFilter(ZAVI_CHANNELGROUP *channelgroup, ZAVI_BOOL *custom,
                                                                     float *customlevel, float *centerfreq);
/* The Doppler level. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Get3DDopplerLevel(ZAVI_CHANNELGROUP *channelgroup, float *level);
/* The 3D level. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Get3DLevel(ZAVI_CHANNELGROUP *channelgroup, float *level);
/* The rolloff range. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Get3DMinMaxDistance(ZAVI_CHANNELGROUP *channelgroup,
                                                                     float *mindistance, float *maxdistance);
/* The host's own occlusion. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Get3DOcclusion(ZAVI_CHANNELGROUP *channelgroup, float *directocclusion,
                                                                float *reverbocclusion);
/* The spread angle. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Get3DSpread(ZAVI_CHANNELGROUP *channelgroup, float *angle);
/* The effective loudness after volumes, fades, 3D and occlusion. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetAudibility(ZAVI_CHANNELGROUP *channelgroup, float *audibility);
/* A channel playing in the group. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetChannel(ZAVI_CHANNELGROUP *channelgroup, int index,
                                                            ZAVI_CHANNEL **channel);
/* The delay as set. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetDelay(ZAVI_CHANNELGROUP *channelgroup,
                                                          unsigned long long *dspclock_start,
                                                          unsigned long long *dspclock_end, ZAVI_BOOL *stopchannels);
/* The unit at a chain index. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetDSP(ZAVI_CHANNELGROUP *channelgroup, int index, ZAVI_DSP **dsp);
/* The clock of this object and of its parent, in mixer samples; takes no lock. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetDSPClock(ZAVI_CHANNELGROUP *channelgroup,
                                                             unsigned long long *dspclock,
                                                             unsigned long long *parentclock);
/* The chain index of a unit. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetDSPIndex(ZAVI_CHANNELGROUP *channelgroup, ZAVI_DSP *dsp,
                                                             int *index);
/* The fade points; with null arrays only their number. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetFadePoints(ZAVI_CHANNELGROUP *channelgroup, unsigned int *numpoints,
                                                               unsigned long long *point_dspclock, float *point_volume);
/* A child group. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetGroup(ZAVI_CHANNELGROUP *channelgroup, int index,
                                                          ZAVI_CHANNELGROUP **group);
/* Gain of the low-pass filter. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetLowPassGain(ZAVI_CHANNELGROUP *channelgroup, float *gain);
/* The matrix as set; with a null matrix only the counts. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetMixMatrix(ZAVI_CHANNELGROUP *channelgroup, float *matrix,
                                                              int *outchannels, int *inchannels, int inchannel_hop);
/* The effective mode bits. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetMode(ZAVI_CHANNELGROUP *channelgroup, ZAVI_MODE *mode);
/* Whether muted. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetMute(ZAVI_CHANNELGROUP *channelgroup, ZAVI_BOOL *mute);
/* The name, at most namelen bytes with the terminator. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetName(ZAVI_CHANNELGROUP *channelgroup, char *name, int namelen);
/* Channels playing in the group. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetNumChannels(ZAVI_CHANNELGROUP *channelgroup, int *numchannels);
/* Units in the chain, the fader included. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetNumDSPs(ZAVI_CHANNELGROUP *channelgroup, int *numdsps);
/* Child groups. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetNumGroups(ZAVI_CHANNELGROUP *channelgroup, int *numgroups);
/* The parent group; null for the master group. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetParentGroup(ZAVI_CHANNELGROUP *channelgroup,
                                                                ZAVI_CHANNELGROUP **group);
/* Whether paused. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetPaused(ZAVI_CHANNELGROUP *channelgroup, ZAVI_BOOL *paused);
/* The pitch as set. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetPitch(ZAVI_CHANNELGROUP *channelgroup, float *pitch);
/* Send level to 3D reverb instance 0 to 3. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetReverbProperties(ZAVI_CHANNELGROUP *channelgroup, int instance,
                                                                     float *wet);
/* The system the channel or group belongs to; takes no lock. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetSystemObject(ZAVI_CHANNELGROUP *channelgroup, ZAVI_SYSTEM **system);
/* The host's value. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetUserData(ZAVI_CHANNELGROUP *channelgroup, void **userdata);
/* The volume as set. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetVolume(ZAVI_CHANNELGROUP *channelgroup, float *volume);
/* Whether volume changes ramp. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_GetVolumeRamp(ZAVI_CHANNELGROUP *channelgroup, ZAVI_BOOL *ramp);
/* Whether a channel plays, or anything in a group does. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_IsPlaying(ZAVI_CHANNELGROUP *channelgroup, ZAVI_BOOL *isplaying);
/* Frees the group; its child groups move to the master group, which cannot be released. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Release(ZAVI_CHANNELGROUP *channelgroup);
/* Takes a unit out of the chain. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_RemoveDSP(ZAVI_CHANNELGROUP *channelgroup, ZAVI_DSP *dsp);
/* Removes the fade points between two clock times. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_RemoveFadePoints(ZAVI_CHANNELGROUP *channelgroup,
                                                                  unsigned long long dspclock_start,
                                                                  unsigned long long dspclock_end);
/* Position, and velocity in distance units per second; null leaves either unchanged. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Set3DAttributes(ZAVI_CHANNELGROUP *channelgroup,
                                                                 const ZAVI_VECTOR *pos, const ZAVI_VECTOR *vel);
/* The direction the cone points in. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Set3DConeOrientation(ZAVI_CHANNELGROUP *channelgroup,
                                                                      ZAVI_VECTOR *orientation);
/* The sound cone: full angles in degrees and the volume outside. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Set3DConeSettings(ZAVI_CHANNELGROUP *channelgroup,
                                                                   float insideconeangle, float outsideconeangle,
                                                                   float outsidevolume);
/* A rolloff curve of (distance, volume) points in rising distance, kept by pointer; null removes it. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Set3DCustomRolloff(ZAVI_CHANNELGROUP *channelgroup,
                                                                    ZAVI_VECTOR *points, int numpoints);
/* A distance low-pass of the host's level instead of the rolloff's; centerfreq 0 for the system's. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Set3DDistanceFilter(ZAVI_CHANNELGROUP *channelgroup, ZAVI_BOOL custom,
                                                                     float customlevel, float centerfreq);
/* Scale of the Doppler shift, 0 to 5. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Set3DDopplerLevel(ZAVI_CHANNELGROUP *channelgroup, float level);
/* Blend from the 2D mix (0) to the 3D pan (1). */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Set3DLevel(ZAVI_CHANNELGROUP *channelgroup, float level);
/* Where rolloff begins and where it ends. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Set3DMinMaxDistance(ZAVI_CHANNELGROUP *channelgroup, float mindistance,
                                                                     float maxdistance);
/* The host's own occlusion, 0 to 1, of the direct and the reverb path. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Set3DOcclusion(ZAVI_CHANNELGROUP *channelgroup, float directocclusion,
                                                                float reverbocclusion);
/* Spread of a multichannel source's speakers in degrees, 0 to 360. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Set3DSpread(ZAVI_CHANNELGROUP *channelgroup, float angle);
/* The callback for end, virtual voice, sync point and occlusion events; null for none. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_SetCallback(ZAVI_CHANNELGROUP *channelgroup,
                                                             ZAVI_CHANNELCONTROL_CALLBACK callback);
/* Delays start and end to parent clock times (0: none); stopchannels makes the end stop the channels. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_SetDelay(ZAVI_CHANNELGROUP *channelgroup,
                                                          unsigned long long dspclock_start,
                                                          unsigned long long dspclock_end, ZAVI_BOOL stopchannels);
/* Moves a unit of the chain to another index. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_SetDSPIndex(ZAVI_CHANNELGROUP *channelgroup, ZAVI_DSP *dsp, int index);
/* Ramps from the current volume to volume, reaching it at the clock time. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_SetFadePointRamp(ZAVI_CHANNELGROUP *channelgroup,
                                                                  unsigned long long dspclock, float volume);
/* Gain of the low-pass filter, 0 to 1 (a channel's; a group ignores it). */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_SetLowPassGain(ZAVI_CHANNELGROUP *channelgroup, float gain);
/* Level of each input channel (a channel's; a group ignores it). */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_SetMixLevelsInput(ZAVI_CHANNELGROUP *channelgroup, float *levels,
                                                                   int numlevels);
/* Level of each output speaker. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_SetMixLevelsOutput(ZAVI_CHANNELGROUP *channelgroup, float frontleft,
                                                                    float frontright, float center, float lfe,
                                                                    float surroundleft, float surroundright,
                                                                    float backleft, float backright);
/* A matrix of outchannels rows of inchannels levels, inchannel_hop apart (0: inchannels). */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_SetMixMatrix(ZAVI_CHANNELGROUP *channelgroup, float *matrix,
                                                              int outchannels, int inchannels, int inchannel_hop);
/* Changes the loop, 2D/3D and rolloff bits of the mode. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_SetMode(ZAVI_CHANNELGROUP *channelgroup, ZAVI_MODE mode);
/* Mutes or unmutes without changing the volume. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_SetMute(ZAVI_CHANNELGROUP *channelgroup, ZAVI_BOOL mute);
/* Pans a mono or stereo input, -1 left to 1 right. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_SetPan(ZAVI_CHANNELGROUP *channelgroup, float pan);
/* Pauses or resumes; a group pauses everything below it. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_SetPaused(ZAVI_CHANNELGROUP *channelgroup, ZAVI_BOOL paused);
/* Pitch multiplier; negative becomes 0. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_SetPitch(ZAVI_CHANNELGROUP *channelgroup, float pitch);
/* Send level to 3D reverb instance 0 to 3. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_SetReverbProperties(ZAVI_CHANNELGROUP *channelgroup, int instance,
                                                                     float wet);
/* A value of the host's own. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_SetUserData(ZAVI_CHANNELGROUP *channelgroup, void *userdata);
/* Linear volume, 0 silent, 1 unchanged; above 1 amplifies. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_SetVolume(ZAVI_CHANNELGROUP *channelgroup, float volume);
/* Whether volume changes ramp over 64 samples (the default) or jump. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_SetVolumeRamp(ZAVI_CHANNELGROUP *channelgroup, ZAVI_BOOL ramp);
/* Stops a channel (it returns to the pool) or a group with its channels and child groups. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_ChannelGroup_Stop(ZAVI_CHANNELGROUP *channelgroup);

/* Geometry */
/* Adds a flat convex polygon with its occlusion; polygonindex may be null. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Geometry_AddPolygon(ZAVI_GEOMETRY *geometry, float directocclusion,
                                                        float reverbocclusion, ZAVI_BOOL doublesided, int numvertices,
                                                        const ZAVI_VECTOR *vertices, int *polygonindex);
/* Whether the geometry occludes. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Geometry_GetActive(ZAVI_GEOMETRY *geometry, ZAVI_BOOL *active);
/* The capacities given at creation. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Geometry_GetMaxPolygons(ZAVI_GEOMETRY *geometry, int *maxpolygons,
                                                            int *maxvertices);
/* Polygons added. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Geometry_GetNumPolygons(ZAVI_GEOMETRY *geometry, int *numpolygons);
/* A polygon's occlusion and sidedness. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Geometry_GetPolygonAttributes(ZAVI_GEOMETRY *geometry, int index,
                                                                  float *directocclusion, float *reverbocclusion,
                                                                  ZAVI_BOOL *doublesided);
/* A polygon's vertex count. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Geometry_GetPolygonNumVertices(ZAVI_GEOMETRY *geometry, int index,
                                                                   int *numvertices);
/* A vertex in object space. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Geometry_GetPolygonVertex(ZAVI_GEOMETRY *geometry, int index, int vertexindex,
                                                              ZAVI_VECTOR *vertex);
/* The object's position in the world. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Geometry_GetPosition(ZAVI_GEOMETRY *geometry, ZAVI_VECTOR *position);
/* The object's orientation. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Geometry_GetRotation(ZAVI_GEOMETRY *geometry, ZAVI_VECTOR *forward,
                                                         ZAVI_VECTOR *up);
/* The object's scale. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Geometry_GetScale(ZAVI_GEOMETRY *geometry, ZAVI_VECTOR *scale);
/* The host's value. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Geometry_GetUserData(ZAVI_GEOMETRY *geometry, void **userdata);
/* Frees the geometry. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Geometry_Release(ZAVI_GEOMETRY *geometry);
/* Writes the geometry block into data, datasize bytes; with null data only measures datasize. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Geometry_Save(ZAVI_GEOMETRY *geometry, void *data, int *datasize);
/* Switches occlusion by this geometry on or off. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Geometry_SetActive(ZAVI_GEOMETRY *geometry, ZAVI_BOOL active);
/* A polygon's occlusion and sidedness. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Geometry_SetPolygonAttributes(ZAVI_GEOMETRY *geometry, int index,
                                                                  float directocclusion, float reverbocclusion,
                                                                  ZAVI_BOOL doublesided);
/* Moves a vertex, in object space. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Geometry_SetPolygonVertex(ZAVI_GEOMETRY *geometry, int index, int vertexindex,
                                                              const ZAVI_VECTOR *vertex);
/* The object's position in the world. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Geometry_SetPosition(ZAVI_GEOMETRY *geometry, const ZAVI_VECTOR *position);
/* The object's orientation, two perpendicular unit vectors. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Geometry_SetRotation(ZAVI_GEOMETRY *geometry, const ZAVI_VECTOR *forward,
                                                         const ZAVI_VECTOR *up);
/* The object's scale. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Geometry_SetScale(ZAVI_GEOMETRY *geometry, const ZAVI_VECTOR *scale);
/* A value of the host's own. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Geometry_SetUserData(ZAVI_GEOMETRY *geometry, void *userdata);

/* Reverb3D */
/* The zone's centre and its full and fade-out radii. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Reverb3D_Get3DAttributes(ZAVI_REVERB3D *reverb3d, ZAVI_VECTOR *position,
                                                             float *mindistance, float *maxdistance);
/* Whether the zone takes part. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Reverb3D_GetActive(ZAVI_REVERB3D *reverb3d, ZAVI_BOOL *active);
/* The zone's reverb. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Reverb3D_GetProperties(ZAVI_REVERB3D *reverb3d, ZAVI_REVERB_PROPERTIES *properties);
/* The host's value. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Reverb3D_GetUserData(ZAVI_REVERB3D *reverb3d, void **userdata);
/* Frees the zone. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Reverb3D_Release(ZAVI_REVERB3D *reverb3d);
/* Centre; full reverb within mindistance, none beyond maxdistance. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Reverb3D_Set3DAttributes(ZAVI_REVERB3D *reverb3d, const ZAVI_VECTOR *position,
                                                             float mindistance, float maxdistance);
/* Whether the zone takes part. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Reverb3D_SetActive(ZAVI_REVERB3D *reverb3d, ZAVI_BOOL active);
/* The zone's reverb. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Reverb3D_SetProperties(ZAVI_REVERB3D *reverb3d,
                                                           const ZAVI_REVERB_PROPERTIES *properties);
/* A value of the host's own. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_Reverb3D_SetUserData(ZAVI_REVERB3D *reverb3d, void *userdata);

/* ======== DSP and DSPConnection ======== */

/* Connects input's output into this unit; connection receives the new connection. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_AddInput(ZAVI_DSP *dsp, ZAVI_DSP *input, ZAVI_DSPCONNECTION **connection,
                                                 ZAVI_DSPCONNECTION_TYPE type);
/* As addInput with a connection made by System::createDSPConnection, which keeps its type. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_AddInputPreallocated(ZAVI_DSP *dsp, ZAVI_DSP *input,
                                                             ZAVI_DSPCONNECTION **connection);
/* Removes all input or output connections, or both. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_DisconnectAll(ZAVI_DSP *dsp, ZAVI_BOOL inputs, ZAVI_BOOL outputs);
/* Removes the connections between this unit and target, or only the one given. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_DisconnectFrom(ZAVI_DSP *dsp, ZAVI_DSP *target, ZAVI_DSPCONNECTION *connection);
/* Whether the unit takes part in mixing. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetActive(ZAVI_DSP *dsp, ZAVI_BOOL *active);
/* Whether the unit passes its input on unprocessed. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetBypass(ZAVI_DSP *dsp, ZAVI_BOOL *bypass);
/* Microseconds of the last block, alone and with its inputs; needs ZAVI_INIT_PROFILE_ENABLE. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetCPUUsage(ZAVI_DSP *dsp, unsigned int *exclusive, unsigned int *inclusive);
/* The output format set with setChannelFormat. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetChannelFormat(ZAVI_DSP *dsp, ZAVI_CHANNELMASK *channelmask, int *numchannels,
                                                         ZAVI_SPEAKERMODE *source_speakermode);
/* The first data parameter of a data type. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetDataParameterIndex(ZAVI_DSP *dsp, int datatype, int *index);
/* Whether the unit has no audio to process. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetIdle(ZAVI_DSP *dsp, ZAVI_BOOL *idle);
/* Name (32 bytes), version, channels and configuration window size; each output optional. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetInfo(ZAVI_DSP *dsp, char *name, unsigned int *version, int *channels,
                                                int *configwidth, int *configheight);
/* The index-th input unit and its connection. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetInput(ZAVI_DSP *dsp, int index, ZAVI_DSP **input,
                                                 ZAVI_DSPCONNECTION **inputconnection);
/* Whether input and output are metered. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetMeteringEnabled(ZAVI_DSP *dsp, ZAVI_BOOL *inputEnabled,
                                                           ZAVI_BOOL *outputEnabled);
/* Peak and RMS levels since the last update; each output optional. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetMeteringInfo(ZAVI_DSP *dsp, ZAVI_DSP_METERING_INFO *inputInfo,
                                                        ZAVI_DSP_METERING_INFO *outputInfo);
/* Input connections of every kind. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetNumInputs(ZAVI_DSP *dsp, int *numinputs);
/* Output connections of every kind. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetNumOutputs(ZAVI_DSP *dsp, int *numoutputs);
/* Parameters of the unit. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetNumParameters(ZAVI_DSP *dsp, int *numparams);
/* The index-th unit this one feeds, and the connection. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetOutput(ZAVI_DSP *dsp, int index, ZAVI_DSP **output,
                                                  ZAVI_DSPCONNECTION **outputconnection);
/* The format the unit would produce from an input format. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetOutputChannelFormat(ZAVI_DSP *dsp, ZAVI_CHANNELMASK inmask, int inchannels,
                                                               ZAVI_SPEAKERMODE inspeakermode,
                                                               ZAVI_CHANNELMASK *outmask, int *outchannels,
                                                               ZAVI_SPEAKERMODE *outspeakermode);
/* A bool parameter and its text. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetParameterBool(ZAVI_DSP *dsp, int index, ZAVI_BOOL *value, char *valuestr,
                                                         int valuestrlen);
/* A data parameter and its text. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetParameterData(ZAVI_DSP *dsp, int index, void **data, unsigned int *length,
                                                         char *valuestr, int valuestrlen);
/* A float parameter and its text. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetParameterFloat(ZAVI_DSP *dsp, int index, float *value, char *valuestr,
                                                          int valuestrlen);
/* The description of a parameter. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetParameterInfo(ZAVI_DSP *dsp, int index, ZAVI_DSP_PARAMETER_DESC **desc);
/* An int parameter and its text. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetParameterInt(ZAVI_DSP *dsp, int index, int *value, char *valuestr,
                                                        int valuestrlen);
/* The system that owns the unit. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetSystemObject(ZAVI_DSP *dsp, ZAVI_SYSTEM **system);
/* The built-in type, or ZAVI_DSP_TYPE_UNKNOWN. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetType(ZAVI_DSP *dsp, ZAVI_DSP_TYPE *type);
/* The host's pointer set with setUserData. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetUserData(ZAVI_DSP *dsp, void **userdata);
/* The wet/dry levels last set. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_GetWetDryMix(ZAVI_DSP *dsp, float *prewet, float *postwet, float *dry);
/* Disconnects the unit and frees it after the next mix block. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_Release(ZAVI_DSP *dsp);
/* Clears the unit's history, for example its delay lines. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_Reset(ZAVI_DSP *dsp);
/* Takes the unit into mixing or out of it. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_SetActive(ZAVI_DSP *dsp, ZAVI_BOOL active);
/* Passes the input on unprocessed, or processes again. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_SetBypass(ZAVI_DSP *dsp, ZAVI_BOOL bypass);
/* The host's callback on this unit. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_SetCallback(ZAVI_DSP *dsp, ZAVI_DSP_CALLBACK callback);
/* Forces the unit's output format. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_SetChannelFormat(ZAVI_DSP *dsp, ZAVI_CHANNELMASK channelmask, int numchannels,
                                                         ZAVI_SPEAKERMODE source_speakermode);
/* Meters input and output. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_SetMeteringEnabled(ZAVI_DSP *dsp, ZAVI_BOOL inputEnabled,
                                                           ZAVI_BOOL outputEnabled);
/* Sets a bool parameter. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_SetParameterBool(ZAVI_DSP *dsp, int index, ZAVI_BOOL value);
/* Sets a data parameter. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_SetParameterData(ZAVI_DSP *dsp, int index, void *data, unsigned int length);
/* Sets a float parameter, clamped to its range. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_SetParameterFloat(ZAVI_DSP *dsp, int index, float value);
/* Sets an int parameter, clamped to its range. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_SetParameterInt(ZAVI_DSP *dsp, int index, int value);
/* A pointer of the host's. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_SetUserData(ZAVI_DSP *dsp, void *userdata);
/* Levels of the input into the unit, of its output and of the input around it; ramped. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_SetWetDryMix(ZAVI_DSP *dsp, float prewet, float postwet, float dry);
/* Shows or hides the unit's configuration window in the host's window. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSP_ShowConfigDialog(ZAVI_DSP *dsp, void *hwnd, ZAVI_BOOL show);

/* The unit whose output the connection carries. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSPConnection_GetInput(ZAVI_DSPCONNECTION *dspconnection, ZAVI_DSP **input);
/* The level last set. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSPConnection_GetMix(ZAVI_DSPCONNECTION *dspconnection, float *volume);
/* The matrix last set, one row of inchannel_hop floats per output channel. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSPConnection_GetMixMatrix(ZAVI_DSPCONNECTION *dspconnection, float *matrix,
                                                               int *outchannels, int *inchannels, int inchannel_hop);
/* The unit the connection feeds. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSPConnection_GetOutput(ZAVI_DSPCONNECTION *dspconnection, ZAVI_DSP **output);
/* Which input of the output unit the connection feeds. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSPConnection_GetType(ZAVI_DSPCONNECTION *dspconnection,
                                                          ZAVI_DSPCONNECTION_TYPE *type);
/* The host's pointer set with setUserData. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSPConnection_GetUserData(ZAVI_DSPCONNECTION *dspconnection, void **userdata);
/* The level, ramped over 64 samples from the next block. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSPConnection_SetMix(ZAVI_DSPCONNECTION *dspconnection, float volume);
/* A matrix [output][input] in place of the level's default, ramped; null goes back to the default. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSPConnection_SetMixMatrix(ZAVI_DSPCONNECTION *dspconnection, float *matrix,
                                                               int outchannels, int inchannels, int inchannel_hop);
/* A pointer of the host's. */
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_DSPConnection_SetUserData(ZAVI_DSPCONNECTION *dspconnection, void *userdata);

#ifdef __cplusplus
}
#endif

#endif /* ZAVI_H */
