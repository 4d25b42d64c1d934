// zavi_profile_stats.cpp: the statistics packet.
#include "zavi_profile_stats.h"

#include "../dsp/zavi_dsp_codecpool.h"
#include "../foundation/zavi_memory.h"
#include "../system/zavi_systemi.h"

namespace ZAVI
{
ZAVI_RESULT ProfileStats::create(Profile *profile, SystemI *system)
{
    if (!profile || !system)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    PoolPtr<ProfileStats> module(ZAVI_NEW(ProfileStats));
    if (!module)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    module->mSystem = system;
    ZAVI_CHECK(profile->registerModule(module.get()));
    module.release();
    return ZAVI_OK;
}

ZAVI_RESULT ProfileStats::release()
{
    ZAVI_DELETE(this);
    return ZAVI_OK;
}

ZAVI_RESULT ProfileStats::sendData(ProfilePacketWriter *writer)
{
    ProfileStatsPacket packet = {};
    packet.header.size = sizeof(packet);
    packet.header.type = getDataType();

    int current = 0;
    int maximum = 0;
    ZAVI_Memory_GetStats(&current, &maximum, false);
    packet.memoryCurrent = current;
    packet.memoryMaximum = maximum;

    ZAVI_CPU_USAGE usage = {};
    if (ZAVI_TRACE(mSystem->getCPUUsage(&usage)) == ZAVI_OK)
    {
        packet.dspCPU = usage.dsp;
        packet.streamCPU = usage.stream;
        packet.updateCPU = usage.update;
        packet.geometryCPU = usage.geometry;
    }
    int32_t playing = 0;
    int32_t real = 0;
    int32_t software = 0;
    ZAVI_TRACE(mSystem->getChannelsPlaying(&playing, &real));
    ZAVI_TRACE(mSystem->getSoftwareChannels(&software));
    packet.realChannels = int16_t(real);
    packet.softwareVoices = int16_t(software);
    packet.virtualChannels = int16_t(playing - real);
    packet.channelLimit = int16_t(mSystem->mNumChannels);

    for (size_t slot = 0; slot < std::size(kPoolSlotKinds); slot++)
    {
        DSPCodecPool *pool = nullptr;
        const ZAVI_RESULT found = mSystem->getDSPCodecPool(kPoolSlotKinds[slot], &pool);
        if (found != ZAVI_OK)
        {
            if (found != ZAVI_ERR_DSP_NOT_FOUND)
            {
                ZAVI_TRACE(found);
            }
            continue;
        }
        int32_t inUse = 0;
        int32_t total = 0;
        if (ZAVI_TRACE(pool->getUsage(&inUse, &total)) == ZAVI_OK)
        {
            packet.pools[slot] = {int16_t(inUse), int16_t(total)};
        }
    }
    ZAVI_CHECK(writer->write(&packet.header));
    return ZAVI_OK;
}

} // namespace ZAVI
