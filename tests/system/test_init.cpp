// Init, close and release of whole systems on the no-sound output that mixes one block per
// update: the sequence can be repeated, leaves the global pool as it found it, and eight systems
// run side by side.
#include "system/zavi_systemi.h"

#include "foundation/zavi_globals.h"
#include "foundation/zavi_memory.h"
#include "zavi.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ZAVI;

namespace
{
// Here the tests call SystemI directly: createSystem picks the output before init runs, and each
// test then steps the mixer by hand through update. The helper's checks do not stop a test, so it
// can return null and callers assert on the result before using it. A system ends with release,
// which also works straight from the initialized state, without a close first.
SystemI *createSystem()
{
    ZAVI_SYSTEM *handle = nullptr;
    EXPECT_EQ(ZAVI_System_Create(&handle, kVersion), ZAVI_OK);
    SystemI *system = nullptr;
    EXPECT_EQ(SystemI::validate(handle, &system, nullptr), ZAVI_OK);
    if (system)
    {
        system->mOutputType = ZAVI_OUTPUTTYPE_NOSOUND_NRT;
    }
    return system;
}
} // namespace

TEST(SystemInit, ArgumentsAndSecondInit)
{
    SystemI *system = createSystem();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->init(4096, ZAVI_INIT_NORMAL, nullptr), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(system->init(-1, ZAVI_INIT_NORMAL, nullptr), ZAVI_ERR_BAD_PARAMETER);
    // A refused init leaves the system uninitialized, so the valid call that follows can still
    // succeed.
    EXPECT_FALSE(system->isInitialized());
    ASSERT_EQ(system->init(0, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
    EXPECT_EQ(system->init(0, ZAVI_INIT_NORMAL, nullptr), ZAVI_ERR_AFTER_INIT);
    EXPECT_NE(system->mMasterChannelGroup, nullptr);
    EXPECT_NE(system->mMasterSoundGroup, nullptr);
    ChannelI *channel = nullptr;
    // Init with 0 channels still builds both master groups, but there is no channel to hand out.
    EXPECT_EQ(system->allocateChannel(-1, &channel), ZAVI_ERR_CHANNEL_ALLOCATION);
    EXPECT_EQ(system->release(), ZAVI_OK);
}

TEST(SystemInit, InitCloseInitAndThePoolComesBack)
{
    // Taken before the system exists, so the comparison at the end covers the system's own memory
    // as well as what init allocates.
    const uint32_t before = globalPool()->current();
    SystemI *system = createSystem();
    ASSERT_NE(system, nullptr);
    // A block of 2000 channels is larger than a large page, and is allocated aligned to one.
    for (int32_t channels : {32, 2000, 32})
    {
        ASSERT_EQ(system->init(channels, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK) << channels;
        for (int i = 0; i < 4; i++)
        {
            ASSERT_EQ(system->update(), ZAVI_OK);
        }
        ASSERT_EQ(system->close(), ZAVI_OK);
        EXPECT_FALSE(system->isInitialized());
        // Closing a system that is already closed succeeds and changes nothing the next init
        // depends on.
        EXPECT_EQ(system->close(), ZAVI_OK);
    }
    ASSERT_EQ(system->release(), ZAVI_OK);
    EXPECT_EQ(globalPool()->current(), before);
}

TEST(SystemInit, EightSystemsRunAtOnce)
{
    std::vector<SystemI *> systems;
    for (int i = 0; i < kMaxSystems; i++)
    {
        SystemI *system = createSystem();
        ASSERT_NE(system, nullptr);
        ASSERT_EQ(system->init(16, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK) << i;
        systems.push_back(system);
    }
    for (int block = 0; block < 8; block++)
    {
        // The systems take turns, one update per round, so state shared between them by mistake
        // would be disturbed.
        for (SystemI *system : systems)
        {
            ASSERT_EQ(system->update(), ZAVI_OK);
        }
    }
    for (SystemI *system : systems)
    {
        EXPECT_GT(system->mDSPTick.load(), 1u);
        // Systems later in the list are still initialized while the earlier ones go away.
        ASSERT_EQ(system->release(), ZAVI_OK);
    }
}

TEST(SystemInit, CloseAndReleaseRefuseWhileSuspended)
{
    SystemI *system = createSystem();
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->init(0, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
    ASSERT_EQ(system->mixerSuspend(), ZAVI_OK);
    // Suspends do not add up: after two of them, the single resume below is enough for release to
    // succeed.
    EXPECT_EQ(system->mixerSuspend(), ZAVI_OK);
    EXPECT_EQ(system->close(), ZAVI_ERR_INTERNAL_ERROR);
    EXPECT_EQ(system->release(), ZAVI_ERR_INTERNAL_ERROR);
    // The refused close and release leave the system whole, so it can be resumed and then
    // released.
    EXPECT_TRUE(system->isInitialized());
    ASSERT_EQ(system->mixerResume(), ZAVI_OK);
    EXPECT_EQ(system->release(), ZAVI_OK);
}
