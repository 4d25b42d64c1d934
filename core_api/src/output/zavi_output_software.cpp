// zavi_output_software.cpp: the software output. Every system holds one from init on; it never
// plays, and sound creation asks it for the memory of every in-memory sample.
#include "zavi_outputi.h"

#include "../dsp/zavi_dsp_resampler.h"
#include "../system/zavi_systemi.h"

#include <algorithm>

namespace ZAVI
{
namespace
{
constexpr uint32_t kGuardFrames = 8;
constexpr uint32_t kSampleSlack = 8;         // bytes beyond each guard
constexpr uint32_t kInlineLoopSaveBytes = 8; // the save area inside every sample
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
    if (waveFormat)
    {
        SampleMemoryLayout layout;
        ZAVI_CHECK(sampleMemoryLayout(mode, *waveFormat, &layout));
    }
    return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
}

} // namespace ZAVI
