// Frame header checks and the bank-data read lengths.
#include "codecs/mpeg/zavi_mpeg_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

using namespace ZAVI::MPEG;

namespace
{
// Drives the header code at three levels: parseHeader on bare bytes, checkHeader on a Decoder, and
// lengthToRead on a FrameHeader filled in by hand. Each table row becomes one run of the
// parameterised test, which copies the row's bank flag and channel count into HeaderRules before
// parsing. The lock test needs a Decoder because the accepted layer is state that lasts from one
// checkHeader call to the next. The length test sets only the layer and the frame length, so it
// does not depend on parsing.
struct HeaderCase
{
    const char *what;
    std::array<uint8_t, 4> bytes;
    bool bankData;
    uint32_t soundChannels;
    ZAVI_RESULT result;
    // Rows that expect an error leave these at zero, and the test never reads them. The frame
    // length leaves out the four header bytes: 144 * 128000 / 44100 gives 417 whole bytes, less 4
    // is 413, and a padding byte makes it 414.
    uint32_t rate = 0, channels = 0, frameLength = 0; // when accepted
};

class MPEGHeader : public testing::TestWithParam<HeaderCase>
{};

TEST_P(MPEGHeader, ChecksAndDescribes)
{
    const HeaderCase &c = GetParam();
    FrameHeader h;
    HeaderRules rules;
    rules.bankData = c.bankData;
    rules.soundChannels = c.soundChannels;
    // A wrong result code ends the case here, so the fields below are compared only after the
    // expected code has come back.
    ASSERT_EQ(parseHeader(c.bytes.data(), rules, h), c.result) << c.what;
    if (c.result == ZAVI_OK)
    {
        EXPECT_EQ(h.rate, c.rate) << c.what;
        EXPECT_EQ(h.channels, c.channels) << c.what;
        EXPECT_EQ(h.frameLength, c.frameLength) << c.what;
    }
}

// Rows called "the same" refer to the row above them, so their order matters. In the first row
// 0xFB means MPEG-1, layer III, no CRC, and 0x90 means bit-rate index 9, rate index 0 and no
// padding; 0x92 sets the padding bit. Test names use the row index because the descriptions hold
// spaces and hyphens, which gtest does not allow in names; inserting a row renumbers those after
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MPEGHeader,
    testing::Values(
        HeaderCase{"MPEG-1 layer III 128 kbit/s", {0xFF, 0xFB, 0x90, 0x64}, false, 0, ZAVI_OK, 44100, 2, 413},
        HeaderCase{"the same with padding", {0xFF, 0xFB, 0x92, 0x64}, false, 0, ZAVI_OK, 44100, 2, 414},
        HeaderCase{"layer II 384 kbit/s at 32 kHz", {0xFF, 0xFD, 0xE8, 0x00}, false, 0, ZAVI_OK, 32000, 2, 1724},
        HeaderCase{"the same with padding", {0xFF, 0xFD, 0xEA, 0x00}, false, 0, ZAVI_OK, 32000, 2, 1725},
        HeaderCase{
            "MPEG-2 layer III 64 kbit/s 22.05 kHz mono", {0xFF, 0xF3, 0x80, 0xC0}, false, 0, ZAVI_OK, 22050, 1, 204},
        HeaderCase{"MPEG-2.5 layer III 16 kbit/s 8 kHz", {0xFF, 0xE3, 0x28, 0xC0}, false, 0, ZAVI_OK, 8000, 1, 140},
        HeaderCase{"reserved version", {0xFF, 0xEB, 0x90, 0x64}, false, 0, ZAVI_ERR_FORMAT},
        HeaderCase{"no sync", {0xFF, 0x1B, 0x90, 0x64}, false, 0, ZAVI_ERR_FORMAT},
        HeaderCase{"layer I", {0xFF, 0xFF, 0x90, 0x64}, false, 0, ZAVI_ERR_FORMAT},
        HeaderCase{"reserved layer", {0xFF, 0xF9, 0x90, 0x64}, false, 0, ZAVI_ERR_FORMAT},
        HeaderCase{"free format", {0xFF, 0xFB, 0x00, 0x64}, false, 0, ZAVI_ERR_FORMAT},
        HeaderCase{"bit-rate index 15", {0xFF, 0xFB, 0xF0, 0x64}, false, 0, ZAVI_ERR_FORMAT},
        HeaderCase{"reserved rate", {0xFF, 0xFB, 0x9C, 0x64}, false, 0, ZAVI_ERR_FORMAT},
        HeaderCase{"layer II mono at 256 kbit/s", {0xFF, 0xFD, 0xC0, 0xC0}, false, 0, ZAVI_ERR_FORMAT},
        HeaderCase{"the same in bank data", {0xFF, 0xFD, 0xC0, 0xC0}, true, 0, ZAVI_OK, 44100, 1, 831},
        HeaderCase{"layer II stereo at 56 kbit/s", {0xFF, 0xFD, 0x30, 0x00}, false, 0, ZAVI_ERR_FORMAT},
        HeaderCase{"MPEG-2 layer II stereo at 48 kbit/s", {0xFF, 0xF5, 0x60, 0x00}, false, 0, ZAVI_ERR_FORMAT},
        HeaderCase{"MPEG-2 layer II stereo at 64 kbit/s", {0xFF, 0xF5, 0x80, 0x00}, false, 0, ZAVI_OK, 22050, 2, 413},
        HeaderCase{"layer II mode extension outside joint stereo", {0xFF, 0xFD, 0x90, 0x10}, false, 0, ZAVI_ERR_FORMAT},
        HeaderCase{"layer III mode extension outside joint stereo",
                   {0xFF, 0xFB, 0x90, 0x10},
                   false,
                   0,
                   ZAVI_OK,
                   44100,
                   2,
                   413},
        HeaderCase{"a stereo frame of a mono sound", {0xFF, 0xFB, 0x90, 0x64}, false, 1, ZAVI_OK, 44100, 2, 413},
        HeaderCase{"the same in bank data", {0xFF, 0xFB, 0x90, 0x64}, true, 1, ZAVI_OK, 44100, 2, 413}),
    [](const testing::TestParamInfo<HeaderCase> &info) { return "case" + std::to_string(info.index); });

TEST(MPEGHeaderLock, TheFirstAcceptedLayerHoldsUntilUnlocked)
{
    auto decoder = std::make_unique<Decoder>();
    decoder->reset();
    const uint8_t layer3[4] = {0xFF, 0xFB, 0x90, 0x64};
    // Valid on its own: plain stereo with a zero mode extension, so the refusal below can come
    // only from the layer already held.
    const uint8_t layer2[4] = {0xFF, 0xFD, 0x90, 0x04};
    HeaderRules rules;
    ASSERT_EQ(decoder->checkHeader(layer3, rules, nullptr, nullptr), ZAVI_OK);
    EXPECT_EQ(decoder->checkHeader(layer2, rules, nullptr, nullptr), ZAVI_ERR_FORMAT);
    decoder->unlockLayer();
    EXPECT_EQ(decoder->checkHeader(layer2, rules, nullptr, nullptr), ZAVI_OK);
    // Unlocking does not leave the decoder open for good: the next accepted header sets the lock
    // again, here to layer II.
    EXPECT_EQ(decoder->lockedLayer(), 2);
}

TEST(MPEGHeaderLength, BankFramesArePaddedToWordsOrUnits)
{
    FrameHeader h;
    h.layer = 3;
    h.frameLength = 400;
    HeaderRules stereoBank{true, 2};
    HeaderRules sixChannelBank{true, 6};
    HeaderRules plain{false, 2};
    EXPECT_EQ(lengthToRead(h, sixChannelBank, 410), 412u); // 414 rounded up to 416, less the header
    EXPECT_EQ(lengthToRead(h, sixChannelBank, -1), 412u);  // 404 rounded up to 416
    EXPECT_EQ(lengthToRead(h, stereoBank, 410), 400u);     // 404 is whole words already
    // 401 + 4 = 405 rounds up to 408, and less the header that is 404. Without the bank flag the
    // length stays 401, and so it does for layer II even in a bank.
    h.frameLength = 401;
    EXPECT_EQ(lengthToRead(h, stereoBank, -1), 404u);
    EXPECT_EQ(lengthToRead(h, plain, 410), 401u);
    h.layer = 2;
    EXPECT_EQ(lengthToRead(h, stereoBank, -1), 401u);
}
} // namespace
