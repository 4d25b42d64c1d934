// zavi_dsp_convolution_reverb.cpp: convolution with an impulse response that the host hands over
// as 16-bit PCM, mixed with the dry input.
//
// Each channel's response is cut into up to three stages of growing block size (one, four and
// sixteen mixer blocks B), non-uniformly partitioned: the first runs on the mixer thread with no
// latency, the later ones, whose results are needed later, on the system's convolution workers
// when the system allows them. Each stage's latency, (D + 1) Bs - B, equals its offset in the
// response, so their outputs add up to the whole convolution with no delay:
//
//     workers   stage 0            stage 1                    stage 2
//     2 or 3    7 x B, D 0, mixer  6 x 4B, D 1, worker 0      the rest x 16B, D 1, worker 0 (2) or 1 (3)
//     1         3 x B, D 0, mixer  3 x 4B, D 0, mixer         the rest x 16B, D 0, mixer
//
// The unit works in whole blocks of B frames; a shorter call is padded with zeros and hands back
// only its own frames.
#include "zavi_convolution_stage.h"
#include "zavi_effect.h"
#include "zavi_effect_units.h"

#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_debug.h"
#include "../output/zavi_outputi.h"
#include "../system/zavi_systemi.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr int kMaxStages = 3;
constexpr uint32_t kStageBlocks[kMaxStages] = {1, 4, 16}; // block size in mixer blocks
constexpr uint32_t kRampFrames = 128;
constexpr int kMaxImpulseChannels = 32;
constexpr uint32_t kMaxThreads = 3;

struct StagePlan
{
    uint32_t partitions; // 0: the rest
    uint32_t outputDelay;
    int worker; // -1: the mixer thread
};

// The stage table for the system's maxConvolutionThreads.
void planStages(uint32_t threads, StagePlan (&plan)[kMaxStages])
{
    if (threads <= 1)
    {
        plan[0] = {3, 0, -1};
        plan[1] = {3, 0, -1};
        plan[2] = {0, 0, -1};
        return;
    }
    plan[0] = {7, 0, -1};
    plan[1] = {6, 1, 0};
    plan[2] = {0, 1, threads >= 3 ? 1 : 0};
}

float gainOf(float decibels) { return decibels <= -80.0f ? 0.0f : std::pow(10.0f, decibels / 20.0f); }

struct ConvolutionReverb
{
    // As the host sets them.
    float wetLevel = 0.0f;
    float dryLevel = 0.0f;
    bool linked = true;

    float wetTarget = 1.0f; // linear, from the setters; read by the mixer once a block
    float dryTarget = 0.0f;
    float wetCurrent = 1.0f;
    float dryCurrent = 0.0f;
    uint32_t block = 0;
    int32_t channels = 2; // the response's, and the output's
    uint32_t tailRemaining = 0;
    uint32_t tailLength = 0;
    uint32_t stagesPerChannel = 0;
    PoolArray<ConvolutionStage *> stages; // stage s of channel c at c x stagesPerChannel + s
    FFT *transforms[kMaxStages] = {};     // one per stage size, shared by the channels
    AlignedFloats scratch;                // the forward transform's bins, for the largest size
    AlignedFloats sources;                // planar: kMaxImpulseChannels x B
    AlignedFloats outputs;

    ~ConvolutionReverb() { releaseStages(); }

    ZAVI_RESULT create(ZAVI_DSP_STATE *state);
    ZAVI_RESULT reset(ZAVI_DSP_STATE *state);
    ZAVI_RESULT process(ZAVI_DSP_STATE *state, uint32_t length, const ZAVI_DSP_BUFFER_SET *in, ZAVI_DSP_BUFFER_SET *out,
                        bool inputsIdle, ZAVI_DSP_PROCESS_OPERATION op);
    ZAVI_RESULT setData(ZAVI_DSP_STATE *state, int index, void *data, unsigned int length);

    void releaseStages();
    ZAVI_RESULT build(SystemI *system, const uint8_t *samples, int32_t impulseChannels, uint32_t frames);
    ZAVI_RESULT query(bool inputsIdle, uint32_t length, const ZAVI_DSP_BUFFER_SET *in, ZAVI_DSP_BUFFER_SET *out);
    ZAVI_RESULT runBlock(const float *in, int inChannels, float *out, uint32_t frames);
    ConvolutionStage *stage(int32_t c, uint32_t s) const { return stages[uint32_t(c) * stagesPerChannel + s]; }
};

ZAVI_RESULT levelChanged(ZAVI_DSP_STATE *state, int index)
{
    ConvolutionReverb *unit = effectUnit<ConvolutionReverb>(state);
    if (index == ZAVI_DSP_CONVOLUTION_REVERB_WET_LEVEL)
    {
        storeRelaxed(unit->wetTarget, gainOf(unit->wetLevel));
    }
    else
    {
        storeRelaxed(unit->dryTarget, gainOf(unit->dryLevel));
    }
    return ZAVI_OK;
}

constinit DSPParameterList<4> gParameters({
    dataParameter("Impulse Response", "", "", ZAVI_DSP_PARAMETER_DATA_TYPE_USER, 0, 0),
    floatParameter("Wet Level", "dB", "Gain in dB. -80 to 10. Default = 0", -80.0f, 0.0f, 0.0f,
                   offsetof(ConvolutionReverb, wetLevel), "%.1f", levelChanged),
    floatParameter("Dry Level", "dB", "Gain in dB. -80 to 10. Default = -80", -80.0f, 0.0f, -80.0f,
                   offsetof(ConvolutionReverb, dryLevel), "%.1f", levelChanged),
    boolParameter("Linked", "", "TRUE = Channels are mixed to mono, Default = TRUE", true,
                  offsetof(ConvolutionReverb, linked)),
});

constinit EffectDescription<ConvolutionReverb>
    gDescription({.name = "ZAVI Convolution Reverb", .type = ZAVI_DSP_TYPE_CONVOLUTIONREVERB, .version = 0x10000},
                 gParameters);

ZAVI_RESULT ConvolutionReverb::create(ZAVI_DSP_STATE *state)
{
    block = effectBlockSize(state);
    ZAVI_CHECK(sources.allocate(kMaxImpulseChannels * block));
    ZAVI_CHECK(outputs.allocate(kMaxImpulseChannels * block));
    return applyEffectDefaults(state);
}

ZAVI_RESULT ConvolutionReverb::reset(ZAVI_DSP_STATE *)
{
    for (uint32_t i = 0; i < stages.size(); i++)
    {
        stages[i]->reset();
    }
    tailRemaining = 0;
    return ZAVI_OK;
}

void ConvolutionReverb::releaseStages()
{
    for (uint32_t i = 0; i < stages.size(); i++)
    {
        ZAVI_DELETE(stages[i]);
    }
    stages.reset();
    stagesPerChannel = 0;
    for (FFT *&fft : transforms)
    {
        if (fft)
        {
            FFT::release(fft);
            fft = nullptr;
        }
    }
    scratch.reset();
    channels = 2;
    tailLength = 0;
    tailRemaining = 0;
}

ZAVI_RESULT ConvolutionReverb::build(SystemI *system, const uint8_t *samples, int32_t impulseChannels, uint32_t frames)
{
    const uint32_t threads = std::clamp(system->mAdvancedSettings.maxConvolutionThreads, 1u, kMaxThreads);
    StagePlan plan[kMaxStages];
    planStages(threads, plan);
    // A real-time output keeps going when a worker is late; any other render waits for it, so
    // that rendering faster than real time gives the same result every time.
    const int32_t outputType = system->mOutputType;
    const bool waitForWorker =
        !system->mOutput || outputType == ZAVI_OUTPUTTYPE_NOSOUND_NRT || outputType == ZAVI_OUTPUTTYPE_WAVWRITER_NRT;

    // The stages this response needs, and each one's share of it.
    uint32_t partitions[kMaxStages] = {};
    uint32_t count = 0;
    for (uint32_t remaining = frames; count < kMaxStages && remaining > 0; count++)
    {
        const uint32_t size = kStageBlocks[count] * block;
        // The last stage takes what is left, whole partitions; the others at most their share.
        const uint32_t needed = (remaining + size - 1) / size;
        partitions[count] = plan[count].partitions ? std::min(plan[count].partitions, needed) : needed;
        remaining -= std::min(remaining, partitions[count] * size);
    }

    ZAVI_CHECK(scratch.allocate(2 * 2 * kStageBlocks[count - 1] * block));
    for (uint32_t s = 0; s < count; s++)
    {
        FFT *fft = ZAVI_NEW(FFT);
        if (!fft)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        transforms[s] = fft;
        ZAVI_CHECK(fft->init(2 * kStageBlocks[s] * block, true));
    }
    ZAVI_CHECK(stages.allocate(uint64_t(impulseChannels) * count));
    stagesPerChannel = count;
    for (int32_t c = 0; c < impulseChannels; c++)
    {
        uint32_t offset = 0;
        for (uint32_t s = 0; s < count; s++)
        {
            ConvolutionStage *made = ZAVI_NEW(ConvolutionStage);
            if (!made)
            {
                return ZAVI_ERR_OUT_OF_MEMORY;
            }
            stages[uint32_t(c) * count + s] = made;
            const uint32_t size = kStageBlocks[s] * block;
            ZAVI_CHECK(made->init(system, transforms[s], size, block, partitions[s], plan[s].outputDelay,
                                  plan[s].worker, waitForWorker));
            const uint32_t share = std::min(frames - offset, partitions[s] * size);
            ZAVI_CHECK(made->setImpulse(samples + (size_t(offset) * size_t(impulseChannels) + size_t(c)) * 2,
                                        uint32_t(impulseChannels), share,
                                        reinterpret_cast<ZAVI_COMPLEX *>(scratch.data())));
            offset += share;
        }
    }
    channels = impulseChannels;
    tailLength = frames;
    return ZAVI_OK;
}

ZAVI_RESULT ConvolutionReverb::setData(ZAVI_DSP_STATE *state, int index, void *data, unsigned int length)
{
    if (index != ZAVI_DSP_CONVOLUTION_REVERB_IMPULSE_RESPONSE)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    // A response that cannot be read leaves the present one playing.
    if (bytes && length < 2)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const int32_t impulseChannels = bytes ? int16_t(uint16_t(bytes[0] | (bytes[1] << 8))) : 0;
    if (impulseChannels > kMaxImpulseChannels)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }

    // No block runs while the stages change.
    MixerExclusion exclusion(state);
    exclusion.hold();
    releaseStages();
    if (!bytes)
    {
        return ZAVI_OK; // the unit now plays its dry signal only
    }
    SystemI *system = DSPI::fromState(state)->mSystem;
    if (!std::has_single_bit(block))
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, "ConvolutionReverb", "setData",
                 "Not setting impulse repsonse data. System block size is not a power of 2 and convolution reverb "
                 "DSP requires that the system block size is a power of 2 to process with IR data.\n");
        return ZAVI_OK;
    }
    const uint32_t frames = impulseChannels > 0 ? (length - 2) / (2 * uint32_t(impulseChannels)) : 0;
    if (!ZAVI_ASSERT(system) || !ZAVI_ASSERT(impulseChannels > 0) || !ZAVI_ASSERT(frames > 0))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    const ZAVI_RESULT result = build(system, bytes + 2, impulseChannels, frames);
    if (result != ZAVI_OK)
    {
        // Nothing half built stays for a block to run.
        releaseStages();
        return ZAVI_TRACE(result);
    }
    return ZAVI_OK;
}

ZAVI_RESULT ConvolutionReverb::query(bool inputsIdle, uint32_t length, const ZAVI_DSP_BUFFER_SET *in,
                                     ZAVI_DSP_BUFFER_SET *out)
{
    if (out && out->bufferchannels)
    {
        out->bufferchannels[0] = channels;
        out->speakermode = speakerModeFromChannels(channels);
    }
    const float wet = loadRelaxed(wetTarget);
    const float dry = loadRelaxed(dryTarget);
    if (inputsIdle)
    {
        // The last block of the tail still plays: silence only once it is used up.
        if (tailRemaining == 0)
        {
            return ZAVI_ERR_DSP_SILENCE;
        }
        tailRemaining -= std::min(length, tailRemaining);
        return wetCurrent > 0.0f || wet > 0.0f ? ZAVI_OK : ZAVI_ERR_DSP_SILENCE;
    }
    tailRemaining = tailLength;
    const int inChannels = in && in->bufferchannels ? in->bufferchannels[0] : channels;
    if (wetCurrent > 0.0f || wet > 0.0f || channels != inChannels)
    {
        return ZAVI_OK;
    }
    if (dryCurrent > 0.0f)
    {
        return dryCurrent == 1.0f && dry == 1.0f ? ZAVI_ERR_DSP_DONTPROCESS : ZAVI_OK;
    }
    return dry > 0.0f ? ZAVI_OK : ZAVI_ERR_DSP_SILENCE;
}

ZAVI_RESULT ConvolutionReverb::runBlock(const float *in, int inChannels, float *out, uint32_t frames)
{
    const bool mono = loadRelaxed(linked);
    const int32_t sourceCount = mono ? 1 : channels;
    float *sourcePlanes[kMaxImpulseChannels];
    float *outputPlanes[kMaxImpulseChannels];
    for (int32_t c = 0; c < kMaxImpulseChannels; c++)
    {
        sourcePlanes[c] = sources.data() + size_t(c) * block;
        outputPlanes[c] = outputs.data() + size_t(c) * block;
    }
    DSPI::deinterleave(in, sourcePlanes, uint32_t(inChannels), uint32_t(sourceCount), frames);
    for (int32_t c = 0; c < sourceCount; c++)
    {
        std::fill(sourcePlanes[c] + frames, sourcePlanes[c] + block, 0.0f);
    }

    // The gain ramps span the first 128 frames, or the whole call when it is shorter.
    const uint32_t ramp = std::min(kRampFrames, frames);
    const float dry = loadRelaxed(dryTarget);
    const float wet = loadRelaxed(wetTarget);
    for (int32_t c = 0; c < channels; c++)
    {
        const float *source = sourcePlanes[mono ? 0 : c];
        float *output = outputPlanes[c];
        if (dryCurrent != dry)
        {
            const float step = (dry - dryCurrent) / float(ramp);
            float gain = dryCurrent;
            for (uint32_t i = 0; i < block; i++)
            {
                output[i] = source[i] * (i < ramp ? gain : dry);
                gain += step;
            }
        }
        else if (dry > 0.0f)
        {
            for (uint32_t i = 0; i < block; i++)
            {
                output[i] = source[i] * dry;
            }
        }
        else
        {
            std::fill(output, output + block, 0.0f);
        }
    }

    const uint32_t wetRamp = wetCurrent != wet ? ramp : 0;
    const float wetStep = wetRamp ? (wet - wetCurrent) / float(ramp) : 0.0f;
    ZAVI_COMPLEX *bins = reinterpret_cast<ZAVI_COMPLEX *>(scratch.data());
    for (int32_t c = 0; c < channels && stagesPerChannel; c++)
    {
        for (uint32_t s = 0; s < stagesPerChannel; s++)
        {
            ZAVI_CHECK(stage(c, s)->process(sourcePlanes[mono ? 0 : c], outputPlanes[c], block, wetRamp, wetCurrent,
                                            wetStep, bins));
        }
    }
    dryCurrent = dry;
    wetCurrent = wet;
    DSPI::interleave(outputPlanes, out, uint32_t(channels), frames);
    return ZAVI_OK;
}

ZAVI_RESULT ConvolutionReverb::process(ZAVI_DSP_STATE *, uint32_t length, const ZAVI_DSP_BUFFER_SET *in,
                                       ZAVI_DSP_BUFFER_SET *out, bool inputsIdle, ZAVI_DSP_PROCESS_OPERATION op)
{
    if (op == ZAVI_DSP_PROCESS_QUERY)
    {
        return query(inputsIdle, length, in, out);
    }
    if (!in || !out || !in->buffers || !out->buffers || !in->buffers[0] || !out->buffers[0])
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const int inChannels = in->bufferchannels[0];
    for (uint32_t done = 0; done < length; done += block)
    {
        const uint32_t frames = std::min(block, length - done);
        ZAVI_CHECK(runBlock(in->buffers[0] + size_t(done) * size_t(inChannels), inChannels,
                            out->buffers[0] + size_t(done) * size_t(channels), frames));
    }
    return ZAVI_OK;
}
} // namespace

const DSPDescriptionEx *DSPConvolutionReverb::getDescriptionEx() { return gDescription.get(); }

} // namespace ZAVI
