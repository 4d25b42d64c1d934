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

// What one pooled instance of the codec needs: instance memory bytes, the block length in PCM
// frames (below 2: the DSP block length; 0xFFFFFFFF: no resample buffer), the decoded format and
// the memory type. codec may be null (the pool asks before any instance exists).
typedef ZAVI_RESULT(ZAVI_CALL *CodecGetContextInfoCallback)(ZAVI_CODEC_STATE *codec, int maxChannels,
                                                            unsigned int *instanceBytes, unsigned int *blockLength,
                                                            ZAVI_SOUND_FORMAT *format, ZAVI_MEMORY_TYPE *memoryType,
                                                            void *context);
// Sets a pooled instance up for one sound, and tears that down again.
typedef ZAVI_RESULT(ZAVI_CALL *CodecPoolInstanceSetupCallback)(ZAVI_CODEC_STATE *codec, int channels, int frequency,
                                                               int subsound, void *instanceMemory,
                                                               ZAVI_CODEC_STATE *soundCodec, void *context);
typedef ZAVI_RESULT(ZAVI_CALL *CodecPoolInstanceResetCallback)(ZAVI_CODEC_STATE *codec, void *context);
typedef ZAVI_RESULT(ZAVI_CALL *CodecResetCallback)(ZAVI_CODEC_STATE *codec);

// The description the engine keeps: the host's record, then the engine's own fields.
struct CodecDescriptionEx : ZAVI_CODEC_DESCRIPTION
{
    CodecDescriptionEx() : ZAVI_CODEC_DESCRIPTION{} {}

    uint32_t type = 0;
    uint32_t objectSize = 0;  // bytes of the codec object; at least sizeof(Codec)
    void *library = nullptr;
    uint32_t handle = 0;      // plug-in handle from the factory
    uint32_t poolKind = 0;    // DSPCodecPoolKind; 0 none
    CodecResetCallback reset = nullptr;
    CodecGetContextInfoCallback getcontextinfo = nullptr;
    CodecPoolInstanceSetupCallback poolinstancesetup = nullptr;
    CodecPoolInstanceResetCallback poolinstancereset = nullptr;
};

// Codec flags.
enum CodecFlags : uint32_t
{
    kCodecReadStopsAtLength = 0x1,
    kCodecPooled = 0x100,
    kCodecPoolInstanceSetUp = 0x200,
};
constexpr uint32_t kCodecModeKeptByPool = 0x4000;

// The codec object. The state comes first: callbacks get &mState and find the object from it.
class Codec
{
public:
    Codec() = default;
    Codec(const Codec &) = delete;
    Codec &operator=(const Codec &) = delete;

    static Codec *fromState(ZAVI_CODEC_STATE *state) { return reinterpret_cast<Codec *>(state); }
    ZAVI_CODEC_STATE *state() { return &mState; }

    // Decodes frames PCM frames into buffer; frames read in *read. ZAVI_ERR_FILE_EOF when the
    // data ended (the frames read are valid).
    ZAVI_RESULT read(void *buffer, uint32_t frames, uint32_t *read);
    // Seeks a subsound to a position in a time unit.
    ZAVI_RESULT setPosition(int32_t subsound, uint32_t position, ZAVI_TIMEUNIT unit);
    // Empties the decoded block buffer.
    void clearBlockBuffer();

    // The getwaveformat of codecs that give none: the state's table.
    static ZAVI_RESULT ZAVI_CALL defaultGetWaveFormat(ZAVI_CODEC_STATE *codec, int index,
                                                      ZAVI_CODEC_WAVEFORMAT *waveformat);

    ZAVI_CODEC_STATE mState = {};
    CodecDescriptionEx mDescription;
    SystemI *mSystem = nullptr;
    uint32_t mFlags = 0;
    uint32_t mMode = 0;
    File *mFile = nullptr;
    uint32_t mFileStart = 0; // where the codec's data begins in mFile (embedded data)
    uint8_t *mBlockBuffer = nullptr; // decoded PCM block
    uint32_t mBlockBufferBytes = 0;
    uint32_t mBlockBufferFill = 0;
};

} // namespace ZAVI

#endif
