// zavi_dsp_codecpool.h: DSPCodecPool, a fixed number of source units built up front in one memory
// block of their own, so that starting and stopping channels never allocates. Kind 0 holds
// wave-table units for PCM samples; any other kind holds codec units (DSPCodec), each with a
// private codec instance, for the compressed samples of one codec.
#ifndef ZAVI_DSP_CODECPOOL_H
#define ZAVI_DSP_CODECPOOL_H

#include "zavi_codec.h"

#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_types.h"
#include "../codecs/zavi_codec_description.h"

namespace ZAVI
{
class SystemI;
class DSPSource;
struct DSPDescriptionEx;

// Pool kinds: the slot of the pool in its system and the codec description's pool kind.
enum DSPCodecPoolKind : int32_t
{
    kCodecPoolWaveTable = 0,
    kCodecPoolADPCM = 1,
    kCodecPoolMPEG = 2,
    kCodecPoolVorbis = 4,
    kCodecPoolZADPCM = 6,
};

// The frames of a codec unit's resample buffer for the block length a codec's context info
// reported: 0xFFFFFFFF asks for none, and below 2 the system's DSP block size (512 without one).
uint32_t codecBlockLength(uint32_t reported, const SystemI *system);

class DSPCodecPool
{
public:
    DSPCodecPool() = default;
    ~DSPCodecPool() = default;
    DSPCodecPool(const DSPCodecPool &) = delete;
    DSPCodecPool &operator=(const DSPCodecPool &) = delete;

    // Builds count units of description's codec for up to maxChannels channels each, under Lock::CodecPools.
    // ZAVI_ERR_PLUGIN_ERROR for a codec without getcontextinfo; ZAVI_OK for a second init with the
    // same count, ZAVI_ERR_INTERNAL_ERROR with another.
    ZAVI_RESULT init(int32_t kind, const CodecDescriptionEx *description, int32_t count, int32_t maxChannels);
    // The first free, finished unit; ZAVI_ERR_CHANNEL_ALLOCATION when none is free.
    ZAVI_RESULT alloc(int32_t channels, DSPSource **unit);
    // Releases every unit and the pool memory.
    ZAVI_RESULT close();
    ZAVI_RESULT getUsage(int32_t *inUse, int32_t *count) const;

    // A unit handed back (DSPSource::clearOwnerSlot).
    void freeSlot(int32_t index);

    int32_t kind() const { return mKind; }
    int32_t count() const { return mCount; }
    DSPSource *unit(int32_t index) const { return mUnits[index]; }
    MemPool *memory() { return &mMemory; }

    SystemI *mSystem = nullptr;

private:
    // What each unit of the pool takes, from the codec's context info.
    struct UnitLayout
    {
        uint32_t blockLength = 0; // frames of the unit's resample buffer; 0 for none
        ZAVI_SOUND_FORMAT format = ZAVI_SOUND_FORMAT_PCM16;
        ZAVI_MEMORY_TYPE memoryType = 0;
        uint64_t codecBytes = 0; // of each codec instance
        uint32_t totalBytes = 0; // of the pool's memory
    };

    ZAVI_RESULT measureUnits(int32_t kind, const CodecDescriptionEx &description, int32_t count, int32_t maxChannels,
                             UnitLayout *layout);
    ZAVI_RESULT allocateTables(int32_t count, const UnitLayout &layout);
    // Builds unit index; on a failure releases the units made so far.
    ZAVI_RESULT makeUnit(int32_t index, int32_t kind, const CodecDescriptionEx &description,
                         DSPDescriptionEx &unitWrapper, const UnitLayout &layout);
    // Releases the first made units after a failed init.
    void releaseUnits(int32_t made);

    int32_t mKind = 0;
    int32_t mCount = 0;
    int32_t mInUse = 0;
    DSPSource **mUnits = nullptr;
    uint8_t *mInUseFlags = nullptr;
    MemPool mMemory;
};

} // namespace ZAVI

#endif
