// Ogg Vorbis files made by oggenc open through the system as samples and as streams and decode as
// oggdec does, in the engine's speaker order; seeks land on the sample; chained streams play link
// after link; RIFF-wrapped data plays from its data chunk; damaged files give result codes.
//
// oggdec and the codec quantise the same library's float output to 16 bits. Where both run the
// same build of the library the samples are equal; a build for another processor may round a
// sample that lies on a half step the other way, so the comparison allows 1 LSB.
#include "encoded_fixture.h"
#include "ogg_pages.h"

#include "codecs/zavi_codec_oggvorbis.h"

#include <algorithm>
#include <array>

using namespace zavi_test;

namespace
{
constexpr int kTolerance = 1;

struct OggCase
{
    const char *name;
    int rate;
    int channels;
    const char *quality;
};

const OggCase kOggFiles[] = {
    {"ogg_mono_22k_q0", 22050, 1, "0"}, {"ogg_stereo_44k_q5", 44100, 2, "5"}, {"ogg_stereo_48k_q10", 48000, 2, "10"},
    {"ogg_six_48k_q3", 48000, 6, "3"},  {"ogg_eight_48k_q2", 48000, 8, "2"},
};

// Vorbis streams carry 5.1 as FL C FR RL RR LFE and 7.1 as FL C FR SL SR RL RR LFE; the engine
// (like WAV) orders them FL FR C LFE RL RR and FL FR C LFE RL RR SL SR.
enum Speaker
{
    FL,
    FR,
    C,
    LFE,
    RL,
    RR,
    SL,
    SR
};
const std::array<Speaker, 6> kVorbis51 = {FL, C, FR, RL, RR, LFE};
const std::array<Speaker, 8> kVorbis71 = {FL, C, FR, SL, SR, RL, RR, LFE};

// oggdec's samples, which are in the stream's order, put in the engine's.
std::vector<int16_t> inEngineOrder(const std::vector<uint8_t> &raw, int channels)
{
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    if (channels != 6 && channels != 8)
    {
        return samples;
    }
    const Speaker *order = channels == 6 ? kVorbis51.data() : kVorbis71.data();
    std::vector<int16_t> ordered(samples.size());
    for (size_t frame = 0; frame < samples.size() / size_t(channels); frame++)
    {
        for (int c = 0; c < channels; c++)
        {
            ordered[frame * size_t(channels) + size_t(order[c])] = samples[frame * size_t(channels) + size_t(c)];
        }
    }
    return ordered;
}

bool encodeOgg(const std::string &name, int rate, int channels, const std::string &options, Encoded &file,
               double seconds = 1.5)
{
    return encodeTones(name, rate, channels, 16, seconds, "oggenc -Q " + options + " {IN} -o {OUT}",
                       "oggdec -Q -R -o {RAW} {OUT}", file, ".ogg");
}

int maxDifference(const int16_t *a, const int16_t *b, size_t count)
{
    int most = 0;
    for (size_t i = 0; i < count; i++)
    {
        most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    }
    return most;
}

int maxDifference(const std::vector<uint8_t> &ours, const std::vector<int16_t> &expected)
{
    if (ours.size() != expected.size() * 2)
    {
        return 1 << 30;
    }
    return maxDifference(reinterpret_cast<const int16_t *>(ours.data()), expected.data(), expected.size());
}

class OggSound : public SoundSystemTest
{
protected:
    ZAVI_RESULT open(const std::string &path, ZAVI_MODE mode, ZAVI_SOUND **sound)
    {
        return ZAVI_System_CreateSound(system, path.c_str(), mode, nullptr, sound);
    }
};
} // namespace

TEST_F(OggSound, FilesDecodeAsOggdecDoesAsSampleAndStreamAndSeekToTheSample)
{
    for (const OggCase &c : kOggFiles)
    {
        SCOPED_TRACE(c.name);
        Encoded file;
        if (!encodeOgg(c.name, c.rate, c.channels, std::string("-q ") + c.quality, file))
        {
            GTEST_SKIP() << "sox, oggenc or oggdec cannot be run here";
        }
        const std::vector<int16_t> expected = inEngineOrder(file.expected, c.channels);
        const size_t ch = size_t(c.channels);
        const size_t frames = expected.size() / ch;
        for (ZAVI_MODE mode : {ZAVI_MODE(ZAVI_OPENONLY), ZAVI_MODE(ZAVI_OPENONLY | ZAVI_CREATESTREAM)})
        {
            SCOPED_TRACE(mode);
            ZAVI_SOUND *sound = nullptr;
            ASSERT_EQ(open(file.path, mode, &sound), ZAVI_OK);
            const SoundFormat f = soundFormat(sound);
            EXPECT_EQ(f.type, ZAVI_SOUND_TYPE_OGGVORBIS);
            EXPECT_EQ(f.format, ZAVI_SOUND_FORMAT_PCM16);
            EXPECT_EQ(f.channels, c.channels);
            EXPECT_EQ(f.frequency, float(c.rate));
            EXPECT_EQ(f.length, frames);

            ZAVI_RESULT end = ZAVI_OK;
            EXPECT_LE(maxDifference(readAllData(sound, &end), expected), kTolerance);
            EXPECT_EQ(end, ZAVI_ERR_FILE_EOF);

            for (size_t target : {frames / 2 + 17, size_t(0), frames - 100, size_t(1024 * 5 + 3)})
            {
                SCOPED_TRACE(target);
                ASSERT_EQ(ZAVI_Sound_SeekData(sound, unsigned(target)), ZAVI_OK);
                std::vector<int16_t> part(std::min<size_t>(5000, frames - target) * ch);
                unsigned int read = 0;
                const ZAVI_RESULT result = ZAVI_Sound_ReadData(sound, part.data(), unsigned(part.size() * 2), &read);
                EXPECT_TRUE(result == ZAVI_OK || result == ZAVI_ERR_FILE_EOF) << result;
                ASSERT_EQ(read, part.size() * 2);
                EXPECT_LE(maxDifference(part.data(), expected.data() + target * ch, part.size()), kTolerance);
            }
            EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
        }

        ZAVI_SOUND *sample = nullptr;
        ASSERT_EQ(open(file.path, ZAVI_CREATESAMPLE, &sample), ZAVI_OK);
        EXPECT_LE(maxDifference(lockedSample(sample, unsigned(expected.size() * 2)), expected), kTolerance);
        EXPECT_EQ(ZAVI_Sound_Release(sample), ZAVI_OK);
    }
}

// Two links of the same channel count play as one sound whose length is their sum; the second
// link's comments replace the first's once its samples are read. A link of another channel count
// ends the sound's data, and its length.
TEST_F(OggSound, ChainedStreamsPlayLinkAfterLink)
{
    Encoded first;
    Encoded second;
    Encoded mono;
    if (!encodeOgg("ogg_chain_first", 44100, 2, "-q 4 -c TITLE=First -c ARTIST=Someone", first, 1.0) ||
        !encodeOgg("ogg_chain_second", 44100, 2, "-q 6 -c TITLE=Second", second, 0.7) ||
        !encodeOgg("ogg_chain_mono", 44100, 1, "-q 4", mono, 0.5))
    {
        GTEST_SKIP() << "sox, oggenc or oggdec cannot be run here";
    }
    std::vector<uint8_t> chained = readFile(first.path);
    const std::vector<uint8_t> tail = readFile(second.path);
    chained.insert(chained.end(), tail.begin(), tail.end());
    const std::string chainPath = workFile("ogg_chain.ogg");
    writeFile(chainPath, chained);
    // Each link decodes on its own: the chain's samples are those of its links, one after the other.
    std::vector<uint8_t> links = first.expected;
    links.insert(links.end(), second.expected.begin(), second.expected.end());
    const std::vector<int16_t> expected = inEngineOrder(links, 2);

    for (ZAVI_MODE mode : {ZAVI_MODE(ZAVI_OPENONLY), ZAVI_MODE(ZAVI_OPENONLY | ZAVI_CREATESTREAM)})
    {
        SCOPED_TRACE(mode);
        ZAVI_SOUND *sound = nullptr;
        ASSERT_EQ(open(chainPath, mode, &sound), ZAVI_OK);
        unsigned int length = 0;
        ASSERT_EQ(ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        EXPECT_EQ(length, expected.size() / 2);
        EXPECT_EQ(tagText(sound, "TITLE"), "First");
        ZAVI_RESULT end = ZAVI_OK;
        EXPECT_LE(maxDifference(readAllData(sound, &end), expected), kTolerance);
        EXPECT_EQ(end, ZAVI_ERR_FILE_EOF);
        EXPECT_EQ(tagText(sound, "TITLE"), "Second");
        EXPECT_EQ(tagText(sound, "ARTIST"), "Someone");
        EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    }

    std::vector<uint8_t> changing = readFile(first.path);
    const std::vector<uint8_t> monoBytes = readFile(mono.path);
    changing.insert(changing.end(), monoBytes.begin(), monoBytes.end());
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(createFromMemory(changing, ZAVI_OPENONLY | ZAVI_CREATESTREAM, &sound), ZAVI_OK);
    // Its length is that of what it plays.
    unsigned int length = 0;
    ASSERT_EQ(ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_EQ(length, first.expected.size() / 4);
    ZAVI_RESULT end = ZAVI_OK;
    EXPECT_LE(maxDifference(readAllData(sound, &end), inEngineOrder(first.expected, 2)), kTolerance);
    EXPECT_EQ(end, ZAVI_ERR_FILE_EOF);
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}

// Inside RIFF/WAVE with format tag 0x6750 the Ogg data is the data chunk, and a chunk after it is
// not read as Ogg; with another tag the codec refuses the file.
TEST_F(OggSound, RiffWrappedDataPlaysFromItsDataChunk)
{
    Encoded file;
    if (!encodeOgg(kOggFiles[1].name, kOggFiles[1].rate, kOggFiles[1].channels, "-q 5", file))
    {
        GTEST_SKIP() << "sox, oggenc or oggdec cannot be run here";
    }
    const std::vector<uint8_t> ogg = readFile(file.path);
    Bytes chunks;
    chunks.chunk("fmt ", fmtBody(0x6750, 2, 44100, 16))
        .chunk("data", ogg)
        .chunk("junk", std::vector<uint8_t>(900, 0x4F));
    const std::vector<uint8_t> wrapped = riffWave(chunks.data);

    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(createFromMemory(wrapped, ZAVI_OPENONLY | ZAVI_CREATESTREAM, &sound), ZAVI_OK);
    EXPECT_EQ(soundFormat(sound).type, ZAVI_SOUND_TYPE_OGGVORBIS);
    ZAVI_RESULT end = ZAVI_OK;
    EXPECT_LE(maxDifference(readAllData(sound, &end), inEngineOrder(file.expected, 2)), kTolerance);
    EXPECT_EQ(end, ZAVI_ERR_FILE_EOF);
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);

    Bytes pcm;
    pcm.chunk("fmt ", fmtBody(0x0001, 2, 44100, 16)).chunk("data", ogg);
    OpenedCodec opened;
    EXPECT_EQ(opened.open(ZAVI::CodecOggVorbis::getDescriptionEx(), riffWave(pcm.data)), ZAVI_ERR_FORMAT);
}

// Over a file that cannot seek (a net stream) the length is unknown, the sound plays, and a seek
// succeeds only to where the stream already stands.
TEST(OggCodec, AStreamThatCannotSeekPlaysWithAnUnknownLength)
{
    Encoded file;
    if (!encodeOgg(kOggFiles[1].name, kOggFiles[1].rate, kOggFiles[1].channels, "-q 5", file))
    {
        GTEST_SKIP() << "sox, oggenc or oggdec cannot be run here";
    }
    OpenedCodec opened;
    ASSERT_EQ(
        opened.open(ZAVI::CodecOggVorbis::getDescriptionEx(), readFile(file.path), ZAVI_CREATESTREAM, nullptr, false),
        ZAVI_OK);
    EXPECT_EQ(opened.waveFormat().lengthpcm, 0xFFFFFFFFu);
    const auto seek = [&](unsigned position) {
        return opened.codec->mDescription.setposition(opened.codec->state(), 0, position, ZAVI_TIMEUNIT_PCM);
    };
    EXPECT_EQ(seek(0), ZAVI_OK);
    const std::vector<int16_t> start = opened.read<int16_t>(3000, 2);
    ASSERT_EQ(start.size(), 6000u);
    const std::vector<int16_t> expected = inEngineOrder(file.expected, 2);
    EXPECT_LE(maxDifference(start.data(), expected.data(), start.size()), kTolerance);
    EXPECT_EQ(seek(100), ZAVI_ERR_FILE_SEEK);
    EXPECT_EQ(seek(0), ZAVI_ERR_FILE_SEEK);
}

TEST_F(OggSound, DamagedFilesGiveResultCodes)
{
    Encoded file;
    if (!encodeOgg(kOggFiles[3].name, kOggFiles[3].rate, kOggFiles[3].channels, "-q 3", file))
    {
        GTEST_SKIP() << "sox, oggenc or oggdec cannot be run here";
    }
    expectDamageGivesResultCodes([this](const std::vector<uint8_t> &bytes, ZAVI_MODE mode,
                                        ZAVI_SOUND **sound) { return createFromMemory(bytes, mode, sound); },
                                 readFile(file.path), 116);
}

// A set-up header changed in one bit, its page sealed again, either plays as a sample, as a
// stream sought and read, or is refused with ZAVI_ERR_FORMAT: the library never builds its
// decoder from a set-up that the engine's own parser refuses (one that it would divide by zero
// over, among others).
TEST_F(OggSound, ADamagedSetupHeaderIsRefusedBeforeTheLibraryDecodesFromIt)
{
    Encoded file;
    if (!encodeOgg("ogg_setup_mono_22k", 22050, 1, "-q 0", file, 0.5))
    {
        GTEST_SKIP() << "sox, oggenc or oggdec cannot be run here";
    }
    const std::vector<uint8_t> clean = readFile(file.path);
    // The second page holds the comment and set-up headers; the set-up runs to its end.
    size_t page = 27 + clean[26];
    for (size_t i = 0; i < clean[26]; i++)
    {
        page += clean[27 + i];
    }
    size_t pageEnd = page + 27 + clean[page + 26];
    for (size_t i = 0; i < clean[page + 26]; i++)
    {
        pageEnd += clean[page + 27 + i];
    }
    const uint8_t setupPrefix[] = {5, 'v', 'o', 'r', 'b', 'i', 's'};
    const auto setup = std::search(clean.begin() + std::ptrdiff_t(page), clean.begin() + std::ptrdiff_t(pageEnd),
                                   std::begin(setupPrefix), std::end(setupPrefix));
    ASSERT_NE(setup, clean.begin() + std::ptrdiff_t(pageEnd));
    const size_t firstBit = size_t(setup - clean.begin() + 7) * 8;

    int refused = 0;
    int played = 0;
    for (size_t bit = firstBit; bit < pageEnd * 8; bit += 29)
    {
        SCOPED_TRACE(bit - firstBit);
        std::vector<uint8_t> damaged = clean;
        damaged[bit / 8] ^= uint8_t(1u << (bit % 8));
        resealOggPage(damaged, page);
        for (ZAVI_MODE mode : {ZAVI_MODE(ZAVI_CREATESAMPLE), ZAVI_MODE(ZAVI_CREATESTREAM)})
        {
            ZAVI_SOUND *sound = nullptr;
            const ZAVI_RESULT opened = createFromMemory(damaged, mode, &sound);
            if (opened != ZAVI_OK)
            {
                EXPECT_EQ(opened, ZAVI_ERR_FORMAT);
                refused++;
                continue;
            }
            played++;
            unsigned int length = 0;
            ZAVI_Sound_GetLength(sound, &length, ZAVI_TIMEUNIT_PCM);
            ZAVI_Sound_SeekData(sound, length / 2);
            ZAVI_Sound_SeekData(sound, 0);
            ZAVI_RESULT end = ZAVI_OK;
            readAllData(sound, &end);
            EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(played, 0);
}

// The length comes from the last page's position, which the data must be able to decode to (an
// audio packet gives at most 4096 samples and takes at least 2 bytes): a position beyond that is
// refused before anything is allocated for it.
TEST_F(OggSound, ALastPositionThatTheDataCannotHoldIsRefused)
{
    Encoded file;
    // Long enough for several audio pages: the length runs from the first one's position.
    if (!encodeOgg("ogg_position_mono_22k", 22050, 1, "-q 0", file, 12.0))
    {
        GTEST_SKIP() << "sox, oggenc or oggdec cannot be run here";
    }
    std::vector<uint8_t> claims = readFile(file.path);
    const uint8_t capture[] = {'O', 'g', 'g', 'S'};
    const auto last = std::find_end(claims.begin(), claims.end(), std::begin(capture), std::end(capture));
    ASSERT_NE(last, claims.end());
    const size_t page = size_t(last - claims.begin());
    claims[page + 6 + 5] = 1; // the position becomes 2^40 and more
    resealOggPage(claims, page);
    for (ZAVI_MODE mode : {ZAVI_MODE(ZAVI_CREATESAMPLE), ZAVI_MODE(ZAVI_CREATESTREAM)})
    {
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(createFromMemory(claims, mode, &sound), ZAVI_ERR_FORMAT);
        EXPECT_EQ(sound, nullptr);
    }
}
