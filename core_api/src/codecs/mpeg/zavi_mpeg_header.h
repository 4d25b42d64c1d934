// zavi_mpeg_header.h: the 4-byte MPEG audio frame header: which frames this decoder takes (layers
// II and III of MPEG-1, MPEG-2 at the lower rates and MPEG-2.5; no free format), and what they say.
#ifndef ZAVI_MPEG_HEADER_H
#define ZAVI_MPEG_HEADER_H

#include "../../foundation/zavi_types.h"

namespace ZAVI::MPEG
{
enum ChannelMode : uint8_t
{
    kModeStereo = 0,
    kModeJointStereo = 1,
    kModeDualChannel = 2,
    kModeSingleChannel = 3,
};

// The largest frame, in bytes after the header, that any accepted header gives room for.
constexpr uint32_t kMaxFrameData = 1792;
constexpr uint32_t kMinFrameData = 16;
constexpr uint32_t kHeaderBytes = 4;
constexpr uint32_t kMaxSamplesPerFrame = 1152;

struct FrameHeader
{
    uint8_t layer = 0; // 2 or 3
    bool lsf = false;  // MPEG-2 or MPEG-2.5: half the samples per layer III frame
    bool mpeg25 = false;
    bool crc = false; // 16 bits of check word follow the header (skipped, not checked)
    bool padding = false;
    uint8_t bitrateIndex = 0;
    uint8_t rateIndex = 0; // 0..8: 44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000
    ChannelMode mode = kModeStereo;
    uint8_t modeExtension = 0;
    uint32_t bitrate = 0;     // kbit/s
    uint32_t rate = 0;        // Hz
    uint32_t channels = 0;    // 1 or 2
    uint32_t frameLength = 0; // bytes after the header
    uint32_t samplesPerFrame = 0;
};

// What the frame's surroundings demand of it.
struct HeaderRules
{
    // Frames of a sound bank: layer II takes every bit-rate and mode pairing, and frames are
    // padded (see lengthToRead).
    bool bankData = false;
    // The sound's channel count; 0 while it is not known. A frame's own may differ from it.
    uint32_t soundChannels = 0;
};

// Checks the header bytes h[0..3] and fills `out`. ZAVI_ERR_FORMAT for a header that is not taken:
// no sync, layer I or a reserved layer, reserved version, rate or bit rate, free format, a layer II
// mode extension outside joint stereo, or outside banks a layer II bit-rate and mode pairing that
// the standard does not allow.
ZAVI_RESULT parseHeader(const uint8_t *h, const HeaderRules &rules, FrameHeader &out);

// The bytes to read after the header for a frame of `frameLength` in bank data, where frames are
// padded: layer III to whole 4-byte words, the frames of sounds of more than two channels to
// whole 16-byte units of the larger of this and the previous frame (`previousLength`, negative
// when there is none). Outside banks the frame length itself.
uint32_t lengthToRead(const FrameHeader &header, const HeaderRules &rules, int32_t previousLength);

} // namespace ZAVI::MPEG

#endif
