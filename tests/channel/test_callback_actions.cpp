// Callbacks that act on the system from inside its update: a seeded run of 256 channels in a tree
// of groups whose end, virtual-voice, sync-point and rolloff callbacks stop, play and seek
// channels and release and create groups at random. Each update must come through whatever the
// callbacks did to the channels and groups it walks. ZAVI_CALLBACK_SEED and
// ZAVI_CALLBACK_SECONDS choose another run than the short default one.
#include "raw_sound.h"
#include "zavi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{
constexpr int kChannels = 256;
constexpr int kRate = 48000;
// The mixer's rate of the short run beside a real-time mixer: a sixth of the work of kRate, so that a
// mixer slowed many times over (by the thread sanitizer or an emulator) still keeps pace.
constexpr int kLightRate = 8000;
constexpr size_t kGroups = 12;

unsigned settingOf(const char *name, unsigned fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? unsigned(std::strtoul(value, nullptr, 10)) : fallback;
}

struct Scene
{
    ZAVI_SYSTEM *system = nullptr;
    ZAVI_CHANNELGROUP *master = nullptr;
    std::vector<ZAVI_SOUND *> sounds;
    std::vector<ZAVI_CHANNELGROUP *> groups; // null where a group was released
    std::vector<ZAVI_CHANNEL *> channels;    // handles of every play, stale ones included
    std::mt19937 random;
    uint64_t actions = 0;
    uint64_t callbacks[5] = {};

    uint32_t pick(uint32_t n) { return n ? uint32_t(random() % n) : 0; }
    ZAVI_CHANNELGROUP *anyGroup()
    {
        ZAVI_CHANNELGROUP *group = groups[pick(uint32_t(groups.size()))];
        return group ? group : master;
    }
    ZAVI_CHANNEL *anyChannel() { return channels.empty() ? nullptr : channels[pick(uint32_t(channels.size()))]; }

    void play();
    void makeGroup(size_t slot);
    void act();
};

Scene *gScene = nullptr;

ZAVI_RESULT ZAVI_CALL channelCallback(ZAVI_CHANNELCONTROL *, ZAVI_CHANNELCONTROL_TYPE,
                                      ZAVI_CHANNELCONTROL_CALLBACK_TYPE type, void *, void *)
{
    gScene->callbacks[type < 4 ? type : 4]++;
    for (uint32_t n = gScene->pick(3); n > 0; n--)
    {
        gScene->act();
    }
    return ZAVI_OK;
}

float ZAVI_CALL rolloffCallback(ZAVI_CHANNELCONTROL *, float distance)
{
    gScene->callbacks[4]++;
    if (gScene->pick(4) == 0)
    {
        gScene->act();
    }
    return 1.0f / (1.0f + distance);
}

void Scene::play()
{
    ZAVI_CHANNEL *channel = nullptr;
    ZAVI_SOUND *sound = sounds[pick(uint32_t(sounds.size()))];
    if (ZAVI_System_PlaySound(system, sound, anyGroup(), true, &channel) != ZAVI_OK)
    {
        return;
    }
    ZAVI_Channel_SetCallback(channel, channelCallback);
    const ZAVI_VECTOR position = {float(pick(41)) - 20.0f, 0.0f, float(pick(41)) - 20.0f};
    ZAVI_Channel_Set3DAttributes(channel, &position, nullptr);
    ZAVI_Channel_SetVolume(channel, float(pick(5)) * 0.25f);
    ZAVI_Channel_SetPriority(channel, int(pick(3)) * 64);
    ZAVI_Channel_SetPaused(channel, false);
    if (channels.size() < 4096)
    {
        channels.push_back(channel);
    }
    else
    {
        channels[pick(uint32_t(channels.size()))] = channel;
    }
}

// A group in the slot, under another group of the tree; some pan in 3D.
void Scene::makeGroup(size_t slot)
{
    ZAVI_CHANNELGROUP *group = nullptr;
    if (ZAVI_System_CreateChannelGroup(system, "random", &group) != ZAVI_OK)
    {
        return;
    }
    ZAVI_CHANNELGROUP *parent = anyGroup();
    groups[slot] = group;
    ZAVI_ChannelGroup_AddGroup(parent, group, 1, nullptr);
    if (pick(2) == 0)
    {
        ZAVI_ChannelGroup_SetMode(group, ZAVI_3D);
        const ZAVI_VECTOR position = {float(pick(21)) - 10.0f, 0.0f, 5.0f};
        ZAVI_ChannelGroup_Set3DAttributes(group, &position, nullptr);
    }
}

void Scene::act()
{
    actions++;
    switch (pick(7))
    {
    case 0:
    case 1: ZAVI_Channel_Stop(anyChannel()); break;
    case 2: ZAVI_Channel_SetPosition(anyChannel(), pick(2000), ZAVI_TIMEUNIT_PCM); break;
    case 3: play(); break;
    case 4:
    {
        const size_t slot = pick(uint32_t(groups.size()));
        if (groups[slot])
        {
            ZAVI_CHANNELGROUP *group = groups[slot];
            groups[slot] = nullptr;
            ZAVI_ChannelGroup_Release(group);
        }
        makeGroup(slot);
        break;
    }
    case 5: ZAVI_ChannelGroup_Stop(anyGroup()); break;
    default: ZAVI_Channel_SetChannelGroup(anyChannel(), anyGroup()); break;
    }
}

// A sound of frames frames at the mixer's rate, one-shot or looping, with sync points every 97
// frames.
ZAVI_SOUND *makeSound(ZAVI_SYSTEM *system, uint32_t frames, int rate, ZAVI_MODE mode)
{
    std::vector<int16_t> samples(frames);
    for (uint32_t n = 0; n < frames; n++)
    {
        samples[n] = int16_t((n * 263u) % 20000u);
    }
    ZAVI_SOUND *sound = nullptr;
    EXPECT_EQ(createRawSample(system, samples, 1, rate, ZAVI_SOUND_FORMAT_PCM16, mode, &sound), ZAVI_OK);
    for (uint32_t at = 97; sound && at < frames; at += 97)
    {
        ZAVI_SYNCPOINT *point = nullptr;
        EXPECT_EQ(ZAVI_Sound_AddSyncPoint(sound, at, ZAVI_TIMEUNIT_PCM, "point", &point), ZAVI_OK);
    }
    return sound;
}

void runScene(ZAVI_OUTPUTTYPE output, int rate, unsigned seed, unsigned seconds)
{
    Scene scene;
    gScene = &scene;
    scene.random.seed(seed);
    ASSERT_EQ(ZAVI_System_Create(&scene.system, ZAVI_VERSION), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetOutput(scene.system, output), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetSoftwareFormat(scene.system, rate, ZAVI_SPEAKERMODE_STEREO, 0), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetDSPBufferSize(scene.system, 256, 4), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetSoftwareChannels(scene.system, 48), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Init(scene.system, kChannels, ZAVI_INIT_VOL0_BECOMES_VIRTUAL, nullptr), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_GetMasterChannelGroup(scene.system, &scene.master), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Set3DRolloffCallback(scene.system, rolloffCallback), ZAVI_OK);
    for (uint32_t frames : {300u, 700u, 1500u, 4000u})
    {
        scene.sounds.push_back(makeSound(scene.system, frames, rate, ZAVI_3D | ZAVI_LOOP_OFF));
        scene.sounds.push_back(makeSound(scene.system, frames, rate, ZAVI_2D | ZAVI_LOOP_OFF));
    }
    scene.sounds.push_back(makeSound(scene.system, 2000, rate, ZAVI_3D | ZAVI_LOOP_NORMAL));
    scene.sounds.push_back(makeSound(scene.system, 900, rate, ZAVI_2D | ZAVI_LOOP_NORMAL));
    scene.groups.resize(kGroups);
    for (size_t slot = 0; slot < kGroups; slot++)
    {
        scene.makeGroup(slot);
    }

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    uint64_t updates = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        int playing = 0;
        ASSERT_EQ(ZAVI_System_GetChannelsPlaying(scene.system, &playing, nullptr), ZAVI_OK);
        for (int n = playing < kChannels ? 8 : 1; n > 0; n--)
        {
            scene.play();
        }
        if (scene.pick(4) == 0)
        {
            scene.act();
        }
        ASSERT_EQ(ZAVI_System_Update(scene.system), ZAVI_OK) << "update " << updates;
        updates++;
    }
    std::printf(
        "seed %u, %u s at %d Hz: %llu updates, %llu actions; callbacks: %llu end, %llu virtual, %llu sync, %llu "
        "rolloff\n",
        seed, seconds, rate, static_cast<unsigned long long>(updates), static_cast<unsigned long long>(scene.actions),
        static_cast<unsigned long long>(scene.callbacks[0]), static_cast<unsigned long long>(scene.callbacks[1]),
        static_cast<unsigned long long>(scene.callbacks[2]), static_cast<unsigned long long>(scene.callbacks[4]));
    // Every kind of callback ran and acted.
    EXPECT_GT(scene.callbacks[ZAVI_CHANNELCONTROL_CALLBACK_END], 0u);
    EXPECT_GT(scene.callbacks[ZAVI_CHANNELCONTROL_CALLBACK_VIRTUALVOICE], 0u);
    EXPECT_GT(scene.callbacks[ZAVI_CHANNELCONTROL_CALLBACK_SYNCPOINT], 0u);
    EXPECT_GT(scene.callbacks[4], 0u);
    for (ZAVI_SOUND *sound : scene.sounds)
    {
        EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    }
    EXPECT_EQ(ZAVI_System_Release(scene.system), ZAVI_OK);
    gScene = nullptr;
}
} // namespace

TEST(CallbackActions, UpdatesSurviveWhatTheirCallbacksDoAsFastAsTheyMix)
{
    runScene(ZAVI_OUTPUTTYPE_NOSOUND_NRT, kRate, settingOf("ZAVI_CALLBACK_SEED", 1),
             settingOf("ZAVI_CALLBACK_SECONDS", 2));
}

// The mixer runs on its own thread beside the updates and the calls that the callbacks make, at
// kLightRate. ZAVI_CALLBACK_REALTIME=1 mixes at kRate instead: where the mixer cannot keep pace
// with that (under the thread sanitizer or an emulator), it mixes block after block under the
// sources lock, and the host's calls wait behind it for as long as the run lasts.
TEST(CallbackActions, UpdatesSurviveWhatTheirCallbacksDoWhileTheMixerRuns)
{
    const int rate = settingOf("ZAVI_CALLBACK_REALTIME", 0) != 0 ? kRate : kLightRate;
    runScene(ZAVI_OUTPUTTYPE_NOSOUND, rate, settingOf("ZAVI_CALLBACK_SEED", 1), settingOf("ZAVI_CALLBACK_SECONDS", 2));
}
