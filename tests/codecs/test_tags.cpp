// The tag list: terminators, unique tags, reading updated tags in turn, merging, and values that
// a reader holds while another thread changes them.
#include "sound/zavi_metadata.h"

#include "../effects/effect_harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

using namespace ZAVI;

namespace
{
// Every test starts with an empty list of its own and releases it at the end, so no tag carries
// over between cases. Values go in through add or addText and are read back with getTag. An index
// from 0 upwards picks a tag by its position among those of the given name, a null name matches
// any tag, and -1 takes the next tag marked updated. A read with -1 clears that mark, so the order
// of reads within a test is part of what it checks.
struct Tags : ::testing::Test
{
    Metadata *list = nullptr;
    void SetUp() override { ASSERT_EQ(Metadata::create(&list), ZAVI_OK); }
    void TearDown() override { Metadata::release(list); }

    // The length passed leaves out the terminator, so the list has to supply it. The result is
    // handed back instead of asserted, so that a test can also expect a failure.
    ZAVI_RESULT addText(const char *name, const char *text, bool unique, ZAVI_TAGTYPE type = ZAVI_TAGTYPE_ID3V2)
    {
        return list->add(type, name, text, uint32_t(std::strlen(text)), ZAVI_TAGDATATYPE_STRING_UTF8, unique);
    }
};
} // namespace

TEST_F(Tags, TextsAreStoredWithTheirTerminatorOnce)
{
    const struct
    {
        ZAVI_TAGDATATYPE type;
        // Texts with zero bytes inside are built with an explicit length, since a string made from
        // a plain literal stops at the first zero.
        std::string data;
        // Expected datalen in bytes, terminator included: UTF-8 "abc" grows from 3 to 4, and four
        // bytes of UTF-16 grow by a two-byte terminator to 6. Text already terminated, binary data
        // and integers keep their size.
        uint32_t stored;
    } cases[] = {
        {ZAVI_TAGDATATYPE_STRING_UTF8, "abc", 4},
        {ZAVI_TAGDATATYPE_STRING, std::string("abc\0", 4), 4}, // already terminated
        {ZAVI_TAGDATATYPE_STRING_UTF16, std::string("a\0b\0", 4), 6},
        {ZAVI_TAGDATATYPE_STRING_UTF16BE, std::string("\0a\0\0", 4), 4},
        {ZAVI_TAGDATATYPE_BINARY, "abc", 3},
        {ZAVI_TAGDATATYPE_INT, std::string("\1\0\0\0", 4), 4},
    };
    int32_t index = 0;
    for (const auto &c : cases)
    {
        SCOPED_TRACE(index);
        ASSERT_EQ(list->add(ZAVI_TAGTYPE_ID3V2, "t", c.data.data(), uint32_t(c.data.size()), c.type, false), ZAVI_OK);
        ZAVI_TAG tag = {};
        // The adds are not unique, so the shared name still makes a new tag each time, and the
        // running index over the whole list finds the one just added.
        ASSERT_EQ(list->getTag(nullptr, index++, &tag), ZAVI_OK);
        EXPECT_EQ(tag.datalen, c.stored);
        EXPECT_EQ(std::memcmp(tag.data, c.data.data(), c.data.size()), 0);
        // Covers just the bytes added behind the input; the loop is empty where the stored size
        // equals the given one.
        for (uint32_t i = uint32_t(c.data.size()); i < c.stored; i++)
        {
            EXPECT_EQ(static_cast<const uint8_t *>(tag.data)[i], 0);
        }
        EXPECT_EQ(tag.datatype, c.type);
    }
}

TEST_F(Tags, UniqueTagsKeepOneNodePerNameAndType)
{
    ASSERT_EQ(addText("TITLE", "first", true), ZAVI_OK);
    ASSERT_EQ(addText("TITLE", "second", true), ZAVI_OK);
    // The type counts as part of the key when adding, so this makes a second TITLE instead of
    // replacing "second".
    ASSERT_EQ(addText("TITLE", "other type", true, ZAVI_TAGTYPE_SHOUTCAST), ZAVI_OK);
    ASSERT_EQ(addText("ARTIST", "a", false), ZAVI_OK);
    ASSERT_EQ(addText("ARTIST", "b", false), ZAVI_OK);
    int32_t count = 0;
    int32_t updated = 0;
    ASSERT_EQ(list->getNumTags(&count, &updated), ZAVI_OK);
    // Two TITLE tags of different types and two ARTIST tags; the second TITLE call replaced a
    // value and added nothing.
    EXPECT_EQ(count, 4);
    ZAVI_TAG tag = {};
    ASSERT_EQ(list->getTag("TITLE", 0, &tag), ZAVI_OK);
    EXPECT_STREQ(static_cast<const char *>(tag.data), "second");
    ASSERT_EQ(list->getTag("ARTIST", 1, &tag), ZAVI_OK);
    EXPECT_STREQ(static_cast<const char *>(tag.data), "b");
    EXPECT_EQ(list->getTag("ARTIST", 2, &tag), ZAVI_ERR_TAG_NOT_FOUND);
    EXPECT_EQ(list->getTag(nullptr, 4, &tag), ZAVI_ERR_TAG_NOT_FOUND);
    EXPECT_EQ(list->getTag("ALBUM", 0, &tag), ZAVI_ERR_TAG_NOT_FOUND);
}

TEST_F(Tags, UpdatedTagsAreReadInTurnAndCounted)
{
    ZAVI_TAG tag = {};
    EXPECT_EQ(list->getTag(nullptr, -1, &tag), ZAVI_ERR_TAG_NOT_FOUND); // empty
    ASSERT_EQ(addText("A", "1", false), ZAVI_OK);
    ASSERT_EQ(addText("B", "2", false), ZAVI_OK);
    ASSERT_EQ(addText("C", "3", true), ZAVI_OK);
    ASSERT_EQ(list->getTag(nullptr, -1, &tag), ZAVI_OK);
    EXPECT_STREQ(tag.name, "A");
    // The copy handed out still says updated, while the mark in the list is already cleared, as
    // the count of 2 below shows.
    EXPECT_TRUE(tag.updated);
    int32_t count = 0;
    int32_t updated = 0;
    ASSERT_EQ(list->getNumTags(&count, &updated), ZAVI_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(updated, 2);
    ASSERT_EQ(list->getTag(nullptr, -1, &tag), ZAVI_OK);
    EXPECT_STREQ(tag.name, "B");
    ASSERT_EQ(list->getTag(nullptr, -1, &tag), ZAVI_OK);
    EXPECT_STREQ(tag.name, "C");
    // The list still holds three tags, but no mark is left to read.
    EXPECT_EQ(list->getTag(nullptr, -1, &tag), ZAVI_ERR_TAG_NOT_FOUND);
    // The same value again marks the tag updated without a new copy.
    ASSERT_EQ(addText("C", "3", true), ZAVI_OK);
    ASSERT_EQ(list->getTag("C", -1, &tag), ZAVI_OK);
    EXPECT_STREQ(static_cast<const char *>(tag.data), "3");
    ASSERT_EQ(list->getTag("C", 0, &tag), ZAVI_OK);
    EXPECT_FALSE(tag.updated);
}

TEST_F(Tags, MergeMovesTagsAndUniqueOnesUpdateByNameAlone)
{
    ASSERT_EQ(addText("TITLE", "old", false, ZAVI_TAGTYPE_ID3V1), ZAVI_OK);
    Metadata source;
    ASSERT_EQ(source.add(ZAVI_TAGTYPE_SHOUTCAST, "TITLE", "new", 3, ZAVI_TAGDATATYPE_STRING_UTF8, true), ZAVI_OK);
    ASSERT_EQ(source.add(ZAVI_TAGTYPE_SHOUTCAST, "URL", "u", 1, ZAVI_TAGDATATYPE_STRING_UTF8, false), ZAVI_OK);
    ASSERT_EQ(list->merge(&source), ZAVI_OK);
    int32_t count = 0;
    source.getNumTags(&count, nullptr);
    EXPECT_EQ(count, 0);
    list->getNumTags(&count, nullptr);
    EXPECT_EQ(count, 2);
    ZAVI_TAG tag = {};
    ASSERT_EQ(list->getTag("TITLE", 0, &tag), ZAVI_OK);
    // The tag already in the list takes the new value but keeps its own type.
    EXPECT_EQ(tag.type, ZAVI_TAGTYPE_ID3V1);
    EXPECT_STREQ(static_cast<const char *>(tag.data), "new");
    EXPECT_EQ(tag.datalen, 4u); // the merged length counted the terminator already
}

TEST_F(Tags, AValueHandedOutSurvivesAnUpdateUntilTheNextRead)
{
    ASSERT_EQ(addText("StreamTitle", "first song", true, ZAVI_TAGTYPE_SHOUTCAST), ZAVI_OK);
    ZAVI_TAG held = {};
    ASSERT_EQ(list->getTag("StreamTitle", 0, &held), ZAVI_OK);
    ASSERT_EQ(addText("StreamTitle", "second song", true, ZAVI_TAGTYPE_SHOUTCAST), ZAVI_OK);
    // Two updates follow the read, so the held pointer has to outlive more than one replacement.
    ASSERT_EQ(addText("StreamTitle", "third song", true, ZAVI_TAGTYPE_SHOUTCAST), ZAVI_OK);
    EXPECT_STREQ(static_cast<const char *>(held.data), "first song");
    ZAVI_TAG now = {};
    ASSERT_EQ(list->getTag("StreamTitle", -1, &now), ZAVI_OK);
    EXPECT_STREQ(static_cast<const char *>(now.data), "third song");
}

TEST_F(Tags, RunningOutOfMemoryLeavesTheListAsItWas)
{
    ASSERT_EQ(addText("TITLE", "kept", true), ZAVI_OK);
    {
        ZAVI::test::RefuseAllocations refuse;
        // Replacing a value needs a new copy, and when that fails the old value has to stay, which
        // the read of "kept" confirms.
        EXPECT_EQ(addText("TITLE", "lost", true), ZAVI_ERR_OUT_OF_MEMORY);
        EXPECT_EQ(addText("ALBUM", "lost", false), ZAVI_ERR_OUT_OF_MEMORY);
    }
    {
        // The node is made, its name copy fails.
        ZAVI::test::RefuseAllocations refuse(1);
        EXPECT_EQ(addText("ALBUM", "lost", false), ZAVI_ERR_OUT_OF_MEMORY);
    }
    int32_t count = 0;
    list->getNumTags(&count, nullptr);
    // A node whose name could not be copied must not stay linked, so TITLE alone is counted.
    EXPECT_EQ(count, 1);
    ZAVI_TAG tag = {};
    ASSERT_EQ(list->getTag("TITLE", 0, &tag), ZAVI_OK);
    EXPECT_STREQ(static_cast<const char *>(tag.data), "kept");
}

TEST_F(Tags, AReaderAndAWriterOnTwoThreadsNeverSeeAHalfChangedTag)
{
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; i++)
        {
            const std::string title = "title " + std::to_string(i);
            addText("StreamTitle", title.c_str(), true, ZAVI_TAGTYPE_SHOUTCAST);
        }
        done = true;
    });
    int reads = 0;
    // The second condition covers a writer that finishes before the first successful read, so at
    // least one value is checked.
    while (!done || reads == 0)
    {
        ZAVI_TAG tag = {};
        if (list->getTag("StreamTitle", 0, &tag) == ZAVI_OK)
        {
            reads++;
            const std::string text(static_cast<const char *>(tag.data));
            EXPECT_EQ(text.rfind("title ", 0), 0u);
            // Text and length have to come from the same update: "title 9" has length 8 and "title
            // 10" has 9, so a mix of the two would show.
            EXPECT_EQ(tag.datalen, text.size() + 1);
        }
    }
    // The loop uses EXPECT, which does not return from the test; leaving without this join would
    // destroy a joinable thread and end the program.
    writer.join();
}
