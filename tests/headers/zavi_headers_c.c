/* Compiled as C99 with -pedantic: every public header must be plain C that a host can include.
   The functions report what the C compiler made of the headers, for the C++ side to compare. */
#include "zavi_all_headers.h"

const char *zavi_headers_c_error_string(int code) { return ZAVI_ErrorString((ZAVI_RESULT)code); }

#define ZAVI_RECORD_SIZE(record) sizeof(record),
static const size_t recordSizes[] = {ZAVI_PUBLIC_RECORDS(ZAVI_RECORD_SIZE)};

/* The size of each public record as C lays it out, in the order of ZAVI_PUBLIC_RECORDS. */
size_t zavi_headers_c_record_size(int which)
{
    return which >= 0 && (size_t)which < sizeof(recordSizes) / sizeof(recordSizes[0]) ? recordSizes[which] : 0;
}
