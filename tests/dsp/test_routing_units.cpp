// The routing units on a bare system: channel mix gains and routes, sends and returns with their
// one-block delay and level ramp, transceivers carrying a block between two graphs, and the pan
// unit's matrices from the pan law.
#include "dsp/zavi_dsp_routing.h"
#include "system/zavi_plugin_factory.h"
#include "system/zavi_systemi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using namespace ZAVI;

// As long as the 64-sample gain ramps the tests measure, so a ramp begun on a block's first frame
// ends with that block and the next starts at the target.
constexpr uint32_t kBlock = 64;

// Drives units by hand on a SystemI that has only the parts set up below. make() builds a unit,
// callUpdate(kDSPUpdateEachBlock) hands its host-side parameters to the mixer side, run() pushes
// one block through it, and nextBlock() moves the clock that sends and returns tell blocks apart
// by. Nothing advances by itself: a test that leaves out an update, a queue flush or a clock step
// sees the old state.
class RoutingUnitTest : public ::testing::Test
{
protected:
    // The speaker mode and its channel count have to agree. The tests count on 5.1 with 6
    // channels: a return in speaker mode 0 reports 6, and the pan tests walk 6 output rows.
    void SetUp() override
    {
        system = std::make_unique<SystemI>();
        ASSERT_EQ(system->createLocks(), ZAVI_OK);
        system->mSpeakerMode = ZAVI_SPEAKERMODE_5POINT1;
        system->mSpeakerModeChannels = 6;
        system->mDSPBlockSize = kBlock;
        ASSERT_EQ(system->initSpeakerLayouts(), ZAVI_OK);
        ASSERT_EQ(system->initReturnMap(), ZAVI_OK);
    }
    void TearDown() override
    {
        // Commands still queued for the units run before the units go, as on the mixer.
        system->flushDSPQueue(false);
        // Newest first, so a send made after its return is released while that return still
        // exists.
        for (auto it = units.rbegin(); it != units.rend(); ++it)
        {
            (*it)->callUpdate(kDSPUpdateRelease, nullptr, nullptr);
            (*it)->releaseInternal();
        }
        // Whatever the releases queued runs here, while the layouts, the return map and the locks
        // still exist.
        system->flushDSPQueue(false);
        system->releaseSpeakerLayouts();
        system->mReturnIDs.clear();
        system->freeLocks();
    }

    // Builds a unit from its own description in a zeroed block of mObjectSize bytes. The system
    // and the state's function table are set before initFromDescription, because a unit may need
    // them at once: a return already holds an ID drawn from the system when make() comes back.
    template <class Unit> Unit *make()
    {
        const DSPDescriptionEx *description = Unit::getDescriptionEx();
        void *memory = ZAVI_Memory_Calloc(description->mObjectSize);
        DSPI *node = description->mConstruct(memory);
        node->mAllocation = memory;
        node->mSystem = system.get();
        // The system's index, the same 0 that the transceiver test puts in its hook, so that units
        // and hook name one system.
        node->mState.systemobject = 0;
        node->mState.functions = &system->mDSPStateFunctions;
        EXPECT_EQ(node->initFromDescription(description), ZAVI_OK);
        // From here TearDown releases the node. A test that releases one itself must take it out
        // of this list, or it is released twice.
        units.push_back(node);
        return static_cast<Unit *>(node);
    }

    // One block through a unit: the query decides the output format, then the unit runs.
    struct Block
    {
        // Interleaved samples, sized from the channel count the query left behind.
        std::vector<float> out;
        int channels = 0;
        ZAVI_SPEAKERMODE speakerMode = ZAVI_SPEAKERMODE_DEFAULT;
        // Kept apart from the perform result, since a unit answers silence or "don't process" from
        // the query.
        ZAVI_RESULT query = ZAVI_OK;
        ZAVI_RESULT result = ZAVI_OK;
        // Frame 2, channel 1 of a stereo block is out[2 * 2 + 1] = out[5]. There is no range
        // check, so tests assert the channel count before they index by an expected one.
        float at(uint32_t frame, int channel) const { return out[frame * channels + channel]; }
    };
    // The perform call follows whatever the query answered, so where a refusal is expected only
    // block.query is looked at. idle reaches the query alone; perform is told that its input is
    // live.
    Block run(DSPI *unit, std::vector<float> in, int inChannels, ZAVI_SPEAKERMODE inMode, bool idle = false)
    {
        Block block;
        int inCount = inChannels;
        unsigned int mask = 0;
        float *inBuffer = in.data();
        // The buffer pointers stay null through the query, which deals only with formats, and are
        // filled in before perform.
        ZAVI_DSP_BUFFER_SET inSet = {1, &inCount, &mask, nullptr, inMode};
        block.channels = inChannels;
        // The output starts out in the input's format and the unit may overwrite it through these
        // pointers. A unit that leaves it alone keeps the format; the all-mono channel mix turns 2
        // channels into 1.
        ZAVI_DSP_BUFFER_SET outSet = {1, &block.channels, &mask, nullptr, inMode};
        block.query = unit->mProcess(&unit->mState, kBlock, &inSet, &outSet, idle, ZAVI_DSP_PROCESS_QUERY);
        block.speakerMode = outSet.speakermode;
        // Sized only now that the query has settled the channel count. -99 is far from any
        // expected sample, so a frame the unit fails to write shows up in the comparisons.
        block.out.assign(size_t(kBlock) * block.channels, -99.0f);
        float *outBuffer = block.out.data();
        inSet.buffers = &inBuffer;
        outSet.buffers = &outBuffer;
        block.result = unit->mProcess(&unit->mState, kBlock, &inSet, &outSet, false, ZAVI_DSP_PROCESS_PERFORM);
        return block;
    }
    // Repeats one frame for the whole block. The frame's length is the channel count and must
    // match the inChannels given to run(): {0.5, 0.25} makes 128 floats for 2 channels.
    static std::vector<float> constant(std::vector<float> frame)
    {
        std::vector<float> block;
        for (uint32_t i = 0; i < kBlock; i++)
        {
            block.insert(block.end(), frame.begin(), frame.end());
        }
        return block;
    }
    // Each block starts at a new clock, as the clock walk sets it.
    void nextBlock()
    {
        // The clock is kept shifted left by kDSPClockShift, so a block's 64 samples are shifted
        // before they are added.
        clock += uint64_t(kBlock) << kDSPClockShift;
        tick++;
        // Reaches only units that exist by now; one made later gets the clock at the next call.
        for (DSPI *unit : units)
        {
            unit->mJob.mClockStart = clock;
            unit->mJob.mLastTick = tick;
        }
    }

    std::unique_ptr<SystemI> system;
    // Owning raw pointers in order of creation, which TearDown walks backwards.
    std::vector<DSPI *> units;
    uint64_t clock = 0;
    uint32_t tick = 0;
};

// ---- Registration ----

TEST_F(RoutingUnitTest, BuiltInTableRegistersEachUnitUnderItsType)
{
    system->mIndex = 0; // the slot the units' state records name
    ASSERT_EQ(system->createPluginFactory(), ZAVI_OK);
    const struct
    {
        ZAVI_DSP_TYPE type;
        const char *name;
    } expected[] = {{ZAVI_DSP_TYPE_TRANSCEIVER, "ZAVI Transceiver"},
                    {ZAVI_DSP_TYPE_SEND, "ZAVI Send"},
                    {ZAVI_DSP_TYPE_RETURN, "ZAVI Return"},
                    {ZAVI_DSP_TYPE_PAN, "ZAVI Pan"},
                    {ZAVI_DSP_TYPE_CHANNELMIX, "ZAVI Channel Mix"}};
    for (const auto &unit : expected)
    {
        DSPDescriptionEx *wrapper = nullptr;
        // The type has to lead to the right description first; the node made from that description
        // must then report the same type back.
        ASSERT_EQ(system->mPluginFactory->getDSPByType(unit.type, &wrapper), ZAVI_OK) << unit.name;
        EXPECT_STREQ(wrapper->mDescription->name, unit.name);
        DSPI *node = nullptr;
        ASSERT_EQ(system->mPluginFactory->createDSP(wrapper, nullptr, &node), ZAVI_OK) << unit.name;
        ZAVI_DSP_TYPE type = ZAVI_DSP_TYPE_UNKNOWN;
        EXPECT_EQ(node->getType(&type), ZAVI_OK);
        EXPECT_EQ(type, unit.type);
        units.push_back(node);
    }
    // The units are released here and not in TearDown because the plugin factory that made them is
    // released at the end of this test.
    system->flushDSPQueue(false);
    for (DSPI *unit : units)
    {
        unit->callUpdate(kDSPUpdateRelease, nullptr, nullptr);
        unit->releaseInternal();
    }
    // Leaves TearDown nothing to release a second time.
    units.clear();
    ASSERT_EQ(system->releasePluginFactory(), ZAVI_OK);
}

// ---- Channel mix ----

TEST_F(RoutingUnitTest, ChannelMixRoutesAndScalesEachChannel)
{
    struct Case
    {
        const char *what;
        // Goes to the output format parameter, which decides both the routing and the number of
        // output channels.
        int format;
        std::vector<std::pair<int, int>> ints; // index, value
        std::vector<std::pair<int, float>> floats;
        int outChannels;
        std::vector<float> expected; // one output frame from the input frame (0.5, 0.25)
    };
    // With two input channels, mapping 7 becomes 7 % 2 = 1, so channel 0's 0.5 joins the 0.25 on
    // output 1 and output 0 is left empty. -6 dB is a factor of about 0.501, which takes 0.25 to
    // about 0.125. All-LFE puts 0.5 + 0.25 = 0.75 on index 3 and nothing elsewhere, whatever the
    // mapping set for channel 0.
    const Case cases[] = {
        {"defaults are the identity", kChannelMixDefault, {}, {}, 2, {0.5f, 0.25f}},
        {"all mono sums both channels", kChannelMixAllMono, {}, {}, 1, {0.75f}},
        {"mapping 7 wraps to channel 1 of two",
         kChannelMixDefault,
         {{ZAVI_DSP_CHANNELMIX_MAPPING_CH0, 7}},
         {},
         2,
         {0.0f, 0.75f}},
        {"-6 dB on channel 1",
         kChannelMixDefault,
         {},
         {{ZAVI_DSP_CHANNELMIX_GAIN_CH1, -6.0f}},
         2,
         {0.5f, 0.25f * std::pow(10.0f, -6.0f / 20.0f)}},
        {"-80 dB silences exactly", kChannelMixDefault, {}, {{ZAVI_DSP_CHANNELMIX_GAIN_CH0, -80.0f}}, 2, {0.0f, 0.25f}},
        {"all LFE feeds channel 3 of 5.1",
         kChannelMixAllLFE,
         {{ZAVI_DSP_CHANNELMIX_MAPPING_CH0, 1}},
         {},
         6,
         {0, 0, 0, 0.75f, 0, 0}},
    };
    for (const Case &c : cases)
    {
        // A new unit for each case, so no gain, mapping or half-finished ramp carries over from
        // the case before.
        DSPChannelMix *unit = make<DSPChannelMix>();
        ASSERT_EQ(unit->setParameterInt(ZAVI_DSP_CHANNELMIX_OUTPUT_FORMAT, c.format), ZAVI_OK);
        for (auto [index, value] : c.ints)
        {
            ASSERT_EQ(unit->setParameterInt(index, value), ZAVI_OK);
        }
        for (auto [index, value] : c.floats)
        {
            ASSERT_EQ(unit->setParameterFloat(index, value), ZAVI_OK);
        }
        // Without this update the run would still use the defaults, as the setters change only the
        // host side.
        unit->callUpdate(kDSPUpdateEachBlock, nullptr, nullptr);
        run(unit, constant({0.5f, 0.25f}), 2, ZAVI_SPEAKERMODE_STEREO); // the 64-sample ramp in
        const Block block = run(unit, constant({0.5f, 0.25f}), 2, ZAVI_SPEAKERMODE_STEREO);
        // Has to be an assertion that stops the test: the loop below indexes the block by the
        // expected channel count.
        ASSERT_EQ(block.channels, c.outChannels) << c.what;
        for (int ch = 0; ch < c.outChannels; ch++)
        {
            EXPECT_NEAR(block.at(kBlock - 1, ch), c.expected[ch], 1e-6) << c.what << ", channel " << ch;
            EXPECT_NEAR(block.at(0, ch), c.expected[ch], 1e-6) << c.what << ": the ramp ended in the first block";
        }
    }
}

TEST_F(RoutingUnitTest, ChannelMixGainChangeRampsOver64Samples)
{
    DSPChannelMix *unit = make<DSPChannelMix>();
    // This update and the run after it bring the unit to rest at gain 1, the level the later ramp
    // starts from.
    unit->callUpdate(kDSPUpdateEachBlock, nullptr, nullptr);
    run(unit, constant({1.0f}), 1, ZAVI_SPEAKERMODE_MONO);
    // -80 dB counts as a gain of exactly 0, which is why the check after the ramp can compare for
    // equality.
    ASSERT_EQ(unit->setParameterFloat(ZAVI_DSP_CHANNELMIX_GAIN_CH0, -80.0f), ZAVI_OK);
    const Block before = run(unit, constant({1.0f}), 1, ZAVI_SPEAKERMODE_MONO);
    EXPECT_EQ(before.at(kBlock - 1, 0), 1.0f) << "the mixer side adopts the change at the next clock";
    unit->callUpdate(kDSPUpdateEachBlock, nullptr, nullptr);
    // A straight line from 1 down to 0 over the block's 64 samples.
    const Block ramp = run(unit, constant({1.0f}), 1, ZAVI_SPEAKERMODE_MONO);
    // Frame 0 is still at 1, frame 32 at 0.5 and frame 63 at 1/64 = 0.0156. Zero itself is first
    // reached on frame 0 of the next block.
    for (uint32_t i = 0; i < kBlock; i++)
    {
        EXPECT_NEAR(ramp.at(i, 0), 1.0f - float(i) / kBlock, 1e-6f) << i;
    }
    EXPECT_EQ(run(unit, constant({1.0f}), 1, ZAVI_SPEAKERMODE_MONO).at(0, 0), 0.0f);
    // Receives the number while the buffer receives the value's label; the label is what is
    // checked.
    int text = 0;
    char value[32];
    EXPECT_EQ(unit->getParameterInt(ZAVI_DSP_CHANNELMIX_OUTPUT_FORMAT, &text, value, sizeof(value)), ZAVI_OK);
    EXPECT_STREQ(value, "Default");
    // The output format is an integer parameter, so the bool setter is refused even for this valid
    // index.
    EXPECT_EQ(unit->setParameterBool(ZAVI_DSP_CHANNELMIX_OUTPUT_FORMAT, true), ZAVI_ERR_NOT_SUPPORTED);
}

// ---- Sends and returns ----

TEST_F(RoutingUnitTest, SendsReachTheirReturnOneBlockLater)
{
    DSPReturn *unit = make<DSPReturn>();
    // Neither a valid ID nor the expected one, so a getter that wrote nothing would fail the next
    // check.
    int id = -2;
    ASSERT_EQ(unit->getParameterInt(ZAVI_DSP_RETURN_ID, &id, nullptr, 0), ZAVI_OK);
    EXPECT_EQ(id, 0);
    // The system hands out the ID, and a host can only read it. Sends find their return by it.
    EXPECT_EQ(unit->setParameterInt(ZAVI_DSP_RETURN_ID, 5), ZAVI_ERR_NOT_SUPPORTED);
    EXPECT_EQ(unit->setParameterInt(ZAVI_DSP_RETURN_IN_SPEAKER_MODE, ZAVI_SPEAKERMODE_RAW), ZAVI_ERR_BAD_PARAMETER);
    ASSERT_EQ(unit->setParameterInt(ZAVI_DSP_RETURN_IN_SPEAKER_MODE, ZAVI_SPEAKERMODE_STEREO), ZAVI_OK);
    DSPSend *first = make<DSPSend>();
    DSPSend *second = make<DSPSend>();
    // Only names the return. The send is bound to it when the queued command runs in the flush
    // below, so getReturn() is checked after that.
    ASSERT_EQ(first->setParameterInt(ZAVI_DSP_SEND_RETURN_ID, id), ZAVI_OK);
    ASSERT_EQ(second->setParameterInt(ZAVI_DSP_SEND_RETURN_ID, id), ZAVI_OK);
    ASSERT_EQ(second->setParameterFloat(ZAVI_DSP_SEND_LEVEL, 0.5f), ZAVI_OK);
    system->flushDSPQueue(false); // commands 7 and 8
    ASSERT_EQ(first->getReturn(), unit);
    ASSERT_EQ(second->getReturn(), unit);

    nextBlock();
    nextBlock(); // past the level change, so that the level applies at once
    // The return adopts its stereo input mode here, before a send writes to it.
    unit->callUpdate(kDSPUpdateEachBlock, nullptr, nullptr);
    const Block passed = run(first, constant({0.25f, -0.5f}), 2, ZAVI_SPEAKERMODE_STEREO);
    EXPECT_EQ(passed.at(3, 1), -0.5f) << "a send passes its input through";
    run(second, constant({1.0f, 1.0f}), 2, ZAVI_SPEAKERMODE_STEREO);
    // Ends the block the sends wrote in. Both wrote into the same block, so their signals add up
    // in the return.
    nextBlock();
    EXPECT_EQ(
        unit->mDescription.mDescription->shouldiprocess(&unit->mState, false, kBlock, 0, 2, ZAVI_SPEAKERMODE_STEREO),
        ZAVI_OK)
        << "what the sends wrote is heard now";
    // The input is silent, so the output can only be what the sends delivered: 0.25 * 1 + 1 * 0.5
    // = 0.75 on the left and -0.5 + 0.5 = 0 on the right.
    const Block returned = run(unit, constant({0.0f, 0.0f}), 2, ZAVI_SPEAKERMODE_STEREO);
    ASSERT_EQ(returned.channels, 2);
    EXPECT_NEAR(returned.at(10, 0), 0.25f + 0.5f, 1e-6);
    EXPECT_NEAR(returned.at(10, 1), -0.5f + 0.5f, 1e-6);

    // Nobody wrote in the last block: the return answers silence now.
    nextBlock();
    EXPECT_EQ(
        unit->mDescription.mDescription->shouldiprocess(&unit->mState, false, kBlock, 0, 2, ZAVI_SPEAKERMODE_STEREO),
        ZAVI_ERR_DSP_SILENCE);
}

TEST_F(RoutingUnitTest, SendLevelRampsOver64SamplesAndResetJumps)
{
    DSPReturn *unit = make<DSPReturn>();
    DSPSend *send = make<DSPSend>();
    ASSERT_EQ(send->setParameterInt(ZAVI_DSP_SEND_RETURN_ID, unit->mParameters.id), ZAVI_OK);
    system->flushDSPQueue(false);
    nextBlock();
    nextBlock();
    unit->callUpdate(kDSPUpdateEachBlock, nullptr, nullptr);
    ASSERT_EQ(unit->mChannels, 6) << "in speaker mode 0 is the system's";
    const std::vector<float> ones = constant({1, 1, 1, 1, 1, 1});
    // Leaves the send at rest at its first level, 1, the point from which the ramp below must
    // start.
    run(send, ones, 6, ZAVI_SPEAKERMODE_5POINT1);

    // From 1 to 0.25: a straight ramp over the 64 samples of the next block.
    ASSERT_EQ(send->setParameterFloat(ZAVI_DSP_SEND_LEVEL, 0.25f), ZAVI_OK);
    // The send gets a new block for the ramp; one more step is needed before the return can read
    // it.
    nextBlock();
    run(send, ones, 6, ZAVI_SPEAKERMODE_5POINT1);
    nextBlock();
    // The return's own input is all ones here, yet the output ends near 0.25: what is heard is the
    // sends' signal, not the input added to it.
    const Block ramp = run(unit, ones, 6, ZAVI_SPEAKERMODE_5POINT1);
    for (uint32_t i = 1; i < kBlock; i++)
    {
        EXPECT_LE(ramp.at(i, 0), ramp.at(i - 1, 0)) << i;
    }
    EXPECT_GT(ramp.at(0, 0), 0.95f);
    // Half way down, 1 - 0.75 * 32 / 64 = 0.625. One ramp step is 0.75 / 64, about 0.012, so the
    // tolerance allows for a ramp that counts from either end of a sample.
    EXPECT_NEAR(ramp.at(kBlock / 2, 0), 0.625f, 0.02f);
    EXPECT_NEAR(ramp.at(kBlock - 1, 0), 0.25f, 0.02f);

    // A reset takes the level at once.
    ASSERT_EQ(send->setParameterFloat(ZAVI_DSP_SEND_LEVEL, 2.0f), ZAVI_OK);
    // Called through the description, as the unit's plain callback. Without it the level would
    // ramp up from 0.25 and the first frame could not be exactly 2.
    send->mDescription.mDescription->reset(&send->mState);
    run(send, ones, 6, ZAVI_SPEAKERMODE_5POINT1);
    nextBlock();
    const Block jumped = run(unit, ones, 6, ZAVI_SPEAKERMODE_5POINT1);
    EXPECT_EQ(jumped.at(0, 2), 2.0f);

    // Level 0 from 0: the send asks not to be processed.
    ASSERT_EQ(send->setParameterFloat(ZAVI_DSP_SEND_LEVEL, 0.0f), ZAVI_OK);
    // The reset also makes the current level 0. The send was at 2, and with only the target at 0
    // it would still have a ramp to play out.
    send->mDescription.mDescription->reset(&send->mState);
    EXPECT_EQ(run(send, ones, 6, ZAVI_SPEAKERMODE_5POINT1).query, ZAVI_ERR_DSP_DONTPROCESS);
}

TEST_F(RoutingUnitTest, ReturnIDsWrapAndAReleasedReturnLeavesItsSends)
{
    // The largest 32-bit signed value. The ID after it has to be 0, not a negative number.
    system->mNextReturnID = 0x7fffffff;
    DSPReturn *last = make<DSPReturn>();
    DSPReturn *wrapped = make<DSPReturn>();
    EXPECT_EQ(last->mParameters.id, 0x7fffffff);
    EXPECT_EQ(wrapped->mParameters.id, 0);
    DSPSend *send = make<DSPSend>();
    ASSERT_EQ(send->setParameterInt(ZAVI_DSP_SEND_RETURN_ID, 0), ZAVI_OK);
    system->flushDSPQueue(false);
    ASSERT_EQ(send->getReturn(), wrapped);
    // Release has to undo the binding from the return's side: the send forgets it, the ID becomes
    // invalid, and the map no longer finds 0. Otherwise the send would go on pointing at a unit
    // whose memory is freed below.
    ASSERT_EQ(wrapped->callUpdate(kDSPUpdateRelease, nullptr, nullptr), ZAVI_OK);
    EXPECT_EQ(send->getReturn(), nullptr);
    EXPECT_EQ(wrapped->mParameters.id, kReturnIDInvalid);
    EXPECT_EQ(system->mReturnIDs.find(0), nullptr);
    // A send without a return has nowhere to write, so it asks not to be processed.
    EXPECT_EQ(run(send, constant({1.0f}), 1, ZAVI_SPEAKERMODE_MONO).query, ZAVI_ERR_DSP_DONTPROCESS);
    // Taken out before it is freed, since TearDown would otherwise call into a node that is gone.
    units.erase(std::find(units.begin(), units.end(), wrapped));
    wrapped->releaseInternal();
}

// ---- Transceiver ----

TEST_F(RoutingUnitTest, TransceiverCarriesABlockToAReceiverOfAnotherGraph)
{
    // The type-wide callbacks get a state of their own that belongs to no unit and only names the
    // system. sysInit runs before the first transceiver is made, and sysClose after the last one
    // is released.
    ZAVI_DSP_STATE hook = {};
    hook.systemobject = 0;
    ASSERT_EQ(DSPTransceiver::sysInit(&hook), ZAVI_OK);
    DSPTransceiver *transmitter = make<DSPTransceiver>();
    DSPTransceiver *receiver = make<DSPTransceiver>();
    ASSERT_EQ(transmitter->setParameterBool(ZAVI_DSP_TRANSCEIVER_TRANSMIT_MODE, true), ZAVI_OK);
    ASSERT_EQ(transmitter->setParameterInt(ZAVI_DSP_TRANSCEIVER_CHANNEL, 5), ZAVI_OK);
    ASSERT_EQ(receiver->setParameterInt(ZAVI_DSP_TRANSCEIVER_CHANNEL, 5), ZAVI_OK);
    ASSERT_EQ(receiver->setParameterFloat(ZAVI_DSP_TRANSCEIVER_LEVEL, -6.0f), ZAVI_OK);
    const std::vector<float> sent = constant({0.5f, -0.25f});
    const std::vector<float> own = constant({0.125f, 0.125f});

    // Block 1: the transmitter's format follows its input after its first query.
    for (DSPTransceiver *unit : {transmitter, receiver})
    {
        unit->callUpdate(kDSPUpdateEachBlock, nullptr, nullptr);
        unit->mDescription.mDescription->reset(&unit->mState);
    }
    run(transmitter, sent, 2, ZAVI_SPEAKERMODE_STEREO);
    // Closes the block for the transceivers: what was transmitted before this call is what
    // receivers hear after it.
    DSPTransceiver::sysMix(&hook, ZAVI_DSP_SYSMIX_AFTER_MIX);
    for (DSPTransceiver *unit : {transmitter, receiver})
    {
        unit->callUpdate(kDSPUpdateEachBlock, nullptr, nullptr);
    }
    // Registered by the second update, from the format the first query saw. That is why block 1
    // carried nothing.
    EXPECT_EQ(transmitter->mRegisteredFormat, kTransceiverStereo);
    EXPECT_EQ(run(receiver, own, 2, ZAVI_SPEAKERMODE_STEREO, true).query, ZAVI_ERR_DSP_SILENCE)
        << "nothing was transmitted in the last block";

    // Block 2 transmits; block 3 hears it, at the receiver's level.
    const Block passed = run(transmitter, sent, 2, ZAVI_SPEAKERMODE_STEREO);
    EXPECT_EQ(passed.at(7, 1), -0.25f);
    DSPTransceiver::sysMix(&hook, ZAVI_DSP_SYSMIX_AFTER_MIX);
    const Block heard = run(receiver, own, 2, ZAVI_SPEAKERMODE_STEREO);
    // About 0.501, so the left channel is 0.125 + 0.2506 = 0.3756: unlike a return, the receiver
    // keeps its own input and adds the transmitted signal to it.
    const float level = std::pow(10.0f, -6.0f / 20.0f);
    EXPECT_NEAR(heard.at(20, 0), 0.125f + 0.5f * level, 1e-6);
    EXPECT_NEAR(heard.at(20, 1), 0.125f - 0.25f * level, 1e-6);
    // No sysMix has run since the last read, so hearing a block does not use it up; another
    // receiver on the channel could still read it.
    EXPECT_EQ(run(receiver, own, 2, ZAVI_SPEAKERMODE_STEREO, true).query, ZAVI_OK) << "idle, but a block is waiting";

    // Moving the transmitter frees the old channel's buffer.
    ASSERT_EQ(transmitter->setParameterInt(ZAVI_DSP_TRANSCEIVER_CHANNEL, 6), ZAVI_OK);
    // The new channel number takes effect in this update, which gives up the buffer on 5 and makes
    // one on 6.
    transmitter->callUpdate(kDSPUpdateEachBlock, nullptr, nullptr);
    EXPECT_EQ(transmitter->channels()[5].buffer[kTransceiverStereo], nullptr);
    EXPECT_NE(transmitter->channels()[6].buffer[kTransceiverStereo], nullptr);

    // The units go while the type's shared channels still exist, and the emptied list keeps
    // TearDown off them.
    for (DSPI *unit : units)
    {
        unit->releaseInternal();
    }
    units.clear();
    ASSERT_EQ(DSPTransceiver::sysClose(&hook), ZAVI_OK);
}

// Systems register and give up the type on their own threads: every registration is counted
// once, and the process-wide lock is made by the first and freed by the last.
TEST(TransceiverRegistration, SystemsOnSeveralThreadsRegisterAndDeregisterAtOnce)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
    {
        threads.emplace_back([t, &ready, &failures] {
            ZAVI_DSP_STATE hook = {};
            // Each thread stands for a system of its own, with index 0 to 3.
            hook.systemobject = t;
            ready++;
            // Spins until all four threads have arrived, so that the rounds overlap and do not run
            // one thread after another.
            while (ready.load() < kThreads)
            {}
            for (int round = 0; round < kRounds; round++)
            {
                // sysClose is skipped when sysInit fails, so a registration that was never counted
                // is not given back.
                if (DSPTransceiver::sysInit(&hook) != ZAVI_OK || DSPTransceiver::sysClose(&hook) != ZAVI_OK)
                {
                    failures++;
                }
            }
        });
    }
    // The threads hold references to ready and failures, so they must end before the count is read
    // and before these locals go.
    for (std::thread &thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // The count is back at 0: the next registration makes the lock afresh.
    ZAVI_DSP_STATE hook = {};
    EXPECT_EQ(DSPTransceiver::sysInit(&hook), ZAVI_OK);
    EXPECT_EQ(DSPTransceiver::sysClose(&hook), ZAVI_OK);
}

// ---- Pan ----

class PanUnitTest : public RoutingUnitTest
{
protected:
    // What the mixer holds after the pending changes went through System::update and the queue.
    void settle()
    {
        // The order matters: the callbacks work out the matrix of each changed unit on the host
        // side and queue it, and the flush then puts it where the mixer reads it.
        system->runUnitUpdateCallbacks();
        system->flushDSPQueue(false);
    }
    // The first index is the output speaker, the second the input channel.
    float cell(DSPPanner *unit, int out, int in) { return unit->mConnection.mMixMatrix.cell(out, in); }
    // Fills every listener record with the same place at height 0 and weight 1; the count alone
    // decides how many the unit uses.
    void setPosition(DSPPanner *unit, float x, float z, int listeners = 1)
    {
        ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI attributes = {};
        attributes.numlisteners = listeners;
        for (int l = 0; l < ZAVI_MAX_LISTENERS; l++)
        {
            attributes.relative[l].position = {x, 0.0f, z};
            attributes.relative[l].forward = {0.0f, 0.0f, 1.0f};
            attributes.weight[l] = 1.0f;
        }
        ASSERT_EQ(unit->setParameterData(ZAVI_DSP_PAN_3D_POSITION, &attributes, sizeof(attributes)), ZAVI_OK);
    }
};

TEST_F(PanUnitTest, StereoPositionFollowsThePanLaw)
{
    DSPPanner *unit = make<DSPPanner>();
    // Normally known only after a block has gone through. Storing it by hand lets settle() work
    // out the matrix for this input before anything has run.
    unit->mLatestInputSpeakerMode.store(ZAVI_SPEAKERMODE_STEREO);
    ASSERT_EQ(unit->setParameterInt(ZAVI_DSP_PAN_PANNING_MODE, ZAVI_DSP_PAN_MODE_STEREO), ZAVI_OK);
    settle();
    EXPECT_NEAR(cell(unit, 0, 0), 1.0f, 1e-6);
    EXPECT_NEAR(cell(unit, 1, 1), 1.0f, 1e-6);
    EXPECT_EQ(cell(unit, 0, 1), 0.0f);
    EXPECT_EQ(cell(unit, 1, 0), 0.0f);

    // Fully left: the right input is silenced and the left raised by the square root of two.
    ASSERT_EQ(unit->setParameterFloat(ZAVI_DSP_PAN_STEREO_POSITION, -100.0f), ZAVI_OK);
    settle();
    EXPECT_NEAR(cell(unit, 0, 0), std::sqrt(2.0f), 1e-6);
    EXPECT_NEAR(cell(unit, 0, 1), 0.0f, 1e-6);
    EXPECT_NEAR(cell(unit, 1, 1), 0.0f, 1e-6);
    // The matrix belongs to the unit's connection, so this run checks only that the unit keeps two
    // channels and agrees to process.
    const Block block = run(unit, constant({0.5f, 0.25f}), 2, ZAVI_SPEAKERMODE_STEREO);
    ASSERT_EQ(block.channels, 2);
    EXPECT_EQ(block.query, ZAVI_OK);
}

TEST_F(PanUnitTest, ADisabledCentreGoesToItsNeighboursAtHalfPower)
{
    DSPPanner *unit = make<DSPPanner>();
    unit->mLatestInputSpeakerMode.store(ZAVI_SPEAKERMODE_MONO);
    // With no extent the mono source is a single point straight ahead, so all of it would go to
    // the centre speaker.
    ASSERT_EQ(unit->setParameterFloat(ZAVI_DSP_PAN_SURROUND_EXTENT, 0.0f), ZAVI_OK);
    // 4095 is twelve set bits, every speaker enabled; this clears the centre's bit alone.
    ASSERT_EQ(unit->setParameterInt(ZAVI_DSP_PAN_SURROUND_SPEAKERS_ENABLED, 4095 & ~(1 << ZAVI_SPEAKER_FRONT_CENTER)),
              ZAVI_OK);
    settle();
    // Each neighbour carries 0.7071 squared, half the power, so the two together keep the total at
    // 1.
    EXPECT_NEAR(cell(unit, ZAVI_SPEAKER_FRONT_LEFT, 0), 0.70710677f, 1e-6);
    EXPECT_NEAR(cell(unit, ZAVI_SPEAKER_FRONT_RIGHT, 0), 0.70710677f, 1e-6);
    EXPECT_EQ(cell(unit, ZAVI_SPEAKER_FRONT_CENTER, 0), 0.0f);

    // Setting a value it already has marks nothing.
    ASSERT_EQ(unit->setParameterFloat(ZAVI_DSP_PAN_SURROUND_EXTENT, 0.0f), ZAVI_OK);
    // Were the unit marked again, each repeated set from a host would cost a new matrix and
    // another queued command.
    EXPECT_FALSE(unit->mDirty);
    EXPECT_EQ(system->mUpdateCallbackUnits.count(), 0);
}

TEST_F(PanUnitTest, ListenerCountsOutsideOneToEightAreRefusedUnstored)
{
    DSPPanner *unit = make<DSPPanner>();
    ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI attributes = {};
    // 0 and 9 lie just outside the accepted range on either side; -1 and 1000 lie further out.
    for (int count : {0, -1, 9, 1000})
    {
        attributes.numlisteners = count;
        EXPECT_EQ(unit->setParameterData(ZAVI_DSP_PAN_3D_POSITION, &attributes, sizeof(attributes)),
                  ZAVI_ERR_BAD_PARAMETER)
            << count;
    }
    // Still the default of one listener: the count is checked before anything is stored.
    EXPECT_EQ(unit->mHost.block.numListeners, 1);
    EXPECT_FALSE(unit->mDirty);
    EXPECT_EQ(unit->setParameterData(ZAVI_DSP_PAN_3D_POSITION, &attributes, sizeof(attributes) - 4),
              ZAVI_ERR_BAD_PARAMETER);
    ZAVI_DSP_PARAMETER_ATTENUATION_RANGE range = {2.0f, 30.0f};
    // The values are valid, but 4 bytes cover only the first of the two floats, so the size alone
    // has it refused.
    EXPECT_EQ(unit->setParameterData(ZAVI_DSP_PAN_ATTENUATION_RANGE, &range, 4), ZAVI_ERR_BAD_PARAMETER);

    // Names that do not fit are cut to fifteen characters.
    ZAVI_DSP_PARAMETER_DESC *description = nullptr;
    ASSERT_EQ(unit->getParameterInfo(ZAVI_DSP_PAN_SURROUND_STEREO_SEPARATION, &description), ZAVI_OK);
    // Fifteen characters, counting the dot and both spaces.
    EXPECT_STREQ(description->name, "Surr. Stereo Se");
}

TEST_F(PanUnitTest, ThreeDWithEverySpeakerDisabledStaysSilentNotNaN)
{
    DSPPanner *unit = make<DSPPanner>();
    unit->mLatestInputSpeakerMode.store(ZAVI_SPEAKERMODE_MONO);
    ASSERT_EQ(unit->setParameterFloat(ZAVI_DSP_PAN_3D_PAN_BLEND, 1.0f), ZAVI_OK);
    // No speaker is left to share the source, so the total power is 0, and dividing by it to
    // normalise would give NaN.
    ASSERT_EQ(unit->setParameterInt(ZAVI_DSP_PAN_SURROUND_SPEAKERS_ENABLED, 0), ZAVI_OK);
    setPosition(unit, 1.0f, 1.0f, 2);
    settle();
    for (int out = 0; out < 6; out++)
    {
        EXPECT_FALSE(std::isnan(cell(unit, out, 0))) << out;
    }

    // With the speakers back, two listeners at one place sum to the nearer listener's total.
    ASSERT_EQ(unit->setParameterInt(ZAVI_DSP_PAN_SURROUND_SPEAKERS_ENABLED, 4095), ZAVI_OK);
    ASSERT_EQ(unit->setParameterInt(ZAVI_DSP_PAN_3D_EXTENT_MODE, ZAVI_DSP_PAN_3D_EXTENT_MODE_OFF), ZAVI_OK);
    // Straight ahead at distance 1, with both listeners at full weight. Added up without regard to
    // each other they would come out louder than 1.
    setPosition(unit, 0.0f, 1.0f, 2);
    settle();
    // Sums the squares of the mono input's six gains; the root is the level of the source over all
    // speakers together.
    double power = 0.0;
    for (int out = 0; out < 6; out++)
    {
        power += double(cell(unit, out, 0)) * cell(unit, out, 0);
    }
    EXPECT_NEAR(std::sqrt(power), 1.0, 1e-5) << "distance 1 is the minimum distance: rolloff 1";
}

TEST_F(PanUnitTest, RawOutputGoesChannelToChannelWithoutAMatrix)
{
    DSPPanner *unit = make<DSPPanner>();
    system->mSpeakerModeChannels = 6;
    ASSERT_EQ(unit->setParameterInt(ZAVI_DSP_PAN_OUTPUT_SPEAKER_MODE, ZAVI_SPEAKERMODE_RAW), ZAVI_OK);
    settle();
    // Raw channels have no speaker positions to pan between, so no matrix is kept for them.
    EXPECT_FALSE(unit->mConnection.mMixMatrix.hasStorage());
    const Block block = run(unit, constant({1, 2, 3, 4, 5, 6}), 6, ZAVI_SPEAKERMODE_RAW);
    ASSERT_EQ(block.channels, 6);
    EXPECT_EQ(block.speakerMode, ZAVI_SPEAKERMODE_RAW);
    for (int ch = 0; ch < 6; ch++)
    {
        // Channel 0 holds 1 and channel 5 holds 6: each sample comes out on its own channel with
        // no gain applied, hence the exact comparison.
        EXPECT_EQ(block.at(9, ch), float(ch + 1)) << ch;
    }
}

} // namespace
