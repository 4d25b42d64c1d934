// Byte-string helpers: bounded copies that keep UTF-8 whole, the bounded formatter, comparison,
// Latin-1 widening and the 16-bit helpers.
#include "zavi_memory.h"
#include "zavi_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace
{
// "abc" followed by U+20AC, three bytes in UTF-8.
const char kAbcEuro[] = "abc\xE2\x82\xAC";

struct CopyCase
{
    const char *source;
    int size;
    const char *expected;
};

TEST(StrcpySafe, CopiesWholeSequencesOnly)
{
    const CopyCase cases[] = {
        {kAbcEuro, 5, "abc"}, // the character does not fit with the terminator
        {kAbcEuro, 6, "abc"},
        {kAbcEuro, 7, kAbcEuro}, // exactly fits
        {kAbcEuro, 64, kAbcEuro},
        {"hello", 1, ""}, // only the terminator
        {"hello", 3, "he"},
        {"\xC3\xA9\xC3\xA9", 4, "\xC3\xA9"},          // two-byte characters
        {"\xF0\x9F\x8E\xB5!", 5, "\xF0\x9F\x8E\xB5"}, // a four-byte character
    };
    for (const CopyCase &c : cases)
    {
        char buffer[64];
        memset(buffer, 'x', sizeof(buffer));
        EXPECT_EQ(ZAVI_strcpy_safe(buffer, c.source, c.size), buffer);
        EXPECT_STREQ(buffer, c.expected) << c.source << " into " << c.size;
        EXPECT_EQ(buffer[strlen(c.expected) + 1], 'x') << "wrote past the terminator";
    }
}

TEST(StrcpySafe, SizeZeroWritesNothing)
{
    char buffer[4] = {'x', 'x', 'x', 'x'};
    ZAVI_strcpy_safe(buffer, "abc", 0);
    EXPECT_EQ(buffer[0], 'x');
}

TEST(StrcatSafe, AppendsWithinTheRoomLeft)
{
    char buffer[8] = "ab";
    ZAVI_strcat_safe(buffer, "cd", sizeof(buffer));
    EXPECT_STREQ(buffer, "abcd");
    ZAVI_strcat_safe(buffer, kAbcEuro + 1, sizeof(buffer)); // "bc€" leaves room for "bc" only
    EXPECT_STREQ(buffer, "abcdbc");
}

TEST(Snprintf, ReportsTheLengthOrTheWholeRoomWhenCut)
{
    char buffer[8];
    EXPECT_EQ(ZAVI_snprintf(buffer, 4, "%s", "hello"), 4);
    EXPECT_STREQ(buffer, "hel");
    EXPECT_EQ(ZAVI_snprintf(buffer, 8, "%s", "hello"), 5);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(ZAVI_snprintf(buffer, 6, "%s", "hello"), 5); // fits exactly with its terminator
    EXPECT_EQ(ZAVI_snprintf(buffer, 5, "%s", "hello"), 5); // cut by one: the room
    EXPECT_STREQ(buffer, "hell");
    buffer[0] = 'x';
    EXPECT_EQ(ZAVI_snprintf(buffer, 0, "%s", "hello"), 0);
    EXPECT_EQ(buffer[0], 'x');
}

TEST(StrFromLatin1, WidensHighBytesToTwoByteSequences)
{
    char buffer[16];
    ZAVI_strfromlatin1(buffer, sizeof(buffer), "caf\xE9");
    EXPECT_STREQ(buffer, "caf\xC3\xA9");
    ZAVI_strfromlatin1(buffer, sizeof(buffer), "\xFF");
    EXPECT_STREQ(buffer, "\xC3\xBF");
    // Output stops while fewer than size - 2 bytes are written, so a pair is never split.
    ZAVI_strfromlatin1(buffer, 5, "ab\xE9\xE9");
    EXPECT_STREQ(buffer, "ab\xC3\xA9");
    EXPECT_TRUE(ZAVI_validate_utf8(buffer));
}

TEST(ValidateUtf8, AcceptsWellFormedAndRefusesBrokenSequences)
{
    const std::pair<const char *, bool> cases[] = {
        {"", true},
        {"plain", true},
        {kAbcEuro, true},
        {"\xF0\x9F\x8E\xB5", true},
        {"ab\xC3", false}, // ends inside a sequence
        {"\x80", false},   // a continuation byte as lead
        {"\xF8\x80\x80\x80\x80", false},
        {"\xE2\x82x", false}, // too few continuation bytes
    };
    for (const auto &[text, valid] : cases)
    {
        EXPECT_EQ(ZAVI_validate_utf8(text), valid) << text;
    }
}

TEST(Compare, ByteWiseSignedAndCaseFolded)
{
    EXPECT_EQ(ZAVI_strcmp("abc", "abc"), 0);
    EXPECT_EQ(ZAVI_strcmp("abc", "abd"), 'c' - 'd');
    EXPECT_EQ(ZAVI_strcmp("ab", "abc"), -'c');
    EXPECT_LT(ZAVI_strcmp("\xE9", "a"), 0); // bytes are signed
    EXPECT_EQ(ZAVI_strncmp("abcx", "abcy", 3), 0);
    EXPECT_NE(ZAVI_strncmp("abcx", "abcy", 4), 0);
    EXPECT_NE(ZAVI_strncmp("a", "b", 0), 0); // at least one byte is compared
    EXPECT_LT(ZAVI_stricmp("HELLO", "hellp"), 0);
    EXPECT_EQ(ZAVI_stricmp("Hello", "hELLO"), 0);
    EXPECT_NE(ZAVI_stricmp("[", "{"), 0); // only letters fold
    EXPECT_EQ(ZAVI_strnicmp("ABCx", "abcy", 3), 0);
}

TEST(Search, FindsFirstAndLastOccurrences)
{
    const char *text = "a/b/c";
    EXPECT_EQ(ZAVI_strrchr(text, '/'), text + 3);
    EXPECT_EQ(ZAVI_strrchr(text, 'x'), nullptr);
    EXPECT_EQ(ZAVI_strrchr("", 'a'), nullptr);
    EXPECT_EQ(ZAVI_strrchr(text, 0), nullptr);
    EXPECT_EQ(ZAVI_strstr(text, "b/"), text + 2);
    EXPECT_EQ(ZAVI_strstr(text, ""), text);
    EXPECT_EQ(ZAVI_strstr("ab", "abc"), nullptr);
    EXPECT_EQ(ZAVI_strstr(text, "c/"), nullptr);
    EXPECT_STREQ(ZAVI_skipwhitespace(" \t\n x"), "x");
    EXPECT_STREQ(ZAVI_skipwhitespace("\r x"), "\r x");
    char upper[] = "aZ9z";
    ZAVI_strupr(upper);
    EXPECT_STREQ(upper, "AZ9Z");
    EXPECT_EQ(ZAVI_strlen(kAbcEuro), 6u);
}

TEST(Duplicate, CopiesFromTheGlobalPool)
{
    const uint32_t before = ZAVI::globalPool()->current();
    char *copy = ZAVI_strdup(kAbcEuro);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, kAbcEuro);
    EXPECT_GT(ZAVI::globalPool()->current(), before);
    ZAVI_Memory_Free(copy);

    char16_t *wide = ZAVI_wcsdup(u"w\u00E9");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(ZAVI_wcscmp(wide, u"w\u00E9"), 0);
    ZAVI_Memory_Free(wide);
    EXPECT_EQ(ZAVI::globalPool()->current(), before);
}

#if defined(__linux__) && defined(__x86_64__)
// A text longer than 32 bits can count, laid out without the memory it spans: one mebibyte of
// 'a' mapped again and again, then a page that ends the text.
class HugeText
{
public:
    static constexpr size_t kPiece = size_t(1) << 20;
    static constexpr size_t kPieces = 4096; // 2^32 bytes
    static constexpr size_t kTail = 5;

    HugeText()
    {
        const int file = memfd_create("text", 0);
        if (file < 0)
        {
            return;
        }
        void *piece = ftruncate(file, off_t(kPiece)) == 0
                          ? mmap(nullptr, kPiece, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0)
                          : MAP_FAILED;
        bool mapped = piece != MAP_FAILED;
        if (mapped)
        {
            std::memset(piece, 'a', kPiece);
            munmap(piece, kPiece);
        }
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        mSpan = kPiece * kPieces + page;
        void *base =
            mapped ? mmap(nullptr, mSpan, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0) : MAP_FAILED;
        mBase = base == MAP_FAILED ? nullptr : static_cast<char *>(base);
        mapped = mBase != nullptr;
        for (size_t i = 0; mapped && i < kPieces; i++)
        {
            mapped = mmap(mBase + i * kPiece, kPiece, PROT_READ, MAP_SHARED | MAP_FIXED, file, 0) != MAP_FAILED;
        }
        void *tail = mapped ? mmap(mBase + kPiece * kPieces, page, PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
                            : MAP_FAILED;
        close(file);
        if (tail != MAP_FAILED)
        {
            std::memset(tail, 'a', kTail); // the page's other bytes are zero
            mText = mBase;
        }
    }
    ~HugeText()
    {
        if (mBase)
        {
            munmap(mBase, mSpan);
        }
    }
    const char *text() const { return mText; }
    static constexpr size_t length() { return kPiece * kPieces + kTail; }

private:
    char *mBase = nullptr;
    const char *mText = nullptr;
    size_t mSpan = 0;
};

TEST(Length, CountsPastFourGibibytesAndACopyThatCannotBeBoundedIsRefused)
{
    const HugeText huge;
    ASSERT_NE(huge.text(), nullptr);
    EXPECT_EQ(ZAVI_strlen(huge.text()), HugeText::length());
    EXPECT_EQ(ZAVI_strnlen(huge.text(), 100), 100u);
    EXPECT_EQ(ZAVI_strdup(huge.text()), nullptr);
}
#endif

TEST(WideStrings, CompareCopyAndNarrow)
{
    EXPECT_LT(ZAVI_wcscmp(u"ab", u"ac"), 0);
    EXPECT_GT(ZAVI_wcscmp(u"\uFFFF", u"a"), 0); // units compare unsigned
    char16_t copy[4] = {u'x', u'x', u'x', u'x'};
    ZAVI_wcsncpy(copy, u"abcdef", 3);
    EXPECT_EQ(copy[2], u'c');
    EXPECT_EQ(copy[3], u'x'); // no terminator when the count runs out
    ZAVI_wcsncpy(copy, u"z", 4);
    EXPECT_EQ(copy[0], u'z');
    EXPECT_EQ(copy[1], 0);
    EXPECT_EQ(copy[2], u'c');

    char16_t narrow[] = u"Hi\u0141!\u0100x"; // U+0100 has a low byte of 0
    ZAVI_wcsnarrow(narrow);
    EXPECT_STREQ(reinterpret_cast<const char *>(narrow), "Hi\x41!");
    ZAVI_wcsnarrow(nullptr);
}

TEST(WideStrings, FromUTF16ToUTF8)
{
    // "Ł€𝄞" with a little-endian mark, then the same big-endian with a mark, then without one.
    const uint8_t little[] = {0xFF, 0xFE, 0x41, 0x01, 0xAC, 0x20, 0x34, 0xD8, 0x1E, 0xDD, 0, 0};
    const uint8_t big[] = {0xFE, 0xFF, 0x01, 0x41, 0x20, 0xAC, 0xD8, 0x34, 0xDD, 0x1E};
    const uint8_t plain[] = {0x41, 0x01, 0xAC, 0x20};
    const char expected[] = "\xC5\x81\xE2\x82\xAC\xF0\x9D\x84\x9E";
    char text[32];
    EXPECT_STREQ(ZAVI_strfromutf16(text, sizeof(text), little, sizeof(little), false), expected);
    EXPECT_STREQ(ZAVI_strfromutf16(text, sizeof(text), big, sizeof(big), false), expected);
    EXPECT_STREQ(ZAVI_strfromutf16(text, sizeof(text), big + 2, sizeof(big) - 2, true), expected);
    EXPECT_STREQ(ZAVI_strfromutf16(text, sizeof(text), plain, sizeof(plain), false), "\xC5\x81\xE2\x82\xAC");
    // A character that does not fit whole is left out; a lone surrogate becomes U+FFFD.
    EXPECT_STREQ(ZAVI_strfromutf16(text, 5, plain, sizeof(plain), false), "\xC5\x81");
    const uint8_t lone[] = {0x00, 0xD8, 0x41, 0x00};
    EXPECT_STREQ(ZAVI_strfromutf16(text, sizeof(text), lone, sizeof(lone), false), "\xEF\xBF\xBD"
                                                                                   "A");
    EXPECT_STREQ(ZAVI_strfromutf16(text, sizeof(text), little, 1, false), "");
}

TEST(Clamp, LimitsAndKeepsNaN)
{
    EXPECT_EQ(ZAVI_CLAMP(-2.0f, -1.0f, 1.0f), -1.0f);
    EXPECT_EQ(ZAVI_CLAMP(2.0f, -1.0f, 1.0f), 1.0f);
    EXPECT_EQ(ZAVI_CLAMP(0.5f, -1.0f, 1.0f), 0.5f);
    EXPECT_TRUE(std::isnan(ZAVI_CLAMP(NAN, -1.0f, 1.0f)));
}
} // namespace
