// The public headers as a C++ host sees them, checked against what the C compiler made of them.
#include <gtest/gtest.h>

#include "zavi.hpp"
#include "zavi_all_headers.h"

// Compares error strings and record sizes seen by C++ with those reported by functions compiled as
// C. Sizes are matched by index alone, so both sides expand the same ZAVI_PUBLIC_RECORDS list.
extern "C" const char *zavi_headers_c_error_string(int code);
extern "C" size_t zavi_headers_c_record_size(int which);

namespace
{
TEST(Headers, ErrorStringsFromBothLanguages)
{
    struct Case
    {
        int code;
        const char *text;
    };
    const Case cases[] = {
        {0, "No errors."},
        {81, "The length provided exceeds the allowable limit."},
        {82, "Unknown error."},
        {-1, "Unknown error."},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.code);
        // The cast lets codes outside the named results, such as -1, reach the lookup.
        EXPECT_STREQ(ZAVI_ErrorString(static_cast<ZAVI_RESULT>(c.code)), c.text);
        EXPECT_STREQ(zavi_headers_c_error_string(c.code), c.text);
    }
}

TEST(Headers, RecordsHaveOneLayoutInCAndCpp)
{
    struct Record
    {
        const char *name;
        size_t size;
    };
#define ZAVI_RECORD_ENTRY(record) {#record, sizeof(record)},
    const Record records[] = {ZAVI_PUBLIC_RECORDS(ZAVI_RECORD_ENTRY)};
#undef ZAVI_RECORD_ENTRY
    const int count = static_cast<int>(sizeof(records) / sizeof(records[0]));
    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ(zavi_headers_c_record_size(i), records[i].size) << records[i].name;
    }
    // One index past the end must give 0, which shows that the C table has no further entries.
    EXPECT_EQ(zavi_headers_c_record_size(count), 0u);
}
} // namespace
