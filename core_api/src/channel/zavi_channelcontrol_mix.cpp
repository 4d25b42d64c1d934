// zavi_channelcontrol_mix.cpp: how a channel's or group's inputs reach the speakers: the
// equal-power pan, and the host's own mix matrix, which is kept because the 3D pass blends it
// with its pan and takes the LFE row from it.
#include "zavi_channelcontroli.h"

#include "../foundation/zavi_finite.h"
#include "../system/zavi_systemi.h"

#include <algorithm>
#include <cmath>

namespace ZAVI
{
namespace
{
// Counts the mixer takes, and a row stride that never lets rows overlap.
bool validShape(int outChannels, int inChannels, int hop)
{
    return outChannels >= 0 && outChannels <= kMixMaxChannels && inChannels >= 0 && inChannels <= kMixMaxChannels &&
           hop >= 0 && (hop == 0 || hop >= inChannels);
}
} // namespace

ZAVI_RESULT ChannelControlI::setPan(float pan)
{
    if (!isFinite(pan))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    const float t = std::clamp((pan + 1.0f) * 0.5f, 0.0f, 1.0f);
    return setMixLevelsOutput(std::sqrt(1.0f - t), std::sqrt(t), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}

ZAVI_RESULT ChannelControlI::setMixMatrixInternal(const float *matrix, int outChannels, int inChannels, int hop,
                                                  bool store)
{
    if (!store)
    {
        return ZAVI_OK;
    }
    if (!matrix)
    {
        return mMixMatrix.hasStorage() ? mMixMatrix.release(mSystem) : ZAVI_OK;
    }
    if (!validShape(outChannels, inChannels, hop))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const int stride = hop ? hop : inChannels;
    for (int row = 0; row < outChannels; row++)
    {
        for (int column = 0; column < inChannels; column++)
        {
            if (!isFinite(matrix[row * stride + column]))
            {
                return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
            }
        }
    }
    if (outChannels == 0 || inChannels == 0)
    {
        return ZAVI_OK;
    }
    // Kept storage never shrinks; it grows to the new shape, with at least as many columns as
    // rows. Allocated before the old storage goes, so that running out of memory keeps the old
    // matrix.
    if (!mMixMatrix.hasStorage() || !mMixMatrix.holds(outChannels, inChannels))
    {
        MixMatrix grown;
        ZAVI_CHECK(grown.allocate(mSystem, outChannels, std::max(outChannels, inChannels)));
        if (mMixMatrix.hasStorage())
        {
            mMixMatrix.release(mSystem);
        }
        const int16_t rows = grown.numout();
        const int16_t columns = grown.numin();
        mMixMatrix.adopt(grown.detach(), rows, columns);
    }
    return mMixMatrix.set(matrix, outChannels, inChannels, hop);
}

ZAVI_RESULT ChannelControlI::getMixMatrix(float *matrix, int *outChannels, int *inChannels, int hop)
{
    if (matrix && outChannels && inChannels)
    {
        const int columns = *inChannels ? *inChannels : mMixMatrix.numin();
        const int rows = *outChannels ? *outChannels : mMixMatrix.numout();
        if (!validShape(rows, columns, hop))
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
    }
    return mMixMatrix.get(matrix, outChannels, inChannels, hop);
}

} // namespace ZAVI
