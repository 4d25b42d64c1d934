// zavi_profile_dsp.cpp: snapshots of the DSP graph for the profiling tools, and their commands.
#include "zavi_profile_dsp.h"

#include "../channel/zavi_channelgroupi.h"
#include "../dsp/zavi_dsp_connectioni.h"
#include "../dsp/zavi_dsp_routing.h"
#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_string.h"
#include "../system/zavi_systemi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr const char *kClass = "ProfileDsp";
constexpr int32_t kLevelFloorDb = -80;
constexpr int32_t kLevelCeilingDb = 10;
constexpr int kNameBuffer = 64;

uint32_t bufferBytes(uint32_t capacity)
{
    return uint32_t(sizeof(ProfileDspPacket)) + uint32_t(sizeof(ProfileDspRawNode)) * capacity;
}

// A peak as whole dB, truncated toward zero, within the record's range.
int8_t peakDb(float peak)
{
    if (!(peak > 0.0f))
    {
        return int8_t(kLevelFloorDb);
    }
    const int32_t db = int32_t(20.0f * std::log10(peak));
    return int8_t(std::clamp(db, kLevelFloorDb, kLevelCeilingDb));
}

// Records follow the graph, not memory, and the fields of a unit that a record reads lie on
// several lines that the mix has taken away since the last snapshot: asking for a later unit's
// lines while this one is read hides most of the wait for them.
constexpr uint32_t kPrefetchAhead = 4;

void prefetchLive(const DSPI *unit)
{
    prefetch(&unit->mJob.mFlags);
    prefetch(&unit->mJob.mLastTick);
    prefetchRange(&unit->mCPUTicksExclusive, &unit->mOwnerControl + 1);
}

// The fields of a record that every snapshot rewrites: by then the mix has pushed them out of the
// caches, as it has the units' fields.
void prefetchRecord(const ProfileDspRawNode *record) { prefetchRange(record, &record->channels); }

// The text of a command, when the packet holds one that is terminated.
const char *commandText(const ProfilePacketHeader *packet)
{
    const char *text = reinterpret_cast<const char *>(packet) + sizeof(ProfilePacketHeader);
    const size_t length = packet->size - sizeof(ProfilePacketHeader);
    return std::memchr(text, 0, length) ? text : nullptr;
}
} // namespace

ZAVI_RESULT ProfileDsp::create(Profile *profile, SystemI *system, ProfileDsp **out)
{
    if (!profile || !system || !out)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *out = nullptr;
    PoolPtr<ProfileDsp> module(ZAVI_NEW(ProfileDsp));
    if (!module)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    module->mSystem = system;
    ZAVI_CHECK(module->growTo(kInitialCapacity));
    ZAVI_CHECK(profile->registerModule(module.get()));
    *out = module.release();
    return ZAVI_OK;
}

ZAVI_RESULT ProfileDsp::release()
{
    ZAVI_DELETE(this);
    return ZAVI_OK;
}

// Allocates before the old buffer goes, so that a refusal leaves the last capacity in place.
ZAVI_RESULT ProfileDsp::growTo(uint32_t capacity)
{
    PoolArray<uint8_t> buffer;
    ZAVI_CHECK(buffer.allocate(bufferBytes(capacity)));
    if (mBuffer.data())
    {
        std::memcpy(buffer.data(), mBuffer.data(), bufferBytes(mNodeCount));
    }
    mBuffer = std::move(buffer);
    mNodeCapacity = capacity;
    return ZAVI_OK;
}

void ProfileDsp::forgetVisits()
{
    for (uint64_t key : mVisitOrder)
    {
        mVisited.remove(key);
    }
    mVisitOrder.resize(0);
    mStack.resize(0);
}

ZAVI_RESULT ProfileDsp::prepareGraph()
{
    // The last snapshot has not gone out yet: the buffer is the update thread's, or some
    // connection is still sending it from the buffer.
    if (mPending.load(std::memory_order_acquire) || mLent.load(std::memory_order_acquire) != 0)
    {
        return ZAVI_OK;
    }
    ChannelGroupI *master = nullptr;
    ZAVI_CHECK(mSystem->getMasterChannelGroup(&master));
    DSPI *head = nullptr;
    ZAVI_CHECK(master->getDSP(-1, &head));
    // Decided once a snapshot: a command that arrives meanwhile applies from the next one, and
    // meter readings only exist while some unit meters, which most snapshots have none of.
    mWalkShowsDelays = mShowDelays.load(std::memory_order_relaxed) != 0;
    mWalkMeters = mSystem->anyMeterOn();
    // The mixer measures the rate at the end of each block, so it holds for every record.
    mWalkUsPerTick = mSystem->mJobList.usPerTick();
    // Names with delays shown carry clocks that move, so such a snapshot is always walked.
    const uint32_t builds = mSystem->mJobList.builds();
    if (mWalked && head == mWalkedHead && builds == mWalkedBuilds && !mWalkShowsDelays)
    {
        ZAVI_CHECK(refresh(head));
    }
    else
    {
        mWalked = false;
        const ZAVI_RESULT walked = walk(head);
        forgetVisits();
        ZAVI_CHECK(walked);
        mWalked = !mWalkShowsDelays;
        mWalkedHead = head;
        mWalkedBuilds = builds;
    }
    mRecordsMeter = mWalkMeters;

    auto *packet = reinterpret_cast<ProfileDspPacket *>(mBuffer.data());
    std::memset(packet, 0, sizeof(*packet));
    packet->header.size = bufferBytes(mNodeCount);
    packet->header.type = kProfileDataDSP;
    packet->header.version = kProfileDspVersion;
    packet->rate = uint32_t(mSystem->mOutputRate);
    packet->blockLength = mSystem->mDSPBlockSize;
    mPending.store(packet, std::memory_order_release);
    return ZAVI_OK;
}

ProfileDspRawNode *ProfileDsp::record(uint32_t index) const
{
    return reinterpret_cast<ProfileDspRawNode *>(mBuffer.data() + bufferBytes(index));
}

// The records of the last walk, in place: only what a unit's running changes is read again.
ZAVI_RESULT ProfileDsp::refresh(DSPI *head)
{
    // Readings left by a pass that failed half-way are cleared with the others.
    mRecordsMeter = mRecordsMeter || mWalkMeters;
    const RecordSource *sources = mSources.data();
    for (uint32_t i = 0; i < std::min(mNodeCount, kPrefetchAhead); i++)
    {
        prefetchLive(sources[i].unit);
        prefetchRecord(record(i));
    }
    for (uint32_t i = 0; i < mNodeCount; i++)
    {
        if (i + kPrefetchAhead < mNodeCount)
        {
            prefetchLive(sources[i + kPrefetchAhead].unit);
            prefetchRecord(record(i + kPrefetchAhead));
        }
        ProfileDspRawNode *entry = record(i);
        if (sources[i].refresh & kRefreshName)
        {
            ZAVI_CHECK(unitName(sources[i].unit, entry->name));
        }
        fillLive(head, sources[i].unit, sources[i].refresh, entry);
    }
    return ZAVI_OK;
}

// The fields of a record that may change while the graph stands: the owner, the return of a
// send, activity, bypass, time and meters. The handle, which a unit keeps for as long as it is in
// the graph, and the connection bits of the flags are the walk's.
// Each field is stored only when it changes: the connections have sent the last snapshot from
// this buffer, and a store takes a line back from their caches even when it writes what is there,
// while from one block to the next most records read the same.
void ProfileDsp::fillLive(DSPI *head, DSPI *unit, uint8_t refresh, ProfileDspRawNode *entry)
{
    const uint64_t owner = reinterpret_cast<uintptr_t>(unit->mOwnerControl);
    if (entry->owner != owner)
    {
        entry->owner = owner;
    }
    if (refresh & kRefreshReturn)
    {
        DSPReturn *target = static_cast<DSPSend *>(unit)->getReturn();
        entry->returnUnit = target ? reinterpret_cast<uintptr_t>(target->handle()) : 0;
    }
    const uint32_t flags = unit->flags();
    const bool active =
        (flags & DSPI_FLAG_ACTIVE) && int32_t(head->mJob.mLastTick - unit->mJob.mLastTick) < kActiveTicks;
    uint8_t bits = entry->flags & (kProfileDspNodeSend | kProfileDspNodeSidechain);
    if (active)
    {
        bits |= kProfileDspNodeActive;
    }
    if (flags & DSPI_FLAG_BYPASS)
    {
        bits |= kProfileDspNodeBypassed;
    }
    const uint16_t cpu =
        active ? uint16_t(DSPJobList::ticksToMicroseconds(unit->mCPUTicksExclusive, mWalkUsPerTick)) : 0;
    if (entry->flags != bits)
    {
        entry->flags = bits;
    }
    if (entry->cpu != cpu)
    {
        entry->cpu = cpu;
    }
    if (mRecordsMeter)
    {
        entry->channels = 0;
        std::memset(entry->levels, 0, sizeof(entry->levels));
    }
    if (mWalkMeters)
    {
        addLevels(unit, entry);
    }
}

// The output peaks of a unit that meters; a unit without readings keeps no channels.
void ProfileDsp::addLevels(DSPI *unit, ProfileDspRawNode *record)
{
    ZAVI_DSP_METERING_INFO metering = {};
    if (unit->getMeteringInfo(nullptr, &metering) != ZAVI_OK)
    {
        return;
    }
    int32_t channels = metering.numchannels;
    if (channels > ProfileDspRawNode::MAX_CHANNELS)
    {
        assertFailed("metering.numchannels <= ProfileDspRawNode::MAX_CHANNELS", __FILE__, __LINE__, "prepareGraph");
        channels = ProfileDspRawNode::MAX_CHANNELS;
    }
    channels = std::max(channels, 0);
    record->channels = uint8_t(channels);
    for (int32_t channel = 0; channel < channels; channel++)
    {
        record->levels[channel] = peakDb(metering.peaklevel[channel]);
    }
}

// A unit's name as DSP::getInfo gives it, into 32 bytes, zero-filled behind the text. While the
// snapshot is taken the name only depends on where it comes from, which units of one kind share,
// so each source is read once; a unit whose type answers the info request itself is always asked.
ZAVI_RESULT ProfileDsp::unitName(DSPI *unit, char *name)
{
    const DSPDescriptionEx &source = unit->mDescription;
    if (source.callsUpdate(kDSPUpdateInfo))
    {
        std::memset(name, 0, ProfileDspRawNode::NAME_LENGTH);
        return unit->getInfo(name, nullptr, nullptr, nullptr, nullptr);
    }
    for (int32_t i = 0; i < mNameCount; i++)
    {
        if (mNames[i].name == source.mName && mNames[i].description == source.mDescription)
        {
            std::memcpy(name, mNames[i].text, sizeof(mNames[i].text));
            return ZAVI_OK;
        }
    }
    int32_t slot = mNameCount;
    if (mNameCount < kNameSources)
    {
        mNameCount++;
    }
    else
    {
        slot = mNameNext;
        mNameNext = (mNameNext + 1) % kNameSources;
    }
    NameSource &entry = mNames[slot];
    entry.name = source.mName;
    entry.description = source.mDescription;
    std::memset(entry.text, 0, sizeof(entry.text));
    ZAVI_CHECK(unit->getInfo(entry.text, nullptr, nullptr, nullptr, nullptr));
    std::memcpy(name, entry.text, sizeof(entry.text));
    return ZAVI_OK;
}

// Depth first from the head, input 0 first.
ZAVI_RESULT ProfileDsp::walk(DSPI *head)
{
    mNodeCount = 0;
    mNameCount = 0;
    // Every record is written from zero.
    mRecordsMeter = false;
    ZAVI_CHECK(mSources.resize(0));
    ZAVI_CHECK(mStack.append({head, nullptr}));
    while (mStack.count() > 0)
    {
        const WalkEntry entry = mStack.data()[mStack.count() - 1];
        ZAVI_CHECK(mStack.resize(mStack.count() - 1));
        // A unit with one output is reached through that connection alone, so only units that
        // feed several parents need the visited set.
        bool firstVisit = true;
        if (entry.unit->mNumOutputs > 1)
        {
            const uint64_t key = reinterpret_cast<uintptr_t>(entry.unit);
            firstVisit = mVisited.find(key) == nullptr;
            if (firstVisit)
            {
                ZAVI_CHECK(mVisited.insert(key, 1));
                ZAVI_CHECK(mVisitOrder.append(key));
            }
        }
        ZAVI_CHECK(addRecord(head, entry, firstVisit));
    }
    return ZAVI_OK;
}

ZAVI_RESULT ProfileDsp::addRecord(DSPI *head, const WalkEntry &entry, bool firstVisit)
{
    DSPI *unit = entry.unit;
    if (mNodeCount + 1 >= mNodeCapacity)
    {
        ZAVI_CHECK(growTo(mNodeCapacity * 2));
    }
    // Filled in place: the record is written once, straight into the packet.
    ProfileDspRawNode *target = record(mNodeCount);
    std::memset(target, 0, sizeof(*target));
    // Only the delay display needs the plain name apart; every other record takes it in place.
    char delayed[kNameBuffer];
    delayed[0] = 0;
    ZAVI_CHECK(unitName(unit, mWalkShowsDelays ? delayed : target->name));
    ZAVI_DSP_TYPE type = ZAVI_DSP_TYPE_UNKNOWN;
    ZAVI_CHECK(unit->getType(&type));

    if (firstVisit)
    {
        // Last input first, so that input 0 is walked next. The mixer holds the block's locks:
        // the links are read directly, without the host's queue.
        const LinkedListNode &links = unit->mJob.mInputListHead;
        for (LinkedListNode *link = links.getPrev(); link != &links; link = link->getPrev())
        {
            DSPConnectionI *connection = link->getDataAs<DSPConnectionI>();
            if (connection->mInputUnit)
            {
                ZAVI_CHECK(mStack.append({connection->mInputUnit, connection}));
            }
        }
    }

    uint8_t refresh = 0;
    if (unit->mDescription.callsUpdate(kDSPUpdateInfo))
    {
        refresh |= kRefreshName;
    }
    if (type == ZAVI_DSP_TYPE_SEND)
    {
        refresh |= kRefreshReturn;
    }
    ZAVI_CHECK(mSources.append({unit, refresh}));

    target->unit = reinterpret_cast<uintptr_t>(unit->handle());
    target->inputs = uint16_t(unit->mNumInputs);
    if (entry.connection)
    {
        const uint32_t kind = entry.connection->mFlags.load(std::memory_order_relaxed);
        if (kind & kDSPConnectionSend)
        {
            target->flags |= kProfileDspNodeSend;
        }
        if (kind & kDSPConnectionSidechain)
        {
            target->flags |= kProfileDspNodeSidechain;
        }
    }
    fillLive(head, unit, refresh, target);
    if (mWalkShowsDelays)
    {
        // Delay clocks carry 20 fractional bits: whole samples are shown.
        ZAVI_snprintf(target->name, sizeof(target->name), "%s [%llu %llu]", delayed,
                      static_cast<unsigned long long>(unit->mJob.mDelayedStart >> 20),
                      static_cast<unsigned long long>(unit->mJob.mDelayedStop >> 20));
    }
    mNodeCount++;
    return ZAVI_OK;
}

ZAVI_RESULT ProfileDsp::getNextSendType(uint8_t *type, uint8_t *subtype)
{
    (void)subtype;
    *type = mPending.load(std::memory_order_acquire) ? uint8_t(kProfileDataDSP) : kProfileNothingToSend;
    return ZAVI_OK;
}

ZAVI_RESULT ProfileDsp::sendData(ProfilePacketWriter *writer)
{
    ProfileDspPacket *packet = mPending.load(std::memory_order_acquire);
    if (!packet)
    {
        return ZAVI_OK;
    }
    // Lent, not copied: each connection's send thread sends the snapshot from the buffer, and
    // the mixer takes the next one once they all have.
    const ZAVI_RESULT result = writer->lend(&packet->header, &mLent);
    if (result != ZAVI_OK && result != ZAVI_ERR_NET_WOULD_BLOCK)
    {
        return ZAVI_TRACE(result);
    }
    mPending.store(nullptr, std::memory_order_release);
    return ZAVI_OK;
}

// A unit of this system that is still live, found through the handle table without reading
// the memory that the peer's number may name.
DSPI *ProfileDsp::liveUnit(uint64_t handle) const
{
    DSPI *unit = nullptr;
    if (DSPI::validate(reinterpret_cast<ZAVI_DSP *>(uintptr_t(handle)), &unit, nullptr) != ZAVI_OK ||
        unit->mSystem != mSystem)
    {
        return nullptr;
    }
    return unit;
}

ZAVI_RESULT ProfileDsp::handlePacket(const ProfilePacketHeader *packet, ProfileClient *client)
{
    (void)client;
    if (packet->version != kProfileDspVersion && packet->version != kProfileDspOldestCommandVersion)
    {
        return ZAVI_OK;
    }
    switch (packet->subtype)
    {
    case kProfileDspShowText:
        if (const char *text = commandText(packet))
        {
            if (ZAVI_stricmp(text, "Show Delays") == 0)
            {
                mShowDelays.store(1, std::memory_order_relaxed);
            }
            else if (ZAVI_stricmp(text, "Show None") == 0)
            {
                mShowDelays.store(0, std::memory_order_relaxed);
            }
        }
        break;
    case kProfileDspSetActive:
    case kProfileDspSetBypass:
    {
        ProfileDspUnitCommand command;
        if (!readPacket(packet, &command))
        {
            ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "handlePacket", "Ignoring short unit command\n");
            break;
        }
        DSPI *unit = liveUnit(command.unit);
        if (!unit)
        {
            ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "handlePacket", "Ignoring command for unknown unit\n");
            break;
        }
        // As the host's calls would: the change is queued for the mixer.
        if (packet->subtype == kProfileDspSetActive)
        {
            ZAVI_TRACE(unit->setActive(command.on != 0, true));
        }
        else
        {
            ZAVI_TRACE(unit->setBypass(command.on != 0));
        }
        break;
    }
    default: break;
    }
    return ZAVI_OK;
}

} // namespace ZAVI
