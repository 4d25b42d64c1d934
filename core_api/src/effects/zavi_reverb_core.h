// zavi_reverb_core.h: the signal path of the environmental reverb. The input channels are summed
// to mono, filtered (a two-pole high cut and an optional low shelf) and written into a pre-delay
// line with nine taps: tap 0 feeds the early reflections (two all-passes and a seven-tap
// diffuser), taps 1 to 8 feed eight feedback delay lines coupled by a rotation. Each output channel
// takes its own subset of early signals and late lines, so that the outputs are decorrelated.
//
// The owning unit computes every gain, coefficient and length; the engine only holds them and
// ramps from the old to the new values across the block after they change. All delay memory is
// one allocation sized for the longest settings, so no parameter change allocates.
#ifndef ZAVI_REVERB_CORE_H
#define ZAVI_REVERB_CORE_H

#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_types.h"

#include <array>
#include <cstdint>

namespace ZAVI
{
// A value the unit sets between blocks and the engine glides to across the next block.
struct RampedValue
{
    float target = 0.0f;
    float current = 0.0f;
    float previous = 0.0f;
    float lastTarget = 0.0f;
    bool ramping = false;

    void setAll(float value) { target = current = previous = lastTarget = value; }
    void beginBlock()
    {
        current = target;
        ramping = target != lastTarget;
        if (ramping)
        {
            previous = lastTarget;
            lastTarget = target;
        }
    }
    // The value at frame j of a block of n frames.
    float at(uint32_t j, uint32_t n) const
    {
        return ramping ? (previous * float(n - j) + current * float(j)) / float(n) : current;
    }
};

// A ring of a power-of-two size whose positions move downwards. A tap of length L reads the sample
// written L - 1 frames before the current one.
struct ReverbLine
{
    float *buffer = nullptr;
    uint32_t mask = 0;
    uint32_t write = 0;

    void step() { write = (write - 1u) & mask; }
    float tap(uint32_t length) const { return buffer[(write + length - 1u) & mask]; }
    void put(float value) { buffer[write] = value; }
};

// A tap whose length may change between blocks: the block after a change crossfades from the old
// length to the new one.
struct ReverbTap
{
    float seconds = 0.0f;
    uint32_t length = 1;
    uint32_t previousLength = 1;
    uint32_t oldLength = 1; // the length faded out during this block
    bool fading = false;

    void setLength(float time, float rate, bool atLeastOne)
    {
        seconds = time;
        const uint32_t frames = uint32_t(rate * time);
        length = atLeastOne && frames < 1 ? 1 : frames;
    }
    void beginBlock()
    {
        fading = length != previousLength;
        if (fading)
        {
            oldLength = previousLength;
            previousLength = length;
        }
    }
};

class SfxReverbCore
{
public:
    static constexpr int kLateLines = 8;
    static constexpr int kPreDelayTaps = 9; // the early tap, then one for each late line
    static constexpr int kDiffuserTaps = 7;

    // Sets the fixed delays and the default lengths and allocates the delay memory.
    ZAVI_RESULT init(int32_t rate);
    // Makes the mono input buffer for blocks of the given length (kept when it already fits).
    ZAVI_RESULT setBlockLength(uint32_t length);
    bool hasInputFor(uint32_t length) const { return mInput.data() && length <= mInputLength; }
    // Silences every line and filter; lengths, positions and ramps stay.
    void clear();
    void setLateLineLengths(float base, float ratio, float tap, float tapRatio, float rate);
    // channels x length interleaved frames of in into out, with the dry input added at dryGain.
    void process(const float *in, float *out, int channels, uint32_t length, float dryGain);

    // ---- Values the unit sets ----
    RampedValue mHighCut;
    float mShelfB0 = 1.0f, mShelfB1 = 0.0f, mShelfB2 = 0.0f, mShelfC1 = 0.0f, mShelfC2 = 0.0f;
    float mShelfGain = 0.0f; // dB; exactly 0 switches the shelf off
    std::array<RampedValue, kLateLines> mDamping;
    std::array<RampedValue, kLateLines> mDecayGain;
    RampedValue mRotation;  // tan of the rotation angle
    RampedValue mLoopScale; // undoes the growth of the three rotation stages
    RampedValue mEarlyGain;
    RampedValue mLateGain;
    std::array<ReverbTap, kPreDelayTaps> mPreDelayTaps; // 0: early, 1..8: late lines
    std::array<ReverbTap, kLateLines> mLateLengths;
    int mNumLines = kLateLines;

    // The engine's own state. All members are public so that the unit that embeds the engine keeps
    // a standard layout, which its parameter table needs.
    static constexpr float kAllpassCoefficient = 0.63f;

    PoolArray<float> mMemory;
    PoolArray<float> mInput;
    uint32_t mInputLength = 0;
    float mHighCutState[2] = {};
    float mShelfZ1 = 0.0f, mShelfZ2 = 0.0f;
    float mLineOut[kLateLines] = {}; // the damping filters' outputs, which are also their states

    ReverbLine mPreDelay;
    ReverbLine mDiffuser;
    std::array<uint32_t, kDiffuserTaps> mDiffuserLengths = {};
    ReverbLine mAllpass[2];
    uint32_t mAllpassLengths[2] = {};
    std::array<ReverbLine, kLateLines> mLines;
    std::array<uint32_t, kLateLines> mOutputTaps = {};
};

} // namespace ZAVI

#endif
