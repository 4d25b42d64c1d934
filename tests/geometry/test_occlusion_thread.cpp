// The geometry thread: answers that arrive in later updates, a question asked while another is
// being answered, and releases of geometry, groups and channels while the thread works.
#include "geometry_fixture.h"

#include "../channel/control_fixture.h"

#include "channel/zavi_channeli.h"
#include "foundation/zavi_lock.h"
#include "foundation/zavi_os.h"

#include <atomic>
#include <random>
#include <thread>
#include <vector>

using namespace geometrytest;

namespace
{
// Polls with updates until the condition holds or two seconds have passed.
template <class Condition> bool updateUntil(ZAVI_SYSTEM *system, Condition condition)
{
    for (int i = 0; i < 2000; i++)
    {
        if (condition())
        {
            return true;
        }
        EXPECT_EQ(ZAVI_OK, ZAVI_System_Update(system));
        ZAVI_OS_Time_Sleep(1);
    }
    return condition();
}
} // namespace

class OcclusionThreadTest : public GeometryTest
{
protected:
    ZAVI_DSP *unit()
    {
        const ZAVI_DSP_DESCRIPTION description = controltest::constantDescription();
        ZAVI_DSP *made = nullptr;
        EXPECT_EQ(ZAVI_OK, ZAVI_System_CreateDSP(mSystem, &description, &made));
        return made;
    }
    // A 3D channel at the position, its first occlusion computed as it starts.
    ZAVI_CHANNEL *play(ZAVI_DSP *dsp, ZAVI_CHANNELGROUP *group, ZAVI_VECTOR position)
    {
        ZAVI_CHANNEL *channel = nullptr;
        EXPECT_EQ(ZAVI_OK, ZAVI_System_PlayDSP(mSystem, dsp, group, 1, &channel));
        EXPECT_EQ(ZAVI_OK, ZAVI_Channel_SetMode(channel, ZAVI_3D));
        EXPECT_EQ(ZAVI_OK, ZAVI_Channel_Set3DAttributes(channel, &position, nullptr));
        EXPECT_EQ(ZAVI_OK, ZAVI_Channel_SetPaused(channel, 0));
        return channel;
    }
    float target(ZAVI_CHANNEL *channel)
    {
        ZAVI::ChannelI *inside = nullptr;
        EXPECT_EQ(ZAVI_OK, ZAVI::ChannelI::validate(channel, &inside, nullptr));
        return inside ? inside->mOcclusionDirectTarget : -1.0f;
    }
};

TEST_F(OcclusionThreadTest, AQuestionAskedDuringAnAnswerIsAnsweredAfterIt)
{
    ZAVI_GEOMETRY *geometry = make();
    wall(geometry, 1.0f, 0.5f, 0.25f);
    const ZAVI_VECTOR hidden = vec(0, 0, 2);
    const ZAVI_VECTOR open = vec(5, 0, 2);
    ZAVI_CHANNEL *channel = play(unit(), nullptr, hidden);
    EXPECT_FLOAT_EQ(0.5f, target(channel));

    ZAVI::GeometryMgr &manager = internal()->mGeometryMgr;
    // Another thread holds the geometry lock, which keeps the geometry thread inside its answer
    // for the open position (this thread, which takes the main lock, must not hold it).
    std::atomic<bool> held{false};
    std::atomic<bool> letGo{false};
    std::thread holder([&] {
        ZAVI::LockScope hold(manager.geometryLock());
        held.store(true);
        while (!letGo.load())
        {
            ZAVI_OS_Time_Sleep(1);
        }
    });
    while (!held.load())
    {
        ZAVI_OS_Time_Sleep(1);
    }
    ASSERT_EQ(ZAVI_OK, ZAVI_Channel_Set3DAttributes(channel, &open, nullptr));
    ASSERT_EQ(ZAVI_OK, ZAVI_System_Update(mSystem));
    bool answering = false;
    for (int i = 0; i < 2000 && !answering; i++)
    {
        answering = manager.queuedRequests() == 0 && manager.answering();
        ZAVI_OS_Time_Sleep(1);
    }
    EXPECT_TRUE(answering);
    // The source goes back behind the wall and then rests.
    EXPECT_EQ(ZAVI_OK, ZAVI_Channel_Set3DAttributes(channel, &hidden, nullptr));
    EXPECT_EQ(ZAVI_OK, ZAVI_System_Update(mSystem));
    letGo.store(true);
    holder.join();
    // The open answer comes first, then the one for where the source rests.
    EXPECT_TRUE(updateUntil(mSystem, [&] { return target(channel) == 0.0f; }));
    EXPECT_TRUE(updateUntil(mSystem, [&] { return target(channel) == 0.5f; }));
    for (int i = 0; i < 20; i++)
    {
        ASSERT_EQ(ZAVI_OK, ZAVI_System_Update(mSystem));
    }
    EXPECT_FLOAT_EQ(0.5f, target(channel));
}

TEST_F(OcclusionThreadTest, ReleasingTheLastGeometryBringsTargetsBackToZero)
{
    ZAVI_GEOMETRY *geometry = make();
    wall(geometry, 1.0f, 0.5f, 0.25f);
    ZAVI_CHANNEL *channel = play(unit(), nullptr, vec(0, 0, 2));
    EXPECT_FLOAT_EQ(0.5f, target(channel));
    ASSERT_EQ(ZAVI_OK, ZAVI_Geometry_Release(geometry));
    EXPECT_TRUE(updateUntil(mSystem, [&] { return target(channel) == 0.0f; }));
}

// Geometry, groups and channels come and go while the thread answers; another host thread edits
// geometry and asks for occlusion itself meanwhile. Run under the sanitizers.
TEST_F(OcclusionThreadTest, ReleasesWhileTheThreadWorksAreClean)
{
    std::mt19937 random(5);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    std::vector<ZAVI_GEOMETRY *> walls;
    for (int i = 0; i < 4; i++)
    {
        walls.push_back(make());
        wall(walls.back(), 1.0f + float(i), 0.2f, 0.2f, true);
    }
    ZAVI_GEOMETRY *shared = make(64, 256);
    wall(shared, -1.0f, 0.3f, 0.3f, true);

    std::atomic<bool> done{false};
    std::thread editor([&] {
        std::mt19937 own(9);
        int step = 0;
        while (!done.load())
        {
            const ZAVI_VECTOR position = vec(float(own() % 5), 0, 0);
            EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_SetPosition(shared, &position));
            EXPECT_EQ(ZAVI_OK, ZAVI_Geometry_SetActive(shared, (step & 4) != 0));
            float direct = 0.0f;
            const ZAVI_VECTOR a = vec(0, 0, -3);
            const ZAVI_VECTOR b = vec(0, 0, 9);
            EXPECT_EQ(ZAVI_OK, ZAVI_System_GetGeometryOcclusion(mSystem, &a, &b, &direct, nullptr));
            step++;
        }
    });

    std::vector<ZAVI_DSP *> units;
    std::vector<ZAVI_CHANNEL *> channels;
    std::vector<ZAVI_CHANNELGROUP *> groups;
    for (int round = 0; round < 120; round++)
    {
        ZAVI_CHANNELGROUP *group = nullptr;
        ASSERT_EQ(ZAVI_OK, ZAVI_System_CreateChannelGroup(mSystem, "moving", &group));
        ASSERT_EQ(ZAVI_OK, ZAVI_ChannelGroup_SetMode(group, ZAVI_3D));
        groups.push_back(group);
        units.push_back(unit());
        channels.push_back(play(units.back(), group, vec(uniform(-3, 3), 0, uniform(-3, 9))));
        for (ZAVI_CHANNEL *channel : channels)
        {
            const ZAVI_VECTOR position = vec(uniform(-3, 3), 0, uniform(-3, 9));
            ZAVI_Channel_Set3DAttributes(channel, &position, nullptr);
        }
        for (ZAVI_CHANNELGROUP *g : groups)
        {
            const ZAVI_VECTOR position = vec(uniform(-3, 3), 0, uniform(-3, 9));
            ASSERT_EQ(ZAVI_OK, ZAVI_ChannelGroup_Set3DAttributes(g, &position, nullptr));
        }
        ASSERT_EQ(ZAVI_OK, ZAVI_System_Update(mSystem));
        if (round % 3 == 2)
        {
            // Released with their questions queued or being answered.
            ASSERT_EQ(ZAVI_OK, ZAVI_ChannelGroup_Release(groups.front()));
            groups.erase(groups.begin());
            ZAVI_Channel_Stop(channels.front());
            channels.erase(channels.begin());
        }
        if (round % 10 == 9)
        {
            ASSERT_EQ(ZAVI_OK, ZAVI_Geometry_Release(walls.front()));
            walls.erase(walls.begin());
            walls.push_back(make());
            wall(walls.back(), uniform(0, 8), 0.2f, 0.2f, true);
        }
        ZAVI_OS_Time_Sleep(round % 7 == 0 ? 2 : 0);
    }
    done.store(true);
    editor.join();
    for (ZAVI_CHANNEL *channel : channels)
    {
        ZAVI_Channel_Stop(channel);
    }
    for (ZAVI_CHANNELGROUP *group : groups)
    {
        ASSERT_EQ(ZAVI_OK, ZAVI_ChannelGroup_Release(group));
    }
    for (ZAVI_DSP *dsp : units)
    {
        ASSERT_EQ(ZAVI_OK, ZAVI_DSP_Release(dsp));
    }
}
