// Streams: the ring refilled from the decoder across loops and the end, seeks, and positions.
#include "sound_fixture.h"

#include "master_tap.h"

#include "channel/zavi_channelstream.h"
#include "foundation/zavi_handle.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace ZAVI;

namespace
{
// Fills the ring chunk by chunk, as the stream voice does, and collects what it decoded.
std::vector<int16_t> drain(Stream *stream, uint32_t chunk, uint32_t maxFrames, ZAVI_RESULT *last)
{
    std::vector<int16_t> out;
    const uint32_t ringLength = stream->mSample->mLength;
    const auto *ring = reinterpret_cast<const int16_t *>(static_cast<SampleSoftware *>(stream->mSample)->mData);
    uint32_t offset = 0;
    *last = ZAVI_OK;
    while (out.size() < maxFrames && *last == ZAVI_OK)
    {
        uint32_t written = 0;
        *last = stream->fill(offset, chunk, &written);
        for (uint32_t f = 0; f < written; ++f)
        {
            out.push_back(ring[(offset + f) % ringLength]);
        }
        offset = (offset + chunk) % ringLength;
    }
    return out;
}
// What a user stream's read callback answered, on the stream thread, for calls on its own sound.
struct RefillCalls
{
    std::atomic<bool> armed{false};
    std::atomic<bool> inside{false};
    std::atomic<bool> releasing{false};
    std::atomic<ZAVI_RESULT> soundLocked{ZAVI_OK};
    std::atomic<ZAVI_RESULT> mainLocked{ZAVI_OK};
    std::atomic<ZAVI_RESULT> system{ZAVI_OK};
};
RefillCalls sRefillCalls;

ZAVI_RESULT ZAVI_CALL readCallingBack(ZAVI_SOUND *sound, void *data, unsigned int length)
{
    std::memset(data, 0, length);
    if (sRefillCalls.armed.exchange(false))
    {
        sRefillCalls.inside = true;
        while (!sRefillCalls.releasing.load())
        {
            std::this_thread::yield();
        }
        unsigned int pcm = 0;
        ZAVI_SOUNDGROUP *group = nullptr;
        ZAVI_SYSTEM *system = nullptr;
        sRefillCalls.soundLocked = ZAVI_Sound_GetLength(sound, &pcm, ZAVI_TIMEUNIT_PCM);
        ZAVI_Sound_GetSoundGroup(sound, &group);
        sRefillCalls.mainLocked = ZAVI_Sound_SetSoundGroup(sound, group);
        ZAVI_Sound_GetSystemObject(sound, &system);
        ZAVI_VECTOR position = {};
        sRefillCalls.system = ZAVI_System_Get3DListenerAttributes(system, 0, &position, nullptr, nullptr, nullptr);
    }
    return ZAVI_OK;
}

// A mono 16-bit user stream of the given seconds at 44.1 kHz, refilled by the callback 1024 frames
// at a time.
ZAVI_CREATESOUNDEXINFO userStream(unsigned int seconds, ZAVI_SOUND_PCMREAD_CALLBACK read)
{
    ZAVI_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.numchannels = 1;
    info.defaultfrequency = 44100;
    info.format = ZAVI_SOUND_FORMAT_PCM16;
    info.length = 44100 * 2 * seconds;
    info.decodebuffersize = 1024;
    info.pcmreadcallback = read;
    return info;
}

// A user stream of rising steps: frame f holds f / kStepFrames + 1, so that a stale lap of the
// ring, played after newer frames, is heard as a step down.
constexpr uint32_t kStepFrames = 256;
std::atomic<uint32_t> sStepFrame{0};

ZAVI_RESULT ZAVI_CALL readSteps(ZAVI_SOUND *, void *data, unsigned int length)
{
    auto *out = static_cast<int16_t *>(data);
    const uint32_t first = sStepFrame.fetch_add(length / sizeof(int16_t));
    for (uint32_t i = 0; i < length / sizeof(int16_t); ++i)
    {
        out[i] = int16_t(std::min<uint32_t>((first + i) / kStepFrames + 1, INT16_MAX));
    }
    return ZAVI_OK;
}

// What the master group mixes, its first channel, block by block.
std::vector<float> sMixed;

ZAVI_RESULT ZAVI_CALL captureMix(ZAVI_DSP_STATE *, float *in, float *out, unsigned int length, int inchannels,
                                 int *outchannels)
{
    for (unsigned int f = 0; f < length; ++f)
    {
        sMixed.push_back(in[size_t(f) * size_t(inchannels)]);
    }
    std::memcpy(out, in, size_t(length) * size_t(inchannels) * sizeof(float));
    *outchannels = inchannels;
    return ZAVI_OK;
}

// A read callback that, inside the host's own readData on the stream, seeks the channel that plays
// the stream, and keeps what the seek answered.
struct SeekFromRead
{
    std::atomic<ZAVI_CHANNEL *> channel{nullptr};
    std::thread::id reader;
    std::atomic<bool> sought{false};
    std::atomic<ZAVI_RESULT> result{ZAVI_OK};
};
SeekFromRead sSeekFromRead;

ZAVI_RESULT ZAVI_CALL readSeeking(ZAVI_SOUND *, void *data, unsigned int length)
{
    std::memset(data, 0, length);
    if (std::this_thread::get_id() == sSeekFromRead.reader && !sSeekFromRead.sought.exchange(true))
    {
        sSeekFromRead.result = ZAVI_Channel_SetPosition(sSeekFromRead.channel.load(), 0, ZAVI_TIMEUNIT_PCM);
    }
    return ZAVI_OK;
}
} // namespace

TEST_F(SoundTest, AStreamPlaysItsLoopOnceMorePerLoopCountAndThenEnds)
{
    RampCodec ramp;
    Stream *made = stream(ramp, 1, 100, 64, ZAVI_LOOP_NORMAL);
    ASSERT_EQ(made->setLoopPoints(20, ZAVI_TIMEUNIT_PCM, 59, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    ASSERT_EQ(made->setLoopCount(2), ZAVI_OK);
    ZAVI_RESULT last = ZAVI_OK;
    const std::vector<int16_t> got = drain(made, 16, 1000, &last);
    EXPECT_EQ(last, ZAVI_ERR_FILE_EOF);

    // 0..59, the loop twice more, then the rest to the end.
    std::vector<int16_t> expected;
    for (uint32_t f = 0; f < 60; ++f)
    {
        expected.push_back(rampValue(f, 0));
    }
    for (int loop = 0; loop < 2; ++loop)
    {
        for (uint32_t f = 20; f < 60; ++f)
        {
            expected.push_back(rampValue(f, 0));
        }
    }
    for (uint32_t f = 60; f < 100; ++f)
    {
        expected.push_back(rampValue(f, 0));
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(made->mFlags.load() & kSoundEndOfData);

    // Once ended, a fill zeroes what it is asked for.
    uint32_t written = 5;
    EXPECT_EQ(made->fill(0, 8, &written), ZAVI_ERR_FILE_EOF);
    EXPECT_EQ(written, 0u);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(ringData(made)[i], 0);
    }
    EXPECT_EQ(made->release(), ZAVI_OK);
}

TEST_F(SoundTest, AStreamWithoutLoopsEndsAtItsLength)
{
    RampCodec ramp;
    Stream *made = stream(ramp, 1, 100, 64, ZAVI_LOOP_NORMAL);
    ASSERT_EQ(made->setLoopCount(0), ZAVI_OK);
    ZAVI_RESULT last = ZAVI_OK;
    EXPECT_EQ(drain(made, 30, 1000, &last).size(), 100u);
    EXPECT_EQ(last, ZAVI_ERR_FILE_EOF);
    EXPECT_EQ(made->release(), ZAVI_OK);
}

TEST_F(SoundTest, ALoopThatYieldsNothingEndsTheFill)
{
    RampCodec ramp;
    Stream *made = stream(ramp, 1, 100, 64, ZAVI_LOOP_NORMAL);
    ramp.stall = true;
    uint32_t written = 0;
    EXPECT_EQ(made->fill(0, 32, &written), ZAVI_ERR_FILE_EOF);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(made->release(), ZAVI_OK);
}

TEST_F(SoundTest, StreamPositionsSeeksAndFlushes)
{
    RampCodec ramp;
    Stream *made = stream(ramp, 2, 44100, 1024, ZAVI_LOOP_OFF);
    EXPECT_EQ(made->setPosition(44100, ZAVI_TIMEUNIT_PCM), ZAVI_ERR_BAD_SEEK_POSITION);
    ASSERT_EQ(made->setPosition(22050, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_EQ(ramp.position, 22050u);
    uint32_t position = 0;
    ASSERT_EQ(made->getPosition(&position, ZAVI_TIMEUNIT_MS), ZAVI_OK);
    EXPECT_EQ(position, 500u);
    ASSERT_EQ(made->getPosition(&position, ZAVI_TIMEUNIT_PCMBYTES), ZAVI_OK);
    EXPECT_EQ(position, 22050u * 4u);
    EXPECT_EQ(made->getPosition(nullptr, ZAVI_TIMEUNIT_PCM), ZAVI_ERR_BAD_PARAMETER);

    ASSERT_EQ(made->flush(), ZAVI_OK);
    EXPECT_EQ(ringData(made)[0], rampValue(22050, 0));
    EXPECT_EQ(ringData(made)[2 * 1023 + 1], rampValue(22050 + 1023, 1));
    EXPECT_FALSE(made->mFlags.load() & kSoundNeedsFlush);

    made->mOpenState.store(ZAVI_OPENSTATE_LOADING);
    EXPECT_EQ(made->getPosition(&position, ZAVI_TIMEUNIT_PCM), ZAVI_ERR_NOT_READY);
    EXPECT_EQ(made->setLoopCount(3), ZAVI_ERR_NOT_READY);
    made->mOpenState.store(ZAVI_OPENSTATE_READY);
    EXPECT_EQ(made->setLoopCount(-2), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(made->release(), ZAVI_OK);
}

TEST_F(SoundTest, TheSharedSubsoundOfAStreamGoesOnlyWithItsParent)
{
    // A streamed parent with two subsounds, both standing for one Stream that shares the
    // parent's codec and ring, as creation makes it.
    RampCodec ramp;
    Stream *parent = stream(ramp, 1, 100, 32, ZAVI_LOOP_OFF);
    Stream *shared = nullptr;
    ASSERT_EQ(Stream::create(mSystem, &shared), ZAVI_OK);
    shared->mCodec = parent->mCodec;
    shared->mSample = parent->mSample;
    shared->mSubSoundShared = shared;
    shared->mSubSoundParent = parent;
    parent->mNumSubSounds = 2;
    parent->mSubSound = static_cast<SoundI **>(ZAVI_Memory_Calloc(2 * sizeof(SoundI *)));
    parent->mSubSound[0] = parent->mSubSound[1] = shared;
    parent->mSubSoundShared = shared;

    SoundI *got = nullptr;
    EXPECT_EQ(parent->getSubSound(2, &got), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(shared->release(), ZAVI_ERR_SUBSOUND_SHARED);
    ZAVI_SOUND *sharedHandle = shared->handle();
    ASSERT_EQ(parent->release(), ZAVI_OK);
    EXPECT_EQ(handles().find(reinterpret_cast<uintptr_t>(sharedHandle), HandleKind::Sound), nullptr);
}

TEST_F(SoundTest, ReleasingAPlayedStreamWaitsForTheStreamThreadToLetGo)
{
    ASSERT_TRUE(mSystem->mStreamThreadStarted);
    RampCodec ramp;
    Stream *made = stream(ramp, 1, 100, 32, ZAVI_LOOP_OFF);
    made->mChannelStream = ZAVI_NEW(ChannelStream);
    ASSERT_NE(made->mChannelStream, nullptr);
    made->mFlags.fetch_or(kSoundPlayed);
    {
        SystemCritScope list(mSystem, Lock::StreamList);
        made->mStreamNode.addBefore(&mSystem->mStreamSounds);
        ++mSystem->mNumStreamSounds;
    }
    // Only the stream thread's pass marks a played stream as let go.
    ASSERT_EQ(ZAVI_Sound_Release(made->handle()), ZAVI_OK);
    SystemCritScope list(mSystem, Lock::StreamList);
    EXPECT_TRUE(mSystem->mStreamSounds.isEmpty());
}

TEST_F(SoundTest, AnEndlessStreamThatEndsTakesItsFinalPositionAsItsLength)
{
    RampCodec ramp;
    Stream *made = stream(ramp, 1, 500, 64, ZAVI_LOOP_OFF);
    made->mLength = kSoundLengthUnknown;
    made->mCodec->mFlags &= ~uint32_t(kCodecReadStopsAtLength);
    ZAVI_RESULT last = ZAVI_OK;
    EXPECT_EQ(drain(made, 48, 10000, &last).size(), 500u);
    EXPECT_EQ(last, ZAVI_ERR_FILE_EOF);
    EXPECT_EQ(made->mLength, 500u);
    EXPECT_EQ(made->mPlayData.length, 500u);
    EXPECT_EQ(made->release(), ZAVI_OK);
}

// A stop of a stream waits for the refill under the main lock, so a read callback that took the
// main lock would never return: such calls are refused there, and a release racing the callback
// ends. Calls under the sound lock still run (the release holds that lock only to mark the sound).
TEST_F(SoundTest, AStreamsReadCallbackIsRefusedTheMainLockAndItsReleaseEnds)
{
    ASSERT_TRUE(mSystem->mStreamThreadStarted);
    ZAVI_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.numchannels = 1;
    info.defaultfrequency = 44100;
    info.format = ZAVI_SOUND_FORMAT_PCM16;
    info.length = 44100 * 2;
    info.decodebuffersize = 1024;
    info.pcmreadcallback = readCallingBack;
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(
        ZAVI_System_CreateSound(mHandle, nullptr, ZAVI_OPENUSER | ZAVI_CREATESTREAM | ZAVI_LOOP_NORMAL, &info, &sound),
        ZAVI_OK);
    ASSERT_EQ(ZAVI_System_PlaySound(mHandle, sound, nullptr, false, nullptr), ZAVI_OK);
    sRefillCalls.armed = true;
    // Each update mixes a block, which the stream thread's next pass refills; the updates leave the
    // thread the time of a block, so that the mix never reads the ring where a refill writes.
    while (!sRefillCalls.inside.load())
    {
        ASSERT_EQ(ZAVI_System_Update(mHandle), ZAVI_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sRefillCalls.releasing = true;
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    EXPECT_EQ(sRefillCalls.soundLocked.load(), ZAVI_OK);
    EXPECT_EQ(sRefillCalls.mainLocked.load(), ZAVI_ERR_WRONG_THREAD);
    EXPECT_EQ(sRefillCalls.system.load(), ZAVI_ERR_WRONG_THREAD);
}

// Updates in a tight loop mix far faster than the stream thread refills: the ring starves. Its
// voice plays what the refill has put in place and silence after it, never a stale lap of the ring
// nor frames that a refill is writing.
TEST_F(SoundTest, AStarvedStreamWaitsForItsRefillRatherThanReplayingTheRing)
{
    ASSERT_TRUE(mSystem->mStreamThreadStarted);
    ZAVI_DSP *capture = nullptr;
    ASSERT_EQ(addMasterTap(mHandle, "capture", captureMix, &capture), ZAVI_OK);
    ZAVI_CHANNELGROUP *master = nullptr;
    ASSERT_EQ(ZAVI_System_GetMasterChannelGroup(mHandle, &master), ZAVI_OK);
    ZAVI_CREATESOUNDEXINFO info = userStream(60, readSteps);
    sStepFrame = 0;
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(ZAVI_System_CreateSound(mHandle, nullptr, ZAVI_OPENUSER | ZAVI_CREATESTREAM, &info, &sound), ZAVI_OK);
    sMixed.clear();
    ASSERT_EQ(ZAVI_System_PlaySound(mHandle, sound, nullptr, false, nullptr), ZAVI_OK);
    for (int i = 0; i < 300; ++i)
    {
        ASSERT_EQ(ZAVI_System_Update(mHandle), ZAVI_OK);
    }
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);

    float last = 0.0f;
    size_t heard = 0;
    for (size_t i = 0; i < sMixed.size(); ++i)
    {
        if (sMixed[i] == 0.0f)
        {
            continue;
        }
        ++heard;
        ASSERT_GE(sMixed[i], last) << "a step down at mixed frame " << i;
        last = sMixed[i];
    }
    EXPECT_GT(heard, 0u);
    EXPECT_EQ(ZAVI_ChannelGroup_RemoveDSP(master, capture), ZAVI_OK);
    EXPECT_EQ(ZAVI_DSP_Release(capture), ZAVI_OK);
}

// A system whose sound calls take no sound lock: a channel call from a read callback inside
// readData then takes the main lock alone, not under the sound lock (a release takes the two the
// other way round).
class StreamWithoutSoundLockTest : public SoundTest
{
protected:
    void SetUp() override
    {
        mInitFlags = ZAVI_INIT_NO_SOUND_LOCK;
        SoundTest::SetUp();
    }
};

// A seek waits for the host's reads of the stream: asked for from the read callback of the host's
// own readData, it would wait for itself, and is refused instead.
TEST_F(StreamWithoutSoundLockTest, ASeekFromInsideTheHostsReadOfTheSameStreamIsRefused)
{
    ZAVI_CREATESOUNDEXINFO info = userStream(10, readSeeking);
    sSeekFromRead.reader = std::this_thread::get_id();
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(ZAVI_System_CreateSound(mHandle, nullptr, ZAVI_OPENUSER | ZAVI_CREATESTREAM, &info, &sound), ZAVI_OK);
    sSeekFromRead.sought = true; // not during the creation's first fill
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mHandle, sound, nullptr, false, &channel), ZAVI_OK);
    sSeekFromRead.channel = channel;
    sSeekFromRead.sought = false;
    int16_t buffer[256];
    unsigned int read = 0;
    // The stream thread's refill may hold the codec for a moment: the read is refused until it lets go.
    ZAVI_RESULT result = ZAVI_ERR_NOT_READY;
    while (result == ZAVI_ERR_NOT_READY)
    {
        result = ZAVI_Sound_ReadData(sound, buffer, sizeof(buffer), &read);
    }
    EXPECT_EQ(result, ZAVI_OK);
    EXPECT_TRUE(sSeekFromRead.sought.load());
    EXPECT_EQ(sSeekFromRead.result.load(), ZAVI_ERR_WRONG_THREAD);
    // Outside the read the seek runs.
    EXPECT_EQ(ZAVI_Channel_SetPosition(channel, 0, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}
