// zavi_systemi.h: SystemI, the object behind a ZAVI::System handle (the handle is its address).
// One object holds everything that belongs to one system: settings, output and driver state, the
// channel block, the DSP graph's pools and command queue, the per-system locks, the callbacks,
// listeners and reverbs, and the service tables that plug-ins reach through their state records.
// Each group of that state is a record of its own, with the methods that work on it, which SystemI
// derives from (zavi_system_*.h): where the system stands (status), the locks, the stream
// thread's, the command queue, the reverbs, the 3D settings, the output, the mix format and
// clock, the callbacks, the advanced settings, the speakers, the plug-in service tables, the
// groups, the unit lists, the mixer's memory, the channel block, the return units' IDs, the
// dynamic 3D objects, the profiler, the FFT objects and convolution workers, the bank header
// cache, the capture devices and what the host chose for later. Their fields keep the names that
// the rest of the engine reads them by.
//
// SystemI itself holds the owner objects that the engine reaches directly (the plug-in factory,
// the file services, the random generator, the geometry manager) and, privately, the driver in
// use, the plug-in path, the codec pools, the update's clock and channel order, the threads'
// report and the songs.
//
// The methods are implemented in several files, by area: zavi_systemi.cpp (creation, validation,
// callbacks, suspend), zavi_systemi_thread.cpp (the main lock and the host callback bracket),
// zavi_systemi_init.cpp (init, close, release), zavi_systemi_queue.cpp (command queue),
// zavi_systemi_dspservices.cpp (codec pools, deferred releases, reverb instances),
// zavi_systemi_update.cpp, zavi_systemi_channel.cpp, zavi_systemi_driver.cpp,
// zavi_systemi_plugin.cpp, zavi_systemi_settings.cpp and zavi_systemi_settings_output.cpp (the
// host's settings), zavi_systemi_create.cpp (objects made for the host, playing),
// zavi_systemi_query.cpp (small getters and setters) and zavi_systemi_objects.cpp (what those ask
// of subsystems built later). A record's methods that its header does not hold are in its own
// zavi_system_*.cpp, or beside the service they belong to (zavi_systemi_object3d.cpp,
// zavi_systemi_fft.cpp).
#ifndef ZAVI_SYSTEMI_H
#define ZAVI_SYSTEMI_H

#include "zavi.h"
#include "zavi_codec.h"
#include "zavi_dsp.h"

#include "../dsp/zavi_pan.h"
#include "../foundation/zavi_array.h"
#include "../foundation/zavi_file.h"
#include "../foundation/zavi_freelist.h"
#include "../foundation/zavi_handle.h"
#include "../foundation/zavi_list.h"
#include "../foundation/zavi_lock.h"
#include "../foundation/zavi_map.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_thread.h"
#include "../foundation/zavi_timestamp.h"
#include "../foundation/zavi_types.h"
#include "../dsp/zavi_dsp_buffer.h"
#include "../dsp/zavi_dsp_fadepoint.h"
#include "../dsp/zavi_dsp_joblist.h"
#include "../geometry/zavi_geometry_mgr.h"
#include "zavi_channel_order.h"
#include "zavi_dsp_command_queue.h"
#include "zavi_system_3d.h"
#include "zavi_system_advanced.h"
#include "zavi_system_bank_cache.h"
#include "zavi_system_callbacks.h"
#include "zavi_system_channels.h"
#include "zavi_system_choices.h"
#include "zavi_system_locks.h"
#include "zavi_system_fft.h"
#include "zavi_system_groups.h"
#include "zavi_system_mixer_memory.h"
#include "zavi_system_mixformat.h"
#include "zavi_system_object3d.h"
#include "zavi_system_output.h"
#include "zavi_system_recording.h"
#include "zavi_system_profiler.h"
#include "zavi_system_returns.h"
#include "zavi_system_reverbs.h"
#include "zavi_system_services.h"
#include "zavi_system_speakers.h"
#include "zavi_system_status.h"
#include "zavi_system_streams.h"
#include "zavi_system_units.h"
#include "zavi_systemi_tenants.h"

#include <atomic>
#include <cstring>
#include <type_traits>

namespace ZAVI
{
class SystemI;
class Output;
class OutputSoftware;
class OutputRingBuffer;
struct RecordInfo;
struct PortInfo;
struct Object3DHandle;
struct Object3DMetadata;
class DSPI;
class DSPConnectionI;
class DSPCodecPool;
class DSPResampler;
class DownMix;
class PluginFactory;
class ChannelI;
class ChannelGroupI;
class SoundGroupI;
class SoundI;
class Sample;
class Codec;
class ReverbI;
class GeometryI;
class ExpandingPoolCore;
class FFT;
struct CodecDescriptionEx;
struct DSPDescriptionEx;

constexpr uint32_t kVersion = 0x00020313;
constexpr uint32_t kBuildNumber = 162576;
constexpr uint32_t kOldestHeaderVersion = 0x00020300;
constexpr uint32_t kNewestHeaderVersion = 0x000203FF;

constexpr int32_t kMaxChannels = 4095;
constexpr int32_t kCodecPoolKinds = 9;
constexpr int32_t kPluginPathLength = 256;

// ---- Small records of the system ----

// The random generator state that units needing noise read.
struct RandomState
{
    uint32_t word[4];

    void seed(uint32_t s)
    {
        word[0] = s;
        word[1] = ~s;
        word[2] = s * 0x2220C267u;
        word[3] = (~s) * 0xA8215EC9u;
    }

    // One xorshift128 step; the new last word.
    uint32_t next()
    {
        const uint32_t t = word[0] ^ (word[0] << 11);
        word[0] = word[1];
        word[1] = word[2];
        word[2] = word[3];
        word[3] = word[3] ^ (word[3] >> 19) ^ t ^ (t >> 8);
        return word[3];
    }
};

// The system's generator, which songs and units draw their seeds from on several threads at once:
// each step is taken whole, one thread at a time.
struct SharedRandomState
{
    void seed(uint32_t s) { state.seed(s); }
    uint32_t next()
    {
        SpinScope scope(busy);
        return state.next();
    }

    RandomState state = {};
    SpinLock busy;
};

// ---- SystemI ----

class SystemI : public SystemStatus,
                public SystemLocks,
                public SystemStreams,
                public DSPCommandQueue,
                public SystemReverbs,
                public System3D,
                public SystemOutput,
                public SystemMixFormat,
                public SystemCallbacks,
                public SystemAdvancedSettings,
                public SystemSpeakers,
                public SystemServices,
                public SystemGroups,
                public SystemUnitLists,
                public SystemMixerMemory,
                public SystemChannels,
                public SystemReturns,
                public SystemObjects3D,
                public SystemProfiler,
                public SystemFFTs,
                public SystemBankCache,
                public SystemRecording,
                public SystemChoices
{
public:
    SystemI();
    ~SystemI();
    SystemI(const SystemI &) = delete;
    SystemI &operator=(const SystemI &) = delete;

    // ---- Creation and validation ----
    // The system that a public handle names, when it stands in the system table; with a scope the
    // system's main lock is taken into it.
    static ZAVI_API ZAVI_RESULT validate(ZAVI_SYSTEM *handle, SystemI **system, class SystemLockScope *scope);
    ZAVI_SYSTEM *handle() { return reinterpret_cast<ZAVI_SYSTEM *>(this); }

    // ---- Initialisation, close and release ----
    ZAVI_RESULT init(int32_t maxChannels, uint32_t flags, void *extraDriverData);
    ZAVI_RESULT close();
    ZAVI_RESULT release();
    ZAVI_RESULT closeInternal(bool afterFailedInit);

    // ---- Locks (the critical sections are SystemLocks') ----
    ZAVI_RESULT enterMainUpdateLock();
    ZAVI_RESULT leaveMainUpdateLock();
    ZAVI_RESULT enterUserCallback(bool noBlockingCalls);
    ZAVI_RESULT leaveUserCallback();
    // True on the thread that runs a host callback of this system now.
    bool inUserCallback() const;
    // Runs a host callback inside the bracket above; one raised from inside another callback, on
    // the thread that already holds the bracket, runs directly.
    template <class Call> ZAVI_RESULT runUserCallback(Call &&call)
    {
        if (inUserCallback())
        {
            call();
            return ZAVI_OK;
        }
        ZAVI_CHECK(enterUserCallback(false));
        call();
        return leaveUserCallback();
    }
    // Takes a node out of the used list or the group update list, moving on any walk that would
    // visit it next.
    void unlinkWalked(LinkedListNode &node)
    {
        ListWalk::passing(mListWalks, &node);
        node.removeNode();
    }
    // Frees a released group now, or, while a walk or a host callback is in progress, at the end
    // of the update (freeReleasedGroups).
    void disposeReleasedGroup(ChannelGroupI *group);

    // ---- Mixer command queue ----
    // Reserves a record of size bytes; with takeLock it returns holding Lock::Queue.
    ZAVI_RESULT lockDSPQueueCmd(DSPQueueCmd **command, uint32_t size, bool takeLock);
    // Validates the record's header and, with takeLock, leaves Lock::Queue.
    ZAVI_RESULT unlockDSPQueueCmd(DSPQueueCmd *command, bool takeLock);
    // Runs every queued record on the calling thread; always 0.
    ZAVI_RESULT flushDSPQueue(bool alsoSources);
    // Posts a whole record: T derives from DSPQueueCmd and is trivially copyable; its fields
    // after the header are copied into the queue.
    template <class T> ZAVI_RESULT postDSPQueueCmd(DSPQueueCmd::Kind kind, const T &record, bool takeLock = true)
    {
        static_assert(std::is_base_of_v<DSPQueueCmd, T> && std::is_trivially_copyable_v<T>, "queue records are plain");
        DSPQueueCmd *command = nullptr;
        ZAVI_CHECK(lockDSPQueueCmd(&command, sizeof(T), takeLock));
        std::memcpy(reinterpret_cast<uint8_t *>(command) + sizeof(uint32_t),
                    reinterpret_cast<const uint8_t *>(&record) + sizeof(uint32_t), sizeof(T) - sizeof(uint32_t));
        command->setKind(kind);
        return unlockDSPQueueCmd(command, takeLock);
    }

    // ---- Update ----
    ZAVI_RESULT update();
    ZAVI_RESULT updateInternal(bool deviceWorkAllowed);
    ZAVI_RESULT update3DReverbs();
    // After a zone left the list: blends again, and gives the 3D instance back its own
    // properties when no zone is left.
    ZAVI_RESULT reverbZonesChanged();
    void sortChannelList();
    ZAVI_RESULT updateSoundGroups(uint32_t elapsedMs);
    ZAVI_RESULT updateStreams();
    // The stream pass's refill of every playing stream voice, each under Lock::StreamUpdate.
    ZAVI_RESULT refillStreamVoices();
    static void streamThreadCallback(void *system);

    // ---- Callbacks, suspend ----
    ZAVI_RESULT setCallback(ZAVI_SYSTEM_CALLBACK callback, uint32_t mask);
    static ZAVI_API ZAVI_RESULT setInternalCallback(SystemI *system, int32_t index, InternalCallback callback,
                                                    void *userData);
    ZAVI_RESULT callInternalCallback(uint32_t type, void *data1, uintptr_t data2);
    // Calls the system callback when it is registered for the type; its result is ignored.
    void callSystemCallback(uint32_t type, void *data1, void *data2);
    ZAVI_RESULT mixerSuspend();
    ZAVI_RESULT mixerResume();

    // ---- Recording (zavi_systemi_record.cpp) ----
    // The driver cache refreshed from the output at most once a second; ZAVI_ERR_NO_INIT_OR_DRIVER
    // before init, ZAVI_ERR_RECORD_DISCONNECTED while suspended. Every public recording call
    // refreshes it first.
    ZAVI_RESULT updateRecordCache();
    ZAVI_RESULT getRecordNumDrivers(int32_t *drivers, int32_t *connected);
    ZAVI_RESULT getRecordDriverInfo(int32_t driver, char *name, int32_t nameLength, ZAVI_GUID *guid, int32_t *rate,
                                    ZAVI_SPEAKERMODE *speakerMode, int32_t *channels, ZAVI_DRIVER_STATE *state);
    ZAVI_RESULT getRecordPosition(int32_t driver, unsigned int *position);
    ZAVI_RESULT isRecording(int32_t driver, bool *recording);
    // Into a sample of positive length, from startPosition; a recording on the driver stops first.
    ZAVI_RESULT recordStart(int32_t driver, SoundI *sound, uint32_t startPosition, bool loop);
    ZAVI_RESULT recordStop(int32_t driver);
    // The stop of close, the driver restart, sound release and the update: no cache refresh, so
    // it works while suspended.
    ZAVI_RESULT recordStopInternal(int32_t driver);
    // The mixer's walk once a block: every active recording's update, under Lock::Recording.
    ZAVI_RESULT updateRecordDrivers();
    // Saves and stops the recordings on connected drivers (driver stop), and starts them again.
    ZAVI_RESULT saveRecordings();
    ZAVI_RESULT restartRecordings();
    // Stops every recording into the sound (sound release).
    ZAVI_RESULT stopRecordingsInto(SoundI *sound);

    // ---- Output ports (zavi_systemi_port.cpp) ----
    ZAVI_RESULT attachChannelGroupToPort(ZAVI_PORT_TYPE type, ZAVI_PORT_INDEX index, ChannelGroupI *group,
                                         bool passThrough);
    ZAVI_RESULT detachChannelGroupFromPort(ChannelGroupI *group);

    // ---- Dynamic 3D object handles (zavi_systemi_object3d.cpp) ----
    ZAVI_RESULT allocObject3DHandle(Object3DHandle **handle);
    // Mixer thread: the record of the block being mixed, carrying the previous block's values.
    ZAVI_RESULT prepareObject3DInfo(Object3DHandle *handle, Object3DMetadata **info);
    void commitObject3DInfo(Object3DHandle *handle, Object3DMetadata *info);
    ZAVI_RESULT freeObject3DHandle(Object3DHandle *handle);
    // Removes a finished handle that the output has let go of.
    ZAVI_RESULT cleanUpObject3DHandle(Object3DHandle *handle);

    // ---- Channels and channel groups ----
    ZAVI_RESULT allocateChannel(int32_t index, ChannelI **channel);
    ZAVI_RESULT createChannelGroupInternal(const char *name, ChannelGroupI **group, bool copyName);

    // ---- Output driver management ----
    ZAVI_RESULT setOutputInternal(int32_t outputType, uint32_t handle);
    ZAVI_RESULT startDriver(int32_t driver);
    ZAVI_RESULT stopDriver();
    ZAVI_RESULT setDriverInternal(int32_t driver);
    ZAVI_RESULT createOutputResampler();
    ZAVI_RESULT createOutputRingBuffer(int32_t blocks, int32_t additionalBlocks);
    ZAVI_RESULT checkDeviceList(bool fromUpdate);
    ZAVI_RESULT getDriverInfo(int32_t driver, char *name, int32_t nameLength, ZAVI_GUID *guid, int32_t *rate,
                              ZAVI_SPEAKERMODE *speakerMode, int32_t *speakerModeChannels);
    // The GUID the output gives the driver; all bits set where it tells none (no such driver, or
    // an output without driver information).
    ZAVI_RESULT getDriverGUID(int32_t driver, ZAVI_GUID *guid);

    // ---- DSP services ----
    ZAVI_RESULT createDSPInternal(const DSPDescriptionEx *descriptionEx, const ZAVI_DSP_DESCRIPTION *description,
                                  DSPI **dsp, bool clearOut);
    ZAVI_RESULT DSPCodecPoolRegister(int32_t kind, const CodecDescriptionEx *codec, int32_t count, int32_t maxChannels);
    ZAVI_RESULT DSPCodecPoolRelease(int32_t kind);
    ZAVI_RESULT getDSPCodecPool(int32_t kind, DSPCodecPool **pool);
    ZAVI_RESULT flushDSPReleaseList();
    ZAVI_RESULT stopChannelsPlayingDSP(DSPI *dsp);
    ZAVI_RESULT setReverbPropertiesInternal(int32_t instance, const ZAVI_REVERB_PROPERTIES *properties, bool forced);
    ZAVI_RESULT updateReverbConnections(int32_t instance);

    // ---- Speaker modes and layouts ----
    ZAVI_RESULT setSpeakerMode(ZAVI_SPEAKERMODE speakerMode, int32_t speakerModeChannels);
    // Mode 0 stands for the system's; ZAVI_ERR_NO_INIT_OR_DRIVER before init,
    // ZAVI_ERR_BAD_PARAMETER for a null output or a mode outside 1..8.
    ZAVI_RESULT getChannelLayout(ZAVI_SPEAKERMODE mode, const PanLayout **layout) const;
    ZAVI_RESULT getSpeakerModeChannels(ZAVI_SPEAKERMODE mode, int32_t *channels) const;
    ZAVI_RESULT getDefaultMixMatrix(ZAVI_SPEAKERMODE sourceMode, ZAVI_SPEAKERMODE targetMode, float *matrix,
                                    int32_t matrixHop) const;
    // The default 3D speakers of the resolved mode (2 to 8); backSurround puts a 5.1 surround
    // pair at +-150 degrees instead of +-110.
    ZAVI_RESULT placeDefaultSpeakers(bool backSurround);
    ZAVI_RESULT setSpeakerPosition(ZAVI_SPEAKER speaker, float x, float y, bool active);
    ZAVI_RESULT getSpeakerPosition(ZAVI_SPEAKER speaker, float *x, float *y, bool *active) const;
    // The pan services of the DSP state records (zavi_systemi_speaker.cpp).
    static ZAVI_DSP_STATE_PAN_FUNCTIONS panServices();

    // ---- Listeners (zavi_systemi_3d.cpp; the rest of the 3D settings are System3D's) ----
    // Right-handed coordinates (ZAVI_INIT_NEGATE_Z) enter with z negated.
    ZAVI_RESULT set3DListenerAttributes(int32_t listener, const ZAVI_VECTOR *position, const ZAVI_VECTOR *velocity,
                                        const ZAVI_VECTOR *forward, const ZAVI_VECTOR *up);

    // ---- Plug-ins (zavi_systemi_plugin.cpp) ----
    // Makes the factory with every built-in registered; a failure leaves none.
    ZAVI_RESULT createPluginFactory();
    // The factory, made first when the built-ins are not registered yet.
    ZAVI_RESULT pluginFactory(PluginFactory **factory);
    ZAVI_RESULT getNumPlugins(ZAVI_PLUGINTYPE type, int32_t *count);
    ZAVI_RESULT getPluginHandle(ZAVI_PLUGINTYPE type, int32_t index, uint32_t *handle);
    ZAVI_RESULT getPluginInfo(uint32_t handle, ZAVI_PLUGINTYPE *type, char *name, int32_t nameLength,
                              uint32_t *version);
    ZAVI_RESULT getNumNestedPlugins(uint32_t handle, int32_t *count);
    ZAVI_RESULT getNestedPlugin(uint32_t handle, int32_t index, uint32_t *nestedHandle);
    ZAVI_RESULT loadPlugin(const char *fileName, uint32_t *handle, uint32_t priority);
    ZAVI_RESULT unloadPlugin(uint32_t handle);
    ZAVI_RESULT registerCodec(const ZAVI_CODEC_DESCRIPTION *description, uint32_t *handle, uint32_t priority);
    ZAVI_RESULT registerDSP(const ZAVI_DSP_DESCRIPTION *description, uint32_t *handle);
    ZAVI_RESULT registerOutput(const ZAVI_OUTPUT_DESCRIPTION *description, uint32_t *handle);
    ZAVI_RESULT setPluginPath(const char *path);
    ZAVI_RESULT getDSPInfoByPlugin(uint32_t handle, const ZAVI_DSP_DESCRIPTION **description);
    ZAVI_RESULT getDSPInfoByType(ZAVI_DSP_TYPE type, const ZAVI_DSP_DESCRIPTION **description);

    // ---- Settings and output selection (zavi_systemi_settings.cpp) ----
    // Output, driver, stream buffer, file system, network and geometry settings work at any time;
    // the software format, software channels and DSP buffer size only before init
    // (ZAVI_ERR_AFTER_INIT after).
    ZAVI_RESULT setOutput(ZAVI_OUTPUTTYPE output);
    ZAVI_RESULT setOutputByPlugin(uint32_t handle);
    ZAVI_RESULT getOutput(ZAVI_OUTPUTTYPE *output);
    ZAVI_RESULT getOutputByPlugin(uint32_t *handle);
    ZAVI_RESULT getOutputHandle(void **handle);
    // Before init the requested output is made first, so that its drivers can be listed.
    ZAVI_RESULT getNumDrivers(int32_t *count);
    ZAVI_RESULT setDriver(int32_t driver);
    ZAVI_RESULT getDriver(int32_t *driver);
    ZAVI_RESULT setSoftwareFormat(int32_t rate, ZAVI_SPEAKERMODE speakerMode, int32_t rawSpeakers);
    ZAVI_RESULT setSoftwareChannels(int32_t count);
    ZAVI_RESULT getSoftwareChannels(int32_t *count);
    ZAVI_RESULT setDSPBufferSize(uint32_t blockLength, int32_t blockCount);
    ZAVI_RESULT getDSPBufferSize(uint32_t *blockLength, int32_t *blockCount);
    ZAVI_RESULT setStreamBufferSize(uint32_t size, ZAVI_TIMEUNIT unit);
    ZAVI_RESULT getStreamBufferSize(uint32_t *size, ZAVI_TIMEUNIT *unit);
    ZAVI_RESULT setFileSystem(ZAVI_FILE_OPEN_CALLBACK open, ZAVI_FILE_CLOSE_CALLBACK close,
                              ZAVI_FILE_READ_CALLBACK read, ZAVI_FILE_SEEK_CALLBACK seek,
                              ZAVI_FILE_ASYNCREAD_CALLBACK asyncRead, ZAVI_FILE_ASYNCCANCEL_CALLBACK asyncCancel,
                              int32_t blockAlign);
    ZAVI_RESULT attachFileSystem(ZAVI_FILE_OPEN_CALLBACK open, ZAVI_FILE_CLOSE_CALLBACK close,
                                 ZAVI_FILE_READ_CALLBACK read, ZAVI_FILE_SEEK_CALLBACK seek);
    ZAVI_RESULT setNetworkProxy(const char *proxy);
    ZAVI_RESULT getNetworkProxy(char *proxy, int32_t size);
    ZAVI_RESULT setNetworkTimeout(int32_t milliseconds);
    ZAVI_RESULT getNetworkTimeout(int32_t *milliseconds);
    ZAVI_RESULT setGeometrySettings(float maxWorldSize);
    ZAVI_RESULT getGeometrySettings(float *maxWorldSize);

    // ---- Object creation and playing (zavi_systemi_create.cpp) ----
    ZAVI_RESULT createDSP(const ZAVI_DSP_DESCRIPTION *description, DSPI **dsp);
    ZAVI_RESULT createDSPByPlugin(uint32_t handle, DSPI **dsp);
    ZAVI_RESULT createDSPByType(ZAVI_DSP_TYPE type, DSPI **dsp);
    ZAVI_RESULT createDSPConnection(ZAVI_DSPCONNECTION_TYPE type, DSPConnectionI **connection);
    ZAVI_RESULT createChannelGroup(const char *name, ChannelGroupI **group);
    ZAVI_RESULT createSoundGroup(const char *name, SoundGroupI **group);
    ZAVI_RESULT createGeometry(int32_t maxPolygons, int32_t maxVertices, GeometryI **geometry);
    ZAVI_RESULT loadGeometry(const void *data, int32_t dataSize, GeometryI **geometry);
    ZAVI_RESULT createReverb3D(ReverbI **reverb);
    ZAVI_RESULT playSound(SoundI *sound, ChannelGroupI *group, bool paused, ZAVI_CHANNEL **channel);
    // Stops the recordings, channels and stream voices that use the sound (sound creation's file).
    ZAVI_RESULT stopSound(SoundI *sound);
    ZAVI_RESULT playDSP(DSPI *dsp, ChannelGroupI *group, bool paused, ZAVI_CHANNEL **channel);
    // The handle of a channel by index, whatever its generation.
    ZAVI_RESULT getChannel(int32_t index, ZAVI_CHANNEL **channel);
    // A profiler that connects out rather than listens; exported for the sibling library.
    ZAVI_API ZAVI_RESULT createClientProfile();

    // ---- Sounds (sound/zavi_sound_create.cpp, zavi_sound_build.cpp, zavi_nonblocking.cpp) ----
    ZAVI_RESULT createSound(const char *nameOrData, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *exinfo, SoundI **sound);
    ZAVI_RESULT createStream(const char *nameOrData, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *exinfo, SoundI **sound);
    // The whole road of a blocking creation, and the body of a queued background open, in which
    // *sound already holds the shell to fill.
    ZAVI_RESULT createSoundInternal(const char *nameOrData, ZAVI_MODE mode, uint32_t streamBufferSize,
                                    uint32_t streamBufferUnit, ZAVI_CREATESOUNDEXINFO *exinfo, SoundI **sound);
    // Makes the shell of a ZAVI_NONBLOCKING sound and queues its open.
    ZAVI_RESULT queueNonBlockingSound(const char *nameOrData, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *exinfo,
                                      SoundI **sound);
    // File objects for a name (the host's callbacks, a net stream or the disk) and for memory.
    ZAVI_API ZAVI_RESULT createDiskFile(const char *name, const ZAVI_CREATESOUNDEXINFO *exinfo, File **file,
                                        bool *isNetFile);
    ZAVI_API ZAVI_RESULT createMemoryFile(File **file);
    // Makes and opens the codec at a priority index on the file; ZAVI_ERR_FORMAT when it is not its
    // format.
    ZAVI_RESULT createCodec(int32_t index, ZAVI_MODE mode, ZAVI_MODE firstMode, File *file,
                            ZAVI_CREATESOUNDEXINFO *exinfo, Codec **codec, int32_t *maxChannels, int32_t *maxFrequency);
    // An empty sample for a wave format; *sample, when set, is the shell to fill.
    ZAVI_RESULT createSample(ZAVI_MODE mode, const ZAVI_CODEC_WAVEFORMAT *waveFormat, Sample **sample);

    // ---- Queries and small setters (zavi_systemi_query.cpp) ----
    static ZAVI_RESULT getVersion(uint32_t *version, uint32_t *buildNumber);
    ZAVI_RESULT getCPUUsage(ZAVI_CPU_USAGE *usage);
    ZAVI_RESULT getChannelsPlaying(int32_t *playing, int32_t *real);
    ZAVI_RESULT getFileUsage(long long *sampleBytes, long long *streamBytes, long long *otherBytes);
    ZAVI_RESULT getMasterChannelGroup(ChannelGroupI **group);
    ZAVI_RESULT getMasterSoundGroup(SoundGroupI **group);
    ZAVI_RESULT getUserData(void **data);
    ZAVI_RESULT setUserData(void *data);
    static ZAVI_RESULT getInstance(int32_t slot, SystemI **system);
    ZAVI_RESULT getGeometryOcclusion(const ZAVI_VECTOR *listener, const ZAVI_VECTOR *source, float *direct,
                                     float *reverb);
    // Instances 0 to 3 (ZAVI_ERR_REVERB_BAD_INSTANCE otherwise); values are clamped into their
    // ranges.
    ZAVI_RESULT setReverbProperties(int32_t instance, const ZAVI_REVERB_PROPERTIES *properties);
    ZAVI_RESULT getReverbProperties(int32_t instance, ZAVI_REVERB_PROPERTIES *properties);

    // What creation, playing and the queries ask of sounds, channels, geometry, 3D reverbs and
    // the network layer (zavi_systemi_objects.cpp, zavi_systemi_channel.cpp).
    // Makes, sets up and links a geometry object (loading it when data is given); on failure it
    // frees what it made and leaves *geometry null.
    ZAVI_RESULT makeGeometry(int32_t maxPolygons, int32_t maxVertices, const void *data, int32_t dataSize,
                             GeometryI **geometry);
    ZAVI_RESULT setGeometryWorldSize(float size);
    ZAVI_RESULT getGeometryWorldSize(float *size);
    ZAVI_RESULT computeGeometryOcclusion(const ZAVI_VECTOR *listener, const ZAVI_VECTOR *source, float *direct,
                                         float *reverb);
    // Makes, initialises and links a 3D reverb; on failure nothing is left.
    ZAVI_RESULT makeReverb3D(ReverbI **reverb);
    // The steps of playSound after its argument check, from the sound's state to the handle.
    ZAVI_RESULT startSound(SoundI *sound, ChannelGroupI *group, bool paused, ZAVI_CHANNEL **channel);
    // Sets a taken channel up to play a unit and issues its handle; a failure returns the channel.
    // Refuses with ZAVI_ERR_BAD_HANDLE a group that the end callbacks of the channels stopped to
    // make room released (groupHandle: its handle before).
    ZAVI_RESULT startChannelDSP(ChannelI *channel, DSPI *dsp, ChannelGroupI *group, uint64_t groupHandle, bool paused,
                                ZAVI_CHANNEL **handle);
    // Channels of the block on a real voice.
    int32_t countRealChannels();

    // ---- Steps of init, close and update (zavi_systemi_init.cpp, zavi_systemi_update.cpp) ----
    ZAVI_RESULT initInternal(int32_t maxChannels, void *extraDriverData);
    ZAVI_RESULT initOutputDriver(void *extraDriverData);
    ZAVI_RESULT createMasterSoundGroup();
    ZAVI_RESULT createConnectionPool(int32_t maxChannels);
    ZAVI_RESULT initDownMix();
    ZAVI_RESULT registerCodecPools();
    // The built-in codec of a compressed pool kind; null for any other kind.
    static const CodecDescriptionEx *poolCodec(int32_t kind);
    // The codec that decodes a sample bank's payload of a pool kind: the pool's, else raw PCM.
    static const CodecDescriptionEx *bankDecoderCodec(int32_t kind);
    ZAVI_RESULT releasePluginFactory();
    ZAVI_RESULT releaseReverbs();
    ZAVI_RESULT updateChannels(uint32_t elapsedMs);
    ZAVI_RESULT refreshMetering();
    ZAVI_RESULT runUnitUpdateCallbacks();

    // What init, update and close ask of the channels, recording, 3D objects, FFT objects and
    // geometry.
    ZAVI_RESULT createChannelBlock(int32_t maxChannels);
    ZAVI_RESULT allocateChannelMemory(uint32_t size);
    ZAVI_RESULT closeChannels();
    void releaseChannelBlock();
    ZAVI_RESULT releaseRecordDrivers();
    ZAVI_RESULT updateRecordings(bool deviceWorkAllowed);
    ZAVI_RESULT releaseObject3DHandles();
    void releaseFFTs();
    void closeGeometry();
    void clearGeometryChanged();

    // ---- FFT service (zavi_systemi_fft.cpp) ----
    // The shared object of a size, made when missing (under Lock::FFT when a system is given; an
    // object made without a system belongs to the caller). 31, 38 or the FFT's init failure.
    static ZAVI_RESULT getFFT(SystemI *system, uint32_t size, FFT **fft);
    // The two entries of ZAVI_DSP_STATE_FFT_FUNCTIONS.
    static ZAVI_RESULT ZAVI_CALL fftReal(ZAVI_DSP_STATE *state, int size, const float *signal, ZAVI_COMPLEX *spectrum,
                                         const float *window, int signalHop);
    static ZAVI_RESULT ZAVI_CALL inverseFftReal(ZAVI_DSP_STATE *state, int size, const ZAVI_COMPLEX *spectrum,
                                                float *signal, const float *window, int signalHop);

    // What the system asks of its output, of the software output, of the fader and of the
    // stream thread.
    ZAVI_RESULT createSoftwareOutput();
    ZAVI_RESULT initSoftwareOutput(int32_t maxChannels);
    void releaseSoftwareOutput();
    int32_t outputRate() const;
    bool outputIsBuffered() const;
    ZAVI_RESULT startOutput();
    void stopOutput();
    void closeOutput();
    ZAVI_RESULT updateOutput();
    // Suspends (true) or resumes the output: its recordings, its suspend callback, and the driver
    // itself when the output asks to be stopped while suspended.
    ZAVI_RESULT suspendOutput(bool suspend);
    const DSPDescriptionEx *groupFaderDescription() const;
    ZAVI_RESULT startStreamThread();
    ZAVI_RESULT stopStreamThread();

    // ---- Owner objects that the engine reaches directly ----

    // The plug-in factory: every codec, unit and output description the system knows.
    PluginFactory *mPluginFactory = nullptr;

    // What the system's files read: the host's file system and observers, and the bytes read by
    // category (System::getFileUsage).
    FileServices mFiles;

    // The generator that songs and units draw their seeds from.
    SharedRandomState mRandom;

    // Geometry: the objects and what they share.
    GeometryMgr mGeometryMgr;

    // What the system's threads report to, and the songs, whose engine side the close takes down
    // before what it stands on goes.
    SystemThreads *threads() { return &mThreads; }
    SystemTenants &tenants() { return mTenants; }

private:
    // Runs the queued mixer commands and an update without device work, so that the graph is
    // settled before close takes the next piece away.
    void settleGraph();
    // The steps of close, in its order: the background opens end and one last update runs; the
    // stream thread and the output stop; the songs, 3D objects, profiler, master groups and
    // reverbs go; then the output and what stands between it and the mixer; then (after a
    // successful init) the speaker layouts and the plug-in factory; then the mixer's own memory.
    void settleBeforeClose();
    ZAVI_RESULT stopEngineThreads();
    ZAVI_RESULT releaseScene();
    ZAVI_RESULT releaseOutputChain(bool afterFailedInit);
    ZAVI_RESULT releaseFactoryAndLayouts();
    ZAVI_RESULT releaseMixerMemory();

    // Offers the system's format to the output's init on a driver: its rate, speaker mode and that
    // mode's channels, the blocks and additional blocks given (what the device takes comes back in
    // them). What the device answers is kept for the set-up that follows; its checks are the output's.
    ZAVI_RESULT offerSystemFormat(int32_t driver, int32_t *blocks, int32_t *additional, void *extraDriverData);
    // After a device change with no host callback: back to the driver the host chose, else driver
    // 0, else no sound.
    ZAVI_RESULT followChosenDriver();

    // What only the system's own methods reach.
    SystemThreads mThreads;
    SystemTenants mTenants;
    bool mPluginsRegistered = false;
    // The driver in use and its identity.
    int32_t mDriver = 0;
    ZAVI_GUID mDriverGUID;
    uint32_t mLastDeviceCheck = 0; // ms
    DSPCodecPool *mCodecPool[kCodecPoolKinds] = {};
    uint32_t mLastUpdateTime = 0;
    char mPluginPath[kPluginPathLength] = {};
    TimeStamp mUpdateTimeStamp;

    // The update's order of the used channels, and the walks over the used list and the group
    // update list in progress (System::update's), for unlinkWalked() to move on.
    ChannelOrder mChannelOrder;
    ListWalk *mListWalks = nullptr;
};

// Holds a system's main lock for the scope of a public call; filled by SystemI::validate.
class SystemLockScope
{
public:
    SystemLockScope() = default;
    ~SystemLockScope();
    SystemLockScope(const SystemLockScope &) = delete;
    SystemLockScope &operator=(const SystemLockScope &) = delete;

    ZAVI_RESULT lock(SystemI *system);
    // Leaves the lock before the scope ends; the scope names no system afterwards.
    ZAVI_RESULT unlock();
    SystemI *system() const { return mSystem; }

    // Locks the system of the live object that the handle names and gives the object, live still
    // now that the lock is held; ZAVI_ERR_BAD_HANDLE when there is none, before the lock or once
    // it is held (a release on another thread may end it in between). Until then the object is
    // read only under a pin of its handle, so that no release frees it under the read.
    template <class T> ZAVI_RESULT lockOwner(const void *handle, HandleKind kind, T **object)
    {
        SystemI *system = nullptr;
        {
            HandlePin pin;
            const T *pinned = pin.take<T>(handle, kind);
            if (!pinned)
            {
                return ZAVI_ERR_BAD_HANDLE;
            }
            system = pinned->mSystem;
        }
        void *live = nullptr;
        const ZAVI_RESULT locked = lockWhileLive(system, handle, kind, &live);
        if (locked == ZAVI_OK)
        {
            *object = static_cast<T *>(live);
        }
        return locked;
    }

private:
    // Locks the system and keeps the lock only while the handle names a live object, which it gives.
    ZAVI_RESULT lockWhileLive(SystemI *system, const void *handle, HandleKind kind, void **object);

    SystemI *mSystem = nullptr;
};

// The object that a public handle names, as the classes' validate functions give it: with a
// scope, with its system locked (lockOwner); without one, only looked up. ZAVI_ERR_BAD_PARAMETER
// without a place for the object, ZAVI_ERR_BAD_HANDLE (the object null) when the handle names
// none.
template <class T> ZAVI_RESULT validateHandle(const void *handle, HandleKind kind, T **object, SystemLockScope *scope)
{
    if (!object)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *object = nullptr;
    if (scope)
    {
        return scope->lockOwner(handle, kind, object);
    }
    *object = handles().find<T>(handle, kind);
    return *object ? ZAVI_OK : ZAVI_ERR_BAD_HANDLE;
}

} // namespace ZAVI

#endif
