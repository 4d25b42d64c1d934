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

uint64_t align16(uint64_t bytes) { return (bytes + 15) & ~uint64_t(15); }
} // namespace

ZAVI_RESULT DSPCodecPool::init(int32_t kind, const CodecDescriptionEx *description, int32_t count, int32_t maxChannels)
{
    if (!description || !description->getcontextinfo)
    {
        ZAVI_LOG(
            ZAVI_DEBUG_ERROR, "DSPCodecPool", "init",
            "Codec of type %d not set up for use with ZAVI_CREATECOMPRESSEDSAMPLE.  Needs ZAVI_CODEC_GETCONTEXTINFO "
            "specified.\n",
            description ? int(description->type) : 0);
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
    mContext = nullptr;
    mInUse = 0;
    const DSPDescriptionEx *unitDescription =
        kind != kCodecPoolWaveTable ? DSPCodec::getDescriptionEx() : DSPWaveTable::getDescriptionEx();

    unsigned int instanceBytes = 0;
    unsigned int blockLength = 0;
    ZAVI_SOUND_FORMAT format = ZAVI_SOUND_FORMAT_PCM16;
    ZAVI_MEMORY_TYPE memoryType = 0;
    ZAVI_CHECK(
        description->getcontextinfo(nullptr, maxChannels, &instanceBytes, &blockLength, &format, &memoryType, nullptr));
    if (blockLength == 0xFFFFFFFF)
    {
        blockLength = 0;
    }
    else if (blockLength < 2)
    {
        blockLength = mSystem ? mSystem->mDSPBlockSize : 512;
    }

    // Everything in 64 bits: counts and sizes from a codec must not wrap the pool's size.
    uint32_t bufferBytes = 0;
    if (blockLength)
    {
        ZAVI_CHECK(resampleBufferBytes(blockLength, uint32_t(maxChannels), format, &bufferBytes));
    }
    const uint64_t buffer = blockLength ? uint64_t(bufferBytes) + 16 : 0;
    const uint64_t objectSize = std::max<uint64_t>(description->objectSize, sizeof(Codec));
    const uint64_t instance = description->objectSize ? align16(objectSize + 16) : 0;
    const uint64_t unit = align16(uint64_t(kind ? sizeof(DSPCodec) : sizeof(DSPSource)) + 16);
    const uint64_t extra = align16(instanceBytes);
    const uint64_t total = align16(uint64_t(count) * 8) +
                           uint64_t(count) * (buffer + instance + unit + extra + kPerUnitSpareBytes) + align16(count) +
                           kPoolSpareBytes;
    if (total > 0x7FFFFFFF)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    ZAVI_CHECK(mMemory.init(nullptr, uint32_t(total), ZAVI_MEMPOOL_OWN_LOCK, memoryType));

    mUnits = static_cast<DSPSource **>(mMemory.calloc(uint32_t(count) * sizeof(DSPSource *), __FILE__, __LINE__));
    mInUseFlags = static_cast<uint8_t *>(mMemory.calloc(uint32_t(count), __FILE__, __LINE__));
    if (!mUnits || !mInUseFlags)
    {
        mMemory.close();
        mUnits = nullptr;
        mInUseFlags = nullptr;
        return ZAVI_ERR_OUT_OF_MEMORY;
    }

    DSPResamplerCreateParams params;
    params.blockLength = blockLength;
    params.channels = uint32_t(maxChannels);
    params.format = format;
    params.allocate = false;
    DSPDescriptionEx unitWrapper = *unitDescription;
    unitWrapper.mCreationData = &params;

    for (int32_t i = 0; i < count; i++)
    {
        void *memory = mMemory.callocAligned(uint32_t(unitWrapper.mObjectSize), 16, __FILE__, __LINE__, memoryType);
        if (!memory)
        {
            releaseUnits(i);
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
            releaseUnits(i);
            return ZAVI_TRACE(result);
        }
        source->clearFlag(DSPI_FLAG_MIXER_SIDE);
        mUnits[i] = source;

        if (kind != kCodecPoolWaveTable && description->objectSize)
        {
            DSPCodec *codecUnit = static_cast<DSPCodec *>(source);
            void *codecMemory = mMemory.callocAligned(uint32_t(objectSize), 16, __FILE__, __LINE__, memoryType);
            if (!codecMemory)
            {
                releaseUnits(i + 1);
                return ZAVI_ERR_OUT_OF_MEMORY;
            }
            Codec *codec = new (codecMemory) Codec();
            codec->mDescription = *description;
            codec->mDescription.poolKind = uint32_t(kind);
            codec->mDescription.getwaveformat = Codec::defaultGetWaveFormat;
            codec->mState.waveformat = &codecUnit->mWaveFormat;
            codec->mFile = &codecUnit->mMemoryFile;
            codec->mSystem = mSystem;
            codec->mState.functions = mSystem ? &mSystem->mCodecStateFunctions : nullptr;
            codecUnit->mCodec = codec;
        }
        source->mOwnerPool = this;
        source->mPoolIndex = i;
        ZAVI_CHECK(source->setFinished(true, true, false));
        mInUseFlags[i] = 0;
    }
    mKind = kind;
    mCount = count;
    return ZAVI_OK;
}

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
    if (index >= 0 && index < mCount && mInUseFlags[index])
    {
        mInUseFlags[index] = 0;
        mInUse--;
    }
}

ZAVI_RESULT DSPCodecPool::close()
{
    ZAVI_RESULT first = ZAVI_OK;
    for (int32_t i = 0; i < mCount; i++)
    {
        if (mUnits[i])
        {
            mUnits[i]->detachResources();
            const ZAVI_RESULT result = mUnits[i]->release();
            if (result != ZAVI_OK && first == ZAVI_OK)
            {
                first = result;
            }
            mUnits[i] = nullptr;
        }
    }
    mUnits = nullptr;
    mInUseFlags = nullptr;
    mCount = 0;
    mInUse = 0;
    ZAVI_CHECK(mMemory.close());
    return first != ZAVI_OK ? ZAVI_TRACE(first) : ZAVI_OK;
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
