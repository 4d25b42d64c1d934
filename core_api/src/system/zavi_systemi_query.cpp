// zavi_systemi_query.cpp: the small getters and setters of a system: versions, CPU use, channel
// and file counters, the master groups, user data, the lookup by slot, geometry occlusion and
// the properties of the four reverb instances.
#include "zavi_systemi.h"

#include "../foundation/zavi_finite.h"
#include "../foundation/zavi_globals.h"
#include "../geometry/zavi_reverbi.h"

#include <algorithm>

namespace ZAVI
{
namespace
{
bool validInstance(int32_t instance) { return instance >= 0 && instance < kReverbInstances; }

template <class T> ZAVI_RESULT giveIfMade(T *object, T **out)
{
    if (!out)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *out = object;
    // Init makes the master groups; before it there is nothing to hand out.
    return object ? ZAVI_OK : ZAVI_ERR_NO_INIT_OR_DRIVER;
}
} // namespace

ZAVI_RESULT SystemI::getVersion(uint32_t *version, uint32_t *buildNumber)
{
    if (version)
    {
        *version = kVersion;
    }
    if (buildNumber)
    {
        *buildNumber = kBuildNumber;
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getCPUUsage(ZAVI_CPU_USAGE *usage)
{
    if (!usage)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // A stamp that cannot answer leaves the host's value.
    const struct
    {
        const TimeStamp &stamp;
        float &field;
    } readings[] = {
        {mDSPTimeStamp, usage->dsp},
        {mStreamTimeStamp, usage->stream},
        {mGeometryMgr.threadTime(), usage->geometry},
        {mUpdateTimeStamp, usage->update},
        {convolutionStamp(0), usage->convolution1},
        {convolutionStamp(1), usage->convolution2},
    };
    for (const auto &reading : readings)
    {
        float value = 0.0f;
        if (reading.stamp.getCPUUsage(&value) == ZAVI_OK)
        {
            reading.field = value;
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getChannelsPlaying(int32_t *playing, int32_t *real)
{
    if (playing)
    {
        *playing = mNumPlaying.load(std::memory_order_relaxed);
    }
    if (real)
    {
        *real = countRealChannels();
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getFileUsage(long long *sampleBytes, long long *streamBytes, long long *otherBytes)
{
    long long *outputs[ZAVI_FILE_CATEGORY_MAX] = {};
    outputs[kFileCategorySample] = sampleBytes;
    outputs[kFileCategoryStream] = streamBytes;
    outputs[kFileCategoryOther] = otherBytes;
    for (int32_t category = 0; category < ZAVI_FILE_CATEGORY_MAX; category++)
    {
        if (outputs[category])
        {
            *outputs[category] = static_cast<long long>(mFiles.bytesRead[category].load(std::memory_order_seq_cst));
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getMasterChannelGroup(ChannelGroupI **group) { return giveIfMade(mMasterChannelGroup, group); }

ZAVI_RESULT SystemI::getMasterSoundGroup(SoundGroupI **group) { return giveIfMade(mMasterSoundGroup, group); }

ZAVI_RESULT SystemI::getUserData(void **data)
{
    if (!data)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *data = mUserData;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::setUserData(void *data)
{
    mUserData = data;
    // Error reports and the reports of the system's threads carry it too.
    mThreads.userData = data;
    gGlobal->mUserData = data;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getInstance(int32_t slot, SystemI **system)
{
    if (!system)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *system = nullptr;
    if (slot < 0 || slot >= kMaxSystems || !gGlobal->mSystems[slot])
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *system = gGlobal->mSystems[slot];
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getGeometryOcclusion(const ZAVI_VECTOR *listener, const ZAVI_VECTOR *source, float *direct,
                                          float *reverb)
{
    if (!listener || !source)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    float directOcclusion = 0.0f;
    float reverbOcclusion = 0.0f;
    ZAVI_CHECK(computeGeometryOcclusion(listener, source, &directOcclusion, &reverbOcclusion));
    if (direct)
    {
        *direct = directOcclusion;
    }
    if (reverb)
    {
        *reverb = reverbOcclusion;
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::setReverbProperties(int32_t instance, const ZAVI_REVERB_PROPERTIES *properties)
{
    if (!validInstance(instance))
    {
        return ZAVI_ERR_REVERB_BAD_INSTANCE;
    }
    if (!properties)
    {
        return setReverbPropertiesInternal(instance, nullptr, false);
    }
    // A refused record leaves the stored one, which the 3D blend goes on reading, as it was.
    if (!isFiniteRecord(*properties))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    // The unit receives the values as stored, inside the ranges its parameters accept.
    mReverbProperties[instance] = clampedReverbProperties(*properties);
    return setReverbPropertiesInternal(instance, &mReverbProperties[instance], false);
}

ZAVI_RESULT SystemI::getReverbProperties(int32_t instance, ZAVI_REVERB_PROPERTIES *properties)
{
    if (!properties)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!validInstance(instance))
    {
        return ZAVI_ERR_REVERB_BAD_INSTANCE;
    }
    *properties = clampedReverbProperties(mReverbProperties[instance]);
    return ZAVI_OK;
}

} // namespace ZAVI
