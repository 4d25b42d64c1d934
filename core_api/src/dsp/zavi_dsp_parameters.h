// zavi_dsp_parameters.h: the parameters of the built-in units, as one mechanism. A unit declares
// its parameters as a table: each entry is the public description together with where the value
// lives in the unit's state (the state record's plugindata), how its value text is written and
// what the unit does when it changes. The table then supplies the description's parameter
// count, its descriptions and all eight get and set callbacks, with clamping, value texts and
// data blocks, so that no unit writes parameter handling of its own.
//
//     struct EchoState { float delay; float feedback; ... };
//     ZAVI_RESULT echoChanged(ZAVI_DSP_STATE *state, int index);   // recompute after a store
//     constinit DSPParameterList<2> gEchoParameters({
//         floatParameter("Delay", "ms", "Echo delay.", 1, 5000, 500, offsetof(EchoState, delay), "%.0f", echoChanged),
//         floatParameter("Feedback", "%", "Echo decay per delay.", 0, 100, 50, offsetof(EchoState, feedback)),
//     });
//     ...  gEchoParameters.describe(&description); wrapper.mParameters = &gEchoParameters;
//     ...  in create: gEchoParameters.setDefaults(state->plugindata);
//
// The node's own checks (index, type, range, 3D handedness, user data blocks) are DSPI's
// parameter methods, which use the same clamping for every unit, built in or loaded.
#ifndef ZAVI_DSP_PARAMETERS_H
#define ZAVI_DSP_PARAMETERS_H

#include "zavi_dsp.h"
#include "zavi_types.h"

#include "../foundation/zavi_atomic.h"

#include <cstddef>

namespace ZAVI
{
// Called after a setter stored a new value: the unit brings its derived state up to date. Its
// result is the setter's.
typedef ZAVI_RESULT (*DSPParameterChanged)(ZAVI_DSP_STATE *state, int index);

// Writes the value text of a parameter whose text no format can give; out holds
// ZAVI_DSP_GETPARAM_VALUESTR_LENGTH bytes.
typedef void (*DSPParameterText)(const void *unitState, int index, char *out);

struct DSPParameter
{
    ZAVI_DSP_PARAMETER_DESC desc;
    uint32_t offset = 0;             // of the value (float, int, bool, or the data record) in the state
    uint32_t dataSize = 0;           // data parameters: bytes of the record at offset; 0 = not stored
    const char *format = nullptr;    // printf format of the value text; null: value names, or none
    DSPParameterText text = nullptr; // writes the text instead of format
    DSPParameterChanged changed = nullptr;
    // Where the getter reads a float, when not at offset: a unit that takes its values up between
    // blocks answers the value in use, not the one waiting (kReadStored: at offset).
    uint32_t readOffset = kReadStored;
    // A float that the unit reports rather than takes (an analyser's result): a set is accepted
    // and ignored.
    bool result = false;

    static constexpr uint32_t kReadStored = ~0u;
};

// Entries, one a type. Names and labels longer than 15 characters are cut to fit.
constexpr void copyParameterText(char *out, size_t size, const char *text)
{
    size_t i = 0;
    for (; text && text[i] && i + 1 < size; i++)
    {
        out[i] = text[i];
    }
    for (; i < size; i++)
    {
        out[i] = 0;
    }
}

constexpr DSPParameter makeParameter(ZAVI_DSP_PARAMETER_TYPE type, const char *name, const char *label,
                                     const char *description, uint32_t offset)
{
    DSPParameter parameter{};
    parameter.desc.type = type;
    copyParameterText(parameter.desc.name, sizeof(parameter.desc.name), name);
    copyParameterText(parameter.desc.label, sizeof(parameter.desc.label), label);
    parameter.desc.description = description;
    parameter.offset = offset;
    return parameter;
}

constexpr DSPParameter floatParameter(const char *name, const char *label, const char *description, float min,
                                      float max, float defaultValue, uint32_t offset, const char *format = "%.02f",
                                      DSPParameterChanged changed = nullptr)
{
    DSPParameter parameter = makeParameter(ZAVI_DSP_PARAMETER_TYPE_FLOAT, name, label, description, offset);
    parameter.desc.u.floatdesc = {};
    parameter.desc.u.floatdesc.min = min;
    parameter.desc.u.floatdesc.max = max;
    parameter.desc.u.floatdesc.defaultval = defaultValue;
    parameter.desc.u.floatdesc.mapping.type = ZAVI_DSP_PARAMETER_FLOAT_MAPPING_TYPE_AUTO;
    parameter.format = format;
    parameter.changed = changed;
    return parameter;
}

// The same parameter, its getter answering the value at readOffset.
constexpr DSPParameter readFrom(DSPParameter parameter, uint32_t readOffset)
{
    parameter.readOffset = readOffset;
    return parameter;
}

// The same parameter as a result of the unit's, which a set leaves as it is.
constexpr DSPParameter asResult(DSPParameter parameter)
{
    parameter.result = true;
    return parameter;
}

// With value names, the text is the name of the value; otherwise format.
constexpr DSPParameter intParameter(const char *name, const char *label, const char *description, int min, int max,
                                    int defaultValue, uint32_t offset, const char *const *valueNames = nullptr,
                                    const char *format = "%d", DSPParameterChanged changed = nullptr,
                                    bool goesToInfinity = false)
{
    DSPParameter parameter = makeParameter(ZAVI_DSP_PARAMETER_TYPE_INT, name, label, description, offset);
    parameter.desc.u.intdesc = {};
    parameter.desc.u.intdesc.min = min;
    parameter.desc.u.intdesc.max = max;
    parameter.desc.u.intdesc.defaultval = defaultValue;
    parameter.desc.u.intdesc.goestoinf = goesToInfinity;
    parameter.desc.u.intdesc.valuenames = valueNames;
    parameter.format = valueNames ? nullptr : format;
    parameter.changed = changed;
    return parameter;
}

constexpr DSPParameter boolParameter(const char *name, const char *label, const char *description, bool defaultValue,
                                     uint32_t offset, const char *const *valueNames = nullptr,
                                     DSPParameterChanged changed = nullptr)
{
    DSPParameter parameter = makeParameter(ZAVI_DSP_PARAMETER_TYPE_BOOL, name, label, description, offset);
    parameter.desc.u.booldesc = {};
    parameter.desc.u.booldesc.defaultval = defaultValue;
    parameter.desc.u.booldesc.valuenames = valueNames;
    parameter.changed = changed;
    return parameter;
}

// A data parameter whose record of size bytes is kept at offset; a setter's length must be size.
// Size 0: the unit keeps nothing, a set is accepted and ignored and a get answers no data.
constexpr DSPParameter dataParameter(const char *name, const char *label, const char *description, int dataType,
                                     uint32_t offset, uint32_t size, DSPParameterChanged changed = nullptr)
{
    DSPParameter parameter = makeParameter(ZAVI_DSP_PARAMETER_TYPE_DATA, name, label, description, offset);
    parameter.desc.u.datadesc = {};
    parameter.desc.u.datadesc.datatype = dataType;
    parameter.dataSize = size;
    parameter.changed = changed;
    return parameter;
}

// The value clamped to the parameter's range. A NaN is left for the caller to refuse.
float clampParameter(const ZAVI_DSP_PARAMETER_DESC &desc, float value);
int clampParameter(const ZAVI_DSP_PARAMETER_DESC &desc, int value);

class DSPParameterTable
{
public:
    // pointers[i] must point at entries[i].desc (DSPParameterList sees to that).
    constexpr DSPParameterTable(DSPParameter *entries, ZAVI_DSP_PARAMETER_DESC **pointers, int count)
        : mEntries(entries), mPointers(pointers), mCount(count)
    {}
    DSPParameterTable(const DSPParameterTable &) = delete;
    DSPParameterTable &operator=(const DSPParameterTable &) = delete;

    int count() const { return mCount; }
    const DSPParameter *entry(int index) const { return index >= 0 && index < mCount ? &mEntries[index] : nullptr; }

    // Fills the description's parameter count, descriptions and the eight callbacks.
    void describe(ZAVI_DSP_DESCRIPTION *description) const;
    // The same with only the callbacks of the kinds of parameter that the table has, so that a call
    // of another kind is refused as unsupported before it reaches the table.
    void describeOwnKinds(ZAVI_DSP_DESCRIPTION *description) const;
    // Stores every parameter's default into the unit's state (data records are cleared).
    void setDefaults(void *unitState) const;
    // Copies every float, int and bool value of a unit's state into a record of the same layout,
    // each read whole as the setters store it, so that a host thread may take the values while
    // another one sets them.
    void loadValues(void *record, const void *unitState) const;

    // The callbacks that describe() installs. Each finds the table through the node's wrapper and
    // the values through the state's plugindata. A wrong index or type gives
    // ZAVI_ERR_BAD_PARAMETER.
    static ZAVI_RESULT ZAVI_CALL setFloat(ZAVI_DSP_STATE *state, int index, float value);
    static ZAVI_RESULT ZAVI_CALL setInt(ZAVI_DSP_STATE *state, int index, int value);
    static ZAVI_RESULT ZAVI_CALL setBool(ZAVI_DSP_STATE *state, int index, ZAVI_BOOL value);
    static ZAVI_RESULT ZAVI_CALL setData(ZAVI_DSP_STATE *state, int index, void *data, unsigned int length);
    static ZAVI_RESULT ZAVI_CALL getFloat(ZAVI_DSP_STATE *state, int index, float *value, char *valueText);
    static ZAVI_RESULT ZAVI_CALL getInt(ZAVI_DSP_STATE *state, int index, int *value, char *valueText);
    static ZAVI_RESULT ZAVI_CALL getBool(ZAVI_DSP_STATE *state, int index, ZAVI_BOOL *value, char *valueText);
    static ZAVI_RESULT ZAVI_CALL getData(ZAVI_DSP_STATE *state, int index, void **data, unsigned int *length,
                                         char *valueText);

private:
    DSPParameter *mEntries;
    ZAVI_DSP_PARAMETER_DESC **mPointers;
    int mCount;
};

// A table with its own storage, for a unit's file: constinit DSPParameterList<N> gParameters({...});
template <int N> class DSPParameterList : public DSPParameterTable
{
public:
    constexpr explicit DSPParameterList(const DSPParameter (&entries)[N])
        : DSPParameterTable(mStorage, mPointerStorage, N), mStorage{}, mPointerStorage{}
    {
        for (int i = 0; i < N; i++)
        {
            mStorage[i] = entries[i];
            mPointerStorage[i] = &mStorage[i].desc;
        }
    }

private:
    DSPParameter mStorage[N];
    ZAVI_DSP_PARAMETER_DESC *mPointerStorage[N];
};

} // namespace ZAVI

#endif
