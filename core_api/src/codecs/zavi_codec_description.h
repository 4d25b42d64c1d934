// zavi_codec_description.h: the engine's own view of a codec: the full description that the
// plug-in factory keeps for each registered codec (the public record that hosts register,
// followed by what only built-in codecs fill in), and the codec object made for each sound or
// pooled codec unit, which begins with the state handed to every callback.
#ifndef ZAVI_CODEC_DESCRIPTION_H
#define ZAVI_CODEC_DESCRIPTION_H

#include "zavi_codec.h"

#include "../foundation/zavi_types.h"

namespace ZAVI
{
class SystemI;
class File;
class Metadata;
class DSPCodecPool;

// The callbacks that only the full description carries (zavi_codec.h says what each does).
typedef ZAVI_CODEC_GETCONTEXTINFO_CALLBACK CodecGetContextInfoCallback;
typedef ZAVI_CODEC_POOLINSTANCESETUP_CALLBACK CodecPoolInstanceSetupCallback;
typedef ZAVI_CODEC_POOLINSTANCERESET_CALLBACK CodecPoolInstanceResetCallback;
typedef ZAVI_CODEC_RESET_CALLBACK CodecResetCallback;
typedef ZAVI_CODEC_CANPOINT_CALLBACK CodecCanPointCallback;
typedef ZAVI_CODEC_GETMUSICNUMCHANNELS_CALLBACK CodecGetMusicNumChannelsCallback;
typedef ZAVI_CODEC_SETMUSICCHANNELVOLUME_CALLBACK CodecSetMusicChannelVolumeCallback;
typedef ZAVI_CODEC_GETMUSICCHANNELVOLUME_CALLBACK CodecGetMusicChannelVolumeCallback;
typedef ZAVI_CODEC_UPDATEMUSIC_CALLBACK CodecUpdateMusicCallback;
typedef ZAVI_CODEC_SETMUSICSPEED_CALLBACK CodecSetMusicSpeedCallback;
typedef ZAVI_CODEC_GETMUSICSPEED_CALLBACK CodecGetMusicSpeedCallback;
typedef ZAVI_CODEC_GETCODECSETUP_CALLBACK CodecGetCodecSetupCallback;

// Declares, inside a codec class, the four callbacks that every codec of a sound file gives:
// open, close, read and set-position. The class defines them as its static members.
#define ZAVI_CODEC_FILE_CALLBACKS                                                                                      \
    static ZAVI_RESULT ZAVI_CALL openInternal(ZAVI_CODEC_STATE *codec, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *info);  \
    static ZAVI_RESULT ZAVI_CALL closeInternal(ZAVI_CODEC_STATE *codec);                                               \
    static ZAVI_RESULT ZAVI_CALL readInternal(ZAVI_CODEC_STATE *codec, void *buffer, unsigned int samples,             \
                                              unsigned int *read);                                                     \
    static ZAVI_RESULT ZAVI_CALL setPositionInternal(ZAVI_CODEC_STATE *codec, int subsound, unsigned int position,     \
                                                     ZAVI_TIMEUNIT unit)

// The description the engine keeps: the host's record, then the engine's own fields.
struct CodecDescriptionEx : ZAVI_CODEC_DESCRIPTION
{
    CodecDescriptionEx() : ZAVI_CODEC_DESCRIPTION() {}
    // The full record of a plug-in library, field by field; the slots it says are never read
    // stay behind, and the handle is the factory's to give.
    explicit CodecDescriptionEx(const ZAVI_CODEC_DESCRIPTION_EX &published)
        : ZAVI_CODEC_DESCRIPTION(published.base), type(published.type), objectSize(published.size),
          poolKind(published.poolkind), reset(published.reset), canpoint(published.canpoint),
          getmusicnumchannels(published.getmusicnumchannels), setmusicchannelvolume(published.setmusicchannelvolume),
          getmusicchannelvolume(published.getmusicchannelvolume), updatemusic(published.updatemusic),
          setmusicspeed(published.setmusicspeed), getmusicspeed(published.getmusicspeed),
          getcodecsetup(published.getcodecsetup), getcontextinfo(published.getcontextinfo),
          poolinstancesetup(published.poolinstancesetup), poolinstancereset(published.poolinstancereset)
    {}

    uint32_t type = 0;       // ZAVI_SOUND_TYPE; 0 for a host's codec
    uint32_t objectSize = 0; // bytes of the codec object; at least sizeof(Codec)
    uint32_t handle = 0;     // plug-in handle from the factory
    uint32_t poolKind = 0;   // DSPCodecPoolKind; 0 none
    CodecResetCallback reset = nullptr;
    CodecCanPointCallback canpoint = nullptr;
    CodecGetMusicNumChannelsCallback getmusicnumchannels = nullptr;
    CodecSetMusicChannelVolumeCallback setmusicchannelvolume = nullptr;
    CodecGetMusicChannelVolumeCallback getmusicchannelvolume = nullptr;
    CodecUpdateMusicCallback updatemusic = nullptr;
    CodecSetMusicSpeedCallback setmusicspeed = nullptr;
    CodecGetMusicSpeedCallback getmusicspeed = nullptr;
    CodecGetCodecSetupCallback getcodecsetup = nullptr;
    CodecGetContextInfoCallback getcontextinfo = nullptr;
    CodecPoolInstanceSetupCallback poolinstancesetup = nullptr;
    CodecPoolInstanceResetCallback poolinstancereset = nullptr;
};

// Codec flags; bits from 0x10000 up are the codecs' own.
enum CodecFlags : uint32_t
{
    kCodecReadStopsAtLength = 0x1, // lengthpcm is exact: reading stops there
    kCodecFromBank = 0x2,          // the data comes from a sample bank
    kCodecResyncNextFrame = 0x4,   // the next frame read resynchronises after a seek
    kCodecPooled = 0x100,          // a decoding instance of a codec pool
    kCodecPoolInstanceSetUp = 0x200,
    kCodecSeeksWithoutFile = 0x400,
};
constexpr uint32_t kCodecModeKeptByPool = 0x4000;

// The codec object. The state comes first: callbacks get &mState and find the object from it.
// Made zero-filled by the plug-in factory; a codec's own fields follow in its subclass.
class Codec
{
public:
    Codec() = default;
    Codec(const Codec &) = delete;
    Codec &operator=(const Codec &) = delete;

    static Codec *fromState(ZAVI_CODEC_STATE *state) { return reinterpret_cast<Codec *>(state); }
    ZAVI_CODEC_STATE *state() { return &mState; }

    // The wave format of a subsound through the description's getwaveformat (the default when
    // it has none).
    ZAVI_RESULT getWaveFormat(int32_t index, ZAVI_CODEC_WAVEFORMAT *format);
    // The length of the current subsound; raw bytes come from its wave format, other units
    // from the getlength callback (ZAVI_ERR_NOT_SUPPORTED without one).
    ZAVI_RESULT getLength(uint32_t *length, ZAVI_TIMEUNIT unit);
    // The position; raw bytes from the file, other declared units from the callback, else
    // ZAVI_ERR_NOT_SUPPORTED.
    ZAVI_RESULT getPosition(uint32_t *position, ZAVI_TIMEUNIT unit);
    // Seeks a subsound (negative: the current one) to a position in any time unit, converting
    // it to one the codec declares and decoding away the part of a block before it.
    ZAVI_RESULT setPosition(int32_t subsound, uint32_t position, ZAVI_TIMEUNIT unit);
    // Decodes frames PCM frames into buffer (null: decode and drop); frames read in *read.
    // ZAVI_ERR_FILE_EOF when the data ended (the frames read are valid).
    ZAVI_RESULT read(void *buffer, uint32_t frames, uint32_t *read);
    // The part of a read that goes through the block buffer: refills it once it is used up and
    // copies out up to remaining frames of it (out null: drops them), their count in *took.
    ZAVI_RESULT readThroughBlock(uint8_t *out, uint32_t remaining, size_t frameBytes, uint32_t *took);
    // Releases the sub-codec, closes the codec, closes and frees its file and frees its buffers
    // and tags; with freeMemory the object itself goes too.
    ZAVI_RESULT release(bool freeMemory);
    // For a codec that read everything it needs at open: closes the file and lets go of it,
    // marking the codec as one that seeks without a file; sound creation then frees the file
    // object. Only a stream needs this: a sample's file is closed by sound creation anyway.
    ZAVI_RESULT closeFileAfterOpen();

    // Adds or, with unique, updates a tag; the tag list is made on first use.
    ZAVI_RESULT addMetaData(ZAVI_TAGTYPE tagType, const char *name, const void *data, uint32_t dataLength,
                            ZAVI_TAGDATATYPE dataType, bool unique);
    // Pulls new tags of the file (a net stream's titles) into the tag list; the file's answer,
    // ZAVI_ERR_TAG_NOT_FOUND for a file without tags of its own.
    ZAVI_RESULT getMetadataFromFile();
    // Takes over a list of tags (the tag reader's), merging it into the codec's own.
    ZAVI_RESULT mergeMetadata(Metadata *source);

    // Made by sound creation after a successful open: the PCM block buffer of frames frames of
    // frameBytes bytes (16-byte aligned; ZAVI_ERR_OUT_OF_MEMORY when the size does not fit 32
    // bits), and the context memory of a decoding instance.
    ZAVI_RESULT allocateBlockBuffer(uint32_t frames, uint32_t frameBytes);
    ZAVI_RESULT allocateContextMemory(uint32_t bytes, ZAVI_MEMORY_TYPE memoryType);
    // Empties the decoded block buffer, so that the next read decodes afresh.
    void clearBlockBuffer();

    // The getwaveformat of codecs that give none: the state's table.
    static ZAVI_RESULT ZAVI_CALL defaultGetWaveFormat(ZAVI_CODEC_STATE *codec, int index,
                                                      ZAVI_CODEC_WAVEFORMAT *waveformat);

    ZAVI_CODEC_STATE mState = {};
    SystemI *mSystem = nullptr;
    uint32_t mType = 0; // ZAVI_SOUND_TYPE, written by open
    uint32_t mFlags = 0;
    CodecDescriptionEx mDescription;
    uint32_t mFileStart = 0;        // file position where the codec's data begins; the file services count from it
    int32_t mSubsound = 0;          // the current subsound
    Codec *mSubCodec = nullptr;     // decodes the payload of a bank
    void *mContextMemory = nullptr; // a decoding instance's memory, 16-byte aligned
    ZAVI_CODEC_WAVEFORMAT *mSubCodecWaveFormat = nullptr;
    uint8_t *mBlockBuffer = nullptr; // decoded PCM block, 16-byte aligned
    uint32_t mBlockBufferFrames = 0;
    uint32_t mBlockBufferTaken = 0; // frames of the block already copied out
    uint32_t mBlockBufferFill = 0;  // frames the block holds
    uint32_t mMode = 0;             // the mode the codec was opened with
    uint32_t mOriginalMode = 0;     // the mode as the caller gave it
    Metadata *mMetadata = nullptr;
    File *mFile = nullptr;
    // The pool the channels playing this codec's sample take their units from; null: the system's.
    DSPCodecPool *mPlayPool = nullptr;
};

// The PCM format of whole-byte integer samples of a bit depth; ZAVI_SOUND_FORMAT_NONE for others.
inline ZAVI_SOUND_FORMAT pcmFormatOfBits(int64_t bits)
{
    switch (bits)
    {
    case 8: return ZAVI_SOUND_FORMAT_PCM8;
    case 16: return ZAVI_SOUND_FORMAT_PCM16;
    case 24: return ZAVI_SOUND_FORMAT_PCM24;
    case 32: return ZAVI_SOUND_FORMAT_PCM32;
    default: return ZAVI_SOUND_FORMAT_NONE;
    }
}

// The description of a built-in codec as every one of them starts it: version 1.1.0, opened as
// a sample, seeking in PCM samples, and the callbacks given (any of them may be null); the rest
// stays empty for the codec to add.
inline CodecDescriptionEx builtInCodecDescription(const char *name, ZAVI_SOUND_TYPE type, uint32_t objectSize,
                                                  ZAVI_CODEC_OPEN_CALLBACK open, ZAVI_CODEC_CLOSE_CALLBACK close,
                                                  ZAVI_CODEC_READ_CALLBACK read,
                                                  ZAVI_CODEC_SETPOSITION_CALLBACK setposition)
{
    CodecDescriptionEx description;
    description.apiversion = ZAVI_CODEC_PLUGIN_VERSION;
    description.name = name;
    description.version = 0x10100;
    description.defaultasstream = 0;
    description.timeunits = ZAVI_TIMEUNIT_PCM;
    description.open = open;
    description.close = close;
    description.read = read;
    description.setposition = setposition;
    description.type = type;
    description.objectSize = objectSize;
    return description;
}

} // namespace ZAVI

#endif
