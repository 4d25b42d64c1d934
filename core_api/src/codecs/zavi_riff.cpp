// The RIFF/WAVE chunk walker.
#include "codecs/zavi_riff.h"

#include "sound/zavi_soundi.h"

#include "codecs/zavi_codec_description.h"
#include "zavi_debug.h"
#include "zavi_file.h"
#include "zavi_memory.h"

#include <algorithm>
#include <cstring>

namespace ZAVI
{
namespace
{
// LIST chunks inside LIST chunks deeper than this are skipped: real files nest one level.
constexpr int kMaxListDepth = 4;
// A chunk head is a 4-byte identifier followed by a 32-bit little-endian body size that does not
// count the head itself.
constexpr uint32_t kChunkHeadBytes = 8;
// Of each record only two fields are used: the identifier at byte 0 and the sample offset at byte
// 20.
constexpr uint32_t kCueRecordBytes = 24;
// Covers the fixed sampler fields, 36 bytes, and one 24-byte loop record. A body shorter than this
// is ignored whole, even if it claims a loop.
constexpr uint32_t kSamplerBytes = 60;
// Serves both as the highest offset the walk can address and as the answer of size() for an
// unknown length. It is 64 bits wide so that sums which pass 32 bits still compare correctly.
constexpr uint64_t kLargest32 = 0xFFFFFFFF;

// The standard sub-formats: {0000000X-0000-0010-8000-00AA00389B71} as stored.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Compares exactly four bytes, so the trailing space of "fmt " and "cue " counts and id needs no
// terminator.
bool isId(const uint8_t *id, const char *name) { return std::memcmp(id, name, 4) == 0; }

// End of file inside the walk ends it quietly.
ZAVI_RESULT endOfWalk(ZAVI_RESULT result) { return result == ZAVI_ERR_FILE_EOF ? ZAVI_OK : ZAVI_TRACE(result); }

// position is the offset of the chunk's head, so position + 12 is the first record, past the head
// and the count word. A body of 52 bytes that claims 1000 points gets (52 - 4) / 24 = 2, or fewer
// if the file ends earlier.
ZAVI_RESULT readCues(ChunkReader &file, uint32_t size, uint32_t position, RiffChunks *found)
{
    uint32_t count = 0;
    if (size < 4)
    {
        return ZAVI_OK;
    }
    uint8_t word[4];
    ZAVI_CHECK(file.readAll(word, 4));
    count = loadLE32(word);
    // Only as many points as the chunk and the file hold.
    const uint64_t fileBytes = file.size();
    const uint64_t present = std::min<uint64_t>(size - 4, fileBytes > position + 12 ? fileBytes - position - 12 : 0);
    count = uint32_t(std::min<uint64_t>(count, present / kCueRecordBytes));
    // A later cue chunk replaces the earlier points together with the labels already attached to
    // them. The old array has to go before its pointer is overwritten below.
    found->release();
    if (count == 0)
    {
        return ZAVI_OK;
    }
    found->cues = static_cast<WavCuePoint *>(ZAVI_Memory_Calloc(count * uint32_t(sizeof(WavCuePoint))));
    if (!found->cues)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < count; i++)
    {
        uint8_t record[kCueRecordBytes];
        // A failed read is not reported: the points read so far are kept, and numCues, raised
        // after each complete record, never counts a partial one.
        if (file.readAll(record, kCueRecordBytes) != ZAVI_OK)
        {
            break;
        }
        // The offset is taken as signed, and negative values are moved to the start of the sound:
        // a stored 0xFFFFFFFF is -1 and becomes 0.
        const int32_t sampleOffset = int32_t(loadLE32(record + 20));
        found->cues[i].offset = sampleOffset < 0 ? 0 : uint32_t(sampleOffset);
        found->cues[i].id = uint16_t(loadLE32(record));
        found->numCues = int32_t(i + 1);
    }
    return ZAVI_OK;
}

// Labels attach to points already read, so a label that comes before the cue chunk is dropped.
// With duplicate identifiers the first point takes the text, and a later label for the same point
// overwrites it.
ZAVI_RESULT readLabel(ChunkReader &file, uint32_t size, RiffChunks *found)
{
    if (!found->cues || size < 4)
    {
        return ZAVI_OK;
    }
    uint8_t word[4];
    ZAVI_CHECK(file.readAll(word, 4));
    const uint32_t id = loadLE32(word);
    for (int32_t i = 0; i < found->numCues; i++)
    {
        WavCuePoint &cue = found->cues[i];
        if (cue.id == id)
        {
            // The text within the chunk, always terminated.
            const uint32_t length = std::min<uint32_t>(size - 4, kWavCueNameBytes - 1);
            char name[kWavCueNameBytes] = {};
            uint32_t got = 0;
            const ZAVI_RESULT result = file.read(name, length, &got);
            // Copied before the result is looked at, so a label cut short by the end of the file
            // keeps the characters that came.
            std::memcpy(cue.name, name, kWavCueNameBytes);
            return result;
        }
    }
    return ZAVI_OK;
}

// Declared ahead because the two functions recurse: walk() hands each chunk to readChunk(), which
// calls walk() again for a LIST.
ZAVI_RESULT walk(ChunkReader &file, uint32_t enclosingSize, bool inList, int depth, RiffChunks *found);

// Takes what the walk keeps from one chunk, the file standing at its body (at body); *stop ends
// the walk after a data chunk of a file that cannot seek.
ZAVI_RESULT readChunk(ChunkReader &file, const uint8_t *id, uint32_t size, uint32_t body, bool inList, int depth,
                      RiffChunks *found, bool *stop)
{
    // Branches may leave the file anywhere, since walk() seeks to the next head by itself. Unknown
    // chunks and bodies too small for their fields leave this at ZAVI_OK, so the walk goes on past
    // them.
    ZAVI_RESULT result = ZAVI_OK;
    if (isId(id, "fmt ") && !inList)
    {
        // Zero-filled because a plain PCM body may be only 16 bytes: cbSize, channelMask and
        // subFormat then decode as 0. A longer body is read only up to kWavFormatBytes.
        uint8_t bytes[kWavFormatBytes] = {};
        uint32_t got = 0;
        result = file.read(bytes, std::min(size, kWavFormatBytes), &got);
        // A repeated fmt chunk replaces the earlier one.
        found->format = WavFormat::fromBytes(bytes);
        found->haveFormat = true;
    }
    else if (isId(id, "cue "))
    {
        // readCues() counts from the chunk's head, so the head's 8 bytes are taken off the body
        // offset.
        result = readCues(file, size, body - kChunkHeadBytes, found);
    }
    else if (isId(id, "fact"))
    {
        uint8_t word[4];
        if (size >= 4 && (result = file.readAll(word, 4)) == ZAVI_OK)
        {
            found->factLength = loadLE32(word);
            found->haveFact = true;
        }
    }
    else if (isId(id, "LIST"))
    {
        uint8_t type[4];
        // Reading the list type leaves the file just behind it, which is where walk() expects to
        // start. The top level has depth 0, so lists are entered from depths 0 to 3 and the
        // innermost walk runs at depth 4.
        if (size >= 4 && depth < kMaxListDepth && (result = file.readAll(type, 4)) == ZAVI_OK)
        {
            result = walk(file, size, true, depth + 1, found);
        }
    }
    else if (isId(id, "labl"))
    {
        result = readLabel(file, size, found);
    }
    else if (isId(id, "smpl"))
    {
        uint8_t sampler[kSamplerBytes];
        // Byte 28 holds the number of loops. With none, the loop fields keep what they had;
        // otherwise the first record supplies start and end, at bytes 44 and 48.
        if (size >= kSamplerBytes && (result = file.readAll(sampler, kSamplerBytes)) == ZAVI_OK &&
            loadLE32(sampler + 28) != 0)
        {
            found->loopStart = loadLE32(sampler + 44);
            found->loopEnd = loadLE32(sampler + 48);
        }
    }
    else if (isId(id, "data") && !inList)
    {
        // The first data chunk wins and later ones are skipped. bound() cuts its length to what
        // the file holds: with 500 bytes left, a claim of 2000 becomes 500.
        if (found->dataOffset == kWavNoDataChunk)
        {
            found->dataOffset = body;
            found->dataLength = file.bound(size, body);
        }
        *stop = !file.seekable();
    }
    return result;
}

// consumed starts at 4 because enclosingSize counts the type word that was already read, while
// start lies behind that word; hence the - 4 in head. With start 12, the first head is at 12;
// after a 16-byte fmt body consumed is 4 + 16 + 8 = 28 and the next head is at 36.
ZAVI_RESULT walk(ChunkReader &file, uint32_t enclosingSize, bool inList, int depth, RiffChunks *found)
{
    uint32_t start = 0;
    ZAVI_CHECK(file.tell(&start));
    uint64_t consumed = 4;
    for (;;)
    {
        const uint64_t head = uint64_t(start) + consumed - 4;
        // Offsets are 32 bits, so a head beyond that range cannot be reached and ends the walk
        // without an error.
        if (head > kLargest32)
        {
            return ZAVI_OK;
        }
        // Puts the file at the head whatever the previous chunk's reader consumed. When it already
        // stands there no real seek is made, which lets a file that cannot seek get through chunks
        // that were read exactly.
        ZAVI_RESULT result = file.seek(uint32_t(head));
        uint8_t chunk[kChunkHeadBytes];
        if (result == ZAVI_OK)
        {
            result = file.readAll(chunk, kChunkHeadBytes);
        }
        if (result != ZAVI_OK)
        {
            return endOfWalk(result);
        }
        const uint8_t *id = chunk;
        const uint32_t size = loadLE32(chunk + 4);
        ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecWav", "parseChunk", "chunk : id %c%c%c%c size %u\n", id[0], id[1], id[2],
                 id[3], size);
        bool stop = false;
        result = readChunk(file, id, size, uint32_t(head) + kChunkHeadBytes, inList, depth, found, &stop);
        if (result != ZAVI_OK)
        {
            return endOfWalk(result);
        }
        // Bodies are padded to an even length and the pad byte is not part of size: a body of 5
        // bytes advances by 5 + 8 + 1 = 14. The sum is 64 bits wide, so a huge size cannot wrap
        // round to an earlier chunk.
        consumed += uint64_t(size) + kChunkHeadBytes + (size & 1);
        ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecWav", "parseChunk", "offset = %u / %u\n",
                 unsigned(std::min(consumed, kLargest32)), enclosingSize);
        if (stop || consumed >= enclosingSize || consumed > kLargest32)
        {
            return ZAVI_OK;
        }
    }
}
} // namespace

// The first two bytes carry the tag and the other 14 must equal the fixed tail, so a vendor's own
// identifier that merely starts with the same tag does not match.
bool WavFormat::isSubFormat(WavFormatTag tag) const
{
    return loadLE16(subFormat) == tag && subFormat[2] == 0 && subFormat[3] == 0 &&
           std::memcmp(subFormat + 2, kSubFormatTail, sizeof(kSubFormatTail)) == 0;
}

// Reads all kWavFormatBytes bytes whatever the chunk's real size, so the caller must pass a
// full-size buffer.
WavFormat WavFormat::fromBytes(const uint8_t *body)
{
    WavFormat format = {};
    format.formatTag = loadLE16(body);
    format.channels = loadLE16(body + 2);
    format.samplesPerSec = loadLE32(body + 4);
    format.avgBytesPerSec = loadLE32(body + 8);
    format.blockAlign = loadLE16(body + 12);
    format.bitsPerSample = loadLE16(body + 14);
    format.cbSize = loadLE16(body + 16);
    format.samplesPerBlock = loadLE16(body + 18);
    format.channelMask = loadLE32(body + 20);
    std::memcpy(format.subFormat, body + 24, sizeof(format.subFormat));
    return format;
}

// Frees old cue points before the assignment would lose their pointer, so the struct must be
// zero-filled before its first begin(). dataOffset is set last because the reset leaves it 0,
// which would read as a found data chunk.
void RiffChunks::begin()
{
    release();
    *this = RiffChunks{};
    dataOffset = kWavNoDataChunk;
}

void RiffChunks::release()
{
    ZAVI_Memory_Free(cues);
    cues = nullptr;
    numCues = 0;
}

ChunkReader::ChunkReader(Codec *codec) : mCodec(codec), mFunctions(codec->mState.functions) {}

// *got is set on failure too, so callers can use a partial read. A short read that the file
// service reports as successful is turned into ZAVI_ERR_FILE_EOF.
ZAVI_RESULT ChunkReader::read(void *buffer, uint32_t bytes, uint32_t *got)
{
    unsigned int read = 0;
    const ZAVI_RESULT result = mFunctions->read(mCodec->state(), buffer, bytes, &read);
    *got = read;
    return result != ZAVI_OK ? result : read < bytes ? ZAVI_ERR_FILE_EOF : ZAVI_OK;
}

ZAVI_RESULT ChunkReader::readAll(void *buffer, uint32_t bytes)
{
    uint32_t got = 0;
    return read(buffer, bytes, &got);
}

ZAVI_RESULT ChunkReader::tell(uint32_t *position)
{
    unsigned int at = 0;
    ZAVI_CHECK(mFunctions->tell(mCodec->state(), &at));
    *position = at;
    return ZAVI_OK;
}

ZAVI_RESULT ChunkReader::seek(uint32_t position)
{
    uint32_t at = 0;
    if (tell(&at) == ZAVI_OK && at == position)
    {
        return ZAVI_OK; // a stream that cannot seek still stands where it should
    }
    return mFunctions->seek(mCodec->state(), position, ZAVI_CODEC_SEEK_METHOD_SET);
}

// A file of open length and a failed size query give the same answer, which mostUnits() takes as
// no bound.
uint32_t ChunkReader::size()
{
    unsigned int bytes = 0;
    if (mCodec->mFile && mCodec->mFile->length() == kFileLengthOpen)
    {
        return uint32_t(kLargest32);
    }
    return mFunctions->size(mCodec->state(), &bytes) == ZAVI_OK ? bytes : uint32_t(kLargest32);
}

bool ChunkReader::seekable() const { return !mCodec->mFile || (mCodec->mFile->flags() & kFileSeekable); }

// A start at or past the end gives 0 units. For a 1000-byte file, start 44 and 256 units per 140
// bytes, the 956 bytes left count as 7 blocks, the last one partial, so the answer is 1792.
uint32_t ChunkReader::mostUnits(uint32_t start, uint32_t units, uint32_t perBytes)
{
    const uint32_t total = size();
    if (total == uint32_t(kLargest32))
    {
        return uint32_t(kLargest32);
    }
    return mostUnitsIn(total > start ? total - start : 0, units, perBytes);
}

ZAVI_RESULT findWrappedStream(Codec *codec, const uint8_t *head, RiffChunks *chunks, bool *wrapped, uint16_t tag,
                              uint16_t alsoTag)
{
    *wrapped = false;
    ChunkReader file(codec);
    uint8_t form[4];
    ZAVI_CHECK(file.readAll(form, sizeof(form)));
    if (std::memcmp(form, "WAVE", 4) != 0)
    {
        return ZAVI_OK;
    }
    chunks->begin();
    const ZAVI_RESULT walked = parseRiffChunks(codec, loadLE32(head + 4), chunks);
    // A failed walk is not passed on, only reported as not wrapped. The cue points are released on
    // each path that does not hand chunks to the caller.
    if (walked != ZAVI_OK || !chunks->haveFormat || chunks->dataOffset == kWavNoDataChunk)
    {
        chunks->release();
        return ZAVI_OK;
    }
    if (chunks->format.formatTag != tag && chunks->format.formatTag != alsoTag)
    {
        chunks->release();
        return ZAVI_ERR_FORMAT;
    }
    *wrapped = true;
    return ZAVI_OK;
}

ZAVI_RESULT parseRiffChunks(Codec *codec, uint32_t enclosingSize, RiffChunks *found)
{
    if (!codec || !found || !codec->mState.functions)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ChunkReader file(codec);
    return walk(file, enclosingSize, false, 0, found);
}

// Stops at the first point that cannot be added; the ones before it stay on the sound, not
// renumbered. Renumbering runs once, after the last point.
ZAVI_RESULT addCueSyncPoints(const WavCuePoint *cues, int32_t count, int subsound, ZAVI_SOUND *handle)
{
    SoundI *sound = nullptr;
    ZAVI_CHECK(SoundI::validate(handle, &sound, nullptr));
    for (int32_t i = 0; i < count; i++)
    {
        SyncPoint *point = nullptr;
        ZAVI_CHECK(
            sound->addSyncPointInternal(cues[i].offset, ZAVI_TIMEUNIT_PCM, cues[i].name, &point, subsound, false));
    }
    return sound->renumberSyncPoints();
}

} // namespace ZAVI
