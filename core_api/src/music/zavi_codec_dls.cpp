// The DLS codec: walks a bank's RIFF chunks into its instrument, region, articulation and wave
// tables, and reads each wave's samples as a subsound.
#include "music/zavi_codec_dls.h"

#include "codecs/zavi_riff.h"
#include "dsp/zavi_dsp_resampler.h"
#include "zavi_debug.h"

#include <algorithm>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr uint32_t kChunkHeadBytes = 8;
constexpr uint32_t kListTypeBytes = 4;
// The smallest list that can describe an instrument, region or wave: a LIST head with its type.
// A count that the file could not hold that many of is a broken bank.
constexpr uint32_t kMinListBytes = kChunkHeadBytes + kListTypeBytes;
constexpr uint32_t kConnectionBytes = 12;
constexpr uint32_t kArticulationHeadBytes = 8;
constexpr uint32_t kSampleInfoBytes = 36;
constexpr uint32_t kHeaderBytes = 12; // insh, rgnh and wlnk bodies
// Lists nest four deep in a Level 1 bank (form, lins, ins, lrgn, rgn, lart); more is hostile.
constexpr int32_t kMaxListDepth = 16;
constexpr uint32_t kLoopNormal = 2; // ZAVI_LOOP_NORMAL, as the wave format's mode

CodecDescriptionEx makeDescription()
{
    return builtInCodecDescription("ZAVI DLS Codec", ZAVI_SOUND_TYPE_DLS, sizeof(CodecDLS), CodecDLS::openInternal,
                                   CodecDLS::closeInternal, CodecDLS::readInternal, CodecDLS::setPositionInternal);
}
const CodecDescriptionEx gDescription = makeDescription();

bool isId(const uint8_t *p, const char *id) { return std::memcmp(p, id, 4) == 0; }

ZAVI_SOUND_FORMAT formatOf(uint16_t tag, uint16_t bits)
{
    if (bits == 32)
    {
        return tag == kWavTagPCM ? ZAVI_SOUND_FORMAT_PCM32
                                 : (tag == kWavTagFloat ? ZAVI_SOUND_FORMAT_PCMFLOAT : ZAVI_SOUND_FORMAT_NONE);
    }
    return bits == 24 || bits == 16 || bits == 8 ? pcmFormatOfBits(bits) : ZAVI_SOUND_FORMAT_NONE;
}

DLSSampleInfo sampleInfoOf(const uint8_t *p)
{
    DLSSampleInfo info;
    info.size = loadLE32(p);
    info.unityNote = loadLE16(p + 4);
    info.fineTune = int16_t(loadLE16(p + 6));
    info.attenuation = int32_t(loadLE32(p + 8));
    info.options = loadLE32(p + 12);
    info.loopCount = loadLE32(p + 16);
    info.loopSize = loadLE32(p + 20);
    info.loopType = loadLE32(p + 24);
    info.loopStart = loadLE32(p + 28);
    info.loopLength = loadLE32(p + 32);
    return info;
}

// One walk over a bank. The cursors say which table entry the chunks being read describe; a
// chunk whose entry does not exist (a surplus list, or a chunk before its table) is skipped.
class BankWalk
{
public:
    BankWalk(CodecDLS *codec, DLSBank *bank) : mFile(codec), mBank(bank), mFileSize(mFile.size()) {}

    ZAVI_RESULT walk(const uint8_t listType[4], uint32_t listSize, int32_t depth);

private:
    ZAVI_RESULT readBody(void *body, uint32_t size, uint32_t wanted);
    ZAVI_RESULT onChunk(const uint8_t id[4], uint32_t size, const uint8_t listType[4], int32_t depth);
    ZAVI_RESULT readCount(uint32_t size, uint32_t offset, uint32_t *count);
    ZAVI_RESULT readList(uint32_t size, int32_t depth);
    ZAVI_RESULT readInstrumentTable(uint32_t size);
    ZAVI_RESULT readWaveTable(uint32_t size);
    ZAVI_RESULT readInstrumentHeader(uint32_t size);
    ZAVI_RESULT readRegionHeader(const uint8_t id[4], uint32_t size);
    ZAVI_RESULT readSampleInfo(uint32_t size, const uint8_t listType[4]);
    ZAVI_RESULT readArticulation(uint32_t size);
    ZAVI_RESULT readWaveFormat(uint32_t size);
    ZAVI_RESULT readWaveData(uint32_t size);
    ZAVI_RESULT readName(uint32_t size);
    DLSInstrument *instrument() const
    {
        return mInstrument < mBank->instruments.size() ? &mBank->instruments[mInstrument] : nullptr;
    }
    DLSRegion *region() const
    {
        DLSInstrument *current = instrument();
        return current && mRegion < current->regions.size() ? &current->regions[mRegion] : nullptr;
    }
    DLSWave *wave() const { return mWave < mBank->waves.size() ? &mBank->waves[mWave] : nullptr; }
    ZAVI_CODEC_WAVEFORMAT *waveFormat() const
    {
        return mWave < mBank->waveFormats.size() ? &mBank->waveFormats[mWave] : nullptr;
    }

    ChunkReader mFile;
    DLSBank *mBank;
    uint32_t mFileSize;
    uint32_t mInstrument = 0;
    uint32_t mRegion = 0;
    uint32_t mWave = 0;
};

// Reads up to wanted bytes of a chunk body of size bytes into body, zero-filling the rest.
ZAVI_RESULT BankWalk::readBody(void *body, uint32_t size, uint32_t wanted)
{
    std::memset(body, 0, wanted);
    return mFile.readAll(body, std::min(size, wanted));
}

// A count at offset in a chunk, refused when the file could not hold that many lists.
ZAVI_RESULT BankWalk::readCount(uint32_t size, uint32_t offset, uint32_t *count)
{
    uint8_t body[8];
    ZAVI_CHECK(readBody(body, size, offset + 4));
    *count = loadLE32(body + offset);
    if (uint64_t(*count) * kMinListBytes > mFileSize)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "CodecDLS", "readChunk", "count %u does not fit a file of %u bytes\n", *count,
                 mFileSize);
        return ZAVI_ERR_FORMAT;
    }
    return ZAVI_OK;
}

ZAVI_RESULT BankWalk::readArticulation(uint32_t size)
{
    DLSInstrument *current = instrument();
    if (!current || size < kArticulationHeadBytes)
    {
        return ZAVI_OK;
    }
    uint8_t head[kArticulationHeadBytes];
    ZAVI_CHECK(mFile.readAll(head, kArticulationHeadBytes));
    const uint32_t headSize = std::max(loadLE32(head), kArticulationHeadBytes);
    const uint32_t blocks = loadLE32(head + 4);
    if (headSize > size || uint64_t(blocks) * kConnectionBytes > size - headSize)
    {
        return ZAVI_ERR_FORMAT;
    }
    uint32_t position = 0;
    ZAVI_CHECK(mFile.tell(&position));
    ZAVI_CHECK(mFile.seek(position + headSize - kArticulationHeadBytes));

    // Past the last region the blocks are the instrument's own; inside one, that region's.
    DLSRegion *owner = region();
    DLSArticulation &articulation = owner ? owner->articulation : current->articulation;
    PoolArray<DLSConnection> table;
    ZAVI_CHECK(table.allocate(blocks));
    for (DLSConnection &connection : table)
    {
        uint8_t block[kConnectionBytes];
        ZAVI_CHECK(mFile.readAll(block, kConnectionBytes));
        connection.source = loadLE16(block);
        connection.control = loadLE16(block + 2);
        connection.destination = loadLE16(block + 4);
        connection.transform = loadLE16(block + 6);
        connection.scale = int32_t(loadLE32(block + 8));
    }
    articulation.blocks = std::move(table);
    return ZAVI_OK;
}

// Names go to the instrument being read while instruments remain, then to the wave being read;
// a name is cut to fit its field with its terminator.
ZAVI_RESULT BankWalk::readName(uint32_t size)
{
    char *name = nullptr;
    if (mInstrument < mBank->instruments.size())
    {
        name = mBank->instruments[mInstrument].name;
    }
    else if (DLSWave *current = wave())
    {
        name = current->name;
        waveFormat()->name = name;
    }
    if (!name)
    {
        return ZAVI_OK;
    }
    std::memset(name, 0, kDLSNameBytes);
    return mFile.readAll(name, std::min(size, kDLSNameBytes - 1));
}

ZAVI_RESULT BankWalk::onChunk(const uint8_t id[4], uint32_t size, const uint8_t listType[4], int32_t depth)
{
    if (isId(id, "LIST"))
    {
        return readList(size, depth);
    }
    if (isId(id, "colh"))
    {
        return readInstrumentTable(size);
    }
    if (isId(id, "ptbl"))
    {
        return readWaveTable(size);
    }
    if (isId(id, "insh"))
    {
        return readInstrumentHeader(size);
    }
    if (isId(id, "rgnh") || isId(id, "wlnk"))
    {
        return readRegionHeader(id, size);
    }
    if (isId(id, "wsmp"))
    {
        return readSampleInfo(size, listType);
    }
    if (isId(id, "art1"))
    {
        return readArticulation(size);
    }
    if (isId(id, "fmt "))
    {
        return readWaveFormat(size);
    }
    if (isId(id, "data"))
    {
        return readWaveData(size);
    }
    if (isId(id, "INAM"))
    {
        return readName(size);
    }
    return ZAVI_OK; // vers, msyn, dlid, the other INFO texts and anything unknown
}

// A list is walked, then its cursor moves on to the next wave, instrument or region.
ZAVI_RESULT BankWalk::readList(uint32_t size, int32_t depth)
{
    if (size < kListTypeBytes)
    {
        return ZAVI_OK;
    }
    uint8_t type[4];
    ZAVI_CHECK(mFile.readAll(type, 4));
    ZAVI_CHECK(walk(type, size, depth + 1));
    if (isId(type, "wave"))
    {
        mWave++;
    }
    else if (isId(type, "ins "))
    {
        mInstrument++;
    }
    else if (isId(type, "rgn "))
    {
        mRegion++;
    }
    return ZAVI_OK;
}

ZAVI_RESULT BankWalk::readInstrumentTable(uint32_t size)
{
    uint32_t count = 0;
    ZAVI_CHECK(readCount(size, 0, &count));
    // A second table would pull the first from under the cursor: only the first counts.
    return mBank->instruments.size() ? ZAVI_OK : allocateObjects(&mBank->instruments, count);
}

ZAVI_RESULT BankWalk::readWaveTable(uint32_t size)
{
    uint32_t count = 0;
    ZAVI_CHECK(readCount(size, 4, &count));
    if (mBank->waves.size())
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(mBank->waveFormats.allocate(count));
    return mBank->waves.allocate(count);
}

ZAVI_RESULT BankWalk::readInstrumentHeader(uint32_t size)
{
    DLSInstrument *current = instrument();
    if (!current || current->regions.size())
    {
        return ZAVI_OK;
    }
    uint8_t body[kHeaderBytes];
    ZAVI_CHECK(readBody(body, size, kHeaderBytes));
    current->regionCount = loadLE32(body);
    current->bank = loadLE32(body + 4);
    current->program = loadLE32(body + 8);
    mRegion = 0;
    if (uint64_t(current->regionCount) * kMinListBytes > mFileSize)
    {
        return ZAVI_ERR_FORMAT;
    }
    return allocateObjects(&current->regions, current->regionCount);
}

// A region's key and velocity ranges (rgnh) or its link to a wave (wlnk).
ZAVI_RESULT BankWalk::readRegionHeader(const uint8_t id[4], uint32_t size)
{
    DLSRegion *current = region();
    if (!current)
    {
        return ZAVI_OK;
    }
    uint8_t body[kHeaderBytes];
    ZAVI_CHECK(readBody(body, size, kHeaderBytes));
    if (isId(id, "rgnh"))
    {
        current->keyLow = loadLE16(body);
        current->keyHigh = loadLE16(body + 2);
        current->velocityLow = loadLE16(body + 4);
        current->velocityHigh = loadLE16(body + 6);
        current->options = loadLE16(body + 8);
        current->keyGroup = loadLE16(body + 10);
    }
    else
    {
        current->waveLinkOptions = loadLE16(body);
        current->phaseGroup = loadLE16(body + 2);
        current->channel = loadLE32(body + 4);
        current->tableIndex = loadLE32(body + 8);
    }
    return ZAVI_OK;
}

// Sample info belongs to the region or the wave whose list holds it; a wave's loop also goes into
// its format.
ZAVI_RESULT BankWalk::readSampleInfo(uint32_t size, const uint8_t listType[4])
{
    DLSWave *currentWave = isId(listType, "wave") ? wave() : nullptr;
    DLSRegion *currentRegion = isId(listType, "rgn ") ? region() : nullptr;
    if (!currentWave && !currentRegion)
    {
        return ZAVI_OK;
    }
    uint8_t body[kSampleInfoBytes];
    ZAVI_CHECK(readBody(body, size, kSampleInfoBytes));
    const DLSSampleInfo info = sampleInfoOf(body);
    if (currentRegion)
    {
        currentRegion->sampleInfo = info;
        return ZAVI_OK;
    }
    currentWave->sampleInfo = info;
    if (info.loopCount)
    {
        ZAVI_CODEC_WAVEFORMAT *format = waveFormat();
        format->mode = kLoopNormal;
        format->loopstart = info.loopStart;
        format->loopend = info.loopStart + info.loopLength - 1;
    }
    return ZAVI_OK;
}

ZAVI_RESULT BankWalk::readWaveFormat(uint32_t size)
{
    ZAVI_CODEC_WAVEFORMAT *format = waveFormat();
    if (!format)
    {
        return ZAVI_OK;
    }
    uint8_t body[kWavFormatBytes];
    ZAVI_CHECK(readBody(body, size, kWavFormatBytes));
    const WavFormat fmt = WavFormat::fromBytes(body);
    format->format = formatOf(fmt.formatTag, fmt.bitsPerSample);
    format->channels = fmt.channels;
    format->frequency = int(fmt.samplesPerSec);
    return ZAVI_OK;
}

// A wave's samples stay in the file: their place, and the length they give in its format.
ZAVI_RESULT BankWalk::readWaveData(uint32_t size)
{
    DLSWave *current = wave();
    if (!current)
    {
        return ZAVI_OK;
    }
    ZAVI_CODEC_WAVEFORMAT *format = waveFormat();
    ZAVI_CHECK(mFile.tell(&current->dataOffset));
    current->dataBytes = current->dataOffset < mFileSize ? std::min(size, mFileSize - current->dataOffset) : 0;
    if (format->channels > 0)
    {
        const uint32_t bits = bytesPerSample(format->format) * 8;
        format->lengthpcm = format->format == ZAVI_SOUND_FORMAT_NONE
                                ? current->dataBytes
                                : uint32_t(uint64_t(current->dataBytes) * 8 / bits / uint32_t(format->channels));
    }
    return ZAVI_OK;
}

// Walks the chunks of one list from the current position; a chunk reaching past its list ends
// the list there.
ZAVI_RESULT BankWalk::walk(const uint8_t listType[4], uint32_t listSize, int32_t depth)
{
    if (depth > kMaxListDepth)
    {
        return ZAVI_ERR_FORMAT;
    }
    uint32_t start = 0;
    ZAVI_CHECK(mFile.tell(&start));
    uint64_t used = kListTypeBytes;
    while (used + kChunkHeadBytes <= listSize)
    {
        uint8_t head[kChunkHeadBytes];
        ZAVI_CHECK(mFile.readAll(head, kChunkHeadBytes));
        const uint32_t size = loadLE32(head + 4);
        // What a chunk's reader sizes its tables by: no more than the bytes the file has after
        // the chunk's head.
        uint32_t body = 0;
        ZAVI_CHECK(mFile.tell(&body));
        ZAVI_CHECK(onChunk(head, mFile.bound(size, body), listType, depth));
        used += kChunkHeadBytes + uint64_t(size) + (size & 1);
        const uint64_t next = uint64_t(start) + used - kListTypeBytes;
        if (used >= listSize || next >= mFileSize)
        {
            break;
        }
        ZAVI_CHECK(mFile.seek(uint32_t(next)));
    }
    return ZAVI_OK;
}
} // namespace

DLSInstrument::~DLSInstrument() { destroyObjects(&regions); }

DLSBank::~DLSBank() { destroyObjects(&instruments); }

const DLSInstrument *DLSBank::find(uint32_t bank, uint32_t program) const
{
    for (const DLSInstrument &instrument : instruments)
    {
        if (instrument.bank == bank && instrument.program == program)
        {
            return &instrument;
        }
    }
    return nullptr;
}

const CodecDescriptionEx *CodecDLS::getDescriptionEx() { return &gDescription; }

const DLSBank *CodecDLS::bankOf(Codec *codec)
{
    return codec && codec->mDescription.open == openInternal ? static_cast<CodecDLS *>(codec)->mBank : nullptr;
}

ZAVI_RESULT CodecDLS::openInternal(ZAVI_CODEC_STATE *state, ZAVI_MODE, ZAVI_CREATESOUNDEXINFO *)
{
    CodecDLS *codec = of(state);
    codec->mType = ZAVI_SOUND_TYPE_DLS;
    state->numsubsounds = 0;
    state->waveformat = nullptr;
    codec->mCurrentWave = 0;
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecDLS", "openInternal", "attempting to open as DLS..\n");

    ChunkReader file(codec);
    uint8_t head[kChunkHeadBytes + kListTypeBytes];
    ZAVI_CHECK(file.readAll(head, kChunkHeadBytes));
    if (!isId(head, "RIFF"))
    {
        return ZAVI_ERR_FORMAT;
    }
    ZAVI_CHECK(file.readAll(head + kChunkHeadBytes, kListTypeBytes));
    if (!isId(head + kChunkHeadBytes, "DLS "))
    {
        return ZAVI_ERR_FORMAT;
    }

    PoolPtr<DLSBank> bank(ZAVI_NEW(DLSBank));
    if (!bank)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    BankWalk walk(codec, bank.get());
    ZAVI_CHECK(walk.walk(head + kChunkHeadBytes, loadLE32(head + 4), 0));
    if (bank->instruments.size() == 0)
    {
        return ZAVI_ERR_FORMAT;
    }
    codec->mBank = bank.release();
    state->waveformat = codec->mBank->waveFormats.data();
    state->numsubsounds = int(codec->mBank->waves.size());
    return ZAVI_OK;
}

ZAVI_RESULT CodecDLS::closeInternal(ZAVI_CODEC_STATE *state)
{
    CodecDLS *codec = of(state);
    state->waveformat = nullptr;
    ZAVI_DELETE(codec->mBank);
    codec->mBank = nullptr;
    return ZAVI_OK;
}

ZAVI_RESULT CodecDLS::readInternal(ZAVI_CODEC_STATE *state, void *buffer, unsigned int frames, unsigned int *read)
{
    CodecDLS *codec = of(state);
    *read = 0;
    if (!codec->mBank || uint32_t(codec->mCurrentWave) >= codec->mBank->waves.size())
    {
        return ZAVI_ERR_FILE_EOF;
    }
    const DLSWave &wave = codec->mBank->waves[uint32_t(codec->mCurrentWave)];
    const ZAVI_CODEC_WAVEFORMAT &format = codec->mBank->waveFormats[uint32_t(codec->mCurrentWave)];
    if (format.channels <= 0)
    {
        return ZAVI_ERR_FILE_EOF;
    }
    const uint32_t sampleBytes = bytesPerSample(format.format);
    const uint32_t frameBytes = sampleBytes * uint32_t(format.channels);

    // Whole frames up to the end of the wave's data: what follows it is the next chunk.
    ChunkReader file(codec);
    uint32_t position = 0;
    ZAVI_CHECK(file.tell(&position));
    const uint64_t end = uint64_t(wave.dataOffset) + wave.dataBytes;
    const uint64_t available = position < end ? (end - position) / frameBytes * frameBytes : 0;
    const uint32_t wanted = uint32_t(std::min(uint64_t(frames) * frameBytes, available));
    if (wanted == 0)
    {
        return ZAVI_ERR_FILE_EOF;
    }
    uint8_t *out = static_cast<uint8_t *>(buffer);
    uint32_t got = 0;
    const ZAVI_RESULT result = file.read(out, wanted, &got);
    if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF)
    {
        return result;
    }
    if (format.format == ZAVI_SOUND_FORMAT_PCM8)
    {
        // The file's 8-bit samples are unsigned.
        for (uint32_t i = 0; i < got; i++)
        {
            out[i] ^= 0x80;
        }
    }
    *read = got / frameBytes;
    return result;
}

ZAVI_RESULT CodecDLS::setPositionInternal(ZAVI_CODEC_STATE *state, int subsound, unsigned int position, ZAVI_TIMEUNIT)
{
    CodecDLS *codec = of(state);
    if (subsound < 0 || (state->numsubsounds != 0 && subsound >= state->numsubsounds) || !codec->mBank)
    {
        return ZAVI_ERR_BAD_SEEK_POSITION;
    }
    ChunkReader file(codec);
    if (!file.seekable())
    {
        return ZAVI_OK;
    }
    codec->mCurrentWave = subsound;
    if (uint32_t(subsound) >= codec->mBank->waves.size())
    {
        return ZAVI_OK;
    }
    const DLSWave &wave = codec->mBank->waves[uint32_t(subsound)];
    const ZAVI_CODEC_WAVEFORMAT &format = codec->mBank->waveFormats[uint32_t(subsound)];
    const uint64_t frameBytes = uint64_t(bytesPerSample(format.format)) * uint64_t(std::max(format.channels, 0));
    const uint64_t target =
        uint64_t(wave.dataOffset) + std::min(uint64_t(position) * frameBytes, uint64_t(wave.dataBytes));
    return file.seek(uint32_t(target));
}

} // namespace ZAVI
