// zavi_output_object3d.cpp: the dynamic 3D objects of each output request. Object panners write
// one metadata record per DSP block into their handles; after the block the output walks the
// request's frames over those records, hands the most important objects to the device and mixes
// the rest into the bed through each handle's connection, with the fallback speaker gains the
// panner computed.
#include "zavi_outputi.h"

#include "../dsp/zavi_dsp_connectioni.h"
#include "../foundation/zavi_atomic.h"
#include "../foundation/zavi_debug.h"
#include "../system/zavi_systemi.h"

#include <algorithm>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr float kNoDataKey = 10.0f; // sorts a handle without data in the request first
constexpr uint32_t kObjectRampSamples = 64;

// Walks frames frames of the metadata ring from the output's read slot and offset.
template <class Piece> void walkRing(const SystemI *system, uint32_t frames, Piece piece)
{
    const uint32_t blocks = uint32_t(system->object3DBlocks());
    if (!ZAVI_ASSERT(blocks != 0))
    {
        return; // no mixer block size yet, so no ring to walk
    }
    const uint32_t blockLength = system->mDSPBlockSize;
    uint32_t slot = system->mObject3DRing.readSlot(blocks);
    uint32_t offset = system->mObject3DRing.readOffset();
    uint32_t done = 0;
    while (done < frames)
    {
        const uint32_t count = std::min(frames - done, blockLength - offset);
        const bool slotEnds = offset + count == blockLength;
        piece(slot, offset, done, count, slotEnds);
        done += count;
        offset += count;
        if (slotEnds)
        {
            offset = 0;
            slot = (slot + 1) % blocks;
        }
    }
}

// The priority of the handle's first valid record in the request; kNoDataKey without one.
float sortKey(const SystemI *system, const Object3DHandle *handle, uint32_t frames)
{
    float key = kNoDataKey;
    bool found = false;
    walkRing(system, frames, [&](uint32_t slot, uint32_t, uint32_t, uint32_t, bool) {
        if (!found && handle->metadata[slot].valid)
        {
            key = handle->metadata[slot].priority;
            found = true;
        }
    });
    return key;
}

bool anyValid(const SystemI *system, const Object3DHandle *handle)
{
    const int32_t blocks = system->object3DBlocks();
    for (int32_t i = 0; i < blocks; i++)
    {
        if (handle->metadata[i].valid)
        {
            return true;
        }
    }
    return false;
}

// Least important first: those go into the bed. Each handle's key is worked out once; an
// insertion sort keeps equal keys in their order and, unlike the library's stable sort, takes no
// memory of its own.
void sortByImportance(const SystemI *system, Object3DHandle **sorted, int32_t count, uint32_t frames)
{
    for (int32_t i = 0; i < count; i++)
    {
        sorted[i]->sortKey = sortKey(system, sorted[i], frames);
    }
    for (int32_t i = 1; i < count; i++)
    {
        Object3DHandle *handle = sorted[i];
        int32_t j = i;
        for (; j > 0 && sorted[j - 1]->sortKey < handle->sortKey; j--)
        {
            sorted[j] = sorted[j - 1];
        }
        sorted[j] = handle;
    }
}

// Copies the request's frames of the handle's valid records into mono and spends each record
// whose block the request finishes. The first valid record sets info and the handle's bed
// connection (its speaker gains, channels beyond the twelve speakers getting nothing, and its
// gain); *valid says whether there was one.
ZAVI_RESULT takeRecords(const SystemI *system, Object3DHandle *handle, int32_t channels, uint32_t frames, float *mono,
                        ZAVI_OUTPUT_OBJECT3DINFO *info, bool *valid)
{
    ZAVI_RESULT result = ZAVI_OK;
    walkRing(system, frames, [&](uint32_t slot, uint32_t offset, uint32_t at, uint32_t pieceFrames, bool slotEnds) {
        Object3DMetadata &record = handle->metadata[slot];
        if (record.valid)
        {
            std::memcpy(mono + at, record.buffer + offset, size_t(pieceFrames) * sizeof(float));
            if (!*valid)
            {
                *valid = true;
                info->position = record.position;
                info->gain = record.gain;
                info->spread = record.spread;
                info->priority = record.priority;
                DSPConnectionI *connection = handle->connection;
                const uint32_t ramp = connection->mMixMatrix.hasStorage() ? kObjectRampSamples : 0;
                float gains[ZAVI_MAX_CHANNEL_WIDTH] = {};
                std::copy(record.speakerGains, record.speakerGains + std::min(channels, kObject3DSpeakers), gains);
                result = connection->setMixMatrix(gains, channels, 1, 1, ramp, false);
                if (result == ZAVI_OK)
                {
                    result = connection->setMixInternal(kObjectRampSamples, false, record.gain);
                }
            }
        }
        if (slotEnds)
        {
            record.valid = false;
        }
    });
    return result;
}

// A handle in the bed, or without a record in the request, gives up its device object; one of
// the most important keeps or gets one and hands the device its request.
ZAVI_RESULT placeObject(ZAVI_OUTPUT_STATE *state, const ZAVI_OUTPUT_DESCRIPTION &description, Object3DHandle *handle,
                        bool rendered, ZAVI_OUTPUT_OBJECT3DINFO *info)
{
    if (!rendered)
    {
        if (handle->context)
        {
            description.object3dfree(state, handle->context);
            handle->context = nullptr;
        }
        return ZAVI_OK;
    }
    if (!handle->context)
    {
        void *object = nullptr;
        if (description.object3dalloc(state, &object) == ZAVI_OK)
        {
            handle->context = object;
        }
    }
    return handle->context ? description.object3dupdate(state, handle->context, info) : ZAVI_OK;
}
} // namespace

ZAVI_RESULT Output::updateObject3D(float *target, int32_t channels, uint32_t length, uint32_t frames)
{
    SystemI *system = mSystem;
    SystemCritScope objects(system, Lock::Object3D);
    DynamicArray<Object3DHandle *> &handles = system->mObject3DHead;
    const int32_t count = handles.count();
    const int32_t blocks = system->object3DBlocks();
    if (blocks <= 0)
    {
        return ZAVI_OK;
    }
    if (count == 0)
    {
        // The ring's read place moves with the audio also while no panner writes into it, so that
        // the first handle's records line up with the blocks they were mixed in.
        system->mObject3DRing.advanceRead(frames, system->mDSPBlockSize, uint32_t(blocks));
        return ZAVI_OK;
    }
    const ZAVI_OUTPUT_DESCRIPTION &description = mDescription.base;
    int maxObjects = 0;
    if (description.object3dgetinfo && description.object3dalloc && description.object3dfree &&
        description.object3dupdate)
    {
        ZAVI_CHECK(description.object3dgetinfo(state(), &maxObjects));
    }
    const int32_t rendered = std::min(count, std::max(maxObjects, 0));
    const int32_t bedded = count - rendered;
    if (rendered > 0 && bedded > 0)
    {
        sortByImportance(system, handles.data(), count, frames);
    }

    MixScratch scratch(&system->mDSPLevelsPool);
    ZAVI_CHECK(scratch.allocate(1, length));
    float *mono = scratch.get();
    int32_t finished = 0;
    for (int32_t i = 0; i < count; i++)
    {
        Object3DHandle *handle = *handles.at(i);
        handle->index = i;
        std::memset(mono, 0, size_t(length) * sizeof(float));
        ZAVI_OUTPUT_OBJECT3DINFO info = {};
        info.buffer = mono;
        info.bufferlength = length;
        bool valid = false;
        ZAVI_CHECK(takeRecords(system, handle, channels, frames, mono, &info, &valid));
        ZAVI_CHECK(placeObject(state(), description, handle, i >= bedded && valid, &info));
        if (valid && !handle->context)
        {
            ZAVI_CHECK(handle->connection->mix(target, mono, false, uint32_t(channels), 1, frames, false));
        }
        if (loadPublished(handle->finished) && !valid && !anyValid(system, handle))
        {
            finished++;
        }
    }

    // Finished handles are removed last, so that the walk above saw every index once.
    for (int32_t i = handles.count() - 1; i >= 0 && finished > 0; i--)
    {
        Object3DHandle *handle = *handles.at(i);
        if (loadPublished(handle->finished) && !handle->context && !anyValid(system, handle))
        {
            ZAVI_CHECK(system->cleanUpObject3DHandle(handle));
            finished--;
        }
    }

    system->mObject3DRing.advanceRead(frames, system->mDSPBlockSize, uint32_t(blocks));
    return ZAVI_OK;
}

} // namespace ZAVI
