// The yardstick of the mixer: the mixing scene's arithmetic alone, written plainly. It is built
// at -O3 (without fast-math), where the compiler vectorises the loop over the frames, for the
// processor's widest vectors (AVX2 with FMA, chosen once at load, where it has them): each frame
// reads its sample and the next as one 32-bit word, which the compiler gathers into vector lanes
// where it would not gather 16-bit samples.
#include "mixing_scene.h"

#include <algorithm>
#include <cstring>
#include <numbers>

namespace mixing_scene
{
PlainLoopScene::PlainLoopScene(int voices, int block) : mSum(size_t(block) * 2), mBlock(block)
{
    // A block reads at most 1.25 * 44100 / 48000 source frames an output frame, and one beyond.
    const std::vector<int16_t> samples = sourceSamples();
    mSource = samples;
    mSource.insert(mSource.end(), samples.begin(), samples.begin() + std::min(2 * block + 2, kSourceFrames));
    for (int voice = 0; voice < voices; voice++)
    {
        // Constant power over the half circle from left to right.
        const float angle = (voicePan(voice, voices) + 1.0f) * std::numbers::pi_v<float> * 0.25f;
        mVoices.push_back({voicePitch(voice, voices) * float(kSourceRate) / float(kMixRate), std::cos(angle),
                           std::sin(angle), 0, 0.0f});
    }
}

namespace
{
// One voice added into the sum. The word's load may alias anything, so the sum is declared to be
// no alias of the source, as it is not, for the compiler to vectorise the loop.
[[gnu::always_inline]] inline void mixVoice(const int16_t *from, float *__restrict sum, int frames, float start,
                                            float step, float left, float right)
{
    for (int i = 0; i < frames; i++)
    {
        const float position = start + step * float(i);
        const int whole = int(position);
        int32_t pair = 0;
        std::memcpy(&pair, from + whole, sizeof(pair));
        const float a = float(int16_t(pair & 0xFFFF));
        const float b = float(pair >> 16);
        const float sample = a + (b - a) * (position - float(whole));
        sum[2 * i] += sample * left;
        sum[2 * i + 1] += sample * right;
    }
}

using MixVoice = void (*)(const int16_t *, float *, int, float, float, float, float);

void mixVoiceBaseline(const int16_t *from, float *sum, int frames, float start, float step, float left, float right)
{
    mixVoice(from, sum, frames, start, step, left, right);
}

#if defined(__x86_64__)
// The same loop for the processor's widest vectors, where it has them: the yardstick is what
// the compiler makes of the arithmetic on this machine.
[[gnu::target("avx2,fma")]] void mixVoiceAVX2(const int16_t *from, float *sum, int frames, float start, float step,
                                              float left, float right)
{
    mixVoice(from, sum, frames, start, step, left, right);
}
#endif

MixVoice chosenMixVoice()
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
    {
        return mixVoiceAVX2;
    }
#endif
    return mixVoiceBaseline;
}

const MixVoice gMixVoice = chosenMixVoice();
} // namespace

void PlainLoopScene::mixBlock()
{
    std::fill(mSum.begin(), mSum.end(), 0.0f);
    for (Voice &voice : mVoices)
    {
        gMixVoice(mSource.data() + voice.index, mSum.data(), mBlock, voice.fraction, voice.step, voice.left,
                  voice.right);
        const float end = voice.fraction + voice.step * float(mBlock);
        const int whole = int(end);
        voice.fraction = end - float(whole);
        voice.index = (voice.index + whole) % kSourceFrames;
    }
}
} // namespace mixing_scene
