// Output ports and dynamic objects through a plug-in output, direct and buffered: a group on a
// port is heard on the port and not in the main mix, comes back to the main mix when detached,
// and the port opens again on the next attach; an object panner's channel reaches the device
// object with its position and its samples, and nothing of it reaches the main mix.
#include "../channel/control_fixture.h"
#include "device_fixture.h"

#include "channel/zavi_channelgroupi.h"
#include "dsp/zavi_dsp_porthead.h"
#include "dsp/zavi_dspi.h"

#include "zavi_dsp.h"
#include "zavi_dsp_effects.h"

#include <algorithm>
#include <string>

using namespace devicefixture;

namespace
{
using controltest::kValue;
// The default up-mix of one channel into a front pair.
constexpr float kFrontFromMono = 0.70710678f;

float lastFrame(std::mutex &lock, const std::vector<float> &samples)
{
    std::lock_guard<std::mutex> hold(lock);
    return samples.empty() ? -1.0f : samples.back();
}
} // namespace

// The output's method, and the rate of the port it opens.
struct PortCase
{
    ZAVI_OUTPUT_METHOD method;
    int portRate;
};

class PortsAndObjects : public PluginDevice, public ::testing::WithParamInterface<PortCase>
{
protected:
    ZAVI_DSP *playConstant(ZAVI_CHANNELGROUP *group, ZAVI_CHANNEL **channel)
    {
        ZAVI_DSP_DESCRIPTION description = controltest::constantDescription();
        ZAVI_DSP *unit = nullptr;
        EXPECT_EQ(ZAVI_System_CreateDSP(mSystem, &description, &unit), ZAVI_OK);
        EXPECT_EQ(ZAVI_System_PlayDSP(mSystem, unit, group, 0, channel), ZAVI_OK);
        return unit;
    }
    // The output started, with a group of its own playing the constant.
    ZAVI_CHANNELGROUP *startWithGroup(ZAVI_CHANNEL **channel, ZAVI_DSP **unit)
    {
        mState.portRate = GetParam().portRate;
        start(GetParam().method);
        ZAVI_CHANNELGROUP *group = nullptr;
        EXPECT_EQ(ZAVI_System_CreateChannelGroup(mSystem, "port", &group), ZAVI_OK);
        *unit = playConstant(group, channel);
        return group;
    }
    // What the group is heard at wherever it goes: the constant up-mixed to the front pair.
    static constexpr float heard = kValue * kFrontFromMono;
    float mainMix() { return lastFrame(mState.mixLock, mState.mix); }
    float portMix() { return lastFrame(mState.port.lock, mState.port.samples); }
    bool near(float a, float b) { return std::fabs(a - b) < 1e-4f; }
};

TEST_P(PortsAndObjects, AGroupOnAPortLeavesTheMainMixAndComesBack)
{
    ZAVI_CHANNEL *channel = nullptr;
    ZAVI_DSP *unit = nullptr;
    ZAVI_CHANNELGROUP *group = startWithGroup(&channel, &unit);
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return near(mainMix(), heard); }));

    ZAVI_CHANNELGROUP *master = nullptr;
    ASSERT_EQ(ZAVI_System_GetMasterChannelGroup(mSystem, &master), ZAVI_OK);
    EXPECT_EQ(ZAVI_System_AttachChannelGroupToPort(mSystem, ZAVI_PORT_TYPE_MUSIC, ZAVI_PORT_INDEX_NONE, master, 0),
              ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_System_DetachChannelGroupFromPort(mSystem, group), ZAVI_ERR_BAD_PARAMETER);

    for (int round = 1; round <= 2; round++)
    {
        ASSERT_EQ(ZAVI_System_AttachChannelGroupToPort(mSystem, ZAVI_PORT_TYPE_MUSIC, ZAVI_PORT_INDEX_NONE, group, 0),
                  ZAVI_OK);
        EXPECT_EQ(ZAVI_System_AttachChannelGroupToPort(mSystem, ZAVI_PORT_TYPE_MUSIC, ZAVI_PORT_INDEX_NONE, group, 0),
                  ZAVI_ERR_BAD_PARAMETER);
        EXPECT_EQ(mState.port.opens, round);
        ASSERT_TRUE(pumpUntil([&] { return near(portMix(), heard) && near(mainMix(), 0.0f); })) << "round " << round;

        ASSERT_EQ(ZAVI_System_DetachChannelGroupFromPort(mSystem, group), ZAVI_OK);
        EXPECT_EQ(mState.port.closes, round);
        ASSERT_TRUE(pumpUntil([&] { return near(mainMix(), heard); })) << "round " << round;
    }
    EXPECT_EQ(ZAVI_Channel_Stop(channel), ZAVI_OK);
    EXPECT_EQ(ZAVI_DSP_Release(unit), ZAVI_OK);
}

// Where the source is, and what the device object must be told: gain is the rolloff (linear
// squared from 1 to 20), the spread the automatic extent of a source of size 2, the priority
// lower (more important) for a near source and for one above the listener.
struct Placement
{
    ZAVI_VECTOR position;
    float gain;
    float spread;
    float priority;
};

float linearSquared(float distance) { return ((20.0f - distance) / 19.0f) * ((20.0f - distance) / 19.0f); }

// The object and refusal tests need no port at another rate.
class PortsAndObjectsAtMixerRate : public PortsAndObjects
{};

TEST_P(PortsAndObjectsAtMixerRate, AnObjectPannerFeedsADeviceObject)
{
    start(GetParam().method);
    ZAVI_CHANNEL *channel = nullptr;
    ZAVI_DSP *unit = playConstant(nullptr, &channel);
    ZAVI_DSP *panner = nullptr;
    ASSERT_EQ(ZAVI_System_CreateDSPByType(mSystem, ZAVI_DSP_TYPE_OBJECTPAN, &panner), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_AddDSP(channel, 0, panner), ZAVI_OK);

    ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI attributes{};
    attributes.numlisteners = 9;
    EXPECT_EQ(ZAVI_DSP_SetParameterData(panner, ZAVI_DSP_OBJECTPAN_3D_POSITION, &attributes, sizeof(attributes)),
              ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_DSP_SetParameterData(panner, ZAVI_DSP_OBJECTPAN_3D_POSITION, &attributes, sizeof(attributes) - 4),
              ZAVI_ERR_BAD_PARAMETER);

    const float above = linearSquared(5.0f);
    const Placement placements[] = {
        {{0.0f, 0.0f, 10.0f}, linearSquared(10.0f), 0.0f, (2.0f - linearSquared(10.0f)) * 0.5f},
        {{0.0f, 0.0f, 0.0f}, 1.0f, 360.0f, 0.5f},
        {{0.0f, 5.0f, 0.0f}, above, 360.0f, (1.0f - above) * 0.5f},
        // Mirrored below: the same distance and direction, but not the same priority.
        {{0.0f, -5.0f, 0.0f}, above, 360.0f, (2.0f - above) * 0.5f},
    };
    for (const Placement &p : placements)
    {
        attributes.numlisteners = 1;
        attributes.relative[0].position = p.position;
        attributes.relative[0].forward = {0.0f, 0.0f, 1.0f};
        attributes.relative[0].up = {0.0f, 1.0f, 0.0f};
        ASSERT_EQ(ZAVI_DSP_SetParameterData(panner, ZAVI_DSP_OBJECTPAN_3D_POSITION, &attributes, sizeof(attributes)),
                  ZAVI_OK);
        ZAVI_OUTPUT_OBJECT3DINFO last{};
        const auto placed = [&] {
            std::lock_guard<std::mutex> hold(mState.object.lock);
            if (mState.object.placements.empty() || mState.object.samples.empty())
            {
                return false;
            }
            last = mState.object.placements.back();
            return last.position.y == p.position.y && last.position.z == p.position.z &&
                   mState.object.samples.back() == kValue;
        };
        ASSERT_TRUE(pumpUntil(placed)) << "source at y " << p.position.y << " z " << p.position.z;
        EXPECT_NEAR(last.gain, p.gain, 1e-5f);
        EXPECT_NEAR(last.spread, p.spread, 1e-3f);
        EXPECT_NEAR(last.priority, p.priority, 1e-5f);
        EXPECT_EQ(last.bufferlength, kBlock);
    }
    // The signal went to the object only.
    EXPECT_EQ(mainMix(), 0.0f);
    EXPECT_EQ(ZAVI_Channel_Stop(channel), ZAVI_OK);
    EXPECT_EQ(ZAVI_DSP_Release(unit), ZAVI_OK);
    EXPECT_EQ(ZAVI_DSP_Release(panner), ZAVI_OK);
}

// A direct output mixes and reads each block in one pass, so the placement a block was mixed with
// reaches the device object in that same pass, also when the output ran before any panner wrote
// into the object ring.
TEST_F(PluginDevice, AnObjectIsPlacedInThePassItsBlockWasMixedIn)
{
    start(ZAVI_OUTPUT_METHOD_MIX_DIRECT);
    pump(3); // not a whole turn of the four-block ring
    ZAVI_DSP_DESCRIPTION description = controltest::constantDescription();
    ZAVI_DSP *unit = nullptr;
    ASSERT_EQ(ZAVI_System_CreateDSP(mSystem, &description, &unit), ZAVI_OK);
    ZAVI_CHANNEL *channel = nullptr;
    ASSERT_EQ(ZAVI_System_PlayDSP(mSystem, unit, nullptr, 0, &channel), ZAVI_OK);
    ZAVI_DSP *panner = nullptr;
    ASSERT_EQ(ZAVI_System_CreateDSPByType(mSystem, ZAVI_DSP_TYPE_OBJECTPAN, &panner), ZAVI_OK);
    ASSERT_EQ(ZAVI_Channel_AddDSP(channel, 0, panner), ZAVI_OK);
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard<std::mutex> hold(mState.object.lock);
        return !mState.object.samples.empty() && mState.object.samples.back() == kValue;
    }));

    for (float z : {2.0f, 4.0f, 6.0f, 8.0f, 10.0f})
    {
        ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI attributes{};
        attributes.numlisteners = 1;
        attributes.relative[0] = {{0.0f, 0.0f, z}, {}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}};
        ASSERT_EQ(ZAVI_DSP_SetParameterData(panner, ZAVI_DSP_OBJECTPAN_3D_POSITION, &attributes, sizeof(attributes)),
                  ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Update(mSystem), ZAVI_OK);
        std::lock_guard<std::mutex> hold(mState.object.lock);
        ASSERT_FALSE(mState.object.placements.empty());
        EXPECT_EQ(mState.object.placements.back().position.z, z);
        ASSERT_GE(mState.object.samples.size(), size_t(kBlock));
        EXPECT_TRUE(std::all_of(mState.object.samples.end() - kBlock, mState.object.samples.end(),
                                [](float sample) { return sample == kValue; }))
            << "source at z " << z;
    }
    EXPECT_EQ(ZAVI_Channel_Stop(channel), ZAVI_OK);
    EXPECT_EQ(ZAVI_DSP_Release(unit), ZAVI_OK);
    EXPECT_EQ(ZAVI_DSP_Release(panner), ZAVI_OK);
}

// A buffered device that asks for two blocks beyond the four of the DSP buffer and takes more
// than it was given each time raises the ring's block count to six on starvation; the mixer still
// queues no more than the four blocks whose object records the ring of objects can hold.
TEST_F(PluginDevice, TheMixerQueuesNoMoreBlocksThanTheObjectRingHolds)
{
    mState.readBlocks = 5;
    start(ZAVI_OUTPUT_METHOD_MIX_BUFFERED);
    ZAVI::SystemI *system = reinterpret_cast<ZAVI::SystemI *>(mSystem);
    const ZAVI::OutputRingBuffer *ring = system->mOutputRingBuffer;
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(ring->length() / ring->blockSize(), 6);
    ASSERT_EQ(system->object3DBlocks(), 4);
    ASSERT_TRUE(pumpUntil([&] { return ring->numBlocks() == 6; }));
    // No read follows the last starved one: the mixer tops the queue up once and then waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ring->queuedFrames() < 4 * int(kBlock) && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(ring->queuedFrames(), 4 * int(kBlock));
    int most = 0;
    for (int look = 0; look < 20; look++)
    {
        most = std::max(most, ring->queuedFrames() / ring->blockSize());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(most, 4);
}

// A port the device refuses leaves the group as it was: unattached and heard in the main mix,
// and the next attach makes the port afresh. A group whose port id no port has is
// ZAVI_ERR_INTERNAL_ERROR to detach.
TEST_P(PortsAndObjectsAtMixerRate, AFailedAttachIsUndone)
{
    ZAVI_CHANNEL *channel = nullptr;
    ZAVI_DSP *unit = nullptr;
    ZAVI_CHANNELGROUP *group = startWithGroup(&channel, &unit);
    ASSERT_NE(group, nullptr);

    mState.openPortResult = ZAVI_ERR_OUTPUT_INIT;
    EXPECT_EQ(ZAVI_System_AttachChannelGroupToPort(mSystem, ZAVI_PORT_TYPE_VOICE, 3, group, 0), ZAVI_ERR_OUTPUT_INIT);
    EXPECT_EQ(ZAVI_System_DetachChannelGroupFromPort(mSystem, group), ZAVI_ERR_BAD_PARAMETER);
    ZAVI::SystemI *system = reinterpret_cast<ZAVI::SystemI *>(mSystem);
    EXPECT_TRUE(system->mPortListHead.isEmpty());
    ASSERT_TRUE(pumpUntil([&] { return near(mainMix(), heard); }));

    mState.openPortResult = ZAVI_OK;
    ASSERT_EQ(ZAVI_System_AttachChannelGroupToPort(mSystem, ZAVI_PORT_TYPE_VOICE, 3, group, 0), ZAVI_OK);
    EXPECT_EQ(mState.port.opens, 1);
    ASSERT_TRUE(pumpUntil([&] { return near(portMix(), heard) && near(mainMix(), 0.0f); }));

    ZAVI::ChannelGroupI *internal = nullptr;
    ASSERT_EQ(ZAVI::ChannelGroupI::validate(group, &internal, nullptr), ZAVI_OK);
    const int16_t id = internal->mPortId;
    internal->mPortId = int16_t(id + 1);
    EXPECT_EQ(ZAVI_System_DetachChannelGroupFromPort(mSystem, group), ZAVI_ERR_INTERNAL_ERROR);
    internal->mPortId = id;
    EXPECT_EQ(ZAVI_System_DetachChannelGroupFromPort(mSystem, group), ZAVI_OK);
    EXPECT_EQ(mState.port.closes, 1);
    EXPECT_EQ(ZAVI_Channel_Stop(channel), ZAVI_OK);
    EXPECT_EQ(ZAVI_DSP_Release(unit), ZAVI_OK);
}

namespace
{
std::string caseName(const ::testing::TestParamInfo<PortCase> &info)
{
    return std::string(methodName(info.param.method)) + "Port" + std::to_string(info.param.portRate);
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Methods, PortsAndObjects,
                         ::testing::Values(PortCase{ZAVI_OUTPUT_METHOD_MIX_DIRECT, kRate},
                                           PortCase{ZAVI_OUTPUT_METHOD_MIX_BUFFERED, kRate},
                                           PortCase{ZAVI_OUTPUT_METHOD_MIX_DIRECT, 24000},
                                           PortCase{ZAVI_OUTPUT_METHOD_MIX_BUFFERED, 24000}),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Methods, PortsAndObjectsAtMixerRate,
                         ::testing::Values(PortCase{ZAVI_OUTPUT_METHOD_MIX_DIRECT, kRate},
                                           PortCase{ZAVI_OUTPUT_METHOD_MIX_BUFFERED, kRate}),
                         caseName);

// The port head passes every block on. It copies a block into its ring only when the ring is
// there and the block has the ring's size: a block of another channel count is not written.
TEST_F(PluginDevice, APortHeadPassesEveryBlockAndRingsOnlyItsOwnSize)
{
    start(ZAVI_OUTPUT_METHOD_MIX_DIRECT);
    ZAVI::SystemI *system = reinterpret_cast<ZAVI::SystemI *>(mSystem);
    ZAVI::DSPI *head = nullptr;
    ASSERT_EQ(system->createDSPInternal(ZAVI::ZAVI_PortHead_getDescriptionEx(), nullptr, &head, true), ZAVI_OK);

    const auto run = [&](int channels, float value, std::vector<float> *passed) {
        std::vector<float> input(size_t(kBlock) * size_t(channels), value);
        passed->assign(input.size(), -1.0f);
        int inChannels = channels;
        int outChannels = channels;
        float *inBuffer = input.data();
        float *outBuffer = passed->data();
        ZAVI_DSP_BUFFER_SET in{1, &inChannels, nullptr, &inBuffer, ZAVI_SPEAKERMODE_RAW};
        ZAVI_DSP_BUFFER_SET out{1, &outChannels, nullptr, &outBuffer, ZAVI_SPEAKERMODE_RAW};
        return head->mProcess(&head->mState, kBlock, &in, &out, 0, ZAVI_DSP_PROCESS_PERFORM);
    };
    std::vector<float> passed;
    // No ring yet: the block still passes.
    EXPECT_EQ(run(2, 0.25f, &passed), ZAVI_OK);
    EXPECT_EQ(passed, std::vector<float>(kBlock * 2, 0.25f));

    ASSERT_EQ(head->setParameterInt(ZAVI_DSP_PORTHEAD_CHANNEL_COUNT, 2), ZAVI_OK);
    EXPECT_EQ(run(3, 0.75f, &passed), ZAVI_OK); // another size: passes, not rung
    EXPECT_EQ(passed, std::vector<float>(kBlock * 3, 0.75f));
    EXPECT_EQ(run(2, 0.5f, &passed), ZAVI_OK);
    std::vector<float> ring(kBlock * 2, -1.0f);
    ASSERT_EQ(ZAVI::ZAVI_PortHead_readBuffer(head, ring.data(), kBlock), ZAVI_OK);
    EXPECT_EQ(ring, std::vector<float>(kBlock * 2, 0.5f));
    EXPECT_EQ(head->release(), ZAVI_OK);
}
