// The WAV codec against files that sox writes and files built here chunk by chunk: every sample
// format read back exactly, IMA ADPCM as sox decodes it, seeks, the chunk walk and what hostile
// headers get.
#include "codec_fixture.h"

#include "codecs/zavi_codec_wav.h"
#include "dsp/zavi_dsp_codecpool.h"
#include "sound/zavi_soundi.h"

#include <cmath>
#include <cstring>
#include <numbers>

using namespace ZAVI;
using namespace zavi_test;

namespace
{
const CodecDescriptionEx *wav() { return CodecWav::getDescriptionEx(); }
// The cast is unchecked, so it holds only for a codec that was opened with wav() as its
// description.
CodecWav *wavOf(OpenedCodec &opened) { return static_cast<CodecWav *>(opened.codec); }

// Bytes of a sine sweep in a sample width: signed little-endian integers or floats.
std::vector<uint8_t> signal(uint32_t frames, uint32_t channels, uint32_t bytes, bool isFloat)
{
    // Frames are interleaved. The float branch writes 4 bytes a sample whatever the given width
    // is.
    std::vector<uint8_t> out;
    for (uint32_t n = 0; n < frames; n++)
    {
        for (uint32_t c = 0; c < channels; c++)
        {
            // Channel c runs at c + 1 times the first channel's frequency, so swapped or merged
            // channels change the bytes. The amplitude of 0.8 keeps every sample clear of full
            // scale and of clipping.
            const double v = 0.8 * std::sin(2 * std::numbers::pi * n * (c + 1) / 97.0);
            if (isFloat)
            {
                const float f = float(v);
                const uint8_t *p = reinterpret_cast<const uint8_t *>(&f);
                out.insert(out.end(), p, p + 4);
                continue;
            }
            // With 2 bytes the factor is (1 << 15) - 1 = 32767, so the peak is about 26214. The
            // shift is done in 64 bits because 1 << 31, needed for 4 bytes, does not fit a signed
            // 32-bit integer.
            const int64_t scaled = std::llround(v * double((int64_t(1) << (bytes * 8 - 1)) - 1));
            for (uint32_t b = 0; b < bytes; b++)
            {
                // Going through an unsigned type gives the two's complement bytes of a negative
                // value: -2 in 2 bytes becomes FE FF.
                out.push_back(uint8_t(uint64_t(scaled) >> (8 * b)));
            }
        }
    }
    return out;
}

// sox makes the WAV from raw samples; empty when sox is missing.
std::vector<uint8_t> soxWav(const std::string &name, const std::vector<uint8_t> &raw, uint32_t channels, uint32_t bits,
                            bool isFloat, const std::string &output = "")
{
    const std::string in = workFile(name + ".raw");
    const std::string out = workFile(name + ".wav");
    writeFile(in, raw);
    // sox applies format options to the file named after them. The ones before the input describe
    // the headerless samples, and the caller's extra options stand between the two names so that
    // they shape the WAV.
    const std::string command = "sox -t raw -r 44100 -e " + std::string(isFloat ? "floating-point" : "signed") +
                                " -b " + std::to_string(bits) + " -c " + std::to_string(channels) + " '" + in + "' " +
                                output + " '" + out + "'";
    return runTool(command) ? readFile(out) : std::vector<uint8_t>{};
}

// IMA ADPCM made by sox and its own decoding of it, which follows the standard algorithm.
struct ImaFixture
{
    // Empty when either sox step failed, so this one field tells whether the fixture can be used.
    std::vector<uint8_t> file;
    // Interleaved 16-bit samples of all channels, so frame f of a stereo file starts at element 2
    // * f.
    std::vector<int16_t> decoded;
};

ImaFixture imaFixture(const std::string &name, uint32_t frames, uint32_t channels)
{
    ImaFixture fixture;
    // The source is 16-bit PCM, and the output option makes sox encode it as ADPCM on the way to
    // the file.
    fixture.file = soxWav(name, signal(frames, channels, 2, false), channels, 16, false, "-e ima-adpcm");
    const std::string decoded = workFile(name + ".decoded");
    if (fixture.file.empty() ||
        !runTool("sox '" + workFile(name + ".wav") + "' -t raw -e signed -b 16 '" + decoded + "'"))
    {
        // A file without its reference decoding could not be compared, so it is dropped and the
        // caller's check on the file covers both steps.
        fixture.file.clear();
        return fixture;
    }
    const std::vector<uint8_t> bytes = readFile(decoded);
    fixture.decoded.resize(bytes.size() / 2);
    std::memcpy(fixture.decoded.data(), bytes.data(), fixture.decoded.size() * 2);
    return fixture;
}

// The skip returns from the function it stands in, so this belongs directly in a test body and not
// in a helper. Inside a loop it ends the whole test, not just the current case. The caller's
// semicolon closes the statement.
#define REQUIRE_TOOL(data)                                                                                             \
    if ((data).empty())                                                                                                \
    GTEST_SKIP() << "sox is not installed"

// A stream's codec decodes through the block buffer that sound creation gives it.
void giveBlockBuffer(OpenedCodec &opened)
{
    const ZAVI_CODEC_WAVEFORMAT format = opened.waveFormat();
    // A block size of 0 or 1 means that reads need no staging, as with plain PCM, and no buffer is
    // made.
    if (format.pcmblocksize > 1)
    {
        // The size is in frames of decoded 16-bit samples, so a stereo frame takes 2 * 2 = 4
        // bytes. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(opened.codec->allocateBlockBuffer(format.pcmblocksize, 2 * uint32_t(format.channels)), ZAVI_OK);
    }
}
} // namespace

TEST(WavCodec, EveryPCMFormatReadsBackTheSamplesSoxWrote)
{
    struct Case
    {
        const char *name;
        uint32_t channels;
        uint32_t bits;
        bool isFloat;
        ZAVI_SOUND_FORMAT format;
        uint16_t tag; // as sox writes it
    } cases[] = {
        {"pcm8", 2, 8, false, ZAVI_SOUND_FORMAT_PCM8, kWavTagPCM},
        {"pcm16", 1, 16, false, ZAVI_SOUND_FORMAT_PCM16, kWavTagPCM},
        {"pcm24", 2, 24, false, ZAVI_SOUND_FORMAT_PCM24, kWavTagExtensible},
        {"pcm32", 1, 32, false, ZAVI_SOUND_FORMAT_PCM32, kWavTagExtensible},
        {"float", 2, 32, true, ZAVI_SOUND_FORMAT_PCMFLOAT, kWavTagFloat},
        {"pcm16x6", 6, 16, false, ZAVI_SOUND_FORMAT_PCM16, kWavTagExtensible},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const uint32_t frames = 1000;
        std::vector<uint8_t> raw = signal(frames, c.channels, c.bits / 8, c.isFloat);
        // sox rounds floats through integers on the way, so that file is written here.
        const std::vector<uint8_t> file =
            c.isFloat ? riffWave(Bytes()
                                     .chunk("fmt ", fmtBody(kWavTagFloat, uint16_t(c.channels), 44100, 32))
                                     .chunk("data", raw)
                                     .data)
                      : soxWav(c.name, raw, c.channels, c.bits, c.isFloat);
        REQUIRE_TOOL(file);
        // The format tag sits at byte 20, after the 12 bytes of the RIFF head and the 8 bytes of
        // the first chunk's id and size. This counts on fmt being the first chunk.
        ASSERT_EQ(loadLE16(file.data() + 20), c.tag);

        OpenedCodec opened;
        ASSERT_EQ(opened.open(wav(), file), ZAVI_OK);
        const ZAVI_CODEC_WAVEFORMAT format = opened.waveFormat();
        EXPECT_EQ(format.format, c.format);
        EXPECT_EQ(format.channels, int(c.channels));
        EXPECT_EQ(format.frequency, 44100);
        EXPECT_EQ(format.lengthpcm, frames);
        EXPECT_EQ(format.lengthbytes, raw.size());

        // Read in uneven pieces: the data ends with a short read that reports end of file.
        const uint32_t frameBytes = c.channels * c.bits / 8;
        std::vector<uint8_t> out(raw.size() + 64 * frameBytes);
        uint32_t total = 0;
        ZAVI_RESULT result = ZAVI_OK;
        while (result == ZAVI_OK)
        {
            uint32_t got = 0;
            result = opened.codec->read(out.data() + size_t(total) * frameBytes, 333, &got);
            // The frames are added before the loop looks at the result, because the read that
            // reports the end can still deliver some. For 1000 frames the counts are 333, 333, 333
            // and 1.
            total += got;
        }
        EXPECT_EQ(result, ZAVI_ERR_FILE_EOF);
        ASSERT_EQ(total, frames);
        // The spare 64 frames are cut off so that the two vectors can be compared whole.
        out.resize(raw.size());
        // For 8 bits this also checks a conversion: WAV stores such samples unsigned, while the
        // raw input here is signed, so the codec has to hand them out signed.
        EXPECT_EQ(out, raw);
        // The clipped last read still counts its frames.
        uint32_t position = 0;
        EXPECT_EQ(opened.codec->getPosition(&position, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        EXPECT_EQ(position, frames);
    }
}

TEST(WavCodec, ImaAdpcmDecodesAsSoxDoesThroughTheBlockBuffer)
{
    for (uint32_t channels : {1u, 2u})
    {
        SCOPED_TRACE(channels);
        // The name carries the channel count, so the mono and stereo runs do not overwrite each
        // other's work files.
        const ImaFixture ima = imaFixture("ima" + std::to_string(channels), 3000, channels);
        REQUIRE_TOOL(ima.file);
        OpenedCodec opened;
        ASSERT_EQ(opened.open(wav(), ima.file), ZAVI_OK);
        const ZAVI_CODEC_WAVEFORMAT format = opened.waveFormat();
        const CodecWav *codec = wavOf(opened);
        EXPECT_EQ(format.format, ZAVI_SOUND_FORMAT_PCM16);
        EXPECT_EQ(format.pcmblocksize, codec->mSamplesPerBlock);
        // Whole blocks, whatever the fact chunk says.
        EXPECT_EQ(format.lengthpcm, format.lengthbytes / codec->mBlockBytes * codec->mSamplesPerBlock);
        EXPECT_EQ(format.lengthpcm * channels, ima.decoded.size());
        // This has to come before the first read, since the stream decodes each block into this
        // buffer and copies frames out of it.
        giveBlockBuffer(opened);

        std::vector<int16_t> all;
        ZAVI_RESULT result = ZAVI_OK;
        while (result == ZAVI_OK)
        {
            // Reads of 100 frames do not line up with the blocks, so the joined result is right
            // only if the rest of a block is kept from one read to the next.
            const std::vector<int16_t> part = opened.read<int16_t>(100, channels, &result);
            all.insert(all.end(), part.begin(), part.end());
            // An empty part ends the loop even if the result is still ZAVI_OK, so a codec that
            // stops delivering cannot hang the test.
            if (part.empty())
            {
                break;
            }
        }
        EXPECT_EQ(all, ima.decoded);

        // A seek inside a block decodes from its start and drops the frames before the position.
        ASSERT_EQ(opened.codec->setPosition(-1, 2000, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        const std::vector<int16_t> after = opened.read<int16_t>(50, channels);
        ASSERT_EQ(after.size(), 50u * channels);
        // The target is in frames and the reference in samples: frame 2000 starts at element 2000
        // for mono and at 4000 for stereo.
        EXPECT_TRUE(std::equal(after.begin(), after.end(), ima.decoded.begin() + 2000 * channels));
    }
}

TEST(WavCodec, CompressedAdpcmPlaysThroughAPoolInstanceInAnySizeOfRead)
{
    const ImaFixture ima = imaFixture("imapool", 2100, 2);
    REQUIRE_TOOL(ima.file);
    OpenedCodec sound;
    ASSERT_EQ(sound.open(wav(), ima.file, ZAVI_CREATECOMPRESSEDSAMPLE), ZAVI_OK);
    const CodecWav *source = wavOf(sound);
    const ZAVI_CODEC_WAVEFORMAT format = sound.waveFormat();
    EXPECT_EQ(source->mDescription.poolKind, uint32_t(kCodecPoolADPCM));
    // Opened as a compressed sample, the codec asks for no block buffer, unlike the stream in the
    // test above, where this field is the samples per block.
    EXPECT_EQ(format.pcmblocksize, 0u);
    // Starts at 1 so that the 0 expected below proves the call wrote it.
    unsigned int instanceBytes = 1;
    unsigned int blockLength = 0;
    ASSERT_EQ(
        CodecWav::getContextInfo(sound.codec->state(), 2, &instanceBytes, &blockLength, nullptr, nullptr, nullptr),
        ZAVI_OK);
    EXPECT_EQ(instanceBytes, 0u);
    EXPECT_EQ(blockLength, source->mSamplesPerBlock);
    // Without a codec state there is no file to take the block length from, and the answer is the
    // fixed value 64.
    ASSERT_EQ(CodecWav::getContextInfo(nullptr, 2, &instanceBytes, &blockLength, nullptr, nullptr, nullptr), ZAVI_OK);
    EXPECT_EQ(blockLength, 64u);

    // The pool instance reads the sample's copy of the data chunk.
    const std::vector<uint8_t> data(ima.file.begin() + source->mChunks.dataOffset,
                                    ima.file.begin() + source->mChunks.dataOffset + format.lengthbytes);
    // This instance is put together by hand instead of through open(), since it has no WAV header
    // to parse. File, function table, pooled flag and wave format are all in place before
    // poolInstanceSetup, which gets the opened sound's state as the source of the rest.
    OpenedCodec instance;
    instance.bytes = data;
    instance.functions = PluginFactory::codecStateFunctions();
    PluginFactory factory;
    ASSERT_EQ(factory.createCodec(wav(), &instance.codec), ZAVI_OK);
    instance.file = ZAVI_NEW(MemoryFile);
    // The memory file reads straight from instance.bytes, whose address is passed to open() in the
    // place of a name. The vector must therefore not be resized while the file is in use.
    instance.file->init(nullptr, 0, 0, instance.bytes.data());
    ASSERT_EQ(
        instance.file->open(reinterpret_cast<const char *>(instance.bytes.data()), uint32_t(data.size()), 0, nullptr),
        ZAVI_OK);
    instance.codec->mFile = instance.file;
    instance.codec->mState.functions = &instance.functions;
    instance.codec->mFlags = kCodecPooled;
    // The instance works on its own copy of the format, and its state keeps a pointer to this
    // local variable.
    ZAVI_CODEC_WAVEFORMAT instanceFormat = format;
    instance.codec->mState.waveformat = &instanceFormat;
    ASSERT_EQ(CodecWav::poolInstanceSetup(instance.codec->state(), 2, 44100, 0, nullptr, sound.codec->state(), nullptr),
              ZAVI_OK);

    std::vector<int16_t> all;
    // No block buffer was given, so pieces that stop inside a block must still join without a gap.
    // The first four take 7 + 300 + 1017 + 64 = 1388 frames, and the last asks for more than
    // remains and gets the rest.
    for (uint32_t piece : {7u, 300u, 1017u, 64u, 5000u})
    {
        const std::vector<int16_t> part = instance.read<int16_t>(piece, 2);
        all.insert(all.end(), part.begin(), part.end());
    }
    EXPECT_EQ(all, ima.decoded);
    ASSERT_EQ(instance.codec->setPosition(0, source->mSamplesPerBlock * 2, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    const std::vector<int16_t> again = instance.read<int16_t>(10, 2);
    // Two blocks of frames in stereo are 2 * 2 = 4 times the samples per block when counted in
    // single samples.
    EXPECT_TRUE(std::equal(again.begin(), again.end(), ima.decoded.begin() + source->mSamplesPerBlock * 4));
    EXPECT_EQ(CodecWav::poolInstanceReset(instance.codec->state(), nullptr), ZAVI_OK);
}

TEST(WavCodec, ImaDecoderSilencesABlockWhoseStepIndexIsOutOfTable)
{
    // A mono block has a 4-byte header that holds the first sample, then two samples a byte: 1 +
    // 32 * 2 = 65 samples from 36 bytes.
    std::vector<uint8_t> block(36, 0x77);
    // The first two header bytes are the starting sample, little-endian, here 16. The silenced
    // block must not let even this one through.
    block[0] = 0x10;
    block[1] = 0x00;
    // The IMA step table has 89 entries, so 88 is the last valid index and 89 the first one
    // outside.
    block[2] = 89;
    block[3] = 0;
    // Filled with 1234 so that a decoder that merely returns early would leave non-zero samples
    // and fail.
    std::vector<int16_t> out(65, 1234);
    CodecWav::decodeIMAMono(block.data(), uint32_t(block.size()), out.data(), 65);
    for (int16_t v : out)
    {
        EXPECT_EQ(v, 0);
    }
    // A good header: the first sample is the header's, then nibble 0 adds step / 8 each time.
    block[2] = 0;
    // Index 0 gives the step 7. Nibble 0 also lowers the index, which is held at 0, so the step
    // stays 7 for all 64 nibbles and the output never leaves 16.
    std::fill(block.begin() + 4, block.end(), 0x00);
    CodecWav::decodeIMAMono(block.data(), uint32_t(block.size()), out.data(), 65);
    EXPECT_EQ(out[0], 16);
    EXPECT_EQ(out[1], 16); // 7 >> 3 = 0
    EXPECT_EQ(out[64], 16);
}

TEST(WavCodec, SeeksLandOnWholeFramesEvenWithAPartialLastFrame)
{
    // Extensible 16-bit 6-channel data with 5 stray bytes at its end.
    const uint32_t channels = 6;
    const uint32_t frames = 200;
    std::vector<uint8_t> samples = signal(frames, channels, 2, false);
    samples.insert(samples.end(), {1, 2, 3, 4, 5});
    Bytes fmt;
    // The 22 extra bytes are 2 of valid bits, 4 of channel mask and the 16 of the sub-format
    // appended next. A frame is 6 * 2 = 12 bytes, so the data chunk's 2405 bytes are 200 frames
    // and 5 bytes over.
    fmt.u16(kWavTagExtensible).u16(channels).u32(48000).u32(48000 * 12).u16(12).u16(16).u16(22).u16(16).u32(0x3F);
    fmt.raw({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    Bytes chunks;
    chunks.chunk("fmt ", fmt.data).chunk("data", samples);
    OpenedCodec opened;
    ASSERT_EQ(opened.open(wav(), riffWave(chunks.data)), ZAVI_OK);
    EXPECT_EQ(opened.waveFormat().lengthpcm, frames);

    for (uint32_t target : {0u, 1u, 77u, 199u})
    {
        SCOPED_TRACE(target);
        ASSERT_EQ(opened.codec->setPosition(0, target, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        // The frame is read as 12 single bytes, so it can be compared with the source without
        // regard to sample type.
        const std::vector<uint8_t> got = opened.read<uint8_t>(1, channels * 2);
        ASSERT_EQ(got.size(), channels * 2u);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), samples.begin() + target * channels * 2));
    }
    // Past the last whole frame the data has ended.
    ZAVI_RESULT result = ZAVI_OK;
    // This relies on the loop's last target: reading frame 199 leaves the position at 200, with
    // only the 5 stray bytes behind it. They must not come out as a frame or part of one.
    EXPECT_TRUE(opened.read<uint8_t>(5, channels * 2, &result).empty());
    EXPECT_EQ(result, ZAVI_ERR_FILE_EOF);
}

TEST(WavCodec, CuePointsLabelsAndLoopAfterTheDataWhenTheFileCanSeek)
{
    Bytes cue;
    cue.u32(3);
    // The middle offset is negative when read as signed; the codec is expected to turn it into 0
    // and not into a position near 2^32.
    const int32_t offsets[] = {100, -5, 400};
    for (uint32_t i = 0; i < 3; i++)
    {
        // Each point is 24 bytes: its id, a position, the chunk name, two starts and the sample
        // offset, which is the only position set here. Ids run from 1, and the labels below refer
        // to them.
        cue.u32(i + 1).u32(0).text("data").u32(0).u32(0).u32(uint32_t(offsets[i]));
    }
    Bytes adtl;
    adtl.text("adtl");
    adtl.chunk("labl", Bytes().u32(2).raw({'m', 'i', 'd', 0}).data);
    adtl.chunk("labl", Bytes().u32(9).raw({'n', 'o', 'n', 'e', 0}).data); // no such cue
    adtl.chunk("labl", Bytes().u32(3).raw({'e', 'n', 'd', 0}).data);
    Bytes smpl;
    // The sampler chunk opens with nine 32-bit fields. Seven are left zero here, then come the
    // number of loops and the size of extra data.
    for (int i = 0; i < 7; i++)
    {
        smpl.u32(0);
    }
    smpl.u32(1).u32(0); // one loop
    // A loop record has six fields: id, type, start, end, fraction and play count. Start and end
    // are 50 and 350.
    smpl.u32(0).u32(0).u32(50).u32(350).u32(0).u32(0);

    Bytes chunks;
    chunks.chunk("fmt ", fmtBody(kWavTagPCM, 1, 22050, 16));
    // The walk has to step 4 bytes for these 3, or it misses the id of the data chunk and
    // everything after it.
    chunks.chunk("junk", std::vector<uint8_t>(3, 1)); // odd: a pad byte follows
    chunks.chunk("data", std::vector<uint8_t>(1000, 0));
    chunks.chunk("data", std::vector<uint8_t>(10, 0x55)); // a second data chunk does not count
    chunks.chunk("cue ", cue.data).chunk("LIST", adtl.data).chunk("smpl", smpl.data);
    const std::vector<uint8_t> file = riffWave(chunks.data);

    OpenedCodec opened;
    ASSERT_EQ(opened.open(wav(), file), ZAVI_OK);
    const CodecWav *codec = wavOf(opened);
    const ZAVI_CODEC_WAVEFORMAT format = opened.waveFormat();
    EXPECT_EQ(format.lengthbytes, 1000u);
    EXPECT_EQ(format.lengthpcm, 500u);
    EXPECT_EQ(format.loopstart, 50u);
    EXPECT_EQ(format.loopend, 350u);
    EXPECT_EQ(format.mode, ZAVI_MODE(ZAVI_LOOP_NORMAL));
    // The codec still holds the points in file order here; they are checked before
    // soundCreateInternal hands them over.
    ASSERT_EQ(codec->mChunks.numCues, 3);
    EXPECT_EQ(codec->mChunks.cues[0].offset, 100u);
    EXPECT_STREQ(codec->mChunks.cues[0].name, "");
    EXPECT_EQ(codec->mChunks.cues[1].offset, 0u);
    EXPECT_STREQ(codec->mChunks.cues[1].name, "mid");
    EXPECT_STREQ(codec->mChunks.cues[2].name, "end");

    // The new sound gets them as sync points in order of offset, with their names.
    SoundI *sound = ZAVI_NEW(SoundI);
    ASSERT_EQ(sound->setup(nullptr), ZAVI_OK);
    // The sound was not made by a system, so its length is set by hand to the 500 frames of the
    // data. All three offsets lie inside it.
    sound->mLength = 500;
    ASSERT_EQ(CodecWav::soundCreateInternal(opened.codec->state(), 0, sound->handle()), ZAVI_OK);
    int32_t points = 0;
    ASSERT_EQ(sound->getNumSyncPoints(&points), ZAVI_OK);
    ASSERT_EQ(points, 3);
    // The point clamped to 0 moves ahead of the one at 100, and the point without a label gets an
    // empty name.
    const struct
    {
        const char *name;
        uint32_t offset;
    } expected[] = {{"mid", 0}, {"", 100}, {"end", 400}};
    for (int32_t i = 0; i < 3; i++)
    {
        SyncPoint *point = nullptr;
        ASSERT_EQ(sound->getSyncPoint(i, &point), ZAVI_OK);
        char name[64] = {};
        uint32_t offset = 0;
        ASSERT_EQ(sound->getSyncPointInfo(point, name, sizeof(name), &offset, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
        EXPECT_STREQ(name, expected[i].name);
        EXPECT_EQ(offset, expected[i].offset);
    }
    // Creating the sound takes the points out of the codec, so its own count drops to 0.
    EXPECT_EQ(codec->mChunks.numCues, 0);
    EXPECT_EQ(sound->release(), ZAVI_OK);

    // Over a stream that cannot seek the walk stops at the data.
    OpenedCodec streamed;
    // The last argument makes the file unable to seek. Cue, label and sampler chunks all stand
    // after the data here, so neither points nor a loop are found.
    ASSERT_EQ(streamed.open(wav(), file, 0, nullptr, false), ZAVI_OK);
    EXPECT_EQ(wavOf(streamed)->mChunks.numCues, 0);
    EXPECT_EQ(streamed.waveFormat().loopend, 0u);
}

TEST(WavCodec, SamplerLoopsThatAreNoneGiveNoLoopAndLongDataIsCutToTheFile)
{
    // Three ways to have no loop: a count of 0 although a record with 10 to 20 follows, a loop
    // whose start equals its end, and one that ends before it starts.
    for (const auto &[loops, start, end] :
         {std::tuple{0u, 10u, 20u}, std::tuple{1u, 20u, 20u}, std::tuple{1u, 30u, 20u}})
    {
        Bytes smpl;
        for (int i = 0; i < 7; i++)
        {
            smpl.u32(0);
        }
        smpl.u32(loops).u32(0).u32(0).u32(0).u32(start).u32(end).u32(0).u32(0);
        // The sampler chunk comes before the data, so it is certain to be met and the missing loop
        // is due to its contents.
        Bytes chunks;
        chunks.chunk("fmt ", fmtBody(kWavTagPCM, 1, 8000, 16)).chunk("smpl", smpl.data);
        // The data chunk claims 4000 bytes and the file holds 100.
        chunks.text("data").u32(4000).raw(std::vector<uint8_t>(100, 0));
        OpenedCodec opened;
        ASSERT_EQ(opened.open(wav(), riffWave(chunks.data)), ZAVI_OK);
        EXPECT_EQ(opened.waveFormat().loopend, 0u);
        EXPECT_EQ(opened.waveFormat().mode, 0u);
        // The length follows the bytes really present: 100 bytes of 16-bit mono are 50 frames, not
        // the 2000 the chunk claims.
        EXPECT_EQ(opened.waveFormat().lengthbytes, 100u);
        EXPECT_EQ(opened.waveFormat().lengthpcm, 50u);
    }
}

TEST(WavCodec, HostileChunksAreReadWithinTheirSize)
{
    // A cue count far beyond the chunk, labels and sampler chunks shorter than their fields, a
    // repeated fmt chunk and LIST chunks nested a thousand deep.
    Bytes cue;
    // The chunk holds 4 + 24 bytes, room for a single point, so the count has to be bounded by the
    // chunk's size and comes out as 1.
    cue.u32(0xFFFFFFFF).u32(7).u32(0).text("data").u32(0).u32(0).u32(12);
    Bytes nested;
    for (int i = 0; i < 1000; i++)
    {
        // Each level adds 12 bytes, and its size covers the 4-byte type plus all deeper levels:
        // 999 * 12 + 4 = 11992 outermost, 4 innermost. The data chunk after them must still be
        // found.
        nested.text("LIST").u32(uint32_t((999 - i) * 12 + 4)).text("adtl");
    }
    Bytes chunks;
    chunks.chunk("fmt ", fmtBody(kWavTagFloat, 2, 48000, 32));
    chunks.chunk("fmt ", fmtBody(kWavTagPCM, 1, 8000, 16));
    chunks.chunk("cue ", cue.data);
    // Two bytes are fewer than the 4 of a label's cue id.
    chunks.chunk("labl", {7, 0});
    // The loop count starts at byte 28, so 30 bytes cut it in half, and the 0xFF filling would
    // make any field read from here huge.
    chunks.chunk("smpl", std::vector<uint8_t>(30, 0xFF));
    chunks.raw(nested.data);
    chunks.chunk("data", std::vector<uint8_t>(64, 0));
    OpenedCodec opened;
    ASSERT_EQ(opened.open(wav(), riffWave(chunks.data)), ZAVI_OK);
    const CodecWav *codec = wavOf(opened);
    EXPECT_EQ(opened.waveFormat().format, ZAVI_SOUND_FORMAT_PCM16); // the later fmt
    ASSERT_EQ(codec->mChunks.numCues, 1);
    EXPECT_EQ(codec->mChunks.cues[0].offset, 12u);
    EXPECT_EQ(opened.waveFormat().loopend, 0u);
    EXPECT_EQ(opened.waveFormat().lengthbytes, 64u);
}

TEST(WavCodec, RefusesWhatIsNotItsOwnWithAFormatError)
{
    // The 512 bytes of data are there so that a refusal comes from the fmt chunk and not from a
    // lack of data.
    auto plain = [](const std::vector<uint8_t> &fmt) {
        Bytes chunks;
        chunks.chunk("fmt ", fmt).chunk("data", std::vector<uint8_t>(512, 0));
        return riffWave(chunks.data);
    };
    // The limit on samples per block follows from the block size. A mono block of 256 bytes gives
    // 1 + (256 - 4) * 2 = 505 samples, so 505 is accepted in other tests and 506 is one too many.
    auto ima = [](uint16_t channels, uint16_t align, uint16_t cbSize, uint16_t samplesPerBlock) {
        Bytes fmt;
        fmt.u16(kWavTagIMAADPCM).u16(channels).u32(22050).u32(11000).u16(align).u16(4).u16(cbSize).u16(samplesPerBlock);
        return fmt.data;
    };
    std::vector<uint8_t> notRiff = plain(fmtBody(kWavTagPCM, 1, 8000, 16));
    notRiff[0] = 'X';
    std::vector<uint8_t> notWave = plain(fmtBody(kWavTagPCM, 1, 8000, 16));
    // Byte 8 is where the form type starts, after the RIFF id and the size.
    notWave[8] = 'X';
    const struct
    {
        const char *name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"not RIFF", notRiff},
        {"not WAVE", notWave},
        {"no fmt", riffWave(Bytes().chunk("data", {0, 0}).data)},
        {"no data", riffWave(Bytes().chunk("fmt ", fmtBody(kWavTagPCM, 1, 8000, 16)).data)},
        {"MPEG layer 3", plain(fmtBody(kWavTagMPEGLayer3, 2, 44100, 0))},
        {"MPEG", plain(fmtBody(kWavTagMPEG, 2, 44100, 16))},
        {"0 channels", plain(fmtBody(kWavTagPCM, 0, 8000, 16))},
        {"0 bits", plain(fmtBody(kWavTagPCM, 1, 8000, 0))},
        {"12 bits", plain(fmtBody(kWavTagPCM, 1, 8000, 12))},
        {"64-bit float", plain(fmtBody(kWavTagFloat, 1, 8000, 64))},
        {"unknown tag", plain(fmtBody(0x0002, 1, 8000, 4))},
        {"fmt cut short", plain({1, 0})},
        {"IMA 3 channels", plain(ima(3, 1024, 2, 1017))},
        {"IMA cbSize 0", plain(ima(1, 256, 0, 505))},
        {"IMA block align 0", plain(ima(1, 0, 2, 505))},
        {"IMA 0 samples per block", plain(ima(1, 256, 2, 0))},
        {"IMA too many samples per block", plain(ima(1, 256, 2, 506))},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        OpenedCodec opened;
        EXPECT_EQ(opened.open(wav(), c.file), ZAVI_ERR_FORMAT);
    }
    // Too short to hold the head: the file's end, which probing takes as "not this format".
    OpenedCodec tiny;
    EXPECT_EQ(tiny.open(wav(), {'R', 'I', 'F'}), ZAVI_ERR_FILE_EOF);
}

TEST(WavCodec, EmptyDataSeeksToItsStartAndReadsNothing)
{
    Bytes chunks;
    chunks.chunk("fmt ", fmtBody(kWavTagPCM, 2, 8000, 16)).chunk("data", {});
    OpenedCodec opened;
    ASSERT_EQ(opened.open(wav(), riffWave(chunks.data)), ZAVI_OK);
    EXPECT_EQ(opened.waveFormat().lengthpcm, 0u);
    // A target beyond the end is not an error here: it is cut to the length, which is 0, as the
    // position read back shows.
    EXPECT_EQ(opened.codec->setPosition(0, 1000, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    uint32_t position = 1;
    EXPECT_EQ(opened.codec->getPosition(&position, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
    EXPECT_EQ(position, 0u);
    ZAVI_RESULT result = ZAVI_OK;
    EXPECT_TRUE(opened.read<int16_t>(10, 2, &result).empty());
    EXPECT_EQ(result, ZAVI_ERR_FILE_EOF);

    // The same for empty ADPCM data.
    Bytes ima;
    ima.u16(kWavTagIMAADPCM).u16(1).u32(8000).u32(4000).u16(256).u16(4).u16(2).u16(505);
    Bytes adpcm;
    adpcm.chunk("fmt ", ima.data).chunk("data", {});
    OpenedCodec empty;
    ASSERT_EQ(empty.open(wav(), riffWave(adpcm.data)), ZAVI_OK);
    // Frame 300 would lie inside the first block of 505, but there is no block to decode, so the
    // seek must succeed even though no block buffer was given.
    EXPECT_EQ(empty.codec->setPosition(0, 300, ZAVI_TIMEUNIT_PCM), ZAVI_OK);
}

TEST(WavCodec, OnlyWiderPCMAndFloatMayBePlayedInPlace)
{
    Bytes extensibleFloat;
    // The same extensible layout as in the seek test, with 32-bit samples: 2 * 4 = 8 bytes a frame
    // and 48000 * 8 = 384000 bytes a second.
    extensibleFloat.u16(kWavTagExtensible).u16(2).u32(48000).u32(384000).u16(8).u16(32).u16(22).u16(32).u32(3);
    extensibleFloat.raw(
        {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    Bytes ima;
    ima.u16(kWavTagIMAADPCM).u16(1).u32(8000).u32(4000).u16(256).u16(4).u16(2).u16(505);
    // In-place play needs the file's bytes to be the samples as they are. 8-bit WAV data is
    // unsigned and has to be converted, and ADPCM has to be decoded, so both are refused.
    const struct
    {
        const char *name;
        std::vector<uint8_t> fmt;
        ZAVI_RESULT expected;
    } cases[] = {
        {"PCM16", fmtBody(kWavTagPCM, 2, 44100, 16), ZAVI_OK},
        {"extensible float", extensibleFloat.data, ZAVI_OK},
        {"PCM8", fmtBody(kWavTagPCM, 1, 8000, 8), ZAVI_ERR_CANNOT_POINT_TO_MEMORY},
        {"IMA ADPCM", ima.data, ZAVI_ERR_CANNOT_POINT_TO_MEMORY},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes chunks;
        chunks.chunk("fmt ", c.fmt).chunk("data", std::vector<uint8_t>(1024, 0));
        OpenedCodec opened;
        ASSERT_EQ(opened.open(wav(), riffWave(chunks.data)), ZAVI_OK);
        EXPECT_EQ(CodecWav::canPointInternal(opened.codec->state()), c.expected);
    }
}

TEST(WavCodec, EveryTruncationAndByteFlipGivesAResultNotACrash)
{
    Bytes ima;
    // A stereo block of 64 bytes has 8 bytes of header and 28 bytes of nibbles a channel, so 1 +
    // 28 * 2 = 57 frames. Three blocks make the 171 of the fact chunk.
    ima.u16(kWavTagIMAADPCM).u16(2).u32(8000).u32(8000).u16(64).u16(4).u16(2).u16(57);
    Bytes cue;
    cue.u32(1).u32(1).u32(0).text("data").u32(0).u32(0).u32(5);
    Bytes smpl;
    for (int i = 0; i < 7; i++)
    {
        smpl.u32(0);
    }
    smpl.u32(1).u32(0).u32(0).u32(0).u32(3).u32(90).u32(0).u32(0);
    std::vector<uint8_t> audio(64 * 3);
    for (size_t i = 0; i < audio.size(); i++)
    {
        // The pattern reaches both decoder paths in the first block: the step indexes at bytes 2
        // and 6 are 74, inside the table, and 222, beyond it.
        audio[i] = uint8_t(i * 37);
    }
    Bytes chunks;
    chunks.chunk("fmt ", ima.data).chunk("fact", Bytes().u32(171).data).chunk("data", audio);
    // The label's text has no terminating zero, so its end is known only from the chunk's size.
    chunks.chunk("cue ", cue.data)
        .chunk("LIST", Bytes().text("adtl").chunk("labl", Bytes().u32(1).text("cue1").data).data);
    chunks.chunk("smpl", smpl.data);
    const std::vector<uint8_t> whole = riffWave(chunks.data);
    {
        // The undamaged file has to open with its cue and loop found; otherwise the damaged copies
        // below would be turned away early and exercise little.
        OpenedCodec intact;
        ASSERT_EQ(intact.open(wav(), whole), ZAVI_OK);
        EXPECT_EQ(intact.waveFormat().lengthpcm, 3u * 57u);
        EXPECT_EQ(wavOf(intact)->mChunks.numCues, 1);
        EXPECT_EQ(intact.waveFormat().loopend, 90u);
    }

    // Results are ignored on purpose: any error code will do as long as each call returns. Such a
    // test says most when it runs with a memory checker.
    auto exercise = [](const std::vector<uint8_t> &file) {
        OpenedCodec opened;
        if (opened.open(wav(), file) != ZAVI_OK)
        {
            return;
        }
        const ZAVI_CODEC_WAVEFORMAT format = opened.waveFormat();
        giveBlockBuffer(opened);
        std::vector<int16_t> out(4096);
        uint32_t got = 0;
        // Four reads of 100 frames are enough to run past the 171 of the intact file, so the end
        // of the data is covered too.
        for (int pass = 0; pass < 4 && opened.codec->read(out.data(), 100, &got) == ZAVI_OK; pass++)
        {}
        // Half the intact length is frame 85, inside the second block, so the seek has to decode
        // and drop frames.
        opened.codec->setPosition(0, format.lengthpcm / 2, ZAVI_TIMEUNIT_PCM);
        opened.codec->read(out.data(), 100, &got);
        // Byte 7 is not on a block boundary, so this tries a raw position that no frame seek would
        // produce.
        opened.codec->setPosition(0, 7, ZAVI_TIMEUNIT_RAWBYTES);
        opened.codec->read(nullptr, 100, &got);
    };
    // Starts with an empty file and stops one byte short of the whole one, which was checked
    // above.
    for (size_t length = 0; length < whole.size(); length++)
    {
        exercise(std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(length)));
    }
    for (size_t at = 0; at < whole.size(); at++)
    {
        // 0x00 and 0xFF push sizes and counts to their extremes, while flipping the top bit
        // changes the byte whatever it held.
        for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(whole[at] ^ 0x80)})
        {
            std::vector<uint8_t> corrupt = whole;
            corrupt[at] = value;
            exercise(corrupt);
        }
    }
}
