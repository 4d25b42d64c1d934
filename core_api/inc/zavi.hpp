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



// ======== ChannelControl, Channel, ChannelGroup, Geometry and Reverb3D ========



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
