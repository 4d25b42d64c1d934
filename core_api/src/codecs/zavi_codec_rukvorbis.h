// zavi_codec_rukvorbis.h: the Vorbis subsounds of sample banks. A bank holds Vorbis I audio
// packets without Ogg framing, each after its 16-bit byte count, and names the setup header they
// need by its CRC-32, which the compiled-in table of setup headers resolves. Each distinct set-up
// is unpacked once per process and shared, counted, by every bank and decoding instance. The codec
// opens no file itself: it is the decoder of a bank's Vorbis subsounds, and the codec of the
// Vorbis codec pool that decodes compressed samples while they play.
#ifndef ZAVI_CODEC_RUKVORBIS_H
#define ZAVI_CODEC_RUKVORBIS_H

#include "zavi_codec_description.h"

#include "vorbis/zavi_vorbis_decoder.h"

namespace ZAVI
{
class CodecVorbis : public Codec
{
public:
    static const CodecDescriptionEx *getDescriptionEx();

    // Takes a reference on the set-up with this hash unpacked for this channel count, unpacking
    // it on first use. ZAVI_ERR_FILE_VERSION for a hash that the table does not hold.
    static ZAVI_RESULT addCodecSetup(uint32_t channels, uint32_t frequency, uint32_t hash);
    // Drops a reference that addCodecSetup took; the last one frees the set-up.
    static ZAVI_RESULT releaseCodecSetup(uint32_t hash, uint32_t channels);

    // Read writes exactly samples interleaved float frames unless the data ends or a packet fails.
    ZAVI_CODEC_FILE_CALLBACKS;
    // Instance memory of 6144 bytes a channel and the decoder's head; any block length; float.
    static ZAVI_RESULT ZAVI_CALL getContextInfo(ZAVI_CODEC_STATE *codec, int maxChannels, unsigned int *instanceBytes,
                                                unsigned int *blockLength, ZAVI_SOUND_FORMAT *format,
                                                ZAVI_MEMORY_TYPE *memoryType, void *context);
    // Binds the codec to a subsound of the bank codec source, whose set-up chunk names the
    // set-up and carries the seek table.
    static ZAVI_RESULT ZAVI_CALL resetDecoder(ZAVI_CODEC_STATE *codec, int channels, int frequency, int subsound,
                                              void *instanceMemory, ZAVI_CODEC_STATE *source, void *context);

    VorbisSetupContext mContext;
    VorbisDecoder *mDecoder; // in the instance memory
    uint32_t mHash;
    const uint8_t *mSeekTable; // 8-byte entries: sample position, byte offset of the packet
    uint32_t mSeekEntries;
    uint8_t *mPacketBuffer; // for files that hand out no bytes in place; made on first need

private:
    // Decodes the next packet; with out, copies up to *left frames of its output there.
    ZAVI_RESULT decodeNextPacket(float *out, uint32_t *done, uint32_t *left);
    // From the packet at the file's position, whose first sample is s: follows the block sizes,
    // reading only the first bytes of each packet, up to the packet whose output would reach the
    // position. Leaves the file at that packet, *first at the sample its output starts with.
    ZAVI_RESULT findStopPacket(uint32_t position, uint32_t s, uint32_t *first);
    // Decodes from sample q on and drops what lies before the position.
    ZAVI_RESULT dropUntil(uint32_t q, uint32_t position);
    uint32_t channels() const;
};

} // namespace ZAVI

#endif
