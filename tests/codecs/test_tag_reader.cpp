// ID3 tags around a sound: tags at the start and the end of a file become the sound's tags, and
// the audio codec sees its data from position 0 past the tags that precede it.
#include "codec_fixture.h"

#include "zavi.h"

#include <cstring>
#include <string>

using namespace zavi_test;

namespace
{
class TagReader : public SoundSystemTest
{
protected:
    // Opens bytes from memory, open-only, so that the audio can be read back.
    ZAVI_SOUND *open(const std::vector<uint8_t> &file, ZAVI_MODE extra = 0)
    {
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(createFromMemory(file, ZAVI_OPENONLY | extra, &sound), ZAVI_OK);
        return sound;
    }
};

// A short WAV file whose samples count up, so that a shifted start shows.
std::vector<int16_t> kSamples = {1, 2, 3, 4, 5, 6, 7, 8};

std::vector<uint8_t> wavFile()
{
    Bytes data;
    for (int16_t s : kSamples)
    {
        data.u16(uint16_t(s));
    }
    return riffWave(Bytes().chunk("fmt ", fmtBody(1, 1, 8000, 16)).chunk("data", data.data).data);
}

void syncSafe(std::vector<uint8_t> &out, uint32_t v)
{
    for (int shift = 21; shift >= 0; shift -= 7)
    {
        out.push_back(uint8_t((v >> shift) & 0x7F));
    }
}

struct Frame
{
    std::string id;
    std::vector<uint8_t> body;
};

// An ID3v2 tag of version 2, 3 or 4, with padding bytes after the frames and, when asked, a
// footer.
std::vector<uint8_t> id3v2(int version, const std::vector<Frame> &frames, uint32_t padding = 0, bool footer = false)
{
    std::vector<uint8_t> body;
    for (const Frame &frame : frames)
    {
        body.insert(body.end(), frame.id.begin(), frame.id.end());
        const uint32_t size = uint32_t(frame.body.size());
        if (version == 2)
        {
            body.push_back(uint8_t(size >> 16));
            body.push_back(uint8_t(size >> 8));
            body.push_back(uint8_t(size));
        }
        else
        {
            if (version == 4)
            {
                syncSafe(body, size);
            }
            else
            {
                for (int shift = 24; shift >= 0; shift -= 8)
                {
                    body.push_back(uint8_t(size >> shift));
                }
            }
            body.push_back(0);
            body.push_back(0);
        }
        body.insert(body.end(), frame.body.begin(), frame.body.end());
    }
    body.resize(body.size() + padding, 0);
    std::vector<uint8_t> tag = {'I', 'D', '3', uint8_t(version), 0, uint8_t(footer ? 0x10 : 0)};
    syncSafe(tag, uint32_t(body.size()));
    tag.insert(tag.end(), body.begin(), body.end());
    if (footer)
    {
        const std::vector<uint8_t> head(tag.begin(), tag.begin() + 10);
        tag.push_back('3');
        tag.push_back('D');
        tag.push_back('I');
        tag.insert(tag.end(), head.begin() + 3, head.end());
    }
    return tag;
}

std::vector<uint8_t> text(uint8_t encoding, const std::string &value)
{
    std::vector<uint8_t> body = {encoding};
    body.insert(body.end(), value.begin(), value.end());
    return body;
}

std::vector<uint8_t> id3v1(const std::string &title, const std::string &artist, uint8_t track, uint8_t genre)
{
    std::vector<uint8_t> tag(128, 0);
    std::memcpy(tag.data(), "TAG", 3);
    std::memcpy(tag.data() + 3, title.data(), title.size());
    std::memcpy(tag.data() + 33, artist.data(), artist.size());
    std::memcpy(tag.data() + 93, "1999", 4);
    tag[97 + 29] = track;
    tag[127] = genre;
    return tag;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto &part : parts)
    {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

struct Found
{
    ZAVI_TAGTYPE type;
    ZAVI_TAGDATATYPE datatype;
    std::vector<uint8_t> data;
};

// Every tag of a name, in the list's order.
std::vector<Found> tagsNamed(ZAVI_SOUND *sound, const char *name)
{
    std::vector<Found> found;
    for (int i = 0;; i++)
    {
        ZAVI_TAG tag = {};
        if (ZAVI_Sound_GetTag(sound, name, i, &tag) != ZAVI_OK)
        {
            return found;
        }
        const uint8_t *data = static_cast<const uint8_t *>(tag.data);
        found.push_back({tag.type, tag.datatype, std::vector<uint8_t>(data, data + tag.datalen)});
    }
}

std::vector<uint8_t> zeroEnded(const std::string &value)
{
    std::vector<uint8_t> out(value.begin(), value.end());
    out.push_back(0);
    return out;
}

std::vector<int16_t> readSamples(ZAVI_SOUND *sound)
{
    std::vector<int16_t> out(64);
    unsigned int read = 0;
    const ZAVI_RESULT result = ZAVI_Sound_ReadData(sound, out.data(), unsigned(out.size() * 2), &read);
    EXPECT_TRUE(result == ZAVI_OK || result == ZAVI_ERR_FILE_EOF) << result;
    out.resize(read / 2);
    return out;
}
} // namespace

TEST_F(TagReader, LeadingID3v2TagsOfEachVersionBecomeTagsAndTheAudioStartsAfterThem)
{
    for (int version : {2, 3, 4})
    {
        SCOPED_TRACE(version);
        const std::string title = version == 2 ? "TT2" : "TIT2";
        const std::string picture = version == 2 ? "PIC" : "APIC";
        // Two tags in a row; the first padded to about 1000 bytes, with a frame the reader skips.
        std::vector<Frame> first = {{title, text(0, "Song")}, {picture, {9, 8, 7}}};
        first.push_back({version == 2 ? std::string("X\x85X") : std::string("X\x85XX"), {1, 2, 3, 4}});
        first.push_back({version == 2 ? "TP1" : "TPE1", text(3, "B\xC3\xA4nd")});
        const std::vector<uint8_t> file = join(
            {id3v2(version, first, 900), id3v2(version, {{title, text(1, std::string("\xFF\xFEX\0", 4))}}), wavFile()});

        ZAVI_SOUND *sound = open(file);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(readSamples(sound), kSamples);
        const std::vector<Found> titles = tagsNamed(sound, title.c_str());
        ASSERT_EQ(titles.size(), 2u);
        EXPECT_EQ(titles[0].type, ZAVI_TAGTYPE_ID3V2);
        EXPECT_EQ(titles[0].datatype, ZAVI_TAGDATATYPE_STRING);
        EXPECT_EQ(titles[0].data, zeroEnded("Song"));
        EXPECT_EQ(titles[1].datatype, ZAVI_TAGDATATYPE_STRING_UTF16);
        ASSERT_GE(titles[1].data.size(), 4u); // the byte-order mark leads
        EXPECT_EQ(std::vector<uint8_t>(titles[1].data.begin(), titles[1].data.begin() + 4),
                  (std::vector<uint8_t>{0xFF, 0xFE, 'X', 0}));
        const std::vector<Found> band = tagsNamed(sound, version == 2 ? "TP1" : "TPE1");
        ASSERT_EQ(band.size(), 1u);
        EXPECT_EQ(band[0].datatype, ZAVI_TAGDATATYPE_STRING_UTF8);
        const std::vector<Found> pictures = tagsNamed(sound, picture.c_str());
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_EQ(pictures[0].datatype, ZAVI_TAGDATATYPE_BINARY);
        EXPECT_EQ(pictures[0].data, (std::vector<uint8_t>{9, 8, 7}));
        int count = 0;
        ASSERT_EQ(ZAVI_Sound_GetNumTags(sound, &count, nullptr), ZAVI_OK);
        EXPECT_EQ(count, 4); // the frame with a byte outside ASCII is not one
        EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    }
}

TEST_F(TagReader, TrailingID3v1AndFooteredID3v2TagsAreReadBackwards)
{
    const std::vector<uint8_t> file =
        join({wavFile(), id3v2(4, {{"TALB", text(0, "Far")}}, 0, true), id3v1("Last", "Someone", 7, 17)});
    ZAVI_SOUND *sound = open(file);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(readSamples(sound), kSamples);
    const struct
    {
        const char *name;
        std::string value;
    } expected[] = {{"TITLE", "Last"}, {"ARTIST", "Someone"}, {"YEAR", "1999"},
                    {"TRACK", "7"},    {"GENRE", "17"},       {"TALB", "Far"}};
    for (const auto &e : expected)
    {
        const std::vector<Found> found = tagsNamed(sound, e.name);
        ASSERT_EQ(found.size(), 1u) << e.name;
        EXPECT_EQ(found[0].data, zeroEnded(e.value)) << e.name;
    }
    EXPECT_TRUE(tagsNamed(sound, "ALBUM").empty()); // an empty field gives no tag
    EXPECT_TRUE(tagsNamed(sound, "COMMENT").empty());
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}

TEST_F(TagReader, SkippingTagsOrDamagedTagsLeaveTheFileAsItIs)
{
    // With the scan skipped the leading tag is not the WAV codec's data: no codec takes the file.
    const std::vector<uint8_t> tagged = join({id3v2(3, {{"TIT2", text(0, "x")}}), wavFile()});
    ZAVI_SOUND *sound = nullptr;
    EXPECT_NE(createFromMemory(tagged, ZAVI_OPENONLY | ZAVI_SKIPTAGS, &sound), ZAVI_OK);

    // A tag whose size runs past the file, and one whose frame claims more than the file holds:
    // the scan fails, the file's start stays, and the sound is whatever the probe makes of it.
    std::vector<uint8_t> huge = id3v2(3, {{"TIT2", text(0, "x")}});
    huge[6] = 0x7F;
    std::vector<uint8_t> frame = id3v2(3, {{"TIT2", text(0, "x")}});
    frame[14] = 0x7F; // frame size 0x7F000002: over the 1 MB a frame may have
    for (const auto &bad : {huge, frame})
    {
        sound = nullptr;
        if (createFromMemory(join({bad, wavFile()}), ZAVI_OPENONLY, &sound) == ZAVI_OK)
        {
            EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
        }
    }

    // A file of nothing but a short ID3v1 block: too short for either end, no tags, no crash.
    EXPECT_NE(createFromMemory({'T', 'A', 'G', 1, 2}, ZAVI_OPENONLY, &sound), ZAVI_OK);
}

TEST_F(TagReader, AnMP3TaggedByLameHasItsTagsAndPlaysTheSameAsWithoutThem)
{
    const std::string wav = workFile("tagged_source.wav");
    const std::string plain = workFile("tagged_plain.mp3");
    const std::string tagged = workFile("tagged_id3.mp3");
    if (!runTool("sox -n -r 44100 -c 1 '" + wav + "' synth 0.3 sine 440") ||
        !runTool("lame --quiet -t '" + wav + "' '" + plain + "'") ||
        !runTool("lame --quiet -t --id3v2-only --tt Tagged --ta Someone '" + wav + "' '" + tagged + "'"))
    {
        GTEST_SKIP() << "sox or lame is not installed";
    }
    std::vector<std::vector<int16_t>> decoded;
    for (const std::string &path : {plain, tagged})
    {
        ZAVI_SOUND *sound = nullptr;
        ASSERT_EQ(ZAVI_System_CreateSound(system, path.c_str(), ZAVI_OPENONLY, nullptr, &sound), ZAVI_OK) << path;
        std::vector<int16_t> all;
        for (std::vector<int16_t> part = readSamples(sound); !part.empty(); part = readSamples(sound))
        {
            all.insert(all.end(), part.begin(), part.end());
        }
        decoded.push_back(all);
        if (path == tagged)
        {
            const std::vector<Found> title = tagsNamed(sound, "TIT2");
            ASSERT_EQ(title.size(), 1u);
            EXPECT_EQ(title[0].datatype, ZAVI_TAGDATATYPE_STRING_UTF16);
            char name[32] = {};
            ASSERT_EQ(ZAVI_Sound_GetName(sound, name, sizeof(name)), ZAVI_OK);
            EXPECT_STREQ(name, "Tagged"); // the title names the sound
            EXPECT_EQ(tagsNamed(sound, "TPE1").size(), 1u);
        }
        EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    }
    EXPECT_FALSE(decoded[0].empty());
    EXPECT_EQ(decoded[0], decoded[1]);
}
