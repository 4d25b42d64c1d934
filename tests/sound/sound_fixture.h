// A non-real-time system with sounds made the way sound creation makes them: samples from the
// software output, streams with a ring, each reading a small codec whose frames are a known ramp.
#ifndef SOUND_FIXTURE_H
#define SOUND_FIXTURE_H

#include "codecs/zavi_codec_description.h"
#include "output/zavi_outputi.h"
#include "sound/zavi_sample.h"
#include "sound/zavi_stream.h"
#include "system/zavi_systemi.h"
#include "zavi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

// The ramp: sample c of frame f is f * 4 + c (16-bit), so every position is recognisable.
inline int16_t rampValue(uint32_t frame, int channel) { return int16_t(frame * 4 + uint32_t(channel)); }

// A codec over lengthpcm frames of the ramp. With stall set, reads succeed and bring nothing.
struct RampCodec
{
    ZAVI::Codec *codec = nullptr;
    ZAVI_CODEC_WAVEFORMAT format = {};
    uint32_t position = 0;
    bool stall = false;

    static RampCodec *of(ZAVI_CODEC_STATE *state) { return static_cast<RampCodec *>(state->plugindata); }

    static ZAVI_RESULT ZAVI_CALL read(ZAVI_CODEC_STATE *state, void *buffer, unsigned int frames, unsigned int *got)
    {
        RampCodec *self = of(state);
        *got = 0;
        if (self->stall)
        {
            return ZAVI_OK;
        }
        const uint32_t left = self->format.lengthpcm - std::min(self->position, self->format.lengthpcm);
        const uint32_t n = std::min<uint32_t>(frames, left);
        auto *out = static_cast<int16_t *>(buffer);
        for (uint32_t f = 0; f < n && out; ++f)
        {
            for (int c = 0; c < self->format.channels; ++c)
            {
                out[f * uint32_t(self->format.channels) + uint32_t(c)] = rampValue(self->position + f, c);
            }
        }
        self->position += n;
        *got = n;
        return n < frames ? ZAVI_ERR_FILE_EOF : ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL setPosition(ZAVI_CODEC_STATE *state, int, unsigned int position, ZAVI_TIMEUNIT)
    {
        of(state)->position = position;
        return ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL getPosition(ZAVI_CODEC_STATE *state, unsigned int *position, ZAVI_TIMEUNIT)
    {
        *position = of(state)->position;
        return ZAVI_OK;
    }

    // A codec object as the factory makes one (released by its sound).
    ZAVI::Codec *make(int channels, uint32_t frames)
    {
        format.format = ZAVI_SOUND_FORMAT_PCM16;
        format.channels = channels;
        format.frequency = 44100;
        format.lengthpcm = frames;
        format.lengthbytes = frames * 2u * uint32_t(channels);
        format.loopend = frames ? frames - 1 : 0;
        codec = static_cast<ZAVI::Codec *>(ZAVI_Memory_Calloc(sizeof(ZAVI::Codec)));
        new (codec) ZAVI::Codec();
        codec->mState.plugindata = this;
        codec->mState.waveformat = &format;
        codec->mDescription.read = read;
        codec->mDescription.setposition = setPosition;
        codec->mDescription.getposition = getPosition;
        codec->mDescription.timeunits = ZAVI_TIMEUNIT_PCM;
        codec->mFlags = ZAVI::kCodecReadStopsAtLength | ZAVI::kCodecSeeksWithoutFile;
        return codec;
    }
};

class SoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZAVI_System_Create(&mHandle, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(mHandle, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(mHandle, 32, mInitFlags, nullptr), ZAVI_OK);
        ASSERT_EQ(ZAVI::SystemI::validate(mHandle, &mSystem, nullptr), ZAVI_OK);
    }
    void TearDown() override { EXPECT_EQ(ZAVI_System_Release(mHandle), ZAVI_OK); }

    // A sound group with the behaviour and the audible limit, and a looping mono sample in it.
    ZAVI_SOUNDGROUP *groupWithSample(ZAVI_SOUNDGROUP_BEHAVIOR behavior, int maxAudible, ZAVI::SampleSoftware **made)
    {
        ZAVI_SOUNDGROUP *group = nullptr;
        EXPECT_EQ(ZAVI_System_CreateSoundGroup(mHandle, "group", &group), ZAVI_OK);
        EXPECT_EQ(ZAVI_SoundGroup_SetMaxAudible(group, maxAudible), ZAVI_OK);
        EXPECT_EQ(ZAVI_SoundGroup_SetMaxAudibleBehavior(group, behavior), ZAVI_OK);
        *made = sample(1, 44100, ZAVI_LOOP_NORMAL);
        EXPECT_EQ(ZAVI_Sound_SetSoundGroup((*made)->handle(), group), ZAVI_OK);
        return group;
    }

    // A 16-bit sample of the given frames, filled with the ramp unless empty is set.
    ZAVI::SampleSoftware *sample(int channels, uint32_t frames, ZAVI_MODE mode = ZAVI_LOOP_OFF, bool fill = true)
    {
        ZAVI_CODEC_WAVEFORMAT format = {};
        format.format = ZAVI_SOUND_FORMAT_PCM16;
        format.channels = channels;
        format.frequency = 44100;
        format.lengthpcm = frames;
        ZAVI::Sample *made = nullptr;
        EXPECT_EQ(mSystem->mSoftware->createSample(mode, &format, &made), ZAVI_OK);
        auto *sample = static_cast<ZAVI::SampleSoftware *>(made);
        sample->mMode = mode;
        sample->mLoopStart = 0;
        sample->mLoopLength = frames;
        if (fill)
        {
            auto *data = reinterpret_cast<int16_t *>(sample->mData);
            for (uint32_t f = 0; f < frames; ++f)
            {
                for (int c = 0; c < channels; ++c)
                {
                    data[f * uint32_t(channels) + uint32_t(c)] = rampValue(f, c);
                }
            }
        }
        sample->applyLoopTail();
        return sample;
    }

    // A stream over the ramp codec with a ring of ringFrames.
    ZAVI::Stream *stream(RampCodec &ramp, int channels, uint32_t frames, uint32_t ringFrames, ZAVI_MODE mode)
    {
        ZAVI::Stream *made = nullptr;
        EXPECT_EQ(ZAVI::Stream::create(mSystem, &made), ZAVI_OK);
        made->mCodec = ramp.make(channels, frames);
        made->mMode = mode | ZAVI_CREATESTREAM;
        made->mFormat = ZAVI_SOUND_FORMAT_PCM16;
        made->mChannels = channels;
        made->mLength = frames;
        made->mLoopStart = 0;
        made->mLoopLength = frames;
        ZAVI_CODEC_WAVEFORMAT ringFormat = ramp.format;
        ringFormat.lengthpcm = ringFrames;
        ZAVI::Sample *ring = nullptr;
        EXPECT_EQ(mSystem->mSoftware->createSample(ZAVI_CREATESTREAM | ZAVI_LOOP_NORMAL, &ringFormat, &ring), ZAVI_OK);
        ring->mCodec = made->mCodec;
        ring->mCallbackTarget = made;
        made->mSample = ring;
        return made;
    }

    // A stream over the ramp codec that names two subsounds of the ramp's format, none loaded yet.
    // The formats are the codec's table until the caller points it elsewhere.
    ZAVI::Stream *streamWithSubsounds(RampCodec &ramp, ZAVI_CODEC_WAVEFORMAT (&formats)[2])
    {
        ZAVI::Stream *parent = stream(ramp, 1, 64, 32, ZAVI_LOOP_OFF);
        formats[0] = formats[1] = ramp.format;
        parent->mCodec->mState.waveformat = formats;
        parent->mCodec->mState.numsubsounds = 2;
        parent->mNumSubSounds = 2;
        parent->mSubSound = static_cast<ZAVI::SoundI **>(ZAVI_Memory_Calloc(2 * sizeof(ZAVI::SoundI *)));
        return parent;
    }

    // The ring's frames as 16-bit samples.
    static const int16_t *ringData(ZAVI::Stream *stream)
    {
        return reinterpret_cast<const int16_t *>(static_cast<ZAVI::SampleSoftware *>(stream->mSample)->mData);
    }

    ZAVI_SYSTEM *mHandle = nullptr;
    ZAVI::SystemI *mSystem = nullptr;
    unsigned int mInitFlags = 0;
};

#endif
