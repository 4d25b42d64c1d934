// The system's DSP services: the pooled mix buffers, fade points, codec pools and the units
// whose release waits for the next update.
#include "system/zavi_systemi.h"

#include "channel/zavi_channelgroupi.h"
#include "channel/zavi_channeli.h"
#include "codecs/zavi_codec_mpeg.h"
#include "codecs/zavi_codec_raw.h"
#include "codecs/zavi_codec_rukvorbis.h"
#include "codecs/zavi_codec_wav.h"
#include "codecs/zavi_codec_zadpcm.h"
#include "dsp/zavi_dsp_codecpool.h"
#include "dsp/zavi_dsp_routing.h"
#include "dsp/zavi_dsp_wavetable.h"
#include "dsp/zavi_dspi.h"
#include "geometry/zavi_reverbi.h"
#include "system/zavi_plugin_factory.h"
#include "zavi_memtrack.h"

namespace ZAVI
{
ZAVI_RESULT SystemI::flushDSPReleaseList()
{
    // Units are taken one at a time and released outside the lock, so that the mixer can go on
    // queueing releases meanwhile.
    for (;;)
    {
        DSPI *dsp = nullptr;
        {
            SystemCritScope lock(this, Lock::DSPRelease);
            dsp = takeDeferredRelease();
            if (!dsp)
            {
                return ZAVI_OK;
            }
        }
        ZAVI_CHECK(dsp->releaseInternal());
    }
}

// ---- Codec pools ----

const CodecDescriptionEx *SystemI::poolCodec(int32_t kind)
{
    switch (kind)
    {
    case kCodecPoolADPCM: return CodecWav::getDescriptionEx();
    case kCodecPoolMPEG: return CodecMPEG::getDescriptionEx();
    case kCodecPoolVorbis: return CodecVorbis::getDescriptionEx();
    case kCodecPoolZADPCM: return CodecZADPCM::getDescriptionEx();
    default: return nullptr;
    }
}

const CodecDescriptionEx *SystemI::bankDecoderCodec(int32_t kind)
{
    const CodecDescriptionEx *pooled = poolCodec(kind);
    return pooled ? pooled : CodecRaw::getDescriptionEx();
}

ZAVI_RESULT SystemI::DSPCodecPoolRegister(int32_t kind, const CodecDescriptionEx *codec, int32_t count,
                                          int32_t maxChannels)
{
    if (kind < 0 || kind >= kCodecPoolKinds)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // A pool serves every channel of the system: nobody is charged for it.
    TrackingOwnerScope untracked(kNoOwner, false);
    ZAVI_LOG(ZAVI_DEBUG_LOG, "SystemI", "DSPCodecPoolRegister", "register codec pool for pool type %d\n", int(kind));
    if (mCodecPool[kind])
    {
        return ZAVI_OK;
    }
    PoolPtr<DSPCodecPool> pool(ZAVI_NEW(DSPCodecPool));
    if (!pool)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    pool->mSystem = this;
    const ZAVI_RESULT result = pool->init(kind, codec, count, maxChannels);
    if (result != ZAVI_OK)
    {
        // Whatever the failing init made goes with the pool object.
        pool->close();
        return ZAVI_TRACE(result);
    }
    mCodecPool[kind] = pool.release();
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::DSPCodecPoolRelease(int32_t kind)
{
    if (kind < 0 || kind >= kCodecPoolKinds)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mCodecPool[kind])
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(mCodecPool[kind]->close());
    ZAVI_DELETE(mCodecPool[kind]);
    mCodecPool[kind] = nullptr;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getDSPCodecPool(int32_t kind, DSPCodecPool **pool)
{
    if (!pool || kind < 0 || kind >= kCodecPoolKinds)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *pool = mCodecPool[kind];
    return *pool ? ZAVI_OK : ZAVI_ERR_DSP_NOT_FOUND;
}

// The pools that init makes, each with room for stereo units. A compressed kind whose setting
// asks for no codecs gets its pool when its first sample is made.
ZAVI_RESULT SystemI::registerCodecPools()
{
    constexpr int32_t kPoolChannels = 2;
    const struct
    {
        int32_t kind;
        int32_t count;
    } compressed[] = {
        {kCodecPoolADPCM, mAdvancedSettings.maxADPCMCodecs},
        {kCodecPoolMPEG, mAdvancedSettings.maxMPEGCodecs},
        {kCodecPoolVorbis, mAdvancedSettings.maxVorbisCodecs},
        {kCodecPoolZADPCM, mAdvancedSettings.maxZADPCMCodecs},
    };
    for (const auto &pool : compressed)
    {
        if (pool.count != 0)
        {
            ZAVI_CHECK(DSPCodecPoolRegister(pool.kind, poolCodec(pool.kind), pool.count, kPoolChannels));
        }
    }
    if (mNumSoftwareChannels != 0)
    {
        ZAVI_CHECK(DSPCodecPoolRegister(kCodecPoolWaveTable, DSPWaveTable::getPoolDescription(), mNumSoftwareChannels,
                                        kPoolChannels));
    }
    return ZAVI_OK;
}

} // namespace ZAVI

// ---- Internal units and the reverb instances ----

namespace ZAVI
{
namespace
{
// The reverb unit's parameters 0 to 11 follow the properties record in order.
constexpr int32_t kReverbParameters = 12;
static_assert(sizeof(ZAVI_REVERB_PROPERTIES) == kReverbParameters * sizeof(float), "one float per parameter");

ZAVI_RESULT setReverbParameters(DSPI *unit, const ZAVI_REVERB_PROPERTIES &properties)
{
    float values[kReverbParameters];
    std::memcpy(values, &properties, sizeof(values));
    for (int32_t index = 0; index < kReverbParameters; index++)
    {
        ZAVI_CHECK(unit->setParameterFloat(index, values[index]));
    }
    return ZAVI_OK;
}

// An instance's unit is the first registered environmental reverb, on the channels of the system's
// speaker mode, with its dry path closed: the channels that send to it are heard through their own
// groups already, so the instance adds only reverb to the mix.
ZAVI_RESULT createReverbUnit(SystemI &system, DSPI **made)
{
    DSPI *unit = nullptr;
    ZAVI_CHECK(system.createDSPByType(ZAVI_DSP_TYPE_SFXREVERB, &unit));
    const int32_t channels = channelsFromSpeakerMode(system.mSpeakerMode);
    ZAVI_RESULT result = channels > 0 ? unit->setChannelFormat(0, channels, system.mSpeakerMode) : ZAVI_OK;
    if (result == ZAVI_OK)
    {
        result = unit->setParameterFloat(ZAVI_DSP_SFXREVERB_DRY_LEVEL, kSilenceDecibels);
    }
    if (result != ZAVI_OK)
    {
        unit->release();
        return ZAVI_TRACE(result);
    }
    *made = unit;
    return ZAVI_OK;
}
} // namespace

ZAVI_RESULT SystemI::createDSPInternal(const DSPDescriptionEx *descriptionEx, const ZAVI_DSP_DESCRIPTION *description,
                                       DSPI **dsp, bool clearOut)
{
    if (!dsp)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (clearOut)
    {
        *dsp = nullptr;
    }
    if (!descriptionEx)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mPluginFactory)
    {
        return ZAVI_ERR_NO_INIT_OR_DRIVER;
    }
    ZAVI_CHECK(mPluginFactory->createDSP(descriptionEx, description, dsp));
    (*dsp)->mSystem = this;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::setReverbPropertiesInternal(int32_t instance, const ZAVI_REVERB_PROPERTIES *properties,
                                                 bool forced)
{
    if (instance < 0 || instance >= kReverbInstances)
    {
        return ZAVI_ERR_REVERB_BAD_INSTANCE;
    }
    ReverbInstance &reverb = mReverbInstance[instance];
    if (mSoftware)
    {
        if (reverb.dsp && !properties)
        {
            DSPI *unit = reverb.dsp;
            reverb.dsp = nullptr;
            ZAVI_CHECK(unit->release());
            ZAVI_CHECK(updateReverbConnections(instance));
        }
        else if (!reverb.dsp && properties)
        {
            // The instance's unit sums into the master group's tail; it exists only while it has
            // properties, and a failure leaves the instance without one.
            DSPI *unit = nullptr;
            ZAVI_CHECK(createReverbUnit(*this, &unit));
            reverb.dsp = unit;
            ZAVI_RESULT result =
                mMasterChannelGroup && mMasterChannelGroup->mDSPTail
                    ? mMasterChannelGroup->mDSPTail->addInput(unit, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr)
                    : ZAVI_ERR_NO_INIT_OR_DRIVER;
            if (result == ZAVI_OK)
            {
                result = updateReverbConnections(instance);
            }
            if (result == ZAVI_OK)
            {
                result = unit->setActive(true, true);
            }
            if (result != ZAVI_OK)
            {
                reverb.dsp = nullptr;
                unit->release();
                return ZAVI_TRACE(result);
            }
        }
    }
    // The update's 3D mix owns the 3D instance while zones exist.
    if (instance == int32_t(mAdvancedSettings.reverb3Dinstance) && hasZones() && !forced)
    {
        return ZAVI_OK;
    }
    if (!reverb.dsp || !properties)
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(reverb.dsp->setActive(true, true));
    ZAVI_CHECK(setReverbParameters(reverb.dsp, *properties));
    return ZAVI_OK;
}

// At close every zone goes, then the reverb instances' units.
ZAVI_RESULT SystemI::releaseReverbs()
{
    while (hasZones())
    {
        ZAVI_CHECK(firstZone()->release(true));
    }
    for (ReverbInstance &instance : mReverbInstance)
    {
        if (DSPI *unit = instance.dsp)
        {
            instance.dsp = nullptr;
            ZAVI_CHECK(unit->release());
        }
    }
    return ZAVI_OK;
}

// Channels and child groups send to the reverb instances through connections of their own;
// each one's connection to the instance follows its wet level again.
ZAVI_RESULT SystemI::updateReverbConnections(int32_t instance)
{
    // Every group below the master sends to the instance as its wet level says.
    if (mMasterChannelGroup)
    {
        ZAVI_CHECK(mMasterChannelGroup->updateReverbConnectionRecursive(instance));
    }
    // And every playing channel.
    for (LinkedListNode *node = mChannelUsedListHead.getNext(); node != &mChannelUsedListHead; node = node->getNext())
    {
        ZAVI_CHECK(node->getDataAs<ChannelI>()->updateReverbConnection(instance));
    }
    return ZAVI_OK;
}

} // namespace ZAVI
