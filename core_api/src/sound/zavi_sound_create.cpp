// zavi_sound_create.cpp: the road from a name, a memory block or the host's callbacks to a sound:
// the argument checks, the file, the tag scan, the codec probe and the naming. The sample, stream
// and playlist are built in zavi_sound_build.cpp; background opens are queued in
// zavi_nonblocking.cpp. Creation takes no main lock: only the locks of what it links.
#include "../system/zavi_systemi.h"

#include "../codecs/zavi_codec_description.h"
#include "../codecs/zavi_codec_tag.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_file_kinds.h"
#include "../foundation/zavi_handle.h"
#include "../dsp/zavi_dsp_codecpool.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_string.h"
#include "../profiler/zavi_file_remote.h"
#include "../system/zavi_plugin_factory.h"
#include "zavi_file_net.h"
#include "zavi_metadata.h"
#include "zavi_nonblocking.h"
#include "zavi_sound_create.h"
#include "zavi_soundi.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr int32_t kMaxExinfoBytes = int32_t(sizeof(ZAVI_CREATESOUNDEXINFO));
constexpr uint32_t kMemoryModes = ZAVI_OPENMEMORY | ZAVI_OPENMEMORY_POINT;
// No path or address is this long; a name is read no further.
constexpr size_t kLongestName = 65535;
constexpr char kRemotePrefix[] = ZAVI_REMOTE_FILE_PREFIX;

// Which codec to try first for a file name's extension.
struct ExtensionRow
{
    ZAVI_SOUND_TYPE type;
    std::array<const char *, 5> extensions;
};

constexpr std::array<ExtensionRow, 17> kExtensions = {{
    {ZAVI_SOUND_TYPE_AIFF, {"AIF", "AIFF"}},
    {ZAVI_SOUND_TYPE_ASF, {"WMA", "ASF", "WMV"}},
    {ZAVI_SOUND_TYPE_DLS, {"DLS"}},
    {ZAVI_SOUND_TYPE_FLAC, {"FLAC"}},
    {ZAVI_SOUND_TYPE_RUK, {"RUK"}},
    {ZAVI_SOUND_TYPE_IT, {"IT"}},
    {ZAVI_SOUND_TYPE_MIDI, {"MID"}},
    {ZAVI_SOUND_TYPE_MOD, {"MOD"}},
    {ZAVI_SOUND_TYPE_MPEG, {"MP2", "MP3"}},
    {ZAVI_SOUND_TYPE_OGGVORBIS, {"OGG"}},
    {ZAVI_SOUND_TYPE_PLAYLIST, {"ASX", "PLS", "M3U", "WAX"}},
    {ZAVI_SOUND_TYPE_RAW, {"RAW"}},
    {ZAVI_SOUND_TYPE_S3M, {"S3M"}},
    {ZAVI_SOUND_TYPE_WAV, {"WAV"}},
    {ZAVI_SOUND_TYPE_XM, {"XM"}},
    {ZAVI_SOUND_TYPE_XMA, {"XMA"}},
    {ZAVI_SOUND_TYPE_AT9, {"AT9"}},
}};

bool hasPrefix(const char *name, const char *prefix)
{
    const int length = int(std::strlen(prefix));
    return ZAVI_strnicmp(name, prefix, length) == 0;
}

// A memory file that owns a copy of the host's block, for sounds that keep reading it after
// createSound has returned.
class CopiedMemoryFile : public MemoryFile
{
public:
    ~CopiedMemoryFile() override { ZAVI_Memory_Free(mCopy); }
    uint8_t *mCopy = nullptr;
};

void closeFile(File *file)
{
    if (file)
    {
        file->close();
        ZAVI_DELETE(file);
    }
}

// Releases a codec that the creation still owns, without touching the file it was given.
void releaseProbedCodec(Codec *codec)
{
    if (codec)
    {
        codec->mFile = nullptr;
        if (codec->mSubCodec)
        {
            codec->mSubCodec->mFile = nullptr;
        }
        codec->release(true);
    }
}

// A sample bank's payload decoder: the codec of the bank's pool kind, reading the bank's file
// from the subsound's data with a wave format record of its own, which the bank keeps current.
ZAVI_RESULT createBankDecoder(PluginFactory *factory, Codec *bank, const ZAVI_CODEC_WAVEFORMAT &initial)
{
    Codec *decoder = nullptr;
    ZAVI_CHECK(factory->createCodec(SystemI::bankDecoderCodec(int32_t(bank->mDescription.poolKind)), &decoder));
    decoder->mSubCodecWaveFormat =
        static_cast<ZAVI_CODEC_WAVEFORMAT *>(ZAVI_Memory_Calloc(uint32_t(sizeof(ZAVI_CODEC_WAVEFORMAT))));
    if (!decoder->mSubCodecWaveFormat)
    {
        decoder->release(true);
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    *decoder->mSubCodecWaveFormat = initial;
    decoder->mState.waveformat = decoder->mSubCodecWaveFormat;
    decoder->mFile = bank->mFile;
    decoder->mType = bank->mType;
    decoder->mFlags = bank->mFlags;
    decoder->mMode = bank->mMode;
    decoder->mOriginalMode = bank->mOriginalMode;
    decoder->mSystem = bank->mSystem;
    bank->mSubCodec = decoder;
    return ZAVI_OK;
}

void logCreateInfo(const ZAVI_CREATESOUNDEXINFO &info)
{
    auto line = [](const char *format, auto value) {
        ZAVI_LOG(ZAVI_DEBUG_LOG, "System", "createSoundInternal", format, value);
    };
    // Each field that is set, on a line of its own; never the key itself.
#define ZAVI_LOG_FIELD(text, field, cast)                                                                              \
    if (info.field)                                                                                                    \
    {                                                                                                                  \
        line(text, cast(info.field));                                                                                  \
    }
    ZAVI_LOG_FIELD("exinfo->cbsize             = %d\n", cbsize, int)
    ZAVI_LOG_FIELD("exinfo->length             = %u\n", length, unsigned)
    ZAVI_LOG_FIELD("exinfo->fileoffset         = %u\n", fileoffset, unsigned)
    ZAVI_LOG_FIELD("exinfo->numchannels        = %d\n", numchannels, int)
    ZAVI_LOG_FIELD("exinfo->defaultfrequency   = %d\n", defaultfrequency, int)
    ZAVI_LOG_FIELD("exinfo->format             = %d\n", format, int)
    ZAVI_LOG_FIELD("exinfo->decodebuffersize   = %u\n", decodebuffersize, unsigned)
    ZAVI_LOG_FIELD("exinfo->initialsubsound    = %d\n", initialsubsound, int)
    ZAVI_LOG_FIELD("exinfo->numsubsounds       = %d\n", numsubsounds, int)
    ZAVI_LOG_FIELD("exinfo->inclusionlist      = %p\n", inclusionlist, (const void *))
    ZAVI_LOG_FIELD("exinfo->inclusionlistnum   = %d\n", inclusionlistnum, int)
    ZAVI_LOG_FIELD("exinfo->pcmreadcallback    = %p\n", pcmreadcallback, reinterpret_cast<const void *>)
    ZAVI_LOG_FIELD("exinfo->pcmsetposcallback  = %p\n", pcmsetposcallback, reinterpret_cast<const void *>)
    ZAVI_LOG_FIELD("exinfo->nonblockcallback   = %p\n", nonblockcallback, reinterpret_cast<const void *>)
    ZAVI_LOG_FIELD("exinfo->dlsname            = %s\n", dlsname, (const char *))
    if (info.encryptionkey)
    {
        line("exinfo->encryptionkey      = %s\n", "(set)");
    }
    ZAVI_LOG_FIELD("exinfo->maxpolyphony       = %d\n", maxpolyphony, int)
    ZAVI_LOG_FIELD("exinfo->userdata           = %p\n", userdata, (const void *))
    ZAVI_LOG_FIELD("exinfo->suggestedsoundtype = %d\n", suggestedsoundtype, int)
    ZAVI_LOG_FIELD("exinfo->useropen           = %p\n", useropen, reinterpret_cast<const void *>)
    ZAVI_LOG_FIELD("exinfo->userclose          = %p\n", userclose, reinterpret_cast<const void *>)
    ZAVI_LOG_FIELD("exinfo->userread           = %p\n", userread, reinterpret_cast<const void *>)
    ZAVI_LOG_FIELD("exinfo->userseek           = %p\n", userseek, reinterpret_cast<const void *>)
    ZAVI_LOG_FIELD("exinfo->userasyncread      = %p\n", userasyncread, reinterpret_cast<const void *>)
    ZAVI_LOG_FIELD("exinfo->userasynccancel    = %p\n", userasynccancel, reinterpret_cast<const void *>)
    ZAVI_LOG_FIELD("exinfo->fileuserdata       = %p\n", fileuserdata, (const void *))
    ZAVI_LOG_FIELD("exinfo->channelorder       = %d\n", channelorder, int)
    ZAVI_LOG_FIELD("exinfo->initialsoundgroup  = %p\n", initialsoundgroup, (const void *))
    ZAVI_LOG_FIELD("exinfo->initialseekposition = %u\n", initialseekposition, unsigned)
    ZAVI_LOG_FIELD("exinfo->initialseekpostype = %u\n", initialseekpostype, unsigned)
    ZAVI_LOG_FIELD("exinfo->ignoresetfilesystem = %d\n", ignoresetfilesystem, int)
    ZAVI_LOG_FIELD("exinfo->audioqueuepolicy    = %u\n", audioqueuepolicy, unsigned)
    ZAVI_LOG_FIELD("exinfo->minmidigranularity  = %u\n", minmidigranularity, unsigned)
#undef ZAVI_LOG_FIELD
}

// Names a sound from its title tag, converting the tag's text to UTF-8.
bool nameFromTitle(SoundI *sound, Metadata *tags)
{
    static const char *const kTitles[] = {"TIT2", "TT2", "TITLE"};
    for (const char *title : kTitles)
    {
        ZAVI_TAG tag;
        if (!tags || tags->getTag(title, 0, &tag) != ZAVI_OK || !tag.data)
        {
            continue;
        }
        if (tag.datatype != ZAVI_TAGDATATYPE_STRING_UTF16 && tag.datatype != ZAVI_TAGDATATYPE_STRING_UTF16BE &&
            tag.datatype != ZAVI_TAGDATATYPE_STRING_UTF8 && tag.datatype != ZAVI_TAGDATATYPE_STRING)
        {
            return false;
        }
        if (sound->allocNameBuffer() != ZAVI_OK)
        {
            return false;
        }
        char *name = sound->mNameBuffer;
        switch (tag.datatype)
        {
        case ZAVI_TAGDATATYPE_STRING_UTF16:
        case ZAVI_TAGDATATYPE_STRING_UTF16BE:
            ZAVI_strfromutf16(name, kSoundNameBytes, tag.data, tag.datalen,
                              tag.datatype == ZAVI_TAGDATATYPE_STRING_UTF16BE);
            break;
        case ZAVI_TAGDATATYPE_STRING_UTF8:
            std::memcpy(name, tag.data, std::min<size_t>(tag.datalen, kSoundNameBytes - 1));
            name[std::min<size_t>(tag.datalen, kSoundNameBytes - 1)] = 0;
            break;
        default:
        {
            // Latin-1 text of the tag's own length, which need not carry a terminator.
            char latin[kSoundNameBytes];
            const size_t length = std::min<size_t>(tag.datalen, kSoundNameBytes - 1);
            std::memcpy(latin, tag.data, length);
            latin[length] = 0;
            ZAVI_strfromlatin1(name, kSoundNameBytes, latin);
            break;
        }
        }
        // Reading the tag cleared its updated mark; the host has not seen it yet.
        tags->add(tag.type, tag.name, tag.data, tag.datalen, tag.datatype, true);
        return true;
    }
    return false;
}

void nameFromFile(SoundI *sound, const char *name)
{
    // A net name's credentials never become part of the sound's name.
    char shown[kLoggedNameBytes];
    const char *path = ZAVI_strhideuserinfo(name, shown, int(sizeof(shown)));
    const char *base = path;
    for (const char *c = path; *c; c++)
    {
        if (*c == '/' || *c == '\\')
        {
            base = c + 1;
        }
    }
    if (sound->allocNameBuffer() == ZAVI_OK)
    {
        ZAVI_strcpy_safe(sound->mNameBuffer, base, kSoundNameBytes);
    }
}

} // namespace

ZAVI_SOUND_TYPE soundTypeFromExtension(const char *name)
{
    const char *dot = name ? ZAVI_strrchr(name, '.') : nullptr;
    if (!dot)
    {
        return ZAVI_SOUND_TYPE_UNKNOWN;
    }
    for (const ExtensionRow &row : kExtensions)
    {
        for (const char *extension : row.extensions)
        {
            if (extension && ZAVI_stricmp(dot + 1, extension) == 0)
            {
                return row.type;
            }
        }
    }
    return ZAVI_SOUND_TYPE_UNKNOWN;
}

ZAVI_SOUND_TYPE getSoundTypeFromRUKMode(uint32_t compressionMode)
{
    switch (compressionMode)
    {
    case 2:
    case 7: return ZAVI_SOUND_TYPE_WAV;
    case 10: return ZAVI_SOUND_TYPE_XMA;
    case 11: return ZAVI_SOUND_TYPE_MPEG;
    case 13: return ZAVI_SOUND_TYPE_AT9;
    case 15: return ZAVI_SOUND_TYPE_VORBIS;
    case 16: return ZAVI_SOUND_TYPE_ZADPCM;
    case 17: return ZAVI_SOUND_TYPE_RUK_MODE17;
    default: return ZAVI_SOUND_TYPE_UNKNOWN;
    }
}

ZAVI_RESULT checkCreateInfo(const ZAVI_CREATESOUNDEXINFO *exinfo, CreateInfoCopy *copy)
{
    std::memset(&copy->info, 0, sizeof(copy->info));
    copy->given = exinfo != nullptr;
    if (!exinfo)
    {
        return ZAVI_OK;
    }
    if (exinfo->cbsize < 4 || exinfo->cbsize > kMaxExinfoBytes || exinfo->cbsize % 4 != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "System", "createSound",
                 "Info has invalid cbsize = %d. Must be set to sizeof(ZAVI_CREATESOUNDEXINFO).\n", exinfo->cbsize);
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Only the bytes the host says it filled are read.
    std::memcpy(&copy->info, exinfo, size_t(exinfo->cbsize));
    ZAVI_CREATESOUNDEXINFO &info = copy->info;
    const uintptr_t list = reinterpret_cast<uintptr_t>(info.inclusionlist);
    if ((list & 1) && info.inclusionlistnum == 0)
    {
        copy->single = int(list >> 1);
        info.inclusionlist = &copy->single;
        info.inclusionlistnum = 1;
    }
    // Negative counts would size allocations and copies, and a negative thread index would
    // index the thread table.
    if (info.numsubsounds < 0 || info.inclusionlistnum < 0 || info.nonblockthreadid < 0 ||
        info.nonblockthreadid >= kAsyncThreads || (info.inclusionlistnum > 0 && !info.inclusionlist))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return ZAVI_OK;
}

// ---- The public entry points ----

ZAVI_RESULT SystemI::createSound(const char *nameOrData, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *exinfo, SoundI **sound)
{
    if (!mInitialized)
    {
        return ZAVI_ERR_NO_INIT_OR_DRIVER;
    }
    if (!sound || (!nameOrData && !(mode & ZAVI_OPENUSER)))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (nameOrData && !(mode & kMemoryModes) && ZAVI_strnlen(nameOrData, kLongestName + 1) > kLongestName)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    CreateInfoCopy copy;
    ZAVI_CHECK(checkCreateInfo(exinfo, &copy));
    ZAVI_CREATESOUNDEXINFO *info = copy.given ? &copy.info : nullptr;
    *sound = nullptr;
    if (mode & ZAVI_NONBLOCKING)
    {
        ZAVI_CHECK(queueNonBlockingSound(nameOrData, mode, info, sound));
        return ZAVI_OK;
    }
    SoundI *made = nullptr;
    ZAVI_CHECK(createSoundInternal(nameOrData, mode, mStreamBufferSize, mStreamBufferUnit, info, &made));
    if (made && info && info->initialsoundgroup)
    {
        SoundGroupI *group = handles().find<SoundGroupI>(info->initialsoundgroup, HandleKind::SoundGroup);
        if (group)
        {
            made->setSoundGroup(group);
        }
    }
    *sound = made;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::createStream(const char *nameOrData, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *exinfo,
                                  SoundI **sound)
{
    return createSound(nameOrData, mode | ZAVI_CREATESTREAM, exinfo, sound);
}

// ---- Files ----

ZAVI_RESULT SystemI::createDiskFile(const char *name, const ZAVI_CREATESOUNDEXINFO *exinfo, File **file,
                                    bool *isNetFile)
{
    if (!file || !isNetFile || !name)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *file = nullptr;
    *isNetFile = false;
    int32_t bufferSize = mFileBufferSize;
    if (exinfo && exinfo->filebuffersize)
    {
        bufferSize = exinfo->filebuffersize == -1 ? 0 : exinfo->filebuffersize;
    }
    if (bufferSize < 0)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const bool ownCallbacks =
        exinfo && !exinfo->ignoresetfilesystem && exinfo->useropen && exinfo->userclose &&
        ((exinfo->userread && exinfo->userseek) || (exinfo->userasyncread && exinfo->userasynccancel));
    const bool systemCallbacks = mFiles.fileSystem.open && !(exinfo && exinfo->ignoresetfilesystem);
    File *made = nullptr;
    if (hasPrefix(name, kRemotePrefix))
    {
        // Served by the profiling peer, through the system's own buffer size.
        made = ZAVI_NEW(RemoteFile, this);
        if (!made)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        bufferSize = mFileBufferSize;
    }
    else if (ownCallbacks || systemCallbacks)
    {
        UserFile *user = ZAVI_NEW(UserFile);
        if (!user)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        FileCallbacks callbacks;
        if (ownCallbacks)
        {
            callbacks.open = exinfo->useropen;
            callbacks.close = exinfo->userclose;
            callbacks.read = exinfo->userread;
            callbacks.seek = exinfo->userseek;
            callbacks.asyncRead = exinfo->userasyncread;
            callbacks.asyncCancel = exinfo->userasynccancel;
        }
        user->setCallbacks(callbacks, exinfo ? exinfo->fileuserdata : nullptr);
        made = user;
    }
    else if (hasPrefix(name, "http://") || hasPrefix(name, "http:\\\\") || hasPrefix(name, "https://") ||
             hasPrefix(name, "https:\\\\") || hasPrefix(name, "mms://") || hasPrefix(name, "mms:\\\\"))
    {
        made = ZAVI_NEW(FileNet);
        if (!made)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        *isNetFile = true;
    }
    else
    {
        made = ZAVI_NEW(DiskFile);
        if (!made)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
    }
    const ZAVI_RESULT result = made->init(&mFiles, 0, uint32_t(bufferSize));
    if (result != ZAVI_OK)
    {
        ZAVI_DELETE(made);
        return ZAVI_TRACE(result);
    }
    *file = made;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::createMemoryFile(File **file)
{
    if (!file)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    MemoryFile *made = ZAVI_NEW(MemoryFile);
    if (!made)
    {
        assertFailed("_memory", __FILE__, __LINE__, "createMemoryFile");
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    made->File::init(&mFiles, 0, 0);
    *file = made;
    return ZAVI_OK;
}

// ---- Codecs ----

namespace
{
// A codec of a kind that the mode does not open: raw data only through the raw codec, host data
// only through the user codec, and neither of those for anything else.
bool refusesMode(uint32_t type, ZAVI_MODE mode)
{
    return mode & ZAVI_OPENRAW    ? type != ZAVI_SOUND_TYPE_RAW
           : mode & ZAVI_OPENUSER ? type != ZAVI_SOUND_TYPE_USER
                                  : (type == ZAVI_SOUND_TYPE_RAW || type == ZAVI_SOUND_TYPE_USER);
}

// An opened codec's first format must say what to decode to; a playlist describes no audio.
ZAVI_RESULT checkDescribedFormat(const Codec *made, uint32_t type, ZAVI_MODE mode, const ZAVI_CODEC_WAVEFORMAT &format)
{
    if (made->mType == ZAVI_SOUND_TYPE_PLAYLIST || type == ZAVI_SOUND_TYPE_PLAYLIST)
    {
        return ZAVI_OK;
    }
    const char *complaint = nullptr;
    if (format.format == ZAVI_SOUND_FORMAT_NONE)
    {
        complaint = "CODEC ERROR : Plugin (%s) did not return a valid format to decode to.\n";
    }
    else if (format.channels == 0)
    {
        complaint = "CODEC ERROR : Plugin (%s) did not return a valid channel count to decode to.\n";
    }
    else if (format.lengthpcm == 0 && !(mode & ZAVI_OPENUSER))
    {
        complaint = "CODEC ERROR : Plugin (%s) did not return a valid length in samples.\n";
    }
    else if (format.frequency == 0)
    {
        complaint = "CODEC ERROR : Plugin (%s) did not return a valid frequency.\n";
    }
    if (!complaint)
    {
        return ZAVI_OK;
    }
    ZAVI_LOG(ZAVI_DEBUG_ERROR, "System", "createCodec", complaint,
             made->mDescription.name ? made->mDescription.name : "");
    return ZAVI_ERR_PLUGIN_ERROR;
}

// Raw and host data: the host describes it, and a frame is a sample of every channel.
ZAVI_RESULT takeHostFormat(Codec *made, ZAVI_MODE mode, const ZAVI_CREATESOUNDEXINFO *exinfo, File *file)
{
    // Sound creation refuses these modes without exinfo before any codec is tried.
    if (!ZAVI_ASSERT(exinfo))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const uint32_t frame = soundSampleBytes(exinfo->format) * uint32_t(exinfo->numchannels);
    if (exinfo->numchannels <= 0 || frame == 0)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_CODEC_WAVEFORMAT *own = made->mState.waveformat;
    if (!own)
    {
        return ZAVI_OK;
    }
    own->format = exinfo->format;
    own->channels = exinfo->numchannels;
    own->frequency = exinfo->defaultfrequency;
    if (mode & ZAVI_OPENUSER)
    {
        own->pcmblocksize = 0;
        own->lengthpcm = exinfo->length / frame;
    }
    else
    {
        uint32_t size = 0;
        file->getSize(&size);
        own->lengthpcm = size / frame;
    }
    return ZAVI_OK;
}

// A compressed sample plays through a pool of codec units of its kind, as many as the settings say.
ZAVI_RESULT registerDecoderPool(SystemI *system, Codec *made)
{
    const uint32_t poolKind = made->mDescription.poolKind;
    const ZAVI_ADVANCEDSETTINGS &settings = system->mAdvancedSettings;
    const int32_t count = poolKind == kCodecPoolMPEG     ? settings.maxMPEGCodecs
                          : poolKind == kCodecPoolADPCM  ? settings.maxADPCMCodecs
                          : poolKind == kCodecPoolVorbis ? settings.maxVorbisCodecs
                                                         : settings.maxZADPCMCodecs;
    const CodecDescriptionEx *decoding = SystemI::poolCodec(int32_t(poolKind));
    return system->DSPCodecPoolRegister(int32_t(poolKind), decoding ? decoding : &made->mDescription,
                                        count ? count : 32, kSoundMaxChannels);
}

// Every subsound must be playable, not only the first one described: the widest channel count
// and the highest rate among them.
ZAVI_RESULT checkSubSounds(Codec *made, int32_t *maxChannels, int32_t *maxFrequency)
{
    const int32_t subsounds = std::max(made->mState.numsubsounds, 1);
    for (int32_t i = 0; i < subsounds; i++)
    {
        ZAVI_CODEC_WAVEFORMAT each = {};
        ZAVI_CHECK(made->getWaveFormat(made->mState.numsubsounds ? i : 0, &each));
        if (made->mType == ZAVI_SOUND_TYPE_PLAYLIST)
        {
            break;
        }
        if (each.channels > kSoundMaxChannels)
        {
            return ZAVI_ERR_TOO_MANY_INPUT_CHANNELS;
        }
        if (each.channels < 1 || each.frequency <= 0)
        {
            return ZAVI_ERR_PLUGIN_ERROR;
        }
        *maxChannels = std::max(*maxChannels, each.channels);
        *maxFrequency = std::max(*maxFrequency, each.frequency);
    }
    return ZAVI_OK;
}

// The PCM block buffer that whole-block codecs decode into (sized in 64 bits), and the context
// memory of a bank's payload decoder, for the widest subsound.
ZAVI_RESULT allocateDecodeMemory(Codec *made, const ZAVI_CODEC_WAVEFORMAT &format, int32_t channels)
{
    if (format.pcmblocksize >= 2 && !made->mBlockBuffer && made->mType != ZAVI_SOUND_TYPE_PLAYLIST)
    {
        const uint32_t frame = soundSampleBytes(format.format) * uint32_t(std::max(channels, 1));
        ZAVI_CHECK(made->allocateBlockBuffer(format.pcmblocksize, frame));
    }
    Codec *decoder = made->mSubCodec;
    if (decoder && decoder->mDescription.getcontextinfo && decoder->mDescription.poolinstancesetup)
    {
        unsigned int bytes = 0;
        ZAVI_MEMORY_TYPE memoryType = ZAVI_MEMORY_NORMAL;
        ZAVI_RESULT result = decoder->mDescription.getcontextinfo(decoder->state(), channels, &bytes, nullptr, nullptr,
                                                                  &memoryType, nullptr);
        if (result == ZAVI_OK && bytes)
        {
            result = decoder->allocateContextMemory(bytes, memoryType);
        }
        ZAVI_CHECK(result);
    }
    return ZAVI_OK;
}

// What an opened codec describes must be playable; the memory it decodes with is made here.
ZAVI_RESULT acceptCodec(SystemI *system, Codec *made, uint32_t type, ZAVI_MODE mode, File *file,
                        const ZAVI_CREATESOUNDEXINFO *exinfo, int32_t *channels, int32_t *frequency)
{
    const int32_t initial = exinfo ? exinfo->initialsubsound : 0;
    ZAVI_CODEC_WAVEFORMAT format = {};
    ZAVI_CHECK(made->getWaveFormat(initial, &format));
    ZAVI_CHECK(checkDescribedFormat(made, type, mode, format));
    if (mode & (ZAVI_OPENUSER | ZAVI_OPENRAW))
    {
        ZAVI_CHECK(takeHostFormat(made, mode, exinfo, file));
    }
    if ((mode & ZAVI_CREATECOMPRESSEDSAMPLE) && made->mDescription.poolKind != 0)
    {
        ZAVI_CHECK(registerDecoderPool(system, made));
    }
    if (made->mFlags & kCodecFromBank)
    {
        ZAVI_CHECK(createBankDecoder(system->mPluginFactory, made, format));
    }
    ZAVI_CHECK(checkSubSounds(made, channels, frequency));
    return allocateDecodeMemory(made, format, *channels);
}
} // namespace

ZAVI_RESULT SystemI::createCodec(int32_t index, ZAVI_MODE mode, ZAVI_MODE firstMode, File *file,
                                 ZAVI_CREATESOUNDEXINFO *exinfo, Codec **codec, int32_t *maxChannels,
                                 int32_t *maxFrequency)
{
    *codec = nullptr;
    *maxChannels = 0;
    *maxFrequency = 0;
    uint32_t handle = 0;
    CodecDescriptionEx *description = nullptr;
    if (mPluginFactory->getCodecHandle(index, &handle) != ZAVI_OK ||
        mPluginFactory->getCodec(handle, &description) != ZAVI_OK)
    {
        return ZAVI_ERR_FORMAT;
    }
    const uint32_t type = description->type;
    if (refusesMode(type, mode))
    {
        return ZAVI_ERR_FORMAT;
    }
    Codec *made = nullptr;
    ZAVI_RESULT result = mPluginFactory->createCodec(description, &made);
    if (result != ZAVI_OK)
    {
        return result == ZAVI_ERR_OUT_OF_MEMORY ? result : ZAVI_ERR_FORMAT;
    }
    made->mFile = file;
    made->mMode = mode;
    made->mOriginalMode = firstMode;
    made->mSystem = this;
    made->mFlags |= kCodecReadStopsAtLength;

    result = file->seek(0, 0);
    if (result == ZAVI_OK)
    {
        result = made->mDescription.open ? made->mDescription.open(made->state(), mode, exinfo) : ZAVI_ERR_FORMAT;
    }
    if (result != ZAVI_OK)
    {
        releaseProbedCodec(made);
        if (result == ZAVI_ERR_FORMAT || result == ZAVI_ERR_FILE_EOF)
        {
            return ZAVI_ERR_FORMAT;
        }
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "System", "createCodec",
                 "Fatal error (%d) scanning the codecs.  (ie not ZAVI_ERR_FORMAT or ZAVI_ERR_FILE_EOF)\n", result);
        return result;
    }
    // From here the codec is accepted only if what it describes can be played.
    int32_t channels = 0;
    int32_t frequency = 0;
    result = acceptCodec(this, made, type, mode, file, exinfo, &channels, &frequency);
    if (result != ZAVI_OK)
    {
        releaseProbedCodec(made);
        return result;
    }
    *codec = made;
    *maxChannels = channels;
    *maxFrequency = frequency;
    return ZAVI_OK;
}

// ---- The road ----

namespace
{
void logCreateRequest(const char *nameOrData, ZAVI_MODE mode, const ZAVI_CREATESOUNDEXINFO *exinfo)
{
    if (mode & kMemoryModes)
    {
        ZAVI_LOG(ZAVI_DEBUG_LOG, "System", "createSoundInternal", "Create data=%p, mode=0x%08X\n",
                 static_cast<const void *>(nameOrData), unsigned(mode));
    }
    else
    {
        char shown[kLoggedNameBytes];
        ZAVI_LOG(ZAVI_DEBUG_LOG, "System", "createSoundInternal", "Create name='%s', mode=0x%08X\n",
                 nameOrData ? ZAVI_strhideuserinfo(nameOrData, shown, int(sizeof(shown))) : "(null)", unsigned(mode));
    }
    if (exinfo)
    {
        logCreateInfo(*exinfo);
    }
}

// Logs which data lacked the exinfo that describes it.
void logMissingDescription(bool hostDescribed)
{
    if (hostDescribed)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "System", "createSoundInternal",
                 "ERROR - Tried to use ZAVI_OPENUSER or ZAVI_OPENRAW without setting "
                 "format/numchannels/defaultfrequency with ZAVI_CREATESOUNDEXINFO\n");
        return;
    }
    ZAVI_LOG(ZAVI_DEBUG_ERROR, "System", "createSoundInternal",
             "ERROR - Tried to use ZAVI_OPENMEMORY or ZAVI_OPENMEMORY_POINT without setting length with "
             "ZAVI_CREATESOUNDEXINFO.\n");
}

// What user, raw and memory data need the host to describe in exinfo, for the normalised mode.
ZAVI_RESULT checkHostDescription(ZAVI_MODE mode, const ZAVI_CREATESOUNDEXINFO &exinfo)
{
    if ((mode & (ZAVI_OPENUSER | ZAVI_OPENRAW)) &&
        (exinfo.format == ZAVI_SOUND_FORMAT_NONE || exinfo.numchannels < 1 || exinfo.defaultfrequency == 0))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "System", "createSoundInternal",
                 "ERROR - Tried to use ZAVI_OPENUSER or ZAVI_OPENRAW without all 3 required parameters set "
                 "correctly - format = %d, numchannels = %d defaultfrequency = %d.\n",
                 exinfo.format, exinfo.numchannels, exinfo.defaultfrequency);
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if ((mode & kMemoryModes) && exinfo.length == 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "System", "createSoundInternal",
                 "ERROR - Tried to use ZAVI_OPENMEMORY or ZAVI_OPENMEMORY_POINT without setting length "
                 "correctly - length = 0.\n");
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return ZAVI_OK;
}

// The file over a memory block, which a sound that reads its block after createSound returns
// keeps a copy of, unless the host promised to keep the block alive (ZAVI_OPENMEMORY_POINT);
// *data becomes the block the file reads.
ZAVI_RESULT makeMemoryFile(SystemI *system, const char *block, ZAVI_MODE mode, const ZAVI_CREATESOUNDEXINFO &exinfo,
                           File **file, const void **data)
{
    const bool keepsFile =
        (mode & (ZAVI_OPENONLY | ZAVI_CREATESTREAM)) || !(mode & (ZAVI_CREATESAMPLE | ZAVI_CREATECOMPRESSEDSAMPLE));
    if (!(mode & ZAVI_OPENMEMORY) || (mode & ZAVI_OPENMEMORY_POINT) || !keepsFile)
    {
        return system->createMemoryFile(file);
    }
    const uint64_t bytes = uint64_t(exinfo.fileoffset) + exinfo.length;
    CopiedMemoryFile *copied = bytes <= 0xFFFFFFFFu ? ZAVI_NEW(CopiedMemoryFile) : nullptr;
    uint8_t *copy = copied ? static_cast<uint8_t *>(ZAVI_Memory_Alloc(uint32_t(bytes))) : nullptr;
    if (!copy)
    {
        if (copied)
        {
            ZAVI_DELETE(copied);
        }
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    std::memcpy(copy, block, size_t(bytes));
    copied->mCopy = copy;
    copied->File::init(&system->mFiles, 0, 0);
    *data = reinterpret_cast<const char *>(copy);
    *file = copied;
    return ZAVI_OK;
}

// The file of a host's user callbacks, with the host's buffer size.
ZAVI_RESULT makeUserFile(SystemI *system, const ZAVI_CREATESOUNDEXINFO &exinfo, File **file)
{
    NullFile *null = ZAVI_NEW(NullFile);
    if (!null)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    const int32_t buffer = exinfo.filebuffersize == 0    ? system->mFileBufferSize
                           : exinfo.filebuffersize == -1 ? 0
                                                         : std::max(exinfo.filebuffersize, 0);
    null->init(&system->mFiles, 0, uint32_t(buffer));
    *file = null;
    return ZAVI_OK;
}
} // namespace

ZAVI_RESULT SystemI::createSoundInternal(const char *nameOrData, ZAVI_MODE mode, uint32_t streamBufferSize,
                                         uint32_t streamBufferUnit, ZAVI_CREATESOUNDEXINFO *exinfo, SoundI **sound)
{
    logCreateRequest(nameOrData, mode, exinfo);
    if (!sound)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if ((mode & ZAVI_OPENMEMORY_POINT) && exinfo && exinfo->encryptionkey && exinfo->encryptionkey[0])
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "System", "createSoundInternal", "Cannot ZAVI_OPENMEMORY_POINT encrypted data.");
        return ZAVI_ERR_CANNOT_POINT_TO_MEMORY;
    }
    const bool nonBlocking = (mode & ZAVI_NONBLOCKING) != 0;
    SoundI *shell = nonBlocking ? *sound : nullptr;
    if (!nonBlocking)
    {
        *sound = nullptr;
    }
    const ZAVI_MODE firstMode = mode;
    mode = normaliseMode(mode);
    // The host describes user, raw and memory data in exinfo; each use of it below is under
    // these checks.
    const bool memoryMode = (mode & kMemoryModes) != 0;
    const bool userData = (mode & ZAVI_OPENUSER) != 0;
    const bool hostDescribed = userData || (mode & ZAVI_OPENRAW) != 0;
    if ((hostDescribed || memoryMode) && !exinfo)
    {
        logMissingDescription(hostDescribed);
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (const ZAVI_RESULT described = exinfo ? checkHostDescription(mode, *exinfo) : ZAVI_OK; described != ZAVI_OK)
    {
        return described;
    }

    File *file = nullptr;
    const void *data = nameOrData;
    if (memoryMode)
    {
        ZAVI_CHECK(makeMemoryFile(this, nameOrData, mode, *exinfo, &file, &data));
    }
    else if (userData)
    {
        ZAVI_CHECK(makeUserFile(this, *exinfo, &file));
        mode &= ~ZAVI_OPENRAW;
    }
    else
    {
        bool isNetFile = false;
        ZAVI_CHECK(createDiskFile(nameOrData, exinfo, &file, &isNetFile));
        if (isNetFile && shell)
        {
            shell->mOpenState.store(ZAVI_OPENSTATE_CONNECTING);
        }
    }

    // Everything made from here is undone by one failure path.
    CreationParts parts;
    parts.file = file;
    ZAVI_RESULT result = openSoundFromFile(this, data, mode, firstMode, streamBufferSize, streamBufferUnit, exinfo,
                                           shell, &parts, sound);
    if (result != ZAVI_OK)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "System", "createSoundInternal", "sound open failed with error %d\n", result);
        if (!nonBlocking)
        {
            *sound = nullptr;
        }
        parts.releaseAll();
        return result;
    }
    return ZAVI_OK;
}

namespace
{
// The creation's file opened on the name or block as a stream's or a sample's file; a net
// stream's shell moves on from connecting to buffering.
ZAVI_RESULT openCreationFile(File *file, const void *data, ZAVI_MODE mode, const ZAVI_CREATESOUNDEXINFO *exinfo,
                             SoundI *shell)
{
    file->setCategory(mode & ZAVI_CREATESTREAM ? kFileCategoryStream : kFileCategorySample);
    ZAVI_CHECK(file->open(static_cast<const char *>(data), exinfo ? exinfo->length : 0, exinfo ? exinfo->fileoffset : 0,
                          exinfo ? exinfo->encryptionkey : nullptr));
    if (shell && shell->mOpenState.load() == ZAVI_OPENSTATE_CONNECTING)
    {
        shell->mOpenState.store(ZAVI_OPENSTATE_BUFFERING);
    }
    return ZAVI_OK;
}

// The most likely codec first: the host's suggestion, else the file name's extension; the first
// in the list when neither names one.
int32_t firstCodecToProbe(SystemI *system, int32_t numCodecs, const void *data, ZAVI_MODE mode,
                          const ZAVI_CREATESOUNDEXINFO *exinfo)
{
    uint32_t wanted = exinfo ? uint32_t(exinfo->suggestedsoundtype) : 0;
    bool fromExtension = false;
    if (!wanted && !(mode & (kMemoryModes | ZAVI_OPENUSER)))
    {
        wanted = soundTypeFromExtension(static_cast<const char *>(data));
        fromExtension = wanted != 0;
    }
    if (!wanted)
    {
        return 0;
    }
    for (int32_t i = 0; i < numCodecs; i++)
    {
        uint32_t handle = 0;
        CodecDescriptionEx *description = nullptr;
        if (system->mPluginFactory->getCodecHandle(i, &handle) != ZAVI_OK ||
            system->mPluginFactory->getCodec(handle, &description) != ZAVI_OK)
        {
            continue;
        }
        // A host's codec (type 0) that stands earlier is asked before the extension's one.
        if (description->type == wanted || (fromExtension && description->type == 0))
        {
            return i;
        }
    }
    return 0;
}

// Probing, from the first codec to try on through the others in order: a codec that answers
// ZAVI_ERR_FORMAT passes the data on to the next.
ZAVI_RESULT probeCodecs(SystemI *system, int32_t first, int32_t numCodecs, ZAVI_MODE mode, ZAVI_MODE firstMode,
                        ZAVI_CREATESOUNDEXINFO *exinfo, CreationParts *parts, int32_t *maxChannels,
                        int32_t *maxFrequency)
{
    ZAVI_RESULT result = ZAVI_ERR_FORMAT;
    for (int32_t n = -1; n < numCodecs && result == ZAVI_ERR_FORMAT; n++)
    {
        const int32_t index = n < 0 ? first : n;
        if (n >= 0 && n == first)
        {
            continue;
        }
        if (index >= numCodecs)
        {
            continue;
        }
        result =
            system->createCodec(index, mode, firstMode, parts->file, exinfo, &parts->codec, maxChannels, maxFrequency);
    }
    return result;
}

// The accepted codec closes the file from now on; one that read everything at open and closed it
// leaves only the object, which goes.
void handFileToCodec(Codec *codec, CreationParts *parts)
{
    File *file = parts->file;
    if (!codec->mFile && (codec->mFlags & kCodecSeeksWithoutFile))
    {
        ZAVI_DELETE(file);
    }
    else
    {
        codec->mFile = file;
    }
    parts->file = nullptr;
}

// The tag scan's list merged into the codec's (the merge moves the tags over; the emptied list is
// freed here), then what the codec reads of its file's own tags.
ZAVI_RESULT takeCodecMetadata(Codec *codec, CreationParts *parts)
{
    if (parts->tags)
    {
        ZAVI_CHECK(codec->mergeMetadata(parts->tags));
        Metadata::release(parts->tags);
        parts->tags = nullptr;
    }
    codec->getMetadataFromFile();
    return ZAVI_OK;
}

// A codec that plays as a stream by default makes one, unless the host asked for a sample or a
// background open.
void streamIfCodecAsks(Codec *codec, ZAVI_MODE *mode)
{
    if (codec->mDescription.defaultasstream &&
        !(*mode & (ZAVI_NONBLOCKING | ZAVI_CREATESAMPLE | ZAVI_CREATECOMPRESSEDSAMPLE)))
    {
        // A codec that read everything at open has no file left to class as a stream's.
        if (codec->mFile)
        {
            codec->mFile->setCategory(kFileCategoryStream);
        }
        *mode |= ZAVI_CREATESTREAM;
    }
}

// The playlist, stream or sample that the request makes; one whose file ended early is still made.
ZAVI_RESULT buildSound(SystemI *system, const BuildRequest &build, CreationParts *parts, SoundI **made)
{
    const Codec *codec = build.codec;
    ZAVI_RESULT result = ZAVI_OK;
    if (codec->mType == ZAVI_SOUND_TYPE_PLAYLIST || codec->mDescription.type == ZAVI_SOUND_TYPE_PLAYLIST)
    {
        result = buildPlaylist(system, build, parts, made);
    }
    else if (build.mode & ZAVI_CREATESTREAM)
    {
        result = buildStream(system, build, parts, made);
    }
    else
    {
        result = buildSample(system, build, parts, made);
    }
    return result == ZAVI_ERR_FILE_EOF ? ZAVI_OK : result;
}

// The name: the title tag, else the file's own name without its path.
void nameSound(SoundI *made, const Codec *codec, ZAVI_MODE mode, const void *data)
{
    if (!(made->mMode & ZAVI_NONAMES) && !made->mName[0])
    {
        if (!nameFromTitle(made, codec->mMetadata) && !(mode & kMemoryModes) && data)
        {
            nameFromFile(made, static_cast<const char *>(data));
        }
    }
}
} // namespace

ZAVI_RESULT openSoundFromFile(SystemI *system, const void *data, ZAVI_MODE mode, ZAVI_MODE firstMode,
                              uint32_t streamBufferSize, uint32_t streamBufferUnit, ZAVI_CREATESOUNDEXINFO *exinfo,
                              SoundI *shell, CreationParts *parts, SoundI **sound)
{
    File *file = parts->file;
    ZAVI_CHECK(openCreationFile(file, data, mode, exinfo, shell));

    int32_t numCodecs = 0;
    system->mPluginFactory->getNumCodecs(&numCodecs);
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "System", "createSoundInternal", "%d codecs found.  Scan all until one succeeds\n",
             numCodecs);
    const int32_t first = firstCodecToProbe(system, numCodecs, data, mode, exinfo);
    if (!(mode & ZAVI_SKIPTAGS))
    {
        ZAVI_LOG(ZAVI_DEBUG_CODEC, "System", "createSoundInternal", "Scan for tags.\n");
        ZAVI_CHECK(scanTags(system, file, mode, firstMode, exinfo, &parts->tags));
    }
    int32_t maxChannels = 0;
    int32_t maxFrequency = 0;
    ZAVI_CHECK(probeCodecs(system, first, numCodecs, mode, firstMode, exinfo, parts, &maxChannels, &maxFrequency));
    Codec *codec = parts->codec;
    handFileToCodec(codec, parts);

    int32_t numSubSounds = exinfo && exinfo->numsubsounds ? exinfo->numsubsounds : codec->mState.numsubsounds;
    ZAVI_CHECK(takeCodecMetadata(codec, parts));
    if (numSubSounds > 0)
    {
        parts->subSounds = static_cast<SoundI **>(ZAVI_Memory_Calloc(sizeof(SoundI *) * size_t(numSubSounds)));
        if (!parts->subSounds)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
    }

    BuildRequest build;
    ZAVI_CHECK(codec->getWaveFormat(exinfo ? exinfo->initialsubsound : 0, &build.initial));
    if (build.initial.channels > kSoundMaxChannels)
    {
        return ZAVI_ERR_TOO_MANY_INPUT_CHANNELS;
    }
    streamIfCodecAsks(codec, &mode);
    build.codec = codec;
    build.mode = mode;
    build.exinfo = exinfo;
    build.numSubSounds = numSubSounds;
    build.maxChannels = maxChannels;
    build.maxFrequency = maxFrequency;
    build.streamBufferSize = streamBufferSize;
    build.streamBufferUnit = streamBufferUnit;
    build.shell = shell;
    build.memory = data;
    SoundI *made = nullptr;
    ZAVI_CHECK(buildSound(system, build, parts, &made));
    nameSound(made, codec, mode, data);
    *sound = made;
    return ZAVI_OK;
}

ZAVI_RESULT scanTags(SystemI *system, File *file, ZAVI_MODE mode, ZAVI_MODE firstMode, ZAVI_CREATESOUNDEXINFO *exinfo,
                     Metadata **tags)
{
    *tags = nullptr;
    // The tag reader is not a codec the probe may choose, so the factory does not list it.
    Codec *reader = nullptr;
    ZAVI_CHECK(system->mPluginFactory->createCodec(CodecTag::getDescriptionEx(), &reader));
    reader->mFile = file;
    reader->mMode = mode;
    reader->mOriginalMode = firstMode;
    reader->mSystem = system;
    ZAVI_RESULT result = file->seek(0, 0);
    if (result == ZAVI_OK)
    {
        result = reader->mDescription.open(reader->state(), mode, exinfo);
    }
    // The reader's tags are kept for the codec that accepts the data; the file stays open.
    *tags = result == ZAVI_OK ? reader->mMetadata : nullptr;
    if (result == ZAVI_OK)
    {
        reader->mMetadata = nullptr;
    }
    releaseProbedCodec(reader);
    return result;
}

ZAVI_MODE normaliseMode(ZAVI_MODE mode)
{
    if (mode & ZAVI_CREATESTREAM)
    {
        mode &= ~(ZAVI_CREATESAMPLE | ZAVI_CREATECOMPRESSEDSAMPLE);
    }
    else if (mode & ZAVI_CREATECOMPRESSEDSAMPLE)
    {
        mode &= ~ZAVI_CREATESAMPLE;
    }
    if (mode & ZAVI_2D)
    {
        mode &= ~ZAVI_3D_ONLY_MASK;
    }
    else if (mode & ZAVI_3D_ONLY_MASK)
    {
        mode |= ZAVI_3D;
    }
    return mode;
}

void CreationParts::releaseAll()
{
    if (tags)
    {
        ZAVI_DELETE(tags);
        tags = nullptr;
    }
    ZAVI_Memory_Free(subSounds);
    subSounds = nullptr;
    if (codec)
    {
        // The codec closes the file it was given.
        codec->release(true);
        codec = nullptr;
    }
    closeFile(file);
    file = nullptr;
}

} // namespace ZAVI
