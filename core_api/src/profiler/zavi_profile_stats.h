// zavi_profile_stats.h: the profiler module of data type 9: the system's CPU use, channel counts,
// codec-pool use and memory in one fixed packet, built anew whenever every subscribed tool is
// ready for it.
#ifndef ZAVI_PROFILE_STATS_H
#define ZAVI_PROFILE_STATS_H

#include "zavi_profile.h"

namespace ZAVI
{
class SystemI;

#pragma pack(push, 1)
struct ProfileStatsPoolUsage
{
    int16_t inUse;
    int16_t total;
};
struct ProfileStatsPacket
{
    ProfilePacketHeader header;
    float dspCPU;
    float streamCPU;
    float updateCPU;
    float geometryCPU;
    int16_t realChannels;
    int16_t softwareVoices;
    int16_t virtualChannels;
    int16_t channelLimit;
    // By pool kind, in the order 1, 6, 2, 4, 3, 5, 0.
    ProfileStatsPoolUsage pools[7];
    int32_t memoryCurrent;
    int32_t memoryMaximum;
};
#pragma pack(pop)
static_assert(sizeof(ProfileStatsPacket) == 72);

class ProfileStats : public ProfileModule
{
public:
    static ZAVI_RESULT create(Profile *profile, SystemI *system);

    uint8_t getDataType() const override { return kProfileDataStats; }
    ZAVI_RESULT release() override;
    ZAVI_RESULT sendData(ProfilePacketWriter *writer) override;

    // The packet's pool slots, by codec-pool kind.
    static constexpr int32_t kPoolSlotKinds[7] = {1, 6, 2, 4, 3, 5, 0};

private:
    SystemI *mSystem = nullptr;
};

} // namespace ZAVI

#endif
