// The in-bank Vorbis codec: the process-wide cache of unpacked set-ups, binding an instance to a
// bank subsound, packet reads and seeks through the subsound's seek table.
#include "codecs/zavi_codec_rukvorbis.h"

#include "codecs/vorbis/zavi_vorbis_setup_table.h"
#include "codecs/zavi_riff.h"
#include "dsp/zavi_dsp_codecpool.h"
#include "zavi_debug.h"
#include "zavi_file.h"
#include "zavi_globals.h"
#include "zavi_list.h"
#include "zavi_lock.h"
#include "zavi_memory.h"
#include "zavi_memtrack.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ZAVI
{
namespace
{
constexpr const char *kClass = "CodecVorbis";
// A Vorbis set-up header packet begins with the type byte 5 and the text "vorbis"; unpackSetup
// refuses table data that does not.
constexpr uint8_t kSetupPrefix[7] = {5, 'v', 'o', 'r', 'b', 'i', 's'};
// The set-up chunk: the hash, a word this codec does not read, then the seek entries.
constexpr uint32_t kSeekTableStart = 8;
// Two little-endian words: a sample position, then the byte offset of a packet from the start of
// the subsound's data.
constexpr uint32_t kSeekEntryBytes = 8;
// Each packet in the data area is preceded by its size as a little-endian 16-bit number.
constexpr uint32_t kPacketCountBytes = 2;
constexpr uint32_t kPacketPeekBytes = 4;
// The most a 16-bit count can express, so one buffer of this size holds any packet and never has
// to grow.
constexpr uint32_t kLargestPacket = 0xFFFF;
// Room for the VorbisDecoder object and up to 15 bytes of padding ahead of its floats.
// getContextInfo adds it to the instance size and resetDecoder lays the memory out to match, so
// the two must change together.
constexpr uint32_t kDecoderHeadBytes = 96;
// The block length findStopPacket assumes for the packet it has not looked at yet.
constexpr uint32_t kLongBlock = 2048;
static_assert(sizeof(VorbisDecoder) + 15 <= kDecoderHeadBytes, "the decoder's head and its alignment fit");

// One unpacked set-up, shared by everything in the process that decodes with it.
struct SetupEntry
{
    LinkedListNode node;
    uint32_t hash = 0;
    uint32_t channels = 0; // a set-up's mappings are unpacked for one channel count
    void *block = nullptr; // 16-aligned: the set-up head, then its arrays
    // One per successful addCodecSetup. Binding a decoder in resetDecoder takes no reference,
    // although the decoder's context points into the block, so the add must stay unreleased for as
    // long as such a decoder is used.
    uint32_t refCount = 0;
};

// The cache list, under the global lock that also guards making the non-blocking threads.
LinkedListNode gSetups;
bool gSetupsReady = false;

// Links the head to itself on first use, as an empty circular list needs before it can be walked.
// The ready flag is a plain bool, so callers must hold setupLock.
LinkedListNode &setupList()
{
    if (!gSetupsReady)
    {
        gSetups.initNode();
        gSetupsReady = true;
    }
    return gSetups;
}

ZAVI_OS_CRITICALSECTION *setupLock() { return gGlobal ? gGlobal->mNonBlockingLock : nullptr; }

// Both values must match, since the same hash unpacked for another channel count is a separate
// entry. The caller holds setupLock, and an entry is only sure to stay alive under that lock or
// while a reference is held.
SetupEntry *findSetup(uint32_t hash, uint32_t channels)
{
    LinkedListNode &head = setupList();
    for (LinkedListNode *node = head.getNext(); node != &head; node = node->getNext())
    {
        SetupEntry *entry = node->getDataAs<SetupEntry>();
        if (entry->hash == hash && entry->channels == channels)
        {
            return entry;
        }
    }
    return nullptr;
}

// Does not unlink the entry: releaseCodecSetup removes the node first, and addCodecSetup calls
// this for an entry it never linked. The block is null when unpacking failed before it was
// allocated.
void freeSetup(SetupEntry *entry)
{
    if (entry->block)
    {
        globalPool()->freeAligned(entry->block, __FILE__, __LINE__);
    }
    ZAVI_DELETE(entry);
}

// Unpacks the table's set-up of the entry's hash into a block of exactly the measured size.
ZAVI_RESULT unpackSetup(SetupEntry *entry, uint32_t frequency)
{
    // Banks carry only the hash of their set-up; the set-up itself comes from a table built into
    // the program, so an unknown hash is reported as a version error.
    const VorbisSetupTableRow *row = vorbisFindSetupRow(entry->hash);
    if (!row)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "addCodecSetup", "Packed codec setup with hash 0x%08x not found.\n",
                 unsigned(entry->hash));
        return ZAVI_ERR_FILE_VERSION;
    }
    PoolArray<uint8_t> assembled;
    // Only a row that has a base needs scratch memory to be assembled in; for the others the array
    // stays empty. The array has to live until unpacking is over because header may point into it.
    if (row->base)
    {
        ZAVI_CHECK(assembled.allocate(row->size));
    }
    const uint8_t *header = vorbisAssembleSetupRow(*row, assembled.data(), assembled.size());
    // The size test comes before the compare so that a row shorter than seven bytes is not read
    // past its end.
    if (!header || row->size < sizeof(kSetupPrefix) || std::memcmp(header, kSetupPrefix, sizeof(kSetupPrefix)) != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "addCodecSetup", "Packed codec setup does not have correct prefix.\n");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    VorbisSetupContext context;
    context.channels = entry->channels;
    context.frequency = frequency;
    // First of two passes over the same packet: this one only measures, with a negative result for
    // failure, and the second fills a block of that size. Both must get the same context.
    const int64_t measured = vorbisMeasureSetupPacket(context, header, row->size);
    if (measured < 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "addCodecSetup",
                 "Error getting memory required for unpacking codec setup.\n");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    const size_t bytes = vorbisSetupBlockBytes(measured);
    // Checked while the size is still a size_t, since the allocation below narrows it to 32 bits.
    if (bytes > 0x7FFFFFFF)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    entry->block = globalPool()->allocAligned(uint32_t(bytes), 16, __FILE__, __LINE__, ZAVI_MEMORY_NORMAL, false);
    if (!entry->block)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    if (vorbisUnpackSetupPacket(context, entry->block, bytes, header, row->size) != kVorbisOk)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "addCodecSetup", "Error unpacking codec setup.\n");
        // The block stays in the entry here; addCodecSetup frees it together with the entry.
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return ZAVI_OK;
}

CodecVorbis *vorbisOf(ZAVI_CODEC_STATE *state) { return static_cast<CodecVorbis *>(Codec::fromState(state)); }

CodecDescriptionEx makeDescription()
{
    CodecDescriptionEx description = builtInCodecDescription(
        "ZAVI Vorbis Codec", ZAVI_SOUND_TYPE_VORBIS, sizeof(CodecVorbis), CodecVorbis::openInternal,
        CodecVorbis::closeInternal, CodecVorbis::readInternal, CodecVorbis::setPositionInternal);
    description.poolKind = kCodecPoolVorbis;
    description.getcontextinfo = CodecVorbis::getContextInfo;
    description.poolinstancesetup = CodecVorbis::resetDecoder;
    return description;
}

const CodecDescriptionEx gDescription = makeDescription();

// Turns a short read that reports no error into end of file, so callers never go on with a partly
// filled buffer.
ZAVI_RESULT readExactly(File *file, void *buffer, uint32_t bytes)
{
    uint32_t got = 0;
    const ZAVI_RESULT result = file->read(buffer, 1, bytes, &got);
    if (result != ZAVI_OK)
    {
        return result;
    }
    return got == bytes ? ZAVI_OK : ZAVI_ERR_FILE_EOF;
}

// A packet's byte count and its first bytes (*peeked of them, zero-filled to kPacketPeekBytes),
// the file left after the packet.
ZAVI_RESULT peekPacket(File *file, uint8_t (&head)[kPacketPeekBytes], uint32_t *count, uint32_t *peeked)
{
    uint8_t countBytes[kPacketCountBytes];
    ZAVI_CHECK(readExactly(file, countBytes, kPacketCountBytes));
    *count = loadLE16(countBytes);
    // A packet shorter than four bytes leaves the rest of head at zero rather than with stale
    // stack contents.
    std::fill(std::begin(head), std::end(head), uint8_t{0});
    *peeked = std::min(*count, kPacketPeekBytes);
    ZAVI_RESULT result = readExactly(file, head, *peeked);
    if (result == ZAVI_OK && *count > *peeked)
    {
        // Relative to the current position: for a packet of 10 bytes, 4 have been read and 6 are
        // skipped.
        result = file->seek(int32_t(*count - *peeked), 1);
    }
    return ZAVI_TRACE(result);
}
} // namespace

const CodecDescriptionEx *CodecVorbis::getDescriptionEx() { return &gDescription; }

// Finds or unpacks the set-up and takes one reference, to be given back with releaseCodecSetup.
// The frequency is not part of the key, so it matters only to the call that unpacks. The two
// functions take hash and channels in opposite order, and as all are uint32_t a swap compiles
// silently.
ZAVI_RESULT CodecVorbis::addCodecSetup(uint32_t channels, uint32_t frequency, uint32_t hash)
{
    TrackingOwnerScope untracked(kNoOwner, false);
    // Held across the unpacking too, so that two threads asking for the same set-up cannot both
    // miss it and add it twice.
    LockScope lock(setupLock());
    if (SetupEntry *found = findSetup(hash, channels))
    {
        found->refCount++;
        return ZAVI_OK;
    }
    SetupEntry *entry = ZAVI_NEW(SetupEntry);
    if (!entry)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    entry->hash = hash;
    entry->channels = channels;
    entry->refCount = 1;
    const ZAVI_RESULT result = unpackSetup(entry, frequency);
    if (result != ZAVI_OK)
    {
        freeSetup(entry);
        return result;
    }
    // Linked only once unpacked, so a search never meets an entry without a usable block.
    entry->node.setData(entry);
    entry->node.addBefore(&setupList());
    return ZAVI_OK;
}

ZAVI_RESULT CodecVorbis::releaseCodecSetup(uint32_t hash, uint32_t channels)
{
    LockScope lock(setupLock());
    SetupEntry *entry = findSetup(hash, channels);
    if (!entry)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "releaseCodecSetup",
                 "Attempted to release codec setup with hash 0x%08x that hasn't been allocated.\n", unsigned(hash));
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (--entry->refCount == 0)
    {
        entry->node.removeNode();
        freeSetup(entry);
    }
    return ZAVI_OK;
}

// Refuses every file: an instance gets its decoder from resetDecoder, which binds it to a bank
// subsound, and not by opening.
ZAVI_RESULT CodecVorbis::openInternal(ZAVI_CODEC_STATE *, ZAVI_MODE, ZAVI_CREATESOUNDEXINFO *)
{
    return ZAVI_ERR_FORMAT;
}

// Frees only the packet buffer. The decoder sits in memory handed to resetDecoder, and the set-up
// belongs to the cache.
ZAVI_RESULT CodecVorbis::closeInternal(ZAVI_CODEC_STATE *state)
{
    CodecVorbis *codec = vorbisOf(state);
    ZAVI_Memory_Free(codec->mPacketBuffer);
    codec->mPacketBuffer = nullptr;
    return ZAVI_OK;
}

ZAVI_RESULT CodecVorbis::getContextInfo(ZAVI_CODEC_STATE *, int maxChannels, unsigned int *instanceBytes,
                                        unsigned int *blockLength, ZAVI_SOUND_FORMAT *format, ZAVI_MEMORY_TYPE *,
                                        void *)
{
    if (instanceBytes)
    {
        // The decoder's floats grow with the channel count, so the size is worked out for the
        // largest count the instance may meet; a negative count is taken as zero.
        const uint32_t channels = uint32_t(std::max(maxChannels, 0));
        *instanceBytes = uint32_t(VorbisDecoder::decoderFloats(channels) * sizeof(float)) + kDecoderHeadBytes;
    }
    if (blockLength)
    {
        *blockLength = 0;
    }
    if (format)
    {
        *format = ZAVI_SOUND_FORMAT_PCMFLOAT;
    }
    return ZAVI_OK;
}

uint32_t CodecVorbis::channels() const { return mContext.channels; }

// Binds the instance to one subsound of the bank in source. The instance's wave format must
// already describe that subsound, because its channel count is half of the key under which the
// set-up is looked up.
ZAVI_RESULT CodecVorbis::resetDecoder(ZAVI_CODEC_STATE *state, int, int, int subsound, void *memory,
                                      ZAVI_CODEC_STATE *source, void *)
{
    CodecVorbis *codec = vorbisOf(state);
    // Cleared first, so that after any failure below reads and seeks return an error instead of
    // using the previous subsound's decoder.
    codec->mDecoder = nullptr;
    Codec *bank = source ? Codec::fromState(source) : nullptr;
    if (!memory || !bank || !bank->mDescription.getcodecsetup || !state->waveformat)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    void *data = nullptr;
    unsigned int bytes = 0;
    ZAVI_CHECK(bank->mDescription.getcodecsetup(source, subsound, &data, &bytes));
    if (!data || bytes < kSeekTableStart)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "resetDecoder", "Subsound %d has no codec setup chunk.\n", subsound);
        return ZAVI_ERR_FORMAT;
    }
    const uint8_t *chunk = static_cast<const uint8_t *>(data);
    const ZAVI_CODEC_WAVEFORMAT &format = state->waveformat[0];
    codec->mHash = loadLE32(chunk);
    // Points into the bank's own chunk without copying it, so the bank's headers must outlive this
    // binding.
    codec->mSeekTable = chunk + kSeekTableStart;
    // Whole entries only: a 56-byte chunk has 48 bytes after its start, which makes 6 entries.
    codec->mSeekEntries = (bytes - kSeekTableStart) / kSeekEntryBytes;
    codec->mContext = VorbisSetupContext{};
    codec->mContext.channels = uint32_t(std::max(format.channels, 0));
    codec->mContext.frequency = uint32_t(std::max(format.frequency, 0));
    {
        LockScope lock(setupLock());
        const SetupEntry *entry = findSetup(codec->mHash, codec->mContext.channels);
        if (!entry)
        {
            ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, "resetDecoder", "Codec setup with hash 0x%08x hasn't been allocated.\n",
                     unsigned(codec->mHash));
            return ZAVI_TRACE(ZAVI_ERR_INTERNAL_ERROR);
        }
        codec->mContext.setup = static_cast<VorbisSetup *>(entry->block);
    }
    VorbisDecoder *decoder = new (memory) VorbisDecoder;
    const uintptr_t after = reinterpret_cast<uintptr_t>(memory) + sizeof(VorbisDecoder);
    // Rounds up to the next multiple of 16, for example 0x1048 to 0x1050; kDecoderHeadBytes has
    // paid for the gap.
    float *floats = reinterpret_cast<float *>((after + 15) & ~uintptr_t(15));
    if (decoder->bind(&codec->mContext, floats) != 0)
    {
        return ZAVI_ERR_FORMAT;
    }
    codec->mDecoder = decoder;
    return ZAVI_OK;
}

// Reads and decodes the packet at the file position. With out, up to *left frames are copied
// behind the *done already there and both counts are updated; without it every decoded frame stays
// pending for the caller to drop.
ZAVI_RESULT CodecVorbis::decodeNextPacket(float *out, uint32_t *done, uint32_t *left)
{
    uint8_t count[kPacketCountBytes];
    ZAVI_RESULT result = readExactly(mFile, count, kPacketCountBytes);
    if (result != ZAVI_OK)
    {
        return ZAVI_TRACE(result);
    }
    const uint32_t bytes = loadLE16(count);
    const void *inPlace = nullptr;
    result = mFile->readInPlace(&inPlace, bytes);
    if (result != ZAVI_OK)
    {
        return ZAVI_TRACE(result);
    }
    const uint8_t *packet = static_cast<const uint8_t *>(inPlace);
    // No pointer means the file cannot show the bytes in place, so they are copied. The buffer is
    // made on first need, then kept for later packets until closeInternal.
    if (!packet)
    {
        if (!mPacketBuffer)
        {
            mPacketBuffer = static_cast<uint8_t *>(ZAVI_Memory_Alloc(kLargestPacket));
            if (!mPacketBuffer)
            {
                return ZAVI_ERR_OUT_OF_MEMORY;
            }
        }
        result = readExactly(mFile, mPacketBuffer, bytes);
        if (result != ZAVI_OK)
        {
            return ZAVI_TRACE(result);
        }
        packet = mPacketBuffer;
    }
    VorbisBitReader reader(packet, bytes);
    if (mDecoder->decodePacket(reader, true) != kVorbisOk)
    {
        return ZAVI_ERR_FILE_LOAD;
    }
    if (out)
    {
        const uint32_t n = std::min(mDecoder->pending(), *left);
        // Frames are interleaved, so the offset is in floats: with 2 channels and 100 frames done,
        // writing resumes at float 200.
        mDecoder->readPCM(out + size_t(*done) * channels(), n);
        mDecoder->advance(n);
        *done += n;
        *left -= n;
    }
    return ZAVI_OK;
}

ZAVI_RESULT CodecVorbis::readInternal(ZAVI_CODEC_STATE *state, void *buffer, unsigned int samples, unsigned int *read)
{
    CodecVorbis *codec = vorbisOf(state);
    *read = 0;
    if (!codec->mDecoder || !codec->mFile)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    float *out = static_cast<float *>(buffer);
    uint32_t done = 0;
    uint32_t left = samples;
    ZAVI_RESULT result = ZAVI_OK;
    while (left > 0)
    {
        const uint32_t pending = codec->mDecoder->pending();
        // Frames left over from an earlier call or packet go out before another packet is decoded,
        // which keeps the output continuous across calls of any size.
        if (pending > 0)
        {
            const uint32_t n = std::min(pending, left);
            if (out)
            {
                codec->mDecoder->readPCM(out + size_t(done) * codec->channels(), n);
            }
            codec->mDecoder->advance(n);
            done += n;
            left -= n;
            continue;
        }
        // Without a buffer the packet's frames are dropped as the loop advances past them.
        result = codec->decodeNextPacket(out, &done, &left);
        if (result != ZAVI_OK)
        {
            // Frames already delivered still count: if 1024 are asked for and the data ends after
            // 300, *read is 300 and the result is the end-of-file error.
            break;
        }
    }
    *read = done;
    return result;
}

ZAVI_RESULT CodecVorbis::setPositionInternal(ZAVI_CODEC_STATE *state, int, unsigned int position, ZAVI_TIMEUNIT)
{
    CodecVorbis *codec = vorbisOf(state);
    VorbisDecoder *decoder = codec->mDecoder;
    File *file = codec->mFile;
    if (!decoder || !file || !state->waveformat)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    // Drops pending frames and the overlap of the old position, which must not mix with packets
    // from the new one.
    decoder->reset();
    // At least 1, since it divides the position below.
    const uint32_t frequency = uint32_t(std::max(state->waveformat[0].frequency, 1));

    // Where to start: the seek entry for the position's second, or the last one the table has,
    // or the first packet.
    uint32_t offset = 0;
    uint32_t s = 0;
    if (position > frequency && codec->mSeekEntries > 0)
    {
        // Entry 0 serves the second that starts at one second. At 44100 Hz, position 100000 gives
        // 100000 / 44100 - 1 = entry 1, while position 44100 itself still starts from the first
        // packet.
        const uint32_t entry = std::min(position / frequency - 1, codec->mSeekEntries - 1);
        const uint8_t *at = codec->mSeekTable + size_t(entry) * kSeekEntryBytes;
        s = loadLE32(at);
        offset = loadLE32(at + 4);
    }
    // Added in 64 bits so the sum cannot wrap before it is tested against the signed 32-bit range
    // of a seek.
    const uint64_t start = uint64_t(codec->mFileStart) + offset;
    if (start > 0x7FFFFFFF)
    {
        return ZAVI_ERR_BAD_SEEK_POSITION;
    }
    ZAVI_CHECK(file->seek(int32_t(start), 0));
    uint32_t q = 0;
    ZAVI_CHECK(codec->findStopPacket(position, s, &q));
    return codec->dropUntil(q, position);
}

// Walks packet heads from sample s and stops one packet before the one that can reach position,
// because a Vorbis packet needs its predecessor decoded for the overlap. Leaves the file at the
// stop packet and in *first the sample its output begins at. Data that ends sooner gives the
// read's error.
ZAVI_RESULT CodecVorbis::findStopPacket(uint32_t position, uint32_t s, uint32_t *first)
{
    uint32_t previous = 0;
    uint32_t u = 0;
    uint32_t count = 0;
    for (;;)
    {
        uint8_t head[kPacketPeekBytes];
        uint32_t peeked = 0;
        ZAVI_CHECK(peekPacket(mFile, head, &count, &peeked));
        VorbisBitReader peek(head, peeked);
        const int32_t block = VorbisDecoder::peekBlockSize(mContext, peek);
        if (block < 0)
        {
            continue;
        }
        const uint32_t b = uint32_t(block);
        if (previous != 0)
        {
            // A packet completes a quarter of the previous block plus a quarter of its own: 256
            // then 2048 gives 576 frames. The first packet only primes the overlap and adds none.
            // After this, s is the sample where the current packet's output ends.
            s += (previous + b) / 4;
            u = previous + b;
        }
        else
        {
            u = b;
        }
        // Asks whether the next packet, if long, could reach position. With 2048 blocks from s = 0
        // and position 5000, the fifth packet ends at 4096 and 4096 + 1024 passes 5000, so the
        // walk stops there with *first = 3072.
        if (uint64_t(s) + (kLongBlock + b) / 4 >= position)
        {
            break;
        }
        VorbisBitReader header(head, peeked);
        // Only the peeked bytes are given to the decoder, so a skipped packet costs no full
        // decode; any frames this leaves pending lie before the target and are dropped.
        if (mDecoder->decodePacket(header, false) == kVorbisOk)
        {
            mDecoder->advance(mDecoder->pending());
        }
        previous = b;
    }
    *first = previous != 0 ? s - u / 4 : s;
    // peekPacket left the file behind the packet, so step back over its bytes and its count for
    // decodeNextPacket to read it whole.
    return mFile->seek(-int32_t(count + kPacketCountBytes), 1);
}

// Decodes and discards from sample q up to position. In the example above, the stop packet's 1024
// frames take q from 3072 to 4096, then 904 frames of the next packet are dropped and its other
// 120 stay pending for the next read.
ZAVI_RESULT CodecVorbis::dropUntil(uint32_t q, uint32_t position)
{
    while (q < position)
    {
        const uint32_t pending = mDecoder->pending();
        if (pending > 0)
        {
            const uint32_t n = std::min(pending, position - q);
            mDecoder->advance(n);
            q += n;
            continue;
        }
        // Placeholders: without an output buffer decodeNextPacket leaves both counts alone, and
        // the loop takes the new frames from pending.
        uint32_t none = 0;
        uint32_t left = 0;
        const ZAVI_RESULT result = decodeNextPacket(nullptr, &none, &left);
        if (result != ZAVI_OK)
        {
            return ZAVI_TRACE(result);
        }
    }
    return ZAVI_OK;
}

} // namespace ZAVI
