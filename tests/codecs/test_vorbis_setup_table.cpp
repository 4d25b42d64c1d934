// The built-in setup table: every row assembles to a header of its hash that the decoder
// unpacks, and the encoder's headers at every quality, rate and channel count that the decoder
// plays are in it.
#include "vorbis_fixture.h"

#include "codecs/vorbis/zavi_vorbis_setup_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#if ZAVI_TEST_HAVE_LIBVORBIS
#include <vorbis/vorbisenc.h>
#endif
#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
// Under the address sanitizer, leak reports can be paused around the encoder's set-up. Elsewhere
// the name stays undefined, counts as 0 in the #if lines below, and the calls drop out.
#define ZAVI_TEST_ENCODER_LEAKS_UNREPORTED 1
#endif

using namespace ZAVI;
using VorbisTest::Bytes;

namespace
{
// Table rows are turned into full setup headers here, and unpacks then tells whether the decoder
// takes such a header for a given channel count. The first test goes from each row to its header
// and hash; the second goes from an encoder's header through the hash to a row and back to the
// same bytes. The copy starts at the returned pointer, not at the buffer, and a null result
// becomes an empty header, which the callers' comparisons report.
Bytes assemble(const VorbisSetupTableRow &row)
{
    Bytes out(kVorbisSetupLargestRow);
    const uint8_t *header = vorbisAssembleSetupRow(row, out.data(), out.size());
    return header ? Bytes(header, header + row.size) : Bytes{};
}

// Follows the decoder's two passes: measuring gives the size of the block, and unpacking fills it.
// A refusal in either one gives false.
bool unpacks(const Bytes &header, uint32_t channels)
{
    VorbisSetupContext context;
    context.channels = channels;
    const int64_t measured = vorbisMeasureSetupPacket(context, header.data(), header.size());
    if (measured < 0)
    {
        return false;
    }
    const size_t bytes = vorbisSetupBlockBytes(measured);
    // 15 spare bytes are enough to reach the next multiple of 16 from any address.
    Bytes block(bytes + 15);
    void *aligned = block.data() + (16 - reinterpret_cast<uintptr_t>(block.data()) % 16) % 16;
    return vorbisUnpackSetupPacket(context, aligned, bytes, header.data(), header.size()) == kVorbisOk;
}
} // namespace

TEST(VorbisSetupTable, RowsAssembleToHeadersOfTheirHash)
{
    ASSERT_GT(kVorbisSetupRowCount, 0u);
    std::set<uint32_t> hashes;
    for (size_t i = 0; i < kVorbisSetupRowCount; i++)
    {
        const VorbisSetupTableRow &row = kVorbisSetupRows[i];
        const Bytes header = assemble(row);
        ASSERT_EQ(header.size(), row.size) << "row " << i;
        EXPECT_EQ(vorbisSetupHash(header.data(), header.size()), row.hash) << "row " << i;
        EXPECT_EQ(std::memcmp(header.data(), "\x05vorbis", 7), 0) << "row " << i;
        // insert reports false for a hash seen before; the lookup by hash could not tell two such
        // rows apart.
        EXPECT_TRUE(hashes.insert(row.hash).second) << "row " << i;
        EXPECT_EQ(vorbisFindSetupRow(row.hash), &row);
        if (row.base)
        {
            // Only the patch range differs from the base.
            EXPECT_EQ(std::memcmp(header.data(), row.base, row.patchOffset), 0) << "row " << i;
            // With a patch of 20 bytes at offset 100 in a header of 500, bytes 0 to 99 and 120 to
            // 499 have to equal the base.
            const size_t after = row.patchOffset + row.patchLength;
            EXPECT_EQ(std::memcmp(header.data() + after, row.base + after, row.size - after), 0) << "row " << i;
        }
        bool any = false;
        // A setup header does not state its channel count, so counts are tried from 1 upwards
        // until one unpacks.
        for (uint32_t channels = 1; channels <= kVorbisMaxChannels && !any; channels++)
        {
            any = unpacks(header, channels);
        }
        EXPECT_TRUE(any) << "row " << i;
    }
    EXPECT_EQ(vorbisFindSetupRow(vorbisSetupHash(reinterpret_cast<const uint8_t *>("none"), 4)), nullptr);
    // The check value of the CRC.
    EXPECT_EQ(vorbisSetupHash(reinterpret_cast<const uint8_t *>("123456789"), 9), 0xCBF43926u);
}

TEST(VorbisSetupTable, HoldsTheEncodersHeaders)
{
#if !ZAVI_TEST_HAVE_LIBVORBIS
    GTEST_SKIP() << "built without the encoder";
#else
    int found = 0;
    for (int channels = 1; channels <= static_cast<int>(kVorbisMaxChannels); channels++)
    {
        for (long rate : {32000L, 44100L, 48000L, 88200L, 96000L})
        {
            for (int q = 0; q <= 10; q++)
            {
                // The encoder keeps part of its six-channel set-up at 44.1 and 48 kHz after every
                // clear; that memory is its own and not reported.
#if ZAVI_TEST_ENCODER_LEAKS_UNREPORTED
                __lsan_disable();
#endif
                vorbis_info info;
                vorbis_info_init(&info);
                // The block sizes are asked for once the encoder has accepted the settings; q / 10
                // maps the steps 0 to 10 to qualities 0.0 to 1.0.
                const bool playable = vorbis_encode_init_vbr(&info, channels, rate, q / 10.0f) == 0 &&
                                      vorbis_info_blocksize(&info, 0) == 256 && vorbis_info_blocksize(&info, 1) == 2048;
#if ZAVI_TEST_ENCODER_LEAKS_UNREPORTED
                __lsan_enable();
#endif
                if (!playable)
                {
                    vorbis_info_clear(&info);
                    continue;
                }
                vorbis_comment comment;
                vorbis_comment_init(&comment);
                vorbis_dsp_state dsp;
                vorbis_analysis_init(&dsp, &info);
                ogg_packet id, tags, setup;
                vorbis_analysis_headerout(&dsp, &comment, &id, &tags, &setup);
                // The packet points into memory of the encoder state, so its bytes are copied
                // before vorbis_dsp_clear frees them.
                const Bytes header(setup.packet, setup.packet + setup.bytes);
                vorbis_dsp_clear(&dsp);
                vorbis_comment_clear(&comment);
                // Cleared last, because the encoder state refers to it.
                vorbis_info_clear(&info);

                const VorbisSetupTableRow *row = vorbisFindSetupRow(vorbisSetupHash(header.data(), header.size()));
                ASSERT_NE(row, nullptr) << channels << " ch, " << rate << " Hz, q" << q;
                // Comparing all bytes goes further than the hash, which two different headers
                // could share.
                EXPECT_EQ(assemble(*row), header);
                EXPECT_TRUE(unpacks(header, static_cast<uint32_t>(channels)));
                found++;
            }
        }
    }
    // Fails a run in which no combination was playable and nothing was compared.
    EXPECT_GT(found, 0);
#endif
}
