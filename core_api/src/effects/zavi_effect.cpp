// zavi_effect.cpp: the services of the effect frame and the common part of every description.
#include "zavi_effect.h"

#include "../dsp/zavi_dspi_commands.h"
#include "../system/zavi_systemi.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace ZAVI
{
// Answers units' questions about rate, block length and channels with usable fallbacks, and
// carries out the edits, updates and table fills that effect units share. The query functions
// accept a service's answer only when it succeeds and is positive, so callers may divide by it.
// Parameter defaults and deferred updates go through the node behind the state, and MixerExclusion
// holds that node's system locks for a scope. The rest serves descriptions and delay lines: the
// common description fields, the 16-bit line's layout and writing, and the cosine table that
// sweeps its taps.
int32_t effectSampleRate(ZAVI_DSP_STATE *state)
{
    int rate = 0;
    if (state->functions && state->functions->getsamplerate &&
        state->functions->getsamplerate(state, &rate) == ZAVI_OK && rate > 0)
    {
        return rate;
    }
    return 48000;
}

// Never returns 0, which ModulatedLine::layout relies on when it divides by the block length.
uint32_t effectBlockSize(ZAVI_DSP_STATE *state)
{
    unsigned int block = 0;
    if (state->functions && state->functions->getblocksize &&
        state->functions->getblocksize(state, &block) == ZAVI_OK && block > 0)
    {
        return block;
    }
    return 512;
}

int32_t effectSpeakerModeChannels(ZAVI_DSP_STATE *state)
{
    ZAVI_SPEAKERMODE mixer = ZAVI_SPEAKERMODE_DEFAULT;
    if (state->functions && state->functions->getspeakermode &&
        state->functions->getspeakermode(state, &mixer, nullptr) == ZAVI_OK)
    {
        // A mode without a positive channel count falls through to stereo, as a failed query does.
        const int32_t channels = channelsFromSpeakerMode(mixer);
        if (channels > 0)
        {
            return channels;
        }
    }
    return 2;
}

uint32_t &effectLastChannels(ZAVI_DSP_STATE *state) { return DSPI::fromState(state)->mLastChannels; }

ZAVI_RESULT postEffectUpdate(ZAVI_DSP_STATE *state)
{
    DSPI *node = DSPI::fromState(state);
    if (!node->mSystem || node->hasFlag(DSPI_FLAG_MIXER_SIDE))
    {
        return node->callUpdate(kDSPUpdateDeferred, nullptr, nullptr);
    }
    UnitUpdateCmd command{};
    command.node = node;
    ZAVI_CHECK(node->mSystem->postDSPQueueCmd(DSPQueueCmd::UnitUpdate, command));
    return ZAVI_OK;
}

ZAVI_RESULT postEffectUpdateOnChange(ZAVI_DSP_STATE *state, int) { return postEffectUpdate(state); }

void MixerExclusion::hold()
{
    // A unit in its create is no block's yet: its edits then keep the mixer waiting for nothing.
    const DSPI *node = DSPI::fromState(mState);
    SystemI *system = node->mSystem;
    // mHeld makes repeated calls in one scope lock only once, matching the single unlock in the
    // destructor.
    if (!mHeld && system && !node->hasFlag(DSPI_FLAG_CREATING))
    {
        system->lockDSPQueueAndSources();
        mHeld = true;
    }
}

MixerExclusion::~MixerExclusion()
{
    if (mHeld)
    {
        DSPI::fromState(mState)->mSystem->unlockDSPQueueAndSources();
    }
}

// A node without a parameter table passes through with nothing set. Types other than float, int
// and bool are skipped.
ZAVI_RESULT applyEffectDefaults(ZAVI_DSP_STATE *state)
{
    DSPI *node = DSPI::fromState(state);
    const DSPParameterTable *table = node->mDescription.mParameters;
    for (int i = 0; table && i < table->count(); i++)
    {
        const ZAVI_DSP_PARAMETER_DESC &desc = table->entry(i)->desc;
        switch (desc.type)
        {
        case ZAVI_DSP_PARAMETER_TYPE_FLOAT: ZAVI_CHECK(node->setParameterFloat(i, desc.u.floatdesc.defaultval)); break;
        case ZAVI_DSP_PARAMETER_TYPE_INT: ZAVI_CHECK(node->setParameterInt(i, desc.u.intdesc.defaultval)); break;
        case ZAVI_DSP_PARAMETER_TYPE_BOOL:
            ZAVI_CHECK(node->setParameterBool(i, desc.u.booldesc.defaultval != 0));
            break;
        default: break;
        }
    }
    return ZAVI_OK;
}

uint32_t saturateToUnsigned(double value)
{
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // gives 0.
    if (!(value > 0.0))
    {
        return 0;
    }
    // The limit is tested in double before the cast, because converting an out-of-range value to
    // an integer is undefined.
    return value >= double(std::numeric_limits<uint32_t>::max()) ? std::numeric_limits<uint32_t>::max()
                                                                 : uint32_t(value);
}

// Negative values give 0 although the type could hold them, since the results count frames.
int32_t saturateToSigned(double value)
{
    if (!(value > 0.0))
    {
        return 0;
    }
    return value >= double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max() : int32_t(value);
}

// Must run before the unit's own callbacks are entered: it clears the wrapper, and
// EffectDescription::fill may then replace the default idle query. The wrapper keeps pointers to
// the description and the parameter table, so both must outlive it.
void fillEffectDescription(const EffectInfo &info, const DSPParameterTable &parameters,
                           ZAVI_DSP_DESCRIPTION *description, DSPDescriptionEx *wrapper)
{
    describeUnit(description, info.name, info.version, info.inputs);
    parameters.describeOwnKinds(description);
    if (info.defaultShouldProcess)
    {
        description->shouldiprocess = DSPI::shouldIProcessDefault;
    }

    *wrapper = {};
    wrapper->mDescription = description;
    wrapper->mType = info.type;
    wrapper->mUpdateMask = info.updateMask;
    wrapper->mParameters = &parameters;
}

// Empties the line first, so a failed allocation leaves no channel count or length that a block
// could use.
ZAVI_RESULT ModulatedLine::layout(uint32_t minimumFrames, uint32_t block, int channelCount)
{
    channels = 0;
    length = 0;
    samples.reset();
    // The extra block makes the line longer than the minimum even when that is a whole number of
    // blocks: 4096 frames in blocks of 1024 give 5 blocks, 5120 frames.
    const uint32_t blocks = std::max<uint32_t>(2, minimumFrames / block + 1);
    // The product is formed in 64 bits so that it cannot wrap before the allocator sees it.
    if (samples.allocate(uint64_t(blocks) * block * uint64_t(channelCount)) != ZAVI_OK)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    length = blocks * block;
    channels = channelCount;
    position = 0;
    return ZAVI_OK;
}

void ModulatedLine::clear()
{
    position = 0;
    if (samples.data())
    {
        std::memset(samples.data(), 0, samples.size() * sizeof(int16_t));
    }
}

// Leaves position where it is, since the taps of the run are read relative to it; SweptDelay::read
// advances it afterwards. The run must end within the line, as nothing wraps here.
void ModulatedLine::write(const float *in, uint32_t frames)
{
    int16_t *line = samples.data() + size_t(position) * size_t(channels);
    const uint32_t count = frames * uint32_t(channels);
    for (uint32_t i = 0; i < count; i++)
    {
        line[i] = toLineSample(in[i], kScale);
    }
}

// Stepping one float down keeps the whole part of a read position at most length - 1, so tap stays
// inside the line. For 5120 frames the bound is about 5119.9995.
float ModulatedLine::wrapLength() const { return std::nextafter(float(length), 0.0f); }

// Must run before at() is used. The entries cover 0 up to just below a quarter turn, and at()
// mirrors them for the other three quarters.
void QuarterCosine::fill()
{
    for (int k = 0; k < kEntries; k++)
    {
        table[k] = std::cos(float(k) * kPi / 16384.0f);
    }
}

} // namespace ZAVI
