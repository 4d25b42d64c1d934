// zavi_codec_dls.h: Downloadable Sounds Level 1 instrument banks. Opened as a sound, a bank is one
// subsound of plain PCM for each wave of its wave pool; the instruments, their key regions and
// their articulation stay in the codec's tables, which the MIDI player reads directly.
#ifndef ZAVI_CODEC_DLS_H
#define ZAVI_CODEC_DLS_H

#include "codecs/zavi_codec_description.h"
#include "foundation/zavi_memory.h"
#include "foundation/zavi_types.h"

#include <new>

namespace ZAVI
{
constexpr uint32_t kDLSNameBytes = 256;
// The bank field's top bit marks a drum kit.
constexpr uint32_t kDLSDrumBank = 0x80000000;
constexpr uint32_t kDLSNoWave = 0xFFFFFFFF;

// Table entries with members of their own are constructed in place and destroyed by their owner.
template <class T> ZAVI_RESULT allocateObjects(PoolArray<T> *array, uint64_t count)
{
    ZAVI_CHECK(array->allocate(count));
    for (T &element : *array)
    {
        new (&element) T();
    }
    return ZAVI_OK;
}
template <class T> void destroyObjects(PoolArray<T> *array)
{
    for (T &element : *array)
    {
        element.~T();
    }
    array->reset();
}

// One articulation connection block, as stored.
struct DLSConnection
{
    uint16_t source;
    uint16_t control;
    uint16_t destination;
    uint16_t transform;
    int32_t scale;
};

// The first 36 bytes of a "wsmp" chunk: tuning, attenuation and the first loop. size is 0 for a
// region that has none of its own.
struct DLSSampleInfo
{
    uint32_t size;
    uint16_t unityNote;
    int16_t fineTune;    // cents
    int32_t attenuation; // 1/655360 dB
    uint32_t options;
    uint32_t loopCount;
    uint32_t loopSize;
    uint32_t loopType;
    uint32_t loopStart;  // frames
    uint32_t loopLength; // frames
};

// An articulation: the connection blocks of one "art1" chunk.
struct DLSArticulation
{
    PoolArray<DLSConnection> blocks;
    uint32_t count() const { return blocks.size(); }
};

struct DLSRegion
{
    uint16_t keyLow;
    uint16_t keyHigh;
    uint16_t velocityLow;
    uint16_t velocityHigh;
    uint16_t options;
    uint16_t keyGroup;
    DLSSampleInfo sampleInfo;
    uint16_t waveLinkOptions;
    uint16_t phaseGroup;
    uint32_t channel;
    uint32_t tableIndex; // the wave's index in the wave pool
    DLSArticulation articulation;
};

struct DLSInstrument
{
    ~DLSInstrument();

    char name[kDLSNameBytes];
    uint32_t regionCount; // as stored; regions holds only what the file could hold
    uint32_t bank;
    uint32_t program;
    PoolArray<DLSRegion> regions;
    DLSArticulation articulation;
};

struct DLSWave
{
    char name[kDLSNameBytes];
    uint32_t dataOffset; // file position of the first sample byte
    uint32_t dataBytes;  // sample bytes, cut to the file's end
    DLSSampleInfo sampleInfo;
};

// The tables of one bank. Counts come from the file but are bounded by its size before anything
// is allocated; every table entry that a chunk names is checked against its table.
class DLSBank
{
public:
    DLSBank() = default;
    ~DLSBank();
    DLSBank(const DLSBank &) = delete;
    DLSBank &operator=(const DLSBank &) = delete;

    // The first instrument of a bank and program; null when there is none.
    const DLSInstrument *find(uint32_t bank, uint32_t program) const;

    PoolArray<DLSInstrument> instruments;
    PoolArray<DLSWave> waves;
    PoolArray<ZAVI_CODEC_WAVEFORMAT> waveFormats;
};

class CodecDLS : public Codec
{
public:
    static const CodecDescriptionEx *getDescriptionEx();
    static CodecDLS *of(ZAVI_CODEC_STATE *state) { return static_cast<CodecDLS *>(Codec::fromState(state)); }
    // The bank of a sound's codec when it is this codec's; null for any other sound.
    static const DLSBank *bankOf(Codec *codec);

    static ZAVI_RESULT ZAVI_CALL openInternal(ZAVI_CODEC_STATE *codec, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *info);
    static ZAVI_RESULT ZAVI_CALL closeInternal(ZAVI_CODEC_STATE *codec);
    static ZAVI_RESULT ZAVI_CALL readInternal(ZAVI_CODEC_STATE *codec, void *buffer, unsigned int frames,
                                              unsigned int *read);
    static ZAVI_RESULT ZAVI_CALL setPositionInternal(ZAVI_CODEC_STATE *codec, int subsound, unsigned int position,
                                                     ZAVI_TIMEUNIT unit);

    // Zero-filled with the object; open makes the bank.
    DLSBank *mBank;
    int32_t mCurrentWave;
};

} // namespace ZAVI

#endif
