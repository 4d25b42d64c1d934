// zavi_debug_report.h: the error report that a failing public method sends to the process-wide
// callback, and the formatters that turn its arguments into text.
#ifndef ZAVI_DEBUG_REPORT_H
#define ZAVI_DEBUG_REPORT_H

#include "zavi_types.h"

#include <type_traits>

// Calls the process-wide callback with ZAVI_CALLBACK_ERROR and a ZAVI_ERROR_REPORT when its mask
// asks for errors. A report raised on a thread that is already inside the callback is dropped.
void ZAVI_Debug_ReportError(ZAVI_RESULT result, ZAVI_ERRORCALLBACK_INSTANCETYPE instanceType, void *instance,
                            const char *functionName, const char *parameterText);

namespace ZAVI
{
// True when an error report would reach a callback, so that a wrapper formats only then.
bool errorReportWanted();

// Each formatter writes one argument into at most room bytes and returns the characters written;
// a cut write returns room itself, so that the next write at the end has no room left.
int formatParamInt(char *buffer, int room, int32_t value);
int formatParamUInt(char *buffer, int room, uint32_t value);
int formatParamULongLong(char *buffer, int room, uint64_t value);
int formatParamFloat(char *buffer, int room, float value);
int formatParamBool(char *buffer, int room, bool value);
int formatParamString(char *buffer, int room, const char *value);
int formatParamPtr(char *buffer, int room, const void *value);
int formatParamIntPtr(char *buffer, int room, const int32_t *value);
int formatParamUIntPtr(char *buffer, int room, const uint32_t *value);
int formatParamFloatPtr(char *buffer, int room, const float *value);
int formatParamBoolPtr(char *buffer, int room, const bool *value);
int formatParamLongLongPtr(char *buffer, int room, const int64_t *value);
int formatParamULongLongPtr(char *buffer, int room, const uint64_t *value);
int formatParamVectorPtr(char *buffer, int room, const ZAVI_VECTOR *value);
int formatParamGuidPtr(char *buffer, int room, const ZAVI_GUID *value);

// The parameter text of one report: every argument in declaration order through the formatter of
// its type, ", " between two. Always terminated.
class ParamText
{
public:
    static constexpr int kSize = 256;

    template <class... Args> explicit ParamText(const Args &...args)
    {
        [[maybe_unused]] bool first = true;
        ((addSeparator(first), add(args)), ...);
    }
    const char *get() const { return mText; }

private:
    void addSeparator(bool &first)
    {
        if (!first)
        {
            add(", ");
        }
        first = false;
    }
    template <class Formatter, class T> void write(Formatter formatter, T value)
    {
        mUsed += formatter(mText + mUsed, kSize - mUsed, value);
    }

    // One formatter per argument type: numbers by size and sign, enumerations as their number,
    // pointers to the listed types with their value, any other pointer as its address.
    template <class T> void add(T value) requires(std::is_arithmetic_v<T> || std::is_enum_v<T>)
    {
        if constexpr (std::is_same_v<T, bool>)
        {
            write(formatParamBool, value);
        }
        else if constexpr (std::is_floating_point_v<T>)
        {
            write(formatParamFloat, static_cast<float>(value));
        }
        else if constexpr (sizeof(T) == 8 && !std::is_enum_v<T>)
        {
            static_assert(std::is_unsigned_v<T>, "64-bit arguments are unsigned");
            write(formatParamULongLong, static_cast<uint64_t>(value));
        }
        else if constexpr (std::is_enum_v<T> || std::is_signed_v<T>)
        {
            write(formatParamInt, static_cast<int>(value));
        }
        else
        {
            write(formatParamUInt, static_cast<unsigned int>(value));
        }
    }
    template <class T> void add(T *value)
    {
        using U = std::remove_cv_t<T>;
        if constexpr (std::is_void_v<U> || std::is_function_v<U>)
        {
            write(formatParamPtr, reinterpret_cast<const void *>(value));
        }
        else if constexpr (std::is_same_v<T, const char>)
        {
            write(formatParamString, value);
        }
        else if constexpr (std::is_same_v<U, bool>)
        {
            write(formatParamBoolPtr, static_cast<const bool *>(value));
        }
        else if constexpr (std::is_same_v<U, float>)
        {
            write(formatParamFloatPtr, static_cast<const float *>(value));
        }
        else if constexpr (std::is_same_v<U, ZAVI_VECTOR>)
        {
            write(formatParamVectorPtr, static_cast<const ZAVI_VECTOR *>(value));
        }
        else if constexpr (std::is_same_v<U, ZAVI_GUID>)
        {
            write(formatParamGuidPtr, static_cast<const ZAVI_GUID *>(value));
        }
        else if constexpr (integerSize<U>() == 8)
        {
            if constexpr (std::is_signed_v<U>)
            {
                write(formatParamLongLongPtr, reinterpret_cast<const int64_t *>(value));
            }
            else
            {
                write(formatParamULongLongPtr, reinterpret_cast<const uint64_t *>(value));
            }
        }
        else if constexpr (integerSize<U>() == 4 && std::is_signed_v<U>)
        {
            write(formatParamIntPtr, reinterpret_cast<const int32_t *>(value));
        }
        else if constexpr (integerSize<U>() == 4)
        {
            write(formatParamUIntPtr, reinterpret_cast<const uint32_t *>(value));
        }
        else
        {
            // A char * among them is an output buffer: after a failure it holds whatever the host
            // left there, with no terminator promised, so only its address is shown.
            write(formatParamPtr, static_cast<const void *>(value));
        }
    }

    // The size of an integer type, 0 for any other (records that may be incomplete among them).
    template <class U> static constexpr size_t integerSize()
    {
        if constexpr (std::is_integral_v<U>)
        {
            return sizeof(U);
        }
        else
        {
            return 0;
        }
    }

    char mText[kSize] = {};
    int mUsed = 0;
};

} // namespace ZAVI

#endif
