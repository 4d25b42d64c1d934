// Sounds played on channels into the non-real-time WAV writer and read back: a sample at the
// mixer rate comes out sample-exact, the same file gives the same audio as a sample, a compressed
// sample and a stream across loops and seeks, positions convert between units, and sync points
// fire as the position passes them. The input is a 16-bit ramp written by the test; every
// expected value is the ramp itself.
#include "sound/zavi_soundi.h"
#include "zavi.h"
#include "channel_checks.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr unsigned kBlock = 256;
constexpr int kRate = 44100;
constexpr int kFloatDriver = 4;
constexpr uint32_t kFrames = 3000;

// A frame value that no neighbour repeats and that every step of 16-bit PCM can hold.
int16_t ramp(uint32_t n) { return int16_t(int32_t((n * 37u) % 60000u) - 30000); }
float expected(uint32_t n) { return float(ramp(n)) / 32768.0f; }
// The first sample of out from from on, and before to, that is not silent; to if none is.
uint32_t firstHeard(const std::vector<float> &out, uint32_t from, uint32_t to)
{
    while (from < to && out[from] == 0.0f)
    {
        from++;
    }
    return from;
}

void put16(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t> &out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A mono 16-bit WAV file of the ramp.
void writeRamp(const std::string &path, uint32_t frames, int channels = 1)
{
    std::vector<uint8_t> bytes;
    const uint32_t data = frames * 2 * uint32_t(channels);
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    put32(bytes, 36 + data);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(bytes, 16);
    put16(bytes, 1);
    put16(bytes, uint32_t(channels));
    put32(bytes, kRate);
    put32(bytes, kRate * 2 * uint32_t(channels));
    put16(bytes, 2 * uint32_t(channels));
    put16(bytes, 16);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    put32(bytes, data);
    for (uint32_t n = 0; n < frames; n++)
    {
        for (int c = 0; c < channels; c++)
        {
            put16(bytes, uint16_t(ramp(n)));
        }
    }
    zavi_test::writeFile(path, bytes);
}

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The float samples of a WAV file's data chunk.
std::vector<float> readFloats(const std::string &path)
{
    const std::vector<uint8_t> bytes = zavi_test::readFile(path);
    std::vector<float> samples;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const uint32_t size = le32(&bytes[at + 4]);
        if (std::memcmp(&bytes[at], "data", 4) == 0)
        {
            samples.resize(std::min<size_t>(size, bytes.size() - at - 8) / 4);
            std::memcpy(samples.data(), &bytes[at + 8], samples.size() * 4);
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

struct Sync
{
    static inline std::vector<int> fired;
    static ZAVI_RESULT ZAVI_CALL callback(ZAVI_CHANNELCONTROL *, ZAVI_CHANNELCONTROL_TYPE,
                                          ZAVI_CHANNELCONTROL_CALLBACK_TYPE type, void *data1, void *)
    {
        if (type == ZAVI_CHANNELCONTROL_CALLBACK_SYNCPOINT)
        {
            fired.push_back(int(reinterpret_cast<uintptr_t>(data1)));
        }
        return ZAVI_OK;
    }
};

struct Log
{
    static inline std::vector<std::string> lines;
    static ZAVI_RESULT ZAVI_CALL keep(ZAVI_DEBUG_FLAGS, const char *, int, const char *, const char *message)
    {
        lines.emplace_back(message ? message : "");
        return ZAVI_OK;
    }
};

class Playback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mDir = zavi_test::testWorkDir("playback");
        mInput = (mDir / "ramp.wav").string();
        writeRamp(mInput, kFrames);
    }
    void TearDown() override
    {
        if (mSystem)
        {
            ZAVI_System_Release(mSystem);
        }
        std::filesystem::remove_all(mDir);
    }

    // softwareVoices: that many software voices, else the default.
    void start(const char *name = "out.wav", unsigned int flags = ZAVI_INIT_STREAM_FROM_UPDATE, int softwareVoices = 0)
    {
        mOutput = (mDir / name).string();
        ASSERT_EQ(ZAVI_System_Create(&mSystem, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(mSystem, ZAVI_OUTPUTTYPE_WAVWRITER_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetDriver(mSystem, kFloatDriver), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetSoftwareFormat(mSystem, kRate, ZAVI_SPEAKERMODE_MONO, 0), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetDSPBufferSize(mSystem, kBlock, 4), ZAVI_OK);
        if (softwareVoices > 0)
        {
            ASSERT_EQ(ZAVI_System_SetSoftwareChannels(mSystem, softwareVoices), ZAVI_OK);
        }
        ASSERT_EQ(ZAVI_System_Init(mSystem, 8, flags, const_cast<char *>(mOutput.c_str())), ZAVI_OK);
    }
    // ringFrames: a stream ring of that many frames, so that the stream refills as it plays.
    ZAVI_SOUND *open(ZAVI_MODE mode, unsigned ringFrames = 0)
    {
        ZAVI_CREATESOUNDEXINFO info{};
        info.cbsize = sizeof(info);
        info.decodebuffersize = ringFrames;
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(ZAVI_System_CreateSound(mSystem, mInput.c_str(), mode, ringFrames ? &info : nullptr, &sound),
                  ZAVI_OK);
        return sound;
    }
    // The file as a non-blocking stream of the mode with a ring of ringFrames, once its open has
    // ended; info may name more. The non-blocking thread's ends, the open's and those of the
    // operations after it, are counted in served.
    static inline std::atomic<int> served{0};
    ZAVI_SOUND *openNonBlocking(ZAVI_MODE mode, unsigned ringFrames, ZAVI_CREATESOUNDEXINFO info = {})
    {
        served = 0;
        info.cbsize = sizeof(info);
        info.decodebuffersize = ringFrames;
        info.nonblockcallback = [](ZAVI_SOUND *, ZAVI_RESULT) -> ZAVI_RESULT {
            served.fetch_add(1);
            return ZAVI_OK;
        };
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(ZAVI_System_CreateSound(mSystem, mInput.c_str(), mode | ZAVI_CREATESTREAM | ZAVI_NONBLOCKING, &info,
                                          &sound),
                  ZAVI_OK);
        for (int tries = 0; tries < 5000 && served.load() == 0; tries++)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(served.load(), 1);
        return sound;
    }
    // A silent channel of priority 0 playing the sound, which takes the system's one software
    // voice from the channels played before it: they play on virtually until it stops.
    ZAVI_CHANNEL *holdTheVoice(ZAVI_SOUND *sound)
    {
        ZAVI_CHANNEL *holder = nullptr;
        EXPECT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, true, &holder), ZAVI_OK);
        EXPECT_EQ(ZAVI_Channel_SetVolume(holder, 0.0f), ZAVI_OK);
        EXPECT_EQ(ZAVI_Channel_SetPriority(holder, 0), ZAVI_OK);
        EXPECT_EQ(ZAVI_Channel_SetPaused(holder, 0), ZAVI_OK);
        return holder;
    }
    // A long ramp as a non-blocking stream over the slow medium (SlowFile, below), open, in a
    // system that refills streams in its update and makes a channel at volume 0 virtual.
    ZAVI_SOUND *openSlowStream();
    void mix(int blocks)
    {
        for (int i = 0; i < blocks; i++)
        {
            ASSERT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
        }
    }
    // The channel still plays once blocks more are mixed, and reads as ended after one more.
    void expectEndsAfter(ZAVI_CHANNEL *channel, int blocks)
    {
        mix(blocks);
        ZAVI_BOOL playing = 0;
        ASSERT_EQ(ZAVI_Channel_IsPlaying(channel, &playing), ZAVI_OK);
        EXPECT_TRUE(playing);
        mix(1);
        EXPECT_NE(ZAVI_Channel_IsPlaying(channel, &playing) == ZAVI_OK && playing, 1);
    }
    // Releases the sound and the system, which completes the file, and reads it.
    std::vector<float> finish(ZAVI_SOUND *sound)
    {
        EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
        EXPECT_EQ(ZAVI_System_Release(mSystem), ZAVI_OK);
        mSystem = nullptr;
        return readFloats(mOutput);
    }
    // One sound of the mode played for blocks, with an optional seek after the first block.
    std::vector<float> render(ZAVI_MODE mode, int blocks, uint32_t seekTo = 0, const char *name = "out.wav",
                              unsigned ringFrames = 0)
    {
        start(name);
        ZAVI_SOUND *sound = open(mode, ringFrames);
        ZAVI_CHANNEL *channel = nullptr;
        EXPECT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, false, &channel), ZAVI_OK);
        mix(1);
        if (seekTo)
        {
            EXPECT_EQ(ZAVI_Channel_SetPosition(channel, seekTo, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        }
        mix(blocks - 1);
        return finish(sound);
    }

    std::filesystem::path mDir;
    std::string mInput;
    std::string mOutput;
    ZAVI_SYSTEM *mSystem = nullptr;
};
} // namespace

TEST_F(Playback, ASampleAtTheMixerRateComesOutSampleExactAndThenSilence)
{
    const int blocks = int(kFrames / kBlock) + 3;
    const std::vector<float> out = render(ZAVI_CREATESAMPLE | ZAVI_LOOP_OFF, blocks);
    ASSERT_GE(out.size(), size_t(blocks) * kBlock);
    for (uint32_t n = 0; n < kFrames; n++)
    {
        ASSERT_EQ(out[n], expected(n)) << "frame " << n;
    }
    for (size_t n = kFrames; n < size_t(blocks) * kBlock; n++)
    {
        ASSERT_EQ(out[n], 0.0f) << "frame " << n;
    }
}

TEST_F(Playback, SampleAndStreamGiveTheSameAudioAcrossLoopsAndSeeks)
{
    // Three laps of the loop, and a seek after the first block.
    const int blocks = int(3 * kFrames / kBlock) + 2;
    const uint32_t seek = 1000;
    const std::vector<float> sample = render(ZAVI_CREATESAMPLE | ZAVI_LOOP_NORMAL, blocks, seek, "sample.wav");
    // A ring that holds the whole file, and one of 600 frames that the stream refills as it plays.
    const std::vector<float> whole = render(ZAVI_CREATESTREAM | ZAVI_LOOP_NORMAL, blocks, seek, "whole.wav");
    const std::vector<float> stream = render(ZAVI_CREATESTREAM | ZAVI_LOOP_NORMAL, blocks, seek, "stream.wav", 600);
    ASSERT_EQ(sample.size(), stream.size());
    ASSERT_EQ(sample.size(), whole.size());
    uint32_t position = 0;
    for (size_t n = 0; n < size_t(blocks) * kBlock; n++)
    {
        if (n == kBlock)
        {
            position = seek;
        }
        ASSERT_EQ(sample[n], expected(position)) << "frame " << n;
        ASSERT_EQ(whole[n], sample[n]) << "frame " << n;
        ASSERT_EQ(stream[n], sample[n]) << "frame " << n;
        position = (position + 1) % kFrames;
    }
}

// The same IMA ADPCM file as a sample (decoded at creation), a compressed sample (decoded by a
// pooled codec unit while it plays) and a refilled stream: the same audio across loop laps and a
// seek inside a block. The file is the ramp encoded by sox.
TEST_F(Playback, SampleCompressedSampleAndStreamOfOneFileGiveTheSameAudio)
{
    const std::string adpcm = (mDir / "ramp_adpcm.wav").string();
    if (std::system(("sox '" + mInput + "' -e ima-adpcm '" + adpcm + "' 2>/dev/null").c_str()) != 0)
    {
        GTEST_SKIP() << "sox cannot be run here";
    }
    mInput = adpcm;
    const int blocks = int(3 * kFrames / kBlock) + 2;
    const uint32_t seek = 1001;
    const std::vector<float> sample = render(ZAVI_CREATESAMPLE | ZAVI_LOOP_NORMAL, blocks, seek, "sample.wav");
    const std::vector<float> compressed =
        render(ZAVI_CREATECOMPRESSEDSAMPLE | ZAVI_LOOP_NORMAL, blocks, seek, "compressed.wav");
    const std::vector<float> stream = render(ZAVI_CREATESTREAM | ZAVI_LOOP_NORMAL, blocks, seek, "stream.wav", 600);
    ASSERT_GE(sample.size(), size_t(blocks) * kBlock);
    ASSERT_EQ(compressed.size(), sample.size());
    ASSERT_EQ(stream.size(), sample.size());
    bool heard = false;
    for (size_t n = 0; n < size_t(blocks) * kBlock; n++)
    {
        heard = heard || sample[n] != 0.0f;
        ASSERT_EQ(compressed[n], sample[n]) << "frame " << n;
        ASSERT_EQ(stream[n], sample[n]) << "frame " << n;
    }
    EXPECT_TRUE(heard);
}

TEST_F(Playback, PositionsConvertBetweenMillisecondsSamplesAndBytes)
{
    start();
    ZAVI_SOUND *sound = open(ZAVI_CREATESAMPLE);
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, true, &channel), ZAVI_OK);
    struct Case
    {
        unsigned int value;
        ZAVI_TIMEUNIT unit;
        unsigned int samples;
    } cases[] = {
        {1000, ZAVI_TIMEUNIT_PCMBYTES, 500}, // 16-bit mono: two bytes a sample
        {50, ZAVI_TIMEUNIT_MS, 2205},        // 0.05 s at 44100 Hz
        {kFrames - 1, ZAVI_TIMEUNIT_PCM, kFrames - 1},
    };
    for (const Case &c : cases)
    {
        ASSERT_EQ(ZAVI_Channel_SetPosition(channel, c.value, c.unit), ZAVI_OK);
        unsigned int samples = 0;
        unsigned int back = 0;
        ASSERT_EQ(ZAVI_Channel_GetPosition(channel, &samples, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        ASSERT_EQ(ZAVI_Channel_GetPosition(channel, &back, c.unit), ZAVI_OK);
        EXPECT_EQ(samples, c.samples) << c.value;
        EXPECT_EQ(back, c.value);
    }
    EXPECT_EQ(ZAVI_Channel_SetPosition(channel, kFrames, ZAVI_TIMEUNIT_PCM), ZAVI_ERR_BAD_SEEK_POSITION);
    // Rows and patterns only place a song: on a sample they are refused, and the log says why.
    ASSERT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_LOG, ZAVI_DEBUG_MODE_CALLBACK, &Log::keep, nullptr), ZAVI_OK);
    for (ZAVI_TIMEUNIT unit : {ZAVI_TIMEUNIT_MODROW, ZAVI_TIMEUNIT_MODPATTERN})
    {
        Log::lines.clear();
        EXPECT_EQ(ZAVI_Channel_SetPosition(channel, 0, unit), ZAVI_ERR_NOT_SUPPORTED) << unit;
        EXPECT_EQ(std::count(Log::lines.begin(), Log::lines.end(), "This timeunit type is for query, not setting.\n"),
                  1)
            << unit;
    }
    ASSERT_EQ(ZAVI_Debug_Initialize(ZAVI_DEBUG_LOG, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr), ZAVI_OK);

    // Loop points: an empty range and one past the end are refused, the unsigned end does not wrap.
    EXPECT_EQ(ZAVI_Channel_SetLoopPoints(channel, 100, ZAVI_TIMEUNIT_PCM, 100, ZAVI_TIMEUNIT_PCM),
              ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_Channel_SetLoopPoints(channel, 0, ZAVI_TIMEUNIT_PCM, 0xFFFFFFFF, ZAVI_TIMEUNIT_PCM),
              ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_Channel_SetLoopPoints(channel, 0, ZAVI_TIMEUNIT_PCM, kFrames, ZAVI_TIMEUNIT_PCM),
              ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_Channel_SetLoopPoints(channel, 0, ZAVI_TIMEUNIT_RAWBYTES, 99, ZAVI_TIMEUNIT_PCM), ZAVI_ERR_FORMAT);
    ASSERT_EQ(ZAVI_Channel_SetLoopPoints(channel, 0, ZAVI_TIMEUNIT_PCM, 99, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    unsigned int loopStart = 1;
    unsigned int loopEnd = 0;
    ASSERT_EQ(ZAVI_Channel_GetLoopPoints(channel, &loopStart, ZAVI_TIMEUNIT_PCM, &loopEnd, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_EQ(loopStart, 0u);
    EXPECT_EQ(loopEnd, 99u);
    EXPECT_EQ(ZAVI_Channel_SetLoopCount(channel, -2), ZAVI_ERR_BAD_PARAMETER);
    ZAVI_Sound_Release(sound);
}

TEST_F(Playback, SyncPointsFireOnceAsThePositionPassesThemAndSeeksFireNothing)
{
    start();
    ZAVI_SOUND *sound = open(ZAVI_CREATESAMPLE | ZAVI_LOOP_OFF);
    ZAVI_SYNCPOINT *point = nullptr;
    for (unsigned offset : {100u, 700u, 2000u})
    {
        ASSERT_EQ(ZAVI_Sound_AddSyncPoint(sound, offset, ZAVI_TIMEUNIT_PCM, "p", &point), ZAVI_OK);
    }
    Sync::fired.clear();
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, true, &channel), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_SetCallback(channel, Sync::callback), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_SetPaused(channel, 0), ZAVI_OK);
    mix(2); // 512 frames mixed: the first point passed
    EXPECT_EQ(Sync::fired, std::vector<int>({0}));
    // Jumping over the second point fires nothing.
    ASSERT_EQ(ZAVI_Channel_SetPosition(channel, 1500, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    mix(1);
    EXPECT_EQ(Sync::fired, std::vector<int>({0}));
    mix(3);
    EXPECT_EQ(Sync::fired, std::vector<int>({0, 2}));
    ZAVI_Sound_Release(sound);
}

TEST_F(Playback, DeletingThePointAChannelWaitsForMovesItOnToTheNext)
{
    start();
    ZAVI_SOUND *sound = open(ZAVI_CREATESAMPLE | ZAVI_LOOP_OFF);
    ZAVI_SYNCPOINT *points[3] = {};
    for (int i = 0; i < 3; i++)
    {
        ASSERT_EQ(ZAVI_Sound_AddSyncPoint(sound, 100u + 600u * unsigned(i), ZAVI_TIMEUNIT_PCM, "p", &points[i]),
                  ZAVI_OK);
    }
    Sync::fired.clear();
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, true, &channel), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_SetCallback(channel, Sync::callback), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_SetPaused(channel, 0), ZAVI_OK);
    mix(2);
    ASSERT_EQ(Sync::fired, std::vector<int>({0}));
    // The channel waits for the point at 700; deleted, it is never read, and the one at 1300,
    // numbered 1 now, fires in its turn.
    ASSERT_EQ(ZAVI_Sound_DeleteSyncPoint(sound, points[1]), ZAVI_OK);
    mix(8);
    EXPECT_EQ(Sync::fired, std::vector<int>({0, 1}));
    ZAVI_Sound_Release(sound);
}

TEST_F(Playback, AVirtualChannelResumesAtThePositionItWouldHaveReached)
{
    // One software voice: a channel of priority 0 takes it, the other plays on virtually.
    mOutput = (mDir / "out.wav").string();
    ASSERT_EQ(ZAVI_System_Create(&mSystem, ZAVI_VERSION), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetOutput(mSystem, ZAVI_OUTPUTTYPE_WAVWRITER_NRT), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetDriver(mSystem, kFloatDriver), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetSoftwareFormat(mSystem, kRate, ZAVI_SPEAKERMODE_MONO, 0), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetDSPBufferSize(mSystem, kBlock, 4), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetSoftwareChannels(mSystem, 1), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Init(mSystem, 8, ZAVI_INIT_STREAM_FROM_UPDATE, const_cast<char *>(mOutput.c_str())), ZAVI_OK);
    ZAVI_SOUND *sound = open(ZAVI_CREATESAMPLE | ZAVI_LOOP_NORMAL);
    ZAVI_CHANNEL *heard = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, false, &heard), ZAVI_OK);
    ZAVI_CHANNEL *silent = holdTheVoice(sound);
    mix(8);
    ASSERT_TRUE(isVirtual(heard));
    ASSERT_EQ(ZAVI_Channel_Stop(silent), ZAVI_OK);
    const int resumed = 8;
    const int after = 6;
    mix(after);
    EXPECT_FALSE(isVirtual(heard));
    const std::vector<float> out = finish(sound);
    // The update before the first block already finds the voice over the limit: it fades out
    // over 64 samples and is silent while virtual. Once the stopped channel's unit is free the
    // voice comes back with a 64-sample fade in; past it, the ramp continues where the emulated
    // unit had taken it, as if the channel had been heard all along.
    for (uint32_t n = 2 * kBlock; n < resumed * kBlock; n++)
    {
        ASSERT_EQ(out[n], 0.0f) << "frame " << n;
    }
    const uint32_t back = firstHeard(out, resumed * kBlock, (resumed + after) * kBlock);
    ASSERT_LT(back, (resumed + 3) * kBlock);
    bool matched = false;
    for (uint32_t n = back + 64; n < (resumed + after) * kBlock; n++)
    {
        ASSERT_EQ(out[n], expected(n % kFrames)) << "frame " << n;
        matched = true;
    }
    EXPECT_TRUE(matched);
}

TEST_F(Playback, AVirtualChannelThatLoopsWhileVirtualComesBackOnTheSamplesOwnFrames)
{
    // The heard channel plays at twice the mixer rate, two frames an output sample, through a
    // loop of 1000 frames that it wraps about six times while another channel holds its voice.
    constexpr uint32_t kLoopStart = 500;
    constexpr uint32_t kLoopLength = 1000;
    start("out.wav", ZAVI_INIT_STREAM_FROM_UPDATE, 1);
    ZAVI_SOUND *sound = open(ZAVI_CREATESAMPLE | ZAVI_LOOP_NORMAL);
    ZAVI_CHANNEL *heard = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, true, &heard), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_SetFrequency(heard, float(2 * kRate)), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_SetLoopPoints(heard, kLoopStart, ZAVI_TIMEUNIT_PCM, kLoopStart + kLoopLength - 1,
                                         ZAVI_TIMEUNIT_PCM),
              ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_SetPaused(heard, 0), ZAVI_OK);
    ZAVI_CHANNEL *holder = holdTheVoice(sound);
    const int virtualBlocks = 12;
    mix(virtualBlocks);
    ASSERT_TRUE(isVirtual(heard));
    ASSERT_EQ(ZAVI_Channel_Stop(holder), ZAVI_OK);
    const int after = 6;
    mix(after);
    ASSERT_FALSE(isVirtual(heard));
    const std::vector<float> out = finish(sound);
    ASSERT_GE(out.size(), size_t(virtualBlocks + after) * kBlock);

    // Output sample n reads the frame 2n, taken back by the loop's length each time it reaches
    // the loop's end.
    const auto frameAt = [&](uint32_t n) {
        const uint32_t frame = 2 * n;
        const uint32_t end = kLoopStart + kLoopLength;
        return frame < end ? frame : kLoopStart + (frame - end) % kLoopLength;
    };
    const uint32_t back = firstHeard(out, virtualBlocks * kBlock, (virtualBlocks + after) * kBlock);
    ASSERT_LT(back, (virtualBlocks + 3) * kBlock);
    for (uint32_t n = back + 64; n < (virtualBlocks + after) * kBlock; n++)
    {
        ASSERT_EQ(out[n], expected(frameAt(n))) << "frame " << n;
    }
}

// A virtual channel whose chain gains a unit at its tail, and loses it again, while it is virtual:
// the unit that plays its sound goes on from where its blocks brought it and, heard again, plays
// the sample's own frames.
TEST_F(Playback, AVirtualChannelWhoseChainChangesComesBackOnItsFrames)
{
    start("out.wav", ZAVI_INIT_STREAM_FROM_UPDATE, 1);
    ZAVI_SOUND *sound = open(ZAVI_CREATESAMPLE | ZAVI_LOOP_NORMAL);
    ZAVI_CHANNEL *heard = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, false, &heard), ZAVI_OK);
    ZAVI_CHANNEL *holder = holdTheVoice(sound);
    mix(6);
    ASSERT_TRUE(isVirtual(heard));
    ZAVI_DSP *unit = nullptr;
    ASSERT_EQ(ZAVI_System_CreateDSPByType(mSystem, ZAVI_DSP_TYPE_MIXER, &unit), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_AddDSP(heard, ZAVI_CHANNELCONTROL_DSP_TAIL, unit), ZAVI_OK);
    mix(4);
    unsigned int position = 0;
    ASSERT_EQ(ZAVI_Channel_GetPosition(heard, &position, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_EQ(position, 10 * kBlock % kFrames);
    ASSERT_EQ(ZAVI_Channel_RemoveDSP(heard, unit), ZAVI_OK);
    mix(4);
    ASSERT_EQ(ZAVI_Channel_Stop(holder), ZAVI_OK);
    const int blocks = 14 + 6;
    mix(6);
    ASSERT_FALSE(isVirtual(heard));
    EXPECT_EQ(ZAVI_DSP_Release(unit), ZAVI_OK);
    const std::vector<float> out = finish(sound);
    ASSERT_GE(out.size(), size_t(blocks) * kBlock);
    const uint32_t back = firstHeard(out, 14 * kBlock, blocks * kBlock);
    ASSERT_LT(back, 17 * kBlock);
    for (uint32_t n = back + 64; n < blocks * kBlock; n++)
    {
        ASSERT_EQ(out[n], expected(n % kFrames)) << "frame " << n;
    }
}

namespace
{
// A stretch of output samples over which a channel's position moves a fixed number of frames a
// sample.
struct Stretch
{
    int blocks;
    uint32_t framesPerSample;
};
} // namespace

TEST_F(Playback, AVirtualChannelMovesOnByArithmeticThroughRateChangesAndComesBackOnItsFrames)
{
    // Pitch 2 at the mixer rate moves two frames a sample; halving the frequency while virtual
    // makes it one, and then doubling the pitch two again. The heard channel is virtual all
    // along, behind a silent channel of priority 0 that holds the one voice, until that stops.
    constexpr uint32_t kLong = 20000;
    constexpr uint32_t kLoopStart = 1000;
    constexpr uint32_t kLoopLength = 2000;
    const std::string longRamp = (mDir / "long.wav").string();
    writeRamp(longRamp, kLong);
    const Stretch stretches[] = {{10, 2}, {10, 1}, {6, 2}};
    constexpr int kAfter = 6;
    // The frame that output sample n reads: the frames moved so far, taken back by the loop's
    // length each time they pass its end.
    const auto frameAt = [&](uint32_t n, bool loops) {
        uint64_t frame = 0;
        for (const Stretch &s : stretches)
        {
            const uint32_t samples = std::min<uint32_t>(n, uint32_t(s.blocks) * kBlock);
            frame += uint64_t(samples) * s.framesPerSample;
            n -= samples;
        }
        frame += uint64_t(n) * stretches[std::size(stretches) - 1].framesPerSample;
        const uint64_t end = kLoopStart + kLoopLength;
        return uint32_t(!loops || frame < end ? frame : kLoopStart + (frame - end) % kLoopLength);
    };
    for (const bool loops : {true, false})
    {
        SCOPED_TRACE(loops ? "looping" : "one shot");
        start(loops ? "loop.wav" : "once.wav", ZAVI_INIT_STREAM_FROM_UPDATE, 1);
        ZAVI_SOUND *sound = nullptr;
        ASSERT_EQ(ZAVI_System_CreateSound(mSystem, longRamp.c_str(),
                                          ZAVI_CREATESAMPLE | (loops ? ZAVI_LOOP_NORMAL : ZAVI_LOOP_OFF), nullptr,
                                          &sound),
                  ZAVI_OK);
        ZAVI_CHANNEL *heard = nullptr;
        ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, true, &heard), ZAVI_OK);
        ASSERT_EQ(ZAVI_Channel_SetPitch(heard, 2.0f), ZAVI_OK);
        if (loops)
        {
            ASSERT_EQ(ZAVI_Channel_SetLoopPoints(heard, kLoopStart, ZAVI_TIMEUNIT_PCM, kLoopStart + kLoopLength - 1,
                                                 ZAVI_TIMEUNIT_PCM),
                      ZAVI_OK);
        }
        ASSERT_EQ(ZAVI_Channel_SetPaused(heard, 0), ZAVI_OK);
        ZAVI_CHANNEL *holder = holdTheVoice(sound);

        mix(stretches[0].blocks);
        ASSERT_TRUE(isVirtual(heard));
        ASSERT_EQ(ZAVI_Channel_SetFrequency(heard, float(kRate) / 2.0f), ZAVI_OK);
        mix(stretches[1].blocks);
        ASSERT_EQ(ZAVI_Channel_SetPitch(heard, 4.0f), ZAVI_OK);
        mix(stretches[2].blocks);
        ASSERT_TRUE(isVirtual(heard));
        const int virtualBlocks = stretches[0].blocks + stretches[1].blocks + stretches[2].blocks;
        unsigned int position = 0;
        ASSERT_EQ(ZAVI_Channel_GetPosition(heard, &position, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        EXPECT_EQ(position, frameAt(virtualBlocks * kBlock, loops));

        ASSERT_EQ(ZAVI_Channel_Stop(holder), ZAVI_OK);
        mix(kAfter);
        ASSERT_FALSE(isVirtual(heard));
        const std::vector<float> out = finish(sound);
        ASSERT_GE(out.size(), size_t(virtualBlocks + kAfter) * kBlock);
        // Silent while virtual; back with a 64-sample fade in, and past it on the frames worked
        // out above.
        const uint32_t back = firstHeard(out, virtualBlocks * kBlock, (virtualBlocks + kAfter) * kBlock);
        ASSERT_LT(back, (virtualBlocks + 3) * kBlock);
        for (uint32_t n = back + 64; n < (virtualBlocks + kAfter) * kBlock; n++)
        {
            ASSERT_EQ(out[n], expected(frameAt(n, loops))) << "frame " << n;
        }
    }
}

TEST_F(Playback, AOneShotChannelThatReachesItsEndWhileVirtualEndsInTheBlockAfter)
{
    // At two frames a sample the 3000 frames end at output sample 1500, in block 5; the channel
    // reads as finished from the block after that one, the seventh mixed, as a real one does.
    start("out.wav", ZAVI_INIT_STREAM_FROM_UPDATE, 1);
    ZAVI_SOUND *sound = open(ZAVI_CREATESAMPLE | ZAVI_LOOP_OFF);
    ZAVI_CHANNEL *heard = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, true, &heard), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_SetFrequency(heard, float(2 * kRate)), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_SetPaused(heard, 0), ZAVI_OK);
    holdTheVoice(sound);
    constexpr int kEndBlock = int(kFrames / 2 / kBlock);
    mix(kEndBlock + 1);
    ASSERT_TRUE(isVirtual(heard));
    expectEndsAfter(heard, 0);
    static_cast<void>(finish(sound));
}

TEST_F(Playback, AVirtualChannelKeepsItsClockAndStopsAtADelayGivenWhileVirtual)
{
    // At pitch 2 the channel's clock runs at twice its group's. Asked while virtual to stop
    // where its group's clock reaches the start of block 12, it is cut there and reads as
    // finished from the block after that one, the fourteenth mixed.
    start("out.wav", ZAVI_INIT_STREAM_FROM_UPDATE, 1);
    ZAVI_SOUND *sound = open(ZAVI_CREATESAMPLE | ZAVI_LOOP_NORMAL);
    ZAVI_CHANNEL *heard = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, true, &heard), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_SetPitch(heard, 2.0f), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_SetPaused(heard, 0), ZAVI_OK);
    holdTheVoice(sound);
    mix(10);
    ASSERT_TRUE(isVirtual(heard));
    // Both clocks stand at the start of the last block mixed, the tenth.
    unsigned long long clock = 0;
    unsigned long long parent = 0;
    ASSERT_EQ(ZAVI_Channel_GetDSPClock(heard, &clock, &parent), ZAVI_OK);
    EXPECT_EQ(parent, 9ull * kBlock);
    EXPECT_EQ(clock, 2ull * 9 * kBlock);
    ASSERT_EQ(ZAVI_Channel_SetDelay(heard, 0, 12ull * kBlock, 1), ZAVI_OK);
    expectEndsAfter(heard, 3);
    static_cast<void>(finish(sound));
}

TEST_F(Playback, AVirtualChannelPausedWhileVirtualComesBackWhereThePauseLeftIt)
{
    // Virtual from the start behind a silent channel that holds the one voice; paused over blocks
    // 6 to 9, so that from block 10 on output sample n reads frame n - 4 blocks; heard again once
    // the holder stops.
    constexpr int kPausedAt = 6;
    constexpr int kPausedBlocks = 4;
    constexpr int kHolderStops = 14;
    constexpr int kBlocks = kHolderStops + 6;
    start("out.wav", ZAVI_INIT_STREAM_FROM_UPDATE, 1);
    ZAVI_SOUND *sound = open(ZAVI_CREATESAMPLE | ZAVI_LOOP_NORMAL);
    ZAVI_CHANNEL *heard = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, false, &heard), ZAVI_OK);
    ZAVI_CHANNEL *holder = holdTheVoice(sound);
    mix(kPausedAt);
    ASSERT_TRUE(isVirtual(heard));
    ASSERT_EQ(ZAVI_Channel_SetPaused(heard, 1), ZAVI_OK);
    mix(kPausedBlocks);
    unsigned int position = 0;
    ASSERT_EQ(ZAVI_Channel_GetPosition(heard, &position, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_EQ(position, kPausedAt * kBlock % kFrames);
    ASSERT_EQ(ZAVI_Channel_SetPaused(heard, 0), ZAVI_OK);
    mix(kHolderStops - kPausedAt - kPausedBlocks);
    ASSERT_EQ(ZAVI_Channel_Stop(holder), ZAVI_OK);
    mix(kBlocks - kHolderStops);
    ASSERT_FALSE(isVirtual(heard));
    const std::vector<float> out = finish(sound);
    ASSERT_GE(out.size(), size_t(kBlocks) * kBlock);
    const uint32_t back = firstHeard(out, kHolderStops * kBlock, kBlocks * kBlock);
    ASSERT_LT(back, (kHolderStops + 3) * kBlock);
    for (uint32_t n = back + 64; n < kBlocks * kBlock; n++)
    {
        ASSERT_EQ(out[n], expected((n - kPausedBlocks * kBlock) % kFrames)) << "frame " << n;
    }
}

TEST_F(Playback, AChannelStoppedWhileItRestsVirtuallyIsHeardWhenPlayedAgain)
{
    // The heard channel rests as a virtual one behind the holder; stopped, and played again as the
    // holder stops, the channel it gets back plays the sample from its first frame.
    start("out.wav", ZAVI_INIT_STREAM_FROM_UPDATE, 1);
    ZAVI_SOUND *sound = open(ZAVI_CREATESAMPLE | ZAVI_LOOP_NORMAL);
    ZAVI_CHANNEL *heard = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, false, &heard), ZAVI_OK);
    ZAVI_CHANNEL *holder = holdTheVoice(sound);
    mix(8);
    ASSERT_TRUE(isVirtual(heard));
    ASSERT_EQ(ZAVI_Channel_Stop(heard), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_Stop(holder), ZAVI_OK);
    constexpr int kReplayed = 8;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, false, &heard), ZAVI_OK);
    mix(6);
    const std::vector<float> out = finish(sound);
    ASSERT_GE(out.size(), size_t(kReplayed + 6) * kBlock);
    const uint32_t from = firstHeard(out, kReplayed * kBlock, (kReplayed + 6) * kBlock);
    ASSERT_LT(from, (kReplayed + 3) * kBlock);
    // Played from the update before block kReplayed: virtual until the holder's voice is free, as
    // the first update finds it, then heard with a 64-sample fade in and on its own frames.
    for (uint32_t n = from + 64; n < (kReplayed + 6) * kBlock; n++)
    {
        ASSERT_EQ(out[n], expected((n - kReplayed * kBlock) % kFrames)) << "frame " << n;
    }
}

TEST_F(Playback, ARefusedPlayLeavesTheChannelFree)
{
    start();
    ZAVI_SOUND *sound = open(ZAVI_CREATESAMPLE);
    ZAVI_CHANNEL *channel = nullptr;
    // A first play and stop leave the channel's voice stopped; the refused plays that take the
    // channel next must give it back.
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, false, &channel), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_Stop(channel), ZAVI_OK);
    ZAVI::SoundI *internal = nullptr;
    ASSERT_EQ(ZAVI::SoundI::validate(sound, &internal, nullptr), ZAVI_OK);
    internal->mNumSubSounds = 1; // a parent of subsounds does not play itself
    for (int i = 0; i < 3; i++)
    {
        EXPECT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, false, &channel), ZAVI_ERR_SUBSOUND_MISMATCH);
        EXPECT_EQ(channel, nullptr);
    }
    internal->mNumSubSounds = 0;
    int playing = -1;
    ASSERT_EQ(ZAVI_System_GetChannelsPlaying(mSystem, &playing, nullptr), ZAVI_OK);
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, false, &channel), ZAVI_OK);
    ZAVI_Sound_Release(sound);
}

TEST_F(Playback, RefusedLoopPointsAndInputLevelsChangeNothing)
{
    start();
    ZAVI_SOUND *stream = open(ZAVI_CREATESTREAM | ZAVI_LOOP_NORMAL, 600);
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, stream, nullptr, true, &channel), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_SetLoopPoints(channel, 100, ZAVI_TIMEUNIT_PCM, 199, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    // A stream voice reports the refusal and keeps its loop.
    EXPECT_EQ(ZAVI_Channel_SetLoopPoints(channel, 0, ZAVI_TIMEUNIT_PCM, kFrames, ZAVI_TIMEUNIT_PCM),
              ZAVI_ERR_BAD_PARAMETER);
    unsigned int loopStart = 0;
    unsigned int loopEnd = 0;
    ASSERT_EQ(ZAVI_Channel_GetLoopPoints(channel, &loopStart, ZAVI_TIMEUNIT_PCM, &loopEnd, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_EQ(loopStart, 100u);
    EXPECT_EQ(loopEnd, 199u);

    float levels[33] = {};
    struct Case
    {
        float *levels;
        int count;
        ZAVI_RESULT result;
    } cases[] = {{nullptr, 1, ZAVI_ERR_BAD_PARAMETER},
                 {levels, 0, ZAVI_ERR_BAD_PARAMETER},
                 {levels, 33, ZAVI_ERR_BAD_PARAMETER},
                 {levels, 32, ZAVI_OK}};
    for (const Case &c : cases)
    {
        EXPECT_EQ(ZAVI_Channel_SetMixLevelsInput(channel, c.levels, c.count), c.result) << c.count;
    }
    ZAVI_Sound_Release(stream);
}

// A non-blocking stream hands its seek to the non-blocking thread: the call returns at once in
// open state 7, a second seek meanwhile is refused, and once the stream pass has parked the
// stream the thread repositions it; the state returns to 0 and the audio resumes at the target.
TEST_F(Playback, ANonBlockingStreamSeeksOnItsNonBlockingThread)
{
    auto openState = [](ZAVI_SOUND *sound) {
        ZAVI_OPENSTATE state = ZAVI_OPENSTATE_ERROR;
        EXPECT_EQ(ZAVI_Sound_GetOpenState(sound, &state, nullptr, nullptr, nullptr), ZAVI_OK);
        return state;
    };
    auto settle = [&](ZAVI_SOUND *sound) {
        for (int tries = 0; tries < 2000 && openState(sound) == ZAVI_OPENSTATE_SETPOSITION; tries++)
        {
            mix(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return openState(sound);
    };
    start();
    // The open is awaited through its callback; the seek's state is what is polled below.
    ZAVI_SOUND *sound = openNonBlocking(ZAVI_LOOP_NORMAL, 600);
    ASSERT_EQ(openState(sound), ZAVI_OPENSTATE_READY);
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, false, &channel), ZAVI_OK);
    mix(1);

    // Streams refill from the update here, so nothing parks the stream before the next mix.
    const uint32_t seek = 1000;
    ASSERT_EQ(ZAVI_Channel_SetPosition(channel, seek, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_EQ(openState(sound), ZAVI_OPENSTATE_SETPOSITION);
    EXPECT_EQ(ZAVI_Channel_SetPosition(channel, 2000, ZAVI_TIMEUNIT_PCM), ZAVI_ERR_NOT_READY);
    // Ready again; a ready stream that plays reads as playing.
    ASSERT_EQ(settle(sound), ZAVI_OPENSTATE_PLAYING);
    const int after = 8;
    mix(after);
    const std::vector<float> out = finish(sound);

    ASSERT_GE(out.size(), size_t(kBlock) * (after + 1));
    for (uint32_t n = 0; n < kBlock; n++)
    {
        ASSERT_EQ(out[n], expected(n)) << "frame " << n;
    }
    // Silence while the seek was queued, then the file from the target on, across ring refills.
    const uint32_t resumed = firstHeard(out, kBlock, uint32_t(out.size()));
    ASSERT_LE(resumed + size_t(kBlock) * after, out.size());
    for (size_t n = 0; n < size_t(kBlock) * after; n++)
    {
        ASSERT_EQ(out[resumed + n], expected((seek + uint32_t(n)) % kFrames)) << "frame " << n;
    }
}

// A stream whose whole file fits its ring loops there, and the sound's loop count reaches the
// voice that plays the ring: count + 1 passes, then silence, with nothing of the file's start after.
TEST_F(Playback, AStreamThatFitsItsRingPlaysTheSoundsLoopCountAndEnds)
{
    for (int count : {0, 2})
    {
        start();
        ZAVI_SOUND *sound = open(ZAVI_CREATESTREAM | ZAVI_LOOP_NORMAL);
        ASSERT_EQ(ZAVI_Sound_SetLoopCount(sound, count), ZAVI_OK);
        ZAVI_CHANNEL *channel = nullptr;
        ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, false, &channel), ZAVI_OK);
        const uint32_t heard = kFrames * uint32_t(count + 1);
        const int blocks = int(heard / kBlock) + 4;
        mix(blocks);
        ZAVI_BOOL playing = 1;
        EXPECT_NE(ZAVI_Channel_IsPlaying(channel, &playing) == ZAVI_OK && playing, 1) << "count " << count;
        const std::vector<float> out = finish(sound);
        ASSERT_GE(out.size(), size_t(blocks) * kBlock);
        for (uint32_t n = 0; n < size_t(blocks) * kBlock; n++)
        {
            ASSERT_EQ(out[n], n < heard ? expected(n % kFrames) : 0.0f) << "count " << count << " frame " << n;
        }
    }
}

// A stream created to start further in plays from there, and its channel says so from the first:
// one that decodes as it plays (1.5 s into a long file), and one that fits its ring.
TEST_F(Playback, AStreamsChannelPositionStartsAtItsInitialSeekPosition)
{
    const struct
    {
        uint32_t frames;
        unsigned int seek;
        ZAVI_TIMEUNIT unit;
        uint32_t first;
    } cases[] = {
        {100000, 1500, ZAVI_TIMEUNIT_MS, 66150}, // 1.5 s at 44100 Hz
        {kFrames, 1000, ZAVI_TIMEUNIT_PCM, 1000},
    };
    for (const auto &c : cases)
    {
        writeRamp(mInput, c.frames);
        start();
        ZAVI_CREATESOUNDEXINFO info{};
        info.cbsize = sizeof(info);
        info.initialseekposition = c.seek;
        info.initialseekpostype = c.unit;
        ZAVI_SOUND *sound = nullptr;
        ASSERT_EQ(ZAVI_System_CreateSound(mSystem, mInput.c_str(), ZAVI_CREATESTREAM, &info, &sound), ZAVI_OK);
        ZAVI_CHANNEL *channel = nullptr;
        ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, false, &channel), ZAVI_OK);
        const int blocks = 4;
        for (int block = 0; block <= blocks; block++)
        {
            unsigned int position = 0;
            ASSERT_EQ(ZAVI_Channel_GetPosition(channel, &position, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
            EXPECT_EQ(position, c.first + uint32_t(block) * kBlock) << "after block " << block;
            if (block < blocks)
            {
                mix(1);
            }
        }
        // Back to the start, which the ring of the short one holds too.
        ASSERT_EQ(ZAVI_Channel_SetPosition(channel, 0, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        mix(2);
        const std::vector<float> out = finish(sound);
        ASSERT_GE(out.size(), size_t(blocks + 2) * kBlock);
        for (uint32_t n = 0; n < blocks * kBlock; n++)
        {
            ASSERT_EQ(out[n], expected(c.first + n)) << c.frames << " frame " << n;
        }
        for (uint32_t n = 0; n < 2 * kBlock; n++)
        {
            ASSERT_EQ(out[blocks * kBlock + n], expected(n)) << c.frames << " frame " << n << " after the seek";
        }
    }
}

namespace
{
// The host's file callbacks over a file on disk, whose reads can be held: a read waits while the
// gate is shut (at most five seconds, so that a fault shows as time rather than a hang). An
// asynchronous read that meets the shut gate is left pending until the engine withdraws it, or the
// five seconds pass.
struct SlowFile
{
    static inline std::atomic<bool> shut{false};
    static inline std::atomic<int> held{0};
    static inline std::atomic<int> cancels{0};
    static inline std::atomic<ZAVI_ASYNCREADINFO *> pending{nullptr};
    // Holds that ended by time with the gate still shut: a read that someone waited out.
    static inline std::atomic<int> timedOut{0};
    static constexpr auto kLongest = std::chrono::seconds(5);

    static void waitWhileShut()
    {
        const auto until = std::chrono::steady_clock::now() + kLongest;
        held.fetch_add(1);
        while (shut.load() && std::chrono::steady_clock::now() < until)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (shut.load())
        {
            timedOut.fetch_add(1);
        }
        held.fetch_sub(1);
    }
    static ZAVI_RESULT ZAVI_CALL open(const char *name, unsigned int *size, void **handle, void *)
    {
        std::FILE *file = std::fopen(name, "rb");
        if (!file)
        {
            return ZAVI_ERR_FILE_NOT_FOUND;
        }
        std::fseek(file, 0, SEEK_END);
        *size = unsigned(std::ftell(file));
        std::fseek(file, 0, SEEK_SET);
        *handle = file;
        return ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL close(void *handle, void *)
    {
        std::fclose(static_cast<std::FILE *>(handle));
        return ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL read(void *handle, void *buffer, unsigned int bytes, unsigned int *got, void *)
    {
        if (shut.load())
        {
            waitWhileShut();
        }
        *got = unsigned(std::fread(buffer, 1, bytes, static_cast<std::FILE *>(handle)));
        return *got < bytes ? ZAVI_ERR_FILE_EOF : ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL seek(void *handle, unsigned int position, void *)
    {
        return std::fseek(static_cast<std::FILE *>(handle), long(position), SEEK_SET) == 0 ? ZAVI_OK
                                                                                           : ZAVI_ERR_FILE_SEEK;
    }
    static void complete(ZAVI_ASYNCREADINFO *info)
    {
        std::FILE *file = static_cast<std::FILE *>(info->handle);
        std::fseek(file, long(info->offset), SEEK_SET);
        info->bytesread = unsigned(std::fread(info->buffer, 1, info->sizebytes, file));
        info->done(info, info->bytesread < info->sizebytes ? ZAVI_ERR_FILE_EOF : ZAVI_OK);
    }
    static ZAVI_RESULT ZAVI_CALL asyncRead(ZAVI_ASYNCREADINFO *info, void *)
    {
        if (!shut.load())
        {
            complete(info);
            return ZAVI_OK;
        }
        pending = info;
        std::thread([info] {
            waitWhileShut();
            ZAVI_ASYNCREADINFO *expected = info;
            if (pending.compare_exchange_strong(expected, nullptr))
            {
                complete(info);
            }
        }).detach();
        return ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL asyncCancel(ZAVI_ASYNCREADINFO *info, void *)
    {
        ZAVI_ASYNCREADINFO *expected = info;
        if (pending.compare_exchange_strong(expected, nullptr))
        {
            cancels.fetch_add(1);
            info->bytesread = 0;
            info->done(info, ZAVI_ERR_FILE_EJECTED);
        }
        return ZAVI_OK;
    }
    static void into(ZAVI_CREATESOUNDEXINFO *info, bool asynchronous)
    {
        info->useropen = open;
        info->userclose = close;
        info->userread = asynchronous ? nullptr : read;
        info->userseek = asynchronous ? nullptr : seek;
        info->userasyncread = asynchronous ? asyncRead : nullptr;
        info->userasynccancel = asynchronous ? asyncCancel : nullptr;
    }
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

ZAVI_SOUND *Playback::openSlowStream()
{
    writeRamp(mInput, 200000);
    start("out.wav", ZAVI_INIT_STREAM_FROM_UPDATE | ZAVI_INIT_VOL0_BECOMES_VIRTUAL);
    SlowFile::shut = false;
    ZAVI_CREATESOUNDEXINFO info{};
    SlowFile::into(&info, false);
    return openNonBlocking(0, 2048, info);
}
} // namespace

// A non-blocking stream over a slow medium that comes back from playing virtually refills its ring
// on its non-blocking thread: the updates, and another stream's refills in them, go on at once and
// that stream plays exactly; once the medium answers, the first stream plays on at the position it
// would have reached.
TEST_F(Playback, ANonBlockingStreamResynchronisesWithoutHoldingUpOtherStreams)
{
    ZAVI_SOUND *slow = openSlowStream();
    ZAVI_SOUND *other = open(ZAVI_CREATESTREAM, 600);
    ZAVI_CHANNEL *slowChannel = nullptr;
    ZAVI_CHANNEL *otherChannel = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, slow, nullptr, false, &slowChannel), ZAVI_OK);
    mix(4);
    // Virtual at volume 0 while the other stream starts; then the medium stalls and the stream is
    // heard again, which asks for its ring to be refilled at its true position.
    ASSERT_EQ(ZAVI_Channel_SetVolume(slowChannel, 0.0f), ZAVI_OK);
    mix(1);
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, other, nullptr, false, &otherChannel), ZAVI_OK);
    const uint32_t otherFrom = 5 * kBlock;
    mix(8);
    ASSERT_TRUE(isVirtual(slowChannel));
    SlowFile::shut = true;
    ASSERT_EQ(ZAVI_Channel_SetVolume(slowChannel, 1.0f), ZAVI_OK);
    const auto stalled = std::chrono::steady_clock::now();
    mix(1);
    for (int tries = 0; tries < 1000 && SlowFile::held.load() == 0; tries++)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(SlowFile::held.load(), 0) << "the refill of the ring waits for the medium";
    const int whileStalled = 16;
    mix(whileStalled - 1);
    const double stalledSeconds = secondsSince(stalled);
    const uint32_t otherTo = otherFrom + (8 + whileStalled) * kBlock;
    ASSERT_EQ(ZAVI_Channel_Stop(otherChannel), ZAVI_OK);
    SlowFile::shut = false;
    // The thread's refill ends (it tells the host as an open does); the next update decodes what
    // played meanwhile and lets the stream be heard.
    for (int tries = 0; tries < 5000 && served.load() < 2; tries++)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(served.load(), 2);
    const int after = 12;
    mix(after);
    EXPECT_EQ(ZAVI_Sound_Release(other), ZAVI_OK);
    const std::vector<float> out = finish(slow);

    EXPECT_LT(stalledSeconds, 1.0) << "updates waited for the slow medium";
    ASSERT_GE(out.size(), size_t(otherTo) + size_t(kBlock) * size_t(after));
    for (uint32_t n = 0; n < 4 * kBlock; n++)
    {
        ASSERT_EQ(out[n], expected(n)) << "frame " << n;
    }
    // The other stream alone, exact, also while the slow one waits for its medium.
    for (uint32_t n = otherFrom + kBlock; n < otherTo; n++)
    {
        ASSERT_EQ(out[n], expected(n - otherFrom)) << "frame " << n;
    }
    // The slow stream again, after its fade in: where it would be had it played all along.
    const uint32_t back = firstHeard(out, otherTo, uint32_t(out.size()));
    const uint32_t end = otherTo + uint32_t(after) * kBlock;
    ASSERT_LT(back + 64 + 8 * kBlock, end);
    for (uint32_t n = back + 64; n < end; n++)
    {
        ASSERT_EQ(out[n], expected(n)) << "frame " << n;
    }
}

// Stopping a stream whose refill waits for a slow medium withdraws the pending read and reads
// nothing more, so that the stop returns without waiting for the medium.
TEST_F(Playback, StoppingAStreamCancelsItsPendingReads)
{
    const uint32_t frames = 200000;
    writeRamp(mInput, frames);
    start("out.wav", ZAVI_INIT_NORMAL);
    SlowFile::shut = false;
    SlowFile::cancels = 0;
    SlowFile::timedOut = 0;
    ZAVI_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof(info);
    info.decodebuffersize = 600;
    SlowFile::into(&info, true);
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(ZAVI_System_CreateSound(mSystem, mInput.c_str(), ZAVI_CREATESTREAM, &info, &sound), ZAVI_OK);
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, false, &channel), ZAVI_OK);
    SlowFile::shut = true;
    for (int tries = 0; tries < 2000 && !SlowFile::pending.load(); tries++)
    {
        mix(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(SlowFile::pending.load(), nullptr) << "no read met the shut medium";
    ASSERT_EQ(ZAVI_Channel_Stop(channel), ZAVI_OK);
    // The gate opens only once the stop has returned: a stop that waited for a read, the one it
    // withdrew or one queued after it, waited out a hold.
    const int waitedOut = SlowFile::timedOut.load();
    EXPECT_EQ(SlowFile::cancels.load(), 1);
    EXPECT_EQ(waitedOut, 0) << "the stop waited for the slow medium";
    SlowFile::shut = false;
    finish(sound);
}

// A non-blocking stream stopped and played again while its non-blocking thread still refills the
// ring for the play before (the medium stalls that refill): the new play hears the sound from its
// start, after silence at most, and nothing of the old refill; neither the stop nor the play waits
// for the medium.
TEST_F(Playback, ANonBlockingStreamPlayedAgainMidResyncHearsOnlyItsOwnStart)
{
    ZAVI_SOUND *sound = openSlowStream();
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, false, &channel), ZAVI_OK);
    mix(4);
    ASSERT_EQ(ZAVI_Channel_SetVolume(channel, 0.0f), ZAVI_OK);
    mix(8);
    SlowFile::shut = true;
    ASSERT_EQ(ZAVI_Channel_SetVolume(channel, 1.0f), ZAVI_OK);
    mix(1);
    for (int tries = 0; tries < 1000 && SlowFile::held.load() == 0; tries++)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(SlowFile::held.load(), 0) << "the refill of the ring waits for the medium";

    const auto replaying = std::chrono::steady_clock::now();
    ASSERT_EQ(ZAVI_Channel_Stop(channel), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_PlaySound(mSystem, sound, nullptr, false, &channel), ZAVI_OK);
    mix(4);
    const double replaySeconds = secondsSince(replaying);
    const uint32_t replayedAt = 13 * kBlock;
    // The old refill goes on once the medium answers, and ends (the open, that refill and the new
    // play's start each end with the callback); the new play follows.
    SlowFile::shut = false;
    int blocks = 17;
    for (int tries = 0; tries < 2000 && served.load() < 3; tries++, blocks++)
    {
        mix(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int after = 16;
    mix(after);
    blocks += after;
    const std::vector<float> out = finish(sound);

    EXPECT_LT(replaySeconds, 1.0) << "the stop or the play waited for the slow medium";
    ASSERT_GE(out.size(), size_t(blocks) * kBlock);
    const uint32_t heard = firstHeard(out, replayedAt, uint32_t(out.size()));
    const uint32_t end = uint32_t(blocks) * kBlock;
    ASSERT_LE(heard + uint32_t(after) * kBlock, end) << "the new play stays silent";
    for (uint32_t n = heard; n < end; n++)
    {
        ASSERT_EQ(out[n], expected(n - heard)) << "frame " << n << ", " << n - heard << " into the new play";
    }
}
