// zavi_dsp_description.cpp: beginning a built-in unit's description, and copying a host's unit
// description into memory of the engine's own.
#include "zavi_dsp_description.h"

#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_string.h"

#include <cstring>

namespace ZAVI
{
namespace
{
// Older descriptions end where the system hooks begin.
constexpr size_t kDescriptionBytesWithoutHooks = offsetof(ZAVI_DSP_DESCRIPTION, sysregister);
// The prefix length is part of the binary layout that hosts were built against. If a field before
// sysregister changed size, a copy of an older description would end at the wrong place, so the
// build stops instead.
static_assert(kDescriptionBytesWithoutHooks == 192, "descriptions up to SDK 105 hold 192 bytes");

// The size of the description rounded up to the alignment of a pointer: with 8-byte alignment a
// size of 217 would give 224, and 224 stays 224.
constexpr size_t kParameterTableOffset =
    (sizeof(ZAVI_DSP_DESCRIPTION) + alignof(ZAVI_DSP_PARAMETER_DESC *) - 1) & ~(alignof(ZAVI_DSP_PARAMETER_DESC *) - 1);
} // namespace

void describeUnit(ZAVI_DSP_DESCRIPTION *description, const char *name, unsigned int version, int inputs)
{
    *description = {};
    description->sdkversion = ZAVI_PLUGIN_SDK_VERSION;
    ZAVI_strcpy_safe(description->name, name, int(sizeof(description->name)));
    description->version = version;
    description->numinputbuffers = inputs;
    description->numoutputbuffers = 1;
}

// Description, pointer table and parameter records share a single allocation, so
// freeDSPDescription releases all of it with one call. Strings and other memory that the records
// point to are not duplicated, just the pointers.
ZAVI_RESULT copyDSPDescription(const ZAVI_DSP_DESCRIPTION *source, ZAVI_DSP_DESCRIPTION **copy)
{
    if (!source || !copy)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *copy = nullptr;
    if (source->sdkversion > kDSPSDKVersionNewest)
    {
        return ZAVI_ERR_PLUGIN_SDK_VERSION;
    }
    // The parameter table is trusted only as far as it can be walked.
    const int count = source->numparameters;
    if (count < 0 || (count > 0 && !source->paramdesc))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    for (int i = 0; i < count; i++)
    {
        if (!source->paramdesc[i])
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
    }
    // Computed in 64 bits because the count comes from the host and the allocator takes 32: a
    // large count must fail the check below, not wrap to a small block.
    const uint64_t bytes =
        kParameterTableOffset + uint64_t(count) * (sizeof(ZAVI_DSP_PARAMETER_DESC *) + sizeof(ZAVI_DSP_PARAMETER_DESC));
    if (bytes > UINT32_MAX)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    uint8_t *block = static_cast<uint8_t *>(ZAVI_Memory_Calloc(uint32_t(bytes)));
    if (!block)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    auto *description = reinterpret_cast<ZAVI_DSP_DESCRIPTION *>(block);
    // An older host's record ends after the prefix, so reading the full size would run past its
    // memory.
    const size_t described = source->sdkversion > kDSPSDKVersionWithoutSystemHooks ? sizeof(ZAVI_DSP_DESCRIPTION)
                                                                                   : kDescriptionBytesWithoutHooks;
    std::memcpy(description, source, described);

    auto **table = reinterpret_cast<ZAVI_DSP_PARAMETER_DESC **>(block + kParameterTableOffset);
    auto *parameters = reinterpret_cast<ZAVI_DSP_PARAMETER_DESC *>(table + count);
    for (int i = 0; i < count; i++)
    {
        parameters[i] = *source->paramdesc[i];
        table[i] = &parameters[i];
    }
    // Replaces the pointer that memcpy brought over, which still names the host's table.
    description->paramdesc = count > 0 ? table : nullptr;
    *copy = description;
    return ZAVI_OK;
}

void freeDSPDescription(ZAVI_DSP_DESCRIPTION *copy)
{
    if (copy)
    {
        ZAVI_Memory_Free(copy);
    }
}

} // namespace ZAVI
