// The sound object's description: lengths and loop points in every unit, defaults, 3D settings,
// the mode merge, sync points, and the reads through its codec.
#include "sound_fixture.h"

#include "foundation/zavi_handle.h"

#include <cmath>
#include <vector>

using namespace ZAVI;

// Exercises sound objects directly: each test makes one through the fixture's helpers, calls its
// setters, getters or reads, and compares the results with numbers worked out by hand. Some tests
// write member fields such as mLength, mFlags or mLastPlayStamp to reach a state without playing
// anything. Table cases run in order on one object, so what one case stores is still there for the
// next. A failed ASSERT leaves the test at once and skips the closing release, while a failed
// EXPECT carries on. Test bodies share no sound, since GoogleTest builds a new fixture for each.
TEST_F(SoundTest, LengthsConvertThroughSixtyFourBits)
{
    SampleSoftware *made = sample(2, 44100);
    struct Case
    {
        // The length in frames and the rate are written straight into the sample before each
        // query. With two 16-bit channels a frame is 4 bytes, so 44100 frames make 176400 bytes.
        uint32_t length;
        float rate;
        ZAVI_TIMEUNIT unit;
        uint32_t expected;
    };
    // 0xFFFFFFFF is the answer for an unknown length in either converted unit, so it must not be
    // multiplied like a real one. The last row gives the same answer for a rate below 1 Hz,
    // although 1000 frames at 0.5 Hz would be 2000000 ms and fit.
    const Case cases[] = {
        {44100, 44100.0f, ZAVI_TIMEUNIT_PCM, 44100},
        {44100, 44100.0f, ZAVI_TIMEUNIT_MS, 1000},
        {44100, 44100.0f, ZAVI_TIMEUNIT_PCMBYTES, 44100 * 4},
        // Ten minutes: the length times 1000 does not fit 32 bits.
        {26460000, 44100.0f, ZAVI_TIMEUNIT_MS, 600000},
        {kSoundLengthUnknown, 44100.0f, ZAVI_TIMEUNIT_MS, 0xFFFFFFFF},
        {kSoundLengthUnknown, 44100.0f, ZAVI_TIMEUNIT_PCMBYTES, 0xFFFFFFFF},
        {1000, 0.5f, ZAVI_TIMEUNIT_MS, 0xFFFFFFFF},
    };
    for (const Case &c : cases)
    {
        made->mLength = c.length;
        made->mDefaultFrequency = c.rate;
        uint32_t length = 0;
        ASSERT_EQ(made->getLength(&length, c.unit), ZAVI_OK);
        EXPECT_EQ(length, c.expected) << c.length << " unit " << c.unit;
    }
    uint32_t length = 0;
    EXPECT_EQ(made->getLength(nullptr, ZAVI_TIMEUNIT_PCM), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(made->getLength(&length, ZAVI_TIMEUNIT_RAWBYTES), ZAVI_ERR_BAD_PARAMETER); // no codec
    // The table left the length at 1000, so the value the sample was made with goes back before
    // the release.
    made->mLength = 44100;
    EXPECT_EQ(made->release(), ZAVI_OK);
}

// Loop points are stored as frames with an inclusive end, so 1000 frames allow 0 to 999. The order
// of the table matters: the two refused rows expect 44 and 485, left by the row before them, which
// shows that a failed call changes nothing.
TEST_F(SoundTest, LoopPointsAreCheckedAndConvertedInEveryUnit)
{
    SampleSoftware *made = sample(2, 1000, ZAVI_LOOP_NORMAL);
    struct Case
    {
        uint32_t start;
        ZAVI_TIMEUNIT startUnit;
        uint32_t end;
        ZAVI_TIMEUNIT endUnit;
        ZAVI_RESULT result;
        uint32_t loopStart, loopEnd;
    };
    // A start beyond the last frame falls back to 0 before start and end are compared, which is
    // why 1000 with 500 succeeds but 10 with 5 is refused. An end of 0, or one too large, becomes
    // 999. Milliseconds round down: 1 ms is 44.1 frames, stored as 44, and 11 ms is 485.1, stored
    // as 485.
    const Case cases[] = {
        {0, ZAVI_TIMEUNIT_PCM, 0, ZAVI_TIMEUNIT_PCM, ZAVI_OK, 0, 999},      // the whole sound
        {1000, ZAVI_TIMEUNIT_PCM, 500, ZAVI_TIMEUNIT_PCM, ZAVI_OK, 0, 500}, // start past the end
        {100, ZAVI_TIMEUNIT_PCM, 5000, ZAVI_TIMEUNIT_PCM, ZAVI_OK, 100, 999},
        {400, ZAVI_TIMEUNIT_PCMBYTES, 2000, ZAVI_TIMEUNIT_PCMBYTES, ZAVI_OK, 100, 500},
        {1, ZAVI_TIMEUNIT_MS, 11, ZAVI_TIMEUNIT_MS, ZAVI_OK, 44, 485},
        {10, ZAVI_TIMEUNIT_PCM, 5, ZAVI_TIMEUNIT_PCM, ZAVI_ERR_BAD_PARAMETER, 44, 485},
        {0, ZAVI_TIMEUNIT_RAWBYTES, 5, ZAVI_TIMEUNIT_PCM, ZAVI_ERR_FORMAT, 44, 485},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(made->setLoopPoints(c.start, c.startUnit, c.end, c.endUnit), c.result) << c.start;
        uint32_t start = 0;
        uint32_t end = 0;
        ASSERT_EQ(made->getLoopPoints(&start, ZAVI_TIMEUNIT_PCM, &end, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        EXPECT_EQ(start, c.loopStart) << c.start;
        EXPECT_EQ(end, c.loopEnd) << c.start;
    }
    uint32_t start = 0;
    uint32_t end = 0;
    // Both conversions drop the fraction, so a round trip can lose a unit: 11 ms was stored as
    // frame 485, which is 10.99 ms and reads back as 10.
    ASSERT_EQ(made->getLoopPoints(&start, ZAVI_TIMEUNIT_PCMBYTES, &end, ZAVI_TIMEUNIT_MS), ZAVI_OK);
    EXPECT_EQ(start, 44u * 4u);
    EXPECT_EQ(end, 10u); // 485 frames at 44.1 kHz
    EXPECT_EQ(made->getLoopPoints(&start, ZAVI_TIMEUNIT_PCM, &end, ZAVI_TIMEUNIT_RAWBYTES), ZAVI_ERR_FORMAT);
    EXPECT_EQ(made->release(), ZAVI_OK);
}

TEST_F(SoundTest, DefaultsAndThreeDSettingsAreClampedOrRefused)
{
    SampleSoftware *made = sample(1, 10);
    float frequency = 0.0f;
    int priority = 0;
    // Priority is clamped to 0 through 256 instead of being refused, and the call still returns
    // ZAVI_OK.
    for (auto [given, stored] : {std::pair{500, 256}, std::pair{-3, 0}, std::pair{7, 7}})
    {
        ASSERT_EQ(made->setDefaults(22050.0f, given), ZAVI_OK);
        ASSERT_EQ(made->getDefaults(&frequency, &priority), ZAVI_OK);
        EXPECT_EQ(priority, stored);
        EXPECT_EQ(frequency, 22050.0f);
    }
    // Each cone value is clamped on its own: angles to 0 through 360, volume to at most 1. The
    // outside angle may end up smaller than the inside one.
    ASSERT_EQ(made->set3DConeSettings(400.0f, -5.0f, 2.0f), ZAVI_OK);
    float inside = 0.0f;
    float outside = 0.0f;
    float volume = 0.0f;
    ASSERT_EQ(made->get3DConeSettings(&inside, &outside, &volume), ZAVI_OK);
    EXPECT_EQ(inside, 360.0f);
    EXPECT_EQ(outside, 0.0f);
    EXPECT_EQ(volume, 1.0f);

    // NaN compares false with everything, so a check that only asks whether min is negative or max
    // is below min would let the last pair through. Equal distances are valid, as the call after
    // the loop shows.
    for (auto [min, max] : {std::pair{-1.0f, 5.0f}, std::pair{2.0f, 1.0f}, std::pair{std::nanf(""), 1.0f}})
    {
        EXPECT_EQ(made->set3DMinMaxDistance(min, max), ZAVI_ERR_BAD_PARAMETER);
    }
    EXPECT_EQ(made->set3DMinMaxDistance(2.0f, 2.0f), ZAVI_OK);

    // Distances must rise strictly from point to point, so two points at distance 1 are refused.
    // The second curve rises in distance but has a volume of 1.5, above the limit of 1.
    ZAVI_VECTOR same[2] = {{1, 1, 0}, {1, 0.5f, 0}};
    ZAVI_VECTOR loud[2] = {{1, 1, 0}, {2, 1.5f, 0}};
    // The sound holds this array's address, not a copy, so the array must stay alive and in place
    // for as long as the sound may use it.
    ZAVI_VECTOR good[3] = {{1, 1, 0}, {2, 0.5f, 0}, {4, 0, 0}};
    ZAVI_VECTOR one[1] = {{5, 7, 0}};
    EXPECT_EQ(made->set3DCustomRolloff(same, 2), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(made->set3DCustomRolloff(loud, 2), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(made->set3DCustomRolloff(good, -1), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(made->set3DCustomRolloff(one, 1), ZAVI_OK);
    EXPECT_EQ(made->set3DCustomRolloff(good, 3), ZAVI_OK);
    ZAVI_VECTOR *points = nullptr;
    int count = 0;
    ASSERT_EQ(made->get3DCustomRolloff(&points, &count), ZAVI_OK);
    EXPECT_EQ(points, good); // kept by pointer
    EXPECT_EQ(count, 3);
    EXPECT_EQ(made->release(), ZAVI_OK);
}

TEST_F(SoundTest, ModeMergeReplacesOnlyTheGroupsTheRequestNames)
{
    const uint32_t current =
        ZAVI_LOOP_NORMAL | ZAVI_3D | ZAVI_3D_WORLDPOSITION | ZAVI_3D_ROLLOFF_LINEAR | ZAVI_CREATESTREAM;
    struct Case
    {
        uint32_t request, expected;
    };
    // When a request names two modes of one group, one wins: loop off beats bidirectional. Bits
    // outside the groups, such as the top bit here, are carried into the result, while
    // ZAVI_OPENONLY is dropped.
    const Case cases[] = {
        {ZAVI_LOOP_OFF | ZAVI_LOOP_BIDI, (current & ~uint32_t(ZAVI_LOOP_NORMAL)) | ZAVI_LOOP_OFF},
        {ZAVI_3D_LISTENERRELATIVE, (current & ~uint32_t(ZAVI_3D_WORLDPOSITION)) | ZAVI_3D_LISTENERRELATIVE},
        {ZAVI_3D_ROLLOFF_CUSTOM, (current & ~uint32_t(ZAVI_3D_ROLLOFF_LINEAR)) | ZAVI_3D_ROLLOFF_CUSTOM},
        {ZAVI_3D_NOOCCLUSION | 0x80000000u, current | ZAVI_3D_NOOCCLUSION | 0x80000000u},
        {ZAVI_OPENONLY, current},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(SoundI::mergeMode(current, c.request), c.expected) << std::hex << c.request;
    }
    // The no-occlusion flag follows the request each time, so an empty request clears it, whereas
    // a group the request does not name keeps its current mode.
    EXPECT_EQ(SoundI::mergeMode(current | ZAVI_3D_NOOCCLUSION, 0), current);

    SampleSoftware *made = sample(1, 10, ZAVI_3D);
    // Asking for 2D must also remove the 3D bit, so the mask below covers both.
    ASSERT_EQ(made->setMode(ZAVI_2D | ZAVI_EXCLUSIVEPLAY), ZAVI_OK);
    ZAVI_MODE mode = 0;
    ASSERT_EQ(made->getMode(&mode), ZAVI_OK);
    EXPECT_EQ(mode & (ZAVI_2D | ZAVI_3D | ZAVI_EXCLUSIVEPLAY), uint32_t(ZAVI_2D | ZAVI_EXCLUSIVEPLAY));
    EXPECT_EQ(made->release(), ZAVI_OK);
}

TEST_F(SoundTest, SyncPointsKeepTheirOrderAndBelongToOneSound)
{
    SampleSoftware *made = sample(1, 44100);
    SampleSoftware *other = sample(1, 10);
    SyncPoint *first = nullptr;
    SyncPoint *second = nullptr;
    SyncPoint *early = nullptr;
    ASSERT_EQ(made->addSyncPoint(1000, ZAVI_TIMEUNIT_PCM, "first", &first), ZAVI_OK);
    // One 16-bit channel makes a frame 2 bytes, so this lands on the same frame as the first
    // point. Equal offsets keep the order in which they were added.
    ASSERT_EQ(made->addSyncPoint(2000, ZAVI_TIMEUNIT_PCMBYTES, "second", &second), ZAVI_OK); // frame 1000
    // 9 ms is 396.9 frames, rounded down. The point is added last but sorts to the front, so the
    // other two have to be renumbered.
    ASSERT_EQ(made->addSyncPoint(9, ZAVI_TIMEUNIT_MS, nullptr, &early), ZAVI_OK);            // frame 396
    int count = 0;
    ASSERT_EQ(made->getNumSyncPoints(&count), ZAVI_OK);
    ASSERT_EQ(count, 3);
    const SyncPoint *expected[] = {early, first, second};
    for (int i = 0; i < 3; ++i)
    {
        SyncPoint *point = nullptr;
        ASSERT_EQ(made->getSyncPoint(i, &point), ZAVI_OK);
        EXPECT_EQ(point, expected[i]) << i;
        EXPECT_EQ(point->mIndex, i);
    }
    // The name and offset start with junk values, so a call that succeeds without writing them is
    // caught. Frame 1000 is 22.67 ms and reads back as 22, and a point added without a name yields
    // an empty string.
    char name[16] = "x";
    uint32_t offset = 7;
    ASSERT_EQ(made->getSyncPointInfo(second, name, sizeof(name), &offset, ZAVI_TIMEUNIT_MS), ZAVI_OK);
    EXPECT_STREQ(name, "second");
    EXPECT_EQ(offset, 22u);
    ASSERT_EQ(made->getSyncPointInfo(early, name, sizeof(name), nullptr, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_STREQ(name, "");

    // A unit the sound cannot convert is refused before anything is made or written.
    SyncPoint *refused = nullptr;
    EXPECT_EQ(made->addSyncPoint(5, ZAVI_TIMEUNIT_RAWBYTES, "raw", &refused), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(refused, nullptr);
    offset = 7;
    EXPECT_EQ(made->getSyncPointInfo(first, nullptr, 0, &offset, ZAVI_TIMEUNIT_RAWBYTES), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(offset, 7u);
    // Either output may be null, but a call that asks for neither is refused.
    EXPECT_EQ(made->getSyncPointInfo(first, nullptr, 0, nullptr, ZAVI_TIMEUNIT_PCM), ZAVI_ERR_BAD_PARAMETER);
    SyncPoint *none = nullptr;
    EXPECT_EQ(made->getSyncPoint(3, &none), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(made->getSyncPoint(-1, &none), ZAVI_ERR_BAD_PARAMETER);

    // A point can be deleted only through the sound that holds it. The refusal must leave it in
    // place, because it is expected at index 0 after the next deletion.
    EXPECT_EQ(other->deleteSyncPoint(first), ZAVI_ERR_FOREIGN_SYNCPOINT);
    ASSERT_EQ(made->deleteSyncPoint(early), ZAVI_OK);
    SyncPoint *point = nullptr;
    ASSERT_EQ(made->getSyncPoint(0, &point), ZAVI_OK);
    EXPECT_EQ(point, first);
    EXPECT_EQ(point->mIndex, 0);
    EXPECT_EQ(other->release(), ZAVI_OK);
    EXPECT_EQ(made->release(), ZAVI_OK); // frees the remaining points
}

TEST_F(SoundTest, ReadDataEndsWhenTheDecoderBringsNothing)
{
    RampCodec ramp;
    Stream *made = stream(ramp, 2, 1000, 256, ZAVI_LOOP_OFF);
    // Room for 64 stereo frames plus one extra sample, which stays 0 if the read stops at a whole
    // frame.
    std::vector<int16_t> buffer(64 * 2 + 1, 0);
    unsigned int read = 0;
    // Rounded down to whole frames.
    ASSERT_EQ(made->readData(buffer.data(), 64 * 4 + 3, &read), ZAVI_OK);
    EXPECT_EQ(read, 64u * 4u);
    EXPECT_EQ(buffer[2 * 63 + 1], rampValue(63, 1));
    EXPECT_EQ(buffer[2 * 64], 0);
    EXPECT_EQ(made->mReadPosition, 64u);

    // A decoder that delivers nothing ends the read with end of file and a count of 0, even though
    // the position is only at frame 64 of 1000.
    ramp.stall = true;
    EXPECT_EQ(made->readData(buffer.data(), 16, &read), ZAVI_ERR_FILE_EOF);
    EXPECT_EQ(read, 0u);
    ramp.stall = false;

    // Only 10 frames remain after this seek, so a request for 64 returns end of file together with
    // 40 valid bytes. Callers must use the count even when the result is not ZAVI_OK.
    ASSERT_EQ(made->seekData(990), ZAVI_OK);
    EXPECT_EQ(made->readData(buffer.data(), 64 * 4, &read), ZAVI_ERR_FILE_EOF);
    EXPECT_EQ(read, 10u * 4u);
    EXPECT_EQ(buffer[0], rampValue(990, 0));
    EXPECT_EQ(made->readData(nullptr, 4, &read), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(made->release(), ZAVI_OK);
}

TEST_F(SoundTest, ASampleIsReportedPlayingUntilAMixTickAfterItsLastChannel)
{
    SampleSoftware *made = sample(1, 10);
    // Each output starts at a value the call should not return, so one left unwritten fails the
    // test.
    ZAVI_OPENSTATE state = ZAVI_OPENSTATE_LOADING;
    unsigned int percent = 7;
    bool starving = true;
    bool busy = true;
    ASSERT_EQ(made->getOpenState(&state, &percent, &starving, &busy), ZAVI_OK);
    EXPECT_EQ(state, ZAVI_OPENSTATE_READY);
    EXPECT_EQ(percent, 0u);
    EXPECT_FALSE(starving);
    EXPECT_FALSE(busy);

    // The played flag and channel count are set by hand to stand in for a playing channel.
    made->mFlags.fetch_or(kSoundPlayed);
    made->mNumChannelsPlaying.store(1);
    ASSERT_EQ(made->getOpenState(&state, nullptr, nullptr, nullptr), ZAVI_OK);
    EXPECT_EQ(state, ZAVI_OPENSTATE_PLAYING);
    made->mNumChannelsPlaying.store(0);
    const uint32_t tick = mSystem->mDSPTick.load();
    struct Case
    {
        uint32_t stoppedAt;
        ZAVI_OPENSTATE expected;
    };
    // The sample still counts as playing when the last channel stopped 0 or 1 ticks ago, and is
    // ready from 2. The subtraction is unsigned, so the distance stays right even if the tick
    // counter has wrapped.
    for (Case c : {Case{tick, ZAVI_OPENSTATE_PLAYING}, Case{tick - 1, ZAVI_OPENSTATE_PLAYING},
                   Case{tick - 2, ZAVI_OPENSTATE_READY}})
    {
        made->mLastPlayStamp = c.stoppedAt;
        ASSERT_EQ(made->getOpenState(&state, nullptr, nullptr, nullptr), ZAVI_OK);
        EXPECT_EQ(state, c.expected) << tick - c.stoppedAt;
    }
    EXPECT_EQ(made->release(), ZAVI_OK);
}

TEST_F(SoundTest, ASubsoundLoadsIntoASampleOfItsOwnAndGoesWithItsParent)
{
    RampCodec ramp;
    ZAVI_CODEC_WAVEFORMAT formats[2];
    Stream *parent = streamWithSubsounds(ramp, formats);

    // There are two subsounds, so index 2 is the first one out of range.
    EXPECT_EQ(parent->loadSubSound(2, ZAVI_DEFAULT), ZAVI_ERR_BAD_PARAMETER);
    ASSERT_EQ(parent->loadSubSound(1, ZAVI_DEFAULT), ZAVI_OK);
    SoundI *sub = parent->mSubSound[1];
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->mSubSoundParent, parent);
    EXPECT_EQ(sub->mLength, 64u);
    // The static_cast is unchecked and relies on the loaded subsound being a SampleSoftware with
    // 16-bit data. Index 63 is frame 63 because there is one channel.
    const auto *data = reinterpret_cast<const int16_t *>(static_cast<SampleSoftware *>(sub)->mData);
    EXPECT_EQ(data[0], rampValue(0, 0));
    EXPECT_EQ(data[63], rampValue(63, 0));
    EXPECT_EQ(parent->setSubSound(0, sub, false), ZAVI_ERR_SUBSOUND_HAS_PARENT);

    // The handle is taken while the subsound still exists, as releasing the parent destroys it
    // too. Afterwards it serves only as a number to look up, and sub must not be dereferenced or
    // released separately.
    ZAVI_SOUND *subHandle = sub->handle();
    parent->mCodec->mState.waveformat = &ramp.format; // the table outlives the parent's codec
    ASSERT_EQ(parent->release(), ZAVI_OK);
    EXPECT_EQ(handles().find(reinterpret_cast<uintptr_t>(subHandle), HandleKind::Sound), nullptr);
}
