// zavi_sound_build.cpp: the second half of sound creation. Once a codec has accepted the data,
// a sample decodes (or, compressed, copies) each wanted subsound into memory and lets the file go;
// a stream gets its ring, its place in the stream list, a start position, a first fill and a
// double-buffered file; a playlist gets a bare sample that only carries the entries as tags.
// Also SystemI::createSample, the empty sample for a wave format, and SystemI::stopSound.
#include "../system/zavi_systemi.h"

#include "../channel/zavi_channeli.h"
#include "../channel/zavi_channelstream.h"
#include "../codecs/zavi_codec_description.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_file.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_string.h"
#include "../output/zavi_outputi.h"
#include "zavi_sample.h"
#include "zavi_sound_create.h"
#include "zavi_soundgroupi.h"
#include "zavi_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr uint32_t kMinStreamBlock = 256;
constexpr uint32_t kDefaultDecodeMs = 400;
// The channels that a stop notes at a time, on the stack.
constexpr uint32_t kStopSoundBatch = 64;

// The defaults every new sound object of a creation takes.
void takeDefaults(SystemI *system, SoundI *sound, const BuildRequest &request)
{
    // A background open's shell already names the system, which the host reads while it waits.
    if (sound->mSystem != system)
    {
        sound->mSystem = system;
    }
    const float distanceFactor = system->distanceFactor();
    sound->mMinDistance = distanceFactor;
    sound->mMaxDistance = distanceFactor * 10000.0f;
    sound->mUserData = request.exinfo ? request.exinfo->userdata : nullptr;
    sound->mType = request.codec->mType ? request.codec->mType : request.codec->mDescription.type;
}

void takeCallbacks(SoundI *sound, const BuildRequest &request)
{
    sound->mPCMReadCallback = request.exinfo ? request.exinfo->pcmreadcallback : nullptr;
    sound->mPCMSetPosCallback = request.exinfo ? request.exinfo->pcmsetposcallback : nullptr;
    sound->mCallbackTarget = sound;
}

ZAVI_RESULT joinMasterGroup(SystemI *system, SoundI *sound)
{
    return sound->mSoundGroup ? ZAVI_OK : sound->setSoundGroup(system->mMasterSoundGroup);
}

bool included(const ZAVI_CREATESOUNDEXINFO *exinfo, int32_t index)
{
    if (!exinfo || !exinfo->inclusionlist)
    {
        return true;
    }
    for (int32_t i = 0; i < exinfo->inclusionlistnum; i++)
    {
        if (exinfo->inclusionlist[i] == index)
        {
            return true;
        }
    }
    return false;
}

// Takes the creation's codec away from a sound it failed to build, so that releasing the sound
// leaves the codec (and its file) to the creation.
void detachCodec(SoundI *sound, Codec *codec)
{
    if (!sound)
    {
        return;
    }
    for (int32_t i = 0; sound->mSubSound && i < sound->mNumSubSounds; i++)
    {
        SoundI *entry = sound->mSubSound[i];
        if (entry && entry->mCodec == codec)
        {
            entry->mCodec = nullptr;
        }
    }
    if (sound->mSubSoundShared && sound->mSubSoundShared->mCodec == codec)
    {
        sound->mSubSoundShared->mCodec = nullptr;
    }
    if (sound->isStream())
    {
        Stream *stream = static_cast<Stream *>(sound);
        if (stream->mSample && stream->mSample->mCodec == codec)
        {
            stream->mSample->mCodec = nullptr;
        }
    }
    if (sound->mCodec == codec)
    {
        sound->mCodec = nullptr;
    }
}

// Undoes a failed build: the sound goes (a shell stays with the host), the codec stays.
ZAVI_RESULT abandon(SoundI *made, const BuildRequest &request, CreationParts *parts, ZAVI_RESULT failure)
{
    if (made)
    {
        detachCodec(made, request.codec);
        if (made->mSubSound == parts->subSounds)
        {
            // The parent frees the array with its entries.
            parts->subSounds = nullptr;
        }
        if (made != request.shell)
        {
            made->release(true);
        }
    }
    return failure;
}

void logWaveFormat(const char *prefix, int32_t i, int32_t count, const ZAVI_CODEC_WAVEFORMAT &f)
{
    if (i < 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_LOG, "System", "createSoundInternal",
                 "%s: name='%s', format=%d, channels=%d, frequency=%d, lengthbytes=%d, lengthpcm=%d, pcmblocksize=%d, "
                 "loopstart=%d, loopend=%d, mode=0x%08X, channelmask=0x%08X, channelorder=%d, peakvolume=%f.\n",
                 prefix, f.name ? f.name : "(null)", f.format, f.channels, f.frequency, int(f.lengthbytes),
                 int(f.lengthpcm), int(f.pcmblocksize), int(f.loopstart), int(f.loopend), unsigned(f.mode),
                 unsigned(f.channelmask), int(f.channelorder), double(f.peakvolume));
        return;
    }
    ZAVI_LOG(
        ZAVI_DEBUG_LOG, "System", "createSoundInternal",
        "%s %d/%d: name='%s', format=%d, channels=%d, frequency=%d, lengthbytes=%d, lengthpcm=%d, pcmblocksize=%d, "
        "loopstart=%d, loopend=%d, mode=0x%08X, channelmask=0x%08X, channelorder=%d, peakvolume=%f.\n",
        prefix, i, count, f.name ? f.name : "(null)", f.format, f.channels, f.frequency, int(f.lengthbytes),
        int(f.lengthpcm), int(f.pcmblocksize), int(f.loopstart), int(f.loopend), unsigned(f.mode),
        unsigned(f.channelmask), int(f.channelorder), double(f.peakvolume));
}

// Whether a stream voice playing voiceSound plays the sound: the sound itself, one of its
// subsounds, or a sound that shares its ring.
bool playsSound(SoundI *voiceSound, SoundI *sound)
{
    if (!voiceSound)
    {
        return false;
    }
    if (voiceSound == sound)
    {
        return true;
    }
    for (int32_t i = 0; sound->mSubSound && i < sound->mNumSubSounds; i++)
    {
        if (sound->mSubSound[i] == voiceSound)
        {
            return true;
        }
    }
    if (sound->mNumSubSounds == 0 && sound->isStream() && voiceSound->isStream())
    {
        const Sample *ring = static_cast<Stream *>(sound)->mSample;
        return ring && static_cast<Stream *>(voiceSound)->mSample == ring;
    }
    return false;
}

// The decoding object: a bank's sub-codec, else the codec itself.
Codec *decoderOf(Codec *codec) { return codec->mSubCodec ? codec->mSubCodec : codec; }

// A sound's frequency as the whole number of hertz that decoders take; rates from a file may lie
// beyond what an int holds once they went through float.
int32_t wholeHertz(float frequency)
{
    if (!(frequency > 0.0f))
    {
        return 0;
    }
    return frequency >= 2147483520.0f ? 2147483520 : int32_t(frequency);
}

// Prepares a bank's payload decoder for the subsound. A codec that decodes its own data is no
// pooled instance of itself: setting it up as one would point it at a sample's memory.
ZAVI_RESULT setUpDecoder(Codec *codec, int32_t channels, int32_t frequency, int32_t subsound)
{
    Codec *decoder = decoderOf(codec);
    if (decoder == codec || !decoder->mDescription.poolinstancesetup)
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(decoder->mDescription.poolinstancesetup(decoder->state(), channels, frequency, subsound,
                                                       decoder->mContextMemory, codec->state(), nullptr));
    decoder->mFlags |= kCodecPoolInstanceSetUp;
    return ZAVI_OK;
}
} // namespace

// ---- Empty samples ----

ZAVI_RESULT SystemI::createSample(ZAVI_MODE mode, const ZAVI_CODEC_WAVEFORMAT *waveFormat, Sample **sample)
{
    if (!sample)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (waveFormat && waveFormat->lengthpcm == kSoundLengthUnknown)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    if (!mSoftware)
    {
        return ZAVI_ERR_NO_INIT_OR_DRIVER;
    }
    uint32_t merged = mode;
    if (waveFormat)
    {
        const uint32_t asked = waveFormat->mode;
        merged &= ~(ZAVI_2D | ZAVI_3D);
        merged |= ((asked | mode) & ZAVI_3D) ? ZAVI_3D : ZAVI_2D;
        if (!(mode & kModeLoopBits))
        {
            merged |= asked & kModeLoopBits;
        }
        if (asked & ZAVI_CREATECOMPRESSEDSAMPLE)
        {
            merged = (merged & ~ZAVI_CREATESAMPLE) | ZAVI_CREATECOMPRESSEDSAMPLE;
        }
    }
    const uint32_t loop = merged & ZAVI_LOOP_NORMAL ? ZAVI_LOOP_NORMAL
                          : merged & ZAVI_LOOP_BIDI ? ZAVI_LOOP_BIDI
                                                    : ZAVI_LOOP_OFF;
    merged = (merged & ~kModeLoopBits) | loop;

    Sample *given = *sample;
    ZAVI_CHECK(mSoftware->createSample(merged, waveFormat, sample));
    // The sample's setup named the system; a background open's shell is not written again, since
    // the host reads it while it waits.
    Sample *made = *sample;
    made->mMode = merged;
    made->mType = ZAVI_SOUND_TYPE_USER;
    made->mCodec = nullptr;
    const float factor = distanceFactor();
    made->mMinDistance = factor;
    made->mMaxDistance = factor * 10000.0f;
    if (!waveFormat)
    {
        return ZAVI_OK;
    }
    if (waveFormat->name && made->allocNameBuffer() == ZAVI_OK)
    {
        ZAVI_strcpy_safe(made->mNameBuffer, waveFormat->name, kSoundNameBytes);
    }
    made->mDefaultFrequency = float(waveFormat->frequency);
    made->mChannelOrder = waveFormat->channelorder;
    made->mPeakVolume = waveFormat->peakvolume;
    made->mFormat = waveFormat->format;
    made->mChannels = waveFormat->channels;
    made->mLength = waveFormat->lengthpcm;
    made->mLoopStart = 0;
    made->mLoopLength = waveFormat->lengthpcm;
    const uint32_t loopEnd = waveFormat->loopend ? waveFormat->loopend : waveFormat->lengthpcm - 1;
    const ZAVI_RESULT result =
        made->setLoopPoints(waveFormat->loopstart, ZAVI_TIMEUNIT_PCM, loopEnd, ZAVI_TIMEUNIT_PCM);
    if (result != ZAVI_OK && result != ZAVI_ERR_BAD_PARAMETER)
    {
        if (made != given)
        {
            made->release(true);
            *sample = nullptr;
        }
        return result;
    }
    return ZAVI_OK;
}

// ---- Playlists ----

namespace
{
// The sound the host gave to fill, or a new bare sample: a playlist, or the parent of subsounds.
ZAVI_RESULT shellOrBareSample(SystemI *system, SoundI *shell, SoundI **sound)
{
    if (shell)
    {
        *sound = shell;
        return ZAVI_OK;
    }
    Sample *bare = ZAVI_NEW(Sample);
    if (!bare)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    const ZAVI_RESULT result = bare->setup(system);
    if (result != ZAVI_OK)
    {
        ZAVI_DELETE(bare);
        return result;
    }
    *sound = bare;
    return ZAVI_OK;
}
} // namespace

ZAVI_RESULT buildPlaylist(SystemI *system, const BuildRequest &request, CreationParts *parts, SoundI **sound)
{
    SoundI *playlist = nullptr;
    ZAVI_CHECK(shellOrBareSample(system, request.shell, &playlist));
    takeDefaults(system, playlist, request);
    takeCallbacks(playlist, request);
    playlist->mCodec = request.codec;
    parts->codec = nullptr;
    playlist->mMode = request.mode;
    playlist->mCurrentSubSound = -1;
    system->callInternalCallback(kInternalSoundCreated, playlist, 0);
    *sound = playlist;
    return ZAVI_OK;
}

// ---- Samples ----

namespace
{
// One sample build: the request, the parent of the subsounds (when the codec has them) or the
// single sample, and the way a failure unwinds what was made.
struct SampleBuild
{
    SystemI *system;
    const BuildRequest &request;
    CreationParts *parts;
    Codec *codec;
    const ZAVI_CREATESOUNDEXINFO *exinfo;
    int32_t n; // subsounds; 0 for a single sample
    ZAVI_MODE mode;
    SoundI *parent = nullptr;
    SoundI *single = nullptr;

    // A sample not yet handed to the parent goes with the rest.
    ZAVI_RESULT fail(SoundI *sample, ZAVI_RESULT failure)
    {
        if (sample && sample != request.shell && sample != parent)
        {
            detachCodec(sample, codec);
            sample->release(true);
        }
        return abandon(parent, request, parts, failure);
    }
    // A failure once the sample is made: a single sample is abandoned as the whole sound.
    ZAVI_RESULT failMade(SoundI *sample, ZAVI_RESULT failure)
    {
        return single ? abandon(single, request, parts, failure) : fail(sample, failure);
    }
};

ZAVI_RESULT makeSampleParent(SampleBuild &build)
{
    SystemI *system = build.system;
    const BuildRequest &request = build.request;
    SoundI *parent = nullptr;
    ZAVI_CHECK(shellOrBareSample(system, request.shell, &parent));
    takeDefaults(system, parent, request);
    takeCallbacks(parent, request);
    parent->mCodec = build.codec;
    parent->mSubSound = build.parts->subSounds;
    parent->mNumSubSounds = build.n;
    parent->mCurrentSubSound = -1;
    parent->mMode = build.mode;
    parent->mDefaultFrequency = float(request.initial.frequency);
    system->callInternalCallback(kInternalSoundCreated, parent, 0);
    build.parent = parent;
    return ZAVI_OK;
}

// The format of subsound i as it will be made; *skip for a subsound the inclusion list leaves
// out. Data that no codec unit can decode while it plays is decoded now.
ZAVI_RESULT subSoundFormat(SampleBuild &build, int32_t i, ZAVI_CODEC_WAVEFORMAT *format, bool *skip)
{
    Codec *codec = build.codec;
    const ZAVI_CREATESOUNDEXINFO *exinfo = build.exinfo;
    ZAVI_RESULT result = codec->getWaveFormat(i, format);
    if (result != ZAVI_OK)
    {
        return build.fail(nullptr, result);
    }
    logWaveFormat("Sample", i, codec->mState.numsubsounds, *format);
    *skip = build.n > 0 && exinfo && exinfo->inclusionlist && !included(exinfo, i);
    if (*skip)
    {
        return ZAVI_OK;
    }
    if (exinfo && exinfo->channelorder)
    {
        format->channelorder = exinfo->channelorder;
    }
    if ((build.mode & ZAVI_CREATECOMPRESSEDSAMPLE) && codec->mDescription.poolKind == 0)
    {
        build.mode &= ~ZAVI_CREATECOMPRESSEDSAMPLE;
        if (build.parent)
        {
            build.parent->mMode &= ~ZAVI_CREATECOMPRESSEDSAMPLE;
        }
    }
    const bool compressed = (build.mode & ZAVI_CREATECOMPRESSEDSAMPLE) != 0;
    if ((build.mode & ZAVI_OPENMEMORY_POINT) && !compressed)
    {
        if (!codec->mDescription.canpoint)
        {
            return build.fail(nullptr, ZAVI_ERR_CANNOT_POINT_TO_MEMORY);
        }
        result = codec->mDescription.canpoint(codec->state());
        if (result != ZAVI_OK)
        {
            return build.fail(nullptr, result);
        }
    }
    if (compressed)
    {
        format->mode |= ZAVI_CREATECOMPRESSEDSAMPLE;
    }
    return ZAVI_OK;
}

// Makes the sample of subsound i, in the master group, and tells the codec about it.
ZAVI_RESULT createSubSample(SampleBuild &build, int32_t i, ZAVI_CODEC_WAVEFORMAT *format, Sample **made)
{
    SystemI *system = build.system;
    Codec *codec = build.codec;
    Sample *sample = (build.n == 0 && build.request.shell) ? static_cast<Sample *>(build.request.shell) : nullptr;
    ZAVI_RESULT result = system->createSample(build.mode, format, &sample);
    if (result != ZAVI_OK)
    {
        return build.fail(nullptr, result);
    }
    sample->mSubSoundIndex = i;
    if (build.n > 0)
    {
        // The codec describes and reads this subsound's data for it.
        sample->mCurrentSubSound = i;
    }
    sample->mSubSoundParent = build.parent;
    sample->mType = codec->mType ? codec->mType : codec->mDescription.type;
    sample->mCodec = codec;
    const float distanceFactor = system->distanceFactor();
    sample->mMinDistance = distanceFactor;
    sample->mMaxDistance = distanceFactor * 10000.0f;
    sample->mUserData = build.exinfo ? build.exinfo->userdata : nullptr;
    // The voices read the codec through the playback record: a compressed sample's pooled unit
    // decodes with it.
    sample->refreshPlayData();
    result = joinMasterGroup(system, sample);
    if (result != ZAVI_OK)
    {
        return build.fail(sample, result);
    }
    if (build.n == 0)
    {
        system->callInternalCallback(kInternalSoundCreated, sample, 0);
        takeCallbacks(sample, build.request);
        build.single = sample;
    }
    *made = sample;
    if (codec->mDescription.soundcreate)
    {
        result = codec->mDescription.soundcreate(codec->state(), i, reinterpret_cast<ZAVI_SOUND *>(sample->handle()));
        if (result != ZAVI_OK)
        {
            return build.failMade(sample, result);
        }
    }
    return ZAVI_OK;
}

// Sets the decoder up for the first subsound and puts the codec at the start of subsound i.
ZAVI_RESULT rewindSubSample(SampleBuild &build, int32_t i, Sample *sample, bool compressed)
{
    Codec *codec = build.codec;
    ZAVI_RESULT result = ZAVI_OK;
    if (i == 0 && !compressed)
    {
        decoderOf(codec)->mMode &= ~ZAVI_CREATECOMPRESSEDSAMPLE;
        result = setUpDecoder(codec, sample->mChannels, wholeHertz(sample->mDefaultFrequency), 0);
        if (result != ZAVI_OK)
        {
            return build.failMade(sample, result);
        }
    }
    sample->resetCodec();
    result = codec->setPosition(i, 0, compressed ? ZAVI_TIMEUNIT_RAWBYTES : ZAVI_TIMEUNIT_PCM);
    if (result != ZAVI_OK)
    {
        return build.failMade(sample, result);
    }
    if (sample->mPCMSetPosCallback)
    {
        sample->mPCMSetPosCallback(reinterpret_cast<ZAVI_SOUND *>(sample->handle()), 0, 0, ZAVI_TIMEUNIT_PCM);
    }
    return ZAVI_OK;
}

// The host's block is played in place from where the codec's data starts, never past the block's
// end.
ZAVI_RESULT pointSubSample(SampleBuild &build, Sample *sample)
{
    Codec *codec = build.codec;
    uint32_t position = 0;
    uint32_t windowStart = 0;
    codec->mFile->tell(&position);
    codec->mFile->getStartOffset(&windowStart);
    position += windowStart;
    const uint32_t blockBytes = build.exinfo->fileoffset + build.exinfo->length;
    const uint32_t available = position < blockBytes ? blockBytes - position : 0;
    auto *software = static_cast<SampleSoftware *>(sample);
    const ZAVI_RESULT result = software->setBufferData(
        const_cast<uint8_t *>(static_cast<const uint8_t *>(build.request.memory)) + position, available);
    return result == ZAVI_OK ? ZAVI_OK : build.failMade(sample, result);
}

// Decodes (or, compressed, copies) the whole subsound into the sample.
ZAVI_RESULT loadSubSample(SampleBuild &build, Sample *sample, const ZAVI_CODEC_WAVEFORMAT &format, bool compressed)
{
    Codec *codec = build.codec;
    uint32_t wanted = compressed ? format.lengthbytes : format.lengthpcm;
    if (compressed && !(codec->mFlags & kCodecFromBank) && codec->mType != ZAVI_SOUND_TYPE_MPEG &&
        codec->mType != ZAVI_SOUND_TYPE_XMA)
    {
        wanted = wanted > codec->mFileStart ? wanted - codec->mFileStart : wanted;
    }
    uint32_t got = 0;
    const ZAVI_RESULT result = sample->read(0, wanted, &got);
    if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF)
    {
        return build.failMade(sample, result);
    }
    if (got == 0 || (compressed && got < wanted) || got > (compressed ? sample->mLengthBytes : sample->mLength))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "System", "createSoundInternal",
                 "sound open failed - tried to read %d samples and got %d.  result = %d\n", int(wanted), int(got),
                 result);
        return build.failMade(sample, ZAVI_ERR_FILE_LOAD);
    }
    if (!compressed && got < wanted && sample->mLoopStart == 0 && sample->mLoopLength == sample->mLength)
    {
        // A short file plays what it has.
        sample->setLoopPoints(0, ZAVI_TIMEUNIT_PCM, got - 1, ZAVI_TIMEUNIT_PCM);
    }
    sample->setReadPosition(0);
    return ZAVI_OK;
}

ZAVI_RESULT buildSubSample(SampleBuild &build, int32_t i)
{
    ZAVI_CODEC_WAVEFORMAT format = {};
    bool skip = false;
    ZAVI_CHECK(subSoundFormat(build, i, &format, &skip));
    if (skip)
    {
        return ZAVI_OK;
    }
    const bool compressed = (build.mode & ZAVI_CREATECOMPRESSEDSAMPLE) != 0;
    Sample *sample = nullptr;
    ZAVI_CHECK(createSubSample(build, i, &format, &sample));
    ZAVI_CHECK(rewindSubSample(build, i, sample, compressed));
    if (build.mode & ZAVI_OPENMEMORY_POINT)
    {
        ZAVI_CHECK(pointSubSample(build, sample));
    }
    else if (!(build.mode & ZAVI_OPENONLY))
    {
        ZAVI_CHECK(loadSubSample(build, sample, format, compressed));
    }
    if (build.n > 0)
    {
        build.parent->mSubSound[i] = sample;
        build.parent->mNumActiveSubSounds++;
    }
    return ZAVI_OK;
}

// A loaded sample lets its file go; its decoder's pooled instance is reset.
void releaseLoadedFile(SystemI *system, Codec *codec)
{
    SystemCritScope soundLock(system, Lock::Sound);
    File *file = codec->mFile;
    codec->mFile = nullptr;
    if (codec->mSubCodec)
    {
        codec->mSubCodec->mFile = nullptr;
        Codec *decoder = codec->mSubCodec;
        if ((decoder->mFlags & kCodecPoolInstanceSetUp) && decoder->mDescription.poolinstancereset)
        {
            decoder->mDescription.poolinstancereset(decoder->state(), nullptr);
        }
        decoder->mFlags &= ~kCodecPoolInstanceSetUp;
    }
    file->close();
    ZAVI_DELETE(file);
}
} // namespace

ZAVI_RESULT buildSample(SystemI *system, const BuildRequest &request, CreationParts *parts, SoundI **sound)
{
    Codec *codec = request.codec;
    SampleBuild build{system, request, parts, codec, request.exinfo, request.numSubSounds, request.mode};
    if (build.n > 0)
    {
        ZAVI_CHECK(makeSampleParent(build));
    }
    const int32_t codecCount = codec->mState.numsubsounds;
    const int32_t count = std::max(build.n, 1);
    for (int32_t i = 0; i < count && (i < codecCount || (i == 0 && codecCount == 0)); i++)
    {
        ZAVI_CHECK(buildSubSample(build, i));
    }

    SoundI *made = build.n > 0 ? build.parent : build.single;
    if (!made)
    {
        return ZAVI_ERR_FORMAT;
    }
    // The sample owns the codec from here; a loaded sample lets its file go.
    parts->codec = nullptr;
    if (build.n > 0)
    {
        parts->subSounds = nullptr;
    }
    if (!(build.mode & ZAVI_OPENONLY) && codec->mFile && !(build.mode & ZAVI_OPENMEMORY_POINT))
    {
        releaseLoadedFile(system, codec);
    }
    *sound = made;
    return ZAVI_OK;
}

// ---- Streams ----

namespace
{
// The ring: whole codec blocks of at least 256 frames, a few of them, sized in 64 bits.
ZAVI_RESULT streamRingSize(const SystemI *system, const BuildRequest &request, uint64_t *blockOut, uint64_t *ringOut)
{
    const ZAVI_CREATESOUNDEXINFO *exinfo = request.exinfo;
    const ZAVI_CODEC_WAVEFORMAT &initial = request.initial;
    const uint32_t decodeMs = system->mAdvancedSettings.defaultDecodeBufferSize
                                  ? system->mAdvancedSettings.defaultDecodeBufferSize
                                  : kDefaultDecodeMs;
    const uint64_t decode = exinfo && exinfo->decodebuffersize
                                ? exinfo->decodebuffersize
                                : uint64_t(decodeMs) * uint64_t(std::max(request.maxFrequency, 1)) / 1000;
    uint64_t block = 0;
    uint64_t ring = 0;
    if (request.mode & ZAVI_OPENUSER)
    {
        block = decode;
        ring = decode * 2;
    }
    else
    {
        block = std::max<uint64_t>(initial.pcmblocksize, 1);
        if (block < kMinStreamBlock)
        {
            block = (block + kMinStreamBlock - 1) / block * block;
        }
        ring = decode / block * block;
        if (ring <= block)
        {
            ring = block * 2;
        }
        if (request.numSubSounds == 0)
        {
            ring = std::min<uint64_t>(ring, initial.lengthpcm);
        }
    }
    if (ring == 0 || ring >= kSoundLengthUnknown)
    {
        return ring == 0 ? ZAVI_ERR_FORMAT : ZAVI_ERR_OUT_OF_MEMORY;
    }
    *blockOut = block;
    *ringOut = ring;
    return ZAVI_OK;
}

// The looping sample that the stream decodes into, ring frames long, with the host's callbacks.
ZAVI_RESULT createStreamRing(SystemI *system, const BuildRequest &request, Stream *stream, uint64_t ring,
                             Sample **ringOut)
{
    const ZAVI_CREATESOUNDEXINFO *exinfo = request.exinfo;
    const ZAVI_CODEC_WAVEFORMAT &initial = request.initial;
    const ZAVI_MODE mode = request.mode;
    ZAVI_CODEC_WAVEFORMAT ringFormat = initial;
    ringFormat.channels = std::max(request.maxChannels, initial.channels);
    ringFormat.lengthpcm = uint32_t(ring);
    ringFormat.loopstart = 0;
    ringFormat.loopend = uint32_t(ring) - 1;
    if (exinfo && exinfo->channelorder)
    {
        ringFormat.channelorder = exinfo->channelorder;
    }
    const ZAVI_MODE ringMode =
        (mode & ~(ZAVI_LOOP_OFF | ZAVI_LOOP_BIDI | ZAVI_CREATECOMPRESSEDSAMPLE | ZAVI_OPENMEMORY_POINT)) |
        ZAVI_LOOP_NORMAL;
    ringFormat.mode = (ringFormat.mode & ~kModeLoopBits) | ZAVI_LOOP_NORMAL;
    Sample *ringSample = nullptr;
    ZAVI_CHECK(system->createSample(ringMode | ZAVI_CREATESTREAM, &ringFormat, &ringSample));
    stream->mSample = ringSample;
    takeCallbacks(ringSample, request);
    ringSample->mCallbackTarget = stream;
    ringSample->mUserData = exinfo ? exinfo->userdata : nullptr;
    ringSample->mCodec = request.codec;
    *ringOut = ringSample;
    return ZAVI_OK;
}

// The stream's own format, defaults, name, mode and loop, from the codec's first description.
void takeStreamFormat(SystemI *system, const BuildRequest &request, Stream *stream, uint32_t block)
{
    const ZAVI_CREATESOUNDEXINFO *exinfo = request.exinfo;
    const ZAVI_CODEC_WAVEFORMAT &initial = request.initial;
    const ZAVI_MODE mode = request.mode;
    Sample *ringSample = stream->mSample;
    takeDefaults(system, stream, request);
    takeCallbacks(stream, request);
    stream->mCurrentSubSound = 0;
    stream->mLength = initial.lengthpcm;
    stream->mLengthBytes = initial.lengthbytes;
    stream->mDefaultFrequency = float(initial.frequency);
    stream->mChannelOrder = exinfo && exinfo->channelorder ? exinfo->channelorder : initial.channelorder;
    stream->mPeakVolume = initial.peakvolume;
    stream->mFormat = initial.format;
    stream->mChannels = std::max(request.maxChannels, initial.channels);
    stream->mBlockSize = block;
    stream->mLoopStart = 0;
    stream->mLoopLength = initial.lengthpcm;
    if (initial.name && stream->allocNameBuffer() == ZAVI_OK)
    {
        ZAVI_strcpy_safe(stream->mNameBuffer, initial.name, kSoundNameBytes);
    }
    uint32_t loop = ZAVI_LOOP_OFF;
    if (!(initial.mode & ZAVI_LOOP_OFF) && !(mode & ZAVI_LOOP_OFF) && ((initial.mode | mode) & ZAVI_LOOP_NORMAL))
    {
        loop = ZAVI_LOOP_NORMAL;
    }
    stream->mMode =
        (mode & ~(kModeLoopBits | ZAVI_CREATECOMPRESSEDSAMPLE | ZAVI_OPENMEMORY_POINT | ZAVI_2D | ZAVI_3D)) |
        ZAVI_CREATESTREAM | ZAVI_EXCLUSIVEPLAY | (ringSample->mMode & (ZAVI_2D | ZAVI_3D)) | loop;
    const uint32_t loopEnd = initial.loopend ? initial.loopend : initial.lengthpcm - 1;
    stream->setLoopPoints(initial.loopstart, ZAVI_TIMEUNIT_PCM, loopEnd, ZAVI_TIMEUNIT_PCM);
}

// One stream stands for whichever subsound is current: it takes each subsound's format in turn,
// as the codec's sound-create callback sees it, and ends on the one that the host asked for.
ZAVI_RESULT createSharedSubSound(SystemI *system, const BuildRequest &request, Stream *stream, Sample *ringSample)
{
    Codec *codec = request.codec;
    const int32_t n = request.numSubSounds;
    Stream *shared = nullptr;
    ZAVI_CHECK(Stream::create(system, &shared));
    shared->mCodec = codec;
    shared->mSample = ringSample;
    shared->mChannelStream = stream->mChannelStream;
    shared->mMode = stream->mMode.load();
    shared->mType = stream->mType;
    shared->mAsyncData = stream->mAsyncData;
    shared->mBlockSize = stream->mBlockSize;
    shared->mSubSoundParent = stream;
    shared->mCurrentSubSound = 0;
    shared->mSystem = system;
    if (n > 1)
    {
        stream->mSubSoundShared = shared;
        shared->mSubSoundShared = shared;
    }
    for (int32_t i = 0; i < n; i++)
    {
        stream->mSubSound[i] = shared;
    }
    ZAVI_RESULT result = joinMasterGroup(system, shared);
    const int32_t codecCount = codec->mState.numsubsounds;
    for (int32_t i = 0; result == ZAVI_OK && i < n && i < codecCount; i++)
    {
        ZAVI_CODEC_WAVEFORMAT format = {};
        result = codec->getWaveFormat(i, &format);
        if (result != ZAVI_OK)
        {
            break;
        }
        logWaveFormat("Stream", i, codecCount, format);
        shared->mFormat = format.format;
        shared->mLoopStart = format.loopstart;
        shared->mSubSoundIndex = i;
        shared->mPeakVolume = format.peakvolume;
        shared->mLength = format.lengthpcm;
        shared->mChannels = format.channels;
        shared->mChannelOrder = format.channelorder;
        shared->mDefaultFrequency = float(format.frequency);
        shared->mLengthBytes = format.lengthbytes;
        shared->setLoopPoints(format.loopstart, ZAVI_TIMEUNIT_PCM,
                              format.loopend ? format.loopend : format.lengthpcm - 1, ZAVI_TIMEUNIT_PCM);
        if (codec->mDescription.soundcreate)
        {
            result =
                codec->mDescription.soundcreate(codec->state(), i, reinterpret_cast<ZAVI_SOUND *>(shared->handle()));
        }
        stream->mNumActiveSubSounds++;
    }
    if (result == ZAVI_OK && stream->mSubSoundShared)
    {
        result = shared->updateSubSound(request.exinfo ? request.exinfo->initialsubsound : 0);
    }
    return result;
}

// The start position that the host asked for, in PCM, written back into its record as such.
ZAVI_RESULT streamStartPosition(const BuildRequest &request, const Stream *stream, uint32_t *startOut)
{
    ZAVI_CREATESOUNDEXINFO *exinfo = request.exinfo;
    uint32_t start = 0;
    if (exinfo)
    {
        const uint32_t unit = exinfo->initialseekpostype;
        if (unit != 0 && unit != ZAVI_TIMEUNIT_MS && unit != ZAVI_TIMEUNIT_PCM && unit != ZAVI_TIMEUNIT_PCMBYTES)
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        start = exinfo->initialseekposition;
        if (unit == ZAVI_TIMEUNIT_MS)
        {
            start = uint32_t(double(start) * 0.001 * double(stream->mDefaultFrequency));
        }
        else if (unit == ZAVI_TIMEUNIT_PCMBYTES)
        {
            const uint32_t frame = stream->frameBytes();
            start = frame ? start / frame : 0;
        }
        if (start && stream->mLength)
        {
            start %= stream->mLength;
        }
        exinfo->initialseekposition = start;
        exinfo->initialseekpostype = ZAVI_TIMEUNIT_PCM;
        const int32_t subsound = exinfo->initialsubsound;
        if (subsound != 0 && (subsound < 0 || subsound >= request.numSubSounds))
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
    }
    *startOut = start;
    return ZAVI_OK;
}

// The file reads ahead on a file thread the same playing time as the stream buffer setting,
// converted through the stream's ratio of source bytes to frames.
ZAVI_RESULT enableReadAhead(const BuildRequest &request, const Stream *stream, Codec *codec)
{
    uint64_t bytes = request.streamBufferSize;
    if (request.streamBufferUnit != ZAVI_TIMEUNIT_RAWBYTES)
    {
        uint64_t pcm = bytes;
        if (request.streamBufferUnit == ZAVI_TIMEUNIT_MS)
        {
            pcm = bytes * uint64_t(stream->mDefaultFrequency) / 1000;
        }
        else if (request.streamBufferUnit == ZAVI_TIMEUNIT_PCMBYTES)
        {
            const uint32_t frame = stream->frameBytes();
            pcm = frame ? bytes / frame : 0;
        }
        const uint32_t fileLength = codec->mFile->length();
        if (stream->mLength && stream->mLength != kSoundLengthUnknown && fileLength != kFileLengthOpen)
        {
            const uint64_t sourceBytes = stream->mLengthBytes ? stream->mLengthBytes : fileLength;
            bytes = pcm * sourceBytes / stream->mLength;
        }
        else
        {
            bytes = pcm * stream->frameBytes();
        }
    }
    return codec->mFile->enableDoubleBuffer(uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFFFu)), nullptr);
}

// The ring, its format, the place under the master group, the stream voice and the entry in the
// system's list of streams.
ZAVI_RESULT assembleStream(SystemI *system, const BuildRequest &request, Stream *stream, Sample **ringSample)
{
    uint64_t block = 0;
    uint64_t ring = 0;
    ZAVI_CHECK(streamRingSize(system, request, &block, &ring));
    ZAVI_CHECK(createStreamRing(system, request, stream, ring, ringSample));
    takeStreamFormat(system, request, stream, uint32_t(block));
    ZAVI_CHECK(joinMasterGroup(system, stream));
    if (!stream->mChannelStream)
    {
        ChannelStream *voice = ZAVI_NEW(ChannelStream);
        if (!voice)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        voice->mSystem = system;
        voice->mSound = stream;
        stream->mChannelStream = voice;
    }
    SystemCritScope listLock(system, Lock::StreamList);
    stream->mStreamNode.setData(stream);
    system->listStream(stream->mStreamNode);
    return ZAVI_OK;
}

// The subsound that shares the ring, or the codec's sound-created call for a stream without
// subsounds; then the creation callback and the decoder's set-up.
ZAVI_RESULT announceStream(SystemI *system, const BuildRequest &request, Stream *stream, Sample *ringSample)
{
    Codec *codec = request.codec;
    if (request.numSubSounds > 0 && !(request.mode & ZAVI_OPENUSER))
    {
        ZAVI_CHECK(createSharedSubSound(system, request, stream, ringSample));
    }
    else
    {
        logWaveFormat("Stream", -1, 0, request.initial);
        if (codec->mDescription.soundcreate)
        {
            ZAVI_CHECK(
                codec->mDescription.soundcreate(codec->state(), 0, reinterpret_cast<ZAVI_SOUND *>(stream->handle())));
        }
    }
    system->callInternalCallback(kInternalSoundCreated, stream, 0);
    return setUpDecoder(codec, ringSample->mChannels, wholeHertz(ringSample->mDefaultFrequency),
                        request.exinfo ? request.exinfo->initialsubsound : 0);
}

// Sets the stream, or its initial subsound, to the position it starts from.
ZAVI_RESULT seekStreamStart(const BuildRequest &request, Stream *stream)
{
    uint32_t start = 0;
    ZAVI_CHECK(streamStartPosition(request, stream, &start));
    const int32_t subsound = request.exinfo ? request.exinfo->initialsubsound : 0;
    ZAVI_RESULT result = ZAVI_OK;
    if (request.numSubSounds > 0 && stream->mSubSound && stream->mSubSound[subsound])
    {
        Stream *entry = static_cast<Stream *>(stream->mSubSound[subsound]);
        stream->mCurrentSubSound = subsound;
        entry->mCurrentSubSound = subsound;
        result = entry->setPosition(start, ZAVI_TIMEUNIT_PCM);
    }
    else
    {
        result = stream->setPosition(start, ZAVI_TIMEUNIT_PCM);
    }
    stream->mInitialPosition = start;
    return result;
}
} // namespace

ZAVI_RESULT buildStream(SystemI *system, const BuildRequest &request, CreationParts *parts, SoundI **sound)
{
    Codec *codec = request.codec;
    const ZAVI_MODE mode = request.mode;

    Stream *stream = static_cast<Stream *>(request.shell);
    if (!stream)
    {
        ZAVI_CHECK(Stream::create(system, &stream));
    }
    stream->mCodec = codec;
    stream->mSubSound = parts->subSounds;
    stream->mNumSubSounds = request.numSubSounds;
    // A background open's shell already names the system, which the host reads while it waits.
    if (stream->mSystem != system)
    {
        stream->mSystem = system;
    }
    auto fail = [&](ZAVI_RESULT failure) { return abandon(stream, request, parts, failure); };

    Sample *ringSample = nullptr;
    ZAVI_RESULT result = assembleStream(system, request, stream, &ringSample);
    if (result == ZAVI_OK)
    {
        result = announceStream(system, request, stream, ringSample);
    }
    if (result == ZAVI_OK)
    {
        result = seekStreamStart(request, stream);
    }
    if (result != ZAVI_OK)
    {
        return fail(result);
    }
    // The stream owns the codec and the subsounds from here.
    parts->codec = nullptr;
    parts->subSounds = nullptr;
    if (!(mode & ZAVI_OPENONLY))
    {
        result = stream->flush();
        if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF)
        {
            parts->codec = codec;
            parts->subSounds = stream->mSubSound;
            return fail(result);
        }
    }
    if (codec->mFile && !(mode & ZAVI_OPENUSER) && system->mStreamThreadStarted)
    {
        result = enableReadAhead(request, stream, codec);
        if (result != ZAVI_OK)
        {
            *sound = nullptr;
            parts->codec = codec;
            parts->subSounds = stream->mSubSound;
            return fail(result);
        }
    }
    *sound = stream;
    return ZAVI_OK;
}

// ---- Stopping what plays a sound ----

namespace
{
// Stops the channels whose stream voices play the sound; true in *stopped when there were any.
// Stopping a channel re-enters the stream code, so the list lock is left around each stop and
// the walk starts again: a stopped voice leaves the list.
ZAVI_RESULT stopStreamChannels(SystemI *system, SoundI *sound, bool *stopped)
{
    for (;;)
    {
        ChannelI *owner = nullptr;
        {
            SystemCritScope listLock(system, Lock::StreamList);
            const ChannelStream *voice = system->findStreamVoice<ChannelStream>([sound](const ChannelStream *listed) {
                return listed && listed->mOwner && playsSound(listed->mSound, sound);
            });
            if (voice)
            {
                owner = voice->mOwner;
            }
        }
        if (!owner)
        {
            return ZAVI_OK;
        }
        const ZAVI_RESULT result = owner->stop();
        *stopped = true;
        if (result != ZAVI_OK)
        {
            return ZAVI_TRACE(result);
        }
    }
}

// Returns the channels that play the sample or one of its subsounds: releasing a parent frees
// what they read. The channels are noted first and returned by handle, since the sync points
// that a return reports may stop or replay any channel. A release must not depend on new
// memory, so they are noted a few at a time on the stack and the list is walked again for the
// next few; the walks stop once as many channels as played the sound at first have been
// returned.
ZAVI_RESULT returnSampleChannels(SystemI *system, SoundI *sound)
{
    auto playsIt = [sound](ChannelI *channel) {
        SoundI *current = nullptr;
        return channel && channel->getCurrentSound(&current) == ZAVI_OK && current &&
               (current == sound || current->mSubSoundParent == sound);
    };
    LinkedListNode &used = system->mChannelUsedListHead;
    uint32_t remaining = 0;
    for (LinkedListNode *node = used.getNext(); node != &used; node = node->getNext())
    {
        remaining += playsIt(node->getDataAs<ChannelI>()) ? 1 : 0;
    }
    while (remaining)
    {
        std::array<uint32_t, kStopSoundBatch> noted;
        uint32_t n = 0;
        for (LinkedListNode *node = used.getNext(); node != &used && n < std::min<uint32_t>(remaining, kStopSoundBatch);
             node = node->getNext())
        {
            ChannelI *channel = node->getDataAs<ChannelI>();
            if (playsIt(channel))
            {
                noted[n++] = channel->handleCode();
            }
        }
        if (n == 0)
        {
            break;
        }
        ZAVI_CHECK(ChannelI::returnNotedToFreeList(system, noted.data(), n, kReturnClosed));
        remaining -= n;
    }
    return ZAVI_OK;
}
} // namespace

ZAVI_RESULT SystemI::stopSound(SoundI *sound)
{
    if (!sound)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_CHECK(stopRecordingsInto(sound));
    bool stoppedStream = false;
    if (sound->isStream())
    {
        ZAVI_CHECK(stopStreamChannels(this, sound, &stoppedStream));
    }
    if (!(sound->mFlags.load() & kSoundPlayed))
    {
        return ZAVI_OK;
    }
    if (!stoppedStream)
    {
        ZAVI_CHECK(returnSampleChannels(this, sound));
    }
    ZAVI_OPENSTATE state = ZAVI_OPENSTATE_READY;
    sound->getOpenState(&state, nullptr, nullptr, nullptr);
    if (state == ZAVI_OPENSTATE_PLAYING)
    {
        // The mixer may still read the sound's memory in a block it has begun.
        ZAVI_CHECK(flushDSPQueue(true));
    }
    if (!sound->isStream())
    {
        sound->mFlags.fetch_and(~uint32_t(kSoundPlayed));
    }
    return ZAVI_OK;
}

} // namespace ZAVI
