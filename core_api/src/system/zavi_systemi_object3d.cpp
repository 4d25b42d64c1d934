// zavi_systemi_object3d.cpp: the handles through which object panners hand positioned audio to
// an output that renders objects. Each handle is one block of memory: the handle, a ring of
// metadata records with one per DSP block, and a mono block buffer for each record. The mixer
// fills the record of the block it mixes; the output reads the records after the block
// (Output::updateObject3D) and removes finished handles once it has let go of their objects.
#include "zavi_systemi.h"

#include "../dsp/zavi_dsp_connectioni.h"
#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_atomic.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_memory.h"
#include "../output/zavi_outputi.h"

#include <algorithm>
#include <iterator>
#include <new>

namespace ZAVI
{
namespace
{
constexpr uintptr_t kBufferAlignment = 16;

// Where the records and the buffers lie in a handle's block.
struct HandleLayout
{
    size_t recordsOffset;
    size_t buffersOffset;
    size_t bytes;
};

HandleLayout layoutFor(uint32_t blocks, uint32_t blockLength)
{
    HandleLayout layout;
    layout.recordsOffset = sizeof(Object3DHandle);
    const size_t recordsEnd = layout.recordsOffset + blocks * sizeof(Object3DMetadata);
    // The slack lets the buffers start on a 16-byte boundary whatever the block's own alignment.
    layout.buffersOffset = recordsEnd;
    layout.bytes = recordsEnd + kBufferAlignment + size_t(blocks) * blockLength * sizeof(float);
    return layout;
}

void freeHandleMemory(Object3DHandle *handle)
{
    handle->~Object3DHandle();
    ZAVI_Memory_Free(handle);
}
} // namespace

ZAVI_RESULT SystemI::allocObject3DHandle(Object3DHandle **out)
{
    if (!ZAVI_ASSERT(out))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    *out = nullptr;
    const uint32_t blocks = uint32_t(object3DBlocks());
    if (blocks == 0 || !mConnectionPool)
    {
        return ZAVI_ERR_NO_INIT_OR_DRIVER;
    }
    const HandleLayout layout = layoutFor(blocks, mDSPBlockSize);
    if (layout.bytes > UINT32_MAX)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    uint8_t *memory = static_cast<uint8_t *>(globalPool()->calloc(uint32_t(layout.bytes), __FILE__, __LINE__));
    if (!memory)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    Object3DHandle *handle = new (memory) Object3DHandle();
    handle->metadata = new (memory + layout.recordsOffset) Object3DMetadata[blocks];
    uintptr_t buffers = reinterpret_cast<uintptr_t>(memory + layout.buffersOffset);
    buffers = (buffers + kBufferAlignment - 1) & ~(kBufferAlignment - 1);
    for (uint32_t i = 0; i < blocks; i++)
    {
        handle->metadata[i].buffer = reinterpret_cast<float *>(buffers) + size_t(i) * mDSPBlockSize;
    }

    // A handle is complete only with its connection: without one nothing is kept.
    ZAVI_RESULT result = takeConnection(this, true, &handle->connection);
    if (result == ZAVI_OK)
    {
        result = handle->connection->reset(true, true);
    }
    if (result != ZAVI_OK)
    {
        if (handle->connection)
        {
            returnConnection(this, true, handle->connection);
        }
        freeHandleMemory(handle);
        return ZAVI_TRACE(result);
    }

    SystemCritScope objects(this, Lock::Object3D);
    result = listObject3DHandle(handle);
    if (result != ZAVI_OK)
    {
        returnConnection(this, true, handle->connection);
        freeHandleMemory(handle);
        return ZAVI_TRACE(result);
    }
    *out = handle;
    return ZAVI_OK;
}

ZAVI_RESULT SystemObjects3D::listObject3DHandle(Object3DHandle *handle)
{
    if (mObject3DHead.count() == mObject3DHead.capacity())
    {
        const int32_t capacity =
            std::max({mObject3DHead.count() + 1, mObject3DHead.capacity() * 3 / 2, kMinHandleCapacity});
        ZAVI_CHECK(mObject3DHead.reallocate(capacity));
    }
    handle->index = mObject3DHead.count();
    ZAVI_CHECK(mObject3DHead.resize(handle->index + 1));
    mObject3DHead.set(handle->index, handle);
    return ZAVI_OK;
}

ZAVI_RESULT SystemObjects3D::unlistObject3DHandle(Object3DHandle *handle)
{
    const int32_t index = handle->index;
    if (!ZAVI_ASSERT(index >= 0 && index < mObject3DHead.count()) || !ZAVI_ASSERT(*mObject3DHead.at(index) == handle))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    const int32_t last = mObject3DHead.count() - 1;
    Object3DHandle *moved = *mObject3DHead.at(last);
    mObject3DHead.set(index, moved);
    moved->index = index;
    return mObject3DHead.resize(last);
}

ZAVI_RESULT SystemI::prepareObject3DInfo(Object3DHandle *handle, Object3DMetadata **info)
{
    const uint32_t blocks = uint32_t(object3DBlocks());
    if (!ZAVI_ASSERT(handle) || !ZAVI_ASSERT(info) || !ZAVI_ASSERT(isInMixerThread()) || !ZAVI_ASSERT(blocks != 0))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    const uint32_t current = mObject3DRing.writeSlot(blocks);
    Object3DMetadata &record = handle->metadata[current];
    const Object3DMetadata &previous = handle->metadata[(current + blocks - 1) % blocks];
    if (&record != &previous)
    {
        // The placement carries over; the previous record's flag does not, since the output may be
        // clearing it as it finishes that block.
        record.gain = previous.gain;
        record.spread = previous.spread;
        record.priority = previous.priority;
        std::copy(std::begin(previous.speakerGains), std::end(previous.speakerGains), record.speakerGains);
        record.position = previous.position;
    }
    record.valid = true;
    *info = &record;
    return ZAVI_OK;
}

void SystemI::commitObject3DInfo(Object3DHandle *handle, Object3DMetadata *info)
{
    // Checks that only report: the output clamps what it hands to the device.
    if (ZAVI_ASSERT(handle) && ZAVI_ASSERT(info) && ZAVI_ASSERT(object3DBlocks() != 0))
    {
        ZAVI_ASSERT(isInMixerThread());
        ZAVI_ASSERT(info == &handle->metadata[mObject3DRing.writeSlot(uint32_t(object3DBlocks()))]);
        ZAVI_ASSERT(info->valid);
        ZAVI_ASSERT(info->gain >= 0.0f && info->gain <= 1.0f);
        ZAVI_ASSERT(info->spread >= 0.0f && info->spread <= 360.0f);
        ZAVI_ASSERT(info->priority >= 0.0f && info->priority <= 1.0f);
        ZAVI_ASSERT(info->buffer);
    }
}

ZAVI_RESULT SystemI::freeObject3DHandle(Object3DHandle *handle)
{
    if (!ZAVI_ASSERT(handle))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    ZAVI_ASSERT(isInMixerThread());
    // A host call that drains the queue itself runs the panner's release while the output walks
    // the handles under the objects lock alone: the mark is published, the rest of the handle is
    // the mixer's.
    storePublished(handle->finished, true);
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::cleanUpObject3DHandle(Object3DHandle *handle)
{
    {
        SystemCritScope objects(this, Lock::Object3D);
        ZAVI_CHECK(unlistObject3DHandle(handle));
    }
    ZAVI_ASSERT(loadPublished(handle->finished));
    ZAVI_ASSERT(handle->context == nullptr);
    ZAVI_CHECK(returnConnection(this, true, handle->connection));
    freeHandleMemory(handle);
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::releaseObject3DHandles()
{
    while (Object3DHandle *handle = lastObject3DHandle())
    {
        // At close the device objects are gone with the output's stop.
        handle->finished = true;
        handle->context = nullptr;
        ZAVI_CHECK(cleanUpObject3DHandle(handle));
    }
    return freeObject3DList();
}

} // namespace ZAVI
