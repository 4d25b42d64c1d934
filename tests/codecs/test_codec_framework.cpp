// The codec base: unit conversion for codecs that declare few units, whole-block decoding
// through the PCM block buffer, and the defaults for what a codec leaves out.
#include "codec_fixture.h"

using namespace ZAVI;
using namespace zavi_test;

namespace
{
// A codec that decodes a ramp: frame n holds the value n, mono 16-bit, and records what the
// base asked of it.
struct RampCodec
{
    static inline std::vector<std::pair<uint32_t, ZAVI_TIMEUNIT>> seeks;
    static inline std::vector<uint32_t> reads;
    static inline uint32_t position = 0;
    static inline ZAVI_CODEC_WAVEFORMAT format = {};

    static ZAVI_RESULT ZAVI_CALL read(ZAVI_CODEC_STATE *, void *buffer, unsigned int frames, unsigned int *got)
    {
        reads.push_back(frames);
        const uint32_t left = format.lengthpcm > position ? format.lengthpcm - position : 0;
        const uint32_t n = std::min(frames, left);
        for (uint32_t i = 0; buffer && i < n; i++)
        {
            static_cast<int16_t *>(buffer)[i] = int16_t(position + i);
        }
        position += n;
        *got = n;
        return n == 0 ? ZAVI_ERR_FILE_EOF : ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL setPosition(ZAVI_CODEC_STATE *, int, unsigned int to, ZAVI_TIMEUNIT unit)
    {
        seeks.emplace_back(to, unit);
        position = unit == ZAVI_TIMEUNIT_MS ? to * 44 : to;
        return ZAVI_OK;
    }

    // A codec object over the ramp; units declared and the block size chosen by the test.
    static void make(Codec &codec, ZAVI_TIMEUNIT units, uint32_t blockSize)
    {
        seeks.clear();
        reads.clear();
        position = 0;
        format = {};
        format.format = ZAVI_SOUND_FORMAT_PCM16;
        format.channels = 1;
        format.frequency = 44100;
        format.lengthpcm = 20000;
        format.lengthbytes = 5555;
        format.pcmblocksize = blockSize;
        codec.mDescription.apiversion = ZAVI_CODEC_PLUGIN_VERSION;
        codec.mDescription.timeunits = units;
        codec.mDescription.read = read;
        codec.mDescription.setposition = setPosition;
        codec.mState.waveformat = &format;
        if (blockSize > 1)
        {
            EXPECT_EQ(codec.allocateBlockBuffer(blockSize, 2), ZAVI_OK);
        }
    }
};

struct CodecBase : ::testing::Test
{
    Codec codec;
    void TearDown() override { codec.release(false); }
};
} // namespace

TEST_F(CodecBase, SeeksArriveInTheOneUnitTheCodecDeclares)
{
    const struct
    {
        ZAVI_TIMEUNIT declared;
        uint32_t position;
        ZAVI_TIMEUNIT asked;
        uint32_t received;
        ZAVI_TIMEUNIT receivedUnit;
    } cases[] = {
        {ZAVI_TIMEUNIT_MS, 22050, ZAVI_TIMEUNIT_PCM, 500, ZAVI_TIMEUNIT_MS},
        {ZAVI_TIMEUNIT_PCM, 250, ZAVI_TIMEUNIT_MS, 11025, ZAVI_TIMEUNIT_PCM},
        {ZAVI_TIMEUNIT_PCM, 800, ZAVI_TIMEUNIT_PCMBYTES, 400, ZAVI_TIMEUNIT_PCM},
        {ZAVI_TIMEUNIT_PCMBYTES, 300, ZAVI_TIMEUNIT_PCM, 600, ZAVI_TIMEUNIT_PCMBYTES},
        {ZAVI_TIMEUNIT_PCM | ZAVI_TIMEUNIT_MS, 1000, ZAVI_TIMEUNIT_MS, 44100, ZAVI_TIMEUNIT_PCM},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.asked);
        RampCodec::make(codec, c.declared, 0);
        ASSERT_EQ(codec.setPosition(-1, c.position, c.asked), ZAVI_OK);
        ASSERT_EQ(RampCodec::seeks.size(), 1u);
        EXPECT_EQ(RampCodec::seeks[0].first, c.received);
        EXPECT_EQ(RampCodec::seeks[0].second, c.receivedUnit);
    }
    // Raw bytes cannot be converted: only a codec that declares them gets them.
    RampCodec::make(codec, ZAVI_TIMEUNIT_PCM, 0);
    EXPECT_EQ(codec.setPosition(0, 10, ZAVI_TIMEUNIT_RAWBYTES), ZAVI_ERR_FORMAT);
    EXPECT_TRUE(RampCodec::seeks.empty());
}

TEST_F(CodecBase, ASeekInsideABlockSeeksToTheBlockAndDropsTheRest)
{
    RampCodec::make(codec, ZAVI_TIMEUNIT_PCM, 1152);
    ASSERT_EQ(codec.setPosition(0, 2000, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    ASSERT_EQ(RampCodec::seeks.size(), 1u);
    EXPECT_EQ(RampCodec::seeks[0].first, 1152u);
    // One whole block decoded; 848 of its frames dropped, the next read starts at 2000.
    EXPECT_EQ(RampCodec::reads, std::vector<uint32_t>{1152});
    int16_t out[4] = {};
    uint32_t got = 0;
    ASSERT_EQ(codec.read(out, 4, &got), ZAVI_OK);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(out[0], 2000);
    EXPECT_EQ(out[3], 2003);
}

TEST_F(CodecBase, SmallReadsShareOneDecodedBlock)
{
    RampCodec::make(codec, ZAVI_TIMEUNIT_PCM, 1152);
    std::vector<int16_t> out(100);
    uint32_t got = 0;
    ASSERT_EQ(codec.read(out.data(), 100, &got), ZAVI_OK);
    EXPECT_EQ(got, 100u);
    EXPECT_EQ(RampCodec::reads, std::vector<uint32_t>{1152});
    ASSERT_EQ(codec.read(out.data(), 100, &got), ZAVI_OK);
    EXPECT_EQ(RampCodec::reads.size(), 1u);
    EXPECT_EQ(out[0], 100);
    // A large read takes the rest of the block, then whole blocks straight into the buffer.
    std::vector<int16_t> large(3000);
    ASSERT_EQ(codec.read(large.data(), 3000, &got), ZAVI_OK);
    EXPECT_EQ(got, 3000u);
    for (uint32_t i = 0; i < got; i++)
    {
        ASSERT_EQ(large[i], int16_t(200 + i));
    }
}

TEST_F(CodecBase, DefaultsForWhatACodecLeavesOut)
{
    RampCodec::make(codec, ZAVI_TIMEUNIT_PCM, 0);
    uint32_t value = 1;
    // Raw bytes need no getlength callback; other units do.
    EXPECT_EQ(codec.getLength(&value, ZAVI_TIMEUNIT_RAWBYTES), ZAVI_OK);
    EXPECT_EQ(value, 5555u);
    EXPECT_EQ(codec.getLength(&value, ZAVI_TIMEUNIT_PCM), ZAVI_ERR_NOT_SUPPORTED);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(codec.getPosition(&value, ZAVI_TIMEUNIT_PCM), ZAVI_ERR_NOT_SUPPORTED);

    // The default wave format checks the index against the subsound count.
    ZAVI_CODEC_WAVEFORMAT format = {};
    EXPECT_EQ(codec.getWaveFormat(0, &format), ZAVI_OK);
    EXPECT_EQ(codec.getWaveFormat(1, &format), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(codec.getWaveFormat(-1, &format), ZAVI_ERR_BAD_PARAMETER);
    codec.mState.numsubsounds = 2;
    EXPECT_EQ(codec.setPosition(2, 0, ZAVI_TIMEUNIT_PCM), ZAVI_ERR_BAD_SEEK_POSITION);
    codec.mState.waveformat = nullptr;
    EXPECT_EQ(codec.getWaveFormat(0, &format), ZAVI_ERR_PLUGIN_ERROR);
    codec.mDescription.setposition = nullptr;
    EXPECT_EQ(codec.setPosition(0, 0, ZAVI_TIMEUNIT_PCM), ZAVI_ERR_NOT_SUPPORTED);
}

TEST_F(CodecBase, ACodecThatBringsNothingEndsTheRead)
{
    RampCodec::make(codec, ZAVI_TIMEUNIT_PCM, 0);
    codec.mDescription.read = [](ZAVI_CODEC_STATE *, void *, unsigned int, unsigned int *got) -> ZAVI_RESULT {
        *got = 0;
        return ZAVI_OK;
    };
    int16_t out[8];
    uint32_t got = 5;
    EXPECT_EQ(codec.read(out, 8, &got), ZAVI_OK);
    EXPECT_EQ(got, 0u);
}
