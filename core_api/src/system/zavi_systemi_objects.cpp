// zavi_systemi_objects.cpp: what object creation, playing and the queries ask of geometry, 3D
// reverb zones, sounds and channels, whose classes are built later. Until then each point fails
// with ZAVI_ERR_NOT_IMPLEMENTED, or answers for the empty state where none of their objects can
// exist yet.
#include "zavi_systemi.h"

namespace ZAVI
{
ZAVI_RESULT SystemI::makeGeometry(int32_t maxPolygons, int32_t maxVertices, const void *data, int32_t dataSize,
                                  GeometryI **geometry)
{
    (void)maxPolygons, (void)maxVertices, (void)data, (void)dataSize;
    *geometry = nullptr;
    return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
}

ZAVI_RESULT SystemI::setGeometryWorldSize(float size)
{
    (void)size;
    return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
}

ZAVI_RESULT SystemI::getGeometryWorldSize(float *size)
{
    (void)size;
    return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
}

ZAVI_RESULT SystemI::computeGeometryOcclusion(const ZAVI_VECTOR *listener, const ZAVI_VECTOR *source, float *direct,
                                              float *reverb)
{
    (void)listener, (void)source, (void)direct, (void)reverb;
    return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
}

ZAVI_RESULT SystemI::makeReverb3D(ReverbI **reverb)
{
    *reverb = nullptr;
    return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
}

ZAVI_RESULT SystemI::startSound(SoundI *sound, ChannelGroupI *group, bool paused, ZAVI_CHANNEL **channel)
{
    (void)sound, (void)group, (void)paused, (void)channel;
    return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
}

ZAVI_RESULT SystemI::startChannelDSP(ChannelI *channel, DSPI *dsp, ChannelGroupI *group, bool paused,
                                     ZAVI_CHANNEL **handle)
{
    (void)channel, (void)dsp, (void)group, (void)paused, (void)handle;
    return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
}

// With the channel block empty no channel is on a real voice.
ZAVI_RESULT SystemI::countRealChannels(int32_t *real)
{
    if (mNumChannels != 0)
    {
        return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
    }
    *real = 0;
    return ZAVI_OK;
}

} // namespace ZAVI
