// The parts of the codec object that pooled codec units use: decoding whole frames through the
// codec's read callback, seeking, and the wave format of codecs that give none.
#include "codecs/zavi_codec_description.h"

#include "zavi_debug.h"

#include <cstring>

namespace ZAVI
{
ZAVI_RESULT Codec::read(void *buffer, uint32_t frames, uint32_t *read)
{
    *read = 0;
    if (!mDescription.read)
    {
        return ZAVI_ERR_NOT_SUPPORTED;
    }
    uint32_t frameBytes = 0;
    if (mState.waveformat && buffer)
    {
        const int32_t format = mState.waveformat[0].format;
        const uint32_t sampleBytes = format == ZAVI_SOUND_FORMAT_PCM16 ? 2 : format == ZAVI_SOUND_FORMAT_PCM24 ? 3
                                     : format >= ZAVI_SOUND_FORMAT_PCM32 && format <= ZAVI_SOUND_FORMAT_PCMFLOAT ? 4
                                                                                                                : 1;
        frameBytes = sampleBytes * uint32_t(mState.waveformat[0].channels);
    }
    // The callback may return fewer frames than asked; a call that brings none ends the read.
    while (*read < frames)
    {
        unsigned int got = 0;
        void *target = buffer ? static_cast<uint8_t *>(buffer) + size_t(*read) * frameBytes : nullptr;
        const ZAVI_RESULT result = mDescription.read(&mState, target, frames - *read, &got);
        *read += got > frames - *read ? frames - *read : got;
        if (result != ZAVI_OK)
        {
            return result;
        }
        if (got == 0)
        {
            break;
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT Codec::setPosition(int32_t subsound, uint32_t position, ZAVI_TIMEUNIT unit)
{
    if (!mDescription.setposition)
    {
        return ZAVI_ERR_NOT_SUPPORTED;
    }
    return mDescription.setposition(&mState, subsound, position, unit);
}

void Codec::clearBlockBuffer()
{
    if (mBlockBuffer)
    {
        std::memset(mBlockBuffer, 0, mBlockBufferBytes);
    }
    mBlockBufferFill = 0;
}

ZAVI_RESULT Codec::defaultGetWaveFormat(ZAVI_CODEC_STATE *state, int index, ZAVI_CODEC_WAVEFORMAT *waveformat)
{
    Codec *codec = fromState(state);
    if (!codec || !state->waveformat)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "Codec", "defaultGetWaveFormat",
                 "CODEC ERROR : Plugin (%s) does not have a valid waveformat.\n",
                 codec && codec->mDescription.name ? codec->mDescription.name : "");
        return ZAVI_ERR_PLUGIN_ERROR;
    }
    if (index < 0 || (state->numsubsounds == 0 && index > 0) || (state->numsubsounds > 0 && index >= state->numsubsounds))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!waveformat)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *waveformat = state->waveformat[index];
    return ZAVI_OK;
}

} // namespace ZAVI
