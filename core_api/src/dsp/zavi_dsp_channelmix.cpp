// zavi_dsp_channelmix.cpp: the channel mix unit. Each of up to 32 input channels has a gain and an
// output channel; the unit builds a routing matrix from them and mixes through a private
// connection whose matrices live in the unit, so that every change ramps over 64 samples.
#include "zavi_dsp_routing.h"

#include <cstddef>

namespace ZAVI
{
namespace
{
// Gains and mappings are addressed as first index plus channel, so each group of parameter indices
// has to stay consecutive.
constexpr int kFirstGain = ZAVI_DSP_CHANNELMIX_GAIN_CH0;
constexpr int kFirstMapping = ZAVI_DSP_CHANNELMIX_MAPPING_CH0;
constexpr int32_t kLFEChannel = 3;

const char *const kFormatNames[kChannelMixFormatCount] = {"Default", "All Mono", "All Stereo", "All Quad",
                                                          "All 5.1", "All 7.1",  "All LFE",    "All 7.1.4"};

// Output channels and speaker mode of each format; the default follows the input.
struct FormatShape
{
    int32_t channels;
    ZAVI_SPEAKERMODE speakerMode;
};
// Indexed by the format value, so the order has to match kFormatNames and the format constants.
// All LFE takes a six-channel shape, which gives row kLFEChannel a place in the output.
constexpr FormatShape kFormatShapes[kChannelMixFormatCount] = {
    {0, ZAVI_SPEAKERMODE_DEFAULT}, {1, ZAVI_SPEAKERMODE_MONO},           {2, ZAVI_SPEAKERMODE_STEREO},
    {4, ZAVI_SPEAKERMODE_QUAD},    {6, ZAVI_SPEAKERMODE_5POINT1},        {8, ZAVI_SPEAKERMODE_7POINT1},
    {6, ZAVI_SPEAKERMODE_5POINT1}, {12, ZAVI_SPEAKERMODE_7POINT1POINT4},
};

using Parameters = DSPChannelMix::Parameters;

// Wraps the array because a function cannot return a bare one.
struct ParameterEntries
{
    DSPParameter entries[1 + 2 * kChannelMixChannels];
};

// Builds the list at compile time. Each entry carries the byte offset of its value in Parameters:
// the gain of channel 3 lies 3 x 4 = 12 bytes past the start of gainDecibels. The default mapping
// sends channel c to output c.
constexpr ParameterEntries makeEntries()
{
    ParameterEntries list{};
    list.entries[0] = intParameter("Output Format", "", "Output Format.", kChannelMixDefault, kChannelMix7Point1Point4,
                                   kChannelMixDefault, offsetof(Parameters, format), kFormatNames);
    for (int c = 0; c < kChannelMixChannels; c++)
    {
        list.entries[kFirstGain + c] =
            floatParameter("Channel Gain", "dB", "Channel Gain.", kSilenceDecibels, 10.0f, 0.0f,
                           uint32_t(offsetof(Parameters, gainDecibels) + c * sizeof(float)), "%.02f");
        list.entries[kFirstMapping + c] =
            intParameter("Channel Mapping", "", "Channel Mapping.", 0, kChannelMixChannels - 1, c,
                         uint32_t(offsetof(Parameters, mapping) + c * sizeof(int32_t)), nullptr, "%d");
    }
    return list;
}

constexpr ParameterEntries kEntries = makeEntries();
constinit DSPParameterList<1 + 2 * kChannelMixChannels> gParameters(kEntries.entries);

DSPChannelMix *unitOf(ZAVI_DSP_STATE *state)
{
    return static_cast<DSPChannelMix *>(static_cast<DSPI *>(state->instance));
}

ZAVI_RESULT ZAVI_CALL createCallback(ZAVI_DSP_STATE *state) { return unitOf(state)->create(); }

ZAVI_RESULT ZAVI_CALL resetCallback(ZAVI_DSP_STATE *state) { return unitOf(state)->mConnection.reset(false, false); }

ZAVI_RESULT ZAVI_CALL processCallback(ZAVI_DSP_STATE *state, unsigned int length, const ZAVI_DSP_BUFFER_SET *in,
                                      ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL inputsIdle,
                                      ZAVI_DSP_PROCESS_OPERATION operation)
{
    return unitOf(state)->process(in, out, inputsIdle != 0, operation, length);
}

ZAVI_RESULT updateCallback(ZAVI_DSP_STATE *state, uint32_t, void *, void *) { return unitOf(state)->update(); }

ZAVI_DSP_DESCRIPTION gDescription;
DSPDescriptionEx gDescriptionEx;
DescribeOnce gDescribed;

void fillDescription()
{
    describeUnit(&gDescription, "ZAVI Channel Mix", 0x00010000);
    gDescription.create = createCallback;
    gDescription.reset = resetCallback;
    gDescription.process = processCallback;
    gParameters.describeOwnKinds(&gDescription);

    gDescriptionEx.mDescription = &gDescription;
    gDescriptionEx.mObjectSize = sizeof(DSPChannelMix);
    gDescriptionEx.mType = ZAVI_DSP_TYPE_CHANNELMIX;
    gDescriptionEx.mUpdateMask = kDSPUpdateEachBlock;
    gDescriptionEx.mUpdate = updateCallback;
    gDescriptionEx.mParameters = &gParameters;
    gDescriptionEx.mConstruct = constructUnit<DSPChannelMix>;
}
} // namespace

const DSPDescriptionEx *DSPChannelMix::getDescriptionEx()
{
    gDescribed.run(fillDescription);
    return &gDescriptionEx;
}

ZAVI_RESULT DSPChannelMix::create()
{
    setFlag(DSPI_FLAG_UNIT_MARK);
    mState.plugindata = &mParameters;
    mMatrixInputs = 0;
    mDirty = false;
    mHasMatrix = false;
    // Matches the 0 dB default, so that update does not take an untouched gain for a change.
    for (float &gain : mGain)
    {
        gain = 1.0f;
    }
    gParameters.setDefaults(&mParameters);
    ZAVI_CHECK(mConnection.init(mSystem, 1.0f));
    // The matrices are the unit's own: no matrix pool, and no allocation on the mixer thread.
    mConnection.mMixMatrix.adopt(mTargetMatrix, kChannelMixChannels, kChannelMixChannels);
    mConnection.mMixMatrixCurrent.adopt(mCurrentMatrix, kChannelMixChannels, kChannelMixChannels);
    return ZAVI_OK;
}

// Compares the parameters with the copies last used and only marks the matrix as dirty; process
// does the rebuilding. Changes made between two rebuilds therefore end in a single ramp to the
// latest values.
ZAVI_RESULT DSPChannelMix::update()
{
    if (const auto format = loadRelaxed(mParameters.format); mFormat != format)
    {
        mFormat = format;
        mDirty = true;
    }
    for (int c = 0; c < kChannelMixChannels; c++)
    {
        const float gain = decibelsToGain(loadRelaxed(mParameters.gainDecibels[c]));
        const auto mapping = loadRelaxed(mParameters.mapping[c]);
        if (gain != mGain[c] || mMapping[c] != mapping)
        {
            mGain[c] = gain;
            mMapping[c] = mapping;
            mDirty = true;
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPChannelMix::process(const ZAVI_DSP_BUFFER_SET *in, ZAVI_DSP_BUFFER_SET *out, bool inputsIdle,
                                   ZAVI_DSP_PROCESS_OPERATION operation, uint32_t length)
{
    // The query settles the output format before any mixing. Idle inputs are answered with
    // silence, and the default format leaves the caller's channel count and speaker mode alone.
    // The range test also keeps mFormat a valid index into kFormatShapes.
    if (operation == ZAVI_DSP_PROCESS_QUERY)
    {
        if (inputsIdle)
        {
            return ZAVI_ERR_DSP_SILENCE;
        }
        if (out && mFormat > kChannelMixDefault && mFormat < kChannelMixFormatCount)
        {
            out->bufferchannels[0] = kFormatShapes[mFormat].channels;
            out->speakermode = kFormatShapes[mFormat].speakerMode;
        }
        return ZAVI_OK;
    }

    const int32_t inputs = in->bufferchannels[0];
    const int32_t outputs = out->bufferchannels[0];
    if (inputs <= 0 || outputs <= 0)
    {
        return ZAVI_OK;
    }
    // A new input count needs a rebuild even when no parameter moved, because the matrix has one
    // column for each input.
    if (mDirty || (mHasMatrix && inputs != mMatrixInputs))
    {
        float matrix[kMixMatrixCells] = {};
        // Rows are outputs and columns are inputs. Inputs past kChannelMixChannels have no gain or
        // mapping, so their columns stay zero and they are not heard.
        for (int32_t c = 0; c < inputs && c < kChannelMixChannels; c++)
        {
            // The modulo keeps a mapping inside the output: on stereo, mapping 7 lands on 7 % 2 =
            // 1, and on mono everything lands on 0. Inputs that share an output are summed, since
            // each keeps its own column. The LFE row skips the modulo and relies on the six
            // channels set by the query.
            const int32_t row = mFormat == kChannelMixAllLFE ? kLFEChannel : mMapping[c] % outputs;
            matrix[row * kMixMatrixStride + c] = mGain[c];
        }
        // The target has to be in place before the ramp towards it starts. mDirty is cleared only
        // after both calls succeed, so a failure is tried again on the next block.
        ZAVI_CHECK(mConnection.mMixMatrix.set(matrix, outputs, inputs, kMixMatrixStride));
        ZAVI_CHECK(mConnection.startMatrixRamp(kMixStandardRamp));
        mDirty = false;
        mHasMatrix = true;
        mMatrixInputs = inputs;
    }
    return mConnection.mix(out->buffers[0], in->buffers[0], false, uint32_t(outputs), uint32_t(inputs), length, true);
}

} // namespace ZAVI
