// zavi_dsp_pan.cpp: the pan unit. It never touches samples itself: it turns its parameters into a
// mix matrix with the pan mathematics and mixes its input through a private connection that
// carries the matrix, so that changes ramp like any connection's.
//
// Host threads write the host-side parameters; each change that alters the parameter block marks
// the unit dirty and puts it on the system's list of units with pending updates, and the next
// System::update turns all pending changes into one mixer command that carries the block.
#include "zavi_dsp_routing.h"

#include "../foundation/zavi_debug.h"
#include "../system/zavi_systemi.h"
#include "zavi_dspi.h"
#include "zavi_dspi_commands.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace ZAVI
{
namespace
{
// Row stride of the mix matrix. Rows are output channels and columns are input channels, so the
// cell for output r and input c is matrix[r * kHop + c], whatever the real channel counts are.
constexpr int32_t kHop = ZAVI_SPEAKER_MAX;
constexpr int32_t kMatrixCells = ZAVI_SPEAKER_MAX * ZAVI_SPEAKER_MAX;
// Square root of one half: two channels at this gain together carry the power of one at full gain,
// as 2 * 0.7071 * 0.7071 is 1.
constexpr float kHalfPower = 0.70710677f;
constexpr uint32_t kAllChannels = 0xFFFFFFFF;

using HostSide = DSPPanner::HostSide;

// The mixer command that carries a parameter block.
struct PanUpdateCmd : UnitUpdateCmd
{
    // Held by value, so the mixer works on the state as it was when the command was made while
    // host threads go on changing mHost.block.
    PanParameters block;
};

// Declared ahead of the table because its entries refer to it.
ZAVI_RESULT hostChanged(ZAVI_DSP_STATE *state, int);

// One table serves all pan units. Each entry except the three data parameters names its HostSide
// field by offset and has hostChanged as its change callback. The data parameters have no field:
// they go through DataCallbacks, and what they set is kept in the host block or in
// mAttenuationRange.
constinit DSPParameterList<24> gParameters({
    intParameter("Panning Mode", "", "Output speaker mode", ZAVI_DSP_PAN_MODE_MONO, ZAVI_DSP_PAN_MODE_SURROUND,
                 ZAVI_DSP_PAN_MODE_SURROUND, offsetof(HostSide, panningMode), nullptr, nullptr, hostChanged),
    floatParameter("Stereo Position", "", "Stereo pan position", -100.0f, 100.0f, 0.0f,
                   offsetof(HostSide, stereoPosition), nullptr, hostChanged),
    floatParameter("Surr. Direction", "Deg.", "Surround pan direction", -180.0f, 180.0f, 0.0f,
                   offsetof(HostSide, surroundDirection), nullptr, hostChanged),
    floatParameter("Surr. Extent", "Deg.", "Surround pan extent", 0.0f, 360.0f, 360.0f,
                   offsetof(HostSide, surroundExtent), nullptr, hostChanged),
    floatParameter("Surr. Rotation", "Deg.", "Surround pan rotation", -180.0f, 180.0f, 0.0f,
                   offsetof(HostSide, surroundRotation), nullptr, hostChanged),
    floatParameter("Surr. LFE Level", "dB", "Surround pan LFE level", kSilenceDecibels, 20.0f, 0.0f,
                   offsetof(HostSide, lfeLevel), nullptr, hostChanged),
    intParameter("Stereo-Surround Mode", "", "Stereo-To-Surround Mode", ZAVI_DSP_PAN_2D_STEREO_MODE_DISTRIBUTED,
                 ZAVI_DSP_PAN_2D_STEREO_MODE_DISCRETE, ZAVI_DSP_PAN_2D_STEREO_MODE_DISCRETE,
                 offsetof(HostSide, stereoSurroundMode), nullptr, nullptr, hostChanged),
    floatParameter("Surr. Stereo Separation", "Deg.", "Stereo-To-Surround Stereo Separation", -180.0f, 180.0f, 60.0f,
                   offsetof(HostSide, stereoSeparation), nullptr, hostChanged),
    floatParameter("Surr. Stereo Axis", "Deg.", "Stereo-To-Surround Stereo Axis", -180.0f, 180.0f, 0.0f,
                   offsetof(HostSide, stereoAxis), nullptr, hostChanged),
    intParameter("Surr. Speakers Enabled", "", "Surround Speakers Enabled", 0, 4095, 4095,
                 offsetof(HostSide, speakersEnabled), nullptr, nullptr, hostChanged),
    dataParameter("3D Position", "Deg.", "3D Position", ZAVI_DSP_PARAMETER_DATA_TYPE_3DATTRIBUTES_MULTI, 0, 0),
    intParameter("3D Rolloff", "", "3D Rolloff", ZAVI_DSP_PAN_3D_ROLLOFF_LINEARSQUARED, ZAVI_DSP_PAN_3D_ROLLOFF_CUSTOM,
                 ZAVI_DSP_PAN_3D_ROLLOFF_LINEARSQUARED, offsetof(HostSide, rolloff), nullptr, nullptr, hostChanged),
    floatParameter("3D Min Distance", "", "3D Min Distance", 0.0f, 1e18f, 1.0f, offsetof(HostSide, minDistance),
                   nullptr, hostChanged),
    floatParameter("3D Max Distance", "", "3D Max Distance", 0.0f, 1e18f, 20.0f, offsetof(HostSide, maxDistance),
                   nullptr, hostChanged),
    intParameter("3D Extent Mode", "", "3D Extent Mode", ZAVI_DSP_PAN_3D_EXTENT_MODE_AUTO,
                 ZAVI_DSP_PAN_3D_EXTENT_MODE_OFF, ZAVI_DSP_PAN_3D_EXTENT_MODE_AUTO, offsetof(HostSide, extentMode),
                 nullptr, nullptr, hostChanged),
    floatParameter("3D Sound Size", "", "3D Sound Size", 0.0f, 1e18f, 0.0f, offsetof(HostSide, soundSize), nullptr,
                   hostChanged),
    floatParameter("3D Min Extent", "", "3D Min Extent", 0.0f, 360.0f, 0.0f, offsetof(HostSide, minExtent), nullptr,
                   hostChanged),
    floatParameter("3D Pan Blend", "", "3D Pan Blend", 0.0f, 1.0f, 0.0f, offsetof(HostSide, panBlend), nullptr,
                   hostChanged),
    intParameter("LFE Upmix Enabled", "", "LFE Upmix Enabled", 0, 1, 0, offsetof(HostSide, lfeUpmix), nullptr, nullptr,
                 hostChanged),
    dataParameter("Overall Gain", "", "Overall Gain", ZAVI_DSP_PARAMETER_DATA_TYPE_OVERALLGAIN, 0, 0),
    intParameter("Output Speaker Mode", "", "Target speaker mode for surround panning", ZAVI_SPEAKERMODE_DEFAULT,
                 ZAVI_SPEAKERMODE_7POINT1POINT4, ZAVI_SPEAKERMODE_DEFAULT, offsetof(HostSide, outputSpeakerMode),
                 nullptr, nullptr, hostChanged),
    floatParameter("Height Blend", "", "Surround pan height blend", -1.0f, 1.0f, 0.0f, offsetof(HostSide, heightBlend),
                   nullptr, hostChanged),
    dataParameter("Attenuation Range", "", "Attenuation Range", ZAVI_DSP_PARAMETER_DATA_TYPE_ATTENUATION_RANGE, 0, 0),
    boolParameter("Override Range", "", "Override Range", true, offsetof(HostSide, overrideRange), nullptr,
                  hostChanged),
});

// The instance is held as a DSPI pointer, so the cast goes through DSPI first. The second step
// then applies any offset between the base and DSPPanner, which a direct cast would miss.
DSPPanner *unitOf(ZAVI_DSP_STATE *state) { return static_cast<DSPPanner *>(static_cast<DSPI *>(state->instance)); }

// The index of the changed parameter is not needed, because parameterChanged gathers all values
// again and compares the whole block.
ZAVI_RESULT hostChanged(ZAVI_DSP_STATE *state, int) { return unitOf(state)->parameterChanged(); }

ZAVI_RESULT ZAVI_CALL createCallback(ZAVI_DSP_STATE *state) { return unitOf(state)->create(); }
ZAVI_RESULT ZAVI_CALL releaseCallback(ZAVI_DSP_STATE *state) { return unitOf(state)->releaseUnit(); }

ZAVI_RESULT ZAVI_CALL resetCallback(ZAVI_DSP_STATE *state)
{
    // Only leaves a request. updateClock takes it and does the work, so the connection is not
    // reset from the calling thread.
    unitOf(state)->mResetRequested.store(true);
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL processCallback(ZAVI_DSP_STATE *state, unsigned int length, const ZAVI_DSP_BUFFER_SET *in,
                                      ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL inputsIdle,
                                      ZAVI_DSP_PROCESS_OPERATION operation)
{
    return unitOf(state)->process(in, out, inputsIdle != 0, operation, length);
}

constexpr PanDataIndices kDataIndices = {ZAVI_DSP_PAN_3D_POSITION, ZAVI_DSP_PAN_ATTENUATION_RANGE,
                                         ZAVI_DSP_PAN_OVERALL_GAIN};
using DataCallbacks = PanDataCallbacks<DSPPanner, kDataIndices>;

ZAVI_RESULT updateCallback(ZAVI_DSP_STATE *state, uint32_t phase, void *argument, void *)
{
    return unitOf(state)->update(phase, argument);
}

ZAVI_DSP_DESCRIPTION gDescription;
DSPDescriptionEx gDescriptionEx;
DescribeOnce gDescribed;

void fillDescription()
{
    describeUnit(&gDescription, "ZAVI Pan", 0x00020000);
    gDescription.create = createCallback;
    gDescription.release = releaseCallback;
    gDescription.reset = resetCallback;
    gDescription.process = processCallback;
    gParameters.describe(&gDescription);
    gDescription.setparameterdata = DataCallbacks::set;
    gDescription.getparameterdata = DataCallbacks::get;

    gDescriptionEx.mDescription = &gDescription;
    gDescriptionEx.mObjectSize = sizeof(DSPPanner);
    gDescriptionEx.mType = ZAVI_DSP_TYPE_PAN;
    // These are the phases that DSPPanner::update handles. A phase added there needs its bit here
    // as well.
    gDescriptionEx.mUpdateMask = kDSPUpdateEachBlock | kDSPUpdateDeferred | kDSPUpdateSystemUpdate;
    gDescriptionEx.mUpdate = updateCallback;
    gDescriptionEx.mParameters = &gParameters;
    gDescriptionEx.mConstruct = constructUnit<DSPPanner>;
}

bool hasChannels(const PanLayout *layout) { return layout && layout->channelCount() > 0; }
bool hasHeight(const PanLayout *layout) { return layout && !layout->height().empty(); }

// Rebuilds an owned layout, made on first use, as a reduced copy of source.
ZAVI_RESULT rebuildLayout(PanLayout **layout, const char *member, const PanLayout *source, uint32_t mask,
                          bool useHeight)
{
    // An existing object is filled again instead of being replaced, so the pointer changes only on
    // first use. If the filling fails, the object stays with its owner pointer until the next
    // freeLayout.
    if (!*layout)
    {
        *layout = ZAVI_NEW(PanLayout);
        if (!*layout)
        {
            assertFailed(member, __FILE__, __LINE__, "updateParameters");
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
    }
    ZAVI_CHECK((*layout)->initFromLayout(source, mask, useHeight));
    return ZAVI_OK;
}

// Clears the owner's pointer as well, so a second call does nothing and the null tests in
// hasChannels and hasHeight read the layout as absent.
void freeLayout(PanLayout **layout)
{
    if (*layout)
    {
        (*layout)->release();
        ZAVI_DELETE(*layout);
        *layout = nullptr;
    }
}

// Angle in the horizontal plane, measured from the z axis towards x: (0, 1) gives 0, (1, 0) gives
// 90 and (-1, 0) gives -90 degrees. The origin is tested apart because atan2 would answer 180
// degrees for a z of negative zero.
float angleOf(float x, float z) { return (x == 0.0f && z == 0.0f) ? 0.0f : std::atan2(x, z) * kRadiansToDegrees; }

// Height counts in the distance alone. A position of (3, 12, 4) has distance 13, horizontal
// distance 5 and an azimuth of about 36.9 degrees. The full distance drives rolloff and the order
// of listeners, while the horizontal one drives the extent.
PanListenerInfo listenerInfo(const ZAVI_3D_ATTRIBUTES &relative, float weight)
{
    const ZAVI_VECTOR &p = relative.position;
    PanListenerInfo info;
    info.weight = weight;
    info.azimuth = angleOf(p.x, p.z);
    info.facing = angleOf(relative.forward.x, relative.forward.z);
    info.distance = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    info.horizontalDistance = std::sqrt(p.x * p.x + p.z * p.z);
    return info;
}
} // namespace

const DSPDescriptionEx *DSPPanner::getDescriptionEx()
{
    gDescribed.run(fillDescription);
    return &gDescriptionEx;
}

// ---- Host side ----

ZAVI_RESULT DSPPanner::create()
{
    // The connection comes first because updateParameters, at the end of create, may already set a
    // matrix on it.
    ZAVI_CHECK(mConnection.init(mSystem, 1.0f));
    mSurroundLayout = systemLayout(ZAVI_SPEAKERMODE_DEFAULT);
    setFlag(DSPI_FLAG_UNIT_MARK);
    mPendingNode.initNode();
    mPendingNode.setData(static_cast<DSPI *>(this));
    mState.plugindata = &mHost;
    // The defaults must be in place before the range below and hostBlock read them.
    gParameters.setDefaults(&mHost);
    mAttenuationRange = {mHost.minDistance, mHost.maxDistance};
    // One listener at the source: weight 1, distance 0.
    mHost.block = {};
    // This has to be set before hostBlock runs, which keeps the listeners of the block it starts
    // from and fills in only the parameter values.
    mHost.block.numListeners = 1;
    mHost.block.listeners[0].weight = 1.0f;
    mHost.block = hostBlock();
    // Until a buffer has been processed or a channel count is forced, the input is taken to have
    // the system's speaker mode.
    mLatestInputSpeakerMode.store(int32_t(mSystem->mSpeakerMode));
    mDirty = false;
    // With fromMixer false, channel counts, LFE gain and layouts are all derived, whether or not
    // they differ from mParam. The matrix is built only if the block differs from mParam in a
    // listener, distance or extent setting.
    return updateParameters(&mHost.block, false, false);
}

ZAVI_RESULT DSPPanner::releaseUnit()
{
    {
        // The node leaves the pending list before anything is freed, so that System::update can no
        // longer reach this unit through it. The lock is dropped before the layouts and the
        // connection go.
        SystemCritScope lock(mSystem, Lock::UpdateUnits);
        mPendingNode.removeNode();
    }
    freeLayout(&mSurroundChannelLayoutCustom);
    freeLayout(&mSurroundChannelLayoutHeight);
    freeLayout(&mInputChannelLayoutHeight);
    return mConnection.release();
}

// Under Lock::UpdateUnits, which guards the host-side block; the table stores the single values
// without it.
PanParameters DSPPanner::hostBlock() const
{
    HostSide host;
    gParameters.loadValues(&host, &mHost);
    // Starting from the current block carries over what the table does not hold, namely the
    // listeners set by setPosition3D.
    PanParameters block = mHost.block;
    block.panningMode = host.panningMode;
    block.outputSpeakerMode = host.outputSpeakerMode;
    block.stereoPosition = host.stereoPosition;
    block.surroundDirection = host.surroundDirection;
    block.surroundExtent = host.surroundExtent;
    block.surroundRotation = host.surroundRotation;
    block.lfeLevel = host.lfeLevel;
    block.stereoSurroundMode = host.stereoSurroundMode;
    block.stereoSeparation = host.stereoSeparation;
    block.stereoAxis = host.stereoAxis;
    block.heightBlend = host.heightBlend;
    takeDistanceSettings(&block, host, mAttenuationRange);
    block.panBlend = host.panBlend;
    block.lfeUpmix = host.lfeUpmix;
    block.speakersEnabled = host.speakersEnabled;
    return block;
}

ZAVI_RESULT DSPPanner::parameterChanged()
{
    // Held from gathering the values to listing the unit, so two threads changing different
    // parameters cannot overwrite each other's block with an older one.
    SystemCritScope lock(mSystem, Lock::UpdateUnits);
    const PanParameters block = hostBlock();
    // The comparison is by bytes: 0.0 and -0.0 count as a change, which costs one extra update and
    // nothing more. An equal block leaves the unit unlisted, so setting a parameter to its present
    // value sends no command.
    if (std::memcmp(&block, &mHost.block, sizeof(block)) == 0)
    {
        return ZAVI_OK;
    }
    mHost.block = block;
    markDirty();
    return ZAVI_OK;
}

// Under Lock::UpdateUnits.
void DSPPanner::markDirty()
{
    // The flag and the list entry belong together: the system-update phase skips a listed unit
    // whose flag is clear, and clears both after posting.
    mDirty = true;
    mSystem->listForUpdateCallback(mPendingNode);
}

ZAVI_RESULT DSPPanner::setPosition3D(const void *data, uint32_t length)
{
    ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI attributes;
    ZAVI_CHECK(readListenerAttributes(data, length, "DSPPanner", "ZAVI_DSP_PAN_3D_POSITION", &attributes));
    // Worked out in a local array before the lock is taken, so the lock covers just the comparison
    // and the copy.
    PanListenerInfo listeners[ZAVI_MAX_LISTENERS];
    const int32_t count = calculateListenerInfo(attributes, listeners);
    SystemCritScope lock(mSystem, Lock::UpdateUnits);
    // All entries are compared, not just the first count. That works because calculateListenerInfo
    // resets the unused ones to the same default value.
    if (count == mHost.block.numListeners &&
        std::equal(listeners, listeners + ZAVI_MAX_LISTENERS, mHost.block.listeners))
    {
        return ZAVI_OK;
    }
    mHost.block.numListeners = count;
    std::copy(listeners, listeners + ZAVI_MAX_LISTENERS, mHost.block.listeners);
    markDirty();
    return ZAVI_OK;
}

ZAVI_RESULT DSPPanner::setAttenuationRange(const void *data, uint32_t length)
{
    ZAVI_DSP_PARAMETER_ATTENUATION_RANGE range;
    ZAVI_CHECK(readAttenuationRange(data, length, "DSPPanner", "ZAVI_DSP_PAN_ATTENUATION_RANGE", &range));
    // The range is not itself part of the block; it reaches it through takeDistanceSettings in
    // hostBlock. parameterChanged enters the same lock again, so this must stay a lock that one
    // thread can take twice.
    SystemCritScope lock(mSystem, Lock::UpdateUnits);
    mAttenuationRange = range;
    return parameterChanged();
}

// Expects numlisteners to be no larger than ZAVI_MAX_LISTENERS, since the loop writes one entry
// per listener. A count of zero leaves nothing but default entries.
int32_t DSPPanner::calculateListenerInfo(const ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI &attributes,
                                         PanListenerInfo *listeners)
{
    const int32_t count = attributes.numlisteners;
    std::fill(listeners, listeners + ZAVI_MAX_LISTENERS, PanListenerInfo{});
    // A lone listener gets full weight, whatever weight the caller gave it.
    if (count == 1)
    {
        listeners[0] = listenerInfo(attributes.relative[0], 1.0f);
        return count;
    }
    // Nearest first; equal distances keep their order.
    for (int32_t i = 0; i < count; i++)
    {
        const PanListenerInfo info = listenerInfo(attributes.relative[i], attributes.weight[i]);
        int32_t at = i;
        // Insertion sort. For distances 8, 3, 5 the 3 moves ahead of the 8, then the 5 shifts the
        // 8 and stops behind the 3. Each weight moves with its listener, and pan3D relies on this
        // order when it shares out the weight.
        while (at > 0 && listeners[at - 1].distance > info.distance)
        {
            listeners[at] = listeners[at - 1];
            at--;
        }
        listeners[at] = info;
    }
    return count;
}

// Works from the host block, so the result includes changes that have not been sent to the mixer
// yet. Only listeners[0], the nearest, counts.
void DSPPanner::computeOverallGain()
{
    SystemCritScope lock(mSystem, Lock::UpdateUnits);
    const PanParameters &block = mHost.block;
    float rolloff = 1.0f;
    panGetRolloffGain(ZAVI_DSP_PAN_3D_ROLLOFF_TYPE(block.rolloff), &rolloff, block.listeners[0].distance,
                      block.minDistance, block.maxDistance, mSystem->rolloffScale());
    // The 2D share of the pan has no distance rolloff, so it counts as 1. A rolloff of 0.25 with a
    // blend of 0.5 gives 0.125 + 0.5 = 0.625.
    mOverallGain = {rolloff * block.panBlend + (1.0f - block.panBlend), 0.0f};
}

// ---- Mixer side ----

ZAVI_SPEAKERMODE DSPPanner::outputSpeakerMode(int32_t parameter) const
{
    // Used for input modes too: in both cases the default mode stands for the system's own mode,
    // and other values are taken as they are.
    return parameter == ZAVI_SPEAKERMODE_DEFAULT ? mSystem->mSpeakerMode : ZAVI_SPEAKERMODE(parameter);
}

// Gives null for a mode outside the range, so callers must allow for it. The layout comes from the
// system and is not one that this unit frees; freeLayout is for the three owned copies.
const PanLayout *DSPPanner::systemLayout(int32_t speakerMode) const
{
    const ZAVI_SPEAKERMODE mode = outputSpeakerMode(speakerMode);
    return mode > ZAVI_SPEAKERMODE_DEFAULT && mode < ZAVI_SPEAKERMODE_MAX ? mSystem->fetchLayout(mode) : nullptr;
}

ZAVI_RESULT DSPPanner::update(uint32_t phase, void *argument)
{
    switch (phase)
    {
    case kDSPUpdateEachBlock: return updateClock();
    case kDSPUpdateDeferred:
    {
        const PanUpdateCmd *record = static_cast<const PanUpdateCmd *>(argument);
        // A forced channel count overrides the input mode that process recorded. It has to be
        // stored first, because updateParameters reads it through updateInputFormat.
        if (const uint16_t forced = forcedChannels())
        {
            mLatestInputSpeakerMode.store(int32_t(speakerModeFromChannels(forced)));
        }
        // Asks for a rebuild in any case, since the comparison in updateParameters does not look
        // at settings such as the direction, the stereo position or the pan blend.
        return updateParameters(&record->block, true, true);
    }
    case kDSPUpdateSystemUpdate:
    {
        // Called under Lock::UpdateUnits for each unit on the pending list.
        if (!mDirty)
        {
            return ZAVI_OK;
        }
        PanUpdateCmd record = {};
        record.node = this;
        record.block = mHost.block;
        // Posting comes before the unit is unlisted and marked unchanged. If it fails, the check
        // returns with both still set and the next System::update tries again.
        ZAVI_CHECK(mSystem->postDSPQueueCmd(DSPQueueCmd::UnitUpdate, record));
        mPendingNode.removeNode();
        mDirty = false;
        return ZAVI_OK;
    }
    default: return ZAVI_OK;
    }
}

ZAVI_RESULT DSPPanner::updateClock()
{
    if (const uint16_t forced = forcedChannels())
    {
        ZAVI_SPEAKERMODE mode = speakerModeFromChannels(forced);
        mLatestInputSpeakerMode.store(int32_t(mode == ZAVI_SPEAKERMODE_RAW ? mSystem->mSpeakerMode : mode));
    }
    // Taking and clearing the request in one step means that a reset asked for during this update
    // is kept for the next one instead of being lost.
    const bool reset = mResetRequested.exchange(false);
    if (mLatestInputSpeakerMode.load() != mInputSpeakerMode || reset)
    {
        // Passing mParam itself skips the comparison, as no parameter has changed. The call is
        // there to take over the new input mode and build the matrix for it.
        ZAVI_CHECK(updateParameters(&mParam, true, true));
    }
    if (reset)
    {
        ZAVI_CHECK(mConnection.reset(false, false));
    }
    return ZAVI_OK;
}

// Brings the values derived from the parameters up to date and then, if needed, the matrix. Input
// format, output channel count, LFE gain and layouts must all be settled before postMatrix, which
// reads them. A false fromMixer means creation: everything is derived afresh and the matrix is set
// with async true.
ZAVI_RESULT DSPPanner::updateParameters(const PanParameters *block, bool fromMixer, bool rebuild)
{
    const bool all = !fromMixer;
    bool formatChanged = all;
    bool lfeChanged = all;
    bool layoutChanged = all;
    if (block != &mParam)
    {
        formatChanged = formatChanged || block->panningMode != mParam.panningMode ||
                        block->outputSpeakerMode != mParam.outputSpeakerMode;
        lfeChanged = lfeChanged || block->lfeLevel != mParam.lfeLevel;
        layoutChanged = layoutChanged || block->speakersEnabled != mParam.speakersEnabled ||
                        block->outputSpeakerMode != mParam.outputSpeakerMode;
        rebuild = rebuild || block->numListeners != mParam.numListeners || block->minDistance != mParam.minDistance ||
                  block->maxDistance != mParam.maxDistance || block->extentMode != mParam.extentMode ||
                  block->soundSize != mParam.soundSize || block->minExtent != mParam.minExtent ||
                  block->rolloff != mParam.rolloff ||
                  !std::equal(block->listeners, block->listeners + ZAVI_MAX_LISTENERS, mParam.listeners);
        // Must follow the comparisons above, which need the previous values.
        mParam = *block;
    }

    ZAVI_CHECK(updateInputFormat(all));
    const ZAVI_SPEAKERMODE outputMode = outputSpeakerMode(mParam.outputSpeakerMode);
    if (formatChanged)
    {
        switch (mParam.panningMode)
        {
        case ZAVI_DSP_PAN_MODE_MONO: mOutputChannels = 1; break;
        case ZAVI_DSP_PAN_MODE_STEREO: mOutputChannels = 2; break;
        default: mOutputChannels = mSystem->channelsOfMode(outputMode); break;
        }
    }
    if (lfeChanged)
    {
        // Kept as a linear gain so that the conversion runs when the level changes and not for
        // each matrix; 0 dB gives 1.
        mLFEGain = decibelsToGain(mParam.lfeLevel);
    }
    if (layoutChanged)
    {
        ZAVI_CHECK(updateSurroundLayout(outputMode));
    }
    return rebuild ? postMatrix(outputMode, !fromMixer) : ZAVI_OK;
}

// Takes over the input mode last recorded by process, by a forced channel count or by create.
// Unless all is set, an unchanged mode ends here.
ZAVI_RESULT DSPPanner::updateInputFormat(bool all)
{
    const int32_t latest = mLatestInputSpeakerMode.load();
    if (latest == mInputSpeakerMode && !all)
    {
        return ZAVI_OK;
    }
    mInputSpeakerMode = latest;
    const ZAVI_SPEAKERMODE inputMode = outputSpeakerMode(latest);
    mInputChannels = mSystem->channelsOfMode(inputMode);
    // Freed even when the new input has no height channels, because buildMatrix takes a null
    // pointer to mean that there are none.
    freeLayout(&mInputChannelLayoutHeight);
    const PanLayout *input = systemLayout(latest);
    if (hasHeight(input))
    {
        ZAVI_CHECK(rebuildLayout(&mInputChannelLayoutHeight, "mInputChannelLayoutHeight", input, kAllChannels, true));
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPPanner::updateSurroundLayout(ZAVI_SPEAKERMODE outputMode)
{
    const PanLayout *layout = systemLayout(mParam.outputSpeakerMode);
    mSurroundLayout = layout;
    // Dropped before the early return below, so a height layout of the former output mode cannot
    // outlive the change.
    freeLayout(&mSurroundChannelLayoutHeight);
    if (!hasChannels(layout))
    {
        return ZAVI_OK;
    }
    const uint32_t mask = speakerMaskToChannelMask(uint32_t(mParam.speakersEnabled), outputMode);
    // One bit for each channel of the layout: 6 channels give 0x3F. A count of 32 or more is
    // handled apart, because shifting a 32-bit value by 32 is undefined.
    const uint32_t used = layout->channelCount() >= 32 ? kAllChannels : (1u << layout->channelCount()) - 1;
    // Mask bits beyond the layout's channels are ignored. With 6 channels, 0xFFF still means every
    // speaker and the system's layout is used directly, while 0x37 lacks one bit and needs a
    // reduced copy.
    if ((mask & used) != used)
    {
        ZAVI_CHECK(rebuildLayout(&mSurroundChannelLayoutCustom, "mSurroundChannelLayoutCustom", layout, mask, false));
        // The custom layout is not freed when all speakers are enabled again; it waits for reuse.
        // mSurroundLayout alone tells which layout is in force.
        mSurroundLayout = mSurroundChannelLayoutCustom;
    }
    if (hasHeight(mSurroundLayout))
    {
        // Taken from mSurroundLayout and not from the system's layout, so that speakers disabled
        // above stay out of the height layer too.
        ZAVI_CHECK(
            rebuildLayout(&mSurroundChannelLayoutHeight, "mSurroundChannelLayoutHeight", mSurroundLayout, mask, true));
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPPanner::postMatrix(ZAVI_SPEAKERMODE outputMode, bool async)
{
    // Raw channels have no positions: they go channel to channel through the connection's raw
    // default. A mono or stereo input of the mono mode takes the default down-mix.
    const ZAVI_SPEAKERMODE inputMode = outputSpeakerMode(mInputSpeakerMode);
    const bool raw = inputMode == ZAVI_SPEAKERMODE_RAW ||
                     (mParam.panningMode == ZAVI_DSP_PAN_MODE_SURROUND && outputMode == ZAVI_SPEAKERMODE_RAW);
    const bool monoDownmix = mParam.panningMode == ZAVI_DSP_PAN_MODE_MONO &&
                             (inputMode == ZAVI_SPEAKERMODE_MONO || inputMode == ZAVI_SPEAKERMODE_STEREO);
    // The channel limits also protect the matrix below, which has room for ZAVI_SPEAKER_MAX rows
    // and columns. Out-of-range counts fall back to the connection's default.
    if (raw || monoDownmix || mInputChannels < 1 || mInputChannels > ZAVI_SPEAKER_MAX || mOutputChannels < 1 ||
        mOutputChannels > ZAVI_SPEAKER_MAX)
    {
        return mConnection.setMixMatrix(nullptr, 0, 0, 0, 0, async);
    }
    // Must start at zero, because the pan functions add their share to what is already in the
    // cells.
    float matrix[kMatrixCells] = {};
    ZAVI_CHECK(buildMatrix(matrix));
    // The first matrix applies at once, as there is no earlier one to ramp from; later ones ramp.
    const uint32_t ramp = mConnection.mMixMatrix.hasStorage() ? kDSPLevelRampSamples : 0;
    return mConnection.setMixMatrix(matrix, mOutputChannels, mInputChannels, kHop, ramp, async);
}

// Adds one weighted pan of the input to the matrix, so several calls can be layered. The input
// mode picks the method, and not every argument counts in each: a mono input ignores rotation, and
// discrete stereo ignores direction, extent and rotation in favour of its own separation and axis.
void DSPPanner::pan2D(const PanLayout *target, float *matrix, float weight, float direction, float extent,
                      float rotation, int32_t stereoMode, float lfeLevel) const
{
    const ZAVI_SPEAKERMODE inputMode = outputSpeakerMode(mInputSpeakerMode);
    if (inputMode == ZAVI_SPEAKERMODE_MONO)
    {
        panSumMonoToSurroundMatrix(target, kHop, matrix, direction, extent, lfeLevel, weight);
    }
    else if (inputMode == ZAVI_SPEAKERMODE_STEREO && stereoMode == ZAVI_DSP_PAN_2D_STEREO_MODE_DISCRETE)
    {
        // The two channels become point sources on either side of the axis: a separation of 60
        // with an axis of 0 puts them at -30 and +30 degrees.
        const float half = mParam.stereoSeparation * 0.5f;
        // Both channels feed the LFE, so each gets the half-power share. The first call fills
        // column 0, and the second starts at matrix + 1 to fill column 1.
        panSumMonoToSurroundMatrix(target, kHop, matrix, mParam.stereoAxis - half, 0.0f, lfeLevel * kHalfPower, weight);
        panSumMonoToSurroundMatrix(target, kHop, matrix + 1, mParam.stereoAxis + half, 0.0f, lfeLevel * kHalfPower,
                                   weight);
    }
    else if (inputMode == ZAVI_SPEAKERMODE_STEREO)
    {
        panSumStereoToSurroundMatrix(target, kHop, matrix, direction, extent, rotation, lfeLevel, weight);
    }
    else
    {
        panSumSurroundMatrix(systemLayout(mInputSpeakerMode), target, kHop, matrix, ZAVI_DSP_PAN_SURROUND_DEFAULT,
                             direction, extent, rotation, lfeLevel, weight);
    }
}

// Expects a zeroed matrix. The mono and stereo modes fill it with a single call. The surround mode
// adds up to three kinds of share: the 3D pan, the 2D pan of the main and height layers, and the
// input's height channels.
ZAVI_RESULT DSPPanner::buildMatrix(float *matrix) const
{
    const PanLayout *input = systemLayout(mInputSpeakerMode);
    if (mParam.panningMode == ZAVI_DSP_PAN_MODE_MONO)
    {
        const int32_t positioned = input ? int32_t(input->positioned().size()) : 0;
        // Falls with the number of positioned speakers: 4 of them give 0.5. One or none gives 1,
        // which also avoids dividing by zero.
        const float lfe = positioned > 1 ? 1.0f / std::sqrt(float(positioned)) : 1.0f;
        return panSumMonoMatrix(input, matrix, lfe, 1.0f);
    }
    if (mParam.panningMode == ZAVI_DSP_PAN_MODE_STEREO)
    {
        return panSumStereoMatrix(input, kHop, matrix, mParam.stereoPosition, kHalfPower, 1.0f);
    }

    // An input without an LFE gives the output's LFE its share only when the upmix is enabled.
    float lfe = mLFEGain;
    if (input && !input->hasLFE() && mSurroundLayout && mSurroundLayout->hasLFE() && !mParam.lfeUpmix)
    {
        lfe = 0.0f;
    }
    // The 3D share must go in first: with several listeners pan3D scales the whole matrix to a set
    // level, and would scale a 2D share already present along with it.
    if (mParam.panBlend > 0.0f)
    {
        ZAVI_CHECK(pan3D(matrix, lfe));
    }
    if (mParam.panBlend >= 1.0f)
    {
        return ZAVI_OK;
    }
    // The 2D share gets what the 3D pan leaves: a blend of 0.25 gives 3D a weight of 0.25 and 2D
    // 0.75.
    const float rest = 1.0f - mParam.panBlend;
    const bool outputHeight = hasChannels(mSurroundChannelLayoutHeight);
    const bool inputHeight = hasChannels(mInputChannelLayoutHeight);
    // A positive height blend moves signal from the main layer to the output's height layer: 0.3
    // splits it 0.7 and 0.3. Without a height layer it stays 0, so the main layer keeps its full
    // weight and nothing is lost. A negative blend instead lowers the input's height channels, so
    // at most one of the two is non-zero.
    const float up = outputHeight && mParam.heightBlend > 0.0f ? mParam.heightBlend : 0.0f;
    const float down = inputHeight && mParam.heightBlend < 0.0f ? -mParam.heightBlend : 0.0f;
    const float direction = mParam.surroundDirection;
    const float extent = mParam.surroundExtent;
    const float rotation = mParam.surroundRotation;

    pan2D(mSurroundLayout, matrix, (1.0f - up) * rest, direction, extent, rotation, mParam.stereoSurroundMode, lfe);
    if (up * rest != 0.0f && outputHeight)
    {
        pan2D(mSurroundChannelLayoutHeight, matrix, up * rest, direction, extent, rotation, mParam.stereoSurroundMode,
              lfe);
    }
    // The input's height channels are panned on their own: a height blend of -0.4 puts 0.4 of them
    // in the main layer and 0.6 in the height layer. The LFE level is 0 here because the pan2D
    // calls above have already given the LFE its share.
    if (inputHeight)
    {
        if (down * rest != 0.0f && mSurroundLayout)
        {
            panSumSurroundMatrix(mInputChannelLayoutHeight, mSurroundLayout, kHop, matrix,
                                 ZAVI_DSP_PAN_SURROUND_DEFAULT, direction, extent, rotation, 0.0f, down * rest);
        }
        if ((1.0f - down) * rest != 0.0f && outputHeight)
        {
            panSumSurroundMatrix(mInputChannelLayoutHeight, mSurroundChannelLayoutHeight, kHop, matrix,
                                 ZAVI_DSP_PAN_SURROUND_DEFAULT, direction, extent, rotation, 0.0f,
                                 (1.0f - down) * rest);
        }
    }
    return ZAVI_OK;
}

float DSPPanner::calculateExtent(float horizontalDistance) const
{
    // The sound surrounds the listener at distance 0 and narrows as it moves off. With size 2,
    // distance 0 gives 360 degrees, 1 gives 180 and 2 gives 72. From 5 times the size, here 10, it
    // is a point. A size of 0 is caught first, as it would divide by zero.
    const auto spread = [horizontalDistance](float size) {
        return size > 0.0f && horizontalDistance < 5.0f * size
                   ? 360.0f / (1.0f + 4.0f * horizontalDistance * horizontalDistance / (size * size))
                   : 0.0f;
    };
    switch (mParam.extentMode)
    {
    case ZAVI_DSP_PAN_3D_EXTENT_MODE_AUTO: return spread(2.0f * mParam.minDistance);
    // The minimum extent holds at any distance, even where the spread has dropped to 0.
    case ZAVI_DSP_PAN_3D_EXTENT_MODE_USER: return std::max(mParam.minExtent, spread(mParam.soundSize));
    default: return 0.0f;
    }
}

// Adds the 3D share of the pan. One listener is panned directly; several are summed and then
// scaled together, since their separate pans could otherwise add up to more than the intended
// level.
ZAVI_RESULT DSPPanner::pan3D(float *matrix, float lfeLevel) const
{
    if (!ZAVI_ASSERT(mParam.numListeners > 0 && mParam.numListeners <= ZAVI_MAX_LISTENERS))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    float rolloff[ZAVI_MAX_LISTENERS] = {};
    for (int32_t l = 0; l < mParam.numListeners; l++)
    {
        ZAVI_CHECK(panGetRolloffGain(ZAVI_DSP_PAN_3D_ROLLOFF_TYPE(mParam.rolloff), &rolloff[l],
                                     mParam.listeners[l].distance, mParam.minDistance, mParam.maxDistance,
                                     mSystem->rolloffScale()));
    }
    if (mParam.numListeners == 1)
    {
        const PanListenerInfo &listener = mParam.listeners[0];
        // The blend is part of the weight here, whereas with several listeners it comes in with
        // the final scale.
        pan2D(mSurroundLayout, matrix, rolloff[0] * mParam.panBlend, listener.azimuth,
              calculateExtent(listener.horizontalDistance), listener.facing, ZAVI_DSP_PAN_2D_STEREO_MODE_DISTRIBUTED,
              lfeLevel);
        return ZAVI_OK;
    }

    // The nearest listeners use up the weight first; the total is what the sum is scaled to.
    float used = 0.0f;
    // Shares stop once they reach 1. Weights 0.75 and 0.5 with rolloffs 1 and 0.5 give shares 0.75
    // and 0.25, so the total is 0.75 + 0.125 = 0.875. The second listener's gain still uses its
    // full weight, 0.25, which sets its part in the direction but not the level.
    float total = 0.0f;
    float gain[ZAVI_MAX_LISTENERS] = {};
    for (int32_t l = 0; l < mParam.numListeners; l++)
    {
        const float weight = mParam.listeners[l].weight;
        if (weight > 0.0f)
        {
            gain[l] = rolloff[l] * weight;
            const float share = std::min(1.0f - used, weight);
            total += rolloff[l] * share;
            used += share;
        }
    }
    // All listeners are out of range or without weight, so the 3D part adds nothing.
    if (total == 0.0f)
    {
        return ZAVI_OK;
    }
    for (int32_t l = 0; l < mParam.numListeners; l++)
    {
        if (gain[l] != 0.0f)
        {
            const PanListenerInfo &listener = mParam.listeners[l];
            pan2D(mSurroundLayout, matrix, gain[l], listener.azimuth, calculateExtent(listener.horizontalDistance),
                  listener.facing, ZAVI_DSP_PAN_2D_STEREO_MODE_DISTRIBUTED, lfeLevel);
        }
    }
    double squares = 0.0;
    for (int32_t r = 0; r < mOutputChannels; r++)
    {
        for (int32_t c = 0; c < mInputChannels; c++)
        {
            squares += double(matrix[r * kHop + c]) * matrix[r * kHop + c];
        }
    }
    // A block of zeros (every speaker disabled) stays zero rather than becoming NaN.
    if (squares == 0.0)
    {
        return ZAVI_OK;
    }
    // Brings the root of the summed squares to total times the blend. A total of 0.875 with
    // squares of 0.49 gives 0.875 / 0.7 = 1.25, and a blend of 0.5 makes it 0.625.
    const float scale = float(total / std::sqrt(squares)) * mParam.panBlend;
    for (int32_t r = 0; r < mOutputChannels; r++)
    {
        for (int32_t c = 0; c < mInputChannels; c++)
        {
            matrix[r * kHop + c] *= scale;
        }
    }
    return ZAVI_OK;
}

// Serves two operations. A query announces the output format and whether processing is needed;
// otherwise the input is mixed through the connection with the matrix set earlier.
ZAVI_RESULT DSPPanner::process(const ZAVI_DSP_BUFFER_SET *in, ZAVI_DSP_BUFFER_SET *out, bool inputsIdle,
                               ZAVI_DSP_PROCESS_OPERATION operation, uint32_t length)
{
    if (operation == ZAVI_DSP_PROCESS_QUERY)
    {
        if (inputsIdle)
        {
            return ZAVI_ERR_DSP_SILENCE;
        }
        // A query of length 0 asks for the format alone. Pending input and reset changes are taken
        // in first, and it returns before the pass-through decision.
        if (length == 0)
        {
            ZAVI_CHECK(updateClock());
        }
        ZAVI_SPEAKERMODE mode = outputSpeakerMode(mParam.outputSpeakerMode);
        if (mParam.panningMode == ZAVI_DSP_PAN_MODE_MONO)
        {
            mode = ZAVI_SPEAKERMODE_MONO;
        }
        else if (mParam.panningMode == ZAVI_DSP_PAN_MODE_STEREO)
        {
            mode = ZAVI_SPEAKERMODE_STEREO;
        }
        if (out)
        {
            out->speakermode = mode;
            out->bufferchannels[0] = mSystem->channelsOfMode(mode);
        }
        if (length == 0)
        {
            return ZAVI_OK;
        }
        // Mono to mono with no matrix and unit volume would only copy the samples, so the mix can
        // be skipped. The current volume is tested as well because a ramp towards 1 may still be
        // running.
        const bool passThrough = mParam.panBlend == 0.0f && mParam.panningMode == ZAVI_DSP_PAN_MODE_MONO && in &&
                                 in->speakermode == ZAVI_SPEAKERMODE_MONO && !mConnection.mMixMatrix.hasStorage() &&
                                 mConnection.mVolume == 1.0f && mConnection.mVolumeCurrent == 1.0f;
        return passThrough ? ZAVI_ERR_DSP_DONTPROCESS : ZAVI_OK;
    }

    const ZAVI_SPEAKERMODE inputMode =
        in->speakermode == ZAVI_SPEAKERMODE_DEFAULT ? mSystem->mSpeakerMode : in->speakermode;
    // Recorded for the next updateClock, which rebuilds the matrix if the mode differs. This block
    // is still mixed with the matrix already in place.
    mLatestInputSpeakerMode.store(int32_t(inputMode));
    const bool raw = in->speakermode == ZAVI_SPEAKERMODE_RAW || out->speakermode == ZAVI_SPEAKERMODE_RAW;
    // Remembered because the check after the mix compares it with the buffer's count, to catch a
    // mix that changed the output format.
    const int32_t outChannels = out->bufferchannels[0];
    ZAVI_CHECK(mConnection.mix(out->buffers[0], in->buffers[0], raw, uint32_t(outChannels),
                               uint32_t(in->bufferchannels[0]), length, true));
    return out->bufferchannels[0] == outChannels ? ZAVI_OK : ZAVI_ERR_INTERNAL_ERROR;
}

} // namespace ZAVI
