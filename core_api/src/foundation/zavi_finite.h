// zavi_finite.h: the test that every public setter puts its float arguments to before it stores
// anything. A NaN or an infinity is refused with ZAVI_ERR_BAD_FLOAT, so that none reaches a fader,
// a blend, a stored setting or a later update:
//
//     if (!allFinite(direct, reverb)) return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
//     if (!allFinite(position, velocity)) ...   // vectors given by pointer: null is "not given"
//     if (!allFinite(std::span(levels, count))) ...
//     if (anyNaN(inside, outside, volume)) ...  // where an infinity clamps to a value
#ifndef ZAVI_FINITE_H
#define ZAVI_FINITE_H

#include "zavi_common.h"

#include <cmath>
#include <cstring>
#include <span>
#include <type_traits>

namespace ZAVI
{
inline bool isFinite(float value) { return std::isfinite(value); }
inline bool isFinite(const ZAVI_VECTOR &v) { return isFinite(v.x) && isFinite(v.y) && isFinite(v.z); }
// An optional vector: absent, or present and finite.
inline bool isFinite(const ZAVI_VECTOR *v) { return !v || isFinite(*v); }
template <class T> bool isFinite(std::span<T> values)
{
    for (const auto &value : values)
    {
        if (!isFinite(value))
        {
            return false;
        }
    }
    return true;
}

// A public record made of floats alone (ZAVI_REVERB_PROPERTIES): every field, in order.
template <class Record> bool isFiniteRecord(const Record &record)
{
    static_assert(std::is_trivially_copyable_v<Record> && sizeof(Record) % sizeof(float) == 0, "a record of floats");
    float fields[sizeof(Record) / sizeof(float)];
    std::memcpy(fields, &record, sizeof(fields));
    return isFinite(std::span<const float>(fields));
}

template <class... Values> bool allFinite(const Values &...values) { return (isFinite(values) && ...); }

// For the setters that take an infinity as a value (a clamp makes it the end of the range) and
// refuse only what no clamp can place.
template <class... Values> bool anyNaN(Values... values) { return (std::isnan(float(values)) || ...); }
} // namespace ZAVI

#endif
