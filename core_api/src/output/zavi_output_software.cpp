// zavi_output_software.cpp: the software output. Every system holds one from init on; it never
// plays, and sound creation asks it for the memory of every in-memory sample.
#include "zavi_outputi.h"

#include "../dsp/zavi_dsp_resampler.h"
#include "../sound/zavi_sample.h"
#include "../system/zavi_systemi.h"

#include <algorithm>

namespace ZAVI
{
namespace
{
constexpr uint32_t kGuardFrames = 8;
constexpr uint32_t kSampleSlack = 8;         // bytes beyond each guard
constexpr uint32_t kInlineLoopSaveBytes = 8; // the save area inside every sample
// Memory types of the allocator for stream rings and for other samples.
constexpr uint32_t kStreamMemoryType = 2;
constexpr uint32_t kSampleMemoryType = 4;
} // namespace

OutputSoftware::OutputSoftware()
{
    mDescription.base.apiversion = 0;
    mDescription.base.name = "ZAVI Software Output";
    mDescription.base.version = 0x10100;
    mDescription.base.method = ZAVI_OUTPUT_METHOD_MIX_DIRECT;
    mDescription.type = ZAVI_OUTPUTTYPE(-1);
    mDescription.objectsize = sizeof(OutputSoftware);
}

ZAVI_RESULT OutputSoftware::init(int32_t maxChannels)
{
    (void)maxChannels;
    return mSystem ? ZAVI_OK : ZAVI_ERR_NO_INIT_OR_DRIVER;
}

ZAVI_RESULT OutputSoftware::sampleMemoryLayout(ZAVI_MODE mode, const ZAVI_CODEC_WAVEFORMAT &waveFormat,
                                               SampleMemoryLayout *layout)
{
    SampleMemoryLayout result;
    uint64_t guard = 0;
    if (mode & ZAVI_CREATECOMPRESSEDSAMPLE)
    {
        result.dataBytes = waveFormat.lengthbytes;
    }
    else
    {
        ZAVI_CHECK(pcmByteLength(waveFormat.format, waveFormat.lengthpcm, waveFormat.channels, &result.dataBytes));
        guard = uint64_t(std::max(waveFormat.channels, 0)) * bytesPerSample(waveFormat.format) * kGuardFrames;
    }
    const uint64_t alloc = uint64_t(result.dataBytes) + 2 * (guard + kSampleSlack);
    if (alloc > UINT32_MAX)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    result.guardBytes = uint32_t(guard);
    result.allocBytes = uint32_t(alloc);
    result.separateLoopSave = guard > kInlineLoopSaveBytes;
    *layout = result;
    return ZAVI_OK;
}

ZAVI_RESULT OutputSoftware::createSample(ZAVI_MODE mode, const ZAVI_CODEC_WAVEFORMAT *waveFormat, Sample **sample)
{
    if (!sample)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // A sample made here goes again on any failure; one handed in stays the caller's.
    PoolPtr<SampleSoftware> made;
    SampleSoftware *target = static_cast<SampleSoftware *>(*sample);
    if (!target)
    {
        made.reset(ZAVI_NEW(SampleSoftware));
        if (!made)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        ZAVI_CHECK(made->setup(mSystem));
        target = made.get();
    }
    if (!waveFormat)
    {
        *sample = made ? made.release() : target;
        return ZAVI_OK;
    }

    SampleMemoryLayout layout;
    ZAVI_CHECK(sampleMemoryLayout(mode, *waveFormat, &layout));
    target->mFormat = waveFormat->format;
    target->mChannels = waveFormat->channels;
    target->mMode = (target->mMode & ~uint32_t(ZAVI_CREATECOMPRESSEDSAMPLE)) | (mode & ZAVI_CREATECOMPRESSEDSAMPLE);
    target->mLoopSave = nullptr;
    target->mLoopSaved = false;
    target->mLengthBytes = layout.dataBytes;
    target->mGuardBytes = layout.guardBytes;
    if (layout.separateLoopSave)
    {
        target->mLoopSave = static_cast<uint8_t *>(ZAVI_Memory_Calloc(layout.guardBytes));
        if (!target->mLoopSave)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
    }
    else if (layout.guardBytes)
    {
        target->mLoopSave = target->mInlineSave;
    }
    if (!(mode & ZAVI_OPENMEMORY_POINT))
    {
        const uint32_t type = (mode & ZAVI_CREATESTREAM) ? kStreamMemoryType : kSampleMemoryType;
        uint8_t *allocation = static_cast<uint8_t *>(ZAVI_Memory_CallocType(layout.allocBytes, type));
        if (!allocation)
        {
            if (target->mLoopSave && target->mLoopSave != target->mInlineSave)
            {
                ZAVI_Memory_Free(target->mLoopSave);
            }
            target->mLoopSave = nullptr;
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        target->mAllocation = allocation;
        const uintptr_t aligned = (reinterpret_cast<uintptr_t>(allocation) + layout.guardBytes + 15) & ~uintptr_t(15);
        target->mData = reinterpret_cast<uint8_t *>(aligned);
    }
    target->mLength = waveFormat->lengthpcm;
    target->mPlayData.data = target->mData;
    if (mode & ZAVI_CREATECOMPRESSEDSAMPLE)
    {
        target->mPlayData.encodedData = target->mData;
        target->mPlayData.encodedBytes = target->mLengthBytes;
    }
    target->refreshPlayData();
    *sample = made ? made.release() : target;
    return ZAVI_OK;
}

} // namespace ZAVI
