// zavi_profile_dsp.h: the profiler module of data type 1. After every mixed block the mixer lets
// it take a snapshot of the whole DSP graph into one packet, which the next update sends to the
// subscribed tools; the tools may switch the delay display and set units active or bypassed.
#ifndef ZAVI_PROFILE_DSP_H
#define ZAVI_PROFILE_DSP_H

#include "../foundation/zavi_array.h"
#include "../foundation/zavi_map.h"
#include "../foundation/zavi_memory.h"
#include "zavi_profile.h"

namespace ZAVI
{
class SystemI;
class DSPI;
class DSPConnectionI;

#pragma pack(push, 1)
// One unit of a snapshot, in walk order: a unit reached through a second connection has a
// record of its own, but its inputs follow only its first record.
struct ProfileDspRawNode
{
    static constexpr int MAX_CHANNELS = 32;
    static constexpr int NAME_LENGTH = 32;

    uint64_t unit;       // the unit's handle
    uint64_t owner;      // the channel or group whose chain holds it; 0 when none
    uint64_t returnUnit; // the return unit that a send unit feeds; else 0
    uint16_t inputs;
    uint16_t cpu;                // microseconds of its own last block, when active
    uint8_t flags;               // ProfileDspNodeFlag
    uint8_t channels;            // of the output metering
    int8_t levels[MAX_CHANNELS]; // output peaks in whole dB, -80 to 10
    char name[NAME_LENGTH];
};
// The snapshot packet's fixed part, followed by the records.
struct ProfileDspPacket
{
    ProfilePacketHeader header;
    uint32_t rate;
    uint32_t blockLength;
};
// Commands 2 and 3: a unit handle and a switch.
struct ProfileDspUnitCommand
{
    ProfilePacketHeader header;
    uint64_t unit;
    uint8_t on;
};
#pragma pack(pop)
static_assert(sizeof(ProfileDspRawNode) == 94);
static_assert(sizeof(ProfileDspPacket) == 20);
static_assert(sizeof(ProfileDspUnitCommand) == 21);

enum ProfileDspNodeFlag : uint8_t
{
    kProfileDspNodeActive = 0x1, // active, and processed within the last three mix ticks
    kProfileDspNodeBypassed = 0x2,
    kProfileDspNodeSend = 0x4,      // reached through a send connection
    kProfileDspNodeSidechain = 0x8, // reached through a sidechain connection
};

enum ProfileDspCommand : uint8_t
{
    kProfileDspSnapshot = 0,
    kProfileDspShowText = 1, // "Show Delays" or "Show None"
    kProfileDspSetActive = 2,
    kProfileDspSetBypass = 3,
};
constexpr uint8_t kProfileDspVersion = 6;
constexpr uint8_t kProfileDspOldestCommandVersion = 5;

class ProfileDsp : public ProfileModule
{
public:
    static ZAVI_RESULT create(Profile *profile, SystemI *system, ProfileDsp **module);

    // On the mixer thread after each block, while the block's locks are held.
    ZAVI_RESULT prepareGraph();

    uint8_t getDataType() const override { return kProfileDataDSP; }
    ZAVI_RESULT release() override;
    ZAVI_RESULT getNextSendType(uint8_t *type, uint8_t *subtype) override;
    ZAVI_RESULT sendData(ProfilePacketWriter *writer) override;
    ZAVI_RESULT handlePacket(const ProfilePacketHeader *packet, ProfileClient *client) override;

    static constexpr uint32_t kInitialCapacity = 300;
    static constexpr int32_t kActiveTicks = 3;

private:
    struct WalkEntry
    {
        DSPI *unit;
        DSPConnectionI *connection; // that led to the unit; null for the head
    };
    // What a record needs besides the unit's live state, read anew in every snapshot.
    enum RecordRefresh : uint8_t
    {
        kRefreshName = 0x1,   // the unit's type gives its name itself, which may change
        kRefreshReturn = 0x2, // a send unit, whose return may change
    };
    struct RecordSource
    {
        DSPI *unit;
        uint8_t refresh; // RecordRefresh
    };
    ZAVI_RESULT walk(DSPI *head);
    ZAVI_RESULT refresh(DSPI *head);
    ZAVI_RESULT addRecord(DSPI *head, const WalkEntry &entry, bool firstVisit);
    void fillLive(DSPI *head, DSPI *unit, uint8_t refresh, ProfileDspRawNode *record);
    ProfileDspRawNode *record(uint32_t index) const;
    void addLevels(DSPI *unit, ProfileDspRawNode *record);
    ZAVI_RESULT unitName(DSPI *unit, char *name);
    ZAVI_RESULT growTo(uint32_t capacity);
    void forgetVisits();
    DSPI *liveUnit(uint64_t handle) const;

    SystemI *mSystem = nullptr;
    PoolArray<uint8_t> mBuffer;
    uint32_t mNodeCount = 0;
    uint32_t mNodeCapacity = 0;
    std::atomic<uint32_t> mShowDelays{0};
    bool mWalkShowsDelays = false; // the delay display, as the snapshot being taken shows it
    bool mWalkMeters = false;      // whether the snapshot being taken reads meters
    double mWalkUsPerTick = 0.0;   // the counter's rate for the snapshot being taken
    // Set by the mixer once a snapshot is complete, cleared by the update thread once it is sent.
    std::atomic<ProfileDspPacket *> mPending{nullptr};
    // The connections that are still sending the last snapshot from the buffer.
    std::atomic<int32_t> mLent{0};
    // The names given out in the snapshot being taken, by where they come from.
    struct NameSource
    {
        const char *name;
        const ZAVI_DSP_DESCRIPTION *description;
        char text[ProfileDspRawNode::NAME_LENGTH];
    };
    static constexpr int32_t kNameSources = 8;
    NameSource mNames[kNameSources] = {};
    int32_t mNameCount = 0; // entries of this snapshot
    int32_t mNameNext = 0;  // the entry that a new source replaces once all are taken
    // The units of the last walk's records, in their order, and the graph they were walked in:
    // while the job list has not been rebuilt since, the graph is the same, and a snapshot only
    // reads each unit's live state into the records that the last one left in the buffer.
    DynamicArray<RecordSource> mSources;
    DSPI *mWalkedHead = nullptr;
    uint32_t mWalkedBuilds = 0;
    bool mWalked = false;
    bool mRecordsMeter = false; // some record of the buffer holds meter readings
    HashMap<uint64_t, uint8_t> mVisited;
    DynamicArray<uint64_t> mVisitOrder; // the keys of mVisited, to empty it without freeing it
    DynamicArray<WalkEntry> mStack;
};

} // namespace ZAVI

#endif
