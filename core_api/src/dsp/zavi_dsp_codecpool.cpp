// Codec pools: every unit, codec instance and buffer made up front in one memory of the pool's
// own, handed out to channels and taken back without allocating.
#include "dsp/zavi_dsp_codecpool.h"

#include "dsp/zavi_dsp_codec.h"
#include "dsp/zavi_dsp_wavetable.h"
#include "system/zavi_systemi.h"
#include "zavi_debug.h"

#include <algorithm>
#include <new>

namespace ZAVI
{
namespace
{
constexpr uint64_t kPoolSpareBytes = 1104;
constexpr uint64_t kPerUnitSpareBytes = 64;

// Rounds up to a multiple of 16: 16 stays 16 and 17 becomes 32.
uint64_t align16(uint64_t bytes) { return (bytes + 15) & ~uint64_t(15); }
} // namespace

uint32_t codecBlockLength(uint32_t reported, const SystemI *system)
{
    if (reported == 0xFFFFFFFF)
    {
        return 0;
    }
    // A reported 1152 passes through unchanged, while 0 or 1 becomes the system's block length,
    // for instance 1024 when mDSPBlockSize is 1024.
    return reported < 2 ? (system ? uint32_t(system->mDSPBlockSize) : 512) : reported;
}

// Measures a unit, opens one memory pool for all of them and then builds them one by one. mCount
// is set only after the last unit is made, so a failed call leaves it at 0 and alloc then hands
// out nothing.
ZAVI_RESULT DSPCodecPool::init(int32_t kind, const CodecDescriptionEx *description, int32_t count, int32_t maxChannels)
{
    if (!description->getcontextinfo)
    {
        ZAVI_LOG(
            ZAVI_DEBUG_ERROR, "DSPCodecPool", "init",
            "Codec of type %d not set up for use with ZAVI_CREATECOMPRESSEDSAMPLE.  Needs ZAVI_CODEC_GETCONTEXTINFO "
            "specified.\n",
            int(description->type));
        return ZAVI_ERR_PLUGIN_ERROR;
    }
    if (count < 1 || maxChannels < 1 || maxChannels > ZAVI_MAX_CHANNEL_WIDTH)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    SystemCritScope lock(mSystem, Lock::CodecPools);
    if (mCount > 0)
    {
        return count == mCount ? ZAVI_OK : ZAVI_ERR_INTERNAL_ERROR;
    }
    mInUse = 0;
    UnitLayout layout;
    ZAVI_CHECK(measureUnits(kind, *description, count, maxChannels, &layout));
    ZAVI_CHECK(allocateTables(count, layout));

    DSPResamplerCreateParams params;
    params.blockLength = layout.blockLength;
    params.channels = uint32_t(maxChannels);
    params.format = layout.format;
    params.allocate = false;
    DSPDescriptionEx unitWrapper =
        kind != kCodecPoolWaveTable ? *DSPCodec::getDescriptionEx() : *DSPWaveTable::getDescriptionEx();
    // The wrapper is a copy of the shared description, because it carries a pointer to params,
    // which lives in this stack frame and is valid only while the units are being built.
    unitWrapper.mCreationData = &params;
    for (int32_t i = 0; i < count; i++)
    {
        ZAVI_CHECK(makeUnit(i, kind, *description, unitWrapper, layout));
    }
    mKind = kind;
    mCount = count;
    return ZAVI_OK;
}

// Asks the codec for its needs at maxChannels and adds up one size for the whole pool. The sum has
// to cover what allocateTables and makeUnit take later, so an allocation added there needs its
// share here too.
ZAVI_RESULT DSPCodecPool::measureUnits(int32_t kind, const CodecDescriptionEx &description, int32_t count,
                                       int32_t maxChannels, UnitLayout *layout)
{
    unsigned int instanceBytes = 0;
    unsigned int blockLength = 0;
    ZAVI_CHECK(description.getcontextinfo(nullptr, maxChannels, &instanceBytes, &blockLength, &layout->format,
                                          &layout->memoryType, nullptr));
    blockLength = codecBlockLength(blockLength, mSystem);
    layout->blockLength = blockLength;

    // Everything in 64 bits: counts and sizes from a codec must not wrap the pool's size.
    uint32_t bufferBytes = 0;
    if (blockLength)
    {
        ZAVI_CHECK(resampleBufferBytes(blockLength, uint32_t(maxChannels), layout->format, &bufferBytes));
    }
    const uint64_t buffer = blockLength ? uint64_t(bufferBytes) + 16 : 0;
    // At least sizeof(Codec), because makeUnit constructs a Codec in this memory even if the
    // description states a smaller size.
    layout->codecBytes = std::max<uint64_t>(description.objectSize, sizeof(Codec));
    const uint64_t instance = description.objectSize ? align16(layout->codecBytes + 16) : 0;
    const uint64_t unit = align16(uint64_t(kind ? sizeof(DSPCodec) : sizeof(DSPSource)) + 16);
    const uint64_t extra = align16(instanceBytes);
    // For 10 units the pointer table counts 80 bytes and the in-use flags 16; each unit adds its
    // own parts plus a spare of 64, and the pool one spare of 1104.
    const uint64_t total = align16(uint64_t(count) * 8) +
                           uint64_t(count) * (buffer + instance + unit + extra + kPerUnitSpareBytes) + align16(count) +
                           kPoolSpareBytes;
    // Larger totals are refused here, so the cast below cannot drop bits.
    if (total > 0x7FFFFFFF)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    layout->totalBytes = uint32_t(total);
    return ZAVI_OK;
}

ZAVI_RESULT DSPCodecPool::allocateTables(int32_t count, const UnitLayout &layout)
{
    ZAVI_CHECK(mMemory.init(nullptr, layout.totalBytes, ZAVI_MEMPOOL_OWN_LOCK, layout.memoryType));
    mUnits = static_cast<DSPSource **>(mMemory.calloc(uint32_t(count) * sizeof(DSPSource *), __FILE__, __LINE__));
    mInUseFlags = static_cast<uint8_t *>(mMemory.calloc(uint32_t(count), __FILE__, __LINE__));
    if (!mUnits || !mInUseFlags)
    {
        mMemory.close();
        mUnits = nullptr;
        mInUseFlags = nullptr;
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPCodecPool::makeUnit(int32_t index, int32_t kind, const CodecDescriptionEx &description,
                                   DSPDescriptionEx &unitWrapper, const UnitLayout &layout)
{
    void *memory = mMemory.callocAligned(uint32_t(unitWrapper.mObjectSize), 16, __FILE__, __LINE__, layout.memoryType);
    if (!memory)
    {
        // Units 0 to index - 1 exist at this point, so index is also the number to release. The
        // same call closes the pool memory, so nothing in it may be touched afterwards.
        releaseUnits(index);
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    DSPSource *source = static_cast<DSPSource *>(unitWrapper.mConstruct(memory));
    source->mSystem = mSystem;
    if (mSystem)
    {
        source->mState.functions = &mSystem->mDSPStateFunctions;
        source->mState.systemobject = mSystem->index();
    }
    // The pool owns the memory: the node never frees it.
    source->setFlag(DSPI_FLAG_EXTERNAL_STORAGE | DSPI_FLAG_MIXER_SIDE);
    ZAVI_RESULT result = source->initFromDescription(&unitWrapper);
    if (result != ZAVI_OK)
    {
        releaseUnits(index);
        return ZAVI_TRACE(result);
    }
    source->clearFlag(DSPI_FLAG_MIXER_SIDE);
    // Entered before the codec is made, which is why a failure below releases index + 1 units.
    mUnits[index] = source;

    if (kind != kCodecPoolWaveTable && description.objectSize)
    {
        DSPCodec *codecUnit = static_cast<DSPCodec *>(source);
        void *codecMemory =
            mMemory.callocAligned(uint32_t(layout.codecBytes), 16, __FILE__, __LINE__, layout.memoryType);
        if (!codecMemory)
        {
            releaseUnits(index + 1);
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        Codec *codec = new (codecMemory) Codec();
        // Each instance gets its own copy of the description, so the pool kind and wave format
        // callback set here do not reach the codec's shared one.
        codec->mDescription = description;
        codec->mDescription.poolKind = uint32_t(kind);
        codec->mDescription.getwaveformat = Codec::defaultGetWaveFormat;
        // The codec finds its format and its bytes through members of the unit that owns it, so
        // binding a sound works by filling in those members.
        codec->mState.waveformat = &codecUnit->mWaveFormat;
        codec->mFile = &codecUnit->mMemoryFile;
        codec->mSystem = mSystem;
        codec->mState.functions = mSystem ? &mSystem->mCodecStateFunctions : nullptr;
        codecUnit->mCodec = codec;
    }
    source->mOwnerPool = this;
    source->mPoolIndex = index;
    // alloc passes over units that are not finished, so a new one has to start in that state.
    ZAVI_CHECK(source->setFinished(true, true, false));
    mInUseFlags[index] = 0;
    return ZAVI_OK;
}

// The pointer and flag tables lie in the pool memory themselves, so the units go first, then both
// pointers, and the memory last.
void DSPCodecPool::releaseUnits(int32_t made)
{
    for (int32_t i = 0; i < made; i++)
    {
        if (mUnits[i])
        {
            mUnits[i]->detachResources();
            mUnits[i]->release();
            mUnits[i] = nullptr;
        }
    }
    mUnits = nullptr;
    mInUseFlags = nullptr;
    mMemory.close();
}

ZAVI_RESULT DSPCodecPool::alloc(int32_t, DSPSource **unit)
{
    if (!unit)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Takes the lowest free index. A cleared flag is not enough: the unit must also report
    // finished and ready, and a failing query counts as not ready.
    for (int32_t i = 0; i < mCount; i++)
    {
        if (mInUseFlags[i])
        {
            continue;
        }
        bool finished = false;
        bool ready = false;
        DSPSource *source = mUnits[i];
        if (source->isFinished(&finished) != ZAVI_OK || !finished || source->isReadyForReuse(&ready) != ZAVI_OK ||
            !ready)
        {
            continue;
        }
        mInUseFlags[i] = 1;
        mInUse++;
        if (source->mNumOutputs != 0)
        {
            assertFailed("numOutputs == 0", __FILE__, __LINE__, "alloc");
        }
        *unit = source;
        return ZAVI_OK;
    }
    return ZAVI_ERR_CHANNEL_ALLOCATION;
}

void DSPCodecPool::freeSlot(int32_t index)
{
    // A slot that is already free is ignored, so handing a unit back twice lowers mInUse only
    // once.
    if (index >= 0 && index < mCount && mInUseFlags[index])
    {
        mInUseFlags[index] = 0;
        mInUse--;
    }
}

// Goes on past a unit whose release fails, so that the pool memory is still closed. The first such
// error is returned at the end, unless closing the memory fails too, whose error then takes its
// place.
ZAVI_RESULT DSPCodecPool::close()
{
    ZAVI_RESULT first = ZAVI_OK;
    for (int32_t i = 0; i < mCount; i++)
    {
        if (mUnits[i])
        {
            mUnits[i]->detachResources();
            keepFirst(&first, mUnits[i]->release());
            mUnits[i] = nullptr;
        }
    }
    mUnits = nullptr;
    mInUseFlags = nullptr;
    mCount = 0;
    mInUse = 0;
    ZAVI_CHECK(mMemory.close());
    return first;
}

ZAVI_RESULT DSPCodecPool::getUsage(int32_t *inUse, int32_t *count) const
{
    if (inUse)
    {
        *inUse = mInUse;
    }
    if (count)
    {
        *count = mCount;
    }
    return ZAVI_OK;
}

} // namespace ZAVI
