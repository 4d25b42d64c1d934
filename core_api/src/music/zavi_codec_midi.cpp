// The MIDI codec: the shared banks, the open with its length scan, rendering, seeking and the
// music calls. Events and timing are in zavi_codec_midi_track.cpp, notes and voices in
// zavi_codec_midi_voice.cpp.
#include "music/zavi_codec_midi.h"

#include "codecs/zavi_riff.h"
#include "dsp/zavi_dsp_pcm.h"
#include "foundation/zavi_lock.h"
#include "sound/zavi_soundi.h"
#include "system/zavi_systemi.h"
#include "zavi_debug.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ZAVI
{
namespace
{
// Opens a song by choosing a DLS bank, copying the tracks into memory and running them once in
// silence, then makes playback sounds for just the waves that run marked. Reading then alternates
// between a tick, which moves the song on by one step, and rendering that step's frames; seeking
// ticks without rendering. The read, seek and music callbacks reach the player through the codec
// state and hold its lock while they use it. Banks sit in one counted, process-wide list, so songs
// with the same system and path share the decoded waves.
constexpr uint32_t kHeaderBytes = 14;
constexpr uint32_t kChunkHeadBytes = 8;
// Does three jobs: a file size that is not known, a song length that is not known, and the largest
// frame position that 32 bits can hold.
constexpr uint32_t kLengthUnknown = 0xFFFFFFFF;
constexpr uint32_t kScanTicks = 10;
// The bank opens describe the waves and read none; the player decodes the ones its songs use.
constexpr ZAVI_MODE kBankMode = ZAVI_OPENONLY | ZAVI_2D;
// Tails appended to the windir environment variable and tried in this order.
const char *const kDefaultBankPaths[] = {"/system32/drivers/gm.dls", "/system32/drivers/etc/gm.dls"};

CodecDescriptionEx makeDescription()
{
    CodecDescriptionEx description =
        builtInCodecDescription("ZAVI MIDI Codec", ZAVI_SOUND_TYPE_MIDI, sizeof(CodecMIDI), CodecMIDI::openInternal,
                                CodecMIDI::closeInternal, CodecMIDI::readInternal, CodecMIDI::setPositionInternal);
    description.defaultasstream = 1;
    description.getmusicnumchannels = CodecMIDI::getMusicNumChannels;
    description.setmusicchannelvolume = CodecMIDI::setMusicChannelVolume;
    description.getmusicchannelvolume = CodecMIDI::getMusicChannelVolume;
    description.setmusicspeed = CodecMIDI::setMusicSpeed;
    description.getmusicspeed = CodecMIDI::getMusicSpeed;
    return description;
}
const CodecDescriptionEx gDescription = makeDescription();

// The banks of the process. The list is only walked and changed under this lock, which is never
// held across a bank's open or release.
MidiBank *gBanks = nullptr;
SpinLock gBanksLock;

// The caller must hold gBanksLock. Paths are compared byte for byte, so two spellings of one file
// count as two banks.
MidiBank *findBank(SystemI *system, const char *path)
{
    for (MidiBank *bank = gBanks; bank; bank = bank->next)
    {
        if (bank->system == system && std::strncmp(bank->path, path, kDLSNameBytes) == 0)
        {
            return bank;
        }
    }
    return nullptr;
}

ZAVI_RESULT openBank(SystemI *system, const char *path, SoundI **sound)
{
    // The single entry -1 matches no wave index, so the open selects no wave for loading.
    int none = -1;
    ZAVI_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.inclusionlist = &none;
    info.inclusionlistnum = 1;
    *sound = nullptr;
    const ZAVI_RESULT result = system->createSound(path, kBankMode, &info, sound);
    // A missing file is reported as a missing bank, the one result that lets chooseBank go on to
    // its next default path.
    return result == ZAVI_ERR_FILE_NOT_FOUND ? ZAVI_ERR_PLUGIN_RESOURCE : result;
}

// The bank's path: dlsname, or the system's default bank. Too long a name, or no default, is a
// missing bank.
ZAVI_RESULT chooseBank(SystemI *system, const ZAVI_CREATESOUNDEXINFO *info, MidiBank **bank)
{
    // dlsname is read only when the caller's cbsize reaches past that field, since a smaller
    // structure ends before it. A named bank that cannot be had does not fall back to the default
    // one.
    const bool named =
        info && info->cbsize >= int(offsetof(ZAVI_CREATESOUNDEXINFO, dlsname) + sizeof(info->dlsname)) && info->dlsname;
    if (named)
    {
        return acquireMidiBank(system, info->dlsname, bank);
    }
    const char *windir = std::getenv("windir");
    if (!windir || !*windir)
    {
        return ZAVI_ERR_PLUGIN_RESOURCE;
    }
    for (const char *tail : kDefaultBankPaths)
    {
        char path[kDLSNameBytes];
        // The >= keeps one byte for the terminating null, which the strcpy and strcat below rely
        // on.
        if (std::strlen(windir) + std::strlen(tail) >= sizeof(path))
        {
            return ZAVI_ERR_PLUGIN_RESOURCE;
        }
        std::strcpy(path, windir);
        std::strcat(path, tail);
        const ZAVI_RESULT result = acquireMidiBank(system, path, bank);
        // Only a missing bank moves on to the next path. Success ends the search, and so does any
        // other error, such as lack of memory.
        if (result != ZAVI_ERR_PLUGIN_RESOURCE)
        {
            return result;
        }
    }
    return ZAVI_ERR_PLUGIN_RESOURCE;
}

} // namespace

// ---- Shared banks ----

MidiBank::~MidiBank()
{
    // Frees just the decoded frames. The bank's sound is not released here, so whoever drops a
    // bank must release that too.
    for (MusicSample &sample : samples)
    {
        ZAVI_Memory_Free(sample.data);
    }
}

// Fills samples[index] from the bank's codec. The lock is held throughout because songs share both
// the samples and the codec's single read position.
ZAVI_RESULT MidiBank::loadWave(uint32_t index)
{
    LockScope scope(lock.get());
    // Set data or frames mean an earlier call did the work. An unplayable wave or a failed
    // allocation leaves both at zero, so a later call looks at the wave again. An index out of
    // range is accepted and ignored.
    if (index >= samples.size() || samples[index].data || samples[index].frames)
    {
        return ZAVI_OK;
    }
    MusicSample &sample = samples[index];
    const ZAVI_CODEC_WAVEFORMAT &format = tables->waveFormats[index];
    const uint32_t frames = format.lengthpcm;
    // The clamp is compared with the real count below, so only mono and stereo pass: 6 channels
    // clamp to 2, 2 differs from 6, and the wave is silent.
    const uint32_t channels = uint32_t(std::clamp(format.channels, 0, 2));
    const uint32_t sampleBytes = soundSampleBytes(format.format);
    sample.c2Rate = uint32_t(std::max(format.frequency, 0));
    sample.frames = frames;
    if (frames == 0 || channels == 0 || sampleBytes == 0 || channels != uint32_t(format.channels))
    {
        // Nothing this player can sound: a note on it is silent.
        sample.frames = 0;
        return ZAVI_OK;
    }
    uint64_t values = uint64_t(frames) * channels;
    // The size is worked out in 64 bits and capped before it is narrowed to 32, so a huge wave
    // cannot wrap to a small allocation. The uncapped size is tested just after.
    float *data =
        static_cast<float *>(ZAVI_Memory_Calloc(uint32_t(std::min<uint64_t>(values * sizeof(float), 0xFFFFFFF0))));
    if (!data || values * sizeof(float) > 0xFFFFFFF0ull)
    {
        ZAVI_Memory_Free(data);
        sample.frames = 0;
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    // Read through the bank's codec in pieces, converting each to float.
    uint8_t raw[4096];
    const uint32_t frameBytes = sampleBytes * channels;
    // Whole frames that fit the buffer: 16-bit stereo has 4 bytes a frame, so 4096 / 4 = 1024
    // frames a read.
    const uint32_t piece = sizeof(raw) / frameBytes;
    uint32_t done = 0;
    // If this fails, the loop is skipped and the whole wave stays silent, yet the load still
    // counts as done.
    ZAVI_RESULT result = CodecDLS::setPositionInternal(codec->state(), int(index), 0, ZAVI_TIMEUNIT_PCM);
    while (result == ZAVI_OK && done < frames)
    {
        unsigned int got = 0;
        result = CodecDLS::readInternal(codec->state(), raw, std::min(piece, frames - done), &got);
        // An end of file may still deliver frames, so it falls through to the conversion; the loop
        // condition then ends the loop.
        if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF)
        {
            break;
        }
        // The offset is counted in values, not frames: after 1024 stereo frames the next piece
        // starts at data + 2048.
        convertPCMFormat(data + size_t(done) * channels, raw, ZAVI_SOUND_FORMAT_PCMFLOAT, format.format, got * channels,
                         1, 1, false, 1.0f);
        done += got;
        // A read that succeeds with no frames would otherwise repeat for ever.
        if (got == 0)
        {
            break;
        }
    }
    // What could not be read stays silent.
    sample.data = data;
    sample.channels = channels;
    sample.defaultVolume = 255;
    if (format.mode & ZAVI_LOOP_NORMAL)
    {
        sample.loopMode = kMusicLoopForward;
        sample.loopStart = format.loopstart;
        // loopend is the last frame inside the loop, hence the + 1: start 100 and end 299 give 200
        // frames. An end before the start gives 0 instead of wrapping round.
        sample.loopLength = format.loopend >= format.loopstart ? format.loopend - format.loopstart + 1 : 0;
        MusicSong::clampLoop(&sample);
    }
    return ZAVI_OK;
}

// On success the caller owns one reference and gives it back with releaseMidiBank. On failure
// *bank is null.
ZAVI_RESULT acquireMidiBank(SystemI *system, const char *path, MidiBank **bank)
{
    *bank = nullptr;
    if (!path || std::strlen(path) >= kDLSNameBytes || !*path)
    {
        return ZAVI_ERR_PLUGIN_RESOURCE;
    }
    {
        // The count rises under the same lock as the lookup, so the bank found cannot reach zero
        // and be freed in between.
        SpinScope scope(gBanksLock);
        if (MidiBank *shared = findBank(system, path))
        {
            shared->references++;
            *bank = shared;
            return ZAVI_OK;
        }
    }

    SoundI *sound = nullptr;
    ZAVI_CHECK(openBank(system, path, &sound));
    const DLSBank *tables = CodecDLS::bankOf(sound->mCodec);
    if (!tables)
    {
        // Whatever opened, it is no bank of instruments.
        sound->release();
        return ZAVI_ERR_PLUGIN_RESOURCE;
    }
    PoolPtr<MidiBank> made(ZAVI_NEW(MidiBank));
    ZAVI_RESULT result = made ? made->lock.create() : ZAVI_ERR_OUT_OF_MEMORY;
    if (result == ZAVI_OK)
    {
        result = made->samples.allocate(tables->waves.size());
    }
    // The sound is released by hand on this path, because deleting the MidiBank would free only
    // its samples.
    if (result != ZAVI_OK)
    {
        sound->release();
        return result;
    }
    // Fits with its terminator, as the length was checked at the top.
    std::strcpy(made->path, path);
    made->system = system;
    made->sound = sound;
    made->codec = sound->mCodec;
    made->tables = tables;
    made->references = 1;

    // Another open of the same bank may have won the race: use its bank and drop this one.
    MidiBank *winner = nullptr;
    {
        // The lookup is repeated because the list was unlocked during the open. Searching and
        // inserting in one hold of the lock keeps a system and path from being listed twice.
        SpinScope scope(gBanksLock);
        winner = findBank(system, path);
        if (winner)
        {
            winner->references++;
        }
        else
        {
            made->next = gBanks;
            gBanks = made.get();
        }
    }
    if (winner)
    {
        // Releases only the duplicate's sound; made frees the bank object itself when it goes out
        // of scope.
        made->sound->release();
        *bank = winner;
        return ZAVI_OK;
    }
    *bank = made.release();
    return ZAVI_OK;
}

void releaseMidiBank(MidiBank *bank)
{
    if (!bank)
    {
        return;
    }
    {
        SpinScope scope(gBanksLock);
        // The last reference and the unlinking share one hold of the lock, so findBank can never
        // hand out a bank that is about to be freed.
        if (--bank->references > 0)
        {
            return;
        }
        // Walks the links rather than the banks, so removing the first bank needs no special case.
        for (MidiBank **link = &gBanks; *link; link = &(*link)->next)
        {
            if (*link == bank)
            {
                *link = bank->next;
                break;
            }
        }
    }
    bank->sound->release();
    ZAVI_DELETE(bank);
}

// ---- The player ----

MidiPlayer::~MidiPlayer()
{
    // The playback and the wave sounds go before the bank reference, since the sounds were made
    // from the bank's samples.
    MidiPlayer::releaseEngineObjects();
    releaseMidiBank(mBank);
    destroyObjects(&mTracks);
}

// May run twice, once from the system's close and again from the destructor. Each sound pointer is
// cleared after its release, so the second run skips it.
void MidiPlayer::releaseEngineObjects()
{
    leaveSystem();
    ZAVI_TRACE(mPlayback.release());
    for (SoundI *&sound : mWaveSounds)
    {
        if (sound)
        {
            ZAVI_TRACE(sound->release());
            sound = nullptr;
        }
    }
}

// Every wave that the song plays becomes a sound of this player's playback, whose notes draw
// their units from its own pool.
ZAVI_RESULT MidiPlayer::createWaveSounds()
{
    // Indexed by the bank's wave number, like mWaveUse. Entries stay null for waves the song does
    // not play and for those with no data. If a later step fails, the destructor releases the
    // sounds already made.
    ZAVI_CHECK(mWaveSounds.allocate(mWaveUse.size()));
    for (uint32_t i = 0; i < mWaveUse.size(); i++)
    {
        if (!mWaveUse[i])
        {
            continue;
        }
        ZAVI_CHECK(mBank->loadWave(i));
        const MusicSample &wave = mBank->samples[i];
        if (!wave.data)
        {
            continue;
        }
        const ZAVI_MODE loop = wave.loopMode == kMusicLoopForward ? ZAVI_LOOP_NORMAL : ZAVI_LOOP_OFF;
        ZAVI_CHECK(mPlayback.createSampleSound(wave.data, wave.frames, wave.channels, float(wave.c2Rate), loop,
                                               wave.loopStart, wave.loopLength, &mWaveSounds[i]));
    }
    return ZAVI_OK;
}

ZAVI_RESULT MidiPlayer::readTracks(const ZAVI_CREATESOUNDEXINFO *)
{
    ChunkReader file(mCodec);
    const uint32_t size = file.size();
    uint32_t start = kHeaderBytes;
    // Each pass needs room for a full chunk head, so size - start - kChunkHeadBytes below cannot
    // go under zero. A file of unknown size gets no tracks at all.
    while (size != kLengthUnknown && uint64_t(start) + kChunkHeadBytes <= size)
    {
        ZAVI_CHECK(file.seek(start));
        uint8_t head[kChunkHeadBytes];
        ZAVI_CHECK(file.readAll(head, kChunkHeadBytes));
        const uint32_t length = loadBE32(head + 4);
        ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecMIDI", "openInternal", "chunk: id %c%c%c%c size %u\n",
                 musicSignatureChar(head[0]), musicSignatureChar(head[1]), musicSignatureChar(head[2]),
                 musicSignatureChar(head[3]), length);
        // Other chunks, and tracks beyond the slots allocated in open, are stepped over by their
        // length.
        if (std::memcmp(head, "MTrk", 4) == 0 && mTrackCount < mTracks.size())
        {
            // Only the bytes that the file holds are the track's.
            MidiTrack &track = mTracks[mTrackCount];
            // A length that runs past the end of the file is cut to what is left: at start 14 in a
            // 100-byte file that is at most 78 bytes.
            const uint32_t available = std::min(length, size - start - kChunkHeadBytes);
            PoolArray<uint8_t> data;
            ZAVI_CHECK(data.allocate(available));
            uint32_t got = 0;
            const ZAVI_RESULT result = available ? file.read(data.data(), available, &got) : ZAVI_OK;
            if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF)
            {
                return result;
            }
            // After a short read the track is copied to an array of the exact size, because
            // MidiTrack::length() is the array's size and the unread tail would otherwise be taken
            // for events.
            if (got < available)
            {
                PoolArray<uint8_t> shorter;
                ZAVI_CHECK(shorter.allocate(got));
                std::memcpy(shorter.data(), data.data(), got);
                data = std::move(shorter);
            }
            track.data = std::move(data);
            track.index = mTrackCount++;
        }
        // Added in 64 bits, since a length near 0xFFFFFFFF would wrap and send the walk back into
        // earlier chunks.
        const uint64_t next = uint64_t(start) + kChunkHeadBytes + length;
        ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecMIDI", "openInternal", "offset = %u / %u\n", uint32_t(next - kChunkHeadBytes),
                 size - kChunkHeadBytes);
        if (next >= size)
        {
            break;
        }
        start = uint32_t(next);
    }
    return ZAVI_OK;
}

// The song runs once, silently, ten ticks a pass, to find its length, its text events and the
// waves it plays. While no track has an event due the passes between are counted at once, so
// that a huge delta time costs nothing.
ZAVI_RESULT MidiPlayer::scanLength(const ZAVI_CREATESOUNDEXINFO *info)
{
    const double rate = double(mWaveFormat.frequency);
    // The time at which the frame count would no longer fit 32 bits: at 48000 Hz about 89,478,485
    // ms, nearly 25 hours.
    const double limitMs = double(kLengthUnknown) / rate * 1000.0;
    bool exceeded = false;
    for (;;)
    {
        bool playing = false;
        double nextEvent = -1.0;
        for (uint32_t i = 0; i < mTrackCount; i++)
        {
            MidiTrack &track = mTracks[i];
            processTrack(track, true, true);
            if (!track.ended && track.length())
            {
                playing = true;
                // Keeps the earliest event of all the running tracks, so the jump below cannot
                // skip one that is due sooner in another track.
                nextEvent = nextEvent < 0.0 ? track.eventTime : std::min(nextEvent, track.eventTime);
            }
        }
        if (!playing)
        {
            break;
        }
        double passes = 1.0;
        if (nextEvent > mTickPosition + kScanTicks)
        {
            // Rounded up so that the jump reaches the event: from tick 0 an event at tick 25 takes
            // 3 passes and lands on 30.
            passes = std::ceil((nextEvent - mTickPosition) / kScanTicks);
        }
        mTickPosition += passes * kScanTicks;
        // Tempo is in microseconds a quarter note and division in ticks a quarter note. Ten ticks
        // a pass over 1000 microseconds a millisecond gives the 0.01: 500000 / 480 * 0.01 is about
        // 10.42 ms a pass.
        mTime += passes * double(mTempo) / double(mDivision) * 0.01;
        if (mTime >= limitMs)
        {
            exceeded = true;
            break;
        }
    }
    // The caller can also ask for an unknown length by passing that value in info->length.
    if (exceeded || (info && info->length == kLengthUnknown))
    {
        mWaveFormat.lengthpcm = kLengthUnknown;
    }
    else
    {
        // Milliseconds to frames: 2500 ms at 48000 Hz gives 120000.
        mWaveFormat.lengthpcm = uint32_t(std::min(rate * mTime * 0.001, double(kLengthUnknown)));
    }
    return ZAVI_OK;
}

// The fields are big-endian: format at byte 8, track count at 10, division at 12.
ZAVI_RESULT MidiPlayer::readHeader(ChunkReader &file, uint32_t *declaredTracks)
{
    uint8_t header[kHeaderBytes];
    ZAVI_CHECK(file.readAll(header, kHeaderBytes));
    if (std::memcmp(header, "MThd", 4) != 0)
    {
        return ZAVI_REFUSE_SIGNATURE("CodecMIDI", "'HThd'", header);
    }
    mFormat = loadBE16(header + 8);
    *declaredTracks = uint32_t(loadBE16(header + 10)) + 1;
    mDivision = loadBE16(header + 12);
    // Zero is refused because the length scan divides by it.
    return mDivision == 0 ? ZAVI_ERR_FORMAT : ZAVI_OK;
}

// The order matters: the header is checked before a bank is opened, the output rate is set before
// the scan, and the scan comes before the wave sounds. A failure can return from any step, as the
// destructor cleans up a half-opened player.
ZAVI_RESULT MidiPlayer::open(Codec *codec, ZAVI_MODE, const ZAVI_CREATESOUNDEXINFO *info)
{
    mCodec = codec;
    mSystem = codec->mSystem;
    mSystem->tenants().add(this);
    ChunkReader file(codec);
    const uint32_t size = file.size();
    uint32_t declaredTracks = 0;
    ZAVI_CHECK(readHeader(file, &declaredTracks));
    mTempo = kMidiDefaultTempo;
    mMusicSpeed = 1.0f;
    const int32_t voices = info && info->maxpolyphony > 0 ? info->maxpolyphony : kMidiDefaultVoices;
    mMinimumStep = info && info->minmidigranularity ? info->minmidigranularity : kMidiDefaultMinimumStep;
    ZAVI_CHECK(mLock.create());

    ZAVI_CHECK(chooseBank(mSystem, info, &mBank));

    // No more track slots than chunks the file could hold.
    ZAVI_CHECK(allocateObjects(&mTracks, std::min<uint64_t>(declaredTracks, size / kChunkHeadBytes + 1)));
    ZAVI_CHECK(mVoices.allocate(uint64_t(voices)));
    for (uint32_t i = 0; i < mVoices.size(); i++)
    {
        mVoices[i].makeEmpty();
        // The slot ties each voice to the playback channel of the same number, so startPlayback is
        // given the same voice count.
        mVoices[i].slot = int32_t(i);
    }
    mFreeVoices.makeEmpty();

    mWaveFormat = ZAVI_CODEC_WAVEFORMAT{};
    // Points into the player, so openInternal on failure and closeInternal must clear it when the
    // player goes.
    codec->mState.waveformat = &mWaveFormat;
    codec->mState.numsubsounds = 0;
    mWaveFormat.lengthbytes = size;
    ZAVI_CHECK(readTracks(info));
    mWaveFormat.format = info && info->format ? info->format : ZAVI_SOUND_FORMAT_PCMFLOAT;
    // A format with no fixed sample size is refused, since read works out its output offsets from
    // that size.
    if (soundSampleBytes(mWaveFormat.format) == 0)
    {
        return ZAVI_ERR_FORMAT;
    }
    mWaveFormat.channels = 2;
    mWaveFormat.frequency = mSystem->outputRate();
    // At least 1, or read would compute chunks of 0 frames and never finish.
    mBlockFrames = std::max(mSystem->mDSPBlockSize, 1u);

    updateTempo();
    reset(true);
    // One flag a wave of the bank. It must exist before the scan, which marks the waves the song's
    // notes use.
    ZAVI_CHECK(mWaveUse.allocate(mBank->tables->waves.size()));
    ZAVI_CHECK(scanLength(info));

    // Taken from the state the scan has just left in mChannels, before the reset further down.
    uint32_t mask = 0;
    int32_t used = usedChannels(&mask);
    ZAVI_CHECK(
        codec->addMetaData(ZAVI_TAGTYPE_ZAVI, "Number of channels", &used, sizeof(used), ZAVI_TAGDATATYPE_INT, false));
    ZAVI_CHECK(codec->addMetaData(ZAVI_TAGTYPE_ZAVI, "Channel mask", &mask, sizeof(mask), ZAVI_TAGDATATYPE_INT, false));

    ZAVI_CHECK(startPlayback(voices));
    // Takes the song from the end of the scan back to its start.
    reset(false);
    mMusicSpeed = 1.0f;
    updateTempo();
    return ZAVI_OK;
}

ZAVI_RESULT MidiPlayer::startPlayback(int32_t voices)
{
    // Must precede createWaveSounds, which creates its sounds through mPlayback.
    ZAVI_CHECK(mPlayback.init(mSystem, "ZAVI MIDI Target Unit", voices, false));
    ZAVI_CHECK(createWaveSounds());
    // The flags have served their purpose once the sounds exist.
    mWaveUse.reset();
    for (uint32_t i = 0; i < mBank->tables->instruments.size(); i++)
    {
        const DLSInstrument &instrument = mBank->tables->instruments[i];
        ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecMIDI", "openInternal", "%3u: %-20s: Bank %08x Program %4u\n", i,
                 instrument.name, instrument.bank, instrument.program);
    }
    return ZAVI_OK;
}

// Bit c of the mask stands for the zero-based channel c: a song on channels 1 and 10 gives a count
// of 2 and the mask 0x201.
int32_t MidiPlayer::usedChannels(uint32_t *mask) const
{
    int32_t count = 0;
    *mask = 0;
    for (int32_t c = 0; c < kMidiChannels; c++)
    {
        if (mChannels[c].track)
        {
            count++;
            *mask |= 1u << c;
        }
    }
    return count;
}

ZAVI_RESULT MidiPlayer::read(void *buffer, uint32_t frames)
{
    const uint32_t frameBytes = 2 * soundSampleBytes(mWaveFormat.format);
    uint8_t *out = static_cast<uint8_t *>(buffer);
    if (out)
    {
        // Cleared first, so the early return below hands back silence and not the buffer's old
        // contents.
        std::memset(out, 0, size_t(frames) * frameBytes);
    }
    if (!mPlayback.ready())
    {
        // The system has closed: nothing is left to play on.
        return ZAVI_OK;
    }
    while (frames)
    {
        if (mStepSamplesLeft == 0)
        {
            // The step's events are handled before any of its frames are rendered. Frames left
            // over stay in mStepSamplesLeft for the next call, so the timing does not depend on
            // how the host sizes its reads.
            tick(true);
            mStepSamplesLeft = mSamplesPerStep;
        }
        // With 700 frames left in the step, 1000 wanted and blocks of 512, the chunks are 512 and
        // 188; then a tick comes with 300 still to go.
        const uint32_t chunk = std::min({mStepSamplesLeft, frames, mBlockFrames});
        // Without a buffer the song still moves on through its ticks; only the rendering is left
        // out.
        if (out)
        {
            ZAVI_CHECK(mPlayback.render(out, chunk, ZAVI_SOUND_FORMAT(mWaveFormat.format), nullptr));
            out += size_t(chunk) * frameBytes;
        }
        mStepSamplesLeft -= chunk;
        frames -= chunk;
    }
    return ZAVI_OK;
}

// There is no way to step backwards, so an earlier position restarts the song and ticks forward
// again. The cost grows with the distance from the start.
ZAVI_RESULT MidiPlayer::seek(uint32_t position)
{
    if (position == mSamplePosition)
    {
        return ZAVI_OK;
    }
    if (position < mSamplePosition)
    {
        // The host's speed is kept across the reset, so that seeking back does not change it.
        const float speed = mMusicSpeed;
        reset(false);
        mMusicSpeed = speed;
        updateTempo();
    }
    // Moves by whole steps, so it can stop a little past the position asked for. The second
    // condition stops before another step would wrap the 32-bit position.
    while (mSamplePosition < position && mSamplePosition <= kLengthUnknown - mSamplesPerStep)
    {
        tick(false);
    }
    return ZAVI_OK;
}

void MidiPlayer::setMusicSpeed(float speed)
{
    mMusicSpeed = speed;
    updateTempo();
}

// ---- The codec callbacks ----

const CodecDescriptionEx *CodecMIDI::getDescriptionEx() { return &gDescription; }

ZAVI_RESULT CodecMIDI::openInternal(ZAVI_CODEC_STATE *state, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *info)
{
    CodecMIDI *codec = of(state);
    codec->mType = ZAVI_SOUND_TYPE_MIDI;
    state->numsubsounds = 0;
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecMIDI", "openInternal", "attempting to open as MIDI..\n");
    PoolPtr<MidiPlayer> player(ZAVI_NEW(MidiPlayer));
    if (!player)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    const ZAVI_RESULT result = player->open(codec, mode, info);
    if (result != ZAVI_OK)
    {
        // The player is destroyed on return, and open may already have pointed waveformat into it.
        state->waveformat = nullptr;
        return result;
    }
    codec->mPlayer = player.release();
    // The tracks are all in memory: a stream needs its file no longer.
    return (mode & ZAVI_CREATESTREAM) ? codec->closeFileAfterOpen() : ZAVI_OK;
}

// waveformat is cleared before the player that holds the structure is deleted.
ZAVI_RESULT CodecMIDI::closeInternal(ZAVI_CODEC_STATE *state)
{
    CodecMIDI *codec = of(state);
    state->waveformat = nullptr;
    ZAVI_DELETE(codec->mPlayer);
    codec->mPlayer = nullptr;
    return ZAVI_OK;
}

ZAVI_RESULT CodecMIDI::readInternal(ZAVI_CODEC_STATE *state, void *buffer, unsigned int frames, unsigned int *read)
{
    MidiPlayer *player = of(state)->mPlayer;
    *read = 0;
    if (!player)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    // Held for the whole read, so a speed or volume change from the host falls between reads,
    // never inside a step being rendered.
    LockScope scope(player->mLock.get());
    ZAVI_CHECK(player->read(buffer, frames));
    *read = frames;
    return ZAVI_OK;
}

// The subsound and the time unit are ignored: the position is taken as PCM frames of the one song.
ZAVI_RESULT CodecMIDI::setPositionInternal(ZAVI_CODEC_STATE *state, int, unsigned int position, ZAVI_TIMEUNIT)
{
    MidiPlayer *player = of(state)->mPlayer;
    if (!player)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    LockScope scope(player->mLock.get());
    return player->seek(position);
}

ZAVI_RESULT CodecMIDI::getMusicNumChannels(ZAVI_CODEC_STATE *state, int *count)
{
    MidiPlayer *player = of(state)->mPlayer;
    if (!player || !count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope scope(player->mLock.get());
    // usedChannels always writes a mask; only the count is wanted here.
    uint32_t mask = 0;
    *count = player->usedChannels(&mask);
    return ZAVI_OK;
}

ZAVI_RESULT CodecMIDI::getMusicChannelVolume(ZAVI_CODEC_STATE *state, int channel, float *volume)
{
    MidiPlayer *player = of(state)->mPlayer;
    // Channels are numbered from 0 to 15 here, while MidiChannel::number runs from 1 to 16.
    if (!player || !volume || channel < 0 || channel >= kMidiChannels)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope scope(player->mLock.get());
    *volume = player->mChannels[channel].musicVolume;
    return ZAVI_OK;
}

ZAVI_RESULT CodecMIDI::setMusicChannelVolume(ZAVI_CODEC_STATE *state, int channel, float volume)
{
    MidiPlayer *player = of(state)->mPlayer;
    // Written as a negated range test so that NaN, which fails every comparison, is refused as
    // well.
    if (!player || channel < 0 || channel >= kMidiChannels || !(volume >= 0.0f && volume <= 1.0f))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope scope(player->mLock.get());
    player->mChannels[channel].musicVolume = volume;
    return ZAVI_OK;
}

ZAVI_RESULT CodecMIDI::getMusicSpeed(ZAVI_CODEC_STATE *state, float *speed)
{
    MidiPlayer *player = of(state)->mPlayer;
    if (!player || !speed)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope scope(player->mLock.get());
    *speed = player->mMusicSpeed;
    return ZAVI_OK;
}

ZAVI_RESULT CodecMIDI::setMusicSpeed(ZAVI_CODEC_STATE *state, float speed)
{
    MidiPlayer *player = of(state)->mPlayer;
    // Zero is accepted; negative speeds and NaN are refused.
    if (!player || !(speed >= 0.0f))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope scope(player->mLock.get());
    // Goes through the player rather than setting the field, so that updateTempo runs with the new
    // speed.
    player->setMusicSpeed(speed);
    return ZAVI_OK;
}

} // namespace ZAVI
