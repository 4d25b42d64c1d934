// Result texts: every code has its own, fixed text; codes out of range share one.
#include "zavi_errors.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

// Checks the lookup from result code to text at both ends of its range, for the exact wording of
// some texts, and for texts that are distinct and constant over codes 0 to 81.
TEST(ErrorString, CodesAtTheEdgesOfTheTable)
{
    EXPECT_STREQ(ZAVI_ErrorString(ZAVI_OK), "No errors.");
    EXPECT_STREQ(ZAVI_ErrorString(ZAVI_ERR_LENGTH_TOO_LONG), "The length provided exceeds the allowable limit.");
    EXPECT_STREQ(ZAVI_ErrorString(static_cast<ZAVI_RESULT>(82)), "Unknown error.");
    EXPECT_STREQ(ZAVI_ErrorString(static_cast<ZAVI_RESULT>(-1)), "Unknown error.");
}

TEST(ErrorString, TextsKeepTheirDoubleBlanks)
{
    EXPECT_STREQ(ZAVI_ErrorString(ZAVI_ERR_DMA_FAILURE), "DMA Failure.  See debug output for more information.");
    EXPECT_STREQ(
        ZAVI_ErrorString(ZAVI_ERR_FILE_SEEK),
        "Couldn't perform seek operation.  This is a limitation of the medium (ie netstreams) or the file format.");
    EXPECT_STREQ(ZAVI_ErrorString(ZAVI_ERR_FILE_EOF),
                 "End of file unexpectedly reached while trying to read essential data (truncated?).");
    EXPECT_STREQ(ZAVI_ErrorString(ZAVI_ERR_OUT_OF_MEMORY), "Not enough memory or resources.");
}

TEST(ErrorString, EveryCodeHasItsOwnConstantText)
{
    std::set<std::string> texts;
    for (int code = 0; code <= 81; code++)
    {
        const char *text = ZAVI_ErrorString(static_cast<ZAVI_RESULT>(code));
        ASSERT_NE(text, nullptr);
        // EXPECT_EQ on two char pointers compares addresses, not characters, so a text built anew
        // in another buffer on each call would fail here.
        EXPECT_EQ(text, ZAVI_ErrorString(static_cast<ZAVI_RESULT>(code))) << code;
        EXPECT_STRNE(text, "Unknown error.") << code;
        texts.insert(text);
    }
    // The set drops duplicates: two codes with one text would leave 81 entries for the 82 codes.
    EXPECT_EQ(texts.size(), 82u);
}
