// zavi_output_builtin.cpp: pacing and set-up shared by the no-sound and WAV-writer outputs.
#include "zavi_output_builtin.h"

#include "../dsp/zavi_dsp_resampler.h"
#include "../foundation/zavi_os.h"

#include <algorithm>

namespace ZAVI
{
namespace
{
// A gap of exactly 1000 ms still counts as time to catch up; only a longer one is dropped.
constexpr uint32_t kStallMs = 1000;
constexpr uint32_t kBlockAlignment = 16;
} // namespace

// The size is formed in 64 bits and narrowed only once it fits, and *bytes is left untouched on
// failure. For 1024 frames of 2-byte samples on 2 channels it gives 4096.
ZAVI_RESULT pcmByteLength(int32_t format, uint64_t frames, int32_t channels, uint32_t *bytes)
{
    if (channels < 0)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const uint64_t total = frames * uint64_t(bytesPerSample(format)) * uint64_t(channels);
    // frames has its own test because a huge count can wrap the product: 2^62 frames of 4 bytes on
    // one channel come to 0 in 64 bits.
    if (frames > UINT32_MAX || total > UINT32_MAX)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    *bytes = uint32_t(total);
    return ZAVI_OK;
}

void RealTimePacer::init(int32_t outputRate, uint32_t blockLength)
{
    rate = outputRate;
    block = blockLength;
    // For 1024 frames at 48000 Hz this is 21 ms / 3 = 7 ms. The floor of 1 ms, also used for a
    // rate of 0, keeps an idle turn from asking for a sleep of 0.
    sleepMs = std::max<uint32_t>(rate > 0 ? blockLength * 1000u / uint32_t(rate) / 3u : 0u, 1u);
}

void RealTimePacer::start() { ZAVI_OS_Time_GetMs(&lastTime); }

bool RealTimePacer::due(ZAVI_OUTPUT_STATE *state, const char *function)
{
    uint32_t now = 0;
    ZAVI_OS_Time_GetMs(&now);
    // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFF0 to 0x10
    // is 32 ms.
    uint32_t delta = now - lastTime;
    lastTime = now;
    if (delta > kStallMs)
    {
        ZAVI_OUTPUT_LOG(state, ZAVI_DEBUG_WARNING, function,
                        "Stall detected, %dms since last mix, audio will be discontinuous\n", int(delta));
        delta = 0;
    }
    elapsed += uint32_t(int32_t(int64_t(rate) * int64_t(delta) / 1000));
    // The signed difference lets both counters wrap. With 1024-frame blocks, 2100 elapsed and 1024
    // mixed leave 1076, so a block is due; once it is mixed, 52 remain and the thread sleeps.
    return int32_t(elapsed - mixed) >= int32_t(block);
}

void RealTimePacer::sleep() const { ZAVI_OS_Time_Sleep(sleepMs); }

void resolveDefaultSpeakerMode(ZAVI_SPEAKERMODE *speakerMode, int32_t *channels)
{
    if (*speakerMode == ZAVI_SPEAKERMODE_DEFAULT)
    {
        *speakerMode = ZAVI_SPEAKERMODE_STEREO;
        *channels = 2;
    }
}

ZAVI_RESULT allocateBlock(ZAVI_OUTPUT_STATE *state, ZAVI_SOUND_FORMAT format, int32_t channels, uint32_t frames,
                          void **block, uint32_t *blockBytes)
{
    uint32_t bytes = 0;
    ZAVI_CHECK(pcmByteLength(format, frames, channels, &bytes));
    void *memory = state->alloc(bytes, kBlockAlignment, __FILE__, __LINE__);
    if (!memory)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    *block = memory;
    *blockBytes = bytes;
    return ZAVI_OK;
}

} // namespace ZAVI
