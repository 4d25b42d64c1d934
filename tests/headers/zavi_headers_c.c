/* Compiled as C99 with -pedantic: every public header must be plain C that a host can include.
   The functions report what the C compiler made of the headers, for the C++ side to compare. */
#include "zavi_all_headers.h"

const char *zavi_headers_c_error_string(int code)
{
    return ZAVI_ErrorString((ZAVI_RESULT)code);
}

/* The sizes of the public records as C lays them out, in the order the C++ side expects. */
size_t zavi_headers_c_record_size(int which)
{
    static const size_t sizes[] = {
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
    return which >= 0 && (size_t)which < sizeof(sizes) / sizeof(sizes[0]) ? sizes[which] : 0;
}
