// zavi_mpeg_decoder.h: the MPEG audio layer II and layer III decoder of one channel pair, plain
// code over buffers. A codec finds frames with checkHeader(), then hands each whole frame to
// decodeFrame(), which writes interleaved 16-bit PCM. Between frames the decoder keeps the layer
// III bit reservoir, the hybrid filterbank's overlap and the synthesis history; reset() forgets
// them all, after which the first frames that lean on the reservoir decode as silence.
//
// The object holds all its memory (about 40 KB) and allocates nothing, so that a codec can place
// one per channel pair in memory it was given; it needs 16-byte alignment.
#ifndef ZAVI_MPEG_DECODER_H
#define ZAVI_MPEG_DECODER_H

#include "zavi_mpeg_bits.h"
#include "zavi_mpeg_header.h"
#include "zavi_mpeg_synth.h"
#include "zavi_mpeg_tables.h"

namespace ZAVI::MPEG
{
// Where decoded samples go: `samples` points at the frame's first channel in the first sample
// frame, `stride` samples lie between sample frames, and `channels` of them (1 or 2), from that
// first one, are the frame's to fill whatever its own channel count: a frame of one channel plays
// in both of two, and a frame of two is mixed into one.
struct PCMOutput
{
    int16_t *samples = nullptr; // null: decode without output
    uint32_t stride = 2;
    uint32_t channels = 2;
};

class Decoder
{
public:
    // Silent history, empty reservoir, no locked layer.
    void reset();

    // Checks a frame header as parseHeader() does, and also that its layer is the locked one: the
    // first header accepted after a reset or unlockLayer() locks its layer. lengthToRead, when
    // given, receives the frame's bytes to read after the header.
    ZAVI_RESULT checkHeader(const uint8_t *bytes, const HeaderRules &rules, FrameHeader *header,
                            uint32_t *lengthToRead);
    void unlockLayer() { mLockedLayer = 0; }
    int lockedLayer() const { return mLockedLayer; }

    // Decodes the frame in data[0 .. size), header included, which must hold the whole frame.
    // samplesOut receives the samples per channel written: 1152, 576 for layer III at the lower
    // rates, 0 on failure. ZAVI_ERR_FORMAT for a header that checkHeader() refuses;
    // ZAVI_ERR_FILE_LOAD, with nothing written, for a frame that is cut short, an output of other
    // than one or two channels or of more channels than its stride, or a frame whose layer III
    // data does not decode. The decoder's memory of earlier frames stays consistent in every case.
    ZAVI_RESULT decodeFrame(const uint8_t *data, uint32_t size, const HeaderRules &rules, const PCMOutput &output,
                            uint32_t *samplesOut);

    // Bytes of earlier frames' main data held for the next frame's bit reservoir.
    uint32_t reservoirBytes() const { return mReservoirFill; }

private:
    struct GranuleInfo
    {
        uint32_t part23Length;
        uint32_t bigValues;
        uint32_t globalGain;
        uint32_t scalefacCompress;
        uint8_t blockType;
        bool windowSwitching;
        bool mixed;     // short blocks above long ones
        bool longMixed; // the mixed flag on a start or stop block
        uint8_t tableSelect[3];
        uint8_t subblockGain[3];
        uint32_t region1Start; // lines
        uint32_t region2Start;
        bool preflag;
        bool scalefacScale;
        uint8_t count1Table;
    };
    struct SideInfo
    {
        uint32_t mainDataBegin;
        uint8_t scfsi[2];
        GranuleInfo granule[2][2];
    };
    // Scale factors of one channel: long bands 0..21, or short bands by [band][window].
    struct ScaleFactors
    {
        uint8_t longBands[kLongBands + 1];
        uint8_t shortBands[kShortBands + 1][3];
        // The LSF intensity positions' scale: scalefac_compress bit 0 of channel 1.
        uint8_t intensityScale;
        // LSF: the intensity position that codes no intensity in each band, 2^slen - 1 of the
        // length its factor was sent with.
        uint8_t longIllegal[kLongBands + 1];
        uint8_t shortIllegal[kShortBands + 1][3];
    };

    ZAVI_RESULT decodeLayer2(BitReader &bits, const PCMOutput &output);
    ZAVI_RESULT decodeLayer3(BitReader &bits, const PCMOutput &output, uint32_t *samplesOut);
    // The bit reservoir after the side information, which ends at byte sideEnd: the last bytes
    // of earlier frames' main data, then this frame's. Returns the bytes kept of earlier frames.
    uint32_t fillReservoir(uint32_t sideEnd);
    // Scale factors and requantised values of every granule and channel; false on data that
    // does not decode.
    bool decodeMainData(SideInfo &side, uint32_t keep);
    // Stereo processing, the hybrid filterbank and the synthesis of one granule.
    void synthesizeGranule(const SideInfo &side, int gr, const PCMOutput &output, int16_t *&out);
    bool readSideInfo(BitReader &bits, SideInfo &side);
    // One granule and channel of the side information; false for values that no stream sends.
    bool readGranuleInfo(BitReader &bits, GranuleInfo &gi) const;
    // The block type, tables, gains and regions of a granule that switches its window.
    bool readSwitchedBlock(BitReader &bits, GranuleInfo &gi) const;
    void readScaleFactors(BitReader &bits, SideInfo &side, int granule, int channel, bool intensityChannel);
    void readScaleFactorsMPEG1(BitReader &bits, const SideInfo &side, int granule, int channel);
    // Also sets the granule's preflag, which the lower rates code in scalefac_compress.
    void readScaleFactorsLSF(BitReader &bits, SideInfo &side, int granule, int channel, bool intensityChannel);
    void lineGains(const GranuleInfo &gi, int granule, int channel, float *gains) const;
    // Reads from the reader's position on without moving it: the caller moves on to endBit itself.
    bool decodeSpectrum(const BitReader &reader, const GranuleInfo &gi, uint32_t endBit, int granule, int channel);
    struct JointStereo;
    void stereo(const GranuleInfo &gi, int granule);
    void reorderShort(const GranuleInfo &gi, int channel);
    void antialias(const GranuleInfo &gi, int granule, int channel);
    void hybrid(const GranuleInfo &gi, int granule, int channel);
    void hybridLong(const GranuleInfo &gi, int granule, int channel);
    void hybridShort(const GranuleInfo &gi, int channel);
    uint32_t mixedLongLines() const;
    // first = (first + second) / 2, for a frame of two channels decoded into one.
    static void mixChannels(float *first, const float *second, uint32_t count);
    // Time slots of the output's channels, each row of 32 subband samples after the one before;
    // the output moves on by 32 sample frames a slot.
    void synthesize(const float *left, const float *right, int slots, const PCMOutput &output, int16_t *&out);

    FrameHeader mHeader;
    int mLockedLayer = 0;
    int32_t mPreviousLength = -1;

    SynthState mSynth;

    // Layer III state kept between frames: the hybrid filterbank's overlap by channel, time sample
    // and subband.
    alignas(16) float mOverlap[2][kGranuleLines];
    uint32_t mReservoirFill = 0;
    uint8_t mMain[511 + kMaxFrameData + kBitReaderPadding];

    // The current frame's data after the header, zero-padded for the bit reader.
    uint8_t mFrame[kMaxFrameData + kBitReaderPadding];

    // Layer III work of one frame: the requantised values of both granules are decoded before
    // anything is synthesised, so that an abandoned frame leaves the output and the filterbank alone.
    float mValues[2][2][kGranuleLines]; // [granule][channel]
    uint32_t mNonZero[2][2];            // lines up to the last non-zero value
    ScaleFactors mScale[2][2];
    alignas(16) float mSpectrum[2][kGranuleLines];
    alignas(16) float mTime[2][kSlotsPerGranule][kSubbands];
};

} // namespace ZAVI::MPEG

#endif
