// zavi_codec_mpeg.h: the MPEG audio codec: plain streams of layer II and layer III frames of
// MPEG-1, MPEG-2 at the lower rates and MPEG-2.5, decoded to 16-bit PCM one frame per read. A
// Xing header in the first frame gives the length and a table of contents for seeking; with
// ZAVI_EXACTLENGTH every frame is indexed at open for an exact length and exact seeks.
#ifndef ZAVI_CODEC_MPEG_H
#define ZAVI_CODEC_MPEG_H

#include "zavi_codec_description.h"
#include "zavi_riff.h"

#include "mpeg/zavi_mpeg_decoder.h"

namespace ZAVI
{
// Members start zero-filled (the plug-in factory makes the object), so every zero is a valid state.
class CodecMPEG : public Codec
{
public:
    static const CodecDescriptionEx *getDescriptionEx();

    ZAVI_CODEC_FILE_CALLBACKS;
    static ZAVI_RESULT ZAVI_CALL resetInternal(ZAVI_CODEC_STATE *codec);
    // Cue points of a RIFF/WAVE file become the sound's sync points.
    static ZAVI_RESULT ZAVI_CALL soundCreateInternal(ZAVI_CODEC_STATE *codec, int subsound, ZAVI_SOUND *sound);
    // A decoder state for each channel pair; frames of 1152 samples.
    static ZAVI_RESULT ZAVI_CALL getContextInfo(ZAVI_CODEC_STATE *codec, int maxChannels, unsigned int *instanceBytes,
                                                unsigned int *blockLength, ZAVI_SOUND_FORMAT *format,
                                                ZAVI_MEMORY_TYPE *memoryType, void *context);
    // Decodes with the memory given, for a subsound of source: an MPEG sound's codec, whose
    // frame index it borrows, or a sample bank's.
    static ZAVI_RESULT ZAVI_CALL poolInstanceSetup(ZAVI_CODEC_STATE *codec, int channels, int frequency, int subsound,
                                                   void *instanceMemory, ZAVI_CODEC_STATE *source, void *context);
    static ZAVI_RESULT ZAVI_CALL poolInstanceReset(ZAVI_CODEC_STATE *codec, void *context);

    // Bytes of the frame buffer: a header, the largest frame's data and the next header, which the
    // look-ahead reads before it gives it back.
    // Frames in sample banks are padded to whole 16-byte units at the most.
    static constexpr uint32_t kBankPadding = 16;
    static constexpr uint32_t kFrameBufferBytes =
        MPEG::kHeaderBytes + MPEG::kMaxFrameData + kBankPadding + MPEG::kHeaderBytes;

    MPEG::Decoder *mDecoder;    // one per channel pair, 16-byte aligned
    bool mOwnsDecoder;          // made by open; otherwise memory given at set-up
    uint32_t mInstanceChannels; // the channels that the given memory decodes
    WavCuePoint *mCuePoints;    // of a RIFF/WAVE file, until the sound takes them
    int32_t mNumCuePoints;
    bool mBorrowedTable;               // mFrameTable is the source codec's
    ZAVI_CODEC_WAVEFORMAT mWaveFormat; // what the codec head points at
    uint32_t mDataOffset;              // file offset of the first frame that plays
    uint32_t mSamplesPerFrame;         // per channel: 1152, or 576 for layer III at the lower rates
    uint32_t mNumFrames;               // the Xing frame count, or the frame table's entries
    uint32_t *mFrameTable;             // every frame's offset from mDataOffset (ZAVI_EXACTLENGTH)
    uint32_t mFrameTableCapacity;
    uint8_t mXingTOC[100];
    bool mHasXingFrames;
    bool mHasXingTOC;

private:
    // Exactly bytes into buffer, pending bytes first; ZAVI_ERR_FILE_EOF when the data ends
    // sooner, with what arrived counted in *got.
    ZAVI_RESULT readBytes(void *buffer, uint32_t bytes, uint32_t *got = nullptr);
    void giveBack(const uint8_t *bytes, uint32_t count);
    ZAVI_RESULT findFirstFrame(uint32_t limit, MPEG::FrameHeader *first);
    ZAVI_RESULT readXing(const MPEG::FrameHeader &header, const uint8_t *frame, uint32_t frameBytes);
    ZAVI_RESULT scanFrames();
    // The decoder, placed in pool memory unless the codec was given one.
    ZAVI_RESULT ensureDecoder();
    // The sound's length: scanned from every frame, from the Xing frame's count, or estimated
    // from the first frame's size, which leaves reads free to run past it.
    ZAVI_RESULT measureLength(ZAVI_MODE mode, uint32_t lengthBytes, uint32_t wholeFrame);
    ZAVI_RESULT readFrame(MPEG::Decoder &decoder, int16_t *out, uint32_t room, uint32_t *samples,
                          MPEG::FrameHeader *accepted, bool *decoded);
    ZAVI_RESULT seekToFrame(uint32_t frame);
    // A RIFF/WAVE file's data chunk: where the frames are and how many bytes they take.
    ZAVI_RESULT readRiff(uint32_t *dataEnd);
    uint32_t decoderStates() const;
    bool fromBank() const { return (mFlags & kCodecFromBank) != 0; }

    // Bytes read ahead of the frame being decoded and handed back, taken before the file's: the
    // look-ahead and lost-sync search work on streams that cannot seek back.
    uint8_t mPending[kFrameBufferBytes];
    uint32_t mPendingStart;
    uint32_t mPendingEnd;
    uint8_t mFrame[kFrameBufferBytes];
};

} // namespace ZAVI

#endif
