// Playlists through the public interface: every form, written here, opens as a playlist sound
// whose tags list its entries in file order; files that are no playlist, or are cut short, do not.
#include "codec_fixture.h"

#include "zavi.h"

#include <cstring>

using namespace zavi_test;

namespace
{
// A tag as the test expects it: an integer, or a text compared with its stored terminator.
struct Tag
{
    std::string name;
    ZAVI_TAGDATATYPE type;
    // Held without the terminator, which expectTags adds before it compares. An integer tag leaves
    // this empty, and it is then not looked at.
    std::string text;
    // Read only when the type is ZAVI_TAGDATATYPE_INT; the text helper leaves it out of its
    // braces, so it stays 0 there.
    int32_t number = 0;
};

Tag text(const char *name, const char *value, ZAVI_TAGDATATYPE type = ZAVI_TAGDATATYPE_STRING)
{
    return {name, type, value};
}
Tag utf8(const char *name, const char *value) { return text(name, value, ZAVI_TAGDATATYPE_STRING_UTF8); }
Tag number(const char *name, int32_t value) { return {name, ZAVI_TAGDATATYPE_INT, "", value}; }

// GoogleTest builds a new fixture object for each test, so no test sees the sounds or the system
// of another.
class Playlist : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(system, 16, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
    }
    void TearDown() override { EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK); }

    // Writes the content byte for byte under the given name and hands back the result unchecked,
    // so that tests of refused files can use it too. The name matters as much as the content: for
    // a list without a header, its ending decides whether it opens.
    ZAVI_RESULT open(const std::string &name, const std::string &content, ZAVI_SOUND **sound)
    {
        const std::string path = workFile(name);
        writeFile(path, std::vector<uint8_t>(content.begin(), content.end()));
        return ZAVI_System_CreateSound(system, path.c_str(), ZAVI_DEFAULT, nullptr, sound);
    }

    ZAVI_SYSTEM *system = nullptr;
};

// Compares the whole list, order included. ASSERT_ macros need a function that returns void, and
// they leave only this helper: the caller goes on after a failure and still releases its sound.
void expectTags(ZAVI_SOUND *sound, const std::vector<Tag> &expected)
{
    // No list has -1 entries, so a call that left the count unwritten could not pass for an empty
    // list.
    int count = -1;
    ASSERT_EQ(ZAVI_Sound_GetNumTags(sound, &count, nullptr), ZAVI_OK);
    // Must hold before the loop, which indexes the expected tags by the sound's count.
    ASSERT_EQ(count, int(expected.size()));
    for (int i = 0; i < count; i++)
    {
        SCOPED_TRACE(i);
        ZAVI_TAG tag = {};
        // With no name given, the index runs over all tags rather than those of one name, which is
        // what makes the order testable.
        ASSERT_EQ(ZAVI_Sound_GetTag(sound, nullptr, i, &tag), ZAVI_OK);
        const Tag &want = expected[size_t(i)];
        EXPECT_EQ(tag.type, ZAVI_TAGTYPE_PLAYLIST);
        EXPECT_STREQ(tag.name, want.name.c_str());
        EXPECT_EQ(tag.datatype, want.type);
        if (want.type == ZAVI_TAGDATATYPE_INT)
        {
            // Fatal, because the copy below reads four bytes whatever the tag holds.
            ASSERT_EQ(tag.datalen, 4u);
            int32_t value = 0;
            std::memcpy(&value, tag.data, 4);
            EXPECT_EQ(value, want.number);
        }
        else
        {
            // The stored length counts the terminator: "a.mp3" takes 6 bytes, and the empty FILE
            // of list.pls takes 1.
            ASSERT_EQ(tag.datalen, want.text.size() + 1);
            // Built from pointer and length, so the terminator is compared as well and a missing
            // one does not lead to a read past the data.
            EXPECT_EQ(std::string(static_cast<const char *>(tag.data), tag.datalen), want.text + '\0');
        }
    }
}
} // namespace

TEST_F(Playlist, EveryFormBecomesTagsInFileOrder)
{
    const struct
    {
        // The ending is part of the case: lone_cr.pls has no header and opens by its name, while
        // entry.txt and crlf.txt open by their header alone.
        const char *name;
        std::string content;
        // Lines that give no tag are simply absent here, such as NumberOfEntries and Version in
        // list.pls. In entry.txt, ignored.mp3 is absent because no #EXTINF precedes it, while
        // x.mp3 is found past a blank line and loses its leading spaces.
        std::vector<Tag> tags;
    } cases[] = {
        // Plain lists, read only because of the name; the last line needs no line end.
        {"plain.m3u",
         "a.mp3\n# comment\n[x]\n  b.ogg\r\nc.wav",
         {text("FILE", "a.mp3"), text("FILE", "b.ogg"), text("FILE", "c.wav")}},
        {"lone_cr.pls", "one.wav\rtwo.wav\r", {text("FILE", "one.wav"), text("FILE", "two.wav")}},
        // Extended M3U: a colon without #EXTINF stays within its line, the entry after it is read.
        {"extended.m3u",
         "#EXTM3U\n#EXTINF:123, Artist - Song\nsong.mp3\n#EXTVLCOPT:x\n#EXTINF:-1,\nradio.ogg\n#PLAYLIST:end",
         {number("LENGTH", 123), text("TITLE", "Artist - Song"), text("FILE", "song.mp3"), number("LENGTH", -1),
          text("TITLE", "No title"), text("FILE", "radio.ogg")}},
        {"no_colon.m3u",
         "#EXTM3U\r\n#EXTGENRE\r\n#EXTINF:7,T\r\nlast.mp3",
         {number("LENGTH", 7), text("TITLE", "T"), text("FILE", "last.mp3")}},
        {"entry.txt",
         "#EXTM3U\nignored.mp3\n#EXTINF:5,A\n\n  x.mp3\n",
         {number("LENGTH", 5), text("TITLE", "A"), text("FILE", "x.mp3")}},
        // PLS with either line end; an empty value does not take the next line.
        {"list.pls",
         "[playlist]\nNumberOfEntries=2\nFile1=http://a/x\nTitle1=First\nLength1=-1\nFile2=\nTitle2=Second\nVersion=2",
         {text("FILE", "http://a/x"), text("TITLE", "First"), number("LENGTH", -1), text("FILE", ""),
          text("TITLE", "Second")}},
        {"crlf.txt", "[Playlist]\r\nfile1=y.mp3\r\nLength1=60\r\n", {text("FILE", "y.mp3"), number("LENGTH", 60)}},
        // ASX and WAX: entries, references, and other elements by their names.
        {"list.asx",
         "<ASX version=\"3.0\">\n<Title>Radio</Title>\n<Entry>\n<Ref href=\"http://s/1\"/>\n"
         "<Duration value=\"00:01\"/>\n</Entry>\n<Entry><Ref href=\"two.wma\"></Ref>\n<LOGO HREF=\"l.png\" "
         "/></Entry>\n</ASX>",
         {utf8("TITLE", "Radio"), utf8("ENTRY", ""), utf8("FILE", "http://s/1"), utf8("DURATION", "00:01"),
          utf8("ENTRY", ""), utf8("FILE", "two.wma"), utf8("LOGO", "l.png")}},
        // WPL: the head before the sequence gives nothing.
        {"list.wpl",
         "<?wpl version=\"1.0\"?>\n<smil><head><title>Mine</title></head>\n<body><seq>\n"
         "<media src=\"C:\\m\\a.wma\"/>\n<media src=\"b.mp3\"/>\n</seq></body></smil>\n",
         {utf8("FILE", "C:\\m\\a.wma"), utf8("FILE", "b.mp3")}},
        // The XML form: entries from the first ENTRY PLAYSTRING on, without their "file:".
        {"list.xml",
         "<?xml version=\"1.0\"?>\n<List><Name>skip</Name>\n<ENTRY PLAYSTRING=\"file:d:\\a.mp3\"/>\n"
         "<TITLE>A</TITLE>\n<ENTRY PLAYSTRING=\"b.mp3\"></ENTRY>\n<Note>cut off",
         {text("FILE", "d:\\a.mp3"), text("TITLE", "A"), text("FILE", "b.mp3"), text("NOTE", "cut off")}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        ZAVI_SOUND *sound = nullptr;
        // Fatal, since the checks below need a sound; the cases after a failed one are then not
        // run.
        ASSERT_EQ(open(c.name, c.content, &sound), ZAVI_OK);
        ZAVI_SOUND_TYPE type = ZAVI_SOUND_TYPE_UNKNOWN;
        ASSERT_EQ(ZAVI_Sound_GetFormat(sound, &type, nullptr, nullptr, nullptr), ZAVI_OK);
        EXPECT_EQ(type, ZAVI_SOUND_TYPE_PLAYLIST);
        expectTags(sound, c.tags);
        EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    }
}

TEST_F(Playlist, LongTextsAreCutAt511Characters)
{
    // Longer than the limit, so that the cut shows: 511 characters remain, stored in 512 bytes
    // with the terminator.
    const std::string longPath(700, 'p');
    ZAVI_SOUND *sound = nullptr;
    ASSERT_EQ(open("long.m3u", longPath + "\n", &sound), ZAVI_OK);
    expectTags(sound, {text("FILE", longPath.substr(0, 511).c_str())});
    EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
}

TEST_F(Playlist, WhatIsNoPlaylistOrIsCutShortDoesNotOpen)
{
    const struct
    {
        const char *name;
        // One fault is enough to refuse a file: binary.m3u begins with a good entry, and
        // long_head.m3u has the right name and header but a first line of 607 characters.
        std::string content;
        ZAVI_RESULT result;
    } cases[] = {
        {"text.txt", "a.mp3\nb.mp3\n", ZAVI_ERR_FORMAT},                  // no header, no playlist name
        {"text.M3U", "a.mp3\n", ZAVI_ERR_FORMAT},                         // the ending is matched exactly
        {"binary.m3u", "ok.mp3\n\xff\xfe\x80garbage\n", ZAVI_ERR_FORMAT}, // not UTF-8
        {"empty.m3u", "  \n\r\n", ZAVI_ERR_FORMAT},
        {"long_head.m3u", "#EXTM3U" + std::string(600, ' ') + "\nx.mp3\n", ZAVI_ERR_FORMAT},
        {"cut.asx", "<ASX VERSION=\"3.0\"", ZAVI_ERR_FORMAT},                // the first element never closes
        {"cut.wpl", "<?wpl version=\"1.0\"?><smil><head>", ZAVI_ERR_FORMAT}, // no sequence
        {"other.xml", "<?xml version=\"1.0\"?><doc><p>text</p></doc>", ZAVI_ERR_FORMAT},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        ZAVI_SOUND *sound = nullptr;
        EXPECT_EQ(open(c.name, c.content, &sound), c.result);
        // A refused file hands out no sound, so there is nothing to release.
        EXPECT_EQ(sound, nullptr);
    }
}

TEST_F(Playlist, AListInMemoryNeedsItsHeader)
{
    const std::string pls = "[playlist]\nFile1=m.mp3\n";
    const std::string plain = "m.mp3\n";
    // Loops over pointers so that the address tells below which of the two texts is being tried.
    for (const std::string *content : {&pls, &plain})
    {
        ZAVI_CREATESOUNDEXINFO info = {};
        info.cbsize = sizeof(info);
        // The length must be given, as a bare pointer does not tell where the block ends: 23 bytes
        // with the header, 6 without.
        info.length = unsigned(content->size());
        ZAVI_SOUND *sound = nullptr;
        const ZAVI_RESULT result = ZAVI_System_CreateSound(system, content->data(), ZAVI_OPENMEMORY, &info, &sound);
        if (content == &pls)
        {
            ASSERT_EQ(result, ZAVI_OK);
            expectTags(sound, {text("FILE", "m.mp3")});
            EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
        }
        else
        {
            EXPECT_EQ(result, ZAVI_ERR_FORMAT); // a block of memory has no name to tell a list by
        }
    }
}

TEST_F(Playlist, ItsDataCannotBeReadInAnyMode)
{
    const std::string m3u = "#EXTM3U\n#EXTINF:1,Artist - Title\nlayer3.mp3\n";
    // The list itself opens in each mode; only reading from it is refused.
    for (ZAVI_MODE mode : {ZAVI_CREATESAMPLE, ZAVI_CREATECOMPRESSEDSAMPLE, ZAVI_CREATESTREAM})
    {
        SCOPED_TRACE(mode);
        ZAVI_CREATESOUNDEXINFO info = {};
        info.cbsize = sizeof(info);
        info.length = unsigned(m3u.size());
        info.suggestedsoundtype = ZAVI_SOUND_TYPE_PLAYLIST;
        ZAVI_SOUND *sound = nullptr;
        ASSERT_EQ(ZAVI_System_CreateSound(system, m3u.data(), ZAVI_OPENMEMORY | mode, &info, &sound), ZAVI_OK);
        char buffer[64];
        // Starts at a value other than 0, so that the check below proves the failing call wrote
        // the count.
        unsigned int read = 7;
        EXPECT_EQ(ZAVI_Sound_ReadData(sound, buffer, sizeof(buffer), &read), ZAVI_ERR_NOT_SUPPORTED);
        EXPECT_EQ(read, 0u);
        EXPECT_EQ(ZAVI_Sound_Release(sound), ZAVI_OK);
    }
}
