// zavi_dsp_objectpan.cpp: the object pan unit. It takes its input out of the speaker mix and hands
// it to the output as a positioned object: each block it folds the input to mono into the block's
// record of its system's Object3D handle, fills the record's placement (position, gain, spread,
// priority and fallback speaker gains for the bed) and answers silence. Distance rolloff and
// extent follow the pan unit's rules.
//
// The host publishes each new host-side block through a three-slot hand-over that takes no lock;
// the mixer takes the newest block over at its next clock and marks the metadata dirty, and the
// next block rewrites it. Otherwise each
// block carries the previous block's metadata forward and refreshes only the samples.
#include "zavi_dsp_routing.h"

#include "../foundation/zavi_debug.h"
#include "../output/zavi_outputi.h"
#include "../system/zavi_systemi.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr float kElevationScale = 0.63661975f; // 2 / pi: a quarter turn up is 1
constexpr float kFullCircle = 360.0f;

// What the mixer builds the metadata from.
struct ObjectPanBlock
{
    float azimuth = 0.0f;
    float distance = 0.0f;
    float horizontalDistance = 0.0f;
    float facing = 0.0f;
    int32_t rolloff = ZAVI_DSP_PAN_3D_ROLLOFF_LINEARSQUARED;
    float minDistance = 1.0f; // effective
    float maxDistance = 20.0f;
    int32_t extentMode = ZAVI_DSP_PAN_3D_EXTENT_MODE_AUTO;
    float soundSize = 0.0f;
    float minExtent = 0.0f;
    ZAVI_VECTOR position = {0.0f, 0.0f, 0.0f};
    float outputGain = 1.0f;

    bool operator==(const ObjectPanBlock &other) const
    {
        return azimuth == other.azimuth && distance == other.distance &&
               horizontalDistance == other.horizontalDistance && facing == other.facing && rolloff == other.rolloff &&
               minDistance == other.minDistance && maxDistance == other.maxDistance && extentMode == other.extentMode &&
               soundSize == other.soundSize && minExtent == other.minExtent && position.x == other.position.x &&
               position.y == other.position.y && position.z == other.position.z && outputGain == other.outputGain;
    }
};

// What the host sets: the parameter values the table stores, and the block made from them.
struct HostSide
{
    int32_t rolloff;
    float minDistance; // as set
    float maxDistance; // as set
    int32_t extentMode;
    float soundSize;
    float minExtent;
    float outputGain;
    bool overrideRange;
};

class DSPObjectPan;
ZAVI_RESULT hostChanged(ZAVI_DSP_STATE *state, int index);

constinit DSPParameterList<11> gParameters({
    dataParameter("3D Position", "", "3D Position", ZAVI_DSP_PARAMETER_DATA_TYPE_3DATTRIBUTES_MULTI, 0, 0),
    intParameter("3D Rolloff", "", "3D Rolloff", ZAVI_DSP_PAN_3D_ROLLOFF_LINEARSQUARED, ZAVI_DSP_PAN_3D_ROLLOFF_CUSTOM,
                 ZAVI_DSP_PAN_3D_ROLLOFF_LINEARSQUARED, offsetof(HostSide, rolloff), nullptr, "%d", hostChanged),
    floatParameter("3D Min Distance", "", "3D Min Distance", 0.0f, 1e18f, 1.0f, offsetof(HostSide, minDistance),
                   "%.02f", hostChanged),
    floatParameter("3D Max Distance", "", "3D Max Distance", 0.0f, 1e18f, 20.0f, offsetof(HostSide, maxDistance),
                   "%.02f", hostChanged),
    intParameter("3D Extent Mode", "", "3D Extent Mode", ZAVI_DSP_PAN_3D_EXTENT_MODE_AUTO,
                 ZAVI_DSP_PAN_3D_EXTENT_MODE_OFF, ZAVI_DSP_PAN_3D_EXTENT_MODE_AUTO, offsetof(HostSide, extentMode),
                 nullptr, "%d", hostChanged),
    floatParameter("3D Sound Size", "", "3D Sound Size", 0.0f, 1e18f, 0.0f, offsetof(HostSide, soundSize), "%.02f",
                   hostChanged),
    floatParameter("3D Min Extent", "", "3D Min Extent", 0.0f, kFullCircle, 0.0f, offsetof(HostSide, minExtent),
                   "%.02f", hostChanged),
    dataParameter("Overall Gain", "", "Overall Gain", ZAVI_DSP_PARAMETER_DATA_TYPE_OVERALLGAIN, 0, 0),
    floatParameter("Output Gain", "", "Output Gain", 0.0f, 20.0f, 1.0f, offsetof(HostSide, outputGain), "%.02f",
                   hostChanged),
    dataParameter("Attenuation Rng", "", "Attenuation Range", ZAVI_DSP_PARAMETER_DATA_TYPE_ATTENUATION_RANGE, 0, 0),
    boolParameter("Override Range", "", "Override Range", true, offsetof(HostSide, overrideRange), nullptr,
                  hostChanged),
});

float angleOf(float x, float z) { return (x == 0.0f && z == 0.0f) ? 0.0f : std::atan2(x, z) * kRadiansToDegrees; }
float length3(const ZAVI_VECTOR &v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

class DSPObjectPan : public DSPI
{
public:
    ZAVI_RESULT create()
    {
        mLayout = mSystem->fetchLayout(mSystem->mSpeakerMode);
        setFlag(DSPI_FLAG_UNIT_MARK);
        mState.plugindata = &mHost;
        gParameters.setDefaults(&mHost);
        mAttenuationRange = {mHost.minDistance, mHost.maxDistance};
        ZAVI_CHECK(publish(hostBlock()));
        return mSystem->allocObject3DHandle(&mHandle);
    }

    // Host side, under Lock::UpdateUnits, which keeps host threads to one at a time; the table
    // stores the single values without it.
    ObjectPanBlock hostBlock() const
    {
        HostSide host;
        gParameters.loadValues(&host, &mHost);
        ObjectPanBlock block = mHostBlock;
        takeDistanceSettings(&block, host, mAttenuationRange);
        block.outputGain = host.outputGain;
        return block;
    }

    // Host side, under Lock::UpdateUnits: the new block goes into the host's slot, which then
    // trades places with the middle one, marked fresh; the mixer takes the middle slot at its next
    // clock. Each side only ever touches its own slot, so neither waits for the other.
    ZAVI_RESULT publish(const ObjectPanBlock &block)
    {
        mHostBlock = block;
        mSlots[mHostSlot] = block;
        mHostSlot = mMiddleSlot.exchange(mHostSlot | kFreshSlot, std::memory_order_acq_rel) & kSlotMask;
        return ZAVI_OK;
    }

    ZAVI_RESULT setPosition3D(const void *data, uint32_t length)
    {
        ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI attributes;
        ZAVI_CHECK(readListenerAttributes(data, length, "DSPObjectPan", "ZAVI_DSP_OBJECTPAN_3D_POSITION", &attributes));
        SystemCritScope lock(mSystem, Lock::UpdateUnits);
        ObjectPanBlock block = hostBlock();
        listenerView(attributes, block.maxDistance, &block);
        return publish(block);
    }

    ZAVI_RESULT setAttenuationRange(const void *data, uint32_t length)
    {
        ZAVI_DSP_PARAMETER_ATTENUATION_RANGE range;
        ZAVI_CHECK(readAttenuationRange(data, length, "DSPObjectPan", "ZAVI_DSP_OBJECTPAN_ATTENUATION_RANGE", &range));
        SystemCritScope lock(mSystem, Lock::UpdateUnits);
        mAttenuationRange = range;
        return loadRelaxed(mHost.overrideRange) ? ZAVI_OK : publish(hostBlock());
    }

    ZAVI_RESULT parameterChanged()
    {
        SystemCritScope lock(mSystem, Lock::UpdateUnits);
        return publish(hostBlock());
    }

    // The source as the listeners see it: one listener's relative attributes as they are; several
    // weighted towards the nearest, those beyond the cut-off left out.
    static void listenerView(const ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI &attributes, float maxDistance,
                             ObjectPanBlock *block)
    {
        const int32_t count = attributes.numlisteners;
        ZAVI_VECTOR position = attributes.relative[0].position;
        ZAVI_VECTOR forward = attributes.relative[0].forward;
        float distance = length3(position);
        if (count > 1)
        {
            float nearest = 3.4028235e38f;
            for (int32_t i = 0; i < count; i++)
            {
                nearest = std::min(nearest, length3(attributes.relative[i].position));
            }
            const float cutoff = std::max(nearest + 0.5f * maxDistance, maxDistance);
            float total = 0.0f;
            position = {0.0f, 0.0f, 0.0f};
            forward = {0.0f, 0.0f, 0.0f};
            for (int32_t i = 0; i < count; i++)
            {
                const float d = length3(attributes.relative[i].position);
                const float w = d < cutoff && cutoff > nearest ? (1.0f - (d - nearest) / (cutoff - nearest)) : 0.0f;
                const float weight = w * w;
                total += weight;
                const ZAVI_3D_ATTRIBUTES &relative = attributes.relative[i];
                position = {position.x + weight * relative.position.x, position.y + weight * relative.position.y,
                            position.z + weight * relative.position.z};
                forward = {forward.x + weight * relative.forward.x, forward.y + weight * relative.forward.y,
                           forward.z + weight * relative.forward.z};
            }
            if (total != 0.0f)
            {
                position = {position.x / total, position.y / total, position.z / total};
                const float f = length3(forward);
                forward = f != 0.0f ? ZAVI_VECTOR{forward.x / f, forward.y / f, forward.z / f} : ZAVI_VECTOR{0, 0, 0};
            }
            else
            {
                position = {0.0f, 0.0f, 0.0f};
                forward = {0.0f, 0.0f, 0.0f};
            }
            distance = nearest;
        }
        block->position = position;
        block->distance = distance;
        block->horizontalDistance = std::sqrt(position.x * position.x + position.z * position.z);
        block->azimuth = angleOf(position.x, position.z);
        block->facing = angleOf(forward.x, forward.z);
    }

    // The read-only overall gain: the output gain times the rolloff at the host's distance.
    void computeOverallGain()
    {
        SystemCritScope lock(mSystem, Lock::UpdateUnits);
        const ObjectPanBlock block = hostBlock();
        mOverallGain = {0.0f, block.outputGain * rolloffGain(block)};
    }

    float rolloffGain(const ObjectPanBlock &block) const
    {
        float gain = 1.0f;
        panGetRolloffGain(ZAVI_DSP_PAN_3D_ROLLOFF_TYPE(block.rolloff), &gain, block.distance, block.minDistance,
                          block.maxDistance, mSystem->rolloffScale());
        return gain;
    }

    static float extentOf(float distance, float size)
    {
        return (size > 0.0f && distance < 5.0f * size)
                   ? kFullCircle / (1.0f + 4.0f * distance * distance / (size * size))
                   : 0.0f;
    }

    // Mixer side, at each clock: a new host block is applied and the metadata marked dirty. The
    // position counts as a change too: a source mirrored from above to below keeps its
    // distance and azimuth but not its elevation.
    ZAVI_RESULT clock()
    {
        if (!(mMiddleSlot.load(std::memory_order_acquire) & kFreshSlot))
        {
            return ZAVI_OK;
        }
        mMixerSlot = mMiddleSlot.exchange(mMixerSlot, std::memory_order_acq_rel) & kSlotMask;
        const ObjectPanBlock &block = mSlots[mMixerSlot];
        if (mApplied && block == mBlock)
        {
            return ZAVI_OK;
        }
        mApplied = true;
        mBlock = block;
        switch (block.extentMode)
        {
        case ZAVI_DSP_PAN_3D_EXTENT_MODE_AUTO:
            mExtent = extentOf(block.horizontalDistance, 2.0f * block.minDistance);
            break;
        case ZAVI_DSP_PAN_3D_EXTENT_MODE_USER:
            mExtent = std::max(block.minExtent, extentOf(block.horizontalDistance, block.soundSize));
            break;
        default: mExtent = 0.0f; break;
        }
        mRolloffGain = rolloffGain(block);
        mMetadataDirty = true;
        return ZAVI_OK;
    }

    ZAVI_RESULT process(const ZAVI_DSP_BUFFER_SET *in, bool inputsIdle, ZAVI_DSP_PROCESS_OPERATION operation,
                        uint32_t length)
    {
        if (operation == ZAVI_DSP_PROCESS_QUERY)
        {
            return inputsIdle ? ZAVI_ERR_DSP_SILENCE : ZAVI_OK;
        }
        Object3DMetadata *record = nullptr;
        ZAVI_CHECK(mSystem->prepareObject3DInfo(mHandle, &record));
        DSPConnectionI fold;
        ZAVI_CHECK(fold.init(mSystem, mBlock.outputGain));
        const ZAVI_RESULT mixed =
            fold.mix(record->buffer, in->buffers[0], false, 1, uint32_t(in->bufferchannels[0]), length, true);
        fold.release();
        ZAVI_CHECK(mixed);
        if (mMetadataDirty)
        {
            std::fill(record->speakerGains, record->speakerGains + kObject3DSpeakers, 0.0f);
            if (mLayout)
            {
                ZAVI_CHECK(
                    panSumMonoToSurroundMatrix(mLayout, 1, record->speakerGains, mBlock.azimuth, mExtent, 0.0f, 1.0f));
            }
            const ZAVI_VECTOR &p = mBlock.position;
            record->position = p;
            record->spread = mExtent;
            record->gain = std::min(mRolloffGain, 1.0f);
            if (p.y > 0.0f)
            {
                const float elevation = std::atan2(p.y, std::sqrt(p.x * p.x + p.z * p.z)) * kElevationScale;
                record->priority = (1.0f - elevation * mRolloffGain) * 0.5f;
            }
            else
            {
                record->priority = (2.0f - mRolloffGain) * 0.5f;
            }
            mMetadataDirty = false;
        }
        mSystem->commitObject3DInfo(mHandle, record);
        return ZAVI_ERR_DSP_SILENCE;
    }

    HostSide mHost = {};
    static constexpr int32_t kSlotMask = 3;
    static constexpr int32_t kFreshSlot = 4;
    ObjectPanBlock mHostBlock; // host side: the last block published
    ObjectPanBlock mSlots[3];  // the host's, the middle and the mixer's, as the indices say
    int32_t mHostSlot = 0;
    int32_t mMixerSlot = 1;
    std::atomic<int32_t> mMiddleSlot{2};
    ObjectPanBlock mBlock; // mixer side: the block in use
    bool mApplied = false; // mBlock holds a published block
    float mRolloffGain = 1.0f;
    float mExtent = 0.0f;
    bool mMetadataDirty = false;
    OverallGain mOverallGain = {0.0f, 1.0f};
    ZAVI_DSP_PARAMETER_ATTENUATION_RANGE mAttenuationRange = {1.0f, 20.0f};
    const PanLayout *mLayout = nullptr;
    Object3DHandle *mHandle = nullptr;
};

DSPObjectPan *unitOf(ZAVI_DSP_STATE *state)
{
    return static_cast<DSPObjectPan *>(static_cast<DSPI *>(state->instance));
}

ZAVI_RESULT hostChanged(ZAVI_DSP_STATE *state, int) { return unitOf(state)->parameterChanged(); }

ZAVI_RESULT ZAVI_CALL createCallback(ZAVI_DSP_STATE *state) { return unitOf(state)->create(); }

ZAVI_RESULT ZAVI_CALL processCallback(ZAVI_DSP_STATE *state, unsigned int length, const ZAVI_DSP_BUFFER_SET *in,
                                      ZAVI_DSP_BUFFER_SET *, ZAVI_BOOL inputsIdle, ZAVI_DSP_PROCESS_OPERATION operation)
{
    return unitOf(state)->process(in, inputsIdle != 0, operation, length);
}

constexpr PanDataIndices kDataIndices = {ZAVI_DSP_OBJECTPAN_3D_POSITION, ZAVI_DSP_OBJECTPAN_ATTENUATION_RANGE,
                                         ZAVI_DSP_OBJECTPAN_OVERALL_GAIN};
using DataCallbacks = PanDataCallbacks<DSPObjectPan, kDataIndices>;

ZAVI_RESULT updateCallback(ZAVI_DSP_STATE *state, uint32_t phase, void *, void *)
{
    DSPObjectPan *unit = unitOf(state);
    switch (phase)
    {
    case kDSPUpdateEachBlock: return unit->clock();
    case kDSPUpdateRelease: return unit->mHandle ? unit->mSystem->freeObject3DHandle(unit->mHandle) : ZAVI_OK;
    default: return ZAVI_OK;
    }
}

ZAVI_DSP_DESCRIPTION gDescription;
DSPDescriptionEx gDescriptionEx;
DescribeOnce gDescribed;

void fillDescription()
{
    describeUnit(&gDescription, "ZAVI 3D Object Pan", 0x00020000);
    gDescription.create = createCallback;
    gDescription.process = processCallback;
    gParameters.describe(&gDescription);
    gDescription.setparameterdata = DataCallbacks::set;
    gDescription.getparameterdata = DataCallbacks::get;

    gDescriptionEx.mDescription = &gDescription;
    gDescriptionEx.mObjectSize = sizeof(DSPObjectPan);
    gDescriptionEx.mType = ZAVI_DSP_TYPE_OBJECTPAN;
    gDescriptionEx.mUpdateMask = kDSPUpdateEachBlock | kDSPUpdateRelease;
    gDescriptionEx.mUpdate = updateCallback;
    gDescriptionEx.mParameters = &gParameters;
    gDescriptionEx.mConstruct = constructUnit<DSPObjectPan>;
}
} // namespace

const DSPDescriptionEx *DSPObjectPan_getDescriptionEx()
{
    gDescribed.run(fillDescription);
    return &gDescriptionEx;
}

} // namespace ZAVI
