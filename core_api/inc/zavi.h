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
                                                    ZAVI_MEMORY_FREE_CALLBACK userfree, ZAVI_MEMORY_TYPE memtypeflags);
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
                                                       ZAVI_THREAD_PRIORITY priority, ZAVI_THREAD_STACK_SIZE stacksize);



/* ======== System ======== */

/* Creates a system; pass ZAVI_VERSION, the version of the header the host was built with. */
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
                                                               struct ZAVI_REVERB_PROPERTIES *prop);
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
ZAVI_API ZAVI_RESULT ZAVI_CALL ZAVI_System_SetFileSystem(ZAVI_SYSTEM *system, ZAVI_FILE_OPEN_CALLBACK useropen,
                                                         ZAVI_FILE_CLOSE_CALLBACK userclose,
                                                         ZAVI_FILE_READ_CALLBACK userread,
                                                         ZAVI_FILE_SEEK_CALLBACK userseek,
                                                         ZAVI_FILE_ASYNCREAD_CALLBACK userasyncread,
                                                         ZAVI_FILE_ASYNCCANCEL_CALLBACK userasynccancel,
                                                         int blockalign);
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
                                                               const struct ZAVI_REVERB_PROPERTIES *prop);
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



/* ======== Channel, ChannelGroup, Geometry and Reverb3D ======== */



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
