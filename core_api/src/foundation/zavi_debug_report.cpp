// zavi_debug_report.cpp: the error report and the argument formatters.
#include "zavi_debug_report.h"

#include "zavi_globals.h"
#include "zavi_string.h"

#include <cstring>

namespace
{
// Non-zero while this thread is inside the error callback: a method that the callback calls and
// that fails reports nothing, while reports of other threads go on.
thread_local int tReportDepth = 0;

// Writes one character and its terminator; 1.
int writeCharacter(char *buffer, char character)
{
    // Stores two bytes without looking at the room, so each caller tests room >= 2 first. The
    // returned 1 leaves out the terminator, as the length returned by writeText does.
    buffer[0] = character;
    buffer[1] = 0;
    return 1;
}

// Copies a text that fits with its terminator and returns its length; else the cut format.
int writeText(char *buffer, int room, const char *text)
{
    const int length = static_cast<int>(strlen(text));
    // The + 1 counts the terminator: "true" has length 4 and is copied whole from room 5 up, while
    // room 4 takes the formatted path below.
    if (length + 1 <= room)
    {
        memcpy(buffer, text, static_cast<size_t>(length) + 1);
        return length;
    }
    return ZAVI_snprintf(buffer, room, "%s", text);
}

const char *boolText(bool value) { return value ? "true" : "false"; }
} // namespace

void ZAVI_Debug_ReportError(ZAVI_RESULT result, ZAVI_ERRORCALLBACK_INSTANCETYPE instanceType, void *instance,
                            const char *functionName, const char *parameterText)
{
    using namespace ZAVI;
    if (!errorReportWanted() || tReportDepth != 0)
    {
        return;
    }
    // The report lives on this stack frame and holds the caller's pointers, not copies of the
    // texts, so a callback that wants to keep any of it must copy it before returning.
    ZAVI_ERROR_REPORT report = {result, instanceType, instance, functionName, parameterText};
    // Raised before the callback runs and lowered after it: a failure inside the callback that
    // reports on this thread finds the depth at 1 and returns at the test above, which stops
    // endless recursion.
    tReportDepth++;
    gGlobal->mCallback(nullptr, ZAVI_CALLBACK_ERROR, &report, nullptr, gGlobal->mUserData);
    tReportDepth--;
}

namespace ZAVI
{
// Both the mask bit and a callback are required, since ZAVI_Debug_ReportError calls mCallback with
// no test of its own. gGlobal must already be set.
bool errorReportWanted() { return (gGlobal->mCallbackMask & ZAVI_CALLBACK_ERROR) && gGlobal->mCallback; }

int formatParamInt(char *buffer, int room, int32_t value)
{
    if (value >= 0 && value <= 9 && room >= 2)
    {
        return writeCharacter(buffer, static_cast<char>('0' + value));
    }
    return ZAVI_snprintf(buffer, room, "%d", value);
}

int formatParamUInt(char *buffer, int room, uint32_t value)
{
    if (value <= 9 && room >= 2)
    {
        return writeCharacter(buffer, static_cast<char>('0' + value));
    }
    return ZAVI_snprintf(buffer, room, "%u", value);
}

int formatParamULongLong(char *buffer, int room, uint64_t value)
{
    // The cast makes the argument match %llu where uint64_t is a different type, such as unsigned
    // long.
    return ZAVI_snprintf(buffer, room, "%llu", static_cast<unsigned long long>(value));
}

int formatParamFloat(char *buffer, int room, float value)
{
    // The two commonest arguments by their bit patterns; negative zero keeps its sign.
    constexpr uint32_t kPositiveZero = 0x00000000;
    constexpr uint32_t kOne = 0x3F800000;
    uint32_t bits;
    // Comparing bits rather than floats matters because -0.0f == 0.0f is true: negative zero has
    // the bits 0x80000000, misses both shortcuts and reaches %g.
    memcpy(&bits, &value, sizeof(bits));
    if (room >= 2 && bits == kPositiveZero)
    {
        return writeCharacter(buffer, '0');
    }
    if (room >= 2 && bits == kOne)
    {
        return writeCharacter(buffer, '1');
    }
    return ZAVI_snprintf(buffer, room, "%g", static_cast<double>(value));
}

int formatParamBool(char *buffer, int room, bool value) { return writeText(buffer, room, boolText(value)); }

int formatParamString(char *buffer, int room, const char *value)
{
    // A null string is written as 0, unlike the null pointers below, which go through %p.
    if (!value)
    {
        return room >= 2 ? writeCharacter(buffer, '0') : ZAVI_snprintf(buffer, room, "%d", 0);
    }
    // The text is copied into buffer before this function returns, because the pointer from
    // ZAVI_strhideuserinfo may refer to this local array.
    char shown[kLoggedNameBytes];
    return writeText(buffer, room, ZAVI_strhideuserinfo(value, shown, int(sizeof(shown))));
}

int formatParamPtr(char *buffer, int room, const void *value) { return ZAVI_snprintf(buffer, room, "%p", value); }

// Writes the address, a colon and the value found there at the time of the call; a null pointer is
// never dereferenced and gives the address alone. The other pointer formatters follow the same
// pattern.
int formatParamIntPtr(char *buffer, int room, const int32_t *value)
{
    return value ? ZAVI_snprintf(buffer, room, "%p:%d", static_cast<const void *>(value), *value)
                 : formatParamPtr(buffer, room, nullptr);
}

int formatParamUIntPtr(char *buffer, int room, const uint32_t *value)
{
    return value ? ZAVI_snprintf(buffer, room, "%p:%u", static_cast<const void *>(value), *value)
                 : formatParamPtr(buffer, room, nullptr);
}

int formatParamFloatPtr(char *buffer, int room, const float *value)
{
    return value ? ZAVI_snprintf(buffer, room, "%p:%g", static_cast<const void *>(value), static_cast<double>(*value))
                 : formatParamPtr(buffer, room, nullptr);
}

int formatParamBoolPtr(char *buffer, int room, const bool *value)
{
    return value ? ZAVI_snprintf(buffer, room, "%p:%s", static_cast<const void *>(value), boolText(*value))
                 : formatParamPtr(buffer, room, nullptr);
}

int formatParamLongLongPtr(char *buffer, int room, const int64_t *value)
{
    return value ? ZAVI_snprintf(buffer, room, "%p:%lld", static_cast<const void *>(value),
                                 static_cast<long long>(*value))
                 : formatParamPtr(buffer, room, nullptr);
}

int formatParamULongLongPtr(char *buffer, int room, const uint64_t *value)
{
    return value ? ZAVI_snprintf(buffer, room, "%p:%llu", static_cast<const void *>(value),
                                 static_cast<unsigned long long>(*value))
                 : formatParamPtr(buffer, room, nullptr);
}

int formatParamVectorPtr(char *buffer, int room, const ZAVI_VECTOR *value)
{
    return value ? ZAVI_snprintf(buffer, room, "%p:{%g,%g,%g}", static_cast<const void *>(value),
                                 static_cast<double>(value->x), static_cast<double>(value->y),
                                 static_cast<double>(value->z))
                 : formatParamPtr(buffer, room, nullptr);
}

int formatParamGuidPtr(char *buffer, int room, const ZAVI_GUID *value)
{
    if (!value)
    {
        return formatParamPtr(buffer, room, nullptr);
    }
    // The first two bytes of Data4 form the fourth group and the other six the last. Zero padding
    // keeps the group widths fixed, so a Data2 of 0x1a appears as 001a.
    const unsigned char *d = value->Data4;
    return ZAVI_snprintf(buffer, room, "%p:{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                         static_cast<const void *>(value), value->Data1, value->Data2, value->Data3, d[0], d[1], d[2],
                         d[3], d[4], d[5], d[6], d[7]);
}
} // namespace ZAVI
