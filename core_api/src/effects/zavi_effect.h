// zavi_effect.h: the frame every built-in effect unit is written on, so that a unit's file holds
// its parameter table, its state and its signal processing and little else.
//
// A unit is a plain struct with public members (the parameter table addresses its stored values
// by offset) and any of these members, each found by the frame when present:
//
//     ZAVI_RESULT create(ZAVI_DSP_STATE *state);
//     ZAVI_RESULT reset(ZAVI_DSP_STATE *state);
//     ZAVI_RESULT read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t length, int channels);
//     ZAVI_RESULT process(ZAVI_DSP_STATE *state, uint32_t length, const ZAVI_DSP_BUFFER_SET *in,
//                         ZAVI_DSP_BUFFER_SET *out, bool inputsIdle, ZAVI_DSP_PROCESS_OPERATION op);
//     ZAVI_RESULT shouldProcess(ZAVI_DSP_STATE *state, bool inputsIdle, uint32_t length);
//     ZAVI_RESULT update(ZAVI_DSP_STATE *state, uint32_t phase);
//     ZAVI_RESULT setData(ZAVI_DSP_STATE *state, int index, void *data, unsigned int length);
//     ZAVI_RESULT getData(ZAVI_DSP_STATE *state, int index, void **data, unsigned int *length, char *valueText);
//
// The node is the engine's DSPI followed by the unit, which the state's plugindata points at.
// The unit's members own what it allocates (PoolArray), so that releasing the unit, or a create
// that fails halfway, frees all of it by running the unit's destructor.
//
//     EffectDescription<Echo> gEcho({"ZAVI Echo", ZAVI_DSP_TYPE_ECHO, ...}, gEchoParameters);
//     const DSPDescriptionEx *DSPEcho::getDescriptionEx() { return gEcho.get(); }
#ifndef ZAVI_EFFECT_H
#define ZAVI_EFFECT_H

#include "zavi_dsp_effects.h"

#include "../dsp/zavi_dsp_description.h"
#include "../dsp/zavi_dsp_parameters.h"
#include "../dsp/zavi_dsp_routing.h"
#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_atomic.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_memory.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <new>

namespace ZAVI
{
// ---- Services of the node and its system, as the units use them ----

// The mixer rate and the DSP block length, through the state's services.
int32_t effectSampleRate(ZAVI_DSP_STATE *state);
uint32_t effectBlockSize(ZAVI_DSP_STATE *state);
// Channels of the system's speaker mode (2 when the service cannot say).
int32_t effectSpeakerModeChannels(ZAVI_DSP_STATE *state);
// The node's last processed channel count (part of the node that units read and write).
uint32_t &effectLastChannels(ZAVI_DSP_STATE *state);
// Posts the unit's deferred update (phase kDSPUpdateDeferred) to the mixer command queue. A node
// whose edits act at once, or that belongs to no system, runs the update now.
ZAVI_RESULT postEffectUpdate(ZAVI_DSP_STATE *state);
// The same, in the shape of a parameter table's changed callback.
ZAVI_RESULT postEffectUpdateOnChange(ZAVI_DSP_STATE *state, int index);

// Applies every float, int and bool parameter's default in index order through the node's own
// setters, so that defaults pass the same checks, clamping and callbacks as a host's call.
ZAVI_RESULT applyEffectDefaults(ZAVI_DSP_STATE *state);

// Saturating conversions of a float count of frames (or seconds times a rate) to the unsigned and
// signed counters that hold tails: NaN and negative values give 0, values beyond the counter its
// largest value.
uint32_t saturateToUnsigned(double value);
int32_t saturateToSigned(double value);

// Keeps the mixer out of the node's system (its DSP queue and sources locks) from the first
// hold() until the scope ends, for edits that reallocate what a block reads. A node of no system,
// or one whose create is still running, needs no exclusion.
class MixerExclusion
{
public:
    explicit MixerExclusion(ZAVI_DSP_STATE *state) : mState(state) {}
    ~MixerExclusion();
    MixerExclusion(const MixerExclusion &) = delete;
    MixerExclusion &operator=(const MixerExclusion &) = delete;

    void hold();

private:
    ZAVI_DSP_STATE *mState;
    bool mHeld = false;
};

// ---- Parameters that a host sets while the mixer runs the unit ----
//
// The parameter table stores a host's value into the unit's member as a whole word; the mixer's
// side of the unit (read, process, its deferred update, what they call) loads each such member with
// loadRelaxed, once where a block or an update must see one value. A changed callback that bounds
// the stored value further rewrites it whole too.

// Lowers a stored parameter to at most bound, as a host's changed callback does after the store.
inline void limitParameter(float &stored, float bound) { storeRelaxed(stored, std::min(loadRelaxed(stored), bound)); }

// Counts a host's edit of settings that the mixer takes up when it sees the count move. The count
// is published after the edit's stores, so that the settings the mixer loads once it has read a
// count (editCount) are no older than that edit.
inline void countEdit(uint32_t &count) { storePublished(count, count + 1); }
inline uint32_t editCount(const uint32_t &count) { return loadPublished(count); }

// ---- The node and its callbacks ----

template <class Unit> struct EffectNode : DSPI
{
    EffectNode() { mState.plugindata = &unit; }
    Unit unit;
};

template <class Unit> Unit *effectUnit(ZAVI_DSP_STATE *state) { return static_cast<Unit *>(state->plugindata); }

template <class Unit> struct EffectCallbacks
{
    static ZAVI_RESULT ZAVI_CALL create(ZAVI_DSP_STATE *state)
    {
        Unit *unit = effectUnit<Unit>(state);
        ZAVI_RESULT result = ZAVI_OK;
        if constexpr (requires { unit->create(state); })
        {
            // The updates that the defaults' setters post wait in the queue until create has set
            // the rest of the unit up, rather than running on the mixer while it does.
            MixerExclusion exclusion(state);
            exclusion.hold();
            result = unit->create(state);
        }
        if (result != ZAVI_OK)
        {
            // The creator frees the node without a release: give back what the unit holds now.
            unit->~Unit();
            new (unit) Unit();
        }
        return result;
    }

    static ZAVI_RESULT ZAVI_CALL release(ZAVI_DSP_STATE *state)
    {
        Unit *unit = effectUnit<Unit>(state);
        unit->~Unit();
        new (unit) Unit(); // an empty unit, which owns nothing, for the node's last moments
        return ZAVI_OK;
    }

    static ZAVI_RESULT ZAVI_CALL reset(ZAVI_DSP_STATE *state) { return effectUnit<Unit>(state)->reset(state); }

    static ZAVI_RESULT ZAVI_CALL read(ZAVI_DSP_STATE *state, float *in, float *out, unsigned int length, int channels,
                                      int *)
    {
        return effectUnit<Unit>(state)->read(state, in, out, length, channels);
    }

    static ZAVI_RESULT ZAVI_CALL process(ZAVI_DSP_STATE *state, unsigned int length, const ZAVI_DSP_BUFFER_SET *in,
                                         ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL inputsIdle,
                                         ZAVI_DSP_PROCESS_OPERATION operation)
    {
        return effectUnit<Unit>(state)->process(state, length, in, out, inputsIdle != 0, operation);
    }

    static ZAVI_RESULT ZAVI_CALL shouldProcess(ZAVI_DSP_STATE *state, ZAVI_BOOL inputsIdle, unsigned int length,
                                               unsigned int, int, ZAVI_SPEAKERMODE)
    {
        return effectUnit<Unit>(state)->shouldProcess(state, inputsIdle != 0, length);
    }

    static ZAVI_RESULT ZAVI_CALL setData(ZAVI_DSP_STATE *state, int index, void *data, unsigned int length)
    {
        return effectUnit<Unit>(state)->setData(state, index, data, length);
    }

    static ZAVI_RESULT ZAVI_CALL getData(ZAVI_DSP_STATE *state, int index, void **data, unsigned int *length,
                                         char *valueText)
    {
        return effectUnit<Unit>(state)->getData(state, index, data, length, valueText);
    }

    static ZAVI_RESULT update(ZAVI_DSP_STATE *state, uint32_t phase, void *, void *)
    {
        return effectUnit<Unit>(state)->update(state, phase);
    }
};

// ---- The description ----

// What differs from unit to unit in its description.
struct EffectInfo
{
    const char *name;
    ZAVI_DSP_TYPE type;
    uint32_t version = 0x20000;
    int inputs = 1;
    // Units without a tail answer the idle query with the engine's default: one more block.
    bool defaultShouldProcess = false;
    uint16_t updateMask = 0; // DSPUpdatePhase bits of the unit's update
};

// Fills the parts of a description that do not depend on the unit's type.
void fillEffectDescription(const EffectInfo &info, const DSPParameterTable &parameters,
                           ZAVI_DSP_DESCRIPTION *description, DSPDescriptionEx *wrapper);

// A unit's static description and wrapper, filled on the first call of get() and never again, so
// that units of running systems always read the same records. Concurrent first callers wait for
// the one that fills.
template <class Unit> class EffectDescription
{
public:
    constexpr EffectDescription(const EffectInfo &info, const DSPParameterTable &parameters)
        : mInfo(info), mParameters(parameters)
    {}

    const DSPDescriptionEx *get()
    {
        mFilled.run([](void *self) { static_cast<EffectDescription *>(self)->fill(); }, this);
        return &mWrapper;
    }

private:
    void fill()
    {
        using C = EffectCallbacks<Unit>;
        fillEffectDescription(mInfo, mParameters, &mDescription, &mWrapper);
        mDescription.create = C::create;
        mDescription.release = C::release;
        if constexpr (requires(Unit & u, ZAVI_DSP_STATE * s) { u.reset(s); })
        {
            mDescription.reset = C::reset;
        }
        if constexpr (requires(Unit & u, ZAVI_DSP_STATE * s, float *f) { u.read(s, f, f, 0u, 0); })
        {
            mDescription.read = C::read;
        }
        if constexpr (requires(Unit & u, ZAVI_DSP_STATE * s, ZAVI_DSP_BUFFER_SET * b) {
                          u.process(s, 0u, b, b, false, ZAVI_DSP_PROCESS_QUERY);
                      })
        {
            mDescription.process = C::process;
        }
        if constexpr (requires(Unit & u, ZAVI_DSP_STATE * s) { u.shouldProcess(s, false, 0u); })
        {
            mDescription.shouldiprocess = C::shouldProcess;
        }
        // Data parameters whose records the table cannot hold (results handed out in place, or
        // refused writes) are the unit's own; it hands the others to the table.
        if constexpr (requires(Unit & u, ZAVI_DSP_STATE * s, void *d) { u.setData(s, 0, d, 0u); })
        {
            mDescription.setparameterdata = C::setData;
        }
        if constexpr (requires(Unit & u, ZAVI_DSP_STATE * s, void **d, unsigned int *n, char *t) {
                          u.getData(s, 0, d, n, t);
                      })
        {
            mDescription.getparameterdata = C::getData;
        }
        if constexpr (requires(Unit & u, ZAVI_DSP_STATE * s) { u.update(s, 0u); })
        {
            mWrapper.mUpdate = C::update;
        }
        mWrapper.mObjectSize = sizeof(EffectNode<Unit>);
        mWrapper.mConstruct = constructUnit<EffectNode<Unit>>;
    }

    EffectInfo mInfo;
    const DSPParameterTable &mParameters;
    ZAVI_DSP_DESCRIPTION mDescription = {};
    DSPDescriptionEx mWrapper = {};
    DescribeOnce mFilled;
};

// ---- Shared pieces of the delay-line units ----

// A 16-bit delay-line sample from a float at the given full scale (32767 for unit headroom, 16384
// for a headroom of 2): truncated toward zero, saturated to -32768..32767, NaN as 0.
inline int16_t toLineSample(float x, float scale)
{
    const float scaled = x * scale;
    if (scaled >= 32767.0f)
    {
        return 32767;
    }
    if (scaled <= -32768.0f)
    {
        return -32768;
    }
    return scaled == scaled ? int16_t(scaled) : int16_t(0);
}

// The 16-bit interleaved line of the modulated delays (chorus, flange): a whole run of input is
// written at the write position before its taps are read, between the current frame and a depth
// behind it, with linear interpolation.
struct ModulatedLine
{
    static constexpr float kScale = 16384.0f; // headroom of 2.0

    PoolArray<int16_t> samples;
    uint32_t length = 0;   // frames
    uint32_t position = 0; // frame of the next write
    int channels = 0;

    // Lays the line out, cleared, for at least minimumFrames in whole blocks (at least two) and
    // channels. On failure the line is gone and its channel count 0, so that the next block retries.
    ZAVI_RESULT layout(uint32_t minimumFrames, uint32_t block, int channelCount);
    bool ready() const { return samples.data() != nullptr; }
    void clear();
    // Writes frames of in (the run starting at the write position, which it must not pass).
    void write(const float *in, uint32_t frames);
    // The largest float below the length, the bound of the read positions.
    float wrapLength() const;
    // The interpolated sample of channel c at read position p (in [0, wrapLength]).
    float tap(float p, int c) const
    {
        const uint32_t n = uint32_t(p);
        const float u = p - float(n);
        const uint32_t next = n + 1 < length ? n + 1 : 0;
        return (float(samples[n * uint32_t(channels) + uint32_t(c)]) * (1.0f - u) +
                float(samples[next * uint32_t(channels) + uint32_t(c)]) * u) /
               kScale;
    }
    // A read position p frames into the line, brought back once into [0, wrapLength].
    float wrap(float p) const
    {
        const float bound = wrapLength();
        return p < 0.0f ? p + bound : (p > bound ? p - bound : p);
    }
};

// Moves a glide value toward its target by at most step.
inline float glide(float current, float target, float step)
{
    return current < target ? std::min(current + step, target) : std::max(current - step, target);
}

// Cosine of 2 pi x phase from a quarter-wave table T of 8192 entries (T[k] = cos(k pi / 16384)),
// as the modulated delays sweep their taps.
struct QuarterCosine
{
    static constexpr int kEntries = 8192;
    float table[kEntries];

    void fill();
    // Inline: the vocoder and the modulated delays read it for every bin or frame.
    float at(float phase) const
    {
        // The cosine is even: the table index is the magnitude's whole part, modulo one period.
        // A magnitude past the int32 range is a whole number already, reduced before conversion.
        float magnitude = std::fabs(phase * 32768.0f);
        if (!(magnitude < 2147483648.0f))
        {
            magnitude = std::isfinite(magnitude) ? std::fmod(magnitude, 32768.0f) : 0.0f;
        }
        const int32_t a = int32_t(magnitude) & 32767;
        switch (a >> 13)
        {
        case 0: return table[a];
        case 1: return -table[16383 - a];
        case 2: return -table[a - 16384];
        default: return table[32767 - a];
        }
    }
};

// The modulated delay that the chorus and the flange are built on: a line read at taps that a
// cosine sweeps between the current frame and a gliding depth behind it, with the depth, mix and
// rate as applied and as last set. The unit (Unit) says how long its line is (lineFrames(block)),
// how deep a depth value reaches (depthFrames), what gains its mix gives (applyMix), how fast the
// depth glides (kDepthGlide) and how a frame is mixed from the taps (mixFrame).
struct SweptDelay
{
    ModulatedLine line;
    QuarterCosine cosine;
    float phase = 0.0f;        // of the sweep, 0 to 1
    float increment = 0.0f;    // of the phase, per frame
    float targetDepth = 0.0f;  // frames
    float currentDepth = 0.0f; // frames
    int32_t sampleRate = 0;
    int32_t channels = 0; // input channels the line is laid out for; 0 until the first read
    // Applied.
    float depth = 0.0f;
    float mix = 0.0f;  // %
    float rate = 0.0f; // Hz
    // As last set.
    float storedDepth = 0.0f;
    float storedMix = 0.0f;
    float storedRate = 0.0f;

    template <class Unit> ZAVI_RESULT create(Unit &unit, ZAVI_DSP_STATE *state)
    {
        cosine.fill();
        sampleRate = effectSampleRate(state);
        channels = 0;
        ZAVI_CHECK(applyEffectDefaults(state));
        return unit.reset(state);
    }

    // Back to the start of the sweep with an empty line and the settings as last set.
    template <class Unit> void restart(Unit &unit)
    {
        phase = 0.0f;
        line.clear();
        depth = loadRelaxed(storedDepth);
        mix = loadRelaxed(storedMix);
        rate = loadRelaxed(storedRate);
        unit.applyMix();
        targetDepth = currentDepth = unit.depthFrames(depth);
        increment = rate / float(sampleRate);
    }

    // The read position of a tap whose sweep runs phaseOffset ahead, for the frame at lineFrame.
    float tapPosition(uint32_t lineFrame, float phaseOffset) const
    {
        const float lfo = cosine.at(phaseOffset + phase);
        return line.wrap(float(lineFrame) + (lfo * 0.5f - 0.5f) * currentDepth);
    }

    // Lays the line out when the channel count changes (or a layout failed), passing the block
    // through unchanged when there is no memory for it; takes new settings, then runs the block
    // through the line a frame at a time, the depth gliding and the sweep advancing each frame.
    template <class Unit>
    ZAVI_RESULT read(Unit &unit, ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t frames, int inChannels)
    {
        if (inChannels != channels || !line.ready())
        {
            const uint32_t block = effectBlockSize(state);
            if (line.layout(unit.lineFrames(block), block, inChannels) != ZAVI_OK)
            {
                channels = 0;
                if (in)
                {
                    std::copy_n(in, size_t(frames) * size_t(inChannels), out);
                }
                return ZAVI_TRACE(ZAVI_ERR_OUT_OF_MEMORY);
            }
            channels = inChannels;
            unit.reset(state);
        }
        if (!in)
        {
            return ZAVI_OK;
        }
        const float depthSet = loadRelaxed(storedDepth);
        const float mixSet = loadRelaxed(storedMix);
        const float rateSet = loadRelaxed(storedRate);
        if (depthSet != depth || mixSet != mix || rateSet != rate)
        {
            const bool depthChanged = depthSet != depth;
            depth = depthSet;
            mix = mixSet;
            rate = rateSet;
            unit.applyMix();
            if (depthChanged)
            {
                targetDepth = unit.depthFrames(depth);
            }
            increment = rate / float(sampleRate);
        }

        uint32_t done = 0;
        while (done < frames)
        {
            const uint32_t run = std::min(frames - done, line.length - line.position);
            const float *x = in + size_t(done) * size_t(channels);
            float *y = out + size_t(done) * size_t(channels);
            line.write(x, run);
            for (uint32_t f = 0; f < run; f++)
            {
                currentDepth = glide(currentDepth, targetDepth, Unit::kDepthGlide);
                const size_t frame = size_t(f) * size_t(channels);
                unit.mixFrame(x + frame, y + frame, line.position + f);
                phase += increment;
                if (phase > 1.0f)
                {
                    phase -= 1.0f;
                }
            }
            line.position = line.position + run >= line.length ? 0 : line.position + run;
            done += run;
        }
        return ZAVI_OK;
    }
};

// The create, reset and read of a unit built on a SweptDelay member named sweep.
template <class Unit> struct SweptDelayUnit
{
    ZAVI_RESULT create(ZAVI_DSP_STATE *state) { return unit().sweep.create(unit(), state); }
    ZAVI_RESULT reset(ZAVI_DSP_STATE *)
    {
        unit().sweep.restart(unit());
        return ZAVI_OK;
    }
    ZAVI_RESULT read(ZAVI_DSP_STATE *state, const float *in, float *out, uint32_t frames, int inChannels)
    {
        return unit().sweep.read(unit(), state, in, out, frames, inChannels);
    }

private:
    Unit &unit() { return static_cast<Unit &>(*this); }
};

} // namespace ZAVI

#endif
