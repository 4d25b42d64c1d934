// The host's settings of a system: the mixer's format, voices and blocks, stream buffers, file
// systems and the advanced settings record, through SystemI.
#include "system/zavi_systemi.h"

#include "../foundation/os_log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

using namespace ZAVI;

namespace
{
// Non-finite inputs for the range checks: the setters tested with them report ZAVI_ERR_BAD_FLOAT,
// apart from the ZAVI_ERR_BAD_PARAMETER given for a finite value out of range.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// GoogleTest builds a new fixture for each test, so each one starts from a SystemI with its
// default settings, and no order between the tests matters. The system is never initialised here;
// the tests read its members directly to see what a setter stored.
struct SettingsTest : ::testing::Test
{
    std::unique_ptr<SystemI> system = std::make_unique<SystemI>();
};

// ---- Refusals after init ----

TEST_F(SettingsTest, FormatVoicesAndBlocksAreRefusedAfterInit)
{
    // Setting the flag by hand reaches the refusals without opening an output. A refused call must
    // also store nothing, so the three members checked afterwards still hold their defaults.
    system->mInitialized = true;
    EXPECT_EQ(ZAVI_ERR_AFTER_INIT, system->setSoftwareFormat(44100, ZAVI_SPEAKERMODE_STEREO, 0));
    EXPECT_EQ(ZAVI_ERR_AFTER_INIT, system->setSoftwareChannels(16));
    EXPECT_EQ(ZAVI_ERR_AFTER_INIT, system->setDSPBufferSize(256, 4));
    EXPECT_EQ(48000, system->mOutputRate);
    EXPECT_EQ(64, system->mNumSoftwareChannels);
    EXPECT_EQ(512u, system->mDSPBlockSize);

    // These keep working once the system runs.
    EXPECT_EQ(ZAVI_OK, system->setStreamBufferSize(1000, ZAVI_TIMEUNIT_MS));
    ZAVI_ADVANCEDSETTINGS settings = {};
    settings.cbSize = sizeof(settings);
    EXPECT_EQ(ZAVI_OK, system->setAdvancedSettings(&settings));
}

// ---- Software format ----

TEST_F(SettingsTest, SoftwareFormatChecksRateModeAndRawCount)
{
    // Each row is refused, which is why one set of defaults can be expected after every pass; an
    // accepted row would change the state for the rows after it. Rates 7999 and 192001 lie one
    // step outside the range whose ends, 8000 and 192000, the next test accepts. Rate 0 is valid,
    // so the first row fails on its raw count of 0. Counts of 33 and 40 are too many even when the
    // mode is stereo and the count would not be used.
    struct Case
    {
        int32_t rate;
        int32_t mode;
        int32_t raw;
        ZAVI_RESULT result;
    } cases[] = {
        {0, ZAVI_SPEAKERMODE_RAW, 0, ZAVI_ERR_BAD_PARAMETER},
        {0, ZAVI_SPEAKERMODE_RAW, 40, ZAVI_ERR_TOO_MANY_INPUT_CHANNELS},
        {48000, ZAVI_SPEAKERMODE_STEREO, 33, ZAVI_ERR_TOO_MANY_INPUT_CHANNELS},
        {7999, ZAVI_SPEAKERMODE_STEREO, 0, ZAVI_ERR_BAD_PARAMETER},
        {192001, ZAVI_SPEAKERMODE_STEREO, 0, ZAVI_ERR_BAD_PARAMETER},
        {48000, -1, 0, ZAVI_ERR_BAD_PARAMETER},
        {48000, ZAVI_SPEAKERMODE_MAX, 0, ZAVI_ERR_BAD_PARAMETER},
        {48000, ZAVI_SPEAKERMODE_RAW, -1, ZAVI_ERR_BAD_PARAMETER},
        {48000, ZAVI_SPEAKERMODE_STEREO, -5, ZAVI_ERR_BAD_PARAMETER},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.mode << " " << c.raw);
        // The modes are kept as integers in the table so that -1 and ZAVI_SPEAKERMODE_MAX can be
        // passed through a cast.
        EXPECT_EQ(c.result, system->setSoftwareFormat(c.rate, ZAVI_SPEAKERMODE(c.mode), c.raw));
        EXPECT_EQ(48000, system->mOutputRate);
        EXPECT_EQ(ZAVI_SPEAKERMODE_DEFAULT, system->mSpeakerMode);
        EXPECT_EQ(0, system->mSpeakerModeChannels);
    }
}

TEST_F(SettingsTest, SoftwareFormatStoresTheModeAndItsChannels)
{
    // The channel count is derived from the mode: 5.1 gives 5 + 1 = 6, and the raw count of 0 is
    // not used.
    EXPECT_EQ(ZAVI_OK, system->setSoftwareFormat(44100, ZAVI_SPEAKERMODE_5POINT1, 0));
    EXPECT_EQ(44100, system->mOutputRate);
    EXPECT_EQ(ZAVI_SPEAKERMODE_5POINT1, system->mSpeakerMode);
    EXPECT_EQ(6, system->mSpeakerModeChannels);

    // Rate 0 keeps the rate; raw takes the count as given.
    EXPECT_EQ(ZAVI_OK, system->setSoftwareFormat(0, ZAVI_SPEAKERMODE_RAW, 32));
    EXPECT_EQ(44100, system->mOutputRate);
    EXPECT_EQ(32, system->mSpeakerModeChannels);

    // Both ends of the rate range are accepted. 7.1.4 gives 7 + 1 + 4 = 12 channels.
    EXPECT_EQ(ZAVI_OK, system->setSoftwareFormat(8000, ZAVI_SPEAKERMODE_7POINT1POINT4, 0));
    EXPECT_EQ(12, system->mSpeakerModeChannels);
    // The default mode has no channel count of its own yet, so it stores 0 and must not leave the
    // 12 of the call before.
    EXPECT_EQ(ZAVI_OK, system->setSoftwareFormat(192000, ZAVI_SPEAKERMODE_DEFAULT, 0));
    EXPECT_EQ(192000, system->mOutputRate);
    EXPECT_EQ(0, system->mSpeakerModeChannels);
}

TEST_F(SettingsTest, SoftwareChannels)
{
    int32_t count = 0;
    EXPECT_EQ(ZAVI_OK, system->getSoftwareChannels(&count));
    EXPECT_EQ(64, count);
    // The refusal of -1 comes before a valid call, and zero voices is a valid setting, not a
    // request for the default of 64.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->setSoftwareChannels(-1));
    EXPECT_EQ(ZAVI_OK, system->setSoftwareChannels(0));
    EXPECT_EQ(ZAVI_OK, system->getSoftwareChannels(&count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getSoftwareChannels(nullptr));
}

// ---- DSP buffer size ----

TEST_F(SettingsTest, DSPBufferSizeRoundsUpAndWarns)
{
    // The capture has to exist before the call whose warning it is to hold.
    LogCapture log;
    EXPECT_EQ(ZAVI_OK, system->setDSPBufferSize(1023, 4));
    uint32_t length = 0;
    int32_t count = 0;
    EXPECT_EQ(ZAVI_OK, system->getDSPBufferSize(&length, &count));
    // 1023 is rounded up to the next multiple of 4, 1024, and the total is taken from the rounded
    // length: 1024 x 4 = 4096.
    EXPECT_EQ(1024u, length);
    EXPECT_EQ(4, count);
    EXPECT_EQ(4096u, system->mDSPBufferSize);
    EXPECT_NE(
        std::string::npos,
        log.take().find("Requested DSP buffer size 1023 is not a multiple of 4, using buffer size 1024 instead."));

    // 256 is already a multiple of 4, so no second warning may appear. This check needs the take()
    // above to have removed the first warning from the captured text.
    EXPECT_EQ(ZAVI_OK, system->setDSPBufferSize(256, 2));
    EXPECT_EQ(std::string::npos, log.take().find("not a multiple of 4"));
}

TEST_F(SettingsTest, DSPBufferSizeLimitsTheRoundedTotal)
{
    // The total, rounded length times count, must stay below 0x80000000, and the count must be at
    // least 2. The wrapping rows would pass a 32-bit check: 0xFFFFFFFF rounds up to 0 there, and
    // 0x80000000 x 2 and 0x10000 x 0x10000 both give 0. So the sum has to be done in more than 32
    // bits.
    struct Case
    {
        uint32_t length;
        int32_t count;
        ZAVI_RESULT result;
    } cases[] = {
        {0, 4, ZAVI_ERR_BAD_PARAMETER},
        {512, 1, ZAVI_ERR_BAD_PARAMETER},
        {512, -4, ZAVI_ERR_BAD_PARAMETER},
        // 0x3FFFFFFF x 2 is below the limit, but the length in use, 0x40000000, reaches it.
        {0x3FFFFFFF, 2, ZAVI_ERR_BAD_PARAMETER},
        // Products that wrap in 32 bits.
        {0xFFFFFFFF, 2, ZAVI_ERR_BAD_PARAMETER},
        {0x80000000, 2, ZAVI_ERR_BAD_PARAMETER},
        {0x10000, 0x10000, ZAVI_ERR_BAD_PARAMETER},
        {0x3FFFFFFC, 2, ZAVI_OK},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.length << " x " << c.count);
        EXPECT_EQ(c.result, system->setDSPBufferSize(c.length, c.count));
        // This holds after the refused rows as well, since they leave the earlier total in place.
        EXPECT_LT(uint64_t(system->mDSPBufferSize), 0x80000000ull);
    }
    // Only the last row was accepted. 0x3FFFFFFC is the largest multiple of 4 below 0x40000000,
    // and twice that is 0x7FFFFFF8, the largest total two blocks can have.
    EXPECT_EQ(0x7FFFFFF8u, system->mDSPBufferSize);
}

TEST_F(SettingsTest, DefaultDSPBufferSize)
{
    uint32_t length = 0;
    int32_t count = 0;
    EXPECT_EQ(ZAVI_OK, system->getDSPBufferSize(&length, &count));
    EXPECT_EQ(512u, length);
    EXPECT_EQ(4, count);
    // Both results are optional, so a host may ask for one of them or none.
    EXPECT_EQ(ZAVI_OK, system->getDSPBufferSize(nullptr, nullptr));
}

// ---- Stream buffer ----

TEST_F(SettingsTest, StreamBufferSizeAcceptsTheFourUnits)
{
    // The refused rows come first, so they are checked against the defaults; each accepted row
    // after them replaces both size and unit.
    struct Case
    {
        uint32_t size;
        ZAVI_TIMEUNIT unit;
        ZAVI_RESULT result;
    } cases[] = {
        {1000, 3, ZAVI_ERR_BAD_PARAMETER},
        {0, ZAVI_TIMEUNIT_MS, ZAVI_ERR_BAD_PARAMETER},
        {1000, ZAVI_TIMEUNIT_MODORDER, ZAVI_ERR_BAD_PARAMETER},
        {1000, ZAVI_TIMEUNIT_MS, ZAVI_OK},
        {2000, ZAVI_TIMEUNIT_PCM, ZAVI_OK},
        {3000, ZAVI_TIMEUNIT_PCMBYTES, ZAVI_OK},
        {4000, ZAVI_TIMEUNIT_RAWBYTES, ZAVI_OK},
    };
    // These follow the last accepted call and start at the defaults. After the three refused rows
    // the system must still report 16384 raw bytes; after the fourth row it reports 1000 ms.
    uint32_t expectedSize = 16384;
    ZAVI_TIMEUNIT expectedUnit = ZAVI_TIMEUNIT_RAWBYTES;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.unit);
        EXPECT_EQ(c.result, system->setStreamBufferSize(c.size, c.unit));
        if (c.result == ZAVI_OK)
        {
            expectedSize = c.size;
            expectedUnit = c.unit;
        }
        uint32_t size = 0;
        ZAVI_TIMEUNIT unit = 0;
        EXPECT_EQ(ZAVI_OK, system->getStreamBufferSize(&size, &unit));
        EXPECT_EQ(expectedSize, size);
        EXPECT_EQ(expectedUnit, unit);
    }
    EXPECT_EQ(ZAVI_OK, system->getStreamBufferSize(nullptr, nullptr));
}

// ---- File systems ----

ZAVI_RESULT ZAVI_CALL fileOpen(const char *, unsigned int *, void **, void *) { return ZAVI_OK; }
// The tests compare only the addresses of these stubs with the stored pointers, so what they
// return plays no part.
ZAVI_RESULT ZAVI_CALL fileClose(void *, void *) { return ZAVI_OK; }
ZAVI_RESULT ZAVI_CALL fileRead(void *, void *, unsigned int, unsigned int *, void *) { return ZAVI_OK; }
ZAVI_RESULT ZAVI_CALL fileSeek(void *, unsigned int, void *) { return ZAVI_OK; }
ZAVI_RESULT ZAVI_CALL fileAsyncRead(ZAVI_ASYNCREADINFO *, void *) { return ZAVI_OK; }
ZAVI_RESULT ZAVI_CALL fileAsyncCancel(ZAVI_ASYNCREADINFO *, void *) { return ZAVI_OK; }

TEST_F(SettingsTest, FileSystemIsInForceOnlyWhenItCanRead)
{
    // A set is in force when it has open and close and at least one complete way to read: read
    // with seek, or asyncRead with asyncCancel. Half a pair does not count, as the fourth and
    // fifth rows show, and a missing open or close rules out a set that could otherwise read both
    // ways.
    struct Case
    {
        bool open, close, read, seek, asyncRead, asyncCancel;
        bool inForce;
    } cases[] = {
        {true, true, true, true, false, false, true},   {true, true, false, false, true, true, true},
        {true, true, true, true, true, true, true},     {true, true, true, false, false, false, false},
        {true, true, false, false, true, false, false}, {false, true, true, true, true, true, false},
        {true, false, true, true, true, true, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.open << c.close << c.read << c.seek << c.asyncRead << c.asyncCancel);
        // An unusable set is still answered with ZAVI_OK; it shows only in the stored callbacks.
        // The final -1 leaves the block alignment alone.
        EXPECT_EQ(ZAVI_OK, system->setFileSystem(c.open ? fileOpen : nullptr, c.close ? fileClose : nullptr,
                                                 c.read ? fileRead : nullptr, c.seek ? fileSeek : nullptr,
                                                 c.asyncRead ? fileAsyncRead : nullptr,
                                                 c.asyncCancel ? fileAsyncCancel : nullptr, -1));
        const FileCallbacks &in = system->mFiles.fileSystem;
        // The set is taken whole or cleared whole. A usable set is stored as given, with null for
        // the callbacks left out. An unusable one must also clear what the row before stored: the
        // third row fills all six, and the fourth has to leave all six null.
        EXPECT_EQ(c.inForce && c.open ? fileOpen : nullptr, in.open);
        EXPECT_EQ(c.inForce && c.close ? fileClose : nullptr, in.close);
        EXPECT_EQ(c.inForce && c.read ? fileRead : nullptr, in.read);
        EXPECT_EQ(c.inForce && c.seek ? fileSeek : nullptr, in.seek);
        EXPECT_EQ(c.inForce && c.asyncRead ? fileAsyncRead : nullptr, in.asyncRead);
        EXPECT_EQ(c.inForce && c.asyncCancel ? fileAsyncCancel : nullptr, in.asyncCancel);
    }
}

TEST_F(SettingsTest, FileSystemBlockAlignSetsTheBufferSize)
{
    EXPECT_EQ(2048, system->mFileBufferSize);
    EXPECT_EQ(ZAVI_OK, system->setFileSystem(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 4096));
    EXPECT_EQ(4096, system->mFileBufferSize);
    // -1 keeps the 4096 set before, whereas 0 is a value of its own and is stored, as the last
    // call shows. The null callbacks do not stop the alignment from being taken.
    EXPECT_EQ(ZAVI_OK, system->setFileSystem(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1));
    EXPECT_EQ(4096, system->mFileBufferSize);
    EXPECT_EQ(ZAVI_OK, system->setFileSystem(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(0, system->mFileBufferSize);
}

TEST_F(SettingsTest, AttachedObserversReplaceOneAnother)
{
    EXPECT_EQ(ZAVI_OK, system->attachFileSystem(fileOpen, fileClose, fileRead, fileSeek));
    EXPECT_EQ(fileOpen, system->mFiles.observers.open);
    EXPECT_EQ(fileSeek, system->mFiles.observers.seek);
    // The second call is not merged with the first: its nulls overwrite close and read. Unlike
    // setFileSystem, observers need not form a complete set.
    EXPECT_EQ(ZAVI_OK, system->attachFileSystem(fileOpen, nullptr, nullptr, fileSeek));
    EXPECT_EQ(fileOpen, system->mFiles.observers.open);
    EXPECT_EQ(nullptr, system->mFiles.observers.close);
    EXPECT_EQ(nullptr, system->mFiles.observers.read);
    EXPECT_EQ(fileSeek, system->mFiles.observers.seek);
    // Observers never replace the file system in force.
    EXPECT_EQ(nullptr, system->mFiles.fileSystem.open);
}

// ---- Geometry and network ----

TEST_F(SettingsTest, GeometryWorldSizeIsChecked)
{
    // A non-finite size has its own error code. Zero is refused together with the negative sizes,
    // so a valid size is above 0.
    EXPECT_EQ(ZAVI_ERR_BAD_FLOAT, system->setGeometrySettings(kInf));
    EXPECT_EQ(ZAVI_ERR_BAD_FLOAT, system->setGeometrySettings(kNaN));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->setGeometrySettings(0.0f));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->setGeometrySettings(-1.0f));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getGeometrySettings(nullptr));
}

// ---- Advanced settings ----

ZAVI_ADVANCEDSETTINGS record()
{
    // A zeroed record with the full size is the neutral starting point: zero in a field asks for
    // nothing special, so a test sets only the fields it is about.
    ZAVI_ADVANCEDSETTINGS settings = {};
    settings.cbSize = sizeof(settings);
    return settings;
}

TEST_F(SettingsTest, AdvancedSettingsRefuseBadSizesWithTheErrorText)
{
    // The full record is 104 bytes, as the log test below shows. 84 is just short of 88, which the
    // set accepts in a later test, and 108 is beyond the full record; 90 falls between two
    // accepted lengths, 88 and 92.
    for (int32_t size : {0, 84, 90, 108, -4})
    {
        SCOPED_TRACE(size);
        LogCapture log;
        ZAVI_ADVANCEDSETTINGS settings = record();
        // Only the stated size is wrong. The record itself is full length, so no row depends on
        // memory outside it.
        settings.cbSize = size;
        EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->setAdvancedSettings(&settings));
        EXPECT_NE(std::string::npos, log.take().find("Advanced settings has invalid cbSize = " + std::to_string(size) +
                                                     ". Must be set to sizeof(ZAVI_ADVANCEDSETTINGS)."));
    }
    // Reading accepts shorter records than setting does: 52 works for the get in a later test,
    // while 84 is already too short for the set.
    for (int32_t size : {48, 50, 108})
    {
        ZAVI_ADVANCEDSETTINGS settings = record();
        settings.cbSize = size;
        EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getAdvancedSettings(&settings));
    }
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->setAdvancedSettings(nullptr));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getAdvancedSettings(nullptr));
}

TEST_F(SettingsTest, AdvancedSettingsFieldRules)
{
    // Each row changes one thing in an otherwise valid record, so the result can only come from
    // that change. The lambdas capture nothing, which lets them convert to the plain function
    // pointer. Several rows sit on a limit: 65535 codecs pass, a volume of -1 passes though -0.5
    // does not, and -1 spatial objects pass though -2 do not.
    struct Case
    {
        const char *name;
        void (*change)(ZAVI_ADVANCEDSETTINGS &);
        ZAVI_RESULT result;
    } cases[] = {
        {"opus 70000", [](ZAVI_ADVANCEDSETTINGS &s) { s.maxOpusCodecs = 70000; }, ZAVI_ERR_BAD_PARAMETER},
        {"mpeg -1", [](ZAVI_ADVANCEDSETTINGS &s) { s.maxMPEGCodecs = -1; }, ZAVI_ERR_BAD_PARAMETER},
        {"vorbis 65535", [](ZAVI_ADVANCEDSETTINGS &s) { s.maxVorbisCodecs = 65535; }, ZAVI_OK},
        {"volume -0.5", [](ZAVI_ADVANCEDSETTINGS &s) { s.vol0virtualvol = -0.5f; }, ZAVI_ERR_BAD_PARAMETER},
        {"volume -1", [](ZAVI_ADVANCEDSETTINGS &s) { s.vol0virtualvol = -1.0f; }, ZAVI_OK},
        {"volume 1.5", [](ZAVI_ADVANCEDSETTINGS &s) { s.vol0virtualvol = 1.5f; }, ZAVI_ERR_BAD_PARAMETER},
        {"volume inf", [](ZAVI_ADVANCEDSETTINGS &s) { s.vol0virtualvol = kInf; }, ZAVI_ERR_BAD_FLOAT},
        {"volume nan", [](ZAVI_ADVANCEDSETTINGS &s) { s.vol0virtualvol = kNaN; }, ZAVI_ERR_BAD_FLOAT},
        {"asio 33", [](ZAVI_ADVANCEDSETTINGS &s) { s.ASIONumChannels = 33; }, ZAVI_ERR_BAD_PARAMETER},
        {"filter 5", [](ZAVI_ADVANCEDSETTINGS &s) { s.distanceFilterCenterFreq = 5.0f; }, ZAVI_ERR_BAD_PARAMETER},
        {"filter 22051", [](ZAVI_ADVANCEDSETTINGS &s) { s.distanceFilterCenterFreq = 22051.0f; },
         ZAVI_ERR_BAD_PARAMETER},
        {"filter nan", [](ZAVI_ADVANCEDSETTINGS &s) { s.distanceFilterCenterFreq = kNaN; }, ZAVI_OK},
        {"pool 65536", [](ZAVI_ADVANCEDSETTINGS &s) { s.DSPBufferPoolSize = 65536; }, ZAVI_ERR_BAD_PARAMETER},
        {"resampler 5", [](ZAVI_ADVANCEDSETTINGS &s) { s.resamplerMethod = ZAVI_DSP_RESAMPLER(5); },
         ZAVI_ERR_BAD_PARAMETER},
        {"reverb 4", [](ZAVI_ADVANCEDSETTINGS &s) { s.reverb3Dinstance = 4; }, ZAVI_ERR_BAD_PARAMETER},
        {"threads 4", [](ZAVI_ADVANCEDSETTINGS &s) { s.maxConvolutionThreads = 4; }, ZAVI_ERR_BAD_PARAMETER},
        {"spatial -2", [](ZAVI_ADVANCEDSETTINGS &s) { s.maxSpatialObjects = -2; }, ZAVI_ERR_BAD_PARAMETER},
        {"spatial -1", [](ZAVI_ADVANCEDSETTINGS &s) { s.maxSpatialObjects = -1; }, ZAVI_OK},
        // Fields beyond cbSize are neither tested nor used.
        {"spatial -2 beyond",
         [](ZAVI_ADVANCEDSETTINGS &s) {
             // 96 bytes end before maxSpatialObjects, so the -2 that a full record is refused for
             // is not looked at.
             s.cbSize = 96;
             s.maxSpatialObjects = -2;
         },
         ZAVI_OK},
        {"threads 9 beyond",
         [](ZAVI_ADVANCEDSETTINGS &s) {
             // 92 bytes end before maxConvolutionThreads; in a full record 4 is already too many.
             s.cbSize = 92;
             s.maxConvolutionThreads = 9;
         },
         ZAVI_OK},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every row needs its own system: an accepted row stores a cbSize, and the zero expected
        // after a later refusal would then fail.
        SystemI fresh;
        ZAVI_ADVANCEDSETTINGS settings = record();
        c.change(settings);
        EXPECT_EQ(c.result, fresh.setAdvancedSettings(&settings));
        if (c.result != ZAVI_OK)
        {
            // A zero cbSize shows that the refused record was not copied, not even in part.
            EXPECT_EQ(0, fresh.mAdvancedSettings.cbSize);
        }
    }
}

TEST_F(SettingsTest, AdvancedSettingsKeepValuesTakeTheCurrentOnes)
{
    ZAVI_ADVANCEDSETTINGS settings = record();
    // For these fields zero means keep the current value. Nothing was set before, so the current
    // values are the defaults, and they are written back into the host's record.
    settings.defaultDecodeBufferSize = 0;
    settings.distanceFilterCenterFreq = 0.0f;
    settings.randomSeed = 1234;
    ASSERT_EQ(ZAVI_OK, system->setAdvancedSettings(&settings));
    // The host's record is completed too.
    EXPECT_EQ(400u, settings.defaultDecodeBufferSize);
    EXPECT_EQ(1500.0f, settings.distanceFilterCenterFreq);
    EXPECT_EQ(8u, settings.DSPBufferPoolSize);
    EXPECT_EQ(ZAVI_DSP_RESAMPLER_LINEAR, settings.resamplerMethod);
    EXPECT_EQ(3u, settings.maxConvolutionThreads);

    // A new record is needed here, because the first call filled in the old one and its zeros are
    // gone.
    settings = record();
    settings.defaultDecodeBufferSize = 1000;
    settings.resamplerMethod = ZAVI_DSP_RESAMPLER_CUBIC;
    settings.maxConvolutionThreads = 1;
    ASSERT_EQ(ZAVI_OK, system->setAdvancedSettings(&settings));
    settings = record();
    // 40000 is out of range for this field, yet the call succeeds and the current value stays, so
    // the read below finds the 1000 of the second call.
    settings.defaultDecodeBufferSize = 40000;
    ASSERT_EQ(ZAVI_OK, system->setAdvancedSettings(&settings));

    ZAVI_ADVANCEDSETTINGS read = record();
    ASSERT_EQ(ZAVI_OK, system->getAdvancedSettings(&read));
    EXPECT_EQ(1000u, read.defaultDecodeBufferSize);
    // The third record left both fields at zero, so the cubic resampler and the single thread of
    // the second call are still in use.
    EXPECT_EQ(ZAVI_DSP_RESAMPLER_CUBIC, read.resamplerMethod);
    EXPECT_EQ(1u, read.maxConvolutionThreads);
    // The seed has no keep value: the later records carried 0, and that replaced the 1234.
    EXPECT_EQ(0u, read.randomSeed);
}

// A host record of exactly size bytes, so that any access past it is caught by the sanitizers.
struct ShortRecord
{
    explicit ShortRecord(int32_t size) : bytes(opaque(size)), memory(static_cast<uint8_t *>(std::malloc(bytes)))
    {
        // The pattern fills the whole block and then the first 48 bytes are cleared, so whatever
        // lies beyond them stays recognisable until a test writes it. The min keeps the clearing
        // inside a block shorter than 48 bytes. cbSize lies in the cleared part and so has to be
        // written last.
        std::memset(memory, 0xA5, bytes);
        std::memset(memory, 0, std::min<size_t>(bytes, 48));
        settings()->cbSize = size;
    }
    ~ShortRecord() { std::free(memory); }
    ZAVI_ADVANCEDSETTINGS *settings() { return reinterpret_cast<ZAVI_ADVANCEDSETTINGS *>(memory); }
    // Hides the size from the compiler, which would otherwise object to a record in a block too
    // small for it: that is the point of the test.
    static size_t opaque(int32_t size)
    {
        // A volatile read has to happen at run time, so the constant cannot be carried on into the
        // malloc call.
        volatile int32_t hidden = size;
        return size_t(hidden);
    }

    // Members are initialised in the order declared here, and the allocation uses bytes, so bytes
    // must stay ahead of memory.
    size_t bytes;
    uint8_t *memory;
};

TEST_F(SettingsTest, AdvancedSettingsSetStaysInsideAShortRecord)
{
    {
        // The full record gives the system known values in its last fields. Its block is freed at
        // the closing brace, before the short record is set.
        ShortRecord full(sizeof(ZAVI_ADVANCEDSETTINGS));
        ZAVI_ADVANCEDSETTINGS *s = full.settings();
        // Replaces the fill pattern from the first pointer onwards; otherwise the set would
        // receive pattern bytes as pointers and field values.
        std::memset(&s->ASIOChannelList, 0,
                    sizeof(ZAVI_ADVANCEDSETTINGS) - offsetof(ZAVI_ADVANCEDSETTINGS, ASIOChannelList));
        s->distanceFilterCenterFreq = 1000.0f;
        s->randomSeed = 5;
        s->maxConvolutionThreads = 2;
        s->maxSpatialObjects = 7;
        ASSERT_EQ(ZAVI_OK, system->setAdvancedSettings(s));
    }
    ShortRecord record88(88);
    ZAVI_ADVANCEDSETTINGS *s = record88.settings();
    // The length stops at byte 88. Using the full structure size here would write past the block.
    std::memset(&s->ASIOChannelList, 0, 88 - offsetof(ZAVI_ADVANCEDSETTINGS, ASIOChannelList));
    s->distanceFilterCenterFreq = 2000.0f;
    s->resamplerMethod = ZAVI_DSP_RESAMPLER_SPLINE;
    ASSERT_EQ(ZAVI_OK, system->setAdvancedSettings(s));
    // The last 16 bytes of the system's record stay as they were.
    EXPECT_EQ(88, system->mAdvancedSettings.cbSize);
    EXPECT_EQ(ZAVI_DSP_RESAMPLER_SPLINE, system->mAdvancedSettings.resamplerMethod);
    EXPECT_EQ(2000.0f, system->mAdvancedSettings.distanceFilterCenterFreq);
    // 5, 2 and 7 come from the full record. The short one ends before these fields, so they must
    // be neither read from it nor reset.
    EXPECT_EQ(5u, system->mAdvancedSettings.randomSeed);
    EXPECT_EQ(2u, system->mAdvancedSettings.maxConvolutionThreads);
    EXPECT_EQ(7, system->mAdvancedSettings.maxSpatialObjects);
}

TEST_F(SettingsTest, AdvancedSettingsGetStaysInsideAShortRecord)
{
    ZAVI_ADVANCEDSETTINGS settings = record();
    settings.maxMPEGCodecs = 12;
    settings.ASIONumChannels = 2;
    ZAVI_SPEAKER speakers[2] = {ZAVI_SPEAKER_FRONT_LEFT, ZAVI_SPEAKER_FRONT_RIGHT};
    settings.ASIOSpeakerList = speakers;
    ASSERT_EQ(ZAVI_OK, system->setAdvancedSettings(&settings));

    // 52 bytes end in the middle of the 8-byte speaker list pointer that starts at offset 48.
    ShortRecord record52(52);
    uint8_t pointerBytes[4];
    // Saves the four pointer bytes that lie inside the record, still holding the fill pattern, to
    // compare them after the call.
    std::memcpy(pointerBytes, record52.memory + 48, sizeof(pointerBytes));
    ASSERT_EQ(ZAVI_OK, system->getAdvancedSettings(record52.settings()));
    EXPECT_EQ(52, record52.settings()->cbSize);
    EXPECT_EQ(12, record52.settings()->maxMPEGCodecs);
    EXPECT_EQ(2, record52.settings()->ASIONumChannels);
    // The part of the speaker list pointer inside the record is the host's own.
    EXPECT_EQ(0, std::memcmp(pointerBytes, record52.memory + 48, sizeof(pointerBytes)));

    ZAVI_ADVANCEDSETTINGS full = record();
    // The system was given a speaker list above, but a get leaves the host's own pointer as it is,
    // here null.
    full.ASIOSpeakerList = nullptr;
    ASSERT_EQ(ZAVI_OK, system->getAdvancedSettings(&full));
    EXPECT_EQ(nullptr, full.ASIOSpeakerList);
    EXPECT_EQ(400u, full.defaultDecodeBufferSize);

    // The get also checks the channel count the record brings in. The call before filled in 2;
    // with 33 the same record is refused.
    full.ASIONumChannels = 33;
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, system->getAdvancedSettings(&full));
}

TEST_F(SettingsTest, AdvancedSettingsLogTheFieldsSet)
{
    LogCapture log;
    ZAVI_ADVANCEDSETTINGS settings = record();
    settings.maxADPCMCodecs = 5;
    settings.profilePort = 9000;
    settings.ASIONumChannels = 1;
    ZAVI_SPEAKER speaker = ZAVI_SPEAKER_FRONT_CENTER;
    settings.ASIOSpeakerList = &speaker;
    ASSERT_EQ(ZAVI_OK, system->setAdvancedSettings(&settings));
    // The text is taken once and searched several times, since take() empties the capture.
    const std::string text = log.take();
    EXPECT_NE(std::string::npos, text.find("mAdvancedSettings.cbSize                   = 104\n"));
    EXPECT_NE(std::string::npos, text.find("mAdvancedSettings.maxADPCMCodecs           = 5\n"));
    EXPECT_NE(std::string::npos, text.find("mAdvancedSettings.profilePort              = 9000\n"));
    EXPECT_NE(std::string::npos, text.find("mAdvancedSettings.ASIOSpeakerList[0]       = 2\n"));
    // The host left this field at zero, so the line shows that the log is written after the
    // defaults are filled in.
    EXPECT_NE(std::string::npos, text.find("mAdvancedSettings.distanceFilterCenterFreq = 1500.000000\n"));
    // A field that stays zero gets no line.
    EXPECT_EQ(std::string::npos, text.find("maxMPEGCodecs"));
}

} // namespace
