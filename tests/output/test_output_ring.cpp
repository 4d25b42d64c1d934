// The block ring between the mixer and a buffered device: counts, wrap, starvation and oversize
// reads, and the blocks the writer keeps queued.
#include "output/zavi_outputi.h"

#include "../foundation/os_log_capture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ZAVI;

namespace
{
constexpr int32_t kBlock = 4;
constexpr int32_t kFrameBytes = 2 * 4; // stereo float

// Writes block number n as frames whose samples all hold n.
void writeBlock(OutputRingBuffer &ring, float n)
{
    float *block = reinterpret_cast<float *>(ring.writePtrAdvance());
    for (int i = 0; i < kBlock * 2; i++)
    {
        block[i] = n;
    }
}
} // namespace

TEST(OutputRing, NewRingIsFullOfSilenceAndTopsUpOneBlockPerRead)
{
    OutputRingBuffer ring;
    ASSERT_EQ(ring.init(kBlock, 4, kFrameBytes, 0), ZAVI_OK);
    EXPECT_EQ(ring.queuedFrames(), 4 * kBlock);
    EXPECT_TRUE(ring.full());

    std::vector<float> out(kBlock * 2, 1.0f);
    EXPECT_EQ(ring.read(out.data(), kBlock * kFrameBytes, true), kBlock * kFrameBytes);
    EXPECT_EQ(out, std::vector<float>(kBlock * 2, 0.0f));
    // Three blocks queued: the writer mixes one and stops at four.
    EXPECT_EQ(ring.queuedFrames(), 3 * kBlock);
    EXPECT_FALSE(ring.full());
    writeBlock(ring, 7.0f);
    EXPECT_TRUE(ring.full());
}

TEST(OutputRing, ReadsWrapAtTheEndOfTheRing)
{
    OutputRingBuffer ring;
    ASSERT_EQ(ring.init(kBlock, 2, kFrameBytes, 0), ZAVI_OK);
    std::vector<float> out(kBlock * 2, 9.0f);
    std::vector<float> skipped(6 * 2);
    // Six frames of the silence read leave two before the end; block 1 goes to the start.
    ASSERT_EQ(ring.read(skipped.data(), 6 * kFrameBytes, true), 6 * kFrameBytes);
    writeBlock(ring, 1.0f);
    ASSERT_EQ(ring.read(out.data(), kBlock * kFrameBytes, true), kBlock * kFrameBytes);
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(ring.readPos(), 2);
    EXPECT_EQ(ring.queuedFrames(), 2);
}

TEST(OutputRing, OversizeReadIsSilenceAndMovesNothing)
{
    LogCapture log;
    OutputRingBuffer ring;
    ASSERT_EQ(ring.init(kBlock, 2, kFrameBytes, 0), ZAVI_OK);
    std::vector<float> out(3 * kBlock * 2, 5.0f);
    EXPECT_EQ(ring.read(out.data(), 3 * kBlock * kFrameBytes, true), 0);
    EXPECT_EQ(out, std::vector<float>(out.size(), 0.0f));
    EXPECT_EQ(ring.queuedFrames(), 2 * kBlock);
    EXPECT_EQ(ring.readPos(), 0);
    EXPECT_NE(log.take().find("Insufficient buffer size detected, requested 96 bytes, buffer size is 64 bytes."),
              std::string::npos);
}

TEST(OutputRing, StarvationServesWhatIsQueuedAndRaisesTheBlockCountUpToTheRing)
{
    LogCapture log;
    OutputRingBuffer ring;
    ASSERT_EQ(ring.init(kBlock, 4, kFrameBytes, 2), ZAVI_OK);
    std::vector<float> out(kBlock * 2);
    // Drain the six blocks of silence, then queue one block and ask for two.
    for (int i = 0; i < 6; i++)
    {
        ring.read(out.data(), kBlock * kFrameBytes, true);
    }
    writeBlock(ring, 3.0f);
    std::vector<float> twice(2 * kBlock * 2, 9.0f);
    EXPECT_EQ(ring.read(twice.data(), 2 * kBlock * kFrameBytes, true), kBlock * kFrameBytes);
    std::vector<float> expected(2 * kBlock * 2, 0.0f);
    std::fill(expected.begin(), expected.begin() + kBlock * 2, 3.0f);
    EXPECT_EQ(twice, expected);
    EXPECT_EQ(ring.numBlocks(), 5);

    const std::string lines = log.take();
    EXPECT_NE(lines.find("Buffer starvation detected, requested 64 bytes, 32 / 192 bytes available."),
              std::string::npos);
    EXPECT_NE(lines.find("Increasing block count to 5."), std::string::npos);

    ring.read(out.data(), kBlock * kFrameBytes, true);
    EXPECT_EQ(ring.numBlocks(), 6);
    ring.read(out.data(), kBlock * kFrameBytes, true);
    EXPECT_EQ(ring.numBlocks(), 6);
}

TEST(OutputRing, SizesThatDoNotFitAreRefused)
{
    OutputRingBuffer ring;
    EXPECT_EQ(ring.init(1 << 20, 1 << 10, 64, 0), ZAVI_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(ring.buffer(), nullptr);
}
