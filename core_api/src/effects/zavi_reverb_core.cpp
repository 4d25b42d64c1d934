// zavi_reverb_core.cpp: the reverb's delay network; see the header.
#include "zavi_reverb_core.h"

#include "zavi_dsp_denormal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr float kDiffuserTimes[SfxReverbCore::kDiffuserTaps] = {
    0.005f, 0.0079499995f, 0.0126404995f, 0.020098394f, 0.031956445f, 0.05081075f, 0.0807891f};
constexpr float kAllpassTimes[2] = {0.0059f, 0.0077f};
constexpr float kLateTapOffsets[SfxReverbCore::kLateLines] = {0.0f,        0.0187f,     0.024123f,   0.031118669f,
                                                              0.04014308f, 0.05178457f, 0.06680209f, 0.0861747f};
constexpr float kDefaultEarlyTap = 0.04f;
constexpr float kDefaultLateBase = 0.06f;
// The longest pre-delay tap: 300 ms early and 100 ms late delay before the last late tap.
constexpr float kLongestPreDelay = 0.1461747f + 0.4f - 0.06f;

constexpr float kLateBase = 0.061f;
constexpr float kLateRatio = 1.32f;
constexpr float kOutputTap = 0.0015f;
constexpr float kOutputTapRatio = 1.47f;

// The smallest power of two above the frames of the longest time, so that a line may be masked.
uint32_t lineSize(float seconds, float rate) { return std::bit_floor(uint32_t(seconds * rate)) << 1; }

uint32_t roundHalfUp(float frames) { return uint32_t(frames + 0.5f); }
} // namespace

ZAVI_RESULT SfxReverbCore::init(int32_t rate)
{
    const float fs = float(rate);
    mPreDelayTaps[0].setLength(kDefaultEarlyTap, fs, true);
    for (int i = 0; i < kLateLines; i++)
    {
        mPreDelayTaps[size_t(i) + 1].setLength(kDefaultLateBase + kLateTapOffsets[i], fs, i == 0);
    }
    for (ReverbTap &tap : mPreDelayTaps)
    {
        tap.previousLength = tap.length;
    }
    for (int i = 0; i < kDiffuserTaps; i++)
    {
        mDiffuserLengths[size_t(i)] = uint32_t(kDiffuserTimes[i] * fs);
    }
    for (int i = 0; i < 2; i++)
    {
        mAllpassLengths[i] = uint32_t(kAllpassTimes[i] * fs);
    }

    // One block for every line, in the order diffuser, pre-delay, late lines, all-passes.
    ReverbLine *lines[] = {&mDiffuser, &mPreDelay, &mLines[0], &mLines[1], &mLines[2],   &mLines[3],
                           &mLines[4], &mLines[5], &mLines[6], &mLines[7], &mAllpass[0], &mAllpass[1]};
    uint32_t sizes[std::size(lines)] = {lineSize(kDiffuserTimes[kDiffuserTaps - 1], fs),
                                        lineSize(kLongestPreDelay, fs)};
    for (int i = 0; i < kLateLines; i++)
    {
        sizes[2 + i] = lineSize(kLateBase * std::pow(kLateRatio, float(i)), fs);
    }
    sizes[10] = lineSize(kAllpassTimes[0], fs);
    sizes[11] = lineSize(kAllpassTimes[1], fs);
    uint32_t total = 0;
    for (uint32_t size : sizes)
    {
        total += size;
    }
    ZAVI_CHECK(mMemory.allocate(total));
    float *next = mMemory.data();
    for (size_t i = 0; i < std::size(lines); i++)
    {
        *lines[i] = {next, sizes[i] - 1, 0};
        next += sizes[i];
    }

    setLateLineLengths(kLateBase, kLateRatio, kOutputTap, kOutputTapRatio, fs);
    for (ReverbTap &line : mLateLengths)
    {
        line.previousLength = line.length;
    }

    mHighCut.setAll(0.98f);
    for (int i = 0; i < kLateLines; i++)
    {
        mDamping[size_t(i)].setAll(0.4f);
        mDecayGain[size_t(i)].setAll(0.32f);
    }
    mRotation.setAll(1.0f);
    mRotation.target = 0.0f;
    mLoopScale.setAll(1.0f);
    mLoopScale.target = 0.25f;
    // Both gains start at 0, so that a new engine fades in during its first block.
    mEarlyGain = {};
    mLateGain = {};
    clear();
    return ZAVI_OK;
}

void SfxReverbCore::setLateLineLengths(float base, float ratio, float tap, float tapRatio, float rate)
{
    for (int i = 0; i < kLateLines; i++)
    {
        ReverbTap &line = mLateLengths[size_t(i)];
        line.seconds = base * std::pow(ratio, float(i));
        line.length = roundHalfUp(line.seconds * rate);
        mOutputTaps[size_t(i)] = roundHalfUp(tap * rate * std::pow(tapRatio, float(i)));
    }
}

ZAVI_RESULT SfxReverbCore::setBlockLength(uint32_t length)
{
    if (mInput.data() && length == mInputLength)
    {
        return ZAVI_OK;
    }
    // Allocate before freeing, so that a failure leaves the old buffer for the blocks it fits.
    PoolArray<float> input;
    ZAVI_CHECK(input.allocate(length + 4));
    mInput = std::move(input);
    mInputLength = length;
    return ZAVI_OK;
}

void SfxReverbCore::clear()
{
    if (mInput.data())
    {
        std::memset(mInput.data(), 0, mInputLength * sizeof(float));
    }
    if (mMemory.data())
    {
        std::memset(mMemory.data(), 0, mMemory.size() * sizeof(float));
    }
    std::fill(std::begin(mLineOut), std::end(mLineOut), 0.0f);
    mHighCutState[0] = mHighCutState[1] = 0.0f;
    mShelfZ1 = mShelfZ2 = 0.0f;
}

namespace
{
// Where frame j stands in a block of n frames: a crossfade from a value of the block before to
// this block's weighs the old by the frames left (b) and the new by the frames gone (a).
struct BlockFrame
{
    uint32_t j;
    uint32_t length;
    float a;
    float b;
    float n;

    float fade(float oldValue, float newValue) const { return (oldValue * b + newValue * a) / n; }
};

void mixToMono(const float *in, float *mono, uint32_t channels, uint32_t length)
{
    for (uint32_t j = 0; j < length; j++)
    {
        float sum = 0.0f;
        for (uint32_t c = 0; c < channels; c++)
        {
            sum += in[j * channels + c];
        }
        mono[j] = sum;
    }
}

// Starts the ramps and crossfades of a block; lineFading tells which late lines fade this block.
void beginBlock(SfxReverbCore &core, bool lineFading[SfxReverbCore::kLateLines])
{
    for (ReverbTap &tap : core.mPreDelayTaps)
    {
        tap.beginBlock();
    }
    for (int i = 0; i < core.mNumLines; i++)
    {
        ReverbTap &line = core.mLateLengths[size_t(i)];
        line.beginBlock();
        core.mDecayGain[size_t(i)].beginBlock();
        lineFading[i] = line.fading || core.mDecayGain[size_t(i)].ramping;
        if (!line.fading)
        {
            line.oldLength = line.length; // a gain change alone fades at the same position
        }
        core.mDamping[size_t(i)].beginBlock();
    }
    core.mHighCut.beginBlock();
    core.mRotation.beginBlock();
    core.mLoopScale.beginBlock();
    core.mEarlyGain.beginBlock();
    core.mLateGain.beginBlock();
}

// The high cut and the optional low shelf, into the pre-delay line.
void filterInput(SfxReverbCore &core, float input, const BlockFrame &frame, bool shelf)
{
    const float c = core.mHighCut.at(frame.j, frame.length);
    float &s1 = core.mHighCutState[0];
    float &s2 = core.mHighCutState[1];
    s1 = s1 * (1.0f - c) + input * c;
    s2 = s1 * c + (1.0f - c) * s2;
    float v = s2;
    if (shelf)
    {
        const float y = core.mShelfZ1 + core.mShelfB0 * v;
        core.mShelfZ1 = core.mShelfZ2 + core.mShelfB1 * v + core.mShelfC1 * y;
        core.mShelfZ2 = core.mShelfB2 * v + core.mShelfC2 * y;
        v = y;
    }
    core.mPreDelay.step();
    core.mPreDelay.put(v);
}

// The early tap through the two all-passes into the diffuser: earlyOut gets the diffused signal
// and the diffuser's seven taps.
void earlyReflections(SfxReverbCore &core, const BlockFrame &frame, float earlyOut[SfxReverbCore::kLateLines])
{
    constexpr float kAllpass = SfxReverbCore::kAllpassCoefficient;
    const ReverbTap &early = core.mPreDelayTaps[0];
    const float earlyGain = core.mEarlyGain.at(frame.j, frame.length);
    float e = core.mPreDelay.tap(early.length) * earlyGain;
    if (early.fading)
    {
        e = frame.fade(core.mPreDelay.tap(early.oldLength) * earlyGain, e);
    }
    e += kDenormalOffset; // keeps the all-passes out of denormals
    core.mAllpass[0].step();
    const float u = core.mAllpass[0].tap(core.mAllpassLengths[0]) - e * kAllpass;
    core.mAllpass[0].put(e + u * kAllpass);
    core.mAllpass[1].step();
    const float w = core.mAllpass[1].tap(core.mAllpassLengths[1]) - u * kAllpass;
    core.mAllpass[1].put(u + w * kAllpass);
    core.mDiffuser.step();
    core.mDiffuser.put(w);
    earlyOut[0] = w;
    for (int k = 0; k < SfxReverbCore::kDiffuserTaps; k++)
    {
        earlyOut[k + 1] = core.mDiffuser.tap(core.mDiffuserLengths[size_t(k)]);
    }
}

// Each late line's pre-delay feed and its own delayed output, scaled, through its damping filter
// into mLineOut.
void feedLateLines(SfxReverbCore &core, const BlockFrame &frame, const bool lineFading[SfxReverbCore::kLateLines])
{
    const float lateGain = core.mLateGain.at(frame.j, frame.length);
    const float k = core.mLoopScale.at(frame.j, frame.length);
    for (int i = 0; i < core.mNumLines; i++)
    {
        const ReverbTap &feed = core.mPreDelayTaps[size_t(i) + 1];
        float s = core.mPreDelay.tap(feed.length);
        if (feed.fading)
        {
            s = frame.fade(core.mPreDelay.tap(feed.oldLength), s);
        }
        ReverbLine &line = core.mLines[size_t(i)];
        line.step(); // written after the rotation, at this frame's position
        const ReverbTap &lengths = core.mLateLengths[size_t(i)];
        const RampedValue &gain = core.mDecayGain[size_t(i)];
        float f = line.tap(lengths.length) * gain.current;
        if (lineFading[i])
        {
            const float oldGain = gain.ramping ? gain.previous : gain.current;
            f = frame.fade(line.tap(lengths.oldLength) * oldGain, f);
        }
        const float q = k * (lateGain * s + f) + ((i & 1) ? 1e-15f : -1e-15f);
        const float d = core.mDamping[size_t(i)].at(frame.j, frame.length);
        core.mLineOut[i] = core.mLineOut[i] * (1.0f - d) + q * d;
    }
}

// Three butterfly stages turn every line into a mix of all of them.
void rotateLines(SfxReverbCore &core, const BlockFrame &frame)
{
    const float t = core.mRotation.at(frame.j, frame.length);
    const float *y = core.mLineOut;
    float m[16];
    for (int p = 0; p < 8; p += 2)
    {
        m[p] = y[p] + t * y[p + 1];
        m[p + 1] = y[p + 1] - t * y[p];
    }
    for (int p = 0; p < 8; p += 4)
    {
        m[8 + p] = m[p] + t * m[p + 2];
        m[9 + p] = m[p + 1] + t * m[p + 3];
        m[10 + p] = m[p + 2] - t * m[p];
        m[11 + p] = m[p + 3] - t * m[p + 1];
    }
    float r[8];
    for (int p = 0; p < 4; p++)
    {
        r[p] = m[8 + p] + t * m[12 + p];
        r[4 + p] = m[12 + p] - t * m[8 + p];
    }
    // Line 7 takes the first result and lines 0 to 6 the others, so that with no rotation the
    // lines form one loop.
    core.mLines[7].put(r[0]);
    for (int i = 0; i < 7; i++)
    {
        core.mLines[size_t(i)].put(r[i + 1]);
    }
}

// Each output channel sums its own subset of early signals and late lines, and the dry input.
void writeFrame(const SfxReverbCore &core, const float earlyOut[SfxReverbCore::kLateLines], const float *in, float *out,
                uint32_t channels, float dryGain)
{
    const uint32_t repeats = std::max(8u / channels, 1u);
    for (uint32_t ch = 0; ch < channels; ch++)
    {
        float earlySum = 0.0f;
        float lateSum = 0.0f;
        uint32_t l = ch % 8;
        for (uint32_t rep = 0; rep < repeats; rep++, l += channels)
        {
            earlySum += earlyOut[l];
            lateSum += core.mLines[l].tap(core.mOutputTaps[l]);
        }
        if (dryGain != 0.0f)
        {
            earlySum += dryGain * in[ch];
        }
        out[ch] = lateSum + earlySum;
    }
}
} // namespace

void SfxReverbCore::process(const float *in, float *out, int channels, uint32_t length, float dryGain)
{
    if (!ZAVI_ASSERT(channels > 0))
    {
        return;
    }
    const uint32_t nc = uint32_t(channels);
    float *mono = mInput.data();
    mixToMono(in, mono, nc, length);
    bool lineFading[kLateLines] = {}; // the lines past mNumLines never fade
    beginBlock(*this, lineFading);

    const bool shelf = mShelfGain != 0.0f;
    for (uint32_t j = 0; j < length; j++)
    {
        const BlockFrame frame = {j, length, float(j), float(length - j), float(length)};
        filterInput(*this, mono[j], frame, shelf);
        float earlyOut[kLateLines];
        earlyReflections(*this, frame, earlyOut);
        feedLateLines(*this, frame, lineFading);
        rotateLines(*this, frame);
        writeFrame(*this, earlyOut, in + j * nc, out + j * nc, nc, dryGain);
    }
}

} // namespace ZAVI
