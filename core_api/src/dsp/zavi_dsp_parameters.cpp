// zavi_dsp_parameters.cpp: a node's parameter access (checks, clamping, 3D handedness, the user
// data blocks it keeps for the host) and the parameter table of the built-in units.
#include "zavi_dsp_parameters.h"

#include "../foundation/zavi_finite.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_string.h"
#include "../system/zavi_systemi.h"
#include "zavi_dspi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ZAVI
{
namespace
{
// Units that hand a user data block straight back: the loudness meter and the convolution reverb.
bool returnsUserDataAtOnce(uint32_t type)
{
    return type == ZAVI_DSP_TYPE_LOUDNESS_METER || type == ZAVI_DSP_TYPE_CONVOLUTIONREVERB;
}

// setParameterData uses this to drop a write to such a type with ZAVI_OK, so the host sees success
// although the unit is not called.
bool isReadOnly(int dataType)
{
    return dataType == ZAVI_DSP_PARAMETER_DATA_TYPE_OVERALLGAIN || dataType == ZAVI_DSP_PARAMETER_DATA_TYPE_FFT ||
           dataType == ZAVI_DSP_PARAMETER_DATA_TYPE_READONLY;
}

// Mirrors the four vectors in place, so (1, 2, 3) becomes (1, 2, -3), and a second call undoes the
// first. Callers pass a copy, because the record they were given belongs to the host.
void negateZ(ZAVI_3D_ATTRIBUTES *attributes)
{
    attributes->position.z = -attributes->position.z;
    attributes->velocity.z = -attributes->velocity.z;
    attributes->forward.z = -attributes->forward.z;
    attributes->up.z = -attributes->up.z;
}

// The text buffer a getter hands the unit: when the caller wants the text, and always to units
// of bare descriptions, which may write it unasked.
struct ValueText
{
    // Zero-filled, so a unit that succeeds without writing a text yields an empty string rather
    // than stack garbage.
    char text[ZAVI_DSP_GETPARAM_VALUESTR_LENGTH] = {};

    // The unit gets this full-length buffer instead of the caller's own, which may be shorter than
    // ZAVI_DSP_GETPARAM_VALUESTR_LENGTH. Units with a nonzero type get null when no text is wanted
    // and can skip the formatting.
    char *forUnit(const char *callerText, uint32_t unitType) { return (callerText || unitType == 0) ? text : nullptr; }

    // Copies what the unit wrote into the caller's buffer; a unit that filled the whole buffer is
    // cut at its end.
    void copyTo(char *out, int outLength)
    {
        text[ZAVI_DSP_GETPARAM_VALUESTR_LENGTH - 1] = 0;
        if (out)
        {
            ZAVI_strcpy_safe(out, text, outLength);
        }
    }
};
} // namespace

// ---- Clamping, shared by the node's checks and the built-in table ----

float clampParameter(const ZAVI_DSP_PARAMETER_DESC &desc, float value)
{
    // Needs min <= max, as std::clamp is undefined otherwise. With a range of 0 to 100, 150 gives
    // 100 and -5 gives 0. A NaN compares false with both bounds and comes back unchanged, which is
    // why the setters test for it themselves.
    return std::clamp(value, desc.u.floatdesc.min, desc.u.floatdesc.max);
}

int clampParameter(const ZAVI_DSP_PARAMETER_DESC &desc, int value)
{
    return std::clamp(value, desc.u.intdesc.min, desc.u.intdesc.max);
}

// ---- The node's side ----

namespace
{
// The checks every get and set makes, in order: index and description (ZAVI_ERR_BAD_PARAMETER),
// callback (ZAVI_ERR_NOT_SUPPORTED), parameter description (ZAVI_ERR_PLUGIN_ERROR when the table
// is missing), type (ZAVI_ERR_BAD_PARAMETER).
ZAVI_RESULT checkAccess(const ZAVI_DSP_DESCRIPTION *unit, int index, bool hasCallback, ZAVI_DSP_PARAMETER_TYPE type,
                        bool descriptionOptional, const ZAVI_DSP_PARAMETER_DESC **parameter)
{
    *parameter = nullptr;
    // Comes first because the later steps read through unit and index paramdesc. With
    // numparameters 3 the valid indices are 0 to 2, and a unit without parameters refuses every
    // index.
    if (index < 0 || !unit || index >= unit->numparameters)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Callers compute hasCallback as "unit && unit->...", so a null unit also arrives here as
    // false. The test above has already answered that case with ZAVI_ERR_BAD_PARAMETER.
    if (!hasCallback)
    {
        return ZAVI_ERR_NOT_SUPPORTED;
    }
    // When the description is optional, success leaves *parameter null, so such a caller has to
    // test it before use. Callers that pass false can dereference it after ZAVI_OK.
    if (!unit->paramdesc || !unit->paramdesc[index])
    {
        return descriptionOptional ? ZAVI_OK : ZAVI_ERR_PLUGIN_ERROR;
    }
    if (unit->paramdesc[index]->type != type)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *parameter = unit->paramdesc[index];
    return ZAVI_OK;
}
} // namespace

// A node without a description counts as having no parameters, which is not an error.
ZAVI_RESULT DSPI::getNumParameters(int *count)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *count = mDescription.mDescription ? mDescription.mDescription->numparameters : 0;
    return ZAVI_OK;
}

// Hands out the unit's own description and not a copy, so a write through the pointer changes what
// later checks and clamps see. On failure *description is left untouched.
ZAVI_RESULT DSPI::getParameterInfo(int index, ZAVI_DSP_PARAMETER_DESC **description)
{
    const ZAVI_DSP_DESCRIPTION *unit = mDescription.mDescription;
    if (!description || index < 0 || !unit || index >= unit->numparameters)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!unit->paramdesc || !unit->paramdesc[index])
    {
        return ZAVI_ERR_PLUGIN_ERROR;
    }
    *description = unit->paramdesc[index];
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::setParameterFloat(int index, float value)
{
    const ZAVI_DSP_DESCRIPTION *unit = mDescription.mDescription;
    const ZAVI_DSP_PARAMETER_DESC *parameter = nullptr;
    // The float setter is the one access that tolerates a missing parameter description. The
    // others pass false and fail with ZAVI_ERR_PLUGIN_ERROR.
    ZAVI_CHECK(
        checkAccess(unit, index, unit && unit->setparameterfloat, ZAVI_DSP_PARAMETER_TYPE_FLOAT, true, &parameter));
    // Has to precede the clamp: an infinity would be turned silently into min or max, and a NaN
    // would pass through to the unit. A bad index is still reported first, as checkAccess has
    // already run.
    if (!isFinite(value))
    {
        return ZAVI_ERR_BAD_FLOAT;
    }
    // Without a description no range is known, so the unit receives the value as given.
    if (parameter)
    {
        value = clampParameter(*parameter, value);
    }
    // The state is bound before mState goes to the unit. The other setters and getWith keep the
    // same order, and a new callback path should too.
    bindState();
    ZAVI_CHECK(unit->setparameterfloat(&mState, index, value));
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::setParameterInt(int index, int value)
{
    const ZAVI_DSP_DESCRIPTION *unit = mDescription.mDescription;
    const ZAVI_DSP_PARAMETER_DESC *parameter = nullptr;
    ZAVI_CHECK(checkAccess(unit, index, unit && unit->setparameterint, ZAVI_DSP_PARAMETER_TYPE_INT, false, &parameter));
    bindState();
    // The description is mandatory for ints, so parameter cannot be null here. An out-of-range
    // value is clamped and not refused: with a range of 0 to 3, 7 reaches the unit as 3.
    ZAVI_CHECK(unit->setparameterint(&mState, index, clampParameter(*parameter, value)));
    return ZAVI_OK;
}

// A bool has no range, so parameter is fetched just for the type check and is not used afterwards.
ZAVI_RESULT DSPI::setParameterBool(int index, bool value)
{
    const ZAVI_DSP_DESCRIPTION *unit = mDescription.mDescription;
    const ZAVI_DSP_PARAMETER_DESC *parameter = nullptr;
    ZAVI_CHECK(
        checkAccess(unit, index, unit && unit->setparameterbool, ZAVI_DSP_PARAMETER_TYPE_BOOL, false, &parameter));
    bindState();
    ZAVI_CHECK(unit->setparameterbool(&mState, index, value));
    return ZAVI_OK;
}

namespace
{
// The 3D record of a data parameter with its Z axes negated into a copy, to which *data then
// points; other records stay as they are.
ZAVI_RESULT negateZOf(int dataType, unsigned int length, void **data, ZAVI_DSP_PARAMETER_3DATTRIBUTES *single,
                      ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI *multi)
{
    if (dataType == ZAVI_DSP_PARAMETER_DATA_TYPE_3DATTRIBUTES)
    {
        // The copy below reads the full size of the record from the host's pointer, so a shorter
        // block would be read past its end.
        if (!ZAVI_ASSERT(length == sizeof(ZAVI_DSP_PARAMETER_3DATTRIBUTES)))
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        // Working on a copy keeps the host's record as it was. Otherwise, setting the same record
        // twice would flip it back. The storage belongs to the caller, since *data still points at
        // it after this function returns.
        std::memcpy(single, *data, sizeof(*single));
        negateZ(&single->relative);
        negateZ(&single->absolute);
        *data = single;
    }
    else if (dataType == ZAVI_DSP_PARAMETER_DATA_TYPE_3DATTRIBUTES_MULTI)
    {
        if (!ZAVI_ASSERT(length == sizeof(ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI)))
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        // The whole record is copied before its count is examined, so the count that is checked is
        // the same one that bounds the loop below.
        std::memcpy(multi, *data, sizeof(*multi));
        // The record holds eight relative sets; a count beyond them is refused, not walked.
        if (!ZAVI_ASSERT(multi->numlisteners > 0 && multi->numlisteners <= ZAVI_MAX_LISTENERS))
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        negateZ(&multi->absolute);
        // Only the sets in use are mirrored. With numlisteners 2, relative[0] and relative[1]
        // change and the remaining sets go to the unit as the host wrote them.
        for (int i = 0; i < multi->numlisteners; i++)
        {
            negateZ(&multi->relative[i]);
        }
        *data = multi;
    }
    return ZAVI_OK;
}
} // namespace

// Does its own checks instead of calling checkAccess, because the order differs: the type is
// tested before the callback, and a write to a read-only type succeeds even when the unit has no
// data setter. A failed index or type check is also reported through assertFailed.
ZAVI_RESULT DSPI::setParameterData(int index, void *data, unsigned int length)
{
    const ZAVI_DSP_DESCRIPTION *unit = mDescription.mDescription;
    if (index < 0 || !unit || index >= unit->numparameters)
    {
        assertFailed("index >= 0 && index < mDescription.mDescription->numparameters", __FILE__, __LINE__,
                     "setParameterData");
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!unit->paramdesc || !unit->paramdesc[index])
    {
        return ZAVI_ERR_PLUGIN_ERROR;
    }
    if (unit->paramdesc[index]->type != ZAVI_DSP_PARAMETER_TYPE_DATA)
    {
        assertFailed("mDescription.mDescription->paramdesc[index]->type == ZAVI_DSP_PARAMETER_TYPE_DATA", __FILE__,
                     __LINE__, "setParameterData");
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const int dataType = unit->paramdesc[index]->u.datadesc.datatype;
    if (isReadOnly(dataType))
    {
        return ZAVI_OK;
    }
    if (!unit->setparameterdata)
    {
        assertFailed("mDescription.mDescription->setparameterdata", __FILE__, __LINE__, "setParameterData");
        return ZAVI_ERR_NOT_SUPPORTED;
    }
    // A null block is ignored with ZAVI_OK, with one exception: for a user data parameter of a
    // unit with a nonzero type, null is passed on to the setter and then released or recorded like
    // any other block.
    if (!data && !(dataType == ZAVI_DSP_PARAMETER_DATA_TYPE_USER && mDescription.mType != 0))
    {
        return ZAVI_OK;
    }

    // Units of newer SDKs see right-handed 3D data in their own left-handed terms.
    ZAVI_DSP_PARAMETER_3DATTRIBUTES single;
    // These copies live on this stack frame, so a unit given a mirrored record can read it through
    // the pointer just until its setter returns. They stay uninitialised and unused when negate is
    // false.
    ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI multi;
    const bool negate = mSystem && (mSystem->mFlags & ZAVI_INIT_NEGATE_Z) && unit->sdkversion >= kDSPSDKVersionNegatesZ;
    // On success data may now point at one of the local copies, while length stays valid because
    // it was checked against the size of that record. Other data types keep the host's pointer.
    if (const ZAVI_RESULT copied = negate ? negateZOf(dataType, length, &data, &single, &multi) : ZAVI_OK;
        copied != ZAVI_OK)
    {
        return copied;
    }

    bindState();
    // A failure leaves here, so a block that the unit refused is neither recorded nor reported as
    // released.
    ZAVI_CHECK(unit->setparameterdata(&mState, index, data, length));
    if (dataType != ZAVI_DSP_PARAMETER_DATA_TYPE_USER)
    {
        return ZAVI_OK;
    }

    // The host's block is given back when the unit is done with it.
    if (returnsUserDataAtOnce(mDescription.mType))
    {
        // The callback gets the same pointer, length and index that the host passed in, and its
        // result becomes the result of the set.
        ZAVI_DSP_DATA_PARAMETER_INFO info = {data, length, index};
        return doCallback(ZAVI_DSP_CALLBACK_DATAPARAMETERRELEASE, &info);
    }
    auto *record = static_cast<DSPDataParameter *>(ZAVI_Memory_Calloc(sizeof(DSPDataParameter)));
    if (!ZAVI_ASSERT(record))
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    record->data = data;
    record->length = length;
    record->index = index;
    // Each accepted block is pushed at the head of the list, newest first. An earlier record with
    // the same index is neither looked for nor replaced, so setting one parameter twice leaves two
    // records.
    record->next = mDataParameters;
    mDataParameters = record;
    return ZAVI_OK;
}

namespace
{
// The common checks, then the unit's getter with the text buffer; the getter's own value is
// handed out by the caller.
template <class Call>
ZAVI_RESULT getWith(DSPI *node, int index, bool hasCallback, ZAVI_DSP_PARAMETER_TYPE type, char *valueText,
                    int valueTextLength, Call call)
{
    const ZAVI_DSP_PARAMETER_DESC *parameter = nullptr;
    // A missing parameter description is an error for a getter, even though its contents are not
    // needed beyond the type.
    ZAVI_CHECK(checkAccess(node->mDescription.mDescription, index, hasCallback, type, false, &parameter));
    ValueText text;
    node->bindState();
    // If the unit fails, the caller's text buffer is not written. The typed getters likewise leave
    // the caller's value alone in that case.
    ZAVI_CHECK(call(text.forUnit(valueText, node->mDescription.mType)));
    text.copyTo(valueText, valueTextLength);
    return ZAVI_OK;
}
} // namespace

ZAVI_RESULT DSPI::getParameterFloat(int index, float *value, char *valueText, int valueTextLength)
{
    const ZAVI_DSP_DESCRIPTION *unit = mDescription.mDescription;
    // The unit gets a valid address even when the caller passes a null value to ask for the text
    // alone. The initial value covers a unit that returns ZAVI_OK without writing.
    float local = 0.0f;
    ZAVI_CHECK(getWith(this, index, unit && unit->getparameterfloat, ZAVI_DSP_PARAMETER_TYPE_FLOAT, valueText,
                       valueTextLength,
                       [&](char *text) { return unit->getparameterfloat(&mState, index, &local, text); }));
    if (value)
    {
        *value = local;
    }
    return ZAVI_OK;
}

// What the unit reports is passed on unclamped; the description's range is enforced when a value
// is set.
ZAVI_RESULT DSPI::getParameterInt(int index, int *value, char *valueText, int valueTextLength)
{
    const ZAVI_DSP_DESCRIPTION *unit = mDescription.mDescription;
    int local = 0;
    ZAVI_CHECK(getWith(this, index, unit && unit->getparameterint, ZAVI_DSP_PARAMETER_TYPE_INT, valueText,
                       valueTextLength,
                       [&](char *text) { return unit->getparameterint(&mState, index, &local, text); }));
    if (value)
    {
        *value = local;
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::getParameterBool(int index, bool *value, char *valueText, int valueTextLength)
{
    const ZAVI_DSP_DESCRIPTION *unit = mDescription.mDescription;
    ZAVI_BOOL local = 0;
    ZAVI_CHECK(getWith(this, index, unit && unit->getparameterbool, ZAVI_DSP_PARAMETER_TYPE_BOOL, valueText,
                       valueTextLength,
                       [&](char *text) { return unit->getparameterbool(&mState, index, &local, text); }));
    // Units answer in ZAVI_BOOL, where any nonzero number counts as true, so a 2 becomes true
    // here.
    if (value)
    {
        *value = local != 0;
    }
    return ZAVI_OK;
}

// Returns the pointer that the unit supplies, without copying the data. Unlike setParameterData,
// it applies no Z negation, so a 3D record comes out in the terms in which the unit reports it.
ZAVI_RESULT DSPI::getParameterData(int index, void **data, unsigned int *length, char *valueText, int valueTextLength)
{
    const ZAVI_DSP_DESCRIPTION *unit = mDescription.mDescription;
    void *localData = nullptr;
    unsigned int localLength = 0;
    ZAVI_CHECK(
        getWith(this, index, unit && unit->getparameterdata, ZAVI_DSP_PARAMETER_TYPE_DATA, valueText, valueTextLength,
                [&](char *text) { return unit->getparameterdata(&mState, index, &localData, &localLength, text); }));
    if (data)
    {
        *data = localData;
    }
    if (length)
    {
        *length = localLength;
    }
    return ZAVI_OK;
}

// Searches in index order and answers with the first match, so later parameters of the same data
// type are not found this way. A null index makes the call a plain test for presence, and a failed
// search stores -1.
ZAVI_RESULT DSPI::getDataParameterIndex(int dataType, int *index)
{
    const ZAVI_DSP_DESCRIPTION *unit = mDescription.mDescription;
    if (unit && unit->paramdesc)
    {
        for (int i = 0; i < unit->numparameters; i++)
        {
            const ZAVI_DSP_PARAMETER_DESC *parameter = unit->paramdesc[i];
            if (parameter && parameter->type == ZAVI_DSP_PARAMETER_TYPE_DATA &&
                parameter->u.datadesc.datatype == dataType)
            {
                if (index)
                {
                    *index = i;
                }
                return ZAVI_OK;
            }
        }
    }
    if (index)
    {
        *index = -1;
    }
    return ZAVI_ERR_BAD_PARAMETER;
}

// ---- The built-in units' table ----

namespace
{
// The table entry of a callback's index and type, and where its value lives.
const DSPParameter *entryOf(ZAVI_DSP_STATE *state, int index, ZAVI_DSP_PARAMETER_TYPE type, uint8_t **value)
{
    const DSPI *node = DSPI::fromState(state);
    const DSPParameterTable *table = node ? node->mDescription.mParameters : nullptr;
    const DSPParameter *entry = table ? table->entry(index) : nullptr;
    // The entry is tested before its type is read. A state without plugindata has nowhere to hold
    // a value, so it is refused like a wrong index, and *value is set just on success.
    if (!entry || entry->desc.type != type || !state->plugindata)
    {
        return nullptr;
    }
    *value = static_cast<uint8_t *>(state->plugindata) + entry->offset;
    return entry;
}

ZAVI_RESULT changed(const DSPParameter *entry, ZAVI_DSP_STATE *state, int index)
{
    // Runs after the store, so the unit's function can read the new value from its state. An entry
    // without such a function succeeds.
    return entry->changed ? entry->changed(state, index) : ZAVI_OK;
}

// The text of a stored number: the entry's text function, its value name, or its format.
template <class T>
void writeText(const DSPParameter *entry, const uint8_t *unitState, int index, T value, const char *const *names,
               int first, int count, char *out)
{
    // Null means that no text was asked for. The order below is a priority: a text function wins
    // over value names, and names win over a format. An entry with none of them leaves out
    // untouched.
    if (!out)
    {
        return;
    }
    if (entry->text)
    {
        entry->text(unitState, index, out);
    }
    else if (names)
    {
        // Names are stored from the lowest value up. With first 1 and count 3, value 2 selects
        // names[1], while value 5 gives 4, falls outside and yields an empty text.
        const int at = int(value) - first;
        // The name goes through "%s", so a percent sign in it is printed and not taken as a
        // conversion.
        std::snprintf(out, ZAVI_DSP_GETPARAM_VALUESTR_LENGTH, "%s", at >= 0 && at < count ? names[at] : "");
    }
    else if (entry->format)
    {
        // The format has to suit T: getFloat passes a double, getInt and getBool an int. With
        // "%.0f" a stored 500 reads "500".
        std::snprintf(out, ZAVI_DSP_GETPARAM_VALUESTR_LENGTH, entry->format, value);
    }
}
} // namespace

// The description shares the table's pointer array, so the table must outlive it. All callbacks
// are installed whatever the table holds, and a call of the wrong kind is then refused by the type
// check in entryOf.
void DSPParameterTable::describe(ZAVI_DSP_DESCRIPTION *description) const
{
    description->numparameters = mCount;
    description->paramdesc = mPointers;
    description->setparameterfloat = setFloat;
    description->setparameterint = setInt;
    description->setparameterbool = setBool;
    description->setparameterdata = setData;
    description->getparameterfloat = getFloat;
    description->getparameterint = getInt;
    description->getparameterbool = getBool;
    description->getparameterdata = getData;
}

void DSPParameterTable::describeOwnKinds(ZAVI_DSP_DESCRIPTION *description) const
{
    describe(description);
    bool has[ZAVI_DSP_PARAMETER_TYPE_MAX] = {};
    for (int i = 0; i < mCount; i++)
    {
        has[mEntries[i].desc.type] = true;
    }
    // A null callback is what checkAccess reports as ZAVI_ERR_NOT_SUPPORTED. A table of floats
    // alone keeps two callbacks and loses the other six.
    const auto withdraw = [&](ZAVI_DSP_PARAMETER_TYPE type, auto &set, auto &get) {
        if (!has[type])
        {
            set = nullptr;
            get = nullptr;
        }
    };
    withdraw(ZAVI_DSP_PARAMETER_TYPE_FLOAT, description->setparameterfloat, description->getparameterfloat);
    withdraw(ZAVI_DSP_PARAMETER_TYPE_INT, description->setparameterint, description->getparameterint);
    withdraw(ZAVI_DSP_PARAMETER_TYPE_BOOL, description->setparameterbool, description->getparameterbool);
    withdraw(ZAVI_DSP_PARAMETER_TYPE_DATA, description->setparameterdata, description->getparameterdata);
}

// Uses plain stores and does not run the entries' changed functions, so the unit has to compute
// its derived state itself afterwards. Defaults are written as declared, without clamping.
void DSPParameterTable::setDefaults(void *unitState) const
{
    uint8_t *base = static_cast<uint8_t *>(unitState);
    for (int i = 0; i < mCount; i++)
    {
        const DSPParameter &entry = mEntries[i];
        uint8_t *value = base + entry.offset;
        switch (entry.desc.type)
        {
        case ZAVI_DSP_PARAMETER_TYPE_FLOAT:
            std::memcpy(value, &entry.desc.u.floatdesc.defaultval, sizeof(float));
            break;
        case ZAVI_DSP_PARAMETER_TYPE_INT: std::memcpy(value, &entry.desc.u.intdesc.defaultval, sizeof(int)); break;
        case ZAVI_DSP_PARAMETER_TYPE_BOOL:
            *reinterpret_cast<bool *>(value) = entry.desc.u.booldesc.defaultval != 0;
            break;
        // An entry with dataSize 0 stores nothing, so this clears no bytes.
        default: std::memset(value, 0, entry.dataSize); break;
        }
    }
}

// The same offsets are applied to both sides, which is why the record must share the state's
// layout. Each value is read whole, but the values are read one after another, so a concurrent set
// can leave a mix of old and new ones.
void DSPParameterTable::loadValues(void *record, const void *unitState) const
{
    uint8_t *to = static_cast<uint8_t *>(record);
    const uint8_t *from = static_cast<const uint8_t *>(unitState);
    for (int i = 0; i < mCount; i++)
    {
        const DSPParameter &entry = mEntries[i];
        void *value = to + entry.offset;
        const void *stored = from + entry.offset;
        switch (entry.desc.type)
        {
        case ZAVI_DSP_PARAMETER_TYPE_FLOAT:
            *static_cast<float *>(value) = loadRelaxed(*static_cast<const float *>(stored));
            break;
        case ZAVI_DSP_PARAMETER_TYPE_INT:
            *static_cast<int *>(value) = loadRelaxed(*static_cast<const int *>(stored));
            break;
        case ZAVI_DSP_PARAMETER_TYPE_BOOL:
            *static_cast<bool *>(value) = loadRelaxed(*static_cast<const bool *>(stored));
            break;
        // Data records are passed over, and their bytes in the destination stay as they were.
        default: break;
        }
    }
}

ZAVI_RESULT ZAVI_CALL DSPParameterTable::setFloat(ZAVI_DSP_STATE *state, int index, float value)
{
    uint8_t *stored = nullptr;
    const DSPParameter *entry = entryOf(state, index, ZAVI_DSP_PARAMETER_TYPE_FLOAT, &stored);
    // A NaN would survive the clamp and be stored. An infinity is accepted here and becomes the
    // nearer bound, although DSPI::setParameterFloat refuses it before this point.
    if (!entry || std::isnan(value))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Returns before the store and before the changed function, so a host that writes back all
    // parameters gets success without disturbing the reported value.
    if (entry->result)
    {
        return ZAVI_OK;
    }
    storeRelaxed(*reinterpret_cast<float *>(stored), clampParameter(entry->desc, value));
    return changed(entry, state, index);
}

ZAVI_RESULT ZAVI_CALL DSPParameterTable::setInt(ZAVI_DSP_STATE *state, int index, int value)
{
    uint8_t *stored = nullptr;
    const DSPParameter *entry = entryOf(state, index, ZAVI_DSP_PARAMETER_TYPE_INT, &stored);
    if (!entry)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Clamps even though DSPI::setParameterInt has done so, so a call made straight through the
    // description keeps the range as well.
    storeRelaxed(*reinterpret_cast<int *>(stored), clampParameter(entry->desc, value));
    return changed(entry, state, index);
}

ZAVI_RESULT ZAVI_CALL DSPParameterTable::setBool(ZAVI_DSP_STATE *state, int index, ZAVI_BOOL value)
{
    uint8_t *stored = nullptr;
    const DSPParameter *entry = entryOf(state, index, ZAVI_DSP_PARAMETER_TYPE_BOOL, &stored);
    if (!entry)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Any nonzero value is stored as true, so the bool in the state holds a proper value.
    storeRelaxed(*reinterpret_cast<bool *>(stored), value != 0);
    return changed(entry, state, index);
}

ZAVI_RESULT ZAVI_CALL DSPParameterTable::setData(ZAVI_DSP_STATE *state, int index, void *data, unsigned int length)
{
    uint8_t *stored = nullptr;
    const DSPParameter *entry = entryOf(state, index, ZAVI_DSP_PARAMETER_TYPE_DATA, &stored);
    if (!entry)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Precedes the pointer and length test, so an entry that stores nothing accepts a null block
    // or any length.
    if (entry->dataSize == 0)
    {
        return ZAVI_OK;
    }
    if (!data || length != entry->dataSize)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    std::memcpy(stored, data, length);
    return changed(entry, state, index);
}

ZAVI_RESULT ZAVI_CALL DSPParameterTable::getFloat(ZAVI_DSP_STATE *state, int index, float *value, char *valueText)
{
    uint8_t *stored = nullptr;
    const DSPParameter *entry = entryOf(state, index, ZAVI_DSP_PARAMETER_TYPE_FLOAT, &stored);
    if (!entry)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // The getter and its text then use the value at readOffset, so right after a set they can
    // still give the earlier value until the unit takes up the new one.
    if (entry->readOffset != DSPParameter::kReadStored)
    {
        stored = static_cast<uint8_t *>(state->plugindata) + entry->readOffset;
    }
    const float local = loadRelaxed(*reinterpret_cast<const float *>(stored));
    if (value)
    {
        *value = local;
    }
    // Widened to double to match the floating-point conversions of the format. A text function
    // gets the whole state instead of this value and has to read what it needs from there.
    writeText(entry, static_cast<uint8_t *>(state->plugindata), index, double(local), nullptr, 0, 0, valueText);
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL DSPParameterTable::getInt(ZAVI_DSP_STATE *state, int index, int *value, char *valueText)
{
    uint8_t *stored = nullptr;
    const DSPParameter *entry = entryOf(state, index, ZAVI_DSP_PARAMETER_TYPE_INT, &stored);
    if (!entry)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const int local = loadRelaxed(*reinterpret_cast<const int *>(stored));
    if (value)
    {
        *value = local;
    }
    const ZAVI_DSP_PARAMETER_DESC_INT &range = entry->desc.u.intdesc;
    // The count includes both ends: a range of 0 to 3 has four names, and a stored 0 selects the
    // first.
    writeText(entry, static_cast<uint8_t *>(state->plugindata), index, local, range.valuenames, range.min,
              range.max - range.min + 1, valueText);
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL DSPParameterTable::getBool(ZAVI_DSP_STATE *state, int index, ZAVI_BOOL *value, char *valueText)
{
    uint8_t *stored = nullptr;
    const DSPParameter *entry = entryOf(state, index, ZAVI_DSP_PARAMETER_TYPE_BOOL, &stored);
    if (!entry)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const bool local = loadRelaxed(*reinterpret_cast<const bool *>(stored));
    if (value)
    {
        *value = local;
    }
    // The first name stands for false and the second for true. boolParameter sets no format, so an
    // entry without names or a text function writes no text.
    writeText(entry, static_cast<uint8_t *>(state->plugindata), index, int(local), entry->desc.u.booldesc.valuenames, 0,
              2, valueText);
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL DSPParameterTable::getData(ZAVI_DSP_STATE *state, int index, void **data, unsigned int *length,
                                                 char *valueText)
{
    uint8_t *stored = nullptr;
    const DSPParameter *entry = entryOf(state, index, ZAVI_DSP_PARAMETER_TYPE_DATA, &stored);
    if (!entry)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // The pointer leads into the unit's live state, so a later set changes the bytes that the
    // caller sees. An entry that stores nothing answers null with length 0.
    if (data)
    {
        *data = entry->dataSize ? stored : nullptr;
    }
    if (length)
    {
        *length = entry->dataSize;
    }
    // A data entry gets a text from its text function alone, since there is no single number to
    // name or format.
    if (entry->text && valueText)
    {
        entry->text(state->plugindata, index, valueText);
    }
    return ZAVI_OK;
}

} // namespace ZAVI
