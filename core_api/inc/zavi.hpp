// zavi.hpp: the C++ interface of the ZAVI audio engine. The classes are handles: a host never
// creates or deletes them, it receives them from the system and releases them with release().
#ifndef ZAVI_HPP
#define ZAVI_HPP

#include "zavi_common.h"
#include "zavi_errors.h"

namespace ZAVI
{
class System;
class Sound;
class SoundGroup;
class ChannelControl;
class Channel;
class ChannelGroup;
class DSP;
class DSPConnection;
class Geometry;
class Reverb3D;

// ======== Free functions ========

// Whether a failed internal check would stop in a debugger: true while no disableAssert is pending.
ZAVI_API bool breakEnabled();
// Keeps failed internal checks from asking for a debugger, until the matching enableAssert.
ZAVI_API void disableAssert();
// Undoes one disableAssert.
ZAVI_API void enableAssert();

// ======== System ========

// One mixing engine: its output, its DSP graph and everything created from it. Made with ZAVI_System_Create, ended
// with release().
class System
{
public:
    // Routes a channel group to an auxiliary port of the output; with passThru it is also heard in the main mix.
    ZAVI_API ZAVI_RESULT attachChannelGroupToPort(ZAVI_PORT_TYPE portType, ZAVI_PORT_INDEX portIndex,
                                                  ChannelGroup *channelgroup, bool passThru);
    // Observers called after the engine's own file open, close, read and seek; null removes one.
    ZAVI_API ZAVI_RESULT attachFileSystem(ZAVI_FILE_OPEN_CALLBACK useropen, ZAVI_FILE_CLOSE_CALLBACK userclose,
                                          ZAVI_FILE_READ_CALLBACK userread, ZAVI_FILE_SEEK_CALLBACK userseek);
    // Stops mixing and frees what init made; the system may be initialised again.
    ZAVI_API ZAVI_RESULT close();
    // A new channel group, routed into the master group.
    ZAVI_API ZAVI_RESULT createChannelGroup(const char *name, ChannelGroup **channelgroup);
    // A unit from the host's own description, which the unit copies.
    ZAVI_API ZAVI_RESULT createDSP(const ZAVI_DSP_DESCRIPTION *description, DSP **dsp);
    // A unit of a registered or loaded DSP plug-in.
    ZAVI_API ZAVI_RESULT createDSPByPlugin(unsigned int handle, DSP **dsp);
    // A unit of one of the built-in types.
    ZAVI_API ZAVI_RESULT createDSPByType(ZAVI_DSP_TYPE type, DSP **dsp);
    // A connection of a type 0 to 3 for DSP::addInput with ZAVI_DSPCONNECTION_TYPE_PREALLOCATED.
    ZAVI_API ZAVI_RESULT createDSPConnection(ZAVI_DSPCONNECTION_TYPE type, DSPConnection **connection);
    // An empty occlusion geometry with room for the given polygons and vertices.
    ZAVI_API ZAVI_RESULT createGeometry(int maxpolygons, int maxvertices, Geometry **geometry);
    // A 3D reverb zone.
    ZAVI_API ZAVI_RESULT createReverb3D(Reverb3D **reverb);
    // A sound from a file, a URL or memory; decoded into memory unless the mode asks for a stream.
    ZAVI_API ZAVI_RESULT createSound(const char *name_or_data, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *exinfo,
                                     Sound **sound);
    // A new sound group.
    ZAVI_API ZAVI_RESULT createSoundGroup(const char *name, SoundGroup **soundgroup);
    // As createSound with ZAVI_CREATESTREAM: decoded while it plays.
    ZAVI_API ZAVI_RESULT createStream(const char *name_or_data, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *exinfo,
                                      Sound **sound);
    // Routes a group back from its port into the main mix.
    ZAVI_API ZAVI_RESULT detachChannelGroupFromPort(ChannelGroup *channelgroup);
    // Position, velocity and orientation of a listener; each output optional.
    ZAVI_API ZAVI_RESULT get3DListenerAttributes(int listener, ZAVI_VECTOR *pos, ZAVI_VECTOR *vel, ZAVI_VECTOR *forward,
                                                 ZAVI_VECTOR *up);
    // Listeners in use.
    ZAVI_API ZAVI_RESULT get3DNumListeners(int *numlisteners);
    // The three global 3D factors; each output optional.
    ZAVI_API ZAVI_RESULT get3DSettings(float *dopplerscale, float *distancefactor, float *rolloffscale);
    // The first settings->cbSize bytes of the advanced settings.
    ZAVI_API ZAVI_RESULT getAdvancedSettings(ZAVI_ADVANCEDSETTINGS *settings);
    // Smoothed CPU use of mixing, streaming, geometry, update and convolution.
    ZAVI_API ZAVI_RESULT getCPUUsage(ZAVI_CPU_USAGE *usage);
    // The channel of an index, whatever it plays.
    ZAVI_API ZAVI_RESULT getChannel(int channelid, Channel **channel);
    // Channels playing, and of those the real ones; each output optional.
    ZAVI_API ZAVI_RESULT getChannelsPlaying(int *channels, int *realchannels);
    // Mix block length in samples and number of blocks.
    ZAVI_API ZAVI_RESULT getDSPBufferSize(unsigned int *bufferlength, int *numbuffers);
    // The description of a registered DSP plug-in.
    ZAVI_API ZAVI_RESULT getDSPInfoByPlugin(unsigned int handle, const ZAVI_DSP_DESCRIPTION **description);
    // The description of a built-in DSP type.
    ZAVI_API ZAVI_RESULT getDSPInfoByType(ZAVI_DSP_TYPE type, const ZAVI_DSP_DESCRIPTION **description);
    // The default up- or down-mix, one row of matrixhop floats per target channel (0: the source count).
    ZAVI_API ZAVI_RESULT getDefaultMixMatrix(ZAVI_SPEAKERMODE sourcespeakermode, ZAVI_SPEAKERMODE targetspeakermode,
                                             float *matrix, int matrixhop);
    // The selected output driver.
    ZAVI_API ZAVI_RESULT getDriver(int *driver);
    // Name, identity and format of an output driver; each output optional.
    ZAVI_API ZAVI_RESULT getDriverInfo(int id, char *name, int namelen, ZAVI_GUID *guid, int *systemrate,
                                       ZAVI_SPEAKERMODE *speakermode, int *speakermodechannels);
    // Bytes read from files for samples, streams and everything else.
    ZAVI_API ZAVI_RESULT getFileUsage(long long *sampleBytesRead, long long *streamBytesRead,
                                      long long *otherBytesRead);
    // Direct and reverb occlusion between two points.
    ZAVI_API ZAVI_RESULT getGeometryOcclusion(const ZAVI_VECTOR *listener, const ZAVI_VECTOR *source, float *direct,
                                              float *reverb);
    // The geometry world size.
    ZAVI_API ZAVI_RESULT getGeometrySettings(float *maxworldsize);
    // The group that every channel and group ends in.
    ZAVI_API ZAVI_RESULT getMasterChannelGroup(ChannelGroup **channelgroup);
    // The group that sounds belong to by default.
    ZAVI_API ZAVI_RESULT getMasterSoundGroup(SoundGroup **soundgroup);
    // A member of the plug-in set that handle stands for.
    ZAVI_API ZAVI_RESULT getNestedPlugin(unsigned int handle, int index, unsigned int *nestedhandle);
    // The proxy of network streams.
    ZAVI_API ZAVI_RESULT getNetworkProxy(char *proxy, int proxylen);
    // The network time-out in milliseconds.
    ZAVI_API ZAVI_RESULT getNetworkTimeout(int *timeout);
    // Drivers of the selected output.
    ZAVI_API ZAVI_RESULT getNumDrivers(int *numdrivers);
    // Members of the plug-in set that handle stands for; 1 outside a set.
    ZAVI_API ZAVI_RESULT getNumNestedPlugins(unsigned int handle, int *count);
    // Registered plug-ins of a kind.
    ZAVI_API ZAVI_RESULT getNumPlugins(ZAVI_PLUGINTYPE plugintype, int *numplugins);
    // The output type in use.
    ZAVI_API ZAVI_RESULT getOutput(ZAVI_OUTPUTTYPE *output);
    // The plug-in handle of the output in use.
    ZAVI_API ZAVI_RESULT getOutputByPlugin(unsigned int *handle);
    // The output's own device object, when it offers one.
    ZAVI_API ZAVI_RESULT getOutputHandle(void **handle);
    // The handle of the index-th plug-in of a kind.
    ZAVI_API ZAVI_RESULT getPluginHandle(ZAVI_PLUGINTYPE plugintype, int index, unsigned int *handle);
    // Kind, name and version of a plug-in; each output optional.
    ZAVI_API ZAVI_RESULT getPluginInfo(unsigned int handle, ZAVI_PLUGINTYPE *plugintype, char *name, int namelen,
                                       unsigned int *version);
    // Name, identity, format and state of a recording driver; each output optional.
    ZAVI_API ZAVI_RESULT getRecordDriverInfo(int id, char *name, int namelen, ZAVI_GUID *guid, int *systemrate,
                                             ZAVI_SPEAKERMODE *speakermode, int *speakermodechannels,
                                             ZAVI_DRIVER_STATE *state);
    // Recording drivers ever seen, and those connected now.
    ZAVI_API ZAVI_RESULT getRecordNumDrivers(int *numdrivers, int *numconnected);
    // Where a driver's recording writes into its sound, in samples.
    ZAVI_API ZAVI_RESULT getRecordPosition(int id, unsigned int *position);
    // The properties of one of the four reverb instances.
    ZAVI_API ZAVI_RESULT getReverbProperties(int instance, ZAVI_REVERB_PROPERTIES *prop);
    // Real voices mixed at once.
    ZAVI_API ZAVI_RESULT getSoftwareChannels(int *numsoftwarechannels);
    // Mixer rate, speaker mode and raw speaker count; each output optional.
    ZAVI_API ZAVI_RESULT getSoftwareFormat(int *samplerate, ZAVI_SPEAKERMODE *speakermode, int *numrawspeakers);
    // Channels of a speaker mode; mode 0 is the system's.
    ZAVI_API ZAVI_RESULT getSpeakerModeChannels(ZAVI_SPEAKERMODE mode, int *channels);
    // Where the 3D panner puts a speaker; each output optional.
    ZAVI_API ZAVI_RESULT getSpeakerPosition(ZAVI_SPEAKER speaker, float *x, float *y, bool *active);
    // The file buffer of new streams and its unit.
    ZAVI_API ZAVI_RESULT getStreamBufferSize(unsigned int *filebuffersize, ZAVI_TIMEUNIT *filebuffersizetype);
    // The host's pointer set with setUserData.
    ZAVI_API ZAVI_RESULT getUserData(void **userdata);
    // The library's version (ZAVI_VERSION when it matches the header) and build.
    ZAVI_API ZAVI_RESULT getVersion(unsigned int *version, unsigned int *buildnumber);
    // Starts the output and mixing with up to maxchannels channels (0 to 4095).
    ZAVI_API ZAVI_RESULT init(int maxchannels, ZAVI_INITFLAGS flags, void *extradriverdata);
    // Whether a driver records.
    ZAVI_API ZAVI_RESULT isRecording(int id, bool *recording);
    // Geometry from a block that Geometry::save wrote.
    ZAVI_API ZAVI_RESULT loadGeometry(const void *data, int datasize, Geometry **geometry);
    // Loads a plug-in library from the plug-in path; priority orders codecs.
    ZAVI_API ZAVI_RESULT loadPlugin(const char *filename, unsigned int *handle, unsigned int priority);
    // Holds the mixer between blocks until unlockDSP, for changes that must land in one block.
    ZAVI_API ZAVI_RESULT lockDSP();
    // Restarts mixing after mixerSuspend.
    ZAVI_API ZAVI_RESULT mixerResume();
    // Stops mixing and the output device, for example while the application is in the background.
    ZAVI_API ZAVI_RESULT mixerSuspend();
    // Plays a unit's output on a free channel.
    ZAVI_API ZAVI_RESULT playDSP(DSP *dsp, ChannelGroup *channelgroup, bool paused, Channel **channel);
    // Plays a sound on a free channel, in the master group unless a group is given.
    ZAVI_API ZAVI_RESULT playSound(Sound *sound, ChannelGroup *channelgroup, bool paused, Channel **channel);
    // Records from a driver into a sample sound, from its start.
    ZAVI_API ZAVI_RESULT recordStart(int id, Sound *sound, bool loop);
    // Stops a driver's recording.
    ZAVI_API ZAVI_RESULT recordStop(int id);
    // Registers the host's codec; lower priorities are probed first.
    ZAVI_API ZAVI_RESULT registerCodec(ZAVI_CODEC_DESCRIPTION *description, unsigned int *handle,
                                       unsigned int priority);
    // Registers the host's DSP type for createDSPByPlugin.
    ZAVI_API ZAVI_RESULT registerDSP(const ZAVI_DSP_DESCRIPTION *description, unsigned int *handle);
    // Registers the host's output for setOutputByPlugin.
    ZAVI_API ZAVI_RESULT registerOutput(const ZAVI_OUTPUT_DESCRIPTION *description, unsigned int *handle);
    // Closes the system and frees it with everything it made.
    ZAVI_API ZAVI_RESULT release();
    // Moves a listener; null vectors stay; forward and up are unit length and perpendicular.
    ZAVI_API ZAVI_RESULT set3DListenerAttributes(int listener, const ZAVI_VECTOR *pos, const ZAVI_VECTOR *vel,
                                                 const ZAVI_VECTOR *forward, const ZAVI_VECTOR *up);
    // Listeners in use, 1 to ZAVI_MAX_LISTENERS.
    ZAVI_API ZAVI_RESULT set3DNumListeners(int numlisteners);
    // The host's rolloff for ZAVI_3D_ROLLOFF_CUSTOM channels; null for none.
    ZAVI_API ZAVI_RESULT set3DRolloffCallback(ZAVI_3D_ROLLOFF_CALLBACK callback);
    // Doppler strength, units per metre and rolloff strength.
    ZAVI_API ZAVI_RESULT set3DSettings(float dopplerscale, float distancefactor, float rolloffscale);
    // Seldom-changed limits and tunings; "keep" fields are filled in with the current values.
    ZAVI_API ZAVI_RESULT setAdvancedSettings(ZAVI_ADVANCEDSETTINGS *settings);
    // The host's system callback and the types it receives.
    ZAVI_API ZAVI_RESULT setCallback(ZAVI_SYSTEM_CALLBACK callback, ZAVI_SYSTEM_CALLBACK_TYPE callbackmask);
    // Mix block length (rounded up to a multiple of 4) and block count; before init.
    ZAVI_API ZAVI_RESULT setDSPBufferSize(unsigned int bufferlength, int numbuffers);
    // Selects an output driver; after init the output restarts on it.
    ZAVI_API ZAVI_RESULT setDriver(int driver);
    // The host's file system in place of the operating system's; blockalign sets the file buffer size.
    ZAVI_API ZAVI_RESULT setFileSystem(ZAVI_FILE_OPEN_CALLBACK useropen, ZAVI_FILE_CLOSE_CALLBACK userclose,
                                       ZAVI_FILE_READ_CALLBACK userread, ZAVI_FILE_SEEK_CALLBACK userseek,
                                       ZAVI_FILE_ASYNCREAD_CALLBACK userasyncread,
                                       ZAVI_FILE_ASYNCCANCEL_CALLBACK userasynccancel, int blockalign);
    // The largest extent of geometry, for the octree.
    ZAVI_API ZAVI_RESULT setGeometrySettings(float maxworldsize);
    // The proxy of network streams, process-wide.
    ZAVI_API ZAVI_RESULT setNetworkProxy(const char *proxy);
    // The network time-out in milliseconds, process-wide.
    ZAVI_API ZAVI_RESULT setNetworkTimeout(int timeout);
    // Selects the output type; after init the output restarts.
    ZAVI_API ZAVI_RESULT setOutput(ZAVI_OUTPUTTYPE output);
    // Selects a registered output plug-in.
    ZAVI_API ZAVI_RESULT setOutputByPlugin(unsigned int handle);
    // The folder that loadPlugin reads from.
    ZAVI_API ZAVI_RESULT setPluginPath(const char *path);
    // The properties of one of the four reverb instances; null turns it off.
    ZAVI_API ZAVI_RESULT setReverbProperties(int instance, const ZAVI_REVERB_PROPERTIES *prop);
    // Real voices mixed at once; before init.
    ZAVI_API ZAVI_RESULT setSoftwareChannels(int numsoftwarechannels);
    // Mixer rate (0 keeps it) and speaker mode; before init.
    ZAVI_API ZAVI_RESULT setSoftwareFormat(int samplerate, ZAVI_SPEAKERMODE speakermode, int numrawspeakers);
    // Where the 3D panner puts a speaker (x right, y forward).
    ZAVI_API ZAVI_RESULT setSpeakerPosition(ZAVI_SPEAKER speaker, float x, float y, bool active);
    // The file buffer of streams created from now on.
    ZAVI_API ZAVI_RESULT setStreamBufferSize(unsigned int filebuffersize, ZAVI_TIMEUNIT filebuffersizetype);
    // A pointer of the host's, also given to the error callback.
    ZAVI_API ZAVI_RESULT setUserData(void *userdata);
    // Unloads a plug-in, or the whole set its first handle stands for.
    ZAVI_API ZAVI_RESULT unloadPlugin(unsigned int handle);
    // Lets the mixer run again after lockDSP.
    ZAVI_API ZAVI_RESULT unlockDSP();
    // Once per frame: 3D, virtual voices, callbacks and non-real-time mixing.
    ZAVI_API ZAVI_RESULT update();

private:
    System();
    System(const System &);
    ~System();
};

// ======== Sound and SoundGroup ========

// A sound: audio opened from a file, memory, the host or the network, held as a sample or
// streamed. Made by System::createSound or createStream, freed with release.
class Sound
{
public:
    // Adds a named point at an offset; channels report it as they pass it.
    ZAVI_API ZAVI_RESULT addSyncPoint(unsigned int offset, ZAVI_TIMEUNIT offsettype, const char *name,
                                      ZAVI_SYNCPOINT **point);
    // Removes a sync point of this sound.
    ZAVI_API ZAVI_RESULT deleteSyncPoint(ZAVI_SYNCPOINT *point);
    // The default cone of new channels.
    ZAVI_API ZAVI_RESULT get3DConeSettings(float *insideconeangle, float *outsideconeangle, float *outsidevolume);
    // The default custom rolloff curve of new channels.
    ZAVI_API ZAVI_RESULT get3DCustomRolloff(ZAVI_VECTOR **points, int *numpoints);
    // The default rolloff range of new channels.
    ZAVI_API ZAVI_RESULT get3DMinMaxDistance(float *min, float *max);
    // The default rate and priority of new channels.
    ZAVI_API ZAVI_RESULT getDefaults(float *frequency, int *priority);
    // What the sound is: its type, sample format, channels and bits per sample.
    ZAVI_API ZAVI_RESULT getFormat(ZAVI_SOUND_TYPE *type, ZAVI_SOUND_FORMAT *format, int *channels, int *bits);
    // The length in a time unit; 0xFFFFFFFF when endless or unknown.
    ZAVI_API ZAVI_RESULT getLength(unsigned int *length, ZAVI_TIMEUNIT lengthtype);
    // The default loop count; -1 for ever.
    ZAVI_API ZAVI_RESULT getLoopCount(int *loopcount);
    // The loop region, each end in its unit.
    ZAVI_API ZAVI_RESULT getLoopPoints(unsigned int *loopstart, ZAVI_TIMEUNIT loopstarttype, unsigned int *loopend,
                                       ZAVI_TIMEUNIT loopendtype);
    // The mode bits.
    ZAVI_API ZAVI_RESULT getMode(ZAVI_MODE *mode);
    // Volume of one channel of a song.
    ZAVI_API ZAVI_RESULT getMusicChannelVolume(int channel, float *volume);
    // Channels of a song.
    ZAVI_API ZAVI_RESULT getMusicNumChannels(int *numchannels);
    // Tempo multiplier of a song.
    ZAVI_API ZAVI_RESULT getMusicSpeed(float *speed);
    // The name, at most namelen bytes with the terminator.
    ZAVI_API ZAVI_RESULT getName(char *name, int namelen);
    // Subsounds; 0 when the sound is its own data.
    ZAVI_API ZAVI_RESULT getNumSubSounds(int *numsubsounds);
    // Sync points (of the current subsound for a stream).
    ZAVI_API ZAVI_RESULT getNumSyncPoints(int *numsyncpoints);
    // Tags, and how many changed since they were last read.
    ZAVI_API ZAVI_RESULT getNumTags(int *numtags, int *numtagsupdated);
    // Progress of a background open, the file buffer's fill, and whether a stream starves or the disk is busy.
    ZAVI_API ZAVI_RESULT getOpenState(ZAVI_OPENSTATE *openstate, unsigned int *percentbuffered, bool *starving,
                                      bool *diskbusy);
    // The sound group.
    ZAVI_API ZAVI_RESULT getSoundGroup(SoundGroup **soundgroup);
    // A subsound; a stream switches to it.
    ZAVI_API ZAVI_RESULT getSubSound(int index, Sound **subsound);
    // The sound this is a subsound of, or null.
    ZAVI_API ZAVI_RESULT getSubSoundParent(Sound **parentsound);
    // A sync point by index.
    ZAVI_API ZAVI_RESULT getSyncPoint(int index, ZAVI_SYNCPOINT **point);
    // A sync point's name and offset.
    ZAVI_API ZAVI_RESULT getSyncPointInfo(ZAVI_SYNCPOINT *point, char *name, int namelen, unsigned int *offset,
                                          ZAVI_TIMEUNIT offsettype);
    // The system the sound belongs to.
    ZAVI_API ZAVI_RESULT getSystemObject(System **system);
    // A tag by name and index, by index (null name), or the next updated one (index -1).
    ZAVI_API ZAVI_RESULT getTag(const char *name, int index, ZAVI_TAG *tag);
    // The host's value.
    ZAVI_API ZAVI_RESULT getUserData(void **userdata);
    // Exposes bytes of a sample's memory, in up to two parts when the range wraps.
    ZAVI_API ZAVI_RESULT lock(unsigned int offset, unsigned int length, void **ptr1, void **ptr2, unsigned int *len1,
                              unsigned int *len2);
    // Decodes bytes from the current read position of a stream or ZAVI_OPENONLY sound.
    ZAVI_API ZAVI_RESULT readData(void *buffer, unsigned int length, unsigned int *read);
    // Stops everything that uses the sound and frees it with its subsounds.
    ZAVI_API ZAVI_RESULT release();
    // Moves the read position of readData.
    ZAVI_API ZAVI_RESULT seekData(unsigned int pcm);
    // The default cone of new channels.
    ZAVI_API ZAVI_RESULT set3DConeSettings(float insideconeangle, float outsideconeangle, float outsidevolume);
    // The default custom rolloff curve of new channels, kept by pointer.
    ZAVI_API ZAVI_RESULT set3DCustomRolloff(ZAVI_VECTOR *points, int numpoints);
    // The default rolloff range of new channels.
    ZAVI_API ZAVI_RESULT set3DMinMaxDistance(float min, float max);
    // The default rate and priority (0 to 256) of new channels.
    ZAVI_API ZAVI_RESULT setDefaults(float frequency, int priority);
    // The default loop count; -1 for ever, 0 once.
    ZAVI_API ZAVI_RESULT setLoopCount(int loopcount);
    // The loop region, each end in its unit.
    ZAVI_API ZAVI_RESULT setLoopPoints(unsigned int loopstart, ZAVI_TIMEUNIT loopstarttype, unsigned int loopend,
                                       ZAVI_TIMEUNIT loopendtype);
    // Changes the loop, 2D/3D and rolloff bits of the mode.
    ZAVI_API ZAVI_RESULT setMode(ZAVI_MODE mode);
    // Volume of one channel of a song.
    ZAVI_API ZAVI_RESULT setMusicChannelVolume(int channel, float volume);
    // Tempo multiplier of a song, 0.01 to 100.
    ZAVI_API ZAVI_RESULT setMusicSpeed(float speed);
    // Moves the sound into a group; null for the master group.
    ZAVI_API ZAVI_RESULT setSoundGroup(SoundGroup *soundgroup);
    // A value of the host's own.
    ZAVI_API ZAVI_RESULT setUserData(void *userdata);
    // Releases what lock exposed.
    ZAVI_API ZAVI_RESULT unlock(void *ptr1, void *ptr2, unsigned int len1, unsigned int len2);

private:
    // Handles are made and destroyed by the library only.
    Sound();
    Sound(const Sound &);
    ~Sound();
};

// A group of sounds with a shared volume and a limit on how many are heard at once.
class SoundGroup
{
public:
    // How many of the group's sounds may be heard at once; -1 no limit.
    ZAVI_API ZAVI_RESULT getMaxAudible(int *maxaudible);
    // What happens at the limit.
    ZAVI_API ZAVI_RESULT getMaxAudibleBehavior(ZAVI_SOUNDGROUP_BEHAVIOR *behavior);
    // Seconds for a full fade of the mute behaviour.
    ZAVI_API ZAVI_RESULT getMuteFadeSpeed(float *speed);
    // The name, at most namelen bytes with the terminator.
    ZAVI_API ZAVI_RESULT getName(char *name, int namelen);
    // Channels playing the group's sounds.
    ZAVI_API ZAVI_RESULT getNumPlaying(int *numplaying);
    // Sounds in the group.
    ZAVI_API ZAVI_RESULT getNumSounds(int *numsounds);
    // A sound of the group.
    ZAVI_API ZAVI_RESULT getSound(int index, Sound **sound);
    // The system the group belongs to.
    ZAVI_API ZAVI_RESULT getSystemObject(System **system);
    // The host's value.
    ZAVI_API ZAVI_RESULT getUserData(void **userdata);
    // The group's volume.
    ZAVI_API ZAVI_RESULT getVolume(float *volume);
    // Frees the group; its sounds move to the master sound group.
    ZAVI_API ZAVI_RESULT release();
    // How many of the group's sounds may be heard at once; -1 no limit.
    ZAVI_API ZAVI_RESULT setMaxAudible(int maxaudible);
    // What happens at the limit.
    ZAVI_API ZAVI_RESULT setMaxAudibleBehavior(ZAVI_SOUNDGROUP_BEHAVIOR behavior);
    // Seconds for a full fade of the mute behaviour; 0 immediate.
    ZAVI_API ZAVI_RESULT setMuteFadeSpeed(float speed);
    // A value of the host's own.
    ZAVI_API ZAVI_RESULT setUserData(void *userdata);
    // The group's volume, 0 to 1, applied to every channel of its sounds.
    ZAVI_API ZAVI_RESULT setVolume(float volume);
    // Stops every channel playing the group's sounds.
    ZAVI_API ZAVI_RESULT stop();

private:
    // Handles are made and destroyed by the library only.
    SoundGroup();
    SoundGroup(const SoundGroup &);
    ~SoundGroup();
};

// ======== ChannelControl, Channel, ChannelGroup, Geometry and Reverb3D ========

// What channels and channel groups share: volume, pitch, pause, mute, mix levels, the DSP chain,
// fades and delays, 3D attributes and the callback.
class ChannelControl
{
public:
    // The system the channel or group belongs to; takes no lock.
    ZAVI_API ZAVI_RESULT getSystemObject(System **system);
    // Stops a channel (it returns to the pool) or a group with its channels and child groups.
    ZAVI_API ZAVI_RESULT stop();
    // Pauses or resumes; a group pauses everything below it.
    ZAVI_API ZAVI_RESULT setPaused(bool paused);
    // Whether paused.
    ZAVI_API ZAVI_RESULT getPaused(bool *paused);
    // Linear volume, 0 silent, 1 unchanged; above 1 amplifies.
    ZAVI_API ZAVI_RESULT setVolume(float volume);
    // The volume as set.
    ZAVI_API ZAVI_RESULT getVolume(float *volume);
    // Whether volume changes ramp over 64 samples (the default) or jump.
    ZAVI_API ZAVI_RESULT setVolumeRamp(bool ramp);
    // Whether volume changes ramp.
    ZAVI_API ZAVI_RESULT getVolumeRamp(bool *ramp);
    // The effective loudness after volumes, fades, 3D and occlusion.
    ZAVI_API ZAVI_RESULT getAudibility(float *audibility);
    // Pitch multiplier; negative becomes 0.
    ZAVI_API ZAVI_RESULT setPitch(float pitch);
    // The pitch as set.
    ZAVI_API ZAVI_RESULT getPitch(float *pitch);
    // Mutes or unmutes without changing the volume.
    ZAVI_API ZAVI_RESULT setMute(bool mute);
    // Whether muted.
    ZAVI_API ZAVI_RESULT getMute(bool *mute);
    // Send level to 3D reverb instance 0 to 3.
    ZAVI_API ZAVI_RESULT setReverbProperties(int instance, float wet);
    // Send level to 3D reverb instance 0 to 3.
    ZAVI_API ZAVI_RESULT getReverbProperties(int instance, float *wet);
    // Gain of the low-pass filter, 0 to 1 (a channel's; a group ignores it).
    ZAVI_API ZAVI_RESULT setLowPassGain(float gain);
    // Gain of the low-pass filter.
    ZAVI_API ZAVI_RESULT getLowPassGain(float *gain);
    // Changes the loop, 2D/3D and rolloff bits of the mode.
    ZAVI_API ZAVI_RESULT setMode(ZAVI_MODE mode);
    // The effective mode bits.
    ZAVI_API ZAVI_RESULT getMode(ZAVI_MODE *mode);
    // The callback for end, virtual voice, sync point and occlusion events; null for none.
    ZAVI_API ZAVI_RESULT setCallback(ZAVI_CHANNELCONTROL_CALLBACK callback);
    // Whether a channel plays, or anything in a group does.
    ZAVI_API ZAVI_RESULT isPlaying(bool *isplaying);
    // Pans a mono or stereo input, -1 left to 1 right.
    ZAVI_API ZAVI_RESULT setPan(float pan);
    // Level of each output speaker.
    ZAVI_API ZAVI_RESULT setMixLevelsOutput(float frontleft, float frontright, float center, float lfe,
                                            float surroundleft, float surroundright, float backleft, float backright);
    // Level of each input channel (a channel's; a group ignores it).
    ZAVI_API ZAVI_RESULT setMixLevelsInput(float *levels, int numlevels);
    // A matrix of outchannels rows of inchannels levels, inchannel_hop apart (0: inchannels).
    ZAVI_API ZAVI_RESULT setMixMatrix(float *matrix, int outchannels, int inchannels, int inchannel_hop);
    // The matrix as set; with a null matrix only the counts.
    ZAVI_API ZAVI_RESULT getMixMatrix(float *matrix, int *outchannels, int *inchannels, int inchannel_hop);
    // The clock of this object and of its parent, in mixer samples; takes no lock.
    ZAVI_API ZAVI_RESULT getDSPClock(unsigned long long *dspclock, unsigned long long *parentclock);
    // Delays start and end to parent clock times (0: none); stopchannels makes the end stop the channels.
    ZAVI_API ZAVI_RESULT setDelay(unsigned long long dspclock_start, unsigned long long dspclock_end,
                                  bool stopchannels);
    // The delay as set.
    ZAVI_API ZAVI_RESULT getDelay(unsigned long long *dspclock_start, unsigned long long *dspclock_end,
                                  bool *stopchannels);
    // Adds a volume point at a parent clock time; volume moves linearly between points.
    ZAVI_API ZAVI_RESULT addFadePoint(unsigned long long dspclock, float volume);
    // Ramps from the current volume to volume, reaching it at the clock time.
    ZAVI_API ZAVI_RESULT setFadePointRamp(unsigned long long dspclock, float volume);
    // Removes the fade points between two clock times.
    ZAVI_API ZAVI_RESULT removeFadePoints(unsigned long long dspclock_start, unsigned long long dspclock_end);
    // The fade points; with null arrays only their number.
    ZAVI_API ZAVI_RESULT getFadePoints(unsigned int *numpoints, unsigned long long *point_dspclock,
                                       float *point_volume);
    // Inserts a unit into the chain at index (or a ZAVI_CHANNELCONTROL_DSP_INDEX position).
    ZAVI_API ZAVI_RESULT addDSP(int index, DSP *dsp);
    // Takes a unit out of the chain.
    ZAVI_API ZAVI_RESULT removeDSP(DSP *dsp);
    // The unit at a chain index.
    ZAVI_API ZAVI_RESULT getDSP(int index, DSP **dsp);
    // Units in the chain, the fader included.
    ZAVI_API ZAVI_RESULT getNumDSPs(int *numdsps);
    // Moves a unit of the chain to another index.
    ZAVI_API ZAVI_RESULT setDSPIndex(DSP *dsp, int index);
    // The chain index of a unit.
    ZAVI_API ZAVI_RESULT getDSPIndex(DSP *dsp, int *index);
    // Position, and velocity in distance units per second; null leaves either unchanged.
    ZAVI_API ZAVI_RESULT set3DAttributes(const ZAVI_VECTOR *pos, const ZAVI_VECTOR *vel);
    // Position and velocity.
    ZAVI_API ZAVI_RESULT get3DAttributes(ZAVI_VECTOR *pos, ZAVI_VECTOR *vel);
    // Where rolloff begins and where it ends.
    ZAVI_API ZAVI_RESULT set3DMinMaxDistance(float mindistance, float maxdistance);
    // The rolloff range.
    ZAVI_API ZAVI_RESULT get3DMinMaxDistance(float *mindistance, float *maxdistance);
    // The sound cone: full angles in degrees and the volume outside.
    ZAVI_API ZAVI_RESULT set3DConeSettings(float insideconeangle, float outsideconeangle, float outsidevolume);
    // The sound cone.
    ZAVI_API ZAVI_RESULT get3DConeSettings(float *insideconeangle, float *outsideconeangle, float *outsidevolume);
    // The direction the cone points in.
    ZAVI_API ZAVI_RESULT set3DConeOrientation(ZAVI_VECTOR *orientation);
    // The direction the cone points in.
    ZAVI_API ZAVI_RESULT get3DConeOrientation(ZAVI_VECTOR *orientation);
    // A rolloff curve of (distance, volume) points in rising distance, kept by pointer; null removes it.
    ZAVI_API ZAVI_RESULT set3DCustomRolloff(ZAVI_VECTOR *points, int numpoints);
    // The custom rolloff curve.
    ZAVI_API ZAVI_RESULT get3DCustomRolloff(ZAVI_VECTOR **points, int *numpoints);
    // The host's own occlusion, 0 to 1, of the direct and the reverb path.
    ZAVI_API ZAVI_RESULT set3DOcclusion(float directocclusion, float reverbocclusion);
    // The host's own occlusion.
    ZAVI_API ZAVI_RESULT get3DOcclusion(float *directocclusion, float *reverbocclusion);
    // Spread of a multichannel source's speakers in degrees, 0 to 360.
    ZAVI_API ZAVI_RESULT set3DSpread(float angle);
    // The spread angle.
    ZAVI_API ZAVI_RESULT get3DSpread(float *angle);
    // Blend from the 2D mix (0) to the 3D pan (1).
    ZAVI_API ZAVI_RESULT set3DLevel(float level);
    // The 3D level.
    ZAVI_API ZAVI_RESULT get3DLevel(float *level);
    // Scale of the Doppler shift, 0 to 5.
    ZAVI_API ZAVI_RESULT set3DDopplerLevel(float level);
    // The Doppler level.
    ZAVI_API ZAVI_RESULT get3DDopplerLevel(float *level);
    // A distance low-pass of the host's level instead of the rolloff's; centerfreq 0 for the system's.
    ZAVI_API ZAVI_RESULT set3DDistanceFilter(bool custom, float customlevel, float centerfreq);
    // The distance filter settings.
    ZAVI_API ZAVI_RESULT get3DDistanceFilter(bool *custom, float *customlevel, float *centerfreq);
    // A value of the host's own.
    ZAVI_API ZAVI_RESULT setUserData(void *userdata);
    // The host's value.
    ZAVI_API ZAVI_RESULT getUserData(void **userdata);

protected:
    // Handles are made and destroyed by the library only.
    ChannelControl();
    ChannelControl(const ChannelControl &);
    ~ChannelControl();
};

// A sound or DSP unit playing. The handle stays safe after the channel ends: calls then fail
// with ZAVI_ERR_BAD_HANDLE or ZAVI_ERR_CHANNEL_REUSED.
class Channel : public ChannelControl
{
public:
    // The group the channel plays in.
    ZAVI_API ZAVI_RESULT getChannelGroup(ChannelGroup **channelgroup);
    // The sound playing, or null for a unit or nothing.
    ZAVI_API ZAVI_RESULT getCurrentSound(Sound **sound);
    // Playback rate in Hz.
    ZAVI_API ZAVI_RESULT getFrequency(float *frequency);
    // The channel's index in the system's channel block.
    ZAVI_API ZAVI_RESULT getIndex(int *index);
    // Loops still to play; -1 for ever.
    ZAVI_API ZAVI_RESULT getLoopCount(int *loopcount);
    // The loop region, each end in its unit.
    ZAVI_API ZAVI_RESULT getLoopPoints(unsigned int *loopstart, ZAVI_TIMEUNIT loopstarttype, unsigned int *loopend,
                                       ZAVI_TIMEUNIT loopendtype);
    // The play position in a time unit.
    ZAVI_API ZAVI_RESULT getPosition(unsigned int *position, ZAVI_TIMEUNIT postype);
    // Priority 0 (most important) to 256.
    ZAVI_API ZAVI_RESULT getPriority(int *priority);
    // Whether the channel is virtual: tracked but not heard.
    ZAVI_API ZAVI_RESULT isVirtual(bool *isvirtual);
    // Moves the channel into another group.
    ZAVI_API ZAVI_RESULT setChannelGroup(ChannelGroup *channelgroup);
    // Playback rate in Hz.
    ZAVI_API ZAVI_RESULT setFrequency(float frequency);
    // Loops to play; -1 for ever, 0 once.
    ZAVI_API ZAVI_RESULT setLoopCount(int loopcount);
    // The loop region of this channel, each end in its unit.
    ZAVI_API ZAVI_RESULT setLoopPoints(unsigned int loopstart, ZAVI_TIMEUNIT loopstarttype, unsigned int loopend,
                                       ZAVI_TIMEUNIT loopendtype);
    // Moves the play position.
    ZAVI_API ZAVI_RESULT setPosition(unsigned int position, ZAVI_TIMEUNIT postype);
    // Priority 0 (most important) to 256.
    ZAVI_API ZAVI_RESULT setPriority(int priority);

private:
    // Handles are made and destroyed by the library only.
    Channel();
    Channel(const Channel &);
    ~Channel();
};

// A group of channels and child groups, mixed together under the master group.
class ChannelGroup : public ChannelControl
{
public:
    // Makes group a child; optionally passes on the clock and returns the new connection.
    ZAVI_API ZAVI_RESULT addGroup(ChannelGroup *group, bool propagatedspclock, DSPConnection **connection);
    // A channel playing in the group.
    ZAVI_API ZAVI_RESULT getChannel(int index, Channel **channel);
    // A child group.
    ZAVI_API ZAVI_RESULT getGroup(int index, ChannelGroup **group);
    // The name, at most namelen bytes with the terminator.
    ZAVI_API ZAVI_RESULT getName(char *name, int namelen);
    // Channels playing in the group.
    ZAVI_API ZAVI_RESULT getNumChannels(int *numchannels);
    // Child groups.
    ZAVI_API ZAVI_RESULT getNumGroups(int *numgroups);
    // The parent group; null for the master group.
    ZAVI_API ZAVI_RESULT getParentGroup(ChannelGroup **group);
    // Frees the group; its child groups move to the master group, which cannot be released.
    ZAVI_API ZAVI_RESULT release();

private:
    // Handles are made and destroyed by the library only.
    ChannelGroup();
    ChannelGroup(const ChannelGroup &);
    ~ChannelGroup();
};

// Polygons that occlude sound between listener and source.
class Geometry
{
public:
    // Adds a flat convex polygon with its occlusion; polygonindex may be null.
    ZAVI_API ZAVI_RESULT addPolygon(float directocclusion, float reverbocclusion, bool doublesided, int numvertices,
                                    const ZAVI_VECTOR *vertices, int *polygonindex);
    // Whether the geometry occludes.
    ZAVI_API ZAVI_RESULT getActive(bool *active);
    // The capacities given at creation.
    ZAVI_API ZAVI_RESULT getMaxPolygons(int *maxpolygons, int *maxvertices);
    // Polygons added.
    ZAVI_API ZAVI_RESULT getNumPolygons(int *numpolygons);
    // A polygon's occlusion and sidedness.
    ZAVI_API ZAVI_RESULT getPolygonAttributes(int index, float *directocclusion, float *reverbocclusion,
                                              bool *doublesided);
    // A polygon's vertex count.
    ZAVI_API ZAVI_RESULT getPolygonNumVertices(int index, int *numvertices);
    // A vertex in object space.
    ZAVI_API ZAVI_RESULT getPolygonVertex(int index, int vertexindex, ZAVI_VECTOR *vertex);
    // The object's position in the world.
    ZAVI_API ZAVI_RESULT getPosition(ZAVI_VECTOR *position);
    // The object's orientation.
    ZAVI_API ZAVI_RESULT getRotation(ZAVI_VECTOR *forward, ZAVI_VECTOR *up);
    // The object's scale.
    ZAVI_API ZAVI_RESULT getScale(ZAVI_VECTOR *scale);
    // The host's value.
    ZAVI_API ZAVI_RESULT getUserData(void **userdata);
    // Frees the geometry.
    ZAVI_API ZAVI_RESULT release();
    // Writes the geometry block into data, datasize bytes; with null data only measures datasize.
    ZAVI_API ZAVI_RESULT save(void *data, int *datasize);
    // Switches occlusion by this geometry on or off.
    ZAVI_API ZAVI_RESULT setActive(bool active);
    // A polygon's occlusion and sidedness.
    ZAVI_API ZAVI_RESULT setPolygonAttributes(int index, float directocclusion, float reverbocclusion,
                                              bool doublesided);
    // Moves a vertex, in object space.
    ZAVI_API ZAVI_RESULT setPolygonVertex(int index, int vertexindex, const ZAVI_VECTOR *vertex);
    // The object's position in the world.
    ZAVI_API ZAVI_RESULT setPosition(const ZAVI_VECTOR *position);
    // The object's orientation, two perpendicular unit vectors.
    ZAVI_API ZAVI_RESULT setRotation(const ZAVI_VECTOR *forward, const ZAVI_VECTOR *up);
    // The object's scale.
    ZAVI_API ZAVI_RESULT setScale(const ZAVI_VECTOR *scale);
    // A value of the host's own.
    ZAVI_API ZAVI_RESULT setUserData(void *userdata);

private:
    // Handles are made and destroyed by the library only.
    Geometry();
    Geometry(const Geometry &);
    ~Geometry();
};

// A sphere of reverb: listeners inside it hear its properties, blended with other zones.
class Reverb3D
{
public:
    // The zone's centre and its full and fade-out radii.
    ZAVI_API ZAVI_RESULT get3DAttributes(ZAVI_VECTOR *position, float *mindistance, float *maxdistance);
    // Whether the zone takes part.
    ZAVI_API ZAVI_RESULT getActive(bool *active);
    // The zone's reverb.
    ZAVI_API ZAVI_RESULT getProperties(ZAVI_REVERB_PROPERTIES *properties);
    // The host's value.
    ZAVI_API ZAVI_RESULT getUserData(void **userdata);
    // Frees the zone.
    ZAVI_API ZAVI_RESULT release();
    // Centre; full reverb within mindistance, none beyond maxdistance.
    ZAVI_API ZAVI_RESULT set3DAttributes(const ZAVI_VECTOR *position, float mindistance, float maxdistance);
    // Whether the zone takes part.
    ZAVI_API ZAVI_RESULT setActive(bool active);
    // The zone's reverb.
    ZAVI_API ZAVI_RESULT setProperties(const ZAVI_REVERB_PROPERTIES *properties);
    // A value of the host's own.
    ZAVI_API ZAVI_RESULT setUserData(void *userdata);

private:
    // Handles are made and destroyed by the library only.
    Reverb3D();
    Reverb3D(const Reverb3D &);
    ~Reverb3D();
};

// ======== DSP and DSPConnection ========

// One unit of a system's DSP graph.
class DSP
{
public:
    // Connects input's output into this unit; connection receives the new connection.
    ZAVI_API ZAVI_RESULT addInput(DSP *input, DSPConnection **connection, ZAVI_DSPCONNECTION_TYPE type);
    // As addInput with a connection made by System::createDSPConnection, which keeps its type.
    ZAVI_API ZAVI_RESULT addInputPreallocated(DSP *input, DSPConnection **connection);
    // Removes all input or output connections, or both.
    ZAVI_API ZAVI_RESULT disconnectAll(bool inputs, bool outputs);
    // Removes the connections between this unit and target, or only the one given.
    ZAVI_API ZAVI_RESULT disconnectFrom(DSP *target, DSPConnection *connection);
    // Whether the unit takes part in mixing.
    ZAVI_API ZAVI_RESULT getActive(bool *active);
    // Whether the unit passes its input on unprocessed.
    ZAVI_API ZAVI_RESULT getBypass(bool *bypass);
    // Microseconds of the last block, alone and with its inputs; needs ZAVI_INIT_PROFILE_ENABLE.
    ZAVI_API ZAVI_RESULT getCPUUsage(unsigned int *exclusive, unsigned int *inclusive);
    // The output format set with setChannelFormat.
    ZAVI_API ZAVI_RESULT getChannelFormat(ZAVI_CHANNELMASK *channelmask, int *numchannels,
                                          ZAVI_SPEAKERMODE *source_speakermode);
    // The first data parameter of a data type.
    ZAVI_API ZAVI_RESULT getDataParameterIndex(int datatype, int *index);
    // Whether the unit has no audio to process.
    ZAVI_API ZAVI_RESULT getIdle(bool *idle);
    // Name (32 bytes), version, channels and configuration window size; each output optional.
    ZAVI_API ZAVI_RESULT getInfo(char *name, unsigned int *version, int *channels, int *configwidth, int *configheight);
    // The index-th input unit and its connection.
    ZAVI_API ZAVI_RESULT getInput(int index, DSP **input, DSPConnection **inputconnection);
    // Whether input and output are metered.
    ZAVI_API ZAVI_RESULT getMeteringEnabled(bool *inputEnabled, bool *outputEnabled);
    // Peak and RMS levels since the last update; each output optional.
    ZAVI_API ZAVI_RESULT getMeteringInfo(ZAVI_DSP_METERING_INFO *inputInfo, ZAVI_DSP_METERING_INFO *outputInfo);
    // Input connections of every kind.
    ZAVI_API ZAVI_RESULT getNumInputs(int *numinputs);
    // Output connections of every kind.
    ZAVI_API ZAVI_RESULT getNumOutputs(int *numoutputs);
    // Parameters of the unit.
    ZAVI_API ZAVI_RESULT getNumParameters(int *numparams);
    // The index-th unit this one feeds, and the connection.
    ZAVI_API ZAVI_RESULT getOutput(int index, DSP **output, DSPConnection **outputconnection);
    // The format the unit would produce from an input format.
    ZAVI_API ZAVI_RESULT getOutputChannelFormat(ZAVI_CHANNELMASK inmask, int inchannels, ZAVI_SPEAKERMODE inspeakermode,
                                                ZAVI_CHANNELMASK *outmask, int *outchannels,
                                                ZAVI_SPEAKERMODE *outspeakermode);
    // A bool parameter and its text.
    ZAVI_API ZAVI_RESULT getParameterBool(int index, bool *value, char *valuestr, int valuestrlen);
    // A data parameter and its text.
    ZAVI_API ZAVI_RESULT getParameterData(int index, void **data, unsigned int *length, char *valuestr,
                                          int valuestrlen);
    // A float parameter and its text.
    ZAVI_API ZAVI_RESULT getParameterFloat(int index, float *value, char *valuestr, int valuestrlen);
    // The description of a parameter.
    ZAVI_API ZAVI_RESULT getParameterInfo(int index, ZAVI_DSP_PARAMETER_DESC **desc);
    // An int parameter and its text.
    ZAVI_API ZAVI_RESULT getParameterInt(int index, int *value, char *valuestr, int valuestrlen);
    // The system that owns the unit.
    ZAVI_API ZAVI_RESULT getSystemObject(System **system);
    // The built-in type, or ZAVI_DSP_TYPE_UNKNOWN.
    ZAVI_API ZAVI_RESULT getType(ZAVI_DSP_TYPE *type);
    // The host's pointer set with setUserData.
    ZAVI_API ZAVI_RESULT getUserData(void **userdata);
    // The wet/dry levels last set.
    ZAVI_API ZAVI_RESULT getWetDryMix(float *prewet, float *postwet, float *dry);
    // Disconnects the unit and frees it after the next mix block.
    ZAVI_API ZAVI_RESULT release();
    // Clears the unit's history, for example its delay lines.
    ZAVI_API ZAVI_RESULT reset();
    // Takes the unit into mixing or out of it.
    ZAVI_API ZAVI_RESULT setActive(bool active);
    // Passes the input on unprocessed, or processes again.
    ZAVI_API ZAVI_RESULT setBypass(bool bypass);
    // The host's callback on this unit.
    ZAVI_API ZAVI_RESULT setCallback(ZAVI_DSP_CALLBACK callback);
    // Forces the unit's output format.
    ZAVI_API ZAVI_RESULT setChannelFormat(ZAVI_CHANNELMASK channelmask, int numchannels,
                                          ZAVI_SPEAKERMODE source_speakermode);
    // Meters input and output.
    ZAVI_API ZAVI_RESULT setMeteringEnabled(bool inputEnabled, bool outputEnabled);
    // Sets a bool parameter.
    ZAVI_API ZAVI_RESULT setParameterBool(int index, bool value);
    // Sets a data parameter.
    ZAVI_API ZAVI_RESULT setParameterData(int index, void *data, unsigned int length);
    // Sets a float parameter, clamped to its range.
    ZAVI_API ZAVI_RESULT setParameterFloat(int index, float value);
    // Sets an int parameter, clamped to its range.
    ZAVI_API ZAVI_RESULT setParameterInt(int index, int value);
    // A pointer of the host's.
    ZAVI_API ZAVI_RESULT setUserData(void *userdata);
    // Levels of the input into the unit, of its output and of the input around it; ramped.
    ZAVI_API ZAVI_RESULT setWetDryMix(float prewet, float postwet, float dry);
    // Shows or hides the unit's configuration window in the host's window.
    ZAVI_API ZAVI_RESULT showConfigDialog(void *hwnd, bool show);

private:
    DSP();
    DSP(const DSP &);
    ~DSP();
};

// A link that carries one unit's output into another unit, with a level or a matrix.
class DSPConnection
{
public:
    // The unit whose output the connection carries.
    ZAVI_API ZAVI_RESULT getInput(DSP **input);
    // The level last set.
    ZAVI_API ZAVI_RESULT getMix(float *volume);
    // The matrix last set, one row of inchannel_hop floats per output channel.
    ZAVI_API ZAVI_RESULT getMixMatrix(float *matrix, int *outchannels, int *inchannels, int inchannel_hop);
    // The unit the connection feeds.
    ZAVI_API ZAVI_RESULT getOutput(DSP **output);
    // Which input of the output unit the connection feeds.
    ZAVI_API ZAVI_RESULT getType(ZAVI_DSPCONNECTION_TYPE *type);
    // The host's pointer set with setUserData.
    ZAVI_API ZAVI_RESULT getUserData(void **userdata);
    // The level, ramped over 64 samples from the next block.
    ZAVI_API ZAVI_RESULT setMix(float volume);
    // A matrix [output][input] in place of the level's default, ramped; null goes back to the default.
    ZAVI_API ZAVI_RESULT setMixMatrix(float *matrix, int outchannels, int inchannels, int inchannel_hop);
    // A pointer of the host's.
    ZAVI_API ZAVI_RESULT setUserData(void *userdata);

private:
    DSPConnection();
    DSPConnection(const DSPConnection &);
    ~DSPConnection();
};

} // namespace ZAVI

#endif // ZAVI_HPP
