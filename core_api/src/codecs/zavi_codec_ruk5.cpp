// The sample bank codec: header checks, the per-system header cache, subsound descriptions from
// the 64-bit headers and their meta-data chunks, and reads and seeks handed to the payload decoder.
// Every offset and size of a bank is checked once, when its headers are read; a bank that fails
// a check is refused with ZAVI_ERR_FORMAT.
#include "codecs/zavi_codec_ruk5.h"

#include "codecs/zavi_codec_rukvorbis.h"
#include "codecs/zavi_riff.h"
#include "codecs/zavi_zadpcm.h"
#include "dsp/zavi_dsp_codecpool.h"
#include "sound/zavi_sound_create.h"
#include "sound/zavi_soundi.h"
#include "system/zavi_systemi.h"
#include "zavi_debug.h"
#include "zavi_file.h"
#include "zavi_memtrack.h"

#include <algorithm>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr const char *kClass = "CodecRUK5";

// Fields of the file header.
enum HeaderField : uint32_t
{
    // Byte offsets into the file header. FileHeader::field reads them as little-endian 32-bit
    // words, except kFieldGuid, which is where the identifier's kRUKGuidBytes bytes begin and is
    // used only as an address.
    kFieldVersion = 4,
    kFieldNumSubSounds = 8,
    kFieldHeaderChunkBytes = 12,
    kFieldNameChunkBytes = 16,
    kFieldDataChunkBytes = 20,
    kFieldMode = 24,
    kFieldDataVersion = 28,
    kFieldFlags = 32,
    kFieldGuid = 44,
};
enum HeaderFlags : uint32_t
{
    kFlagBigEndian = 0x1,
    kFlagNonInterleaved = 0x2,
};
constexpr uint32_t kVersionCurrent = 1;
constexpr uint32_t kVorbisDataVersion = 1;

// The 64-bit subsound header, from the least significant bit.
constexpr uint64_t kSubHasChunks = 0x1;
// Bit 0 says that chunks follow, bits 1 to 4 index kRates and bits 5 and 6 index kChannelCodes.
// Bits 7 to 33 hold the data offset in alignment units and bits 34 to 63 the length in samples. A
// low part of 0x130 thus means no chunks, rate index 8 (44100 Hz), channel code 1 (stereo) and
// offset unit 2.
constexpr uint32_t kSubRateShift = 1, kSubRateMask = 0xF;
constexpr uint32_t kSubChannelShift = 5, kSubChannelMask = 0x3;
constexpr uint32_t kSubOffsetShift = 7;
constexpr uint64_t kSubOffsetMask = (uint64_t(1) << 27) - 1;
// The length takes the 30 bits that are left, so a longer subsound needs a length chunk, which
// carries a full 32-bit count.
constexpr uint32_t kSubLengthShift = 34;

// Indexed by the 4-bit rate field. The table has 11 entries, so describe refuses the indices 11 to
// 15, even if a frequency chunk would replace the rate afterwards.
constexpr int32_t kRates[] = {4000, 8000, 11000, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
// One entry for each value of the 2-bit field, so the index needs no range check. Other channel
// counts come from a channels chunk.
constexpr int32_t kChannelCodes[] = {1, 2, 6, 8};
// Speaker maps in channel orders.
constexpr ZAVI_CHANNELORDER kSpeakerMaps[] = {ZAVI_CHANNELORDER(3), ZAVI_CHANNELORDER(4), ZAVI_CHANNELORDER(2)};
// describeChunk raises a stored peak that is zero, negative or tiny to this value, so that such a
// peak is not passed on as 0.
constexpr float kSmallestPeak = 1.1920929e-7f;

// The chunk header word: another chunk follows, the payload's size, the type.
constexpr uint32_t kChunkMore = 0x1;
// A word of 0x02000009 reads as more chunks to come (bit 0), a size of 4 (bits 1 to 24) and type 1
// (bits 25 to 31). The size counts the payload only, not the word itself.
constexpr uint32_t kChunkSizeShift = 1, kChunkSizeMask = 0xFFFFFF;
constexpr uint32_t kChunkTypeShift = 25;

// Payload modes that checkHeader recognises but refuses with ZAVI_ERR_FILE_VERSION; a mode found
// neither here nor among the supported ones gets ZAVI_ERR_NOT_SUPPORTED instead.
constexpr uint32_t kLegacyModes[] = {1, 3, 4, 5, 6, 8, 9, 12, 14};

CodecRUK5 *bankOf(ZAVI_CODEC_STATE *state) { return static_cast<CodecRUK5 *>(Codec::fromState(state)); }

// The lower half is stored first, so the bit positions above hold whatever the byte order of the
// host.
uint64_t loadLE64(const uint8_t *p) { return uint64_t(loadLE32(p)) | uint64_t(loadLE32(p + 4)) << 32; }

ZAVI_RESULT formatError(const char *condition, const char *function)
{
    // The condition text and the function name are what tell failures apart in the log, because
    // __LINE__ is the same here for every caller.
    assertFailed(condition, __FILE__, __LINE__, function);
    return ZAVI_ERR_FORMAT;
}

struct Chunk
{
    // A view into the bank's header chunk. The payload is not owned and is valid only while the
    // RUKBankHeader lives.
    uint32_t type;
    uint32_t size;
    const uint8_t *payload;
};

// Calls visit(chunk) for each meta-data chunk of a bank subsound in order, stopping at the
// first result other than ZAVI_OK. The walk stays inside the header chunk whatever it holds.
template <class Visit> ZAVI_RESULT forEachChunk(const RUKBankHeader &bank, uint32_t index, Visit visit)
{
    const uint8_t *chunk = bank.mHeaderChunk.data();
    const uint32_t size = bank.mHeaderChunk.size();
    uint32_t at = bank.mSubSoundOffsets[index];
    // The first test must come before the subtraction: with at beyond size, size - at would wrap
    // to a huge number and pass.
    if (at > size || size - at < 8)
    {
        return ZAVI_ERR_FORMAT;
    }
    // The low bit of the subsound header plays the part that kChunkMore plays in each chunk word:
    // it tells whether the next 4 bytes are a chunk word.
    bool more = (loadLE64(chunk + at) & kSubHasChunks) != 0;
    at += 8;
    while (more)
    {
        if (size - at < 4)
        {
            return ZAVI_ERR_FORMAT;
        }
        const uint32_t word = loadLE32(chunk + at);
        const uint32_t bytes = (word >> kChunkSizeShift) & kChunkSizeMask;
        // Comparing with the bytes left, rather than adding bytes to at, keeps the test free of
        // overflow. It also keeps at no greater than size, which the subtraction at the top of the
        // loop depends on.
        if (bytes > size - at - 4)
        {
            return ZAVI_ERR_FORMAT;
        }
        // Visitors may read the payload without testing its size, because readSubSoundChunk has
        // put every chunk through checkChunk before a bank is put to use.
        ZAVI_CHECK(visit(Chunk{word >> kChunkTypeShift, bytes, chunk + at + 4}));
        more = (word & kChunkMore) != 0;
        at += 4 + bytes;
    }
    return ZAVI_OK;
}

// The size check of a chunk type, logged as the failed condition; ZAVI_ERR_FORMAT when it fails.
ZAVI_RESULT checkChunk(const Chunk &c)
{
    // The name of the caller is passed on, so failures are logged under the function that reads
    // the chunks.
    constexpr const char *kFunction = "readSubSoundChunk";
    switch (c.type)
    {
    case kRUKChunkLength:
    case kRUKChunkFrequency:
    case kRUKChunkPeakVolume:
    case kRUKChunkChannels32: return c.size == 4 ? ZAVI_OK : formatError("metaLengthBytes == 4", kFunction);
    case kRUKChunkChannels8: return c.size == 1 ? ZAVI_OK : formatError("metaLengthBytes == 1", kFunction);
    case kRUKChunkLoop: return c.size == 8 ? ZAVI_OK : formatError("metaLengthBytes == 8", kFunction);
    // Whole records only, so that soundCreateInternal can step through the payload by
    // kRUKSyncRecordBytes without reading past its end. An empty payload passes and gives no sync
    // points.
    case kRUKChunkSyncNamed:
        return c.size % kRUKSyncRecordBytes == 0 ? ZAVI_OK
                                                 : formatError("metaLengthBytes % sizeof(SYNCDATA) == 0", kFunction);
    case kRUKChunkSyncUnnamed:
        return c.size % 4 == 0 ? ZAVI_OK : formatError("metaLengthBytes % sizeof(SYNCDATA_NONAME) == 0", kFunction);
    // The multiple of 4 is needed by readSubSoundChunk, which reverses the bytes of this payload
    // word by word.
    case kRUKChunkSetupSwapped:
        if (c.size % 4 != 0)
        {
            return formatError("metaLengthBytes % sizeof(int) == 0", kFunction);
        }
        return c.size >= 12 ? ZAVI_OK : formatError("metaLengthBytes >= (3 * sizeof(int))", kFunction);
    // The payload byte is an index into kSpeakerMaps, so its value is checked here as well as its
    // size; describeChunk uses it unchecked.
    case kRUKChunkSpeakerMap:
        if (c.size != 1)
        {
            return formatError("metaLengthBytes == 1", kFunction);
        }
        return c.payload[0] < std::size(kSpeakerMaps) ? ZAVI_OK : formatError("value < RUK_SPEAKERMAP_MAX", kFunction);
    // The minimum covers the first word, which setupHash reads to identify the Vorbis set-up.
    case kRUKChunkVorbisSetup:
        return c.size >= 8 ? ZAVI_OK : formatError("metaLengthBytes >= sizeof(RUK_VORBIS_CODEC_SETUP2)", kFunction);
    case kRUKChunkSetupWords:
        if (c.size % 4 != 0)
        {
            return formatError("metaLengthBytes % sizeof(unsigned int) == 0", kFunction);
        }
        return c.size >= 4 ? ZAVI_OK : formatError("metaLengthBytes >= sizeof(unsigned int)", kFunction);
    // This set-up is handed out as raw bytes by getMetaDataInternal and is not interpreted here,
    // so any size is accepted.
    case kRUKChunkSetup: return ZAVI_OK;
    // An unknown type is no error. Its size has been checked against the header chunk by the
    // caller, so the walk can step over it and the bank still opens.
    default:
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, kFunction, "RUK contains unknown meta-data type %d, skipping.\n",
                 int(c.type));
        return ZAVI_OK;
    }
}

// The types findSetupChunk looks for. A type missing from this list would not reach the decoder
// through getMetaDataInternal.
bool isSetupChunk(uint32_t type)
{
    return type == kRUKChunkSetupSwapped || type == kRUKChunkSetup || type == kRUKChunkVorbisSetup ||
           type == kRUKChunkSetupWords;
}

// The 60-byte file header, as the checks of open see it.
struct FileHeader
{
    uint8_t bytes[kRUKHeaderBytes];
    // Taking a HeaderField rather than a number limits reads to the named offsets.
    uint32_t field(HeaderField at) const { return loadLE32(bytes + at); }
};

ZAVI_RESULT checkHeader(const FileHeader &header)
{
    constexpr const char *kFunction = "openInternal";
    // The older signature is tested on its own so that it is reported as a version problem; any
    // other signature means the file is not a bank at all.
    if (std::memcmp(header.bytes, "RUK4", 4) == 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_CODEC, kClass, kFunction, "Header check failed. RUK4 deprecated\n");
        return ZAVI_ERR_FILE_VERSION;
    }
    if (std::memcmp(header.bytes, "RUK5", 4) != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_CODEC, kClass, kFunction, "Header check failed. Not an RUK5\n");
        return ZAVI_ERR_FORMAT;
    }
    const uint32_t version = header.field(kFieldVersion);
    // Version 0 and versions above the current one give the same result and differ only in the log
    // text.
    if (version != kVersionCurrent)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, kFunction,
                 version == 0 ? "Header check failed. RUK5 sub-version %d is deprecated\n"
                              : "Header check failed. RUK5 sub-version %d is unknown\n",
                 int(version));
        return ZAVI_ERR_FILE_VERSION;
    }
    // A bank without subsounds, headers or data, or with more subsounds than its header chunk
    // can describe, is no bank at all.
    const int32_t count = int32_t(header.field(kFieldNumSubSounds));
    const uint32_t headerBytes = header.field(kFieldHeaderChunkBytes);
    // The count is read as signed, so a stored value of 0x80000000 or more is negative and refused
    // here too. Later code can then convert it to unsigned freely.
    if (count <= 0)
    {
        return formatError("header->numSubSounds > 0", kFunction);
    }
    if (headerBytes == 0)
    {
        return formatError("header->headerChunkSizeBytes > 0", kFunction);
    }
    if (header.field(kFieldDataChunkBytes) == 0)
    {
        return formatError("header->dataChunkSizeBytes > 0", kFunction);
    }
    // Each subsound needs at least its 8-byte header, so 100 subsounds need 800 bytes. This also
    // bounds the offset table that readSubSoundChunk allocates by the size of the header chunk.
    if (uint64_t(count) * 8 > headerBytes)
    {
        return formatError("header->numSubSounds * 8 <= header->headerChunkSizeBytes", kFunction);
    }
    // Added in 64 bits because the three stored sizes together can exceed 32. Once this passes,
    // buildBank can compute the data offset in 32 bits, and data offset plus data size still fits.
    const uint64_t dataEnd = uint64_t(kRUKHeaderBytes) + headerBytes + header.field(kFieldNameChunkBytes) +
                             header.field(kFieldDataChunkBytes);
    if (dataEnd > 0xFFFFFFFFu)
    {
        return formatError("data offset + dataChunkSizeBytes fits 32 bits", kFunction);
    }
    const uint32_t mode = header.field(kFieldMode);
    // The data version matters for Vorbis alone; for the other modes the field is ignored.
    if (mode == kRUKModeVorbis && header.field(kFieldDataVersion) != kVorbisDataVersion)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, kFunction, "Header check failed. RUK5 data version %d is unsupported\n",
                 int(header.field(kFieldDataVersion)));
        return ZAVI_ERR_FILE_VERSION;
    }
    if (header.field(kFieldFlags) & kFlagNonInterleaved)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, kFunction,
                 "Header check failed. Cannot open legacy non interleaved RUK data.\n");
        return ZAVI_ERR_FILE_VERSION;
    }
    if (std::find(std::begin(kLegacyModes), std::end(kLegacyModes), mode) != std::end(kLegacyModes))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, kFunction,
                 "Header check failed. Cannot open legacy compression format %d.\n", int(mode));
        return ZAVI_ERR_FILE_VERSION;
    }
    // The later switches over the mode treat their default case as 16-bit PCM, so a new mode must
    // be added to them as well as to this list.
    if (mode != kRUKModePCM16 && mode != kRUKModeIMAADPCM && mode != kRUKModeMPEG && mode != kRUKModeVorbis &&
        mode != kRUKModeZADPCM)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, kFunction,
                 "Header check failed. Cannot open compression format %d on this platform.\n", int(mode));
        return ZAVI_ERR_NOT_SUPPORTED;
    }
    return ZAVI_OK;
}

// Reads the subsound-header chunk, finds each subsound's header in it and checks every chunk.
ZAVI_RESULT readSubSoundChunk(File *file, uint32_t bytes, RUKBankHeader *bank)
{
    // Both buffers belong to the bank header, so they go with it when a later check fails and the
    // caller drops the bank.
    ZAVI_CHECK(bank->mHeaderChunk.allocate(bytes));
    ZAVI_CHECK(bank->mSubSoundOffsets.allocate(uint32_t(bank->mNumSubSounds)));
    uint32_t got = 0;
    ZAVI_RESULT result = file->read(bank->mHeaderChunk.data(), 1, bytes, &got);
    // A file that ends early is a malformed bank and becomes ZAVI_ERR_FORMAT, whether the read
    // reports the end of the file or just a short count. Other read errors are passed on
    // unchanged.
    if (result != ZAVI_OK || got != bytes)
    {
        return ZAVI_TRACE(result == ZAVI_OK || result == ZAVI_ERR_FILE_EOF ? ZAVI_ERR_FORMAT : result);
    }
    uint8_t *chunk = bank->mHeaderChunk.data();
    uint32_t at = 0;
    for (int32_t i = 0; i < bank->mNumSubSounds; i++)
    {
        // at stays no greater than bytes throughout, since it only advances by amounts checked
        // against what is left; the unsigned subtraction therefore cannot wrap.
        if (bytes - at < 8)
        {
            return formatError("subsound header inside the header chunk", "readSubSoundChunk");
        }
        // Subsound headers vary in length because of their chunks, so the start of each is noted
        // here. Every later lookup by bank index goes through this table.
        bank->mSubSoundOffsets[uint32_t(i)] = at;
        bool more = (loadLE64(chunk + at) & kSubHasChunks) != 0;
        at += 8;
        while (more)
        {
            if (bytes - at < 4)
            {
                return formatError("meta-data chunk inside the header chunk", "readSubSoundChunk");
            }
            const uint32_t word = loadLE32(chunk + at);
            // The payload pointer is formed before the size is known to fit, but nothing reads
            // through it until the test below has passed.
            const Chunk c{word >> kChunkTypeShift, (word >> kChunkSizeShift) & kChunkSizeMask, chunk + at + 4};
            if (c.size > bytes - at - 4)
            {
                return formatError("meta-data chunk inside the header chunk", "readSubSoundChunk");
            }
            ZAVI_CHECK(checkChunk(c));
            // Each word has its bytes reversed in place, 01 02 03 04 becoming 04 03 02 01. This
            // must happen exactly once, which holds because it is done while the bank is built and
            // the cached bank is then shared: later readers find the words already turned.
            if (c.type == kRUKChunkSetupSwapped)
            {
                uint8_t *word32 = chunk + at + 4;
                for (uint32_t k = 0; k < c.size; k += 4)
                {
                    std::swap(word32[k], word32[k + 3]);
                    std::swap(word32[k + 1], word32[k + 2]);
                }
            }
            more = (word & kChunkMore) != 0;
            // Chunks are packed with no padding, so the next word begins right after this payload,
            // or the next subsound's header does when this was the last chunk.
            at += 4 + c.size;
        }
    }
    return ZAVI_OK;
}

// The names chunk: an offset per subsound, each to a name that ends inside the chunk.
ZAVI_RESULT readNames(File *file, uint32_t bytes, RUKBankHeader *bank)
{
    // The chunk begins with a table of one 4-byte offset per subsound, which must fit before the
    // loop below reads it.
    if (uint64_t(bank->mNumSubSounds) * 4 > bytes)
    {
        return formatError("nameChunkSizeBytes >= numSubSounds * 4", "readNames");
    }
    ZAVI_CHECK(bank->mNames.allocate(bytes));
    uint32_t got = 0;
    const ZAVI_RESULT result = file->read(bank->mNames.data(), 1, bytes, &got);
    if (result != ZAVI_OK || got != bytes)
    {
        return ZAVI_TRACE(result == ZAVI_OK || result == ZAVI_ERR_FILE_EOF ? ZAVI_ERR_FORMAT : result);
    }
    const uint8_t *names = reinterpret_cast<const uint8_t *>(bank->mNames.data());
    for (int32_t i = 0; i < bank->mNumSubSounds; i++)
    {
        const uint32_t offset = loadLE32(names + 4 * i);
        // Offsets count from the start of the names chunk, table included. The offset is tested
        // first so that the length given to memchr cannot wrap; finding a zero byte then proves
        // that the name can be used as a C string, as describe does.
        if (offset >= bytes || !std::memchr(names + offset, 0, bytes - offset))
        {
            return formatError("name offset inside the names chunk", "readNames");
        }
    }
    return ZAVI_OK;
}

uint32_t subSoundDataOffset(const RUKBankHeader &bank, uint32_t index)
{
    // The index is the bank's own, not the codec's subsound number, which an inclusion list may
    // have remapped. The result is relative to the data chunk; getDataPosition adds where that
    // chunk begins.
    const uint64_t header = loadLE64(bank.mHeaderChunk.data() + bank.mSubSoundOffsets[index]);
    return uint32_t((header >> kSubOffsetShift) & kSubOffsetMask) * kRUKDataAlignment;
}

// The greatest expansion of each payload: the most frames that one block gives, and the fewest
// bytes that such a block takes (an MPEG frame is at least its 4-byte head; a Vorbis packet at
// least its 2-byte length and one byte, for half a long block; ZADPCM and IMA ADPCM blocks are of
// fixed size, the latter per channel).
uint32_t mostFramesPerBlock(uint32_t mode)
{
    switch (mode)
    {
    case kRUKModeIMAADPCM: return kRUKADPCMBlockSamples;
    // 1152 is the largest number of samples per channel in an MPEG audio frame. Frames with fewer
    // only make the bound looser, so no valid length is refused.
    case kRUKModeMPEG: return 1152;
    case kRUKModeZADPCM: return kZADPCMBlockSamples;
    case kRUKModeVorbis: return 1024;
    // PCM has no blocks, so a block is a single frame, matching the default case of
    // smallestBlockBytes.
    default: return 1;
    }
}

uint32_t smallestBlockBytes(uint32_t mode, uint32_t channels)
{
    switch (mode)
    {
    case kRUKModeIMAADPCM: return kRUKADPCMBlockBytes * channels;
    // Real frames are larger than their 4-byte head. The bound is meant to reject impossible
    // lengths, not to estimate the true one.
    case kRUKModeMPEG: return 4;
    case kRUKModeZADPCM: return kZADPCMBlockBytes;
    case kRUKModeVorbis: return 3;
    default: return 2 * channels; // 16-bit PCM frames
    }
}

// What a chunk of a bank subsound says of its wave format.
void describeChunk(const Chunk &c, ZAVI_CODEC_WAVEFORMAT *format)
{
    // Chunk values replace those of the 64-bit header, and since chunks are visited in order, the
    // last one of a type wins.
    switch (c.type)
    {
    case kRUKChunkLength: format->lengthpcm = loadLE32(c.payload); break;
    // The byte is read as signed, so 0x80 and above become negative counts, which describe refuses
    // with its range check.
    case kRUKChunkChannels8: format->channels = int8_t(c.payload[0]); break;
    case kRUKChunkFrequency: format->frequency = int32_t(loadLE32(c.payload)); break;
    case kRUKChunkLoop:
        format->loopstart = loadLE32(c.payload);
        format->loopend = loadLE32(c.payload + 4);
        break;
    case kRUKChunkSpeakerMap: format->channelorder = kSpeakerMaps[c.payload[0]]; break;
    case kRUKChunkPeakVolume:
    {
        float peak = 0.0f;
        std::memcpy(&peak, c.payload, sizeof(peak));
        format->peakvolume = std::max(peak, kSmallestPeak);
        break;
    }
    case kRUKChunkChannels32: format->channels = int32_t(loadLE32(c.payload)); break;
    // Sync points and codec set-ups do not affect the wave format; soundCreateInternal and
    // findSetupChunk read those.
    default: break;
    }
}

// The subsound's bytes, which run to the next subsound's or to the end of the data chunk, and
// the length in samples they bound: PCM is cut to them, and compressed data that claims more
// than its bytes can decode to is refused.
ZAVI_RESULT measureData(const RUKBankHeader &bank, uint32_t index, ZAVI_CODEC_WAVEFORMAT *format)
{
    constexpr const char *kFunction = "getWaveFormatInternal";
    const uint32_t offset = subSoundDataOffset(bank, index);
    // No size is stored, so the start of the next subsound marks the end of this one, and the last
    // one ends with the data chunk. This requires subsounds to lie in the data in index order.
    const uint32_t next =
        index + 1 < uint32_t(bank.mNumSubSounds) ? subSoundDataOffset(bank, index + 1) : bank.mDataSize;
    // An offset below the previous one would make the subtraction wrap to a huge length. Equal
    // offsets are allowed and give an empty subsound.
    if (offset > bank.mDataSize || next > bank.mDataSize || next < offset)
    {
        return formatError("subsound data inside the data chunk", kFunction);
    }
    format->lengthbytes = next - offset;
    const uint32_t most = mostUnitsIn(format->lengthbytes, mostFramesPerBlock(bank.mMode),
                                      smallestBlockBytes(bank.mMode, uint32_t(format->channels)));
    // A stereo PCM subsound of 4000 bytes has 4-byte frames, so a header that claims 1200 frames
    // is cut to 1000.
    if (bank.mMode == kRUKModePCM16)
    {
        format->lengthpcm = std::min(format->lengthpcm, most);
    }
    else if (format->lengthpcm > most)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, kFunction, "Subsound %u claims %u samples in %u bytes.\n", index,
                 unsigned(format->lengthpcm), unsigned(format->lengthbytes));
        return ZAVI_ERR_FORMAT;
    }
    return ZAVI_OK;
}

// The wave format of a bank subsound from its header and chunks.
ZAVI_RESULT describe(const RUKBankHeader &bank, uint32_t index, ZAVI_CODEC_WAVEFORMAT *format)
{
    constexpr const char *kFunction = "getWaveFormatInternal";
    *format = ZAVI_CODEC_WAVEFORMAT{};
    const uint64_t header = loadLE64(bank.mHeaderChunk.data() + bank.mSubSoundOffsets[index]);
    const uint32_t rate = uint32_t(header >> kSubRateShift) & kSubRateMask;
    if (rate >= std::size(kRates))
    {
        return formatError("value <= 10", kFunction);
    }
    // Compressed modes decode to 16-bit samples too, apart from Vorbis, which is changed to float
    // below.
    format->format = ZAVI_SOUND_FORMAT_PCM16;
    format->frequency = kRates[rate];
    format->channels = kChannelCodes[(header >> kSubChannelShift) & kSubChannelMask];
    format->lengthpcm = uint32_t(header >> kSubLengthShift);
    // Applied after the header fields, which the chunks may override, and before the checks below,
    // so that those see the final channel count and rate.
    ZAVI_CHECK(forEachChunk(bank, index, [&](const Chunk &c) {
        describeChunk(c, format);
        return ZAVI_OK;
    }));
    // measureData passes the channel count on as an unsigned block size, so zero or negative
    // counts must be refused before it runs.
    if (format->channels < 1 || format->channels > ZAVI_MAX_CHANNEL_WIDTH)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, kFunction, "Subsound %u has %d channels.\n", index, format->channels);
        return ZAVI_ERR_FORMAT;
    }
    if (format->frequency <= 0)
    {
        return formatError("frequency > 0", kFunction);
    }
    ZAVI_CHECK(measureData(bank, index, format));
    switch (bank.mMode)
    {
    case kRUKModeIMAADPCM: format->pcmblocksize = kRUKADPCMBlockSamples; break;
    case kRUKModeMPEG: format->pcmblocksize = 1152; break;
    case kRUKModeZADPCM: format->pcmblocksize = 256; break;
    case kRUKModeVorbis: format->format = ZAVI_SOUND_FORMAT_PCMFLOAT; break;
    default: break;
    }
    // Names are absent when the bank has no names chunk or was read with ZAVI_NONAMES; the name
    // then stays null.
    if (!bank.mNames.data())
    {
        return ZAVI_OK;
    }
    // The name points into the bank's own memory and is not copied here, so it is good only while
    // a reference to the bank is held. readNames has checked both the offset and the terminator.
    format->name = bank.mNames.data() + loadLE32(reinterpret_cast<const uint8_t *>(bank.mNames.data()) + 4 * index);
    return ZAVI_OK;
}

// The codec set-up chunk of a bank subsound: its first chunk of a set-up type.
bool findSetupChunk(const RUKBankHeader &bank, uint32_t index, Chunk *found)
{
    bool have = false;
    // The result of the walk can be dropped: the same chunks passed the same bounds when the bank
    // was read. With no set-up chunk the function returns false and leaves found as it was.
    forEachChunk(bank, index, [&](const Chunk &c) {
        // The first set-up chunk is kept although the walk goes on to the end.
        if (!have && isSetupChunk(c.type))
        {
            *found = c;
            have = true;
        }
        return ZAVI_OK;
    });
    return have;
}

// The first word of the payload identifies a Vorbis set-up. Callers must have checked for type
// kRUKChunkVorbisSetup, whose size is at least 8; a plain set-up chunk may be empty.
uint32_t setupHash(const Chunk &c) { return loadLE32(c.payload); }

// Releases what the bank registered and frees it; the first failure is returned.
ZAVI_RESULT destroyBank(RUKBankHeader *bank, int32_t registered)
{
    // registered counts subsounds from the front of the bank, so a partly registered bank releases
    // exactly what it added. The mode test in the loop condition makes the loop do nothing for the
    // other payloads.
    ZAVI_RESULT first = ZAVI_OK;
    for (int32_t i = 0; bank->mMode == kRUKModeVorbis && i < registered; i++)
    {
        Chunk setup{};
        ZAVI_CODEC_WAVEFORMAT format = {};
        // Set-ups are released by hash and channel count, so both are worked out again from the
        // headers, which is why the bank must still be whole at this point.
        if (findSetupChunk(*bank, uint32_t(i), &setup) && setup.type == kRUKChunkVorbisSetup &&
            describe(*bank, uint32_t(i), &format) == ZAVI_OK)
        {
            // A failed release does not stop the loop, so the remaining set-ups are still given
            // back and the bank is still freed.
            keepFirst(&first, CodecVorbis::releaseCodecSetup(setupHash(setup), uint32_t(format.channels)));
        }
    }
    ZAVI_DELETE(bank);
    return first;
}

// Registers the Vorbis set-up of every subsound; on failure those already registered go again.
ZAVI_RESULT addVorbisSetups(RUKBankHeader *bank, int32_t *registered)
{
    *registered = 0;
    for (int32_t i = 0; i < bank->mNumSubSounds; i++)
    {
        ZAVI_CODEC_WAVEFORMAT format = {};
        ZAVI_CHECK(describe(*bank, uint32_t(i), &format));
        Chunk setup{};
        // A set-up chunk of another type is as useless to the Vorbis decoder as none, so both
        // refuse the bank.
        if (!findSetupChunk(*bank, uint32_t(i), &setup) || setup.type != kRUKChunkVorbisSetup)
        {
            ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "openInternal", "Vorbis subsound %d has no set-up chunk.\n", int(i));
            return ZAVI_ERR_FORMAT;
        }
        // The count is raised only after this succeeds. A failure at subsound 3 leaves it at 3,
        // and buildBank then has destroyBank release subsounds 0 to 2.
        ZAVI_CHECK(CodecVorbis::addCodecSetup(uint32_t(format.channels), uint32_t(format.frequency), setupHash(setup)));
        *registered = i + 1;
    }
    return ZAVI_OK;
}

// An identifier of zeros tells nothing about the bank. cacheFetch does not look one up, so such a
// bank is read again on each open instead of being taken for another.
bool isZeroGuid(const uint8_t *guid)
{
    return std::all_of(guid, guid + kRUKGuidBytes, [](uint8_t b) { return b == 0; });
}

// ---- The header cache, under the system's bank-cache lock ----

RUKBankHeader *cacheFetch(SystemI *system, const uint8_t *guid)
{
    // A missing system or identifier counts as not found, so callers have to deal with only one
    // kind of null.
    if (!ZAVI_ASSERT(system) || !ZAVI_ASSERT(guid) || isZeroGuid(guid))
    {
        return nullptr;
    }
    SystemCritScope lock(system, Lock::BankCache);
    RUKBankHeader *bank = system->findBankHeader<RUKBankHeader>(
        [guid](const RUKBankHeader *cached) { return std::memcmp(cached->mGuid, guid, kRUKGuidBytes) == 0; });
    if (bank)
    {
        // The reference is taken under the same lock as the search. Otherwise cacheRemove could
        // drop the last reference and free the bank between the two steps. The caller owns this
        // reference and gives it back through cacheRemove.
        bank->mRefCount++;
    }
    return bank;
}

void cacheAdd(SystemI *system, RUKBankHeader *bank)
{
    // The bank must be fresh from buildBank. Its first reference belongs to the codec that is
    // opening it, so cacheAdd is not followed by a cacheFetch.
    ZAVI_ASSERT(bank->mRefCount == 0);
    SystemCritScope lock(system, Lock::BankCache);
    bank->mRefCount = 1;
    bank->mNode.setData(bank);
    system->cacheBankHeader(bank->mNode);
}

ZAVI_RESULT cacheRemove(SystemI *system, RUKBankHeader *bank)
{
    {
        SystemCritScope lock(system, Lock::BankCache);
        if (!ZAVI_ASSERT(bank->mRefCount != 0))
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        // Other codecs still use the bank, so only the count goes down.
        if (--bank->mRefCount != 0)
        {
            return ZAVI_OK;
        }
        // Unlinked while the lock is held, so no cacheFetch can find the bank once its count is 0.
        bank->mNode.removeNode();
    }
    // With the node gone nobody else can reach the bank, so it is taken apart outside the lock. A
    // cached Vorbis bank has the set-ups of all its subsounds registered, hence the full count.
    return destroyBank(bank, bank->mNumSubSounds);
}

CodecDescriptionEx makeDescription()
{
    CodecDescriptionEx description =
        builtInCodecDescription("ZAVI RUK Codec", ZAVI_SOUND_TYPE_RUK, sizeof(CodecRUK5), CodecRUK5::openInternal,
                                CodecRUK5::closeInternal, CodecRUK5::readInternal, CodecRUK5::setPositionInternal);
    description.version = 0x20000;
    description.timeunits |= ZAVI_TIMEUNIT_RAWBYTES;
    // These hooks go beyond open, close, read and seek: the bank adds sync points to sounds,
    // describes each subsound on request, resets its payload decoder, rules on pointing at memory
    // and hands out decoder set-up data.
    description.soundcreate = CodecRUK5::soundCreateInternal;
    description.getwaveformat = CodecRUK5::getWaveFormatInternal;
    description.reset = CodecRUK5::resetInternal;
    description.canpoint = CodecRUK5::canPointInternal;
    description.getcodecsetup = CodecRUK5::getMetaDataInternal;
    return description;
}

const CodecDescriptionEx gDescription = makeDescription();

// Tells which kind of decoder the payload needs; openInternal stores it in the codec's own copy of
// the description. Only 16-bit PCM reaches the default case, because checkHeader refuses other
// modes.
uint32_t poolKindOfMode(uint32_t mode)
{
    switch (mode)
    {
    case kRUKModeIMAADPCM: return kCodecPoolADPCM;
    case kRUKModeMPEG: return kCodecPoolMPEG;
    case kRUKModeVorbis: return kCodecPoolVorbis;
    case kRUKModeZADPCM: return kCodecPoolZADPCM;
    default: return kCodecPoolWaveTable;
    }
}

// Reads and checks the headers of a bank that the cache did not hold.
ZAVI_RESULT buildBank(File *file, const FileHeader &header, ZAVI_MODE mode, RUKBankHeader **out)
{
    // Until release() the smart pointer owns the bank, so every early return below frees it and
    // its buffers.
    PoolPtr<RUKBankHeader> bank(ZAVI_NEW(RUKBankHeader));
    if (!bank)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    const uint32_t headerBytes = header.field(kFieldHeaderChunkBytes);
    const uint32_t nameBytes = header.field(kFieldNameChunkBytes);
    std::memcpy(bank->mGuid, header.bytes + kFieldGuid, kRUKGuidBytes);
    bank->mNumSubSounds = int32_t(header.field(kFieldNumSubSounds));
    bank->mBigEndian = (header.field(kFieldFlags) & kFlagBigEndian) != 0;
    bank->mMode = header.field(kFieldMode);
    // With 100 bytes of subsound headers and 40 of names, the data begins at 60 + 100 + 40 = 200.
    // The sum cannot wrap, since checkHeader has bounded the total.
    bank->mDataOffset = kRUKHeaderBytes + headerBytes + nameBytes;
    bank->mDataSize = header.field(kFieldDataChunkBytes);

    // A file that knows its size must hold the whole data chunk.
    uint32_t fileSize = 0;
    // When the size cannot be had, or the file reports kFileLengthOpen, the test is skipped and a
    // data chunk cut short goes unnoticed at this point.
    if (file->getSize(&fileSize) == ZAVI_OK && fileSize != kFileLengthOpen &&
        uint64_t(bank->mDataOffset) + bank->mDataSize > fileSize)
    {
        return formatError("data chunk inside the file", "openInternal");
    }
    // The reads follow the order of the file: readBank has just consumed the file header, the
    // subsound headers come next and the names after them. There is no seek in between, so the
    // order must stay.
    ZAVI_CHECK(readSubSoundChunk(file, headerBytes, bank.get()));
    if (nameBytes != 0 && !(mode & ZAVI_NONAMES))
    {
        ZAVI_CHECK(readNames(file, nameBytes, bank.get()));
    }
    // Every subsound is described once and the result dropped, so that a bad one refuses the bank
    // at open rather than when it is first used. addVorbisSetups and destroyBank build on this.
    for (int32_t i = 0; i < bank->mNumSubSounds; i++)
    {
        ZAVI_CODEC_WAVEFORMAT format = {};
        ZAVI_CHECK(describe(*bank, uint32_t(i), &format));
    }
    if (bank->mMode == kRUKModeVorbis)
    {
        int32_t registered = 0;
        const ZAVI_RESULT result = addVorbisSetups(bank.get(), &registered);
        if (result != ZAVI_OK)
        {
            // Ownership passes to destroyBank, which releases the set-ups already registered
            // before it frees the bank. The smart pointer alone would free the memory and leave
            // them registered.
            destroyBank(bank.release(), registered);
            return ZAVI_TRACE(result);
        }
    }
    *out = bank.release();
    return ZAVI_OK;
}
} // namespace

const CodecDescriptionEx *CodecRUK5::getDescriptionEx() { return &gDescription; }

bool CodecRUK5::modeOf(const Codec *source, uint32_t *mode)
{
    // The type must be tested before the cast, because the source may be any codec. On a false
    // return mode is left untouched.
    if (!source || source->mDescription.type != ZAVI_SOUND_TYPE_RUK)
    {
        return false;
    }
    const CodecRUK5 *bank = static_cast<const CodecRUK5 *>(source);
    if (!bank->mCache)
    {
        return false;
    }
    *mode = bank->mCache->mMode;
    return true;
}

bool CodecRUK5::bankIndex(int32_t subsound, uint32_t *index) const
{
    // The limit is the codec's count, which an inclusion list can make smaller than the bank's.
    // After closeInternal there is no bank and every index is refused.
    if (!mCache || subsound < 0 || subsound >= mState.numsubsounds)
    {
        return false;
    }
    // With the inclusion list {5, 2}, subsound 0 is the bank's 5 and subsound 1 its 2. Without a
    // list the numbers are the same.
    const uint32_t mapped = mSubSoundIndex ? mSubSoundIndex[subsound] : uint32_t(subsound);
    if (!ZAVI_ASSERT(mapped < uint32_t(mCache->mNumSubSounds)))
    {
        return false;
    }
    *index = mapped;
    return true;
}

// Gives a position from the start of the file. It fits 32 bits because measureData kept the offset
// within the data chunk and checkHeader kept the end of that chunk within range.
ZAVI_RESULT CodecRUK5::getDataPosition(int32_t subsound, uint32_t *position) const
{
    uint32_t index = 0;
    if (!bankIndex(subsound, &index))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *position = mCache->mDataOffset + subSoundDataOffset(*mCache, index);
    return ZAVI_OK;
}

namespace
{
// The bank whose header the file begins with: the system's cached one of its identifier, or one
// built from the file and added to the cache.
ZAVI_RESULT readBank(SystemI *system, File *file, ZAVI_MODE mode, RUKBankHeader **bank)
{
    FileHeader header;
    uint32_t got = 0;
    const ZAVI_RESULT read = file->read(header.bytes, 1, kRUKHeaderBytes, &got);
    if (read != ZAVI_OK)
    {
        return ZAVI_TRACE(read);
    }
    if (got != kRUKHeaderBytes)
    {
        return ZAVI_ERR_FORMAT;
    }
    // Nothing in the header may be used before this, the identifier for the cache lookup included.
    ZAVI_CHECK(checkHeader(header));
    *bank = cacheFetch(system, header.bytes + kFieldGuid);
    // On a hit the file's subsound headers and names are not read, and the file is left just
    // behind its header. That does no harm, as setPositionInternal seeks to absolute positions.
    if (*bank)
    {
        return ZAVI_OK;
    }
    RUKBankHeader *built = nullptr;
    const ZAVI_RESULT result = buildBank(file, header, mode, &built);
    if (result != ZAVI_OK)
    {
        return ZAVI_TRACE(result);
    }
    // Only a bank that passed every check enters the cache, so a cached bank needs no second
    // check.
    cacheAdd(system, built);
    *bank = built;
    return ZAVI_OK;
}
} // namespace

ZAVI_RESULT CodecRUK5::openInternal(ZAVI_CODEC_STATE *state, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *info)
{
    CodecRUK5 *codec = bankOf(state);
    // The headers belong to the system's cache, not to whoever opens the bank first.
    TrackingOwnerScope untracked(kNoOwner, false);
    ZAVI_LOG(ZAVI_DEBUG_CODEC, kClass, "openInternal", "attempting to open as RUK5..\n");
    codec->mType = ZAVI_SOUND_TYPE_RUK;
    codec->mSubCodec = nullptr;
    state->numsubsounds = 0;
    state->waveformat = nullptr;

    File *file = codec->mFile;
    if (!file || !codec->mSystem)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    // The host's identifier serves both ways: it is looked up first, and the identifier of the
    // bank actually opened is written back to it below.
    uint8_t *askedGuid = info && info->bankguid ? reinterpret_cast<uint8_t *>(info->bankguid) : nullptr;
    static_assert(sizeof(ZAVI_GUID) == kRUKGuidBytes, "a bank's identifier is a GUID");
    // When the host names a cached bank, its headers come from the cache and the file is not read
    // here at all.
    RUKBankHeader *bank = askedGuid ? cacheFetch(codec->mSystem, askedGuid) : nullptr;
    if (const ZAVI_RESULT found = bank ? ZAVI_OK : readBank(codec->mSystem, file, mode, &bank); found != ZAVI_OK)
    {
        return found;
    }
    // The codec now holds one reference to the bank, which closeInternal gives back.
    codec->mCache = bank;
    if (askedGuid)
    {
        std::memcpy(askedGuid, bank->mGuid, kRUKGuidBytes);
    }

    // An inclusion list picks and orders the bank's subsounds; nobody else uses it after this.
    int32_t count = bank->mNumSubSounds;
    // The list counts only if its length equals the requested number of subsounds; otherwise it is
    // ignored and the whole bank is exposed.
    if (info && info->inclusionlist && info->inclusionlistnum > 0 && info->inclusionlistnum == info->numsubsounds)
    {
        // All entries are checked before the table is allocated, which lets bankIndex treat a bad
        // mapping as an internal error. Duplicates are allowed and map two subsounds to the same
        // data.
        for (int32_t i = 0; i < info->inclusionlistnum; i++)
        {
            const int32_t index = info->inclusionlist[i];
            if (index < 0 || index >= bank->mNumSubSounds)
            {
                ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "openInternal",
                         "Invalid inclusion list, index %d outside range of 0 to %d.\n", index,
                         bank->mNumSubSounds - 1);
                return ZAVI_ERR_BAD_PARAMETER;
            }
        }
        codec->mSubSoundIndex =
            static_cast<uint32_t *>(ZAVI_Memory_Alloc(uint32_t(info->inclusionlistnum) * sizeof(uint32_t)));
        if (!codec->mSubSoundIndex)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        for (int32_t i = 0; i < info->inclusionlistnum; i++)
        {
            codec->mSubSoundIndex[i] = uint32_t(info->inclusionlist[i]);
        }
        count = info->inclusionlistnum;
        // The list has been applied through mSubSoundIndex; clearing it keeps the same selection
        // from being applied a second time.
        info->inclusionlist = nullptr;
        info->inclusionlistnum = 0;
    }
    state->numsubsounds = count;

    // The swapping itself is left to the file, which is why the raw codec reads 16-bit samples as
    // two-byte items.
    if (bank->mBigEndian)
    {
        file->setFlags(kFileBigEndian);
    }
    codec->mDescription.poolKind = poolKindOfMode(bank->mMode);
    codec->mFlags |= kCodecFromBank;
    // Bank positions are absolute, so the codec's own start is 0; bindDecoder gives the payload
    // decoder the start of its subsound.
    codec->mFileStart = 0;
    return ZAVI_OK;
}

ZAVI_RESULT CodecRUK5::closeInternal(ZAVI_CODEC_STATE *state)
{
    CodecRUK5 *codec = bankOf(state);
    ZAVI_Memory_Free(codec->mSubSoundIndex);
    codec->mSubSoundIndex = nullptr;
    RUKBankHeader *bank = codec->mCache;
    // Cleared before the reference is dropped, so a second close finds no bank and cannot lower
    // the count twice.
    codec->mCache = nullptr;
    if (!bank || !codec->mSystem)
    {
        return ZAVI_OK;
    }
    return cacheRemove(codec->mSystem, bank);
}

ZAVI_RESULT CodecRUK5::getWaveFormatInternal(ZAVI_CODEC_STATE *state, int index, ZAVI_CODEC_WAVEFORMAT *format)
{
    CodecRUK5 *codec = bankOf(state);
    uint32_t bankSubSound = 0;
    if (!format || !codec->bankIndex(index, &bankSubSound))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Worked out from the headers on each call, so nothing per subsound is kept in the codec. The
    // name in the result stays valid only as long as the bank does.
    return describe(*codec->mCache, bankSubSound, format);
}

ZAVI_RESULT CodecRUK5::bindDecoder(int32_t subsound)
{
    // The caller must have made sure that there is a decoder. One decoder serves all subsounds of
    // the bank, so it is turned to the wanted one before each decoded seek.
    Codec *decoder = mSubCodec;
    ZAVI_CODEC_WAVEFORMAT format = {};
    ZAVI_CHECK(getWaveFormat(subsound, &format));
    // From here on the decoder takes the subsound's data as its own beginning, which is how one
    // made for single files can work inside a bank.
    ZAVI_CHECK(getDataPosition(subsound, &decoder->mFileStart));
    // The description is copied into the decoder's own storage rather than pointed at the local
    // one. CodecRaw::format() reads it from there, so it must be current before the decoder is
    // used.
    if (decoder->mState.waveformat)
    {
        *decoder->mState.waveformat = format;
    }
    decoder->mFile = mFile;
    return ZAVI_OK;
}

ZAVI_RESULT CodecRUK5::readInternal(ZAVI_CODEC_STATE *state, void *buffer, unsigned int samples, unsigned int *read)
{
    CodecRUK5 *codec = bankOf(state);
    *read = 0;
    // Reading needs the payload decoder, and it carries on from where setPositionInternal last
    // left it. Data without a decoder can only be reached as raw bytes.
    if (!ZAVI_ASSERT(codec->mSubCodec))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    uint32_t got = 0;
    // The count is passed on even when the decoder fails, so frames decoded before the error are
    // not lost.
    const ZAVI_RESULT result = codec->mSubCodec->read(buffer, samples, &got);
    *read = got;
    return result == ZAVI_OK ? ZAVI_OK : ZAVI_TRACE(result);
}

ZAVI_RESULT CodecRUK5::setPositionInternal(ZAVI_CODEC_STATE *state, int subsound, unsigned int position,
                                           ZAVI_TIMEUNIT unit)
{
    CodecRUK5 *codec = bankOf(state);
    uint32_t data = 0;
    // Also checks the subsound number and that there is a bank, before either path below uses
    // them.
    ZAVI_CHECK(codec->getDataPosition(subsound, &data));
    // Raw bytes are the subsound's coded data, which a compressed sample copies as it stands.
    if (!codec->mSubCodec || unit == ZAVI_TIMEUNIT_RAWBYTES)
    {
        if (!ZAVI_ASSERT(unit == ZAVI_TIMEUNIT_RAWBYTES))
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        const uint64_t target = uint64_t(data) + position;
        // The file's seek takes a signed 32-bit offset here, so targets above 0x7FFFFFFF are
        // refused; the 64-bit sum keeps a large position from wrapping below that limit.
        if (target > 0x7FFFFFFF)
        {
            return ZAVI_ERR_BAD_SEEK_POSITION;
        }
        return codec->mFile->seek(int32_t(target), 0);
    }
    // Binding comes first because the seek depends on the start and format that it sets. The
    // decoder sees a single sound, hence subsound 0 below.
    ZAVI_CHECK(codec->bindDecoder(subsound));
    const ZAVI_RESULT result = codec->mSubCodec->setPosition(0, position, unit);
    return result == ZAVI_OK ? ZAVI_OK : ZAVI_TRACE(result);
}

ZAVI_RESULT CodecRUK5::resetInternal(ZAVI_CODEC_STATE *state)
{
    CodecRUK5 *codec = bankOf(state);
    Codec *decoder = codec->mSubCodec;
    if (!decoder)
    {
        return ZAVI_OK;
    }
    // Samples decoded before the reset must not be handed out after it. The buffer is cleared for
    // every decoder, whether or not it has a reset of its own.
    decoder->clearBlockBuffer();
    if (decoder->mDescription.reset)
    {
        const ZAVI_RESULT result = decoder->mDescription.reset(decoder->state());
        return result == ZAVI_OK ? ZAVI_OK : ZAVI_TRACE(result);
    }
    return ZAVI_OK;
}

ZAVI_RESULT CodecRUK5::soundCreateInternal(ZAVI_CODEC_STATE *state, int subsound, ZAVI_SOUND *handle)
{
    CodecRUK5 *codec = bankOf(state);
    uint32_t index = 0;
    if (!codec->bankIndex(subsound, &index))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    SoundI *sound = nullptr;
    ZAVI_CHECK(SoundI::validate(handle, &sound, nullptr));
    // A subsound is described by its payload, not by the bank that holds it.
    sound->mType = getSoundTypeFromRUKMode(codec->mCache->mMode);
    bool added = false;
    // The walk stops at the first sync point that cannot be added, and that error is returned;
    // points added before it are not taken back here.
    ZAVI_CHECK(forEachChunk(*codec->mCache, index, [&](const Chunk &c) {
        if (c.type == kRUKChunkSyncNamed)
        {
            // Each record is a 4-byte position in PCM samples followed by a name of fixed size.
            // checkChunk has made sure that the last record is whole.
            for (uint32_t at = 0; at < c.size; at += kRUKSyncRecordBytes)
            {
                // The name is kept terminated whatever the bank holds.
                char name[kRUKSyncNameBytes];
                std::memcpy(name, c.payload + at + 4, sizeof(name));
                name[sizeof(name) - 1] = 0;
                SyncPoint *point = nullptr;
                ZAVI_CHECK(sound->addSyncPointInternal(loadLE32(c.payload + at), ZAVI_TIMEUNIT_PCM, name, &point,
                                                       subsound, false));
                added = true;
            }
        }
        else if (c.type == kRUKChunkSyncUnnamed)
        {
            // Unnamed points are bare 4-byte positions, so a payload of 12 bytes gives three
            // points.
            for (uint32_t at = 0; at < c.size; at += 4)
            {
                SyncPoint *point = nullptr;
                ZAVI_CHECK(sound->addSyncPointInternal(loadLE32(c.payload + at), ZAVI_TIMEUNIT_PCM, nullptr, &point,
                                                       subsound, false));
                added = true;
            }
        }
        return ZAVI_OK;
    }));
    // Renumbering waits until all points are in, so it runs once for the subsound instead of once
    // for each point, and not at all when there were none.
    return added ? sound->renumberSyncPoints() : ZAVI_OK;
}

ZAVI_RESULT CodecRUK5::canPointInternal(ZAVI_CODEC_STATE *state)
{
    CodecRUK5 *codec = bankOf(state);
    if (!codec->mCache)
    {
        return ZAVI_ERR_CANNOT_POINT_TO_MEMORY;
    }
    // A sound that points at memory plays the bytes where they lie, with no decoding step in
    // between, so compressed payloads are ruled out.
    if (codec->mCache->mMode != kRUKModePCM16)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "canPointInternal", "Cannot ZAVI_OPENMEMORY_POINT non-PCM data.\n");
        return ZAVI_ERR_CANNOT_POINT_TO_MEMORY;
    }
    // For the same reason the samples must already be in the host's byte order: the file's
    // swapping happens only when data is read through it.
    if (codec->mCache->mBigEndian)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "canPointInternal",
                 "Cannot ZAVI_OPENMEMORY_POINT big endian PCM data on little endian platform or vice versa.\n");
        return ZAVI_ERR_CANNOT_POINT_TO_MEMORY;
    }
    return ZAVI_OK;
}

ZAVI_RESULT CodecRUK5::getMetaDataInternal(ZAVI_CODEC_STATE *state, int subsound, void **data, unsigned int *bytes)
{
    CodecRUK5 *codec = bankOf(state);
    uint32_t index = 0;
    if (!data || !bytes || !codec->bankIndex(subsound, &index))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    Chunk setup{};
    // A subsound without a set-up chunk still returns ZAVI_OK and leaves data and bytes untouched,
    // so callers must preset them. The pointer handed out leads into the shared bank: it must not
    // be written to or freed, and it ends with the bank.
    if (findSetupChunk(*codec->mCache, index, &setup))
    {
        *data = const_cast<uint8_t *>(setup.payload);
        *bytes = setup.size;
    }
    return ZAVI_OK;
}

} // namespace ZAVI
