// Channel groups through the C and C++ interfaces: every row of the ChannelControl and
// ChannelGroup tables reaches its operation (none answers "not implemented"), refuses null and
// released handles with the report a host expects, and a host callback may call back in.
#include "api_fixture.h"

#include <cstring>
#include <vector>

namespace
{
// Calls a C function on the handle with every other argument zero.
template <class H, class... A> ZAVI_RESULT callWith(H handle, ZAVI_RESULT(ZAVI_CALL *function)(H, A...))
{
    return function(handle, A{}...);
}
template <class C, class... A>
__attribute__((no_sanitize("null", "vptr"))) ZAVI_RESULT callOn(C *object, ZAVI_RESULT (C::*method)(A...))
{
    return (object->*method)(A{}...);
}

struct GroupRow
{
    const char *name;
    ZAVI_ERRORCALLBACK_INSTANCETYPE type;
    ZAVI_RESULT (*onGroup)(ZAVI_CHANNELGROUP *group);
    ZAVI_RESULT (*onChannel)(ZAVI_CHANNEL *channel); // null for the rows only groups have
    ZAVI_RESULT (*method)(void *object);
};
} // namespace

#define ZAVI_METHOD(method, CName, ...)                                                                                \
    GroupRow{"ChannelControl::" #method, ZAVI_ERRORCALLBACK_INSTANCETYPE_CHANNELCONTROL,                               \
             [](ZAVI_CHANNELGROUP *g) { return callWith(g, &ZAVI_ChannelGroup_##CName); },                             \
             [](ZAVI_CHANNEL *c) { return callWith(c, &ZAVI_Channel_##CName); },                                       \
             [](void *o) { return callOn(static_cast<ZAVI::ChannelControl *>(o), &ZAVI::ChannelControl::method); }},
const GroupRow kControlRows[] = {
#include "../../core_api/src/api/zavi_channel_control.inc"
};
#undef ZAVI_METHOD
#define ZAVI_METHOD(method, CName, ...)                                                                                \
    GroupRow{"ChannelGroup::" #method, ZAVI_ERRORCALLBACK_INSTANCETYPE_CHANNELGROUP,                                   \
             [](ZAVI_CHANNELGROUP *g) { return callWith(g, &ZAVI_ChannelGroup_##CName); }, nullptr,                    \
             [](void *o) { return callOn(static_cast<ZAVI::ChannelGroup *>(o), &ZAVI::ChannelGroup::method); }},
const GroupRow kGroupRows[] = {
#include "../../core_api/src/api/zavi_channel_group.inc"
};
#undef ZAVI_METHOD

class ApiGroupTest : public ApiTest
{
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(system, 0, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
    }
    std::vector<GroupRow> rows() const
    {
        std::vector<GroupRow> all(std::begin(kControlRows), std::end(kControlRows));
        all.insert(all.end(), std::begin(kGroupRows), std::end(kGroupRows));
        return all;
    }
    ZAVI_CHANNELGROUP *makeGroup()
    {
        ZAVI_CHANNELGROUP *group = nullptr;
        EXPECT_EQ(ZAVI_System_CreateChannelGroup(system, "g", &group), ZAVI_OK);
        return group;
    }
};

TEST_F(ApiGroupTest, EveryRowReachesItsOperation)
{
    EXPECT_EQ(std::size(kControlRows), 61u);
    for (const GroupRow &row : rows())
    {
        SCOPED_TRACE(row.name);
        ZAVI_CHANNELGROUP *group = makeGroup();
        const ZAVI_RESULT result = row.onGroup(group);
        EXPECT_NE(result, ZAVI_ERR_NOT_IMPLEMENTED);
        EXPECT_NE(result, ZAVI_ERR_BAD_HANDLE);
        // Release, when the row did not, so that the next row starts on a fresh group.
        ZAVI_ChannelGroup_Release(group);
    }
}

TEST_F(ApiGroupTest, NullAndReleasedHandlesAreRefusedAndReported)
{
    ZAVI_CHANNELGROUP *released = makeGroup();
    ASSERT_EQ(ZAVI_ChannelGroup_Release(released), ZAVI_OK);
    for (const GroupRow &row : rows())
    {
        SCOPED_TRACE(row.name);
        sReports.clear();
        // The C interface refuses a null handle itself, for channels and groups alike.
        EXPECT_EQ(row.onGroup(nullptr), ZAVI_ERR_BAD_PARAMETER);
        if (row.onChannel)
        {
            EXPECT_EQ(row.onChannel(nullptr), ZAVI_ERR_BAD_PARAMETER);
        }
        EXPECT_TRUE(sReports.empty());

        EXPECT_EQ(row.onGroup(released), ZAVI_ERR_BAD_HANDLE);
        EXPECT_EQ(row.method(nullptr), ZAVI_ERR_BAD_HANDLE);
        ASSERT_EQ(sReports.size(), 2u);
        EXPECT_EQ(sReports[0].function, row.name);
        EXPECT_EQ(sReports[0].type, row.type);
        EXPECT_EQ(sReports[0].instance, released);
    }
}

TEST_F(ApiGroupTest, ReportsNameTheMethodAndLeaveTheNameBufferUnread)
{
    ZAVI_CHANNELGROUP *master = nullptr;
    ASSERT_EQ(ZAVI_System_GetMasterChannelGroup(system, &master), ZAVI_OK);
    sReports.clear();
    EXPECT_EQ(ZAVI_ChannelGroup_Release(master), ZAVI_ERR_BAD_HANDLE);
    ZAVI_CHANNELGROUP *released = makeGroup();
    ASSERT_EQ(ZAVI_ChannelGroup_Release(released), ZAVI_OK);
    char name[4];
    std::memset(name, 'q', sizeof name); // no terminator: reading it would run past the end
    EXPECT_EQ(ZAVI_ChannelGroup_GetName(released, name, sizeof name), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(ZAVI_ChannelGroup_Stop(released), ZAVI_ERR_BAD_HANDLE);
    EXPECT_EQ(ZAVI_ChannelGroup_SetVolume(released, 0.5f), ZAVI_ERR_BAD_HANDLE);
    ASSERT_EQ(sReports.size(), 4u);
    EXPECT_EQ(sReports[0].function, "ChannelGroup::release");
    EXPECT_EQ(sReports[0].parameters, "");
    EXPECT_EQ(sReports[1].function, "ChannelGroup::getName");
    EXPECT_EQ(sReports[1].parameters, "4");
    EXPECT_EQ(sReports[2].function, "ChannelControl::stop");
    EXPECT_EQ(sReports[2].parameters, "");
    EXPECT_EQ(sReports[3].function, "ChannelControl::setVolume");
    EXPECT_EQ(sReports[3].parameters, "0.5");
    EXPECT_EQ(sReports[3].type, ZAVI_ERRORCALLBACK_INSTANCETYPE_CHANNELCONTROL);
}

namespace
{
ZAVI_CHANNELGROUP *gRolloffGroup = nullptr;
ZAVI_RESULT gInsideResult = ZAVI_ERR_INTERNAL_ERROR;

// The host's rolloff: half, after a call back into the library, which the section allows.
float ZAVI_CALL halfRolloff(ZAVI_CHANNELCONTROL *, float)
{
    float volume = 0.0f;
    gInsideResult = ZAVI_ChannelGroup_GetVolume(gRolloffGroup, &volume);
    return 0.5f;
}
} // namespace

TEST_F(ApiGroupTest, TheRolloffCallbackGivesTheDistanceGainAndMayCallIn)
{
    gRolloffGroup = makeGroup();
    ASSERT_EQ(ZAVI_System_Set3DRolloffCallback(system, &halfRolloff), ZAVI_OK);
    ASSERT_EQ(ZAVI_ChannelGroup_SetMode(gRolloffGroup, ZAVI_3D), ZAVI_OK);
    const ZAVI_VECTOR position = {0.0f, 0.0f, 3.0f};
    ASSERT_EQ(ZAVI_ChannelGroup_Set3DAttributes(gRolloffGroup, &position, nullptr), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Update(system), ZAVI_OK);
    EXPECT_EQ(gInsideResult, ZAVI_OK);
    float audibility = 0.0f;
    ASSERT_EQ(ZAVI_ChannelGroup_GetAudibility(gRolloffGroup, &audibility), ZAVI_OK);
    EXPECT_FLOAT_EQ(audibility, 0.5f);
}

// Calls that take no lock on a channel group that the host releases on another thread, which frees
// it at once.
TEST_F(RaceTest, UnlockedCallsOnAGroupBeingReleasedRunWholeOrFindTheHandleStale)
{
    race<ZAVI_CHANNELGROUP *>(
        [this](ZAVI_CHANNELGROUP **group) { return ZAVI_System_CreateChannelGroup(system, "group", group); },
        ZAVI_ChannelGroup_Release, {[](ZAVI_CHANNELGROUP *group) {
            ZAVI_SYSTEM *owner = nullptr;
            return ZAVI_ChannelGroup_GetSystemObject(group, &owner);
        }});
}

// Calls that take the main lock on groups that the host releases on another thread, which frees
// them at once: a call that found the handle before the release must not run on the freed group
// once the lock is its own.
TEST_F(RaceTest, LockedCallsOnGroupsBeingReleasedRunWholeOrFindTheHandleStale)
{
    race<ZAVI_SOUNDGROUP *>(
        [this](ZAVI_SOUNDGROUP **group) { return ZAVI_System_CreateSoundGroup(system, "sounds", group); },
        ZAVI_SoundGroup_Release,
        {[](ZAVI_SOUNDGROUP *group) { return ZAVI_SoundGroup_SetVolume(group, 0.5f); },
         [](ZAVI_SOUNDGROUP *group) {
             int count = 0;
             return ZAVI_SoundGroup_GetNumSounds(group, &count);
         }});
    race<ZAVI_CHANNELGROUP *>(
        [this](ZAVI_CHANNELGROUP **group) { return ZAVI_System_CreateChannelGroup(system, "channels", group); },
        ZAVI_ChannelGroup_Release, {[](ZAVI_CHANNELGROUP *group) {
            int count = 0;
            return ZAVI_ChannelGroup_GetNumDSPs(group, &count);
        }});
}
