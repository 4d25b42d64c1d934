// The public Sound and SoundGroup methods: handles, the open-state gate, locks and sound groups.
#include "sound_fixture.h"

#include "foundation/zavi_handle.h"
#include "channel/zavi_channeli.h"
#include "sound/zavi_soundgroupi.h"

#include "foundation/zavi_os.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace ZAVI;

namespace
{
std::vector<ZAVI_RESULT> sReported;
std::vector<std::string> sFunctions;

ZAVI_RESULT ZAVI_CALL onError(ZAVI_SYSTEM *, ZAVI_SYSTEM_CALLBACK_TYPE type, void *data, void *, void *)
{
    if (type == ZAVI_CALLBACK_ERROR)
    {
        const auto *report = static_cast<const ZAVI_ERROR_REPORT *>(data);
        sReported.push_back(report->result);
        sFunctions.push_back(report->functionname ? report->functionname : "");
    }
    return ZAVI_OK;
}

// Readers of what a release rewrites, and a writer, that take no lock, for the racing callers.
std::vector<std::function<ZAVI_RESULT(ZAVI_SOUND *)>> unlockedCalls()
{
    return {[](ZAVI_SOUND *sound) {
                ZAVI_SOUND *parent = nullptr;
                return ZAVI_Sound_GetSubSoundParent(sound, &parent);
            },
            [](ZAVI_SOUND *sound) {
                ZAVI_SOUND_TYPE type = ZAVI_SOUND_TYPE_UNKNOWN;
                return ZAVI_Sound_GetFormat(sound, &type, nullptr, nullptr, nullptr);
            },
            [](ZAVI_SOUND *sound) {
                ZAVI_MODE mode = 0;
                return ZAVI_Sound_GetMode(sound, &mode);
            },
            [](ZAVI_SOUND *sound) { return ZAVI_Sound_SetUserData(sound, nullptr); }};
}

// A reader and a writer under the sound lock, for the racing callers.
std::vector<std::function<ZAVI_RESULT(ZAVI_SOUND *)>> soundLockedCalls()
{
    return {[](ZAVI_SOUND *sound) {
                unsigned int length = 0;
                return ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_PCM);
            },
            [](ZAVI_SOUND *sound) { return ZAVI_Sound_SetDefaults(sound, 22050.0f, 10); }};
}

// Threads that make their calls over and over, one group of calls each, on the sound last
// published, and count every answer that is neither a live sound's nor a stale handle's.
class RacingCallers
{
public:
    using Call = std::function<ZAVI_RESULT(ZAVI_SOUND *)>;

    explicit RacingCallers(std::vector<std::vector<Call>> groups)
    {
        for (std::vector<Call> &group : groups)
        {
            mThreads.emplace_back([this, calls = std::move(group)] {
                while (!mDone.load())
                {
                    ZAVI_SOUND *sound = mPublished.load();
                    for (const Call &call : calls)
                    {
                        const ZAVI_RESULT result = sound ? call(sound) : ZAVI_OK;
                        if (result != ZAVI_OK && result != ZAVI_ERR_BAD_HANDLE)
                        {
                            mWrong++;
                        }
                    }
                }
            });
        }
    }
    ~RacingCallers() { finish(); }
    RacingCallers(const RacingCallers &) = delete;
    RacingCallers &operator=(const RacingCallers &) = delete;

    void publish(ZAVI_SOUND *sound) { mPublished.store(sound); }
    // Stops the threads; the wrong answers they counted.
    int finish()
    {
        mDone = true;
        for (std::thread &thread : mThreads)
        {
            thread.join();
        }
        mThreads.clear();
        return mWrong.load();
    }

private:
    std::atomic<ZAVI_SOUND *> mPublished{nullptr};
    std::atomic<bool> mDone{false};
    std::atomic<int> mWrong{0};
    std::vector<std::thread> mThreads;
};
} // namespace

TEST_F(SoundTest, AReleasedSoundsHandleIsStaleWithoutReadingItsMemory)
{
    SampleSoftware *made = sample(1, 10);
    ZAVI_SOUND *handle = made->handle();
    unsigned int length = 0;
    ASSERT_EQ(ZAVI_Sound_GetLength(handle, &length, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_EQ(length, 10u);
    ASSERT_EQ(ZAVI_Sound_Release(handle), ZAVI_OK);
    EXPECT_EQ(ZAVI_Sound_GetLength(handle, &length, ZAVI_TIMEUNIT_PCM), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(ZAVI_Sound_Release(handle), ZAVI_ERR_BAD_HANDLE);
    int local = 0;
    EXPECT_EQ(ZAVI_Sound_Release(reinterpret_cast<ZAVI_SOUND *>(&local)), ZAVI_ERR_BAD_HANDLE);
}

// One thread makes and releases sounds while three call methods of every lock kind on the sound
// it last published: each call either runs on a live sound or finds the handle stale, and none
// reads a sound that a release has freed (which the sanitizer builds see).
TEST_F(SoundTest, CallsOnASoundBeingReleasedRunWholeOrFindTheHandleStale)
{
    constexpr int kRounds = 300;
    RacingCallers callers({
        unlockedCalls(),
        soundLockedCalls(),
        // the main lock
        {[](ZAVI_SOUND *sound) {
            ZAVI_SYNCPOINT *point = nullptr;
            return ZAVI_Sound_AddSyncPoint(sound, 0, ZAVI_TIMEUNIT_PCM, "p", &point);
        }},
    });
    std::vector<char> data(256);
    for (int round = 0; round < kRounds; round++)
    {
        ZAVI_CREATESOUNDEXINFO info = {};
        info.cbsize = sizeof(info);
        info.length = uint32_t(data.size());
        info.numchannels = 1;
        info.defaultfrequency = 44100;
        info.format = ZAVI_SOUND_FORMAT_PCM16;
        ZAVI_SOUND *sound = nullptr;
        ASSERT_EQ(ZAVI_System_CreateSound(mHandle, data.data(), ZAVI_OPENMEMORY | ZAVI_OPENRAW, &info, &sound),
                  ZAVI_OK);
        callers.publish(sound);
        ASSERT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    }
    EXPECT_EQ(callers.finish(), 0);
}

// A parent's release cuts each subsound's links to it before it releases the subsound: calls on
// a subsound meanwhile, unlocked and under the sound lock, run on the whole subsound or find it
// stale.
TEST_F(SoundTest, CallsOnASubsoundWhileItsParentIsReleasedRunWholeOrFindTheHandleStale)
{
    constexpr int kRounds = 200;
    RacingCallers callers({
        unlockedCalls(),
        soundLockedCalls(),
    });
    for (int round = 0; round < kRounds; round++)
    {
        RampCodec ramp;
        ZAVI_CODEC_WAVEFORMAT formats[2];
        Stream *parent = streamWithSubsounds(ramp, formats);
        ASSERT_EQ(parent->loadSubSound(0, ZAVI_DEFAULT), ZAVI_OK);
        ASSERT_EQ(parent->loadSubSound(1, ZAVI_DEFAULT), ZAVI_OK);
        parent->mCodec->mState.waveformat = &ramp.format; // the table outlives the parent's codec
        callers.publish(parent->mSubSound[round % 2]->handle());
        ASSERT_EQ(ZAVI_Sound_Release(parent->handle()), ZAVI_OK);
    }
    EXPECT_EQ(callers.finish(), 0);
}

TEST_F(SoundTest, TheOpenStateDecidesWhichMethodsRun)
{
    ASSERT_EQ(ZAVI_System_SetCallback(mHandle, onError, ZAVI_CALLBACK_ERROR), ZAVI_OK);
    SampleSoftware *made = sample(1, 10);
    ZAVI_SOUND *handle = made->handle();
    unsigned int length = 0;
    float min = 0.0f;
    float max = 0.0f;
    void *user = nullptr;
    ZAVI_OPENSTATE state = ZAVI_OPENSTATE_READY;

    made->mOpenState.store(ZAVI_OPENSTATE_LOADING);
    sReported.clear();
    sFunctions.clear();
    EXPECT_EQ(ZAVI_Sound_GetLength(handle, &length, ZAVI_TIMEUNIT_PCM), ZAVI_ERR_NOT_READY);
    ASSERT_EQ(sReported.size(), 1u);
    EXPECT_EQ(sFunctions[0], "Sound::getLength");
    EXPECT_EQ(ZAVI_Sound_GetOpenState(handle, &state, nullptr, nullptr, nullptr), ZAVI_OK);
    EXPECT_EQ(state, ZAVI_OPENSTATE_LOADING);
    EXPECT_EQ(ZAVI_Sound_GetUserData(handle, &user), ZAVI_OK);

    made->mOpenState.store(ZAVI_OPENSTATE_SEEKING);
    EXPECT_EQ(ZAVI_Sound_Get3DMinMaxDistance(handle, &min, &max), ZAVI_OK);
    EXPECT_EQ(ZAVI_Sound_Set3DMinMaxDistance(handle, 1.0f, 2.0f), ZAVI_ERR_NOT_READY);
    EXPECT_EQ(ZAVI_Sound_GetLength(handle, &length, ZAVI_TIMEUNIT_PCM), ZAVI_ERR_NOT_READY);
    EXPECT_EQ(ZAVI_Sound_Set3DConeSettings(handle, 90.0f, 180.0f, 0.5f), ZAVI_OK);

    made->mOpenState.store(ZAVI_OPENSTATE_SETPOSITION);
    EXPECT_EQ(ZAVI_Sound_GetLength(handle, &length, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    // A loading sound may still be released.
    made->mOpenState.store(ZAVI_OPENSTATE_LOADING);
    EXPECT_EQ(ZAVI_Sound_Release(handle), ZAVI_OK);
}

// Whether another thread could take the sound lock while a public call decodes: asked from the
// PCM read callback, which runs inside readData.
struct LockProbe
{
    static ZAVI_RESULT ZAVI_CALL read(ZAVI_SOUND *sound, void *, unsigned int)
    {
        SoundI *object = nullptr;
        SoundI::validate(sound, &object, nullptr);
        ZAVI_OS_CRITICALSECTION *crit = object->mSystem->crit(Lock::Sound);
        std::thread other([crit] {
            bool entered = false;
            ZAVI_OS_CriticalSection_TryEnter(crit, &entered);
            sFree = entered;
            if (entered)
            {
                ZAVI_OS_CriticalSection_Leave(crit);
            }
        });
        other.join();
        return ZAVI_OK;
    }
    static bool freeDuringRead(SoundTest *test, ZAVI::Stream *stream)
    {
        (void)test;
        stream->mPCMReadCallback = read;
        std::vector<int16_t> buffer(8);
        unsigned int got = 0;
        sFree = false;
        EXPECT_EQ(ZAVI_Sound_ReadData(stream->handle(), buffer.data(), 16, &got), ZAVI_OK);
        EXPECT_EQ(got, 16u);
        return sFree;
    }
    static inline bool sFree = false;
};

TEST_F(SoundTest, PublicCallsHoldTheSoundLock)
{
    RampCodec ramp;
    Stream *streamed = stream(ramp, 1, 100, 32, ZAVI_LOOP_OFF);
    EXPECT_FALSE(LockProbe::freeDuringRead(this, streamed));
    EXPECT_EQ(ZAVI_Sound_Release(streamed->handle()), ZAVI_OK);
}

TEST_F(SoundTest, ThePublicAddSyncPointIgnoresWhatTheOutPointerHeld)
{
    SampleSoftware *made = sample(1, 100);
    ZAVI_SOUND *handle = made->handle();
    int garbage = 0;
    ZAVI_SYNCPOINT *point = reinterpret_cast<ZAVI_SYNCPOINT *>(&garbage);
    ASSERT_EQ(ZAVI_Sound_AddSyncPoint(handle, 50, ZAVI_TIMEUNIT_PCM, "mark", &point), ZAVI_OK);
    EXPECT_NE(point, reinterpret_cast<ZAVI_SYNCPOINT *>(&garbage));
    EXPECT_EQ(garbage, 0);
    char name[8] = {};
    unsigned int offset = 0;
    ASSERT_EQ(ZAVI_Sound_GetSyncPointInfo(handle, point, name, sizeof(name), &offset, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_STREQ(name, "mark");
    EXPECT_EQ(offset, 50u);
    ASSERT_EQ(ZAVI_Sound_DeleteSyncPoint(handle, point), ZAVI_OK);
    // The deleted point's handle names nothing any more.
    EXPECT_EQ(ZAVI_Sound_DeleteSyncPoint(handle, point), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(ZAVI_Sound_Release(handle), ZAVI_OK);
}

TEST_F(SoundTest, SoundGroupsCheckTheirSettingsAndHandBackTheirSounds)
{
    ZAVI_SOUNDGROUP *group = nullptr;
    ASSERT_EQ(ZAVI_System_CreateSoundGroup(mHandle, nullptr, &group), ZAVI_OK);
    EXPECT_EQ(ZAVI_SoundGroup_SetMaxAudible(group, -2), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_SoundGroup_SetMaxAudible(group, -1), ZAVI_OK);
    EXPECT_EQ(ZAVI_SoundGroup_SetMaxAudibleBehavior(group, ZAVI_SOUNDGROUP_BEHAVIOR(3)), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_SoundGroup_SetMuteFadeSpeed(group, -0.5f), ZAVI_ERR_BAD_PARAMETER);
    ASSERT_EQ(ZAVI_SoundGroup_SetVolume(group, 1.5f), ZAVI_OK);
    float volume = 0.0f;
    ASSERT_EQ(ZAVI_SoundGroup_GetVolume(group, &volume), ZAVI_OK);
    EXPECT_EQ(volume, 1.0f);
    char name[16] = {};
    ASSERT_EQ(ZAVI_SoundGroup_GetName(group, name, sizeof(name)), ZAVI_OK);
    EXPECT_STREQ(name, "(null)");

    SampleSoftware *a = sample(1, 10);
    SampleSoftware *b = sample(1, 10);
    ASSERT_EQ(ZAVI_Sound_SetSoundGroup(a->handle(), group), ZAVI_OK);
    ASSERT_EQ(ZAVI_Sound_SetSoundGroup(b->handle(), group), ZAVI_OK);
    int count = 0;
    ASSERT_EQ(ZAVI_SoundGroup_GetNumSounds(group, &count), ZAVI_OK);
    EXPECT_EQ(count, 2);
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(ZAVI_SoundGroup_GetSound(group, 1, &sound), ZAVI_OK);
    EXPECT_EQ(sound, b->handle());
    for (int index : {-1, 2})
    {
        sound = a->handle();
        EXPECT_EQ(ZAVI_SoundGroup_GetSound(group, index, &sound), ZAVI_ERR_BAD_PARAMETER);
        EXPECT_EQ(sound, nullptr);
    }
    int playing = -1;
    ASSERT_EQ(ZAVI_SoundGroup_GetNumPlaying(group, &playing), ZAVI_OK);
    EXPECT_EQ(playing, 0);

    ZAVI_SOUNDGROUP *master = nullptr;
    ASSERT_EQ(ZAVI_System_GetMasterSoundGroup(mHandle, &master), ZAVI_OK);
    EXPECT_EQ(ZAVI_SoundGroup_Release(master), ZAVI_ERR_BAD_HANDLE);
    ASSERT_EQ(ZAVI_SoundGroup_Release(group), ZAVI_OK);
    ZAVI_SOUNDGROUP *now = nullptr;
    ASSERT_EQ(ZAVI_Sound_GetSoundGroup(a->handle(), &now), ZAVI_OK);
    EXPECT_EQ(now, master);
    EXPECT_EQ(ZAVI_SoundGroup_GetVolume(group, &volume), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(ZAVI_Sound_Release(a->handle()), ZAVI_OK);
    EXPECT_EQ(ZAVI_Sound_Release(b->handle()), ZAVI_OK);
}

class NoSoundLockTest : public SoundTest
{
protected:
    void SetUp() override
    {
        mInitFlags = ZAVI_INIT_NO_SOUND_LOCK;
        SoundTest::SetUp();
    }
};

TEST_F(NoSoundLockTest, NoSoundMethodEntersTheSoundLock)
{
    RampCodec ramp;
    Stream *streamed = stream(ramp, 1, 100, 32, ZAVI_LOOP_OFF);
    EXPECT_TRUE(LockProbe::freeDuringRead(this, streamed));
    EXPECT_EQ(ZAVI_Sound_Release(streamed->handle()), ZAVI_OK);
}

// A release on another thread, begun while a call without the sound lock reads the sound, waits
// for that call to end before it frees the sound.
struct ReleaseDuringRead
{
    static ZAVI_RESULT ZAVI_CALL read(ZAVI_SOUND *sound, void *, unsigned int)
    {
        if (sReleaser.joinable())
        {
            return ZAVI_OK;
        }
        sReleaser = std::thread([sound] {
            sResult = ZAVI_Sound_Release(sound);
            sReleased = true;
        });
        // Time enough for a release that does not wait to have freed the sound.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sReleasedDuringRead = sReleased.load();
        return ZAVI_OK;
    }
    static inline std::thread sReleaser;
    static inline std::atomic<bool> sReleased{false};
    static inline std::atomic<ZAVI_RESULT> sResult{ZAVI_ERR_INTERNAL_ERROR};
    static inline bool sReleasedDuringRead = true;
};

TEST_F(NoSoundLockTest, AReleaseWaitsForACallThatReadsTheSound)
{
    RampCodec ramp;
    Stream *streamed = stream(ramp, 1, 100, 32, ZAVI_LOOP_OFF);
    streamed->mPCMReadCallback = ReleaseDuringRead::read;
    std::vector<int16_t> buffer(8);
    unsigned int got = 0;
    EXPECT_EQ(ZAVI_Sound_ReadData(streamed->handle(), buffer.data(), 16, &got), ZAVI_OK);
    ReleaseDuringRead::sReleaser.join();
    EXPECT_FALSE(ReleaseDuringRead::sReleasedDuringRead);
    EXPECT_EQ(ReleaseDuringRead::sResult.load(), ZAVI_OK);
}

TEST_F(SoundTest, LeavingTheMuteBehaviourStopsTheChannelsPastTheLimitInOrder)
{
    SampleSoftware *made = nullptr;
    ZAVI_SOUNDGROUP *group = groupWithSample(ZAVI_SOUNDGROUP_BEHAVIOR_MUTE, 2, &made);
    ZAVI_CHANNEL *channels[4] = {};
    for (ZAVI_CHANNEL *&channel : channels)
    {
        ASSERT_EQ(ZAVI_System_PlaySound(mHandle, made->handle(), nullptr, false, &channel), ZAVI_OK);
    }
    ASSERT_EQ(ZAVI_System_Update(mHandle), ZAVI_OK);
    int playing = 0;
    ASSERT_EQ(ZAVI_SoundGroup_GetNumPlaying(group, &playing), ZAVI_OK);
    EXPECT_EQ(playing, 4);

    ASSERT_EQ(ZAVI_SoundGroup_SetMaxAudibleBehavior(group, ZAVI_SOUNDGROUP_BEHAVIOR_FAIL), ZAVI_OK);
    ZAVI_BOOL isPlaying[4] = {};
    for (int i = 0; i < 4; ++i)
    {
        ZAVI_Channel_IsPlaying(channels[i], &isPlaying[i]);
    }
    EXPECT_EQ(std::count(std::begin(isPlaying), std::end(isPlaying), 1), 2);
    ASSERT_EQ(ZAVI_SoundGroup_GetNumPlaying(group, &playing), ZAVI_OK);
    EXPECT_EQ(playing, 2);
    for (int i = 0; i < 4; ++i)
    {
        ChannelI *channel = nullptr;
        if (isPlaying[i] && ChannelI::validate(channels[i], &channel, nullptr) == ZAVI_OK)
        {
            EXPECT_EQ(channel->mFadeVolume, 1.0f);
        }
    }
    // A limit of -1 leaves every channel alone.
    ASSERT_EQ(ZAVI_SoundGroup_SetMaxAudible(group, -1), ZAVI_OK);
    ASSERT_EQ(ZAVI_SoundGroup_SetMaxAudibleBehavior(group, ZAVI_SOUNDGROUP_BEHAVIOR_MUTE), ZAVI_OK);
    ASSERT_EQ(ZAVI_SoundGroup_SetMaxAudibleBehavior(group, ZAVI_SOUNDGROUP_BEHAVIOR_FAIL), ZAVI_OK);
    ASSERT_EQ(ZAVI_SoundGroup_GetNumPlaying(group, &playing), ZAVI_OK);
    EXPECT_EQ(playing, 2);
    EXPECT_EQ(ZAVI_Sound_Release(made->handle()), ZAVI_OK);
    EXPECT_EQ(ZAVI_SoundGroup_Release(group), ZAVI_OK);
}

// A callback that, at the first event of its type, stops every channel of the test: the walks that
// stop the channels of a sound or of a group go on with those still playing and skip the others.
struct StopAll
{
    static inline std::vector<ZAVI_CHANNEL *> channels;
    static inline ZAVI_CHANNELCONTROL_CALLBACK_TYPE on = ZAVI_CHANNELCONTROL_CALLBACK_END;
    static inline int calls = 0;

    static ZAVI_RESULT ZAVI_CALL callback(ZAVI_CHANNELCONTROL *, ZAVI_CHANNELCONTROL_TYPE,
                                          ZAVI_CHANNELCONTROL_CALLBACK_TYPE type, void *, void *)
    {
        if (type == on && calls++ == 0)
        {
            for (ZAVI_CHANNEL *channel : channels)
            {
                ZAVI_Channel_Stop(channel); // some have stopped already
            }
        }
        return ZAVI_OK;
    }

    static void play(ZAVI_SYSTEM *system, ZAVI_SOUND *sound, ZAVI_CHANNELCONTROL_CALLBACK_TYPE type)
    {
        on = type;
        calls = 0;
        channels.assign(4, nullptr);
        for (ZAVI_CHANNEL *&channel : channels)
        {
            ASSERT_EQ(ZAVI_System_PlaySound(system, sound, nullptr, false, &channel), ZAVI_OK);
            ASSERT_EQ(ZAVI_Channel_SetCallback(channel, callback), ZAVI_OK);
        }
    }

    static void expectAllStopped()
    {
        for (ZAVI_CHANNEL *channel : channels)
        {
            ZAVI_BOOL playing = 1;
            EXPECT_NE(ZAVI_Channel_IsPlaying(channel, &playing), ZAVI_OK);
        }
    }
};

// Releasing a sound reports the sync points its channels have passed since the last update.
TEST_F(SoundTest, ReleasingASoundSurvivesASyncPointCallbackThatStopsItsOtherChannels)
{
    SampleSoftware *made = sample(1, 44100, ZAVI_LOOP_NORMAL);
    ZAVI_SYNCPOINT *point = nullptr;
    ASSERT_EQ(ZAVI_Sound_AddSyncPoint(made->handle(), 300, ZAVI_TIMEUNIT_PCM, "early", &point), ZAVI_OK);
    StopAll::play(mHandle, made->handle(), ZAVI_CHANNELCONTROL_CALLBACK_SYNCPOINT);
    ASSERT_EQ(ZAVI_System_Update(mHandle), ZAVI_OK); // mixes past the point
    ASSERT_EQ(StopAll::calls, 0);
    EXPECT_EQ(ZAVI_Sound_Release(made->handle()), ZAVI_OK);
    EXPECT_GE(StopAll::calls, 1);
    StopAll::expectAllStopped();
}

// A sync point reported while a group stops its first sound releases the next sound of the group.
struct ReleaseOnSync
{
    static inline ZAVI_SOUND *victim = nullptr;

    static ZAVI_RESULT ZAVI_CALL callback(ZAVI_CHANNELCONTROL *, ZAVI_CHANNELCONTROL_TYPE,
                                          ZAVI_CHANNELCONTROL_CALLBACK_TYPE type, void *, void *)
    {
        if (type == ZAVI_CHANNELCONTROL_CALLBACK_SYNCPOINT && victim)
        {
            ZAVI_SOUND *sound = victim;
            victim = nullptr;
            return ZAVI_Sound_Release(sound);
        }
        return ZAVI_OK;
    }
};

TEST_F(SoundTest, AGroupStopGoesOnPastASoundThatASyncPointCallbackReleased)
{
    SampleSoftware *first = nullptr;
    ZAVI_SOUNDGROUP *group = groupWithSample(ZAVI_SOUNDGROUP_BEHAVIOR_FAIL, -1, &first);
    SampleSoftware *second = sample(1, 44100, ZAVI_LOOP_NORMAL);
    SampleSoftware *third = sample(1, 44100, ZAVI_LOOP_NORMAL);
    ZAVI_SYNCPOINT *point = nullptr;
    ASSERT_EQ(ZAVI_Sound_AddSyncPoint(first->handle(), 300, ZAVI_TIMEUNIT_PCM, "early", &point), ZAVI_OK);
    ZAVI_CHANNEL *channels[3] = {};
    SampleSoftware *sounds[3] = {first, second, third};
    for (int i = 0; i < 3; i++)
    {
        ASSERT_EQ(ZAVI_Sound_SetSoundGroup(sounds[i]->handle(), group), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_PlaySound(mHandle, sounds[i]->handle(), nullptr, false, &channels[i]), ZAVI_OK);
    }
    ASSERT_EQ(ZAVI_Channel_SetCallback(channels[0], ReleaseOnSync::callback), ZAVI_OK);
    ReleaseOnSync::victim = second->handle();
    ASSERT_EQ(ZAVI_System_Update(mHandle), ZAVI_OK); // mixes past the point
    ASSERT_NE(ReleaseOnSync::victim, nullptr);
    EXPECT_EQ(ZAVI_SoundGroup_Stop(group), ZAVI_OK);
    EXPECT_EQ(ReleaseOnSync::victim, nullptr);
    int count = 0;
    ASSERT_EQ(ZAVI_SoundGroup_GetNumSounds(group, &count), ZAVI_OK);
    EXPECT_EQ(count, 2);
    int playing = -1;
    ASSERT_EQ(ZAVI_SoundGroup_GetNumPlaying(group, &playing), ZAVI_OK);
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(ZAVI_Sound_Release(first->handle()), ZAVI_OK);
    EXPECT_EQ(ZAVI_Sound_Release(third->handle()), ZAVI_OK);
    EXPECT_EQ(ZAVI_SoundGroup_Release(group), ZAVI_OK);
}

TEST_F(SoundTest, LeavingTheMuteBehaviourSurvivesAnEndCallbackThatStopsTheOthers)
{
    SampleSoftware *made = nullptr;
    ZAVI_SOUNDGROUP *group = groupWithSample(ZAVI_SOUNDGROUP_BEHAVIOR_MUTE, 1, &made);
    StopAll::play(mHandle, made->handle(), ZAVI_CHANNELCONTROL_CALLBACK_END);
    ASSERT_EQ(ZAVI_System_Update(mHandle), ZAVI_OK);
    EXPECT_EQ(ZAVI_SoundGroup_SetMaxAudibleBehavior(group, ZAVI_SOUNDGROUP_BEHAVIOR_FAIL), ZAVI_OK);
    ZAVI_SOUNDGROUP_BEHAVIOR behavior = ZAVI_SOUNDGROUP_BEHAVIOR_MUTE;
    ASSERT_EQ(ZAVI_SoundGroup_GetMaxAudibleBehavior(group, &behavior), ZAVI_OK);
    EXPECT_EQ(behavior, ZAVI_SOUNDGROUP_BEHAVIOR_FAIL);
    EXPECT_EQ(StopAll::calls, 4);
    StopAll::expectAllStopped();
    int playing = -1;
    ASSERT_EQ(ZAVI_SoundGroup_GetNumPlaying(group, &playing), ZAVI_OK);
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(ZAVI_Sound_Release(made->handle()), ZAVI_OK);
    EXPECT_EQ(ZAVI_SoundGroup_Release(group), ZAVI_OK);
}

TEST_F(SoundTest, ReleasingASoundStopsItsChannelsFirst)
{
    SampleSoftware *made = sample(1, 44100, ZAVI_LOOP_NORMAL);
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mHandle, made->handle(), nullptr, false, &channel), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Update(mHandle), ZAVI_OK);
    ASSERT_EQ(ZAVI_Sound_Release(made->handle()), ZAVI_OK);
    ZAVI_BOOL playing = 1;
    EXPECT_NE(ZAVI_Channel_IsPlaying(channel, &playing), ZAVI_OK);
    // The mixer goes on without the released memory.
    ASSERT_EQ(ZAVI_System_Update(mHandle), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Update(mHandle), ZAVI_OK);
}

TEST_F(SoundTest, AMutingGroupFadesOutOnlyTheChannelsPastItsLimit)
{
    SampleSoftware *made = nullptr;
    ZAVI_SOUNDGROUP *group = groupWithSample(ZAVI_SOUNDGROUP_BEHAVIOR_MUTE, -1, &made);
    ChannelI *channels[3] = {};
    for (ChannelI *&channel : channels)
    {
        ZAVI_CHANNEL *handle = nullptr;
        ASSERT_EQ(ZAVI_System_PlaySound(mHandle, made->handle(), nullptr, false, &handle), ZAVI_OK);
        ASSERT_EQ(ChannelI::validate(handle, &channel, nullptr), ZAVI_OK);
    }
    struct Case
    {
        int maxAudible;
        int faded; // channels at fade volume 0 after an update with an immediate fade
    };
    for (Case c : {Case{-1, 0}, Case{1, 2}, Case{3, 0}})
    {
        ASSERT_EQ(ZAVI_SoundGroup_SetMaxAudible(group, c.maxAudible), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Update(mHandle), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Update(mHandle), ZAVI_OK);
        int faded = 0;
        for (ChannelI *channel : channels)
        {
            faded += channel->mFadeVolume == 0.0f ? 1 : 0;
            EXPECT_TRUE(channel->mFadeVolume == 0.0f || channel->mFadeVolume == 1.0f);
        }
        EXPECT_EQ(faded, c.faded) << c.maxAudible;
    }
    EXPECT_EQ(ZAVI_Sound_Release(made->handle()), ZAVI_OK);
    EXPECT_EQ(ZAVI_SoundGroup_Release(group), ZAVI_OK);
}

// The group ranks its channels by importance whatever order they were re-ranked in: each pass
// sets the priorities from the least important channel to the most, and the two most important
// must be the two within the limit.
TEST_F(SoundTest, AMutingGroupRanksItsChannelsByImportance)
{
    SampleSoftware *made = nullptr;
    ZAVI_SOUNDGROUP *group = groupWithSample(ZAVI_SOUNDGROUP_BEHAVIOR_MUTE, 2, &made);
    ZAVI_CHANNEL *handles[4] = {};
    ChannelI *channels[4] = {};
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_EQ(ZAVI_System_PlaySound(mHandle, made->handle(), nullptr, false, &handles[i]), ZAVI_OK);
        ASSERT_EQ(ChannelI::validate(handles[i], &channels[i], nullptr), ZAVI_OK);
    }
    struct Pass
    {
        int priorities[4]; // smaller is more important
        int order[4];      // the channels in the order their priorities are set
    };
    for (const Pass &pass : {Pass{{3, 2, 1, 0}, {0, 1, 2, 3}}, Pass{{0, 1, 2, 3}, {3, 2, 1, 0}}})
    {
        for (int i : pass.order)
        {
            ASSERT_EQ(ZAVI_Channel_SetPriority(handles[i], pass.priorities[i]), ZAVI_OK);
        }
        ASSERT_EQ(ZAVI_System_Update(mHandle), ZAVI_OK);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(channels[i]->mFadeVolume, pass.priorities[i] < 2 ? 1.0f : 0.0f)
                << "priority " << pass.priorities[i];
        }
    }
    EXPECT_EQ(ZAVI_Sound_Release(made->handle()), ZAVI_OK);
    EXPECT_EQ(ZAVI_SoundGroup_Release(group), ZAVI_OK);
}

// A channel re-ranked to the rank of another goes after it, whatever their order before: the
// first channel, once the more important, ties with the second and loses its place to it.
TEST_F(SoundTest, AMutingGroupRanksAReRankedChannelAfterThoseOfItsRank)
{
    SampleSoftware *made = nullptr;
    ZAVI_SOUNDGROUP *group = groupWithSample(ZAVI_SOUNDGROUP_BEHAVIOR_MUTE, 1, &made);
    ZAVI_CHANNEL *handles[2] = {};
    ChannelI *channels[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(ZAVI_System_PlaySound(mHandle, made->handle(), nullptr, false, &handles[i]), ZAVI_OK);
        ASSERT_EQ(ChannelI::validate(handles[i], &channels[i], nullptr), ZAVI_OK);
        ASSERT_EQ(ZAVI_Channel_SetPriority(handles[i], i == 0 ? 0 : 1), ZAVI_OK);
    }
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_EQ(ZAVI_System_Update(mHandle), ZAVI_OK);
        EXPECT_EQ(channels[0]->mFadeVolume, 1.0f);
        EXPECT_EQ(channels[1]->mFadeVolume, 0.0f);
    }
    ASSERT_EQ(ZAVI_Channel_SetPriority(handles[0], 1), ZAVI_OK);
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_EQ(ZAVI_System_Update(mHandle), ZAVI_OK);
        EXPECT_EQ(channels[0]->mFadeVolume, 0.0f) << "round " << round;
        EXPECT_EQ(channels[1]->mFadeVolume, 1.0f) << "round " << round;
    }
    EXPECT_EQ(ZAVI_Sound_Release(made->handle()), ZAVI_OK);
    EXPECT_EQ(ZAVI_SoundGroup_Release(group), ZAVI_OK);
}

// The mute is heard, not only counted: a muting group's fade reaches the mix of a plain 2D
// channel, and lifting the limit brings the channel back.
TEST_F(SoundTest, AMutingGroupSilencesTheMixOfItsChannelsPastTheLimit)
{
    SampleSoftware *made = nullptr;
    ZAVI_SOUNDGROUP *group = groupWithSample(ZAVI_SOUNDGROUP_BEHAVIOR_MUTE, -1, &made);
    ASSERT_EQ(ZAVI_SoundGroup_SetMuteFadeSpeed(group, 0.0f), ZAVI_OK);
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlaySound(mHandle, made->handle(), nullptr, false, &channel), ZAVI_OK);

    ZAVI_CHANNELGROUP *master = nullptr;
    ZAVI_DSP *head = nullptr;
    ASSERT_EQ(ZAVI_System_GetMasterChannelGroup(mHandle, &master), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_GetDSP(master, ZAVI_CHANNELCONTROL_DSP_HEAD, &head), ZAVI_OK);
    ASSERT_EQ(ZAVI_DSP_SetMeteringEnabled(head, true, false), ZAVI_OK);
    // The loudest sample that reached the master group in the last block mixed, after a few
    // updates at the given limit; the first blocks may still hold a level ramp.
    auto peakAfterUpdates = [&](int maxAudible) {
        EXPECT_EQ(ZAVI_SoundGroup_SetMaxAudible(group, maxAudible), ZAVI_OK);
        ZAVI_DSP_METERING_INFO in = {};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(ZAVI_System_Update(mHandle), ZAVI_OK);
        }
        EXPECT_EQ(ZAVI_DSP_GetMeteringInfo(head, &in, nullptr), ZAVI_OK);
        // A silent input leaves no channels in the reading: every level reads 0 then.
        return *std::max_element(std::begin(in.peaklevel), std::end(in.peaklevel));
    };
    EXPECT_GT(peakAfterUpdates(1), 0.0f);
    EXPECT_EQ(peakAfterUpdates(0), 0.0f);
    EXPECT_GT(peakAfterUpdates(1), 0.0f);
    EXPECT_EQ(ZAVI_Sound_Release(made->handle()), ZAVI_OK);
    EXPECT_EQ(ZAVI_SoundGroup_Release(group), ZAVI_OK);
}
