// zavi_riff.h: the chunk walker of RIFF/WAVE files, shared by every codec that finds its data
// inside one (WAV itself, and the compressed formats that are wrapped in WAVE). The walk reads
// each chunk only within its own size and allocates no more than the bytes present justify, so
// that a hostile header cannot make it read past a chunk or ask for a huge block.
#ifndef ZAVI_RIFF_H
#define ZAVI_RIFF_H

#include "zavi_codec.h"

#include "../foundation/zavi_types.h"

namespace ZAVI
{
class Codec;

constexpr uint32_t kWavNoDataChunk = 0xFFFFFFFF;
// Bytes of the fmt body that the codecs read; the rest of a longer body is skipped.
constexpr uint32_t kWavFormatBytes = 40;
// Bytes of a cue point's name, terminator included.
constexpr uint32_t kWavCueNameBytes = 256;

// Big-endian fields, as AIFF chunks and ID3 tags store them.
inline uint16_t loadBE16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t loadBE32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Little-endian fields of a chunk body.
inline uint16_t loadLE16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t loadLE32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Format tags of the fmt chunk.
enum WavFormatTag : uint16_t
{
    kWavTagPCM = 0x0001,
    kWavTagFloat = 0x0003,
    kWavTagIMAADPCM = 0x0011,
    kWavTagIMAADPCMAlt = 0x0069,
    kWavTagMPEG = 0x0050,
    kWavTagMPEGLayer3 = 0x0055,
    kWavTagExtensible = 0xFFFE,
};

// The fmt chunk's fields, decoded from its little-endian body.
struct WavFormat
{
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t cbSize;
    uint16_t samplesPerBlock; // IMA ADPCM; valid bits of the extensible form
    uint32_t channelMask;     // extensible
    uint8_t subFormat[16];    // extensible

    // The extensible form's sub-format is the standard PCM or IEEE float one.
    bool isSubFormat(WavFormatTag tag) const;
    // Decodes a body of kWavFormatBytes bytes (zero-filled past what the file held).
    static WavFormat fromBytes(const uint8_t *body);
};

// A cue point with its label: the sample offset and the low 16 bits of its identifier.
struct WavCuePoint
{
    uint32_t offset;
    uint16_t id;
    char name[kWavCueNameBytes];
};

// The one bound of every length field that a loader reads: the most that `bytes` bytes of data
// can hold, at `units` units for every `perBytes` bytes (1 and 1 for a byte count; for compressed
// data the format's greatest expansion, a part block counting whole). No loader allocates for
// more than this, whatever a header claims: a PCM length is cut to it, and a compressed stream
// that claims more than it can decode to is refused.
inline uint32_t mostUnitsIn(uint64_t bytes, uint32_t units = 1, uint32_t perBytes = 1)
{
    const uint64_t blocks = perBytes > 1 ? (bytes + perBytes - 1) / perBytes : bytes;
    const uint64_t most = blocks * units;
    return most < 0xFFFFFFFFull ? uint32_t(most) : 0xFFFFFFFFu;
}

// Reads a codec's file through its file services, which count from the codec's data; shared by
// the chunk walkers of every container format.
class ChunkReader
{
public:
    explicit ChunkReader(Codec *codec);

    // ZAVI_ERR_FILE_EOF when fewer bytes than asked came (*got says how many).
    ZAVI_RESULT read(void *buffer, uint32_t bytes, uint32_t *got);
    // A read that must bring every byte.
    ZAVI_RESULT readAll(void *buffer, uint32_t bytes);
    ZAVI_RESULT tell(uint32_t *position);
    ZAVI_RESULT seek(uint32_t position);
    // The bytes of the file from the codec's data on; 0xFFFFFFFF when the file does not know.
    uint32_t size();
    bool seekable() const;

    // mostUnitsIn() of the file's bytes from start on. A file that does not know its size (a
    // net stream) bounds nothing: the answer is the largest 32-bit count.
    uint32_t mostUnits(uint32_t start, uint32_t units = 1, uint32_t perBytes = 1);
    // A byte count that a header claims for data from start on, cut to the bytes that are there:
    // a truncated file plays what it has.
    uint32_t bound(uint64_t claimed, uint32_t start)
    {
        const uint32_t most = mostUnits(start);
        return claimed < most ? uint32_t(claimed) : most;
    }

private:
    Codec *mCodec;
    ZAVI_CODEC_STATE_FUNCTIONS *mFunctions;
};

// What a walk found. Zero-filled it means nothing yet; begin() makes it ready for a walk.
struct RiffChunks
{
    bool haveFormat;
    WavFormat format;
    uint32_t dataOffset; // file offset of the first audio byte; kWavNoDataChunk before a data chunk
    uint32_t dataLength; // bytes, cut to the file's end
    bool haveFact;
    uint32_t factLength; // samples
    uint32_t loopStart;  // the first sampler loop; both 0 without one
    uint32_t loopEnd;
    WavCuePoint *cues; // from the global pool
    int32_t numCues;

    void begin();
    // Frees the cue points.
    void release();
};

// Walks the chunks that follow a 4-byte form or list type, where the codec's file stands, up
// to enclosingSize bytes (counting that type). End of file between chunks ends the walk with
// ZAVI_OK; other file failures are returned. Over a file that cannot seek the walk ends after
// the data chunk, so that reading starts at the audio.
ZAVI_RESULT parseRiffChunks(Codec *codec, uint32_t enclosingSize, RiffChunks *found);

// The stream that a RIFF/WAVE file wraps, the codec's file standing just after the 8-byte RIFF
// header head ("RIFF" and the form's size). *wrapped stays false when the form is not WAVE, or its
// chunks cannot be walked or lack a format or a data chunk: the caller takes the file as it
// stands. ZAVI_ERR_FORMAT when the format tag is neither tag nor alsoTag. When wrapped, chunks
// holds the walk, whose cue points the caller keeps or releases.
ZAVI_RESULT findWrappedStream(Codec *codec, const uint8_t *head, RiffChunks *chunks, bool *wrapped, uint16_t tag,
                              uint16_t alsoTag);

// Adds cue points to a new sound as sync points of a subsound, with their labels, and renumbers
// the sound's points. The sound keeps its own copies.
ZAVI_RESULT addCueSyncPoints(const WavCuePoint *cues, int32_t count, int subsound, ZAVI_SOUND *sound);

} // namespace ZAVI

#endif
