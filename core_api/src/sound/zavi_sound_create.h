// zavi_sound_create.h: what the steps of sound creation hand each other: the checked copy of the
// host's create info, the objects made so far (released together by one failure path), and what
// the sample, stream and playlist builders are given.
#ifndef ZAVI_SOUND_CREATE_H
#define ZAVI_SOUND_CREATE_H

#include "zavi_codec.h"
#include "zavi_common.h"

#include "../foundation/zavi_types.h"

namespace ZAVI
{
class SystemI;
class SoundI;
class File;
class Codec;
class Metadata;

// The host's create info copied into a full record; a single inclusion index becomes a list of
// one that points into the copy.
struct CreateInfoCopy
{
    ZAVI_CREATESOUNDEXINFO info;
    int single = 0;
    bool given = false;
};

// ZAVI_ERR_BAD_PARAMETER for a cbsize outside 4..224 or not a multiple of 4, and for negative
// counts or thread index.
ZAVI_RESULT checkCreateInfo(const ZAVI_CREATESOUNDEXINFO *exinfo, CreateInfoCopy *copy);

// What creation owns until a sound takes it. A sound that takes the codec takes its file too.
struct CreationParts
{
    File *file = nullptr;
    Codec *codec = nullptr;
    Metadata *tags = nullptr;     // the tag scan's list, until the codec merges it
    SoundI **subSounds = nullptr; // until a parent holds the array
    void releaseAll();
};

struct BuildRequest
{
    Codec *codec = nullptr;
    ZAVI_MODE mode = 0;
    ZAVI_CREATESOUNDEXINFO *exinfo = nullptr;
    ZAVI_CODEC_WAVEFORMAT initial = {};
    int32_t numSubSounds = 0;
    int32_t maxChannels = 0;
    int32_t maxFrequency = 0;
    uint32_t streamBufferSize = 0;
    uint32_t streamBufferUnit = 0;
    SoundI *shell = nullptr;      // the non-blocking sound to fill, or none
    const void *memory = nullptr; // the block of the memory modes
};

// The builders: each makes its sound from the accepted codec, and on failure releases what it
// made, leaving the codec and the subsound array to the parts.
ZAVI_RESULT buildSample(SystemI *system, const BuildRequest &request, CreationParts *parts, SoundI **sound);
ZAVI_RESULT buildStream(SystemI *system, const BuildRequest &request, CreationParts *parts, SoundI **sound);
ZAVI_RESULT buildPlaylist(SystemI *system, const BuildRequest &request, CreationParts *parts, SoundI **sound);

// The steps of the road after the file is made (zavi_sound_create.cpp).
ZAVI_RESULT openSoundFromFile(SystemI *system, const void *data, ZAVI_MODE mode, ZAVI_MODE firstMode,
                              uint32_t streamBufferSize, uint32_t streamBufferUnit, ZAVI_CREATESOUNDEXINFO *exinfo,
                              SoundI *shell, CreationParts *parts, SoundI **sound);
ZAVI_RESULT scanTags(SystemI *system, File *file, ZAVI_MODE mode, ZAVI_MODE firstMode, ZAVI_CREATESOUNDEXINFO *exinfo,
                     Metadata **tags);
// Stream clears the sample kinds, a compressed sample clears the plain one, 2D clears the 3D-only
// bits and a 3D-only bit implies 3D.
ZAVI_MODE normaliseMode(ZAVI_MODE mode);

// The codec to try first for a file name, by its extension; 0 when none.
ZAVI_SOUND_TYPE soundTypeFromExtension(const char *name);
// The sound type of a sample bank's payload from the bank's compression mode.
ZAVI_SOUND_TYPE getSoundTypeFromRUKMode(uint32_t compressionMode);

} // namespace ZAVI

#endif
