// What a channel must find again when it plays on after a pause in its mixing: a 3D channel that
// comes back from virtual is panned where it is now, not where it went virtual, and a channel
// reused for a new sound takes its pitch afresh.
#include "channel_checks.h"
#include "control_fixture.h"
#include "raw_sound.h"

#include <vector>

using namespace controltest;

namespace
{
constexpr int kRawRate = 48000;
constexpr unsigned kFrames = 4096;
constexpr unsigned kFadeFrames = 64;

ZAVI_SOUND *rawSound(ZAVI_SYSTEM *system, const std::vector<float> &samples, ZAVI_MODE mode)
{
    ZAVI_SOUND *made = nullptr;
    EXPECT_EQ(createRawSample(system, samples, 1, kRawRate, ZAVI_SOUND_FORMAT_PCMFLOAT, mode, &made), ZAVI_OK);
    return made;
}

// One software voice, so that a second channel plays virtually.
class OneVoice : public ControlTest
{
protected:
    OneVoice() { mSoftwareVoices = 1; }
};
} // namespace

TEST_F(OneVoice, AChannelBackFromVirtualIsPannedWhereItIsNow)
{
    // A constant 3D loop, near enough that the rolloff leaves it at full level. A source at the
    // listener's right (or left) reaches only the right (or left) one of two opposed speakers.
    ZAVI_SOUND *constant = rawSound(mSystem, std::vector<float>(kFrames, kValue), ZAVI_3D | ZAVI_LOOP_NORMAL);
    ASSERT_EQ(ZAVI_Sound_Set3DMinMaxDistance(constant, 1000.0f, 10000.0f), ZAVI_OK);
    const ZAVI_VECTOR right = {1.0f, 0.0f, 0.0f};
    const ZAVI_VECTOR left = {-1.0f, 0.0f, 0.0f};
    // A silent channel of priority 0 holds the voice, so that the moved one plays virtually.
    ZAVI_CHANNEL *holder = nullptr;
    ZAVI_CHANNEL *moved = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, constant, nullptr, true, &holder), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_SetVolume(holder, 0.0f), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_SetPriority(holder, 0), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_SetPaused(holder, 0), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, constant, nullptr, true, &moved), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_Set3DAttributes(moved, &right, nullptr), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_SetPaused(moved, 0), ZAVI_OK);
    mix(4);
    ASSERT_TRUE(isVirtual(moved));

    // It crosses to the left while nobody hears it, then takes the voice back.
    ASSERT_EQ(ZAVI_Channel_Set3DAttributes(moved, &left, nullptr), ZAVI_OK);
    mix(2);
    ASSERT_TRUE(isVirtual(moved));
    const unsigned resumed = 6 * kBlock;
    ASSERT_EQ(ZAVI_Channel_Stop(holder), ZAVI_OK);
    mix(4);
    ASSERT_FALSE(isVirtual(moved));

    const Wav wav = finish();
    ASSERT_GE(wav.frames(), size_t(10 * kBlock));
    unsigned back = resumed;
    while (back < 10 * kBlock && wav.sample(back, 0) == 0.0f)
    {
        back++;
    }
    ASSERT_LT(back, 8 * kBlock) << "the channel never came back";
    for (unsigned n = resumed; n < 10 * kBlock; n++)
    {
        ASSERT_EQ(wav.sample(n, 1), 0.0f) << "frame " << n << " reached the right speaker";
        if (n >= back + kFadeFrames)
        {
            ASSERT_NEAR(wav.sample(n, 0), kValue, 1e-6f) << "frame " << n;
        }
    }
}

TEST_F(ControlTest, AReusedChannelTakesItsPitchAgain)
{
    // A ramp of exact binary fractions: at pitch 2 frame n reads sample 2n.
    std::vector<float> ramp(kFrames);
    for (unsigned i = 0; i < kFrames; i++)
    {
        ramp[i] = float(i) / float(kFrames);
    }
    ZAVI_SOUND *rising = rawSound(mSystem, ramp, ZAVI_2D | ZAVI_LOOP_OFF);
    // The second play takes the channel the first one gave back: the free list is last in,
    // first out. Both ask the same pitch.
    ZAVI_CHANNEL *first = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, rising, nullptr, false, &first), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_SetPitch(first, 2.0f), ZAVI_OK);
    mix(1);
    int firstIndex = -1;
    ASSERT_EQ(ZAVI_Channel_GetIndex(first, &firstIndex), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_Stop(first), ZAVI_OK);
    ZAVI_CHANNEL *second = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, rising, nullptr, false, &second), ZAVI_OK);
    int secondIndex = -2;
    ASSERT_EQ(ZAVI_Channel_GetIndex(second, &secondIndex), ZAVI_OK);
    ASSERT_EQ(firstIndex, secondIndex);
    ASSERT_EQ(ZAVI_Channel_SetPitch(second, 2.0f), ZAVI_OK);
    mix(2);

    const Wav wav = finish();
    ASSERT_GE(wav.frames(), size_t(3 * kBlock));
    for (unsigned n = 0; n < 2 * kBlock; n++)
    {
        ASSERT_NEAR(wav.sample(kBlock + n, 0), ramp[2 * n] * kFrontFromMono, 1e-4f)
            << "frame " << n << " of the second play";
    }
}
