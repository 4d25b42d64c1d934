// The song machinery of the tracker codecs: the shared tables, the module reader, the song's play,
// stop, render and position logic over its private channels, and the codec callbacks every
// tracker description points to.
#include "music/zavi_music.h"

#include "codecs/zavi_riff.h"
#include "dsp/zavi_dsp_pcm.h"
#include "dsp/zavi_dsp_resampler.h"
#include "dsp/zavi_dspi.h"
#include "sound/zavi_soundi.h"
#include "system/zavi_systemi.h"
#include "zavi_debug.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace ZAVI
{
namespace
{
// Table B's twelve octaves, each about half the one before; it has no exact formula.
constexpr uint32_t kPeriodB[kMusicPeriodsB] = {
    54784, 51712, 48768, 46080, 43392, 40960, 38656, 36480, 34432, 32512, 30720, 28992, 27392, 25856, 24384, 23040,
    21696, 20480, 19328, 18240, 17216, 16256, 15360, 14496, 13696, 12928, 12192, 11520, 10848, 10240, 9664,  9120,
    8608,  8128,  7680,  7248,  6848,  6464,  6096,  5760,  5424,  5120,  4832,  4560,  4304,  4064,  3840,  3624,
    3424,  3232,  3048,  2880,  2712,  2560,  2416,  2280,  2152,  2032,  1920,  1812,  1712,  1616,  1524,  1440,
    1356,  1280,  1208,  1140,  1076,  1016,  960,   906,   856,   808,   762,   720,   678,   640,   604,   570,
    538,   508,   480,   453,   428,   404,   381,   360,   339,   320,   302,   285,   269,   254,   240,   226,
    214,   202,   190,   180,   170,   160,   151,   143,   135,   127,   120,   113,   107,   101,   95,    90,
    85,    80,    75,    71,    67,    63,    60,    56,    53,    50,    47,    45,    42,    40,    37,    35,
    33,    31,    30,    28,    26,    25,    23,    22,    21,    20,    18,    17,    16,    15,    15,    14,
};
// The smaller table A is the tail of kPeriodB: entry 0 of A sits this many entries into B, so one
// array serves both lookups.
constexpr int32_t kPeriodAOffset = kMusicPeriodsB - kMusicPeriodsA;

// Finetune 0..7, then -8..-1.
constexpr uint32_t kFinetuneRate[16] = {8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757,
                                        7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280};

// Two sine shapes: vibrato is the positive half wave in 32 steps of 0 to 255, whose sign the
// caller takes from its position; fine is a whole signed wave in 256 steps of -64 to 64.
struct SineTables
{
    uint8_t vibrato[32];
    int8_t fine[256];

    SineTables()
    {
        constexpr double pi = std::numbers::pi;
        for (int i = 0; i < 32; i++)
        {
            // Rounded down: step 8 gives 255 * 0.7071 = 180.3, stored as 180, and the peak at step
            // 16 is 255, the most a byte holds.
            vibrato[i] = uint8_t(std::floor(255.0 * std::sin(pi * i / 32.0)));
        }
        for (int i = 0; i < 256; i++)
        {
            // Rounded to the nearest, unlike the table above: step 32 gives 45.25, stored as 45.
            // The peaks are 64 at step 64 and -64 at step 192.
            fine[i] = int8_t(std::lround(64.0 * std::sin(2.0 * pi * i / 256.0)));
        }
    }
};

// Filled when the library loads.
const SineTables gSineTables;
const SineTables &sineTables() { return gSineTables; }

// The sample that the dummy voice points to. It has no sound and no frames, so there is nothing in
// it to play, yet its rate and default volume can be read without a null test.
MusicSample makeDummySample()
{
    MusicSample sample = {};
    sample.c2Rate = kMusicDefaultC2Rate;
    sample.defaultVolume = 255;
    return sample;
}
const MusicSample gDummySample = makeDummySample();

// The pre-play gives up past this many ticks (hours of music at any tempo) and
// reports the length as unknown.
constexpr uint64_t kMaxMeasuredTicks = 1ull << 20;
// Doubles as the ceiling of the measured total and of the PCM counter, which is why a total that
// reaches it is reported as unknown.
constexpr uint32_t kLengthUnknown = 0xFFFFFFFF;
// Below this, updateSamplesPerTick keeps the last tick length instead of dividing by zero or by a
// negative speed.
constexpr float kMinTickDivisor = 0.01f;
// Ticks per second for each beat per minute: 125 BPM gives 50 ticks a second, which is 960 samples
// a tick at 48000 Hz.
constexpr float kTempoScale = 0.4f;
} // namespace

// An index outside the table yields the nearest end entry, so a note pushed out of range by a
// transpose or an arpeggio cannot read past the array.
uint32_t musicPeriodB(int32_t index) { return kPeriodB[std::clamp(index, 0, kMusicPeriodsB - 1)]; }
uint32_t musicPeriodA(int32_t index) { return kPeriodB[std::clamp(index, 0, kMusicPeriodsA - 1) + kPeriodAOffset]; }
// The mask wraps the index, negative ones included: -1 reads entry 31.
uint8_t musicVibratoTable(int32_t index) { return sineTables().vibrato[index & 31]; }
int8_t musicFineSine(int32_t index) { return sineTables().fine[index & 255]; }
// Logs the four bytes found, so id must point to at least four readable bytes, and hands back the
// format error for the caller to return.
ZAVI_RESULT refuseMusicSignature(const char *className, const char *expected, const uint8_t *id, const char *file,
                                 int line)
{
    ZAVI_Debug_Log(ZAVI_DEBUG_ERROR, file, line, className, "openInternal", "%s ID check failed [%c%c%c%c]\n", expected,
                   musicSignatureChar(id[0]), musicSignatureChar(id[1]), musicSignatureChar(id[2]),
                   musicSignatureChar(id[3]));
    return ZAVI_ERR_FORMAT;
}

uint32_t musicC2RateOfFinetune(uint32_t finetune)
{
    // The index is the raw nibble, so 8 stands for -8 and gives 7895. Values from 16 up fall back
    // to the default rate.
    return finetune < 16 ? kFinetuneRate[finetune] : kMusicDefaultC2Rate;
}

// ---- ModuleReader ----

uint8_t ModuleReader::u8()
{
    // Reading past the end yields 0 and latches mShort, so a loader can parse on and look at the
    // flag afterwards. The position stays put.
    if (mPosition >= mSize)
    {
        mShort = true;
        return 0;
    }
    return mData[mPosition++];
}

uint16_t ModuleReader::u16le()
{
    // The first byte is read in a statement of its own because C++ leaves the order of the
    // operands of | open; with both calls in one expression the bytes could swap.
    const uint8_t lo = u8();
    return uint16_t(lo | (u8() << 8));
}

uint16_t ModuleReader::u16be()
{
    // The high byte comes first in the file, so it has to be fetched before the expression that
    // reads the low one.
    const uint8_t hi = u8();
    return uint16_t((hi << 8) | u8());
}

uint32_t ModuleReader::u32le()
{
    const uint32_t lo = u16le();
    return lo | (uint32_t(u16le()) << 16);
}

// Fills all of out whatever the file holds: what is missing becomes zeros, mShort is set, and the
// return value tells how many bytes were real.
uint32_t ModuleReader::bytes(void *out, uint32_t count)
{
    const uint32_t got = std::min(count, remaining());
    if (got)
    {
        std::memcpy(out, mData + mPosition, got);
    }
    if (got < count)
    {
        std::memset(static_cast<uint8_t *>(out) + got, 0, count - got);
        mShort = true;
    }
    // The field's full width is skipped, not just the bytes that were there.
    skip(count);
    return got;
}

const uint8_t *ModuleReader::peek(uint32_t count, uint32_t *available) const
{
    *available = std::min(count, remaining());
    // A view into the module's own bytes: nothing is copied and the position does not move. At the
    // end of the data the pointer is one past the last byte and available is 0.
    return mData + std::min(mPosition, mSize);
}

// ---- MusicSong: set-up ----

namespace
{
// A cleared block for count elements of bytes each from the global pool; null when it does not
// fit 32 bits or the pool refuses.
void *callocArray(uint64_t count, uint64_t bytes)
{
    // Dividing the limit instead of multiplying keeps the test itself from overflowing: 4-byte
    // floats allow up to 0x3FFFFFFC elements. A count of 0 gives null too, so callers deal with
    // the empty case before they treat null as out of memory.
    if (count == 0 || count > 0xFFFFFFF0ull / bytes)
    {
        return nullptr;
    }
    return ZAVI_Memory_Calloc(uint32_t(count * bytes));
}
} // namespace

MusicSong::~MusicSong()
{
    // A format with samples of its own lets go of its playback in its own destructor, while its
    // sample walk still reaches them; what is left by now is the base's alone.
    releasePlayback(false);
    for (MusicPattern &pattern : mPattern)
    {
        if (pattern.cells)
        {
            ZAVI_Memory_Free(pattern.cells);
        }
    }
    // Data is still set here just for samples that did not become a sound; createSampleSound frees
    // the frames and clears the pointer for the others.
    for (MusicSample &sample : mSample)
    {
        if (sample.data)
        {
            ZAVI_Memory_Free(sample.data);
        }
    }
}

const MusicSample *MusicSong::dummySample() { return &gDummySample; }

// Runs step on the base's own samples and ends at the first error. It is virtual, so a format that
// keeps samples elsewhere, such as inside instruments, can walk those instead.
ZAVI_RESULT MusicSong::forEachSample(ZAVI_RESULT (MusicSong::*step)(MusicSample &))
{
    for (MusicSample &sample : mSample)
    {
        ZAVI_CHECK((this->*step)(sample));
    }
    return ZAVI_OK;
}

ZAVI_RESULT MusicSong::createSampleSound(MusicSample &sample)
{
    // An empty sample is no error. Its sound stays null, and playSound later treats that as
    // nothing to play.
    if (!sample.data || sample.frames == 0)
    {
        return ZAVI_OK;
    }
    ZAVI_MODE loop = ZAVI_LOOP_OFF;
    if (sample.loopMode == kMusicLoopForward)
    {
        loop = ZAVI_LOOP_NORMAL;
    }
    else if (sample.loopMode == kMusicLoopPingPong)
    {
        loop = ZAVI_LOOP_BIDI;
    }
    ZAVI_CHECK(mPlayback.createSampleSound(sample.data, sample.frames, sample.channels, float(sample.c2Rate), loop,
                                           sample.loopStart, sample.loopLength, &sample.sound));
    // The sound holds the frames from here on.
    ZAVI_Memory_Free(sample.data);
    // Cleared so that the destructor does not free the block a second time.
    sample.data = nullptr;
    return ZAVI_OK;
}

ZAVI_RESULT MusicSong::releaseSampleSound(MusicSample &sample)
{
    SoundI *sound = sample.sound;
    // The pointer is cleared before the release, so a second walk over the samples finds null and
    // does nothing.
    sample.sound = nullptr;
    return sound ? sound->release() : ZAVI_OK;
}

// Needs joinSystem first, since the mixer channels are made on mSystem. The samples become sounds
// last, by way of mPlayback, once that is set up.
ZAVI_RESULT MusicSong::createChannels(int32_t voices, const char *targetName, bool lowpass)
{
    mNumVoices = std::max(voices, 1);
    ZAVI_CHECK(mVoice.allocate(uint64_t(mNumVoices)));
    for (uint32_t i = 0; i < mVoice.size(); i++)
    {
        mVoice[i].makeEmpty();
        mVoice[i].index = i;
        mVoice[i].slot = -1;
    }
    mDummyVoice.makeEmpty();
    mDummyVoice.slot = -1;
    mDummyVoice.sample = &gDummySample;
    if (!mSystem)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    // Two mixer channels for each voice: while a new note starts on one, the note it replaced
    // fades out on the other. playSound picks between them.
    ZAVI_CHECK(mPlayback.init(mSystem, targetName, 2 * mNumVoices, lowpass));
    ZAVI_CHECK(mFadedFrames.allocate(uint64_t(mPlayback.channels())));
    std::fill(mFadedFrames.begin(), mFadedFrames.end(), kNotFading);
    ZAVI_CHECK(mSlotLevels.allocate(uint64_t(mPlayback.channels())));
    for (uint32_t i = 0; i < mSlotLevels.size(); i++)
    {
        // The stored levels start as unknown, so the first ones set on a channel are passed on.
        forgetLevels(i);
    }
    return forEachSample(&MusicSong::createSampleSound);
}

void MusicSong::joinSystem(SystemI *system)
{
    // The song registers with the system here and leaves it in releasePlayback. system must not be
    // null.
    mSystem = system;
    system->tenants().add(this);
}

void MusicSong::releasePlayback(bool formatSamples)
{
    // The song leaves the system even when its playback was not set up, as after an open that
    // failed early.
    leaveSystem();
    if (!mPlayback.ready())
    {
        return;
    }
    // The channels are stopped while mPlayback can still take the calls, and the sounds they
    // played are released after the channels.
    stop();
    mPlayback.release();
    // The virtual walk reaches samples held by a derived class, so it has to run while that class
    // still exists. The other branch names the base version outright, which walks mSample alone.
    if (formatSamples)
    {
        forEachSample(&MusicSong::releaseSampleSound);
    }
    else
    {
        MusicSong::forEachSample(&MusicSong::releaseSampleSound);
    }
}

ZAVI_RESULT MusicSong::allocateChannels()
{
    // The loader sets mNumChannels beforehand. The upper bound matters because play indexes
    // mDefaultPan and mDefaultVolume by channel.
    if (mNumChannels < 1 || mNumChannels > kMusicMaxChannels)
    {
        return ZAVI_ERR_FORMAT;
    }
    ZAVI_CHECK(mChannel.allocate(uint64_t(mNumChannels)));
    for (MusicChannel &channel : mChannel)
    {
        channel.voices.makeEmpty();
        channel.musicVolume = 1.0f;
    }
    return ZAVI_OK;
}

ZAVI_RESULT MusicSong::allocatePatterns(int32_t count)
{
    ZAVI_CHECK(mPattern.allocate(uint64_t(std::max(count, 0))));
    for (MusicPattern &pattern : mPattern)
    {
        // A pattern that is not filled later keeps 64 rows and no cells, and so plays as 64 empty
        // rows.
        pattern.rows = 64;
    }
    return ZAVI_OK;
}

// fillable caps the cells by what the file can really fill, so a header with huge claims does not
// cost a huge block. With 64 rows of 4 channels and fillable at 100, 100 of the 256 cells are
// allocated and cellAt reads the others as empty.
ZAVI_RESULT MusicSong::allocatePatternCells(MusicPattern *pattern, int32_t rows, uint32_t fillable)
{
    // The full row count is kept even when fewer cells are allocated, so the pattern's playing
    // time does not shrink.
    pattern->rows = rows;
    pattern->cellCount = 0;
    const uint64_t count =
        std::min<uint64_t>(uint64_t(std::max(rows, 0)) * uint64_t(std::max(mNumChannels, 0)), fillable);
    if (count == 0)
    {
        return ZAVI_OK;
    }
    pattern->cells = static_cast<MusicCell *>(callocArray(count, sizeof(MusicCell)));
    if (!pattern->cells)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    // Set once the block exists, since cellAt takes cellCount as the bound for reading cells.
    pattern->cellCount = uint32_t(count);
    return ZAVI_OK;
}

ZAVI_RESULT MusicSong::allocateSamples(int32_t count)
{
    mNumSamples = std::max(count, 0);
    return mSample.allocate(uint64_t(mNumSamples));
}

ZAVI_RESULT MusicSong::allocateSampleData(MusicSample *sample, uint32_t frames, uint32_t channels)
{
    // frames stays 0 until the block is there, so a failed allocation leaves a sample that counts
    // as empty.
    sample->frames = 0;
    sample->channels = std::max(channels, 1u);
    if (frames == 0)
    {
        return ZAVI_OK;
    }
    sample->data = static_cast<float *>(callocArray(uint64_t(frames) * sample->channels, sizeof(float)));
    if (!sample->data)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    sample->frames = frames;
    return ZAVI_OK;
}

void MusicSong::clampLoop(MusicSample *sample)
{
    // A sample that does not loop is left as it is, loopStart and loopLength included.
    // startAtOffset reads their sum whatever the mode, so a loader has to set them for such
    // samples too.
    if (sample->loopMode == kMusicLoopOff)
    {
        return;
    }
    // A loop that starts beyond the data is dropped, and the range becomes the whole sample. The
    // test also keeps the subtraction below from wrapping round.
    if (sample->loopStart >= sample->frames)
    {
        sample->loopMode = kMusicLoopOff;
        sample->loopStart = 0;
        sample->loopLength = sample->frames;
        return;
    }
    // A loop that runs over the end is cut: 1000 frames, start 900 and length 200 leave a length
    // of 100.
    sample->loopLength = std::min(sample->loopLength, sample->frames - sample->loopStart);
    if (sample->loopLength == 0)
    {
        sample->loopMode = kMusicLoopOff;
        sample->loopStart = 0;
        sample->loopLength = sample->frames;
    }
}

// The last step of opening, run once the loader has filled in orders, patterns, channels, samples
// and defaults. The order counts: the output rate is needed for tick lengths, the channels have to
// exist before the measuring run, and that run leaves the song stopped, so play comes after it.
ZAVI_RESULT MusicSong::finishOpen(Codec *codec, ZAVI_MODE mode, const ZAVI_CREATESOUNDEXINFO *info,
                                  const char *targetName)
{
    ChunkReader file(codec);
    mWaveFormat = ZAVI_CODEC_WAVEFORMAT{};
    // The codec state points into the song, which is why closeCallback clears this pointer before
    // it deletes the song.
    codec->mState.waveformat = &mWaveFormat;
    mWaveFormat.lengthbytes = file.size();
    mWaveFormat.format = info && info->format ? info->format : ZAVI_SOUND_FORMAT_PCMFLOAT;
    if (mWaveFormat.format < ZAVI_SOUND_FORMAT_PCM8 || mWaveFormat.format > ZAVI_SOUND_FORMAT_PCMFLOAT)
    {
        return ZAVI_ERR_FORMAT;
    }
    mWaveFormat.channels = 2;
    mWaveFormat.frequency = mSystem ? mSystem->outputRate() : 48000;
    mWaveFormat.name = mSongName;
    // A restart order outside the list becomes 0, so the code that wraps at the song's end can use
    // it unchecked.
    mRestartOrder = mRestartOrder >= 0 && mRestartOrder < mNumOrders ? mRestartOrder : 0;

    ZAVI_CHECK(createChannels(voicesFor(info), targetName, usesFilters()));
    ZAVI_CHECK(wireOutput());

    if (mode & (ZAVI_CREATESAMPLE | ZAVI_EXACTLENGTH))
    {
        // One mark for each row of each order, made just for opens that need the exact length.
        // Without the table rowVisited answers false, so a row played twice does not end the song.
        ZAVI_CHECK(mRowVisited.allocate(uint64_t(std::max(mNumOrders, 1)) * kMusicMaxRows));
        // Runs the whole song once without sound. mLock does not exist yet, and the song is called
        // directly here, not through the codec callbacks that take it.
        ZAVI_CHECK(measureLength(&mWaveFormat.lengthpcm));
    }
    else
    {
        mWaveFormat.lengthpcm = kLengthUnknown;
    }
    codec->mState.numsubsounds = 0;
    ZAVI_CHECK(mLock.create());
    // A full reset: it undoes what the measuring run left behind and gives the random generator a
    // fresh seed.
    ZAVI_CHECK(play(true));
    // Every sample is a sound in memory by now: a stream needs its file no longer.
    return (mode & ZAVI_CREATESTREAM) ? codec->closeFileAfterOpen() : ZAVI_OK;
}

ZAVI_RESULT MusicSong::measureLength(uint32_t *length)
{
    ZAVI_CHECK(play(false));
    uint64_t total = 0;
    uint64_t ticks = 0;
    // The loop ends when playing sets mFinished, for instance on a row that was already visited.
    while (!mFinished)
    {
        // With apply false the ticks after a row's first skip their effects.
        ZAVI_CHECK(update(false));
        // Added after the update because a tempo change on the row already sets the length of that
        // very tick.
        total += mSamplesPerTick;
        if (++ticks > kMaxMeasuredTicks || total >= kLengthUnknown)
        {
            total = kLengthUnknown;
            break;
        }
    }
    *length = uint32_t(total);
    // This leaves mPlaying false and mFinished true, so the caller has to call play before
    // anything can sound.
    return stop();
}

// ---- MusicSong: playing ----

uint32_t MusicSong::nextRandom()
{
    // An xorshift generator with 128 bits of state in four words. Its one bad state is all zeros,
    // which play rules out when it seeds.
    const uint32_t t = mRandom[0] ^ (mRandom[0] << 11);
    mRandom[0] = mRandom[1];
    mRandom[1] = mRandom[2];
    mRandom[2] = mRandom[3];
    mRandom[3] = mRandom[3] ^ (mRandom[3] >> 19) ^ t ^ (t >> 8);
    return mRandom[3];
}

void MusicSong::updateSamplesPerTick()
{
    // With 125 BPM, speed 1 and 48000 Hz the divisor is 50 and a tick lasts 960 samples. A speed
    // of 0, a negative one or a NaN fails the test below and the previous tick length stays.
    const float divisor = float(mBPM) * kTempoScale * mMusicSpeed;
    if (divisor >= kMinTickDivisor)
    {
        // At least one sample a tick, so that a huge speed still moves the song on.
        mSamplesPerTick = std::max(1u, uint32_t(float(mWaveFormat.frequency) / divisor));
    }
}

void MusicSong::setBPM(int32_t bpm)
{
    // At least 1, so that a module with a tempo of 0 still gets a usable tick length.
    mBPM = std::max(1, bpm);
    updateSamplesPerTick();
}

void MusicSong::setMusicSpeed(float speed)
{
    // Heard from the next tick on, because read takes over mSamplesPerTick when a tick begins.
    mMusicSpeed = speed;
    updateSamplesPerTick();
}

// Puts the song at its start. With reset false, as for seeking and measuring, the mixer clock, the
// random state and the channels' music volumes stay as they are.
ZAVI_RESULT MusicSong::play(bool reset)
{
    ZAVI_CHECK(stop());
    // The pending position is 0, not -1, so the first takeNextPosition lands on row 0 of order 0.
    mRow = mOrder = mNextRow = mNextOrder = 0;
    mTickSamplesLeft = 0;
    mTick = 0;
    mPatternDelay = 0;
    mPCMPosition = 0;
    mGlobalVolume = mDefaultGlobalVolume;
    mGlobalVolumeSlide = 0;
    mSpeed = mDefaultSpeed;
    mFinished = false;
    if (reset)
    {
        mPlayback.restartClock();
        const uint32_t r = mSystem ? mSystem->mRandom.next() : 0;
        mRandom[0] = r;
        // r and ~r cannot both be 0, so the generator does not start from the all-zero state in
        // which it would stick.
        mRandom[1] = ~r;
        mRandom[2] = r * 0x2220C267u;
        mRandom[3] = (~r) * 0xA8215EC9u;
    }
    // Old marks would make the first row count as already visited and end the song at once.
    std::fill(mRowVisited.begin(), mRowVisited.end(), uint8_t(0));
    setBPM(mDefaultBPM);
    for (uint32_t i = 0; i < mChannel.size(); i++)
    {
        MusicChannel &channel = mChannel[i];
        // Assigning through the base reference clears the MusicChannelState part alone. What
        // MusicChannel adds to it is dealt with below.
        static_cast<MusicChannelState &>(channel) = MusicChannelState{};
        channel.voices.makeEmpty();
        channel.pan = mDefaultPan[i];
        channel.volume = mDefaultVolume[i];
        if (reset)
        {
            channel.musicVolume = 1.0f;
        }
    }
    for (uint32_t i = 0; i < mVoice.size(); i++)
    {
        // Overwriting the voices is possible because stop above has unlinked them from their
        // channels; a voice still in a list would leave that list with broken links.
        mVoice[i] = MusicVoice{};
        mVoice[i].makeEmpty();
        mVoice[i].index = i;
        mVoice[i].slot = -1;
    }
    // The format's own reset comes after the shared one, so it can build on the defaults or
    // replace them.
    resetFormat();
    mPlaying = true;
    return ZAVI_OK;
}

// Returns all linked voices to the pool and silences all mixer channels. Setting mFinished too
// ends loops that wait for the song's end. Patterns, samples and position are kept.
ZAVI_RESULT MusicSong::stop()
{
    mPlaying = false;
    mFinished = true;
    for (MusicChannel &channel : mChannel)
    {
        // unlink takes the voice off the channel's list, so firstVoice yields the next one until
        // the list is empty.
        while (MusicVoice *voice = channel.firstVoice())
        {
            voice->unlink();
            voice->noteControl = 0;
            voice->inUse = 0;
        }
    }
    // Both channels of every pair: the one fading out as well as the current one.
    ZAVI_RESULT result = ZAVI_OK;
    for (int32_t i = 0; i < mPlayback.channels(); i++)
    {
        const ZAVI_RESULT stopped = mPlayback.stop(i);
        // A failed stop does not end the loop: the other channels are stopped as well, and the
        // first error is the one returned.
        result = result == ZAVI_OK ? stopped : result;
    }
    for (MusicVoice &voice : mVoice)
    {
        voice.slot = -1;
        voice.startOffset = 0;
    }
    std::fill(mFadedFrames.begin(), mFadedFrames.end(), kNotFading);
    return result;
}

ZAVI_RESULT MusicSong::read(void *destination, uint32_t frames, uint32_t *read)
{
    *read = frames;
    // The output is stereo, so a frame is two samples.
    const uint32_t frameBytes = 2 * bytesPerSample(mWaveFormat.format);
    uint8_t *out = static_cast<uint8_t *>(destination);
    if (!mPlaying || mMusicSpeed == 0.0f || !mPlayback.ready())
    {
        // A stopped or held song is silent, and so is one whose system has closed.
        if (out)
        {
            std::memset(out, 0, size_t(frames) * frameBytes);
        }
        return ZAVI_OK;
    }
    uint32_t done = 0;
    // Rendering is cut at tick borders, so that levels change between blocks. With 960 samples a
    // tick, a read of 1024 frames renders 960, runs the next tick, renders 64 and leaves 896 for
    // the next read.
    while (done < frames)
    {
        if (mTickSamplesLeft == 0)
        {
            // Run before the tick, so that update finds the channels of finished fades already
            // stopped.
            ZAVI_RESULT result = stopSilentFades();
            if (result == ZAVI_OK)
            {
                result = update(true);
            }
            if (result != ZAVI_OK)
            {
                *read = done;
                return ZAVI_TRACE(result);
            }
            mTickSamplesLeft = mSamplesPerTick;
        }
        const uint32_t chunk = std::min(mTickSamplesLeft, frames - done);
        // Without a destination the ticks still run but nothing is mixed. The fades are not
        // counted then either, since their ramps move on only when a block is mixed.
        if (out)
        {
            const ZAVI_RESULT result = mPlayback.render(out, chunk, mWaveFormat.format, mRenderHead);
            if (result != ZAVI_OK)
            {
                *read = done;
                return ZAVI_TRACE(result);
            }
            countFades(chunk);
            out += size_t(chunk) * frameBytes;
        }
        mTickSamplesLeft -= chunk;
        done += chunk;
    }
    return ZAVI_OK;
}

ZAVI_RESULT MusicSong::setPosition(uint32_t position, ZAVI_TIMEUNIT unit)
{
    if (unit == ZAVI_TIMEUNIT_MODORDER || unit == ZAVI_TIMEUNIT_MODROW)
    {
        // A row is one of the current order's pattern.
        const bool byRow = unit == ZAVI_TIMEUNIT_MODROW;
        if (position >= uint32_t(byRow ? currentRows() : mNumOrders))
        {
            return ZAVI_ERR_BAD_SEEK_POSITION;
        }
        // Taken before play, which sets mOrder back to 0.
        const int32_t order = byRow ? mOrder : int32_t(position);
        const int32_t row = byRow ? int32_t(position) : 0;
        ZAVI_CHECK(play(false));
        if (!byRow)
        {
            ZAVI_CHECK(restartEffects());
        }
        if (!mOrderSeekRuns)
        {
            // Current and pending position are both set: getPosition answers with the first at
            // once, and the next tick takes up the second. The PCM position stays at 0, where play
            // put it.
            mOrder = mNextOrder = order;
            mRow = mNextRow = row;
            return ZAVI_OK;
        }
        // Played up to the row, so that the PCM position stays exact.
        for (uint64_t ticks = 0; (mOrder < order || (mOrder == order && mRow < row)) && !mFinished; ticks++)
        {
            if (ticks > kMaxMeasuredTicks)
            {
                return ZAVI_ERR_BAD_SEEK_POSITION;
            }
            ZAVI_CHECK(update(true));
        }
        return ZAVI_OK;
    }
    if (unit != ZAVI_TIMEUNIT_PCM)
    {
        return ZAVI_ERR_FORMAT;
    }
    if (position == mPCMPosition)
    {
        return ZAVI_OK;
    }
    // Going back starts the song over. The notes that the fast-forward starts play on, so that
    // a seek sounds the same from either side of its target.
    if (position < mPCMPosition)
    {
        // play also sets mPCMPosition to 0, so the fast-forward below covers the whole way from
        // the start. A forward seek goes on from where the song is.
        ZAVI_CHECK(play(false));
    }
    ZAVI_CHECK(fastForward(position));
    return stopFadedNotes();
}

ZAVI_RESULT MusicSong::stopFadedNotes()
{
    // A note that a newer one replaced fades within a tick of it; nothing mixed while the ticks
    // ran, so the fades end here at once.
    PoolArray<uint8_t> current;
    ZAVI_CHECK(current.allocate(uint64_t(std::max(mPlayback.channels(), 0))));
    for (const MusicVoice &voice : mVoice)
    {
        if (voice.slot >= 0 && uint32_t(voice.slot) < current.size())
        {
            current[uint32_t(voice.slot)] = 1;
        }
    }
    ZAVI_RESULT result = ZAVI_OK;
    for (uint32_t i = 0; i < current.size(); i++)
    {
        // A channel that plays but is no voice's current slot can only be the fading half of a
        // pair.
        if (!current[i] && mPlayback.playing(int32_t(i)))
        {
            const ZAVI_RESULT stopped = mPlayback.stop(int32_t(i));
            result = result == ZAVI_OK ? stopped : result;
        }
    }
    std::fill(mFadedFrames.begin(), mFadedFrames.end(), kNotFading);
    return result;
}

void MusicSong::countFades(uint32_t frames)
{
    for (uint32_t &faded : mFadedFrames)
    {
        if (faded != kNotFading)
        {
            // Held one below kNotFading, so that a long count cannot turn into the marker for no
            // fade.
            faded = std::min(faded + frames, kNotFading - 1);
        }
    }
}

ZAVI_RESULT MusicSong::stopSilentFades()
{
    // A replaced note's volume ramps to 0 over the level ramp from the first block that mixes it;
    // after that it adds nothing but zeros.
    for (uint32_t i = 0; i < mFadedFrames.size(); i++)
    {
        if (mFadedFrames[i] != kNotFading && mFadedFrames[i] >= kDSPLevelRampSamples)
        {
            mFadedFrames[i] = kNotFading;
            ZAVI_CHECK(mPlayback.stop(int32_t(i)));
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT MusicSong::fastForward(uint32_t position)
{
    // Every tick up to the target plays as it would, channels and all, only without mixing: the
    // notes that sound at the target are those that sounded there before (each from its start).
    while (mPCMPosition < position && mPlaying)
    {
        // Written as a subtraction, because adding the tick to the position first could wrap round
        // before it is compared.
        if (mPCMPosition > kLengthUnknown - mSamplesPerTick)
        {
            // Past the last position that the PCM counter holds.
            return ZAVI_ERR_BAD_SEEK_POSITION;
        }
        // Whole ticks are run, so the seek ends on the first tick border at or after the target:
        // from 0 with 960 samples a tick, a target of 1000 ends at 1920.
        ZAVI_CHECK(update(true));
    }
    return ZAVI_OK;
}

const MusicPattern *MusicSong::currentPattern() const
{
    // The bound is the size of the order table, not the song's own number of orders.
    if (mOrder < 0 || mOrder >= kMusicMaxOrders)
    {
        return nullptr;
    }
    const uint32_t pattern = mOrderList[mOrder];
    // Null for an order entry that names no existing pattern. currentRows and cellAt turn that
    // into 64 empty rows.
    return pattern < mPattern.size() ? &mPattern[pattern] : nullptr;
}

int32_t MusicSong::currentRows() const
{
    const MusicPattern *pattern = currentPattern();
    return pattern ? pattern->rows : 64;
}

// Returns a reference in every case: outside the pattern, or past the allocated cells, it is one
// shared empty cell, so callers need no test.
const MusicCell &MusicSong::cellAt(int32_t row, int32_t channel) const
{
    static const MusicCell empty = {};
    const MusicPattern *pattern = currentPattern();
    if (!pattern || row < 0 || row >= pattern->rows || channel < 0 || channel >= mNumChannels)
    {
        return empty;
    }
    // Cells lie row by row: with 4 channels, row 2 and channel 3 is cell 11.
    const size_t index = size_t(row) * size_t(mNumChannels) + size_t(channel);
    return index < pattern->cellCount ? pattern->cells[index] : empty;
}

bool MusicSong::endIfEmpty()
{
    if (mNumOrders > 0)
    {
        return false;
    }
    mFinished = true;
    // Time moves on even without orders, so that a fast-forward through an empty song comes to an
    // end.
    mPCMPosition += mSamplesPerTick;
    return true;
}

ZAVI_RESULT MusicSong::getLength(uint32_t *length, ZAVI_TIMEUNIT unit) const
{
    switch (unit)
    {
    case ZAVI_TIMEUNIT_MODORDER: *length = uint32_t(mNumOrders); break;
    case ZAVI_TIMEUNIT_MODPATTERN: *length = uint32_t(mNumPatterns); break;
    case ZAVI_TIMEUNIT_MODROW: *length = uint32_t(currentRows()); break;
    // For other units length is left untouched and the result is still ZAVI_OK.
    default: break;
    }
    return ZAVI_OK;
}

ZAVI_RESULT MusicSong::getPosition(uint32_t *position, ZAVI_TIMEUNIT unit) const
{
    switch (unit)
    {
    case ZAVI_TIMEUNIT_MODORDER: *position = uint32_t(mOrder); break;
    case ZAVI_TIMEUNIT_MODPATTERN: *position = mOrder >= 0 && mOrder < kMusicMaxOrders ? mOrderList[mOrder] : 0; break;
    case ZAVI_TIMEUNIT_MODROW: *position = uint32_t(mRow); break;
    // The PCM position counts whole ticks and is raised when a tick is run, before its samples are
    // mixed, so in the middle of a tick it is the position of that tick's end.
    default: *position = mPCMPosition; break;
    }
    return ZAVI_OK;
}

MusicChannelTick MusicSong::channelTick(int32_t c)
{
    MusicChannel &channel = mChannel[uint32_t(c)];
    const MusicCell &cell = cellAt(mRow, c);
    // The parameter is split into its nibbles: 0xA4 gives 10 and 4. The voice is the dummy one for
    // a channel that has none, so it is not null.
    return {channel, cell, cell.parameter >> 4, cell.parameter & 15, voiceOf(&channel)};
}

// The deltas of vibrato, tremolo and the like last for one tick, and so do the control flags. This
// therefore has to run before the tick's effects, and a second call within the tick would throw
// their work away.
MusicChannelTick MusicSong::effectTick(int32_t c)
{
    MusicChannelTick tick = channelTick(c);
    tick.voice->volumeDelta = 0;
    tick.voice->periodDelta = 0;
    tick.voice->noteControl = 0;
    return tick;
}

int32_t MusicSong::arpeggioSemitones(int32_t x, int32_t y) const
{
    // Ticks 0, 1, 2, 3 give 0, x, y, 0 semitones.
    const int32_t step = mTick % 3;
    return step == 1 ? x : (step == 2 ? y : 0);
}

bool MusicSong::enterRow()
{
    // rowVisited marks the row as it asks, so this has to be called once for each row played; a
    // second call would end the song.
    if (rowVisited())
    {
        mFinished = true;
        return false;
    }
    return true;
}

bool MusicSong::rowVisited()
{
    if (!mRowVisited.data())
    {
        return false;
    }
    if (mOrder < 0 || mOrder >= mNumOrders || mRow < 0 || mRow >= kMusicMaxRows)
    {
        // A position the table has no mark for cannot be told apart from another: the song ends.
        return true;
    }
    uint8_t &mark = mRowVisited[uint32_t(mOrder * kMusicMaxRows + mRow)];
    if (mark)
    {
        return true;
    }
    mark = 1;
    return false;
}

void MusicSong::clearVisited(int32_t first, int32_t last)
{
    if (!mRowVisited.data() || mOrder < 0 || mOrder >= mNumOrders)
    {
        return;
    }
    // Clamped so that the marks cleared stay within the current order's stretch of the table.
    first = std::clamp(first, 0, kMusicMaxRows - 1);
    last = std::clamp(last, 0, kMusicMaxRows - 1);
    for (int32_t row = first; row <= last; row++)
    {
        mRowVisited[uint32_t(mOrder * kMusicMaxRows + row)] = 0;
    }
}

// The row goes back to 0, so a break to another row counts only if it comes after the jump. With
// endsBeyond, a target past the last order ends the song as well as wrapping to order 0.
void MusicSong::positionJump(int32_t order, bool endsBeyond)
{
    mNextRow = 0;
    mNextOrder = order;
    if (order >= mNumOrders)
    {
        mNextOrder = 0;
        mFinished = mFinished || endsBeyond;
    }
    // Tells a patternBreak later on the same row to keep this order. takeNextPosition clears it
    // for the next row.
    mJumped = true;
}

void MusicSong::patternBreak(int32_t row)
{
    // A row of 64 or more becomes 0. With a jump to order 5 and then a break to row 16 on the same
    // row, the song goes on at row 16 of order 5.
    mNextRow = row < 64 ? row : 0;
    if (!mJumped)
    {
        mNextOrder = mOrder + 1;
    }
    if (mNextOrder >= mNumOrders)
    {
        mNextOrder = 0;
    }
}

void MusicSong::patternLoop(MusicChannel &channel, int32_t count)
{
    // A count of 0 sets the loop's start; any other count marks its end.
    if (count == 0)
    {
        channel.loopRow = mRow;
        return;
    }
    // With a count of 2 the first arrival sets 2, the second leaves 1, and both jump back; the
    // third leaves 0 and goes on, so the passage plays three times in all.
    channel.loopCount = channel.loopCount == 0 ? count : channel.loopCount - 1;
    if (channel.loopCount)
    {
        mNextRow = channel.loopRow;
        // The repeated rows lose their marks; otherwise the loop would be taken for the song
        // coming round and would end it.
        clearVisited(channel.loopRow, mRow);
    }
}

void MusicSong::speedOrTempo(uint8_t parameter)
{
    // The two meanings split at 32: 31 is 31 ticks a row, 32 is 32 BPM. A parameter of 0 changes
    // nothing.
    if (parameter >= 32)
    {
        setBPM(parameter);
    }
    else if (parameter)
    {
        mSpeed = parameter;
    }
}

uint32_t MusicSong::offsetParameter(MusicChannel &channel, uint8_t parameter)
{
    // A parameter of 0 repeats the channel's last offset.
    if (parameter)
    {
        channel.offsetMemory = parameter;
    }
    return channel.offsetMemory;
}

void MusicSong::startAtOffset(MusicVoice *voice, const MusicSample *sample, uint32_t offset)
{
    // Offsets come in units of 256 frames, so 16 starts at frame 4096. The limit is the end of the
    // loop range, not the number of frames, which playSound checks again by itself.
    if (offset * 256 < sample->loopStart + sample->loopLength)
    {
        voice->startOffset = offset * 256;
    }
    else
    {
        // An offset past the end makes the note silent: the trigger is taken back and a stop takes
        // its place.
        voice->noteControl = uint8_t((voice->noteControl & ~kNoteTrigger) | kNoteStop);
    }
}

// Runs one tick, without mixing. Tick 0 reads a new row, the later ticks run its effects, and each
// call moves the PCM position on by one tick.
ZAVI_RESULT MusicSong::update(bool apply)
{
    if (endIfEmpty())
    {
        return ZAVI_OK;
    }
    if (mTick == 0)
    {
        // mFinished is looked at when a row begins, so the last row plays through all its ticks. A
        // looping song ignores it here.
        if (mFinished && !mLooping)
        {
            ZAVI_CHECK(stop());
        }
        else
        {
            // The order is fixed: beforeRow sees the pending position before it is taken,
            // updateRow may set a new one by a jump, break or loop, and advanceRow fills it in
            // only if no effect did.
            beforeRow();
            takeNextPosition();
            updateRow(apply);
            advanceRow();
        }
    }
    else if (apply)
    {
        updateEffects();
    }
    // A row of no ticks cannot move the song on, so for formats with mSpeedZeroEnds the song is
    // over. The position still grows, so that loops waiting for it end.
    if (mSpeed == 0 && mSpeedZeroEnds)
    {
        mFinished = true;
        mPCMPosition += mSamplesPerTick;
        return ZAVI_OK;
    }
    endTick();
    return ZAVI_OK;
}

void MusicSong::skipOrderMarkers()
{
    // Moves mOrder on until it stands on an entry below the marker values or has left the list.
    for (int32_t steps = 0; mOrder < mNumOrders && mOrderList[mOrder] >= kMusicOrderSkip; steps++)
    {
        // A list of nothing but markers would send this round for ever.
        if (steps > mNumOrders)
        {
            mFinished = true;
            stop();
            return;
        }
        if (mOrderList[mOrder] == kMusicOrderEnd)
        {
            // An end marker goes back to the restart order without a stop; the entry found there
            // is tested by the same loop.
            mOrder = mRestartOrder;
            continue;
        }
        if (++mOrder >= mNumOrders)
        {
            if (!mLooping)
            {
                stop();
            }
            mOrder = mRestartOrder;
        }
    }
}

void MusicSong::takeNextPosition()
{
    // -1 means nothing is pending. Order and row are taken separately, so a pattern loop, which
    // sets just the row, stays in its order.
    if (mNextOrder != -1)
    {
        mOrder = mNextOrder;
        mNextOrder = -1;
    }
    if (mNextRow != -1)
    {
        mRow = mNextRow;
        mNextRow = -1;
    }
    mJumped = false;
}

void MusicSong::advanceRow()
{
    // A jump, break or pattern loop on this row has already chosen the next one.
    if (mNextRow != -1)
    {
        return;
    }
    mNextRow = mRow + 1;
    if (mNextRow >= currentRows())
    {
        mNextRow = 0;
        mNextOrder = mOrder + 1;
        if (mNextOrder >= mNumOrders)
        {
            // Running off the end goes to the restart order, unlike a jump or break past the end,
            // which goes to order 0.
            mNextOrder = mRestartOrder;
        }
    }
}

void MusicSong::endTick()
{
    mTick++;
    // The delay is counted in ticks: speed 6 with a delay of 12 makes the row last 18 ticks. It
    // holds for one row and is cleared with the tick counter.
    if (mTick >= mSpeed + mPatternDelay)
    {
        mTick = 0;
        mPatternDelay = 0;
    }
    mPCMPosition += mSamplesPerTick;
}

// Does not return null: a channel without a voice gets the shared dummy, on which effects can
// write without any sound coming of it.
MusicVoice *MusicSong::voiceOf(MusicChannel *channel)
{
    if (MusicVoice *voice = channel->firstVoice())
    {
        return voice;
    }
    return dummyVoice();
}

MusicVoice *MusicSong::dummyVoice()
{
    // All silent channels share this one voice, so its links and sample are put back each time it
    // is handed out; other fields may hold what another channel wrote.
    mDummyVoice.makeEmpty();
    mDummyVoice.sample = &gDummySample;
    return &mDummyVoice;
}

MusicVoice *MusicSong::allocVoice(MusicChannel *channel)
{
    for (MusicVoice &voice : mVoice)
    {
        if (voice.inUse)
        {
            continue;
        }
        voice.inUse = 1;
        voice.insertFirstOf(&channel->voices);
        voice.volumeEnvelope = MusicEnvelopeState{};
        // Envelope values are fixed point with 16 fraction bits, and current is the whole part.
        // Volume starts at 64, its top, and pan at 128, the centre, so an instrument without
        // envelopes changes nothing.
        voice.volumeEnvelope.value = 64 << 16;
        voice.volumeEnvelope.current = 64;
        voice.panEnvelope = MusicEnvelopeState{};
        voice.panEnvelope.value = 128 << 16;
        voice.panEnvelope.current = 128;
        voice.pitchEnvelope = MusicEnvelopeState{};
        voice.fadeoutVolume = 1024;
        return &voice;
    }
    // With every voice in use there is no stealing: the caller gets null and the new note finds no
    // voice.
    return nullptr;
}

MusicVoice *MusicSong::voiceForNote(MusicChannel *channel, MusicVoice *current)
{
    if (!isDummy(current))
    {
        return current;
    }
    MusicVoice *made = allocVoice(channel);
    // When the pool is empty the dummy is returned again, so the note is dropped without an error.
    return made ? made : current;
}

// Starts a sample on the idle half of the voice's channel pair and lets the other half fade. It
// can leave the voice with a slot of -1, so callers test the slot before they set levels.
ZAVI_RESULT MusicSong::playSound(const MusicSample *sample, MusicVoice *voice, bool filter, ChannelGroupI *group)
{
    if (isDummy(voice) || !mPlayback.ready())
    {
        return ZAVI_OK;
    }
    if (voice->slot >= 0 && mPlayback.playing(voice->slot))
    {
        // The old note fades out under its channel's volume ramp while the new one starts.
        mPlayback.channel(voice->slot)->setVolume(false, 0.0f);
        // Starts the count of mixed frames after which stopSilentFades stops this channel.
        mFadedFrames[uint32_t(voice->slot)] = 0;
    }
    // With 32 voices, voice 5 switches between channels 5 and 37.
    const int32_t slot = int32_t(voice->index) + (voice->pairToggle ? mNumVoices : 0);
    // This channel may still be fading from the note before last. Left running, the count would
    // have stopSilentFades cut off the new note.
    mFadedFrames[uint32_t(slot)] = kNotFading;
    forgetLevels(uint32_t(slot));
    voice->pairToggle ^= 1;
    // Stays -1 if nothing is started or play fails, so no levels go to a channel that plays
    // something else.
    voice->slot = -1;
    const uint32_t offset = voice->startOffset;
    // The offset is used up by this start; the next note begins at frame 0 unless it sets one
    // itself.
    voice->startOffset = 0;
    if (!sample || !sample->sound || offset >= sample->frames)
    {
        // Nothing to play: the pair's channel falls silent.
        return mPlayback.stop(slot);
    }
    ZAVI_CHECK(mPlayback.play(slot, sample->sound, offset, filter, group));
    voice->slot = slot;
    return ZAVI_OK;
}

void MusicSong::startVoice(MusicVoice *voice)
{
    if (voice->slot >= 0)
    {
        mPlayback.unpause(voice->slot);
    }
}

// Carries out the flags gathered in noteControl. The trigger comes first because it decides which
// mixer channel the levels go to, and the stop comes last, so it wins over a trigger in the same
// tick.
void MusicSong::applyNoteControl(MusicVoice *voice, const MusicSample *sample, float volume, float pan, float hz,
                                 bool whilePlaying, bool filter, ChannelGroupI *group)
{
    const bool trigger = (voice->noteControl & kNoteTrigger) != 0;
    if (trigger)
    {
        ZAVI_TRACE(playSound(sample, voice, filter, group));
    }
    // With whilePlaying, a sound that has ended by itself gets no more levels, unless this tick
    // triggers it anew.
    if (voice->slot < 0 || (!trigger && whilePlaying && !voicePlaying(voice)))
    {
        return;
    }
    if (voice->noteControl & kNoteVolume)
    {
        applyVolume(voice, volume);
    }
    if (voice->noteControl & kNotePan)
    {
        applyPan(voice, pan);
    }
    if (voice->noteControl & kNoteFrequency)
    {
        applyFrequency(voice, hz);
    }
    if (trigger)
    {
        // The first levels were set while the channel was paused: they apply without a ramp.
        startVoice(voice);
    }
    if (voice->noteControl & kNoteStop)
    {
        stopVoice(voice);
    }
}

void MusicSong::applyAmigaVoice(const MusicChannel &channel, MusicVoice *voice, const MusicSample *sample, float scale)
{
    const int32_t period = voice->period + voice->periodDelta;
    if (period == 0)
    {
        // A period of 0 stands for no pitch, so the frequency is left alone; amigaFrequency would
        // otherwise divide by 1 and give the whole clock rate.
        voice->noteControl &= uint8_t(~kNoteFrequency);
    }
    // Pan runs from 0 to 255 around 128: 0 becomes minus the separation, 128 the middle, and 255
    // is 127/128 of the separation.
    applyNoteControl(voice, sample, float(voice->volume + voice->volumeDelta) * scale * channel.musicVolume,
                     float(voice->pan - 128) * mPanSeparation / 128.0f, amigaFrequency(period), false);
}

bool MusicSong::levelChanged(float &last, float value)
{
    // The bits are compared, so the NaN from forgetLevels differs from every number and the first
    // real level gets through. 0.0 and -0.0 count as different.
    if (std::bit_cast<uint32_t>(last) == std::bit_cast<uint32_t>(value))
    {
        return false;
    }
    last = value;
    return true;
}

void MusicSong::forgetLevels(uint32_t slot)
{
    // Needed whenever a channel starts another sound; a new note with the old note's levels would
    // otherwise look unchanged and not be set at all.
    const float none = std::numeric_limits<float>::quiet_NaN();
    mSlotLevels[slot] = SlotLevels{none, none, none};
}

void MusicSong::applyVolume(MusicVoice *voice, float volume)
{
    // A level that the channel already has is not sent again, so a held note costs no mixer calls.
    // Pan and frequency work the same way.
    if (voice->slot >= 0 && levelChanged(mSlotLevels[uint32_t(voice->slot)].volume, volume))
    {
        mPlayback.channel(voice->slot)->setVolume(false, volume);
    }
}

void MusicSong::applyPan(MusicVoice *voice, float pan)
{
    if (voice->slot >= 0 && levelChanged(mSlotLevels[uint32_t(voice->slot)].pan, pan))
    {
        mPlayback.channel(voice->slot)->setPan(pan);
    }
}

void MusicSong::applyFrequency(MusicVoice *voice, float hz)
{
    if (voice->slot >= 0 && levelChanged(mSlotLevels[uint32_t(voice->slot)].hz, hz))
    {
        mPlayback.channel(voice->slot)->setFrequency(hz);
    }
}

void MusicSong::stopVoice(MusicVoice *voice)
{
    if (voice->slot >= 0)
    {
        ZAVI_TRACE(mPlayback.stop(voice->slot));
        voice->slot = -1;
    }
    // An offset set but not yet used is dropped, so that the voice's next note does not inherit
    // it.
    voice->startOffset = 0;
}

bool MusicSong::voicePlaying(const MusicVoice *voice) const
{
    return voice->slot >= 0 && mPlayback.playing(voice->slot);
}

// ---- Effect steps ----

int32_t MusicSong::waveValue(int8_t position, int32_t waveform, bool randomFourth)
{
    // Only the two low bits choose the shape. The next bit is for restartWaveforms, which leaves
    // the position alone when it is set.
    switch (waveform & 3)
    {
    case 1:
    {
        // The ramp climbs by 8 a step in the first half, and in the second half it is mirrored:
        // position 5 gives 40, while -5 gives 27 * 8 = 216, flipped to 39.
        int32_t value = (position & 31) * 8;
        if (position < 0)
        {
            value = ~value & 255;
        }
        return value;
    }
    // A square wave has full height throughout; the caller applies the sign of the position.
    case 2: return 255;
    case 3:
        if (randomFourth)
        {
            return int32_t(nextRandom() & 255);
        }
        [[fallthrough]];
    default: return musicVibratoTable(position & 31);
    }
}

void MusicSong::vibratoDelta(MusicChannel &channel, MusicVoice *voice, int32_t shift, bool clearLowBits,
                             bool risesFirst)
{
    const int32_t value = waveValue(channel.vibratoPosition, channel.vibratoWaveform(), true);
    // Depth 4 at the peak of 255 with a shift of 5 gives 31, and clearing the low bits makes it
    // 28.
    int32_t delta = (int32_t(channel.vibratoDepth) * value) >> shift;
    if (clearLowBits)
    {
        delta &= ~3;
    }
    const bool negative = channel.vibratoPosition < 0;
    // A positive delta lengthens the period and so lowers an Amiga pitch; risesFirst swaps the
    // halves. Only periodDelta is written, so the note's own period is intact when the vibrato
    // ends.
    voice->periodDelta = (negative != risesFirst) ? -delta : delta;
    voice->noteControl |= kNoteFrequency;
}

void MusicSong::advanceVibrato(MusicChannel &channel)
{
    int32_t position = channel.vibratoPosition + channel.vibratoSpeed;
    // Positions stay in -32 to 31, where a negative one is the second half of the wave: 30 plus a
    // speed of 4 wraps to -30.
    while (position > 31)
    {
        position -= 64;
    }
    channel.vibratoPosition = int8_t(position);
}

void MusicSong::tremoloStep(MusicChannel &channel, MusicVoice *voice, bool randomFourth)
{
    const int32_t value = waveValue(channel.tremoloPosition, channel.tremoloWaveform(), randomFourth);
    const int32_t delta = (int32_t(channel.tremoloDepth) * value) >> 6;
    if (channel.tremoloPosition >= 0)
    {
        // The delta is cut so that volume plus delta stays within 0 to 64: volume 60, depth 8 and
        // a value of 255 give 31, which is cut to 4.
        voice->volumeDelta = voice->volume + delta > 64 ? 64 - voice->volume : delta;
    }
    else
    {
        voice->volumeDelta = voice->volume - delta < 0 ? -voice->volume : -delta;
    }
    int32_t position = channel.tremoloPosition + channel.tremoloSpeed;
    while (position > 31)
    {
        position -= 64;
    }
    channel.tremoloPosition = int8_t(position);
    voice->noteControl |= kNoteVolume;
}

void MusicSong::tremorStep(MusicChannel &channel, MusicVoice *voice)
{
    // Tested before the counter moves: with 3 ticks on and 2 off, counts 0 to 2 sound, 3 and 4 are
    // silent, and then it starts over. The counter is not reset at a new row.
    if (channel.tremorCounter >= channel.tremorOn)
    {
        voice->volumeDelta = -voice->volume;
    }
    channel.tremorCounter++;
    if (channel.tremorCounter >= channel.tremorOn + channel.tremorOff)
    {
        channel.tremorCounter = 0;
    }
    voice->noteControl |= kNoteVolume;
}

void MusicSong::tremorRow(MusicChannel &channel, MusicVoice *voice, uint8_t parameter)
{
    if (parameter)
    {
        // Each nibble counts one tick more than it says: 0x21 gives 3 ticks on and 2 off. A
        // parameter of 0 keeps the earlier pair.
        channel.tremorOn = uint8_t((parameter >> 4) + 1);
        channel.tremorOff = uint8_t((parameter & 15) + 1);
    }
    tremorStep(channel, voice);
}

void MusicSong::tonePortamento(MusicChannel &channel, MusicVoice *voice)
{
    // Slide speeds are in units of four period steps. The slide stops exactly at the target: from
    // 1000 towards 1010 at speed 4 the step of 16 is cut to end on 1010.
    const int32_t step = int32_t(channel.portaSpeed) * 4;
    if (voice->period < channel.portaTarget)
    {
        voice->period = std::min(voice->period + step, channel.portaTarget);
    }
    else if (voice->period > channel.portaTarget)
    {
        voice->period = std::max(voice->period - step, channel.portaTarget);
    }
    voice->noteControl |= kNoteFrequency;
}

void MusicSong::portaUp(MusicVoice *voice, int32_t speed, int32_t lowest)
{
    // A smaller period is a higher pitch, so sliding up subtracts, and lowest is the limit of how
    // high the note can go.
    voice->period = std::max(voice->period - speed * 4, lowest);
    voice->noteControl |= kNoteFrequency;
}

void MusicSong::portaDown(MusicVoice *voice, int32_t speed)
{
    slidePeriod(voice, speed * 4);
    voice->noteControl |= kNoteFrequency;
}

void MusicSong::slidePeriod(MusicVoice *voice, int32_t change)
{
    // Added in 64 bits so that the sum cannot overflow before it is clamped. Slides repeated over
    // a long song are held at the limits on both sides.
    voice->period = int32_t(std::clamp<int64_t>(int64_t(voice->period) + change, -kMaxSlidPeriod, kMaxSlidPeriod));
}

void MusicSong::volumeSlide(MusicVoice *voice, uint8_t parameter)
{
    const int32_t up = parameter >> 4;
    const int32_t down = parameter & 15;
    // The upper nibble wins when both are set: 0x52 slides up by 5 and ignores the 2.
    voice->volume = up ? std::min(voice->volume + up, 64) : std::max(voice->volume - down, 0);
    voice->noteControl |= kNoteVolume;
}

int32_t MusicSong::volumeSlideChange(uint8_t parameter, bool firstTick)
{
    const int32_t x = parameter >> 4;
    const int32_t y = parameter & 15;
    if (firstTick)
    {
        // A nibble of 15 marks a fine slide, which acts on the first tick alone: 0x3F gives +3
        // there and 0xF3 gives -3, and both give 0 on later ticks. 0x30 is the other way round, 0
        // first and then +3 on each later tick. 0xFF counts as up by 15.
        return y == 15 ? x : (x == 15 ? -y : 0);
    }
    return y == 0 ? x : (x == 0 ? -y : 0);
}

// sign is -1 to raise the pitch and 1 to lower it. The result is true just when an ordinary slide
// moved the period; the fine kinds act on the first tick and return false.
bool MusicSong::portaSlide(MusicVoice *voice, int32_t sign, uint8_t memory, bool firstTick)
{
    if (firstTick)
    {
        if (memory >= kFinePortaMemory)
        {
            // A fine slide moves four period steps per unit and an extra fine one a single step: a
            // low nibble of 3 means 12 or 3.
            slidePeriod(voice, sign * (memory & 15) * 4);
        }
        else if (memory >= kExtraFinePortaMemory)
        {
            slidePeriod(voice, sign * (memory & 15));
        }
        return false;
    }
    if (memory >= kExtraFinePortaMemory)
    {
        return false;
    }
    slidePeriod(voice, sign * memory * 4);
    return true;
}

void MusicSong::restartWaveforms(MusicChannel &channel)
{
    // Waveforms from 4 up run on across notes; the others start their wave anew with each note.
    if (channel.vibratoWaveform() < 4)
    {
        channel.vibratoPosition = 0;
    }
    if (channel.tremoloWaveform() < 4)
    {
        channel.tremoloPosition = 0;
    }
}

// The row has already changed the voice to the new note by the time the delay is seen, so the old
// levels are put back and the start flags cleared. The new note waits for delayedNote.
void MusicSong::holdDelayedNote(MusicVoice *voice, const MusicVoiceLevels &saved, bool restorePan)
{
    voice->period = saved.period;
    voice->volume = saved.volume;
    if (restorePan)
    {
        voice->pan = saved.pan;
    }
    voice->noteControl &= uint8_t(~kNoteStartFlags);
}

MusicVoice *MusicSong::delayedNote(MusicChannel &channel, MusicVoice *voice, int32_t delay, uint8_t held)
{
    if (mTick != delay)
    {
        // Until the tick comes, the flags in held are kept from reaching the mixer, and null tells
        // the caller that there is nothing to start yet.
        voice->noteControl &= uint8_t(~held);
        return nullptr;
    }
    // A voice is taken only now, so a channel that was silent uses none while it waits.
    MusicVoice *note = voiceForNote(&channel, voice);
    note->period = channel.period;
    return note;
}

int32_t MusicSong::retriggerVolume(int32_t volume, int32_t change, bool scales)
{
    switch (change)
    {
    case 0: return volume; // no change and no clamp
    case 1: volume -= 1; break;
    case 2: volume -= 2; break;
    case 3: volume -= 4; break;
    case 4: volume -= 8; break;
    case 5: volume -= 16; break;
    // The formats differ for 6 and 14: with scales, 48 becomes 32 or 72, the latter cut to 64;
    // without it, 6 silences the note and 14 leaves it alone.
    case 6: volume = scales ? volume * 2 / 3 : 0; break;
    case 7: volume /= 2; break;
    case 9: volume += 1; break;
    case 10: volume += 2; break;
    case 11: volume += 4; break;
    case 12: volume += 8; break;
    case 13: volume += 16; break;
    case 14: volume = scales ? volume * 3 / 2 : volume; break;
    case 15: volume *= 2; break;
    default: break;
    }
    return std::clamp(volume, 0, 64);
}

float MusicSong::amigaFrequency(int32_t period)
{
    // Whole hertz, as the trackers divide.
    const uint32_t hertz = kMusicAmigaClock / uint32_t(std::max(1, period));
    return float(hertz);
}

// ---- CodecMusic ----

CodecDescriptionEx CodecMusic::description(const char *name, uint32_t type, ZAVI_CODEC_OPEN_CALLBACK open)
{
    // The size given is that of CodecMusic alone; the song is a separate object that mSong points
    // to. All tracker formats share these callbacks and differ in name, type and open.
    CodecDescriptionEx description = builtInCodecDescription(name, ZAVI_SOUND_TYPE(type), sizeof(CodecMusic), open,
                                                             closeCallback, readCallback, setPositionCallback);
    description.defaultasstream = 1;
    description.timeunits |= ZAVI_TIMEUNIT_MODORDER | ZAVI_TIMEUNIT_MODROW | ZAVI_TIMEUNIT_MODPATTERN;
    description.getlength = getLengthCallback;
    description.getposition = getPositionCallback;
    description.getmusicnumchannels = getMusicNumChannels;
    description.setmusicchannelvolume = setMusicChannelVolume;
    description.getmusicchannelvolume = getMusicChannelVolume;
    description.setmusicspeed = setMusicSpeed;
    description.getmusicspeed = getMusicSpeed;
    return description;
}

ZAVI_RESULT CodecMusic::readWholeFile(PoolArray<uint8_t> *bytes)
{
    ChunkReader file(this);
    const uint32_t size = file.size();
    // The loaders parse from memory, so a stream of unknown size, or one that cannot go back to
    // its start, is refused.
    if (!file.seekable() || size == 0xFFFFFFFF)
    {
        return ZAVI_ERR_FORMAT;
    }
    ZAVI_CHECK(file.seek(0));
    ZAVI_CHECK(bytes->allocate(size));
    uint32_t got = 0;
    const ZAVI_RESULT result = size ? file.read(bytes->data(), size, &got) : ZAVI_OK;
    // Reaching the end early is accepted; the shortened copy below deals with it.
    if (result != ZAVI_OK && result != ZAVI_ERR_FILE_EOF)
    {
        return result;
    }
    if (got < size)
    {
        // A file shorter than it said: the reader sees what came.
        PoolArray<uint8_t> shorter;
        // At least one byte, so that the block exists even when nothing was read.
        ZAVI_CHECK(shorter.allocate(std::max(got, 1u)));
        std::memcpy(shorter.data(), bytes->data(), got);
        *bytes = std::move(shorter);
    }
    return ZAVI_OK;
}

ZAVI_RESULT CodecMusic::beginOpen(ZAVI_CODEC_STATE *state, uint32_t type, const char *className, const char *format,
                                  CodecMusic **codec)
{
    *codec = of(state);
    (*codec)->mType = type;
    ZAVI_LOG(ZAVI_DEBUG_CODEC, className, "openInternal", "attempting to open as %s..\n", format);
    // The file is not read here; the test is whether it can be sought, which readWholeFile needs.
    return ChunkReader(*codec).seekable() ? ZAVI_OK : ZAVI_ERR_FORMAT;
}

ZAVI_RESULT CodecMusic::closeCallback(ZAVI_CODEC_STATE *state)
{
    CodecMusic *codec = of(state);
    // Cleared first because it points into the song that is deleted next.
    state->waveformat = nullptr;
    if (codec->mSong)
    {
        ZAVI_DELETE(codec->mSong);
        codec->mSong = nullptr;
    }
    return ZAVI_OK;
}

namespace
{
// Runs call on the codec's song under the song's lock; missing for a codec without a song.
template <class Call> ZAVI_RESULT withSong(ZAVI_CODEC_STATE *state, ZAVI_RESULT missing, Call call)
{
    MusicSong *song = CodecMusic::of(state)->mSong;
    // There is no song when opening did not get as far as making one, and each callback picks its
    // own error for that.
    if (!song)
    {
        return missing;
    }
    // Held until the call returns, so rendering, seeking and setting volumes or speed exclude one
    // another and a tick does not see a half-made change.
    LockScope scope(song->mLock.get());
    return call(*song);
}
} // namespace

ZAVI_RESULT CodecMusic::readCallback(ZAVI_CODEC_STATE *state, void *buffer, unsigned int frames, unsigned int *read)
{
    *read = 0;
    return withSong(state, ZAVI_ERR_INTERNAL_ERROR, [&](MusicSong &song) { return song.read(buffer, frames, read); });
}

ZAVI_RESULT CodecMusic::getLengthCallback(ZAVI_CODEC_STATE *state, unsigned int *length, ZAVI_TIMEUNIT unit)
{
    // Tested before the song is looked up, so a null pointer is refused without taking the lock.
    if (!length)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return withSong(state, ZAVI_ERR_INTERNAL_ERROR, [&](MusicSong &song) { return song.getLength(length, unit); });
}

ZAVI_RESULT CodecMusic::setPositionCallback(ZAVI_CODEC_STATE *state, int, unsigned int position, ZAVI_TIMEUNIT unit)
{
    // The unnamed argument is ignored: the codec reports no subsounds.
    return withSong(state, ZAVI_ERR_INTERNAL_ERROR, [&](MusicSong &song) { return song.setPosition(position, unit); });
}

ZAVI_RESULT CodecMusic::getPositionCallback(ZAVI_CODEC_STATE *state, unsigned int *position, ZAVI_TIMEUNIT unit)
{
    if (!position)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return withSong(state, ZAVI_ERR_INTERNAL_ERROR, [&](MusicSong &song) { return song.getPosition(position, unit); });
}

ZAVI_RESULT CodecMusic::getMusicNumChannels(ZAVI_CODEC_STATE *state, int *count)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return withSong(state, ZAVI_ERR_BAD_PARAMETER, [&](MusicSong &song) {
        *count = song.mNumChannels;
        return ZAVI_OK;
    });
}

ZAVI_RESULT CodecMusic::setMusicChannelVolume(ZAVI_CODEC_STATE *state, int channel, float volume)
{
    return withSong(state, ZAVI_ERR_BAD_PARAMETER, [&](MusicSong &song) {
        // Written as a negated range, so that a NaN volume is refused as well.
        if (channel < 0 || channel >= song.mNumChannels || !(volume >= 0.0f && volume <= 1.0f))
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        // Stored now and heard when the voice's volume is next applied. It survives seeks and is
        // set back to 1 by play(true).
        song.mChannel[uint32_t(channel)].musicVolume = volume;
        return ZAVI_OK;
    });
}

ZAVI_RESULT CodecMusic::getMusicChannelVolume(ZAVI_CODEC_STATE *state, int channel, float *volume)
{
    if (!volume)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return withSong(state, ZAVI_ERR_BAD_PARAMETER, [&](MusicSong &song) {
        if (channel < 0 || channel >= song.mNumChannels)
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        *volume = song.mChannel[uint32_t(channel)].musicVolume;
        return ZAVI_OK;
    });
}

ZAVI_RESULT CodecMusic::setMusicSpeed(ZAVI_CODEC_STATE *state, float speed)
{
    return withSong(state, ZAVI_ERR_BAD_PARAMETER, [&](MusicSong &song) {
        // The speed is not limited here: 0 makes read give silence, and a value too small for a
        // tick length keeps the last one.
        song.setMusicSpeed(speed);
        return ZAVI_OK;
    });
}

ZAVI_RESULT CodecMusic::getMusicSpeed(ZAVI_CODEC_STATE *state, float *speed)
{
    if (!speed)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return withSong(state, ZAVI_ERR_BAD_PARAMETER, [&](MusicSong &song) {
        *speed = song.mMusicSpeed;
        return ZAVI_OK;
    });
}

ZAVI_RESULT CodecMusic::updateMusic(ZAVI_CODEC_STATE *state)
{
    // Moves the song on by one tick without mixing anything, with the same lock as the other
    // callbacks.
    return withSong(state, ZAVI_ERR_BAD_PARAMETER, [](MusicSong &song) { return song.update(true); });
}

} // namespace ZAVI
