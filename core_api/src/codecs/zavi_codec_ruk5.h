// zavi_codec_ruk5.h: the engine's own sample banks. One file holds any number of subsounds that
// share one compression mode: a 60-byte header, a 64-bit header per subsound with optional typed
// meta-data chunks, an optional names table and one data area. The bank codec describes each
// subsound and leaves the decoding to a decoder codec that sound creation makes for the bank's
// mode: the raw codec for 16-bit PCM, the WAV codec for IMA ADPCM, the MPEG codec, the in-bank
// Vorbis codec or the ZADPCM codec. Parsed headers are shared per system by the bank's 16-byte
// identifier, so that a bank opened again is neither read nor held twice.
#ifndef ZAVI_CODEC_RUK5_H
#define ZAVI_CODEC_RUK5_H

#include "zavi_codec_description.h"

#include "../foundation/zavi_list.h"
#include "../foundation/zavi_memory.h"

namespace ZAVI
{
// Compression modes of a bank.
enum RUKMode : uint32_t
{
    kRUKModePCM16 = 2,
    kRUKModeIMAADPCM = 7,
    kRUKModeMPEG = 11,
    kRUKModeVorbis = 15,
    kRUKModeZADPCM = 16,
};

// Types of the meta-data chunks that follow a subsound's header.
enum RUKChunkType : uint32_t
{
    kRUKChunkLength = 0,
    kRUKChunkChannels8 = 1,
    kRUKChunkFrequency = 2,
    kRUKChunkLoop = 3,
    kRUKChunkSyncNamed = 4,
    kRUKChunkSyncUnnamed = 5,
    kRUKChunkSetupSwapped = 6,
    kRUKChunkSpeakerMap = 8,
    kRUKChunkSetup = 9,
    kRUKChunkVorbisSetup = 11,
    kRUKChunkPeakVolume = 13,
    kRUKChunkChannels32 = 14,
    kRUKChunkSetupWords = 15,
};

constexpr uint32_t kRUKHeaderBytes = 60;
constexpr uint32_t kRUKGuidBytes = 16;
constexpr uint32_t kRUKDataAlignment = 32; // the unit of a subsound's data offset
constexpr uint32_t kRUKSyncNameBytes = 256;
constexpr uint32_t kRUKSyncRecordBytes = 4 + kRUKSyncNameBytes;
constexpr uint32_t kRUKADPCMBlockBytes = 36; // IMA ADPCM: per channel, 64 samples
constexpr uint32_t kRUKADPCMBlockSamples = 64;

// A bank's parsed headers, shared by every sound of the system that opens the same bank. Its
// contents never change once built; the list and the count are under the bank-cache lock.
struct RUKBankHeader
{
    LinkedListNode mNode;
    uint8_t mGuid[kRUKGuidBytes] = {};
    uint32_t mRefCount = 0;
    int32_t mNumSubSounds = 0;
    bool mBigEndian = false;
    uint32_t mMode = 0;
    uint32_t mDataOffset = 0; // from the start of the file
    uint32_t mDataSize = 0;
    PoolArray<uint32_t> mSubSoundOffsets; // each subsound's header, from the chunk's start
    PoolArray<uint8_t> mHeaderChunk;      // with the type-6 payloads byte-swapped
    PoolArray<char> mNames;               // empty when none were kept
};

class CodecRUK5 : public Codec
{
public:
    static const CodecDescriptionEx *getDescriptionEx();

    ZAVI_CODEC_FILE_CALLBACKS;
    static ZAVI_RESULT ZAVI_CALL soundCreateInternal(ZAVI_CODEC_STATE *codec, int subsound, ZAVI_SOUND *sound);
    static ZAVI_RESULT ZAVI_CALL getWaveFormatInternal(ZAVI_CODEC_STATE *codec, int index,
                                                       ZAVI_CODEC_WAVEFORMAT *format);
    static ZAVI_RESULT ZAVI_CALL resetInternal(ZAVI_CODEC_STATE *codec);
    static ZAVI_RESULT ZAVI_CALL canPointInternal(ZAVI_CODEC_STATE *codec);
    // The payload and size of a subsound's codec set-up chunk; both untouched when it has none.
    static ZAVI_RESULT ZAVI_CALL getMetaDataInternal(ZAVI_CODEC_STATE *codec, int subsound, void **data,
                                                     unsigned int *bytes);

    // The bank's mode when source is a bank codec: what its payload decoders ask.
    static bool modeOf(const Codec *source, uint32_t *mode);

    // The file offset of a subsound's data.
    ZAVI_RESULT getDataPosition(int32_t subsound, uint32_t *position) const;

    RUKBankHeader *mCache;
    uint32_t *mSubSoundIndex; // the bank subsound of each of the sound's, with an inclusion list

private:
    // The bank subsound of one of the sound's; false past the bank's count.
    bool bankIndex(int32_t subsound, uint32_t *index) const;
    // Points the decoder at a subsound: its data position and wave format.
    ZAVI_RESULT bindDecoder(int32_t subsound);
};

} // namespace ZAVI

#endif
