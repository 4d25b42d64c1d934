// The public headers as a C++ host sees them, checked against what the C compiler made of them.
#include <gtest/gtest.h>

#include <cstring>

#include "zavi.hpp"
#include "zavi_all_headers.h"

// Checks that C and C++ agree on the error strings and on the size of each public record. The C
// side answers through two linked functions, and records are identified to it only by their
// position.
extern "C" const char *zavi_headers_c_error_string(int code);
extern "C" size_t zavi_headers_c_record_size(int which);

namespace
{
struct ErrorCase
{
    int code;
    const char *text;
};

TEST(Headers, ErrorStringsFromBothLanguages)
{
    const ErrorCase cases[] = {
        {0, "No errors."},
        {81, "The length provided exceeds the allowable limit."},
        {82, "Unknown error."},
        {-1, "Unknown error."},
        {ZAVI_RESULT_FORCEINT, "Unknown error."},
    };
    for (const ErrorCase &c : cases)
    {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(ZAVI_ErrorString(static_cast<ZAVI_RESULT>(c.code)), c.text);
        EXPECT_STREQ(zavi_headers_c_error_string(c.code), c.text);
    }
}

TEST(Headers, RecordsHaveOneLayoutInCAndCpp)
{
    // Written out by hand, so the order must follow ZAVI_PUBLIC_RECORDS: a record inserted there
    // shifts the later indices and has to be inserted here too.
    const size_t sizes[] = {
        sizeof(ZAVI_ERROR_REPORT),
        sizeof(ZAVI_GUID),
        sizeof(ZAVI_3D_ATTRIBUTES),
        sizeof(ZAVI_DSP_PARAMETER_OVERALLGAIN),
        sizeof(ZAVI_DSP_PARAMETER_3DATTRIBUTES),
        sizeof(ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI),
        sizeof(ZAVI_DSP_PARAMETER_ATTENUATION_RANGE),
        sizeof(ZAVI_DSP_PARAMETER_SIDECHAIN),
        sizeof(ZAVI_DSP_PARAMETER_SPECTRUM),
        sizeof(ZAVI_DSP_PARAMETER_DYNAMIC_RESPONSE),
        sizeof(ZAVI_DSP_PARAMETER_LOUDNESS),
        sizeof(ZAVI_DSP_PARAMETER_LOUDNESS_WEIGHTS),
    };
    for (size_t i = 0; i < sizeof(sizes) / sizeof(sizes[0]); ++i)
    {
        // The size alone does not tell which record differs, so the index goes into the failure
        // message.
        SCOPED_TRACE(i);
        EXPECT_EQ(zavi_headers_c_record_size(static_cast<int>(i)), sizes[i]);
    }
    // Catches a record appended to the C list but not to this one, as its size would come back
    // instead of 0.
    EXPECT_EQ(zavi_headers_c_record_size(static_cast<int>(sizeof(sizes) / sizeof(sizes[0]))), 0u);
}
} // namespace
