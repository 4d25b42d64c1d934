// zavi_channelcontrol_fade.cpp: sample-accurate scheduling of a channel or group against the
// mixer's clock: the delay carried out by the chain's head, and the volume envelope of fade
// points carried out by the chain's fader. Clocks here are internal (44.20).
#include "zavi_channelcontroli.h"

#include "../dsp/zavi_dsp_fader.h"
#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_finite.h"

#include <cmath>

namespace ZAVI
{
ZAVI_RESULT ChannelControlI::setDelay(uint64_t start, uint64_t end, bool stopChannels)
{
    if (start == mDelayStart && end == mDelayEnd && stopChannels == mDelayStopChannels)
    {
        return ZAVI_OK;
    }
    if (!mDSPHead)
    {
        return ZAVI_ERR_DSP_NOT_FOUND;
    }
    // Recorded only once the head took it, so that a refused pair is refused every time.
    ZAVI_CHECK(mDSPHead->setDelay(start, end, stopChannels));
    mDelayStart = start;
    mDelayEnd = end;
    mDelayStopChannels = stopChannels;
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::getDelay(uint64_t *start, uint64_t *end, bool *stopChannels)
{
    if (start)
    {
        *start = mDelayStart;
    }
    if (end)
    {
        *end = mDelayEnd;
    }
    if (stopChannels)
    {
        *stopChannels = mDelayStopChannels;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ChannelControlI::addFadePoint(uint64_t clock, float volume)
{
    if (!isFinite(volume))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    if (!mDSPFader)
    {
        return ZAVI_ERR_DSP_NOT_FOUND;
    }
    ZAVI_CHECK(mDSPFader->addFadePoint(clock, volume));
    return addToUpdateList();
}

ZAVI_RESULT ChannelControlI::setFadePointRamp(uint64_t clock, float volume)
{
    if (!isFinite(volume))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    if (!mDSPFader)
    {
        return ZAVI_ERR_DSP_NOT_FOUND;
    }
    ZAVI_CHECK(mDSPFader->setFadePointRamp(clock, volume));
    return addToUpdateList();
}

ZAVI_RESULT ChannelControlI::removeFadePoints(uint64_t start, uint64_t end)
{
    if (start > end)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (mDSPFader)
    {
        ZAVI_CHECK(mDSPFader->removeFadePoints(start, end, true));
    }
    return addToUpdateList();
}

ZAVI_RESULT ChannelControlI::getFadePoints(uint32_t *count, uint64_t *clocks, float *volumes)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mDSPFader)
    {
        *count = 0;
        return ZAVI_OK;
    }
    return mDSPFader->getFadePoints(count, clocks, volumes);
}

} // namespace ZAVI
