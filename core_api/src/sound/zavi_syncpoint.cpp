// zavi_syncpoint.cpp: a sound's sync points, kept in one list sorted by PCM offset. Points of
// the same offset keep the order in which they were added, so that channels report them in that
// order as they pass.
#include "zavi_soundi.h"

#include "../channel/zavi_channeli.h"
#include "../foundation/zavi_handle.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_string.h"
#include "../system/zavi_systemi.h"

#include <algorithm>

namespace ZAVI
{
namespace
{
SyncPoint *pointOf(LinkedListNode *node) { return node->getDataAs<SyncPoint>(); }
} // namespace

ZAVI_RESULT SoundI::addSyncPoint(uint32_t offset, ZAVI_TIMEUNIT unit, const char *name, SyncPoint **point)
{
    // The host's out-pointer may hold anything: the public call always makes its own record.
    if (!point)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *point = nullptr;
    return addSyncPointInternal(offset, unit, name, point, -1, true);
}

ZAVI_RESULT SoundI::addSyncPointInternal(uint32_t offset, ZAVI_TIMEUNIT unit, const char *name, SyncPoint **point,
                                         int32_t subsound, bool renumber)
{
    if (!point)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // The unit is checked before anything is made, so that a refusal leaves nothing behind.
    uint32_t pcm = 0;
    if (!toPCM(offset, unit, &pcm))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    SyncPoint *record = *point;
    const bool callerOwned = record != nullptr;
    PoolPtr<SyncPoint> made;
    if (!callerOwned)
    {
        made.reset(ZAVI_NEW(SyncPoint));
        if (!made)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        record = made.get();
    }
    else
    {
        new (record) SyncPoint();
    }
    record->mNode.setData(record);
    ZAVI_CHECK(handles().add(record, HandleKind::SyncPoint, &record->mHandle));
    record->mCallerOwned = callerOwned;
    record->mOwner = this;
    record->mOffset = pcm;
    record->mSubSound = uint16_t(subsound < 0 ? currentSubSoundIndex() : subsound);
    ZAVI_strcpy_safe(record->mName, name ? name : "", kSoundNameBytes);
    record->mNode.setKey(pcm);

    // After every point of the same offset.
    LinkedListNode *before = &mSyncPoints;
    for (LinkedListNode *node = mSyncPoints.getNext(); node != &mSyncPoints; node = node->getNext())
    {
        if (pointOf(node)->mOffset > pcm)
        {
            before = node;
            break;
        }
    }
    record->mNode.addBefore(before);
    made.release();
    ++mNumSyncPoints;
    *point = record;
    return renumber ? renumberSyncPoints() : ZAVI_OK;
}

ZAVI_RESULT SoundI::renumberSyncPoints()
{
    int32_t count = 0;
    ZAVI_CHECK(getNumSyncPoints(&count));
    for (int32_t i = 0; i < count; ++i)
    {
        SyncPoint *point = nullptr;
        ZAVI_CHECK(getSyncPoint(i, &point));
        point->mIndex = uint16_t(i);
    }
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::getNumSyncPoints(int32_t *count)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mSubSoundShared)
    {
        *count = mNumSyncPoints;
        return ZAVI_OK;
    }
    const int32_t current = currentSubSoundIndex();
    if (mSyncPointCounts)
    {
        *count = current < mNumSubSounds ? mSyncPointCounts[current] : 0;
        return ZAVI_OK;
    }
    int32_t n = 0;
    for (LinkedListNode *node = mSyncPoints.getNext(); node != &mSyncPoints; node = node->getNext())
    {
        n += pointOf(node)->mSubSound == current ? 1 : 0;
    }
    *count = n;
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::getSyncPoint(int32_t index, SyncPoint **point)
{
    int32_t count = 0;
    ZAVI_CHECK(getNumSyncPoints(&count));
    if (!point || index < 0 || index >= count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const int32_t current = currentSubSoundIndex();
    int32_t seen = 0;
    for (LinkedListNode *node = mSyncPoints.getNext(); node != &mSyncPoints; node = node->getNext())
    {
        SyncPoint *candidate = pointOf(node);
        if (mSubSoundShared && candidate->mSubSound != current)
        {
            continue;
        }
        if (seen++ == index)
        {
            *point = candidate;
            return ZAVI_OK;
        }
    }
    return ZAVI_ERR_BAD_PARAMETER;
}

ZAVI_RESULT SoundI::getSyncPointInfo(SyncPoint *point, char *name, int32_t nameLength, uint32_t *offset,
                                     ZAVI_TIMEUNIT unit)
{
    if (!point)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // An offset in a unit the sound cannot give is refused before anything is written.
    uint32_t converted = 0;
    if (offset && !fromPCM(point->mOffset, unit, &converted))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (name)
    {
        ZAVI_strcpy_safe(name, point->mName, std::min(nameLength, kSoundNameBytes));
    }
    if (!offset)
    {
        return name ? ZAVI_OK : ZAVI_ERR_BAD_PARAMETER;
    }
    *offset = converted;
    return ZAVI_OK;
}

ZAVI_RESULT SoundI::deleteSyncPoint(SyncPoint *point)
{
    if (!point)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (point->mOwner != this)
    {
        return ZAVI_ERR_FOREIGN_SYNCPOINT;
    }
    // A channel whose next point this was moves on to the one after it in its direction, so that the update never
    // reads the deleted point. The point list and the cursors change under the main lock, which
    // the update holds while it walks them.
    if (mSystem)
    {
        for (int32_t i = 0; i < mSystem->mNumChannels; i++)
        {
            ChannelI &channel = mSystem->mChannel[i];
            if (channel.mSyncCursor == &point->mNode)
            {
                channel.mSyncCursor = channel.mFrequency < 0.0f ? point->mNode.getPrev() : point->mNode.getNext();
            }
        }
    }
    point->mNode.removeNode();
    handles().remove(point->mHandle);
    point->mHandle = 0;
    point->mOwner = nullptr;
    if (!point->mCallerOwned)
    {
        ZAVI_DELETE(point);
    }
    --mNumSyncPoints;
    return renumberSyncPoints();
}

} // namespace ZAVI
