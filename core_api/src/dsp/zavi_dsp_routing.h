// zavi_dsp_routing.h: the built-in routing units: the pan unit, sends and returns, the transceiver
// and the channel mix. Each is a DSPI with its own members, described by a static description
// whose getter the plug-in factory's built-in table lists. None touches samples with its own
// arithmetic: each mixes through a connection (part of the node or on the stack), so that level
// and matrix changes ramp as they do everywhere in the graph.
//
// Parameters go through the one parameter table (zavi_dsp_parameters.h): every unit keeps its
// host-side values in one record that the state's plugindata points at, and reacts to a change
// in the table's changed callback. The mixer side adopts host-side values at clock time (phase 1)
// or through a mixer command.
#ifndef ZAVI_DSP_ROUTING_H
#define ZAVI_DSP_ROUTING_H

#include "zavi_dsp_effects.h"

#include "zavi_dsp_connectioni.h"
#include "zavi_dsp_parameters.h"
#include "zavi_dspi.h"
#include "zavi_pan.h"

#include "../foundation/zavi_numbers.h"

#include <algorithm>
#include <atomic>

namespace ZAVI
{
// The overall gain record of the units' read-only data parameter.
struct OverallGain
{
    float linearGain;
    float additiveGain;
};

// True when a data record has the size its parameter needs; otherwise the refusal is logged for
// the unit's class, naming the parameter and the record it must be.
bool dataSizeIs(const void *data, uint32_t length, uint32_t size, const char *unitClass, const char *parameter,
                const char *record);

// A 3D position record as a setter receives it: 31 (the size refusal logged as dataSizeIs does)
// for a record of the wrong size, and for a listener count outside 1..8, and ZAVI_ERR_BAD_FLOAT
// for a NaN or an infinity in the listeners it counts or the absolute attributes, before anything
// is stored.
ZAVI_RESULT readListenerAttributes(const void *data, uint32_t length, const char *unitClass, const char *parameter,
                                   ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI *attributes);
// An attenuation range record as a setter receives it: 31 for the wrong size, ZAVI_ERR_BAD_FLOAT
// for a distance that is not finite.
ZAVI_RESULT readAttenuationRange(const void *data, uint32_t length, const char *unitClass, const char *parameter,
                                 ZAVI_DSP_PARAMETER_ATTENUATION_RANGE *range);

// The rolloff and extent settings that both pan units take from their host-side values alike. With
// the override the two distance parameters govern (the minimum no larger than the maximum);
// otherwise the last attenuation range.
template <class Block, class Host>
void takeDistanceSettings(Block *block, const Host &host, const ZAVI_DSP_PARAMETER_ATTENUATION_RANGE &range)
{
    block->rolloff = host.rolloff;
    block->minDistance = host.overrideRange ? std::min(host.minDistance, host.maxDistance) : range.min;
    block->maxDistance = host.overrideRange ? host.maxDistance : range.max;
    block->extentMode = host.extentMode;
    block->soundSize = host.soundSize;
    block->minExtent = host.minExtent;
}

// The data parameters that the pan and the object pan units share: the source's 3D position as
// the listeners see it, the attenuation range, and the read-only overall gain. Unit provides
// setPosition3D, setAttenuationRange, computeOverallGain and mOverallGain.
struct PanDataIndices
{
    int position;
    int attenuationRange;
    int overallGain;
};

template <class Unit, const PanDataIndices &Indices> struct PanDataCallbacks
{
    static Unit *unitOf(ZAVI_DSP_STATE *state) { return static_cast<Unit *>(static_cast<DSPI *>(state->instance)); }

    static ZAVI_RESULT ZAVI_CALL set(ZAVI_DSP_STATE *state, int index, void *data, unsigned int length)
    {
        if (index == Indices.position)
        {
            return unitOf(state)->setPosition3D(data, length);
        }
        if (index == Indices.attenuationRange)
        {
            return unitOf(state)->setAttenuationRange(data, length);
        }
        return index == Indices.overallGain ? ZAVI_OK : ZAVI_ERR_BAD_PARAMETER;
    }

    static ZAVI_RESULT ZAVI_CALL get(ZAVI_DSP_STATE *state, int index, void **data, unsigned int *length,
                                     char *valueText)
    {
        if (index != Indices.overallGain)
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        Unit *unit = unitOf(state);
        unit->computeOverallGain();
        *data = &unit->mOverallGain;
        *length = sizeof(unit->mOverallGain);
        if (valueText)
        {
            valueText[0] = 0;
        }
        return ZAVI_OK;
    }
};

// Fills a static description the first time it is asked for; a caller on another thread meanwhile
// waits until the description is complete.
class DescribeOnce
{
public:
    constexpr DescribeOnce() = default;
    void run(void (*fill)());
    // The same for a fill that needs its object.
    void run(void (*fill)(void *), void *context);

private:
    std::atomic<int> mState{0};
};

// Builds a unit's own node class in memory of its description's object size.
template <class Unit> DSPI *constructUnit(void *memory) { return new (memory) Unit(); }

// ---- Object pan ----

// "ZAVI 3D Object Pan", type 31: hands its input to the output as a positioned object.
const DSPDescriptionEx *DSPObjectPan_getDescriptionEx();

// ---- Channel mix ----

constexpr int32_t kChannelMixChannels = 32;

// Output formats of the channel mix unit.
enum ChannelMixFormat : int32_t
{
    kChannelMixDefault = 0,
    kChannelMixAllMono = 1,
    kChannelMixAllStereo = 2,
    kChannelMixAllQuad = 3,
    kChannelMixAll5Point1 = 4,
    kChannelMixAll7Point1 = 5,
    kChannelMixAllLFE = 6,
    kChannelMix7Point1Point4 = 7,
    kChannelMixFormatCount = 8
};

class DSPChannelMix : public DSPI
{
public:
    DSPChannelMix() = default;

    // "ZAVI Channel Mix", type 29.
    static const DSPDescriptionEx *getDescriptionEx();

    // What the host sets; the state's plugindata.
    struct Parameters
    {
        int32_t format;
        float gainDecibels[kChannelMixChannels];
        int32_t mapping[kChannelMixChannels];
    };

    ZAVI_RESULT create();
    ZAVI_RESULT update();
    ZAVI_RESULT process(const ZAVI_DSP_BUFFER_SET *in, ZAVI_DSP_BUFFER_SET *out, bool inputsIdle,
                        ZAVI_DSP_PROCESS_OPERATION operation, uint32_t length);

    int32_t mFormat = kChannelMixDefault;
    DSPConnectionI mConnection; // private; its matrices live in the two arrays below
    int32_t mMapping[kChannelMixChannels] = {};
    float mGain[kChannelMixChannels] = {};
    float mTargetMatrix[kMixMatrixCells] = {};
    float mCurrentMatrix[kMixMatrixCells] = {};
    bool mDirty = false;
    bool mHasMatrix = false;
    int32_t mMatrixInputs = 0; // input channels the matrix was built for
    Parameters mParameters = {};
};

// ---- Sends and returns ----

constexpr int32_t kReturnIDInvalid = -1;

class DSPSend;

class DSPReturn : public DSPI
{
public:
    DSPReturn() = default;

    // "ZAVI Return", type 22.
    static const DSPDescriptionEx *getDescriptionEx();

    struct Parameters
    {
        int32_t id;
        int32_t inputSpeakerMode;
    };

    ZAVI_RESULT create();
    // Phase 1: buffers for the input speaker mode. Release phase: sends detached, ID unmapped.
    ZAVI_RESULT command(uint32_t phase);
    ZAVI_RESULT read(float *out, uint32_t length, int32_t *outChannels);
    ZAVI_RESULT shouldProcess() const;
    void releaseBuffers();
    // Exchanges the buffers when the block's clock moved on since the last exchange.
    void swapIfNewBlock();
    void addSend(DSPSend *send);

    // Mixer command 7: the return enters the system's ID map.
    static void runRegisterReturnCmd(SystemI *system, DSPQueueCmd *command);

    float *mBufferMemory = nullptr; // both buffers, 16-byte aligned
    float *mFront = nullptr;        // read by the return this block
    float *mBack = nullptr;         // written by the sends this block
    int32_t mSpeakerMode = -1;      // of the buffers; -1 before the first
    int32_t mChannels = 0;
    int32_t mBufferSize = 0; // floats of one buffer
    uint64_t mLastSwapClock = 0;
    bool mFrontWritten = false;
    bool mBackWritten = false;
    LinkedListNode mSends; // of DSPSend::mReturnNode
    float mGainFactor = 1.0f;
    Parameters mParameters = {}; // id: this return's ID, kReturnIDInvalid once it left the map
};

class DSPSend : public DSPI
{
public:
    DSPSend() = default;

    // "ZAVI Send", type 21.
    static const DSPDescriptionEx *getDescriptionEx();

    struct Parameters
    {
        int32_t returnID;
        float level;
    };

    ZAVI_RESULT create();
    ZAVI_RESULT process(const ZAVI_DSP_BUFFER_SET *in, ZAVI_DSP_BUFFER_SET *out, bool inputsIdle,
                        ZAVI_DSP_PROCESS_OPERATION operation, uint32_t length);
    // Mixer side: connects to the return of an ID (none for -1 or an unknown ID).
    ZAVI_RESULT setReturn(int32_t id);
    DSPReturn *getReturn() const { return mReturn; }
    void detach();

    // The mixer's SetReturn command.
    static void runSetReturnCmd(SystemI *system, DSPQueueCmd *command);

    float mPreviousLevel = 1.0f;
    uint32_t mLevelTick = 0;                 // the unit's last tick when the level changed
    int32_t mReturnIDSet = kReturnIDInvalid; // the ID as last posted
    OverallGain mOverallGain = {1.0f, 0.0f};
    DSPReturn *mReturn = nullptr; // mixer side; the overall gain's getter reads it on host threads
    LinkedListNode mReturnNode;   // in the return's send list; data is this send
    Parameters mParameters = {};
};

// ---- Transceiver ----

constexpr int32_t kTransceiverChannels = 32;

// Transmission formats; auto follows the input's channel count.
enum TransceiverFormat : int32_t
{
    kTransceiverAuto = -1,
    kTransceiverMono = 0,
    kTransceiverStereo = 1,
    kTransceiverSurround = 2,
    kTransceiverFormatCount = 3
};

// One of a system's 32 channels: per format, a double-buffered block and its transmitters.
struct TransceiverChannel
{
    float *buffer[kTransceiverFormatCount];
    float *half[kTransceiverFormatCount][2];
    int32_t transmitters[kTransceiverFormatCount];
    int32_t channels[kTransceiverFormatCount];
    uint32_t blockLength;
    bool written[kTransceiverFormatCount][2];
    int32_t current; // the half written this block
};

class DSPTransceiver : public DSPI
{
public:
    DSPTransceiver() = default;

    // "ZAVI Transceiver", type 30.
    static const DSPDescriptionEx *getDescriptionEx();

    struct Parameters
    {
        bool transmit;
        float level;
        int32_t channel;
        int32_t speakerMode;
    };

    ZAVI_RESULT create();
    // The unit's own teardown, which the description's release runs. Named apart from
    // DSPI::release, which it would otherwise override, so that DSP::release frees the node.
    ZAVI_RESULT releaseUnit();
    ZAVI_RESULT update();
    ZAVI_RESULT process(const ZAVI_DSP_BUFFER_SET *in, ZAVI_DSP_BUFFER_SET *out, bool inputsIdle,
                        ZAVI_DSP_PROCESS_OPERATION operation, uint32_t length);
    // Under the lock: counts a transmitter of the format in or out, making or freeing its buffer.
    ZAVI_RESULT registerFormat(int32_t channel, int32_t *format, int32_t delta);
    TransceiverChannel *channels() const;

    // System hooks: the lock's lifetime, the channel block's release, the halves' turn.
    static ZAVI_RESULT ZAVI_CALL sysInit(ZAVI_DSP_STATE *state);
    static ZAVI_RESULT ZAVI_CALL sysClose(ZAVI_DSP_STATE *state);
    static ZAVI_RESULT ZAVI_CALL sysMix(ZAVI_DSP_STATE *state, ZAVI_DSP_SYSMIX_STAGE stage);

    int32_t mChannel = 0;
    bool mTransmit = false;
    float mLevel = 0.0f;
    int32_t mSpeakerModeParameter = kTransceiverAuto;
    int32_t mAutoFormat = kTransceiverAuto;
    int32_t mRegisteredFormat = kTransceiverAuto;
    DSPConnectionI mLevelConnection;
    bool mResync = true;
    Parameters mParameters = {};
    OverallGain mOverallGain = {1.0f, 0.0f};
};

// ---- Pan ----

// One listener's view of the source.
struct PanListenerInfo
{
    float weight;
    float azimuth; // degrees
    float facing;  // degrees
    float distance;
    float horizontalDistance;

    bool operator==(const PanListenerInfo &) const = default;
};

// Everything the pan matrix is built from.
struct PanParameters
{
    int32_t panningMode;
    int32_t outputSpeakerMode;
    float stereoPosition;
    float surroundDirection;
    float surroundExtent;
    float surroundRotation;
    float lfeLevel;
    int32_t stereoSurroundMode;
    float stereoSeparation;
    float stereoAxis;
    float heightBlend;
    int32_t rolloff;
    float minDistance; // effective
    float maxDistance; // effective
    int32_t extentMode;
    float soundSize;
    float panBlend;
    float minExtent;
    int32_t lfeUpmix;
    int32_t speakersEnabled;
    int32_t numListeners;
    PanListenerInfo listeners[ZAVI_MAX_LISTENERS];
};

class DSPPanner : public DSPI
{
public:
    DSPPanner() = default;

    // "ZAVI Pan", type 24.
    static const DSPDescriptionEx *getDescriptionEx();

    // What the host sets (the state's plugindata): the parameter values the table stores and the
    // block that the mixer command carries.
    struct HostSide
    {
        int32_t panningMode;
        float stereoPosition;
        float surroundDirection;
        float surroundExtent;
        float surroundRotation;
        float lfeLevel;
        int32_t stereoSurroundMode;
        float stereoSeparation;
        float stereoAxis;
        int32_t speakersEnabled;
        int32_t rolloff;
        float minDistance; // as set
        float maxDistance; // as set
        int32_t extentMode;
        float soundSize;
        float minExtent;
        float panBlend;
        int32_t lfeUpmix;
        int32_t outputSpeakerMode;
        float heightBlend;
        bool overrideRange;
        PanParameters block; // what the next mixer command carries
    };

    ZAVI_RESULT create();
    // The unit's own teardown, which the description's release runs. Named apart from
    // DSPI::release, which it would otherwise override, so that DSP::release frees the node.
    ZAVI_RESULT releaseUnit();
    // Host side: the block made anew from the stored values; a block that differs marks the unit
    // dirty.
    ZAVI_RESULT parameterChanged();
    PanParameters hostBlock() const;
    ZAVI_RESULT setPosition3D(const void *data, uint32_t length);
    ZAVI_RESULT setAttenuationRange(const void *data, uint32_t length);
    void computeOverallGain();
    void markDirty();
    // Mixer side.
    ZAVI_RESULT updateParameters(const PanParameters *block, bool fromMixer, bool rebuild);
    // The steps of an update: the input's channels and height layout once its speaker mode
    // changes, the output's layout with the speakers enabled, and the matrix made anew.
    ZAVI_RESULT updateInputFormat(bool all);
    ZAVI_RESULT updateSurroundLayout(ZAVI_SPEAKERMODE outputMode);
    ZAVI_RESULT postMatrix(ZAVI_SPEAKERMODE outputMode, bool async);
    ZAVI_RESULT update(uint32_t phase, void *argument);
    ZAVI_RESULT process(const ZAVI_DSP_BUFFER_SET *in, ZAVI_DSP_BUFFER_SET *out, bool inputsIdle,
                        ZAVI_DSP_PROCESS_OPERATION operation, uint32_t length);
    ZAVI_RESULT updateClock();
    ZAVI_RESULT buildMatrix(float *matrix) const;
    void pan2D(const PanLayout *target, float *matrix, float weight, float direction, float extent, float rotation,
               int32_t stereoMode, float lfeLevel) const;
    ZAVI_RESULT pan3D(float *matrix, float lfeLevel) const;
    float calculateExtent(float horizontalDistance) const;
    static int32_t calculateListenerInfo(const ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI &attributes,
                                         PanListenerInfo *listeners);
    ZAVI_SPEAKERMODE outputSpeakerMode(int32_t parameter) const;
    const PanLayout *systemLayout(int32_t speakerMode) const;

    DSPConnectionI mConnection; // private; carries the pan matrix
    bool mDirty = false;
    std::atomic<bool> mResetRequested{false};
    float mLFEGain = 1.0f;
    ZAVI_DSP_PARAMETER_ATTENUATION_RANGE mAttenuationRange = {1.0f, 20.0f};
    OverallGain mOverallGain = {1.0f, 0.0f};
    int32_t mInputChannels = 0;
    int32_t mOutputChannels = 0;
    int32_t mInputSpeakerMode = 0;
    std::atomic<int32_t> mLatestInputSpeakerMode{0};
    const PanLayout *mSurroundLayout = nullptr;
    PanLayout *mSurroundChannelLayoutCustom = nullptr;
    PanLayout *mSurroundChannelLayoutHeight = nullptr;
    PanLayout *mInputChannelLayoutHeight = nullptr;
    PanParameters mParam = {};
    LinkedListNode mPendingNode; // in the system's list of units with pending updates
    HostSide mHost = {};
};

} // namespace ZAVI

#endif
