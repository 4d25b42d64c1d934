// Compressed payloads of sample banks against unrelated decoders: MPEG frames made by twolame and
// lame, decoded by mpg123, within 2 LSB; Vorbis packets made by the reference encoder, decoded by
// the reference library, within 1e-4; each as a sample, and as a stream read after a seek. MPEG
// inside RIFF/WAVE keeps its cue points and plays as the plain file does.
#include "bank_builder.h"
#include "bank_render.h"
#include "codec_fixture.h"
#include "mpeg_test_stream.h"
#include "vorbis_fixture.h"

#include "codecs/vorbis/zavi_vorbis_setup_table.h"
#include "zavi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using namespace zavi_test;

// Fixture for sounds opened from bank bytes in memory. A test opens a bank with openBank, takes
// its subsound through first, then reads the result either whole through loaded or from a position
// through streamed. Both hand back interleaved values that can be compared index by index with a
// reference decoding.
class BankPayloads : public SoundSystemTest
{
protected:
    ZAVI_SOUND *openBank(const std::vector<uint8_t> &file, ZAVI_MODE mode)
    {
        // The copy in the fixture outlives this call, whatever the caller does with its own
        // vector. The next openBank overwrites it, so the tests release one sound before they open
        // another.
        mFile = file;
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(createFromMemory(mFile, mode, &sound), ZAVI_OK);
        return sound;
    }
    ZAVI_SOUND *first(ZAVI_SOUND *sound)
    {
        ZAVI_SOUND *sub = nullptr;
        EXPECT_EQ(ZAVI_Sound_GetSubSound(sound, 0, &sub), ZAVI_OK);
        return sub;
    }
    // Every sample of a loaded sample, as T.
    template <class T> std::vector<T> loaded(ZAVI_SOUND *sound)
    {
        // Asking for the length in PCM bytes lets the lock cover the whole sample from offset 0.
        unsigned bytes = 0;
        EXPECT_EQ(ZAVI_Sound_GetLength(sound, &bytes, ZAVI_TIMEUNIT_PCMBYTES), ZAVI_OK);
        void *p1 = nullptr;
        void *p2 = nullptr;
        unsigned l1 = 0;
        unsigned l2 = 0;
        EXPECT_EQ(ZAVI_Sound_Lock(sound, 0, bytes, &p1, &p2, &l1, &l2), ZAVI_OK);
        // The vector is sized from the first locked part alone. Anything left to the second part
        // would make the result short, and the size checks in the tests would report it.
        std::vector<T> out(l1 / sizeof(T));
        std::memcpy(out.data(), p1, out.size() * sizeof(T));
        ZAVI_Sound_Unlock(sound, p1, p2, l1, l2);
        return out;
    }
    // Samples of an open-only stream from a position on.
    template <class T> std::vector<T> streamed(ZAVI_SOUND *sound, unsigned from, size_t count)
    {
        EXPECT_EQ(ZAVI_Sound_SeekData(sound, from), ZAVI_OK);
        std::vector<T> out(count);
        unsigned got = 0;
        const ZAVI_RESULT result = ZAVI_Sound_ReadData(sound, out.data(), unsigned(count * sizeof(T)), &got);
        // End of file is a valid result here, since a read near the end may come up short. The
        // vector shrinks to what arrived, so callers must check its size before they index into
        // it.
        EXPECT_TRUE(result == ZAVI_OK || result == ZAVI_ERR_FILE_EOF) << result;
        out.resize(got / sizeof(T));
        return out;
    }

    std::vector<uint8_t> mFile;
};

// Goes through the shell, so a tool that is not installed gives a nonzero status just as a failing
// one does, and the tests skip in both cases. Paths inside the command need their own quotes.
bool run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A stream made by an encoder over a tone, and mpg123's decoding of it; false without the tools.
bool encodeMPEG(const std::string &name, int rate, int channels, const std::string &encoder,
                std::vector<uint8_t> &coded, std::vector<int16_t> &expected)
{
    const std::filesystem::path dir = mpegtest::workDir();
    const std::string wav = (dir / (name + ".wav")).string();
    const std::string mpa = (dir / (name + ".mpa")).string();
    const std::string pcm = (dir / (name + ".raw")).string();
    // The tones scale with the rate by integer division: at 48000 Hz they are 1200 and 5333 Hz,
    // well below half the rate.
    const std::string synth = "synth 2 sine " + std::to_string(rate / 40) + " sine " + std::to_string(rate / 9) +
                              " tremolo 3 90 gain -3 fade 0 2 0.05";
    // The three steps run in order and stop at the first failure, as each reads the file that the
    // one before it wrote. With --no-gapless mpg123 keeps encoder delay and padding, so its output
    // is a whole number of frames and can match a length counted in frames.
    if (!run("sox -D -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 '" + wav + "' " +
             synth) ||
        !run(encoder + " '" + wav + "' '" + mpa + "'") ||
        !run("mpg123 -q --no-gapless -e s16 -O '" + pcm + "' '" + mpa + "'"))
    {
        return false;
    }
    coded = mpegtest::readFile(mpa);
    expected = mpegtest::readPCM(pcm);
    return true;
}

// The frames of a plain stream: lame's leading Xing frame goes, the rest stays as it is.
std::vector<uint8_t> framesWithoutXing(const std::vector<uint8_t> &coded, uint32_t *frames)
{
    auto decoder = mpegtest::makeDecoder();
    ZAVI::MPEG::HeaderRules rules;
    std::vector<uint8_t> out;
    *frames = 0;
    // Walks the stream from header to header. Where no header parses, or the frame would run past
    // the end, it moves on by one byte, so leading junk is passed over and a cut-off last frame is
    // left out.
    for (size_t at = 0; at + 4 <= coded.size();)
    {
        ZAVI::MPEG::FrameHeader h;
        if (ZAVI::MPEG::parseHeader(&coded[at], rules, h) != ZAVI_OK || at + 4 + h.frameLength > coded.size())
        {
            at++;
            continue;
        }
        // frameLength counts the bytes after the four header bytes: a frame of 576 bytes has a
        // frameLength of 572.
        const size_t end = at + 4 + h.frameLength;
        // Looks for the tag anywhere in this frame's bytes; a result equal to the frame's end
        // means it was not found.
        const auto holds = [&](std::string_view tag) {
            return std::search(coded.begin() + long(at), coded.begin() + long(end), tag.begin(), tag.end()) !=
                   coded.begin() + long(end);
        };
        const bool xing = holds("Xing") || holds("Info");
        // A tagged frame is dropped only while nothing has been kept yet. Later audio that happens
        // to contain the same four letters therefore stays, and the count in frames matches what
        // is in out.
        if (!(xing && *frames == 0 && out.empty()))
        {
            out.insert(out.end(), coded.begin() + long(at), coded.begin() + long(end));
            ++*frames;
        }
        at = end;
    }
    return out;
}
} // namespace

TEST_F(BankPayloads, MPEGLayerIIFramesPlayAsSampleAndStreamWithinTwoLSB)
{
    for (int channels : {1, 2})
    {
        std::vector<uint8_t> coded;
        std::vector<int16_t> expected;
        if (!encodeMPEG("bank_l2_" + std::to_string(channels), 48000, channels,
                        channels == 1 ? "twolame --quiet -b 64 -m m" : "twolame --quiet -b 192", coded, expected))
        {
            GTEST_SKIP() << "sox, twolame or mpg123 cannot be run here";
        }
        uint32_t frames = 0;
        Bank bank;
        bank.mode = 11;
        BankSubSound s;
        s.rateIndex = 9;
        s.channelCode = uint32_t(channels - 1);
        s.data = framesWithoutXing(coded, &frames);
        // A Layer II frame holds 1152 samples per channel. The length leaves the channels out,
        // while the vectors compared below hold 1152 * channels values per frame.
        s.length = uint64_t(frames) * 1152;
        bank.subsounds = {s};
        const std::vector<uint8_t> file = bank.build();

        ZAVI_SOUND *sample = openBank(file, ZAVI_CREATESAMPLE);
        ASSERT_NE(sample, nullptr);
        const std::vector<int16_t> ours = loaded<int16_t>(first(sample));
        ASSERT_EQ(ours.size(), expected.size()) << channels;
        EXPECT_LE(mpegtest::compare(ours, expected).maxAbs, 2) << channels;
        EXPECT_EQ(ZAVI_Sound_Release(sample), ZAVI_OK);

        // After a seek the pre-roll has settled the filterbank.
        ZAVI_SOUND *stream = openBank(file, ZAVI_CREATESTREAM | ZAVI_OPENONLY);
        ASSERT_NE(stream, nullptr);
        // Position 20000 lies inside a frame: frame 17 starts at 17 * 1152 = 19584, so decoding
        // has to drop 416 samples before the first one returned.
        const unsigned from = 20000;
        const std::vector<int16_t> part = streamed<int16_t>(first(stream), from, size_t(4000) * channels);
        ASSERT_EQ(part.size(), size_t(4000) * channels);
        // Positions count frames but the reference is interleaved, hence the factor: in stereo the
        // range is values 40000 to 48000.
        const std::vector<int16_t> reference(expected.begin() + long(from) * channels,
                                             expected.begin() + long(from + 4000) * channels);
        EXPECT_LE(mpegtest::compare(part, reference).maxAbs, 2) << channels;
        EXPECT_EQ(ZAVI_Sound_Release(stream), ZAVI_OK);
        if (channels == 1)
        {
            // The MPEG codec pool decodes the compressed sample while it plays.
            expectSameAudioInEveryMode(file, 24, "bank_mpeg", 48000);
        }
    }
}

TEST_F(BankPayloads, MPEGInsideRIFFKeepsItsCuePointsAndLength)
{
    std::vector<uint8_t> coded;
    std::vector<int16_t> expected;
    if (!encodeMPEG("riff_l3", 44100, 2, "lame -t --quiet -b 128 -m j", coded, expected))
    {
        GTEST_SKIP() << "sox, lame or mpg123 cannot be run here";
    }
    uint32_t frames = 0;
    const std::vector<uint8_t> plain = framesWithoutXing(coded, &frames);
    Bytes fmt;
    // Tag 0x55 marks MPEG Layer III in a WAVE file. The byte rate of 16000 is the encoder's 128
    // kbit/s divided by 8.
    fmt.u16(0x55).u16(2).u32(44100).u32(16000).u16(1).u16(0).u16(0);
    Bytes cue;
    // One cue point with id 7 in the data chunk, at sample 4410, which is 0.1 s at 44100 Hz.
    cue.u32(1).u32(7).u32(0).text("data").u32(0).u32(0).u32(4410);
    Bytes label;
    // The label finds its cue point by the id 7; with a different id the name would belong to no
    // point in this file.
    label.u32(7).raw({'m', 'a', 'r', 'k', 0});
    Bytes list;
    list.text("adtl").chunk("labl", label.data);
    Bytes chunks;
    // The cue and LIST chunks come after the data, so a reader has to go past the audio to find
    // the point and its name.
    chunks.chunk("fmt ", fmt.data).chunk("data", plain).chunk("cue ", cue.data).chunk("LIST", list.data);
    const std::vector<uint8_t> riff = riffWave(chunks.data);

    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(createFromMemory(riff, ZAVI_CREATESAMPLE | ZAVI_EXACTLENGTH, &sound), ZAVI_OK);
    ZAVI_SOUND_TYPE type = ZAVI_SOUND_TYPE_UNKNOWN;
    ASSERT_EQ(ZAVI_Sound_GetFormat(sound, &type, nullptr, nullptr, nullptr), ZAVI_OK);
    EXPECT_EQ(type, ZAVI_SOUND_TYPE_MPEG);
    unsigned length = 0;
    ASSERT_EQ(ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_EQ(length, frames * 1152u);
    int points = 0;
    ASSERT_EQ(ZAVI_Sound_GetNumSyncPoints(sound, &points), ZAVI_OK);
    ASSERT_EQ(points, 1);
    ZAVI_SYNCPOINT *point = nullptr;
    ASSERT_EQ(ZAVI_Sound_GetSyncPoint(sound, 0, &point), ZAVI_OK);
    char name[32] = {};
    unsigned offset = 0;
    ASSERT_EQ(ZAVI_Sound_GetSyncPointInfo(sound, point, name, sizeof(name), &offset, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_EQ(offset, 4410u);
    EXPECT_STREQ(name, "mark");
    // The Xing frame that lame wrote is not in the data chunk: mpg123 skips it too.
    const std::vector<int16_t> ours = loaded<int16_t>(sound);
    ASSERT_EQ(ours.size(), expected.size());
    EXPECT_LE(mpegtest::compare(ours, expected).maxAbs, 2);
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);

    // Another format tag in a RIFF/WAVE file is no MPEG file.
    std::vector<uint8_t> pcmTag = riff;
    // Byte 20 is the low byte of the format tag: 12 bytes of RIFF/WAVE head, then 8 bytes of chunk
    // head. The tag turns from 0x55 into 1, plain PCM, while the MPEG frames stay as they are.
    pcmTag[20] = 1;
    // The variable still holds the released sound, so it is cleared to let the check below show
    // that the failed call gave none back.
    sound = nullptr;
    EXPECT_NE(createFromMemory(pcmTag, ZAVI_CREATESAMPLE, &sound), ZAVI_OK);
    EXPECT_EQ(sound, nullptr);
}

#if ZAVI_TEST_HAVE_LIBVORBIS
namespace
{
// A Vorbis bank subsound of the encoder's packets, each padded by one byte, with a seek entry
// for every second; the block sizes come from the reference library.
struct VorbisBank
{
    std::vector<uint8_t> file;
    // The reference decoding, interleaved: frame n of channel c is at n * channels + c.
    std::vector<float> expected;
    uint32_t channels = 0;
    uint32_t hash = 0;
};

// Builds the bank in three passes: reference decoding, packet data with running output positions,
// then the seek entries made from those positions. It returns false when there is no audio packet
// to store; other mismatches are recorded as test failures and the build goes on.
bool makeVorbisBank(const VorbisTest::Encoding &encoding, VorbisBank *out)
{
    const std::vector<VorbisTest::Bytes> packets = VorbisTest::encode(encoding);
    // The first three packets are the Vorbis headers (identification, comment, setup), so fewer
    // than four means no audio.
    if (packets.size() < 4)
    {
        return false;
    }
    std::vector<VorbisTest::Bytes> audio;
    for (size_t i = 3; i < packets.size(); i++)
    {
        audio.push_back(VorbisTest::padded(packets[i]));
    }
    EXPECT_TRUE(VorbisTest::referenceDecode(packets, audio, out->expected));
    out->channels = encoding.channels;
    out->hash = ZAVI::vorbisSetupHash(packets[2].data(), packets[2].size());
    // The bank carries just the hash of the setup header, not the header itself, so the codec's
    // table must already have a row for it.
    EXPECT_NE(ZAVI::vorbisFindSetupRow(out->hash), nullptr) << VorbisTest::describe(encoding);

    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    // The library takes the three headers in this order, with the first marked as beginning of
    // stream. Afterwards info knows both block sizes, which vorbis_packet_blocksize needs below.
    for (size_t i = 0; i < 3; i++)
    {
        ogg_packet op{};
        op.packet = const_cast<unsigned char *>(packets[i].data());
        op.bytes = long(packets[i].size());
        op.b_o_s = i == 0;
        vorbis_synthesis_headerin(&info, &comment, &op);
    }
    Bytes data;
    std::vector<uint32_t> packetOffset;
    std::vector<uint64_t> outputBefore; // frames decoded before each packet's own output
    uint64_t total = 0;
    long previous = 0;
    for (const VorbisTest::Bytes &packet : audio)
    {
        // Taken before the length word is written, so the offset points at that word: after a
        // first packet of 50 bytes the second starts at 52.
        packetOffset.push_back(uint32_t(data.data.size()));
        data.u16(uint32_t(packet.size())).raw(packet);
        ogg_packet op{};
        op.packet = const_cast<unsigned char *>(packet.data());
        op.bytes = long(packet.size());
        const long block = vorbis_packet_blocksize(&info, &op);
        outputBefore.push_back(total);
        // A packet completes a quarter of the previous block plus a quarter of its own: 256
        // followed by 2048 gives 576 frames. The first packet has nothing to overlap with and
        // gives none.
        total += previous ? uint64_t(previous + block) / 4 : 0;
        previous = block;
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    // Checks the computed block lengths against the reference output; the seek entries and the
    // stored length both rest on this total.
    EXPECT_EQ(total * encoding.channels, out->expected.size());

    // Entry k: the packet to start from for positions in [(k + 1) f, (k + 2) f), and the position
    // that the packet after it begins.
    Bytes setup;
    setup.u32(out->hash).u32(0);
    const uint64_t f = encoding.rate;
    // One entry for each full second that begins before the end: 100000 frames at 44100 Hz give
    // two, for 44100 and 88200.
    for (uint64_t k = 0; (k + 1) * f < total; k++)
    {
        size_t j = 0;
        // Stops with packet j + 1 as the last one whose output starts at or before the target;
        // packet j goes first because its block overlaps into that output. With blocks of 2048
        // throughout and a target of 44100, j is 43 and the entry holds position 44032 with the
        // offset of packet 43. The bound keeps j + 1 a valid index.
        while (j + 2 < audio.size() && outputBefore[j + 2] <= (k + 1) * f)
        {
            j++;
        }
        setup.u32(uint32_t(outputBefore[j + 1])).u32(packetOffset[j]);
    }
    Bank bank;
    bank.mode = 15;
    BankSubSound s;
    s.channelCode = encoding.channels - 1;
    s.length = total;
    s.data = data.data;
    s.chunks = {{kBankVorbisSetup, setup.data}};
    bank.subsounds = {s};
    out->file = bank.build();
    return true;
}
} // namespace

TEST_F(BankPayloads, VorbisPacketsMatchTheReferenceLibraryAsSampleAndAfterSeeks)
{
    for (const VorbisTest::Encoding &encoding : {VorbisTest::Encoding{44100, 1, 2.0f, "3 sine 100-8000 tremolo 5 80"},
                                                 VorbisTest::Encoding{44100, 2, 3.0f, "3 pinknoise tremolo 3 90"}})
    {
        VorbisBank vorbis;
        if (!makeVorbisBank(encoding, &vorbis))
        {
            GTEST_SKIP() << "sox and oggenc cannot run here";
        }
        const std::string what = VorbisTest::describe(encoding);
        ZAVI_SOUND *sample = openBank(vorbis.file, ZAVI_CREATESAMPLE);
        ASSERT_NE(sample, nullptr) << what;
        const std::vector<float> ours = loaded<float>(first(sample));
        ASSERT_EQ(ours.size(), vorbis.expected.size()) << what;
        double worst = 0;
        for (size_t i = 0; i < ours.size(); i++)
        {
            // The difference is taken in double, so rounding in the comparison does not add to the
            // error being measured.
            worst = std::max(worst, std::fabs(double(ours[i]) - vorbis.expected[i]));
        }
        EXPECT_LE(worst, 1e-4) << what;
        EXPECT_EQ(ZAVI_Sound_Release(sample), ZAVI_OK);

        // Seeks through the table, past its last entry and within the first second.
        ZAVI_SOUND *stream = openBank(vorbis.file, ZAVI_CREATESTREAM | ZAVI_OPENONLY);
        ASSERT_NE(stream, nullptr) << what;
        const size_t frames = vorbis.expected.size() / vorbis.channels;
        // 0 and 1000 come before the first table entry at 44100, while 44177 and 93200 fall under
        // the first and second entries. The last position leaves 3000 frames, enough for the 2000
        // that are read.
        for (unsigned from : {0u, 1000u, 44100u * 1 + 77, 44100u * 2 + 5000, unsigned(frames) - 3000})
        {
            const std::vector<float> part = streamed<float>(first(stream), from, size_t(2000) * vorbis.channels);
            // Has to stop the test on a short read, because the loop below relies on part reaching
            // its full size.
            ASSERT_EQ(part.size(), size_t(2000) * vorbis.channels) << what << " from " << from;
            double error = 0;
            for (size_t i = 0; i < part.size(); i++)
            {
                error = std::max(error, std::fabs(double(part[i]) - vorbis.expected[from * vorbis.channels + i]));
            }
            EXPECT_LE(error, 1e-4) << what << " from " << from;
        }
        EXPECT_EQ(ZAVI_Sound_Release(stream), ZAVI_OK);
        if (encoding.channels == 1)
        {
            // The Vorbis codec pool decodes the compressed sample while it plays.
            expectSameAudioInEveryMode(vorbis.file, 24, "bank_vorbis");
        }
    }
}

TEST_F(BankPayloads, AVorbisBankWithAnUnknownSetupIsRefused)
{
    VorbisBank vorbis;
    if (!makeVorbisBank(VorbisTest::Encoding{44100, 1, 2.0f, "1 sine 440"}, &vorbis))
    {
        GTEST_SKIP() << "sox and oggenc cannot run here";
    }
    // The hash is the first word of the set-up chunk, right after its header word.
    std::vector<uint8_t> file = vorbis.file;
    // This offset holds for the layout that makeVorbisBank produces, one subsound whose sole chunk
    // is the setup; a change to that layout has to be followed here.
    const size_t hashAt = 60 + 8 + 4;
    // Flipping all bits of one byte is sure to change the hash. The rest of the bank stays intact,
    // so the refusal comes from the hash alone.
    file[hashAt] ^= 0xFF;
    ZAVI_SOUND *sound = nullptr;
    EXPECT_EQ(createFromMemory(file, ZAVI_CREATESAMPLE, &sound), ZAVI_ERR_FILE_VERSION);
    EXPECT_EQ(sound, nullptr);
}
#endif
