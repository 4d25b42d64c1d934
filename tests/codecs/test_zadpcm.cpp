// ZADPCM: blocks made by hand from the block layout, checked against the predictor formula
// worked out here in 64-bit arithmetic, and the codec's frame reads and seeks over memory files.
#include "codecs/zavi_codec_zadpcm.h"
#include "codecs/zavi_zadpcm.h"

#include "codec_fixture.h"
#include "zadpcm_block.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
using zavi_test::Bytes;

using Block = zavi_test::ZADPCMBlock;
using zavi_test::randomBlock;

std::vector<int16_t> decode(const Block &block)
{
    // Exactly 140 bytes on the heap, so that any read past the block is caught.
    const std::vector<uint8_t> bytes = block.bytes();
    EXPECT_EQ(bytes.size(), ZAVI::kZADPCMBlockBytes);
    std::vector<int16_t> out(256, 0x5555);
    EXPECT_EQ(ZAVI::decodeZADPCMBlock(bytes, out.data(), 1), ZAVI_OK);
    return out;
}

TEST(ZADPCMBlock, MatchesThePredictorFormulaOverEverySelectorAndShift)
{
    std::mt19937 random(7);
    for (int i = 0; i < 200; i++)
    {
        const Block block = randomBlock(random);
        ASSERT_EQ(decode(block), block.expected()) << "block " << i;
    }
}

TEST(ZADPCMBlock, StatedCases)
{
    // Zero codes without prediction are silence, whatever the history.
    Block silent;
    silent.h1 = 12345;
    silent.h2 = -20000;
    EXPECT_EQ(decode(silent), std::vector<int16_t>(256, 0));

    // Selector 1 alone decays the history by 60/64 a sample, carried on across the groups.
    Block decay;
    decay.predictor.fill(1);
    decay.h1 = 64;
    const std::vector<int16_t> decayed = decode(decay);
    EXPECT_EQ(std::vector<int16_t>(decayed.begin(), decayed.begin() + 4), (std::vector<int16_t>{60, 56, 52, 48}));
    EXPECT_EQ(decayed, decay.expected());

    // Extreme codes at shift 15 saturate instead of wrapping, with the largest predictor both ways.
    Block loud;
    loud.shift.fill(15);
    loud.predictor.fill(2);
    loud.h1 = 32767;
    for (int k = 0; k < 256; k++)
    {
        loud.codes[k] = (k / 16) % 2 ? -8 : 7;
    }
    const std::vector<int16_t> saturated = decode(loud);
    EXPECT_EQ(saturated, loud.expected());
    EXPECT_EQ(saturated[0], 32767);
    EXPECT_EQ(saturated[15], 32767);
    EXPECT_EQ(saturated[16], -32768);
    EXPECT_EQ(saturated[31], -32768);
}

TEST(ZADPCMBlock, ShortBlockIsRefusedWithoutWriting)
{
    std::mt19937 random(3);
    std::vector<uint8_t> bytes = randomBlock(random).bytes();
    bytes.resize(ZAVI::kZADPCMBlockBytes - 1);
    std::vector<int16_t> out(256, 0x5555);
    EXPECT_EQ(ZAVI::decodeZADPCMBlock(bytes, out.data(), 1), ZAVI_ERR_FORMAT);
    EXPECT_EQ(ZAVI::decodeZADPCMBlock({}, out.data(), 1), ZAVI_ERR_FORMAT);
    EXPECT_EQ(out, std::vector<int16_t>(256, 0x5555));
}

// The codec over a memory file of frames, its data starting after a few bytes of something else
// as it does inside a bank.
class ZADPCMCodec : public ::testing::Test
{
protected:
    static constexpr uint32_t kDataStart = 36;

    // On disk the file hands out no bytes in place, so blocks are read into the codec's work area.
    void open(const std::vector<uint8_t> &data, int channels, bool onDisk = false)
    {
        release();
        bytes = std::vector<uint8_t>(kDataStart, 0xEE);
        bytes.insert(bytes.end(), data.begin(), data.end());
        ZAVI::PluginFactory factory;
        ASSERT_EQ(factory.createCodec(ZAVI::CodecZADPCM::getDescriptionEx(), &codec), ZAVI_OK);
        if (onDisk)
        {
            const std::string path = zavi_test::workFile("zadpcm.bin");
            zavi_test::writeFile(path, bytes);
            file = ZAVI_NEW(ZAVI::DiskFile);
            ASSERT_EQ(file->init(nullptr, 0, 0), ZAVI_OK);
            ASSERT_EQ(file->open(path.c_str(), 0, 0, nullptr), ZAVI_OK);
        }
        else
        {
            ZAVI::MemoryFile *memory = ZAVI_NEW(ZAVI::MemoryFile);
            file = memory;
            memory->init(nullptr, 0, 0, bytes.data());
            ASSERT_EQ(file->open(reinterpret_cast<const char *>(bytes.data()), uint32_t(bytes.size()), 0, nullptr),
                      ZAVI_OK);
        }
        functions = ZAVI::PluginFactory::codecStateFunctions();
        codec->mFile = file;
        codec->mState.functions = &functions;
        format.format = ZAVI_SOUND_FORMAT_PCM16;
        format.channels = channels;
        format.frequency = 48000;
        format.pcmblocksize = ZAVI::kZADPCMBlockSamples;
        codec->mState.waveformat = &format;
        codec->mFileStart = kDataStart;
        ASSERT_EQ(file->seek(int32_t(kDataStart), 0), ZAVI_OK);
    }

    void TearDown() override { release(); }

    // The codec takes its file with it.
    void release()
    {
        if (codec)
        {
            codec->release(true);
        }
        else
        {
            ZAVI_DELETE(file);
        }
        codec = nullptr;
        file = nullptr;
    }

    ZAVI_RESULT readFrame(std::vector<int16_t> &out, unsigned int *got)
    {
        out.assign(size_t(ZAVI::kZADPCMBlockSamples) * uint32_t(format.channels), 0x5555);
        return ZAVI::CodecZADPCM::readInternal(codec->state(), out.data(), ZAVI::kZADPCMBlockSamples, got);
    }

    std::vector<uint8_t> bytes;
    ZAVI_CODEC_WAVEFORMAT format = {};
    ZAVI_CODEC_STATE_FUNCTIONS functions = {};
    ZAVI::File *file = nullptr;
    ZAVI::Codec *codec = nullptr;
};

TEST_F(ZADPCMCodec, DescribesItselfAsThePoolsDecoder)
{
    const ZAVI::CodecDescriptionEx *description = ZAVI::CodecZADPCM::getDescriptionEx();
    EXPECT_STREQ(description->name, "ZAVI ZADPCM Codec");
    EXPECT_EQ(description->type, uint32_t(ZAVI_SOUND_TYPE_ZADPCM));
    EXPECT_EQ(description->poolKind, 6u);
    EXPECT_EQ(description->timeunits, ZAVI_TIMEUNIT_PCM);
    EXPECT_EQ(description->open, nullptr);
    unsigned int memory = 1;
    unsigned int block = 0;
    EXPECT_EQ(description->getcontextinfo(nullptr, 2, &memory, &block, nullptr, nullptr, nullptr), ZAVI_OK);
    EXPECT_EQ(memory, 0u);
    EXPECT_EQ(block, 256u);
}

TEST_F(ZADPCMCodec, StereoFramesInterleaveLeftThenRightAndSeekByFrame)
{
    std::mt19937 random(11);
    std::vector<Block> blocks; // frame f: blocks 2f (left) and 2f + 1 (right)
    std::vector<uint8_t> data;
    for (int i = 0; i < 6; i++)
    {
        blocks.push_back(randomBlock(random));
        const std::vector<uint8_t> b = blocks.back().bytes();
        data.insert(data.end(), b.begin(), b.end());
    }
    for (const bool onDisk : {false, true})
    {
        SCOPED_TRACE(onDisk ? "disk" : "memory");
        open(data, 2, onDisk);
        const auto check = [&](int frame) {
            std::vector<int16_t> out;
            unsigned int got = 0;
            ASSERT_EQ(readFrame(out, &got), ZAVI_OK);
            ASSERT_EQ(got, 256u);
            const std::vector<int16_t> left = blocks[2 * frame].expected();
            const std::vector<int16_t> right = blocks[2 * frame + 1].expected();
            for (int k = 0; k < 256; k++)
            {
                ASSERT_EQ(out[2 * k], left[k]) << "frame " << frame << " sample " << k;
                ASSERT_EQ(out[2 * k + 1], right[k]) << "frame " << frame << " sample " << k;
            }
        };
        check(0);
        check(1);
        ASSERT_EQ(ZAVI::CodecZADPCM::setPositionInternal(codec->state(), 0, 512, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        uint32_t at = 0;
        ASSERT_EQ(file->tell(&at), ZAVI_OK);
        EXPECT_EQ(at, kDataStart + 560);
        check(2);
        ASSERT_EQ(ZAVI::CodecZADPCM::setPositionInternal(codec->state(), 0, 0, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        check(0);
    }
}

TEST_F(ZADPCMCodec, TruncatedFrameFailsAndReportsNoSamples)
{
    std::mt19937 random(5);
    std::vector<uint8_t> data = randomBlock(random).bytes();
    const std::vector<uint8_t> right = randomBlock(random).bytes();
    data.insert(data.end(), right.begin(), right.end() - 1); // the right block is one byte short
    for (const bool onDisk : {false, true})
    {
        SCOPED_TRACE(onDisk ? "disk" : "memory");
        open(data, 2, onDisk);
        std::vector<int16_t> out;
        unsigned int got = 1;
        EXPECT_NE(readFrame(out, &got), ZAVI_OK);
        EXPECT_EQ(got, 0u);
        // Nothing is left for a second frame either.
        got = 1;
        EXPECT_NE(readFrame(out, &got), ZAVI_OK);
        EXPECT_EQ(got, 0u);
    }
}

TEST_F(ZADPCMCodec, RefusesAReadThatCannotHoldAFrame)
{
    std::mt19937 random(9);
    open(randomBlock(random).bytes(), 1);
    std::vector<int16_t> out(255, 0x5555);
    unsigned int got = 1;
    EXPECT_EQ(ZAVI::CodecZADPCM::readInternal(codec->state(), out.data(), 255, &got), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(out, std::vector<int16_t>(255, 0x5555));
}

} // namespace
