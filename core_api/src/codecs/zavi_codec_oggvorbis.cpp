// The Ogg Vorbis codec. libvorbisfile pulls the Ogg data through the callbacks below, which show
// it only the Ogg data's own window of the file; the codec turns comments into tags, puts 5.1
// and 7.1 channels into the engine's order and maps the library's results to the engine's.
// Before the library builds a decoder from a link's set-up header, the engine's own set-up
// parser unpacks it: the library trusts fields that a damaged header can make fatal.
#include "codecs/zavi_codec_oggvorbis.h"

#include "codecs/vorbis/zavi_vorbis_setup.h"
#include "codecs/zavi_riff.h"
#include "codecs/zavi_vorbis_comment.h"
#include "zavi_debug.h"
#include "zavi_memory.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

namespace ZAVI
{
namespace
{
constexpr uint32_t kLengthUnknown = 0xFFFFFFFF;
constexpr uint16_t kWavTagOggVorbis = 0x6750;
constexpr uint32_t kSampleBytes = 2; // the library decodes to 16-bit samples
// The library's results beyond its own header: a set-up of floor type 0, and an allocation
// that failed, as a library with the engine's allocation hooks reports them.
constexpr int kOggFloorZero = -134;
constexpr int kOggOutOfMemory = -139;
constexpr int kOggBigEndian = 0;
constexpr int kOggSigned = 1;
// The greatest expansion of Ogg Vorbis data: an audio packet of one byte and its lacing value
// gives at most half the largest block, 8192 samples.
constexpr uint32_t kMostFramesPerPacket = 4096;
constexpr uint32_t kSmallestPacketBytes = 2;

CodecOggVorbis *oggOf(ZAVI_CODEC_STATE *state) { return static_cast<CodecOggVorbis *>(Codec::fromState(state)); }
CodecOggVorbis *oggOf(void *source) { return static_cast<CodecOggVorbis *>(source); }

const CodecDescriptionEx gDescription = builtInCodecDescription(
    "ZAVI Ogg Vorbis Codec", ZAVI_SOUND_TYPE_OGGVORBIS, sizeof(CodecOggVorbis), CodecOggVorbis::openInternal,
    CodecOggVorbis::closeInternal, CodecOggVorbis::readInternal, CodecOggVorbis::setPositionInternal);

// Where each of the engine's channels comes from in a 5.1 and a 7.1 Vorbis stream.
constexpr std::array<uint8_t, 6> kFrom51 = {0, 2, 1, 5, 3, 4};
constexpr std::array<uint8_t, 8> kFrom71 = {0, 2, 1, 7, 5, 6, 3, 4};

template <size_t N> void reorder(int16_t *samples, uint32_t frames, const std::array<uint8_t, N> &from)
{
    for (uint32_t f = 0; f < frames; f++, samples += N)
    {
        int16_t frame[N];
        std::memcpy(frame, samples, sizeof(frame));
        for (size_t c = 0; c < N; c++)
        {
            samples[c] = frame[from[c]];
        }
    }
}

// --- the library's callbacks over the Ogg data's window: the data source is the codec ------------

size_t readCallback(void *buffer, size_t size, size_t count, void *source)
{
    CodecOggVorbis *codec = oggOf(source);
    if (size == 0 || count == 0)
    {
        return 0;
    }
    ChunkReader file(codec);
    uint32_t position = 0;
    if (file.tell(&position) != ZAVI_OK || position < codec->mDataOffset)
    {
        return size_t(-1);
    }
    uint64_t wanted = std::min<uint64_t>(uint64_t(count) * size, 0x7FFFFFFF);
    if (codec->mDataLength != kLengthUnknown)
    {
        const uint64_t end = uint64_t(codec->mDataOffset) + codec->mDataLength;
        wanted = std::min<uint64_t>(wanted, end > position ? end - position : 0);
    }
    uint32_t got = 0;
    const ZAVI_RESULT result = wanted ? file.read(buffer, uint32_t(wanted), &got) : ZAVI_OK;
    if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF)
    {
        return size_t(-1);
    }
    return got / size;
}

// 0 on success and -1 on any failure, the only failure that the library recognises.
int seekCallback(void *source, ogg_int64_t offset, int origin)
{
    CodecOggVorbis *codec = oggOf(source);
    ChunkReader file(codec);
    if (!file.seekable())
    {
        return -1;
    }
    int64_t base = 0;
    switch (origin)
    {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR:
    {
        uint32_t position = 0;
        if (file.tell(&position) != ZAVI_OK)
        {
            return -1;
        }
        base = int64_t(position) - codec->mDataOffset;
        break;
    }
    case SEEK_END:
        if (codec->mDataLength == kLengthUnknown)
        {
            return -1;
        }
        base = codec->mDataLength;
        break;
    default: return -1;
    }
    const int64_t target = base + offset;
    if (offset < -int64_t(kLengthUnknown) || offset > int64_t(kLengthUnknown) || target < 0 ||
        target + codec->mDataOffset > int64_t(kLengthUnknown))
    {
        return -1;
    }
    return file.seek(uint32_t(target + codec->mDataOffset)) == ZAVI_OK ? 0 : -1;
}

long tellCallback(void *source)
{
    CodecOggVorbis *codec = oggOf(source);
    uint32_t position = 0;
    if (ChunkReader(codec).tell(&position) != ZAVI_OK || position < codec->mDataOffset)
    {
        return -1;
    }
    return long(position - codec->mDataOffset);
}

constexpr ov_callbacks kCallbacks = {readCallback, seekCallback, nullptr, tellCallback};

// The comments of the current link as tags.
void reportComments(CodecOggVorbis *codec, bool unique, UnnamedComment unnamed)
{
    const vorbis_comment *comments = ov_comment(codec->mVorbis, -1);
    if (!comments)
    {
        return;
    }
    for (int i = 0; i < comments->comments; i++)
    {
        if (comments->comment_lengths[i] > 0)
        {
            reportVorbisComment(codec, comments->user_comments[i], uint32_t(comments->comment_lengths[i]), unique,
                                unnamed);
        }
    }
}

// The RIFF/WAVE wrapper, when the file has one: the data chunk of a format 0x6750 file becomes
// the Ogg data's window. ZAVI_ERR_FORMAT for a WAVE file of another format.
ZAVI_RESULT findWaveWindow(CodecOggVorbis *codec, const uint8_t *head)
{
    RiffChunks chunks = {};
    bool wrapped = false;
    ZAVI_CHECK(findWrappedStream(codec, head, &chunks, &wrapped, kWavTagOggVorbis, kWavTagOggVorbis));
    if (wrapped)
    {
        codec->mDataOffset = chunks.dataOffset;
        codec->mDataLength = chunks.dataLength;
        chunks.release();
    }
    return ZAVI_OK;
}

// --- the header packets of a link, read page by page as the library's Ogg layer reads them ------

constexpr uint32_t kPageHeadBytes = 27;
constexpr uint8_t kPageContinued = 0x01;
constexpr uint8_t kPageFirst = 0x02;
constexpr uint32_t kSearchBytes = 4096;
constexpr uint32_t kIdentificationBytes = 30;
constexpr uint32_t kIdentificationChannelsAt = 11;
constexpr uint32_t kIdentificationRateAt = 12;
// Each candidate that proves no page costs a read of up to a page's body; past this many before
// the headers are whole the data is taken for damage, and the search ends.
constexpr uint32_t kMostFalsePages = 64;

// The page checksum: CRC-32 of polynomial 0x04C11DB7, not reflected, from 0, over the page with
// its checksum field zeroed.
constexpr std::array<uint32_t, 256> makePageCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++)
    {
        uint32_t r = i << 24;
        for (int bit = 0; bit < 8; bit++)
        {
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        }
        table[i] = r;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kPageCrc = makePageCrcTable();

uint32_t pageCrc(uint32_t crc, const uint8_t *bytes, size_t count)
{
    for (size_t i = 0; i < count; i++)
    {
        crc = (crc << 8) ^ kPageCrc[((crc >> 24) ^ bytes[i]) & 0xFF];
    }
    return crc;
}

// One page: its head with the lacing values, and its body.
struct OggPage
{
    uint8_t head[kPageHeadBytes + 255];
    PoolArray<uint8_t> body;
    uint32_t segments;
    uint32_t bodyBytes;
    uint32_t falsePages; // candidates that proved no page, so far

    uint8_t flags() const { return head[5]; }
    uint32_t serial() const { return loadLE32(head + 14); }
    uint32_t sequence() const { return loadLE32(head + 18); }
};

// The next page whose checksum holds at or after *position (a file offset), skipping what is not
// a page as the library's resynchronisation does; *position moves past it. False at the data's end
// and once more than kMostFalsePages candidates proved no page.
bool nextPage(ChunkReader &file, uint32_t end, uint32_t *position, OggPage *page)
{
    uint8_t window[kSearchBytes];
    while (*position < end && page->falsePages <= kMostFalsePages)
    {
        uint32_t got = 0;
        if (file.seek(*position) != ZAVI_OK)
        {
            return false;
        }
        const ZAVI_RESULT result = file.read(window, std::min(kSearchBytes, end - *position), &got);
        if ((result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF) || got < 4)
        {
            return false;
        }
        const uint8_t *found = nullptr;
        for (uint32_t i = 0; i + 4 <= got && !found; i++)
        {
            found = std::memcmp(window + i, "OggS", 4) == 0 ? window + i : nullptr;
        }
        if (!found)
        {
            *position += got - 3;
            continue;
        }
        const uint32_t at = *position + uint32_t(found - window);
        *position = at + 1; // where the search goes on if this is no page
        page->falsePages++;
        if (file.seek(at) != ZAVI_OK || file.readAll(page->head, kPageHeadBytes) != ZAVI_OK)
        {
            return false;
        }
        page->segments = page->head[26];
        if (page->head[4] != 0 || file.readAll(page->head + kPageHeadBytes, page->segments) != ZAVI_OK)
        {
            continue;
        }
        page->bodyBytes = 0;
        for (uint32_t i = 0; i < page->segments; i++)
        {
            page->bodyBytes += page->head[kPageHeadBytes + i];
        }
        if (page->body.size() < page->bodyBytes && page->body.allocate(255 * 255) != ZAVI_OK)
        {
            return false;
        }
        if (file.readAll(page->body.data(), page->bodyBytes) != ZAVI_OK)
        {
            continue;
        }
        uint8_t head[kPageHeadBytes + 255];
        std::memcpy(head, page->head, kPageHeadBytes + page->segments);
        std::memset(head + 22, 0, 4);
        const uint32_t crc =
            pageCrc(pageCrc(0, head, kPageHeadBytes + page->segments), page->body.data(), page->bodyBytes);
        if (crc == loadLE32(page->head + 22))
        {
            page->falsePages--;
            *position = at + kPageHeadBytes + page->segments + page->bodyBytes;
            return true;
        }
    }
    return false;
}

// The identification and set-up packets of the link whose first page is at or after start, and
// whose serial is serial when one is asked for. Packets are put together from the pages of the
// link's stream as the library's stream layer does: a page out of sequence leaves a hole, which
// ends the headers, and a continued page with nothing to continue skips its first packet.
// False when the data ends, or the headers break, before the set-up is whole.
// One packet's bytes on the page from *segment on, up to a lacing value below 255 (*ends) or
// the page's end.
uint32_t packetSpan(const OggPage &page, uint32_t *segment, bool *ends)
{
    uint32_t bytes = 0;
    *ends = false;
    while (*segment < page.segments && !*ends)
    {
        const uint8_t lacing = page.head[kPageHeadBytes + (*segment)++];
        bytes += lacing;
        *ends = lacing < 255;
    }
    return bytes;
}

// Appends count bytes to the packet put together so far (held bytes of pieces).
bool appendBytes(PoolArray<uint8_t> &pieces, uint32_t *held, const uint8_t *bytes, uint32_t count)
{
    PoolArray<uint8_t> grown;
    if (grown.allocate(uint64_t(*held) + count) != ZAVI_OK)
    {
        return false;
    }
    if (*held)
    {
        std::memcpy(grown.data(), pieces.data(), *held);
    }
    if (count)
    {
        std::memcpy(grown.data() + *held, bytes, count);
    }
    pieces = std::move(grown);
    *held += count;
    return true;
}

bool readLinkHeaders(ChunkReader &file, uint32_t start, uint32_t end, const uint32_t *serial,
                     PoolArray<uint8_t> *identification, PoolArray<uint8_t> *setup, bool *damaged)
{
    OggPage page;
    page.falsePages = 0;
    *damaged = false;
    uint32_t position = start;
    bool inStream = false;
    uint32_t streamSerial = 0;
    uint32_t nextSequence = 0;
    uint32_t packet = 0;       // which header packet is being put together: 0, 1 or 2
    bool partial = false;      // the packet has bytes from an earlier page
    PoolArray<uint8_t> pieces; // the packet so far
    uint32_t held = 0;
    while (nextPage(file, end, &position, &page))
    {
        if (!inStream)
        {
            // The first page of a link whose first packet is a Vorbis identification header.
            const bool vorbis =
                page.bodyBytes >= 7 && page.body[0] == 1 && std::memcmp(page.body.data() + 1, "vorbis", 6) == 0;
            if (!(page.flags() & kPageFirst))
            {
                return false;
            }
            if (!vorbis || (serial && page.serial() != *serial))
            {
                continue;
            }
            inStream = true;
            streamSerial = page.serial();
            nextSequence = page.sequence();
        }
        if (page.serial() != streamSerial)
        {
            continue;
        }
        if (page.sequence() != nextSequence)
        {
            return false;
        }
        nextSequence++;
        uint32_t segment = 0;
        bool ends = false;
        // A continued packet that began before this link's headers is not theirs.
        uint32_t offset = (page.flags() & kPageContinued) && !partial ? packetSpan(page, &segment, &ends) : 0;
        while (segment < page.segments)
        {
            const uint32_t bytes = packetSpan(page, &segment, &ends);
            if (packet != 1 && !appendBytes(pieces, &held, page.body.data() + offset, bytes))
            {
                return false;
            }
            offset += bytes;
            partial = !ends;
            if (ends)
            {
                if (packet == 0)
                {
                    *identification = std::move(pieces);
                }
                else if (packet == 2)
                {
                    *setup = std::move(pieces);
                    return true;
                }
                pieces = PoolArray<uint8_t>();
                held = 0;
                packet++;
            }
        }
    }
    *damaged = page.falsePages > kMostFalsePages;
    return false;
}

// ZAVI_ERR_FORMAT when the set-up header of the link at start (of the serial, when one is
// given) is one that the engine's own parser refuses, or lies behind more false pages than the
// search reads. Headers that end with the data or break are left to the library, which refuses
// them itself; so are links of more channels than the parser unpacks for.
ZAVI_RESULT checkLinkSetup(ChunkReader &file, uint32_t start, uint32_t end, const uint32_t *serial)
{
    PoolArray<uint8_t> identification;
    PoolArray<uint8_t> setup;
    bool damaged = false;
    if (!readLinkHeaders(file, start, end, serial, &identification, &setup, &damaged) ||
        identification.size() < kIdentificationBytes)
    {
        if (damaged)
        {
            ZAVI_LOG(ZAVI_DEBUG_ERROR, "CodecOggVorbis", "openInternal", "no headers among damaged pages\n");
            return ZAVI_ERR_FORMAT;
        }
        return ZAVI_OK;
    }
    VorbisSetupContext context;
    context.channels = identification[kIdentificationChannelsAt];
    context.frequency = loadLE32(identification.data() + kIdentificationRateAt);
    if (context.channels == 0 || context.channels > kVorbisMaxChannels)
    {
        return ZAVI_OK;
    }
    const int64_t measured = vorbisMeasureSetupPacket(context, setup.data(), setup.size());
    const size_t bytes = measured < 0 ? 0 : vorbisSetupBlockBytes(measured);
    if (measured < 0 || bytes > 0x7FFFFFFF)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "CodecOggVorbis", "openInternal", "damaged setup header\n");
        return ZAVI_ERR_FORMAT;
    }
    void *block = globalPool()->allocAligned(uint32_t(bytes), 16, __FILE__, __LINE__, ZAVI_MEMORY_NORMAL, false);
    if (!block)
    {
        return ZAVI_TRACE(ZAVI_ERR_OUT_OF_MEMORY);
    }
    const int32_t unpacked = vorbisUnpackSetupPacket(context, block, bytes, setup.data(), setup.size());
    globalPool()->freeAligned(block, __FILE__, __LINE__);
    if (unpacked != kVorbisOk)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "CodecOggVorbis", "openInternal", "damaged setup header\n");
        return ZAVI_ERR_FORMAT;
    }
    return ZAVI_OK;
}

void closeVorbis(CodecOggVorbis *codec)
{
    if (!codec->mVorbis)
    {
        return;
    }
    if (codec->mVorbisOpen)
    {
        codec->mVorbis->datasource = nullptr; // the codec closes its file itself
        ov_clear(codec->mVorbis);
        codec->mVorbisOpen = false;
    }
    globalPool()->free(codec->mVorbis, __FILE__, __LINE__);
    codec->mVorbis = nullptr;
}
} // namespace

const CodecDescriptionEx *CodecOggVorbis::getDescriptionEx() { return &gDescription; }

namespace
{
// Checks every later link's set-up before the library decodes from it, and measures the sound:
// the links that keep the first one's channel count, and no further. The pages' positions claim
// the length; the data must be able to hold it.
ZAVI_RESULT measureLinks(CodecOggVorbis *codec, ChunkReader &file, uint32_t end, int channels, unsigned int *length)
{
    for (int link = 1; link < ov_streams(codec->mVorbis); link++)
    {
        const ogg_int64_t at = codec->mVorbis->offsets[link] + codec->mDataOffset;
        const uint32_t serial = uint32_t(codec->mVorbis->serialnos[link]);
        ZAVI_CHECK(checkLinkSetup(file, uint32_t(std::min<ogg_int64_t>(at, kLengthUnknown)), end, &serial));
    }
    ogg_int64_t total = 0;
    for (int link = 0; link < ov_streams(codec->mVorbis); link++)
    {
        const vorbis_info *linkInfo = ov_info(codec->mVorbis, link);
        const ogg_int64_t linkTotal = ov_pcm_total(codec->mVorbis, link);
        if (!linkInfo || linkInfo->channels != channels || linkTotal < 0)
        {
            break;
        }
        total += linkTotal;
    }
    if (total <= 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecOggVorbis", "openInternal", "failed to open as ogg\n");
        return ZAVI_ERR_FORMAT;
    }
    if (total > ogg_int64_t(file.mostUnits(codec->mDataOffset, kMostFramesPerPacket, kSmallestPacketBytes)))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "CodecOggVorbis", "openInternal", "%lld samples cannot be held in the data\n",
                 static_cast<long long>(total));
        return ZAVI_ERR_FORMAT;
    }
    *length = uint32_t(std::min<ogg_int64_t>(total, kLengthUnknown - 1));
    return ZAVI_OK;
}
// Where the Ogg data lies: from the file's start, or in a RIFF/WAVE file's data chunk.
ZAVI_RESULT findOggData(CodecOggVorbis *codec, ChunkReader &file)
{
    uint8_t head[8];
    ZAVI_CHECK(file.readAll(head, sizeof(head)));
    bool wrapped = false;
    if (std::memcmp(head, "RIFF", 4) == 0)
    {
        ZAVI_CHECK(findWaveWindow(codec, head));
        wrapped = codec->mDataLength != kLengthUnknown;
    }
    ZAVI_CHECK(file.seek(codec->mDataOffset));
    uint8_t magic[4];
    ZAVI_CHECK(file.readAll(magic, sizeof(magic)));
    if (std::memcmp(magic, "OggS", 4) != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecOggVorbis", "openInternal", "failed to open as ogg\n");
        return ZAVI_ERR_FORMAT;
    }
    if (!wrapped)
    {
        const uint32_t size = file.size();
        codec->mDataLength = size == kLengthUnknown ? kLengthUnknown : size - std::min(size, codec->mDataOffset);
    }
    return ZAVI_OK;
}

// The decoding library's file over the codec's reads.
ZAVI_RESULT openVorbisFile(CodecOggVorbis *codec)
{
    codec->mVorbis =
        static_cast<OggVorbis_File *>(globalPool()->calloc(uint32_t(sizeof(OggVorbis_File)), __FILE__, __LINE__));
    if (!codec->mVorbis)
    {
        return ZAVI_TRACE(ZAVI_ERR_OUT_OF_MEMORY);
    }
    const int opened = ov_open_callbacks(codec, codec->mVorbis, nullptr, 0, kCallbacks);
    if (opened < 0)
    {
        // The library clears its own state when an open fails.
        ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecOggVorbis", "openInternal", "failed to open as ogg, format error.\n");
        if (opened == kOggFloorZero)
        {
            ZAVI_LOG(ZAVI_DEBUG_ERROR, "CodecOggVorbis", "openInternal",
                     "OLD FLOOR0 TYPE OGG FILE.  Please re-encode sound with a newer encoder.\n");
        }
        return opened == kOggOutOfMemory ? ZAVI_ERR_OUT_OF_MEMORY : ZAVI_ERR_FORMAT;
    }
    codec->mVorbisOpen = true;
    return ZAVI_OK;
}
} // namespace

ZAVI_RESULT CodecOggVorbis::openInternal(ZAVI_CODEC_STATE *state, ZAVI_MODE, ZAVI_CREATESOUNDEXINFO *)
{
    CodecOggVorbis *codec = oggOf(state);
    codec->mType = ZAVI_SOUND_TYPE_OGGVORBIS;
    state->numsubsounds = 0;
    state->waveformat = nullptr;
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecOggVorbis", "openInternal", "attempting to open as OGG..\n");
    codec->mDataOffset = 0;
    codec->mDataLength = kLengthUnknown;
    closeVorbis(codec);

    ChunkReader file(codec);
    ZAVI_CHECK(findOggData(codec, file));
    const uint32_t end =
        codec->mDataLength == kLengthUnknown
            ? kLengthUnknown
            : uint32_t(std::min<uint64_t>(uint64_t(codec->mDataOffset) + codec->mDataLength, kLengthUnknown));
    if (file.seekable())
    {
        // A stream that cannot seek gives the library its bytes as they come: its headers are
        // the library's alone to read.
        ZAVI_CHECK(checkLinkSetup(file, codec->mDataOffset, end, nullptr));
    }

    ZAVI_CHECK(file.seek(codec->mDataOffset));
    ZAVI_CHECK(openVorbisFile(codec));

    reportComments(codec, false, UnnamedComment::Skip);
    const vorbis_info *info = ov_info(codec->mVorbis, -1);
    if (!info || info->channels < 1)
    {
        return ZAVI_ERR_FORMAT;
    }
    ZAVI_CODEC_WAVEFORMAT &wave = codec->mWaveFormat;
    wave = ZAVI_CODEC_WAVEFORMAT{};
    wave.format = ZAVI_SOUND_FORMAT_PCM16;
    wave.channels = info->channels;
    wave.frequency = int32_t(info->rate);
    wave.lengthbytes = codec->mDataLength;
    state->waveformat = &wave;
    if (!file.seekable() || !ov_seekable(codec->mVorbis))
    {
        wave.lengthpcm = kLengthUnknown;
        return ZAVI_OK;
    }
    return measureLinks(codec, file, end, info->channels, &wave.lengthpcm);
}

ZAVI_RESULT CodecOggVorbis::closeInternal(ZAVI_CODEC_STATE *state)
{
    closeVorbis(oggOf(state));
    state->waveformat = nullptr;
    return ZAVI_OK;
}

ZAVI_RESULT CodecOggVorbis::readInternal(ZAVI_CODEC_STATE *state, void *buffer, unsigned int samples,
                                         unsigned int *read)
{
    CodecOggVorbis *codec = oggOf(state);
    *read = 0;
    if (!codec->mVorbisOpen)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (samples == 0)
    {
        return ZAVI_OK; // the library would answer an empty request as the end of the data
    }
    const int channels = codec->mWaveFormat.channels;
    const uint32_t frameBytes = kSampleBytes * uint32_t(channels);
    const uint64_t wanted = std::min<uint64_t>(uint64_t(samples) * frameBytes, 0x7FFFFFFF / frameBytes * frameBytes);
    int link = 0;
    const long got = ov_read(codec->mVorbis, static_cast<char *>(buffer), int(wanted), kOggBigEndian, int(kSampleBytes),
                             kOggSigned, &link);
    if (got == OV_HOLE)
    {
        return ZAVI_OK; // a gap in the data: nothing this time
    }
    if (got == OV_EINVAL)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (got == kOggOutOfMemory)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    if (got <= 0)
    {
        return ZAVI_ERR_FILE_EOF;
    }
    // A link of another channel count cannot continue this sound: its data ends here.
    const vorbis_info *info = ov_info(codec->mVorbis, link);
    if (!info || info->channels != channels)
    {
        ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecOggVorbis", "readInternal", "link %d has %d channels, the sound %d\n", link,
                 info ? info->channels : 0, channels);
        return ZAVI_ERR_FILE_EOF;
    }
    const uint32_t frames = uint32_t(got) / frameBytes;
    int16_t *pcm = static_cast<int16_t *>(buffer);
    if (channels == 6)
    {
        reorder(pcm, frames, kFrom51);
    }
    else if (channels == 8)
    {
        reorder(pcm, frames, kFrom71);
    }

    // A link's comments are reported once, when its first samples arrive.
    if (vorbis_comment *comments = ov_comment(codec->mVorbis, -1); comments && comments->comments > 0)
    {
        reportComments(codec, true, UnnamedComment::AsNoName);
        vorbis_comment_clear(comments);
    }
    *read = frames;
    return ZAVI_OK;
}

ZAVI_RESULT CodecOggVorbis::setPositionInternal(ZAVI_CODEC_STATE *state, int, unsigned int position, ZAVI_TIMEUNIT unit)
{
    CodecOggVorbis *codec = oggOf(state);
    if (!codec->mVorbisOpen)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (unit != ZAVI_TIMEUNIT_PCM)
    {
        return ZAVI_ERR_FORMAT;
    }
    const int result = ov_pcm_seek(codec->mVorbis, ogg_int64_t(position));
    if (result == 0)
    {
        return ZAVI_OK;
    }
    if (result == kOggOutOfMemory)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    // A stream that cannot seek is still where a seek to its start would put it.
    if (position == 0 && ov_pcm_tell(codec->mVorbis) == 0)
    {
        return ZAVI_OK;
    }
    return ZAVI_ERR_FILE_SEEK;
}

} // namespace ZAVI
