// zavi_music_playback.h: MusicPlayback, the private engine that a song player (the trackers and
// the MIDI player) plays its notes through. A player's notes are ordinary engine channels, each
// playing one of the player's samples as a sound of its own, from a pool of wave-table units that
// belongs to the player, in a channel group of the player whose head and tail is its Target Unit,
// a unit that only sums its inputs. None of it is connected to the system's graph: the audio
// exists only where the player's read pulls it out, chunk by chunk, through a job list of its own,
// and reaches the listener as the PCM stream of the sound that the player's codec belongs to.
//
// How a player uses it:
//
//     MusicPlayback playback;
//     playback.init(system, "ZAVI MOD Target Unit", voices, false);  // once, after loading
//     playback.createSampleSound(frames, length, 1, 8363.0f, ZAVI_LOOP_NORMAL, 0, length, &sound);
//     playback.play(channel, sound, 0, false, nullptr);  // a note on channel 0 .. channels() - 1
//     playback.channel(channel)->setVolume(false, 0.5f);  // levels, pan, frequency: the channel's own
//     playback.unpause(channel);
//     playback.render(out, frames, ZAVI_SOUND_FORMAT_PCM16, nullptr);  // the codec's read
//     playback.release();  // the codec's close
//
// A player gives each of its voices a pair of channels and starts a new note on the other channel
// of the pair while the old one fades under its channel's volume ramp, so that note changes do not
// click; the pairing is the player's, the playback only numbers the channels.
//
// The object is used only from the thread that reads the player's sound and from the public calls
// that reach the codec, which the codec serialises. render holds the system's lock of the DSP
// sources while the job list is built and run; the channels' and the Target Unit's graph edits take
// effect at once (they carry the immediate flag), so that nothing waits for the system's mixer.
#ifndef ZAVI_MUSIC_PLAYBACK_H
#define ZAVI_MUSIC_PLAYBACK_H

#include "channel/zavi_channelgroupi.h"
#include "channel/zavi_channeli.h"
#include "dsp/zavi_dsp_codecpool.h"
#include "dsp/zavi_dsp_joblist.h"
#include "foundation/zavi_memory.h"
#include "foundation/zavi_types.h"

namespace ZAVI
{
class SystemI;
class SoundI;
class DSPI;

class MusicPlayback
{
public:
    MusicPlayback() = default;
    ~MusicPlayback() { release(); }
    MusicPlayback(const MusicPlayback &) = delete;
    MusicPlayback &operator=(const MusicPlayback &) = delete;

    // Builds the Target Unit (named targetName, two channels, active), the pool of channels
    // wave-table units, the group and channels private channels panned for two channels. With
    // lowpass every channel also gets an IT Lowpass unit that play can put at its chain's tail.
    // ZAVI_ERR_OUT_OF_MEMORY when an allocation fails; a channel's initialisation error is traced
    // and returned.
    ZAVI_RESULT init(SystemI *system, const char *targetName, int32_t channels, bool lowpass);
    // Returns and closes every channel, then frees the pool and the Target Unit. A second release
    // does nothing.
    ZAVI_RESULT release();

    // A sample sound playing a copy of frames (length frames of channels interleaved floats) at
    // rate Hz, looping as loopMode says (ZAVI_LOOP_OFF,
    // ZAVI_LOOP_NORMAL or ZAVI_LOOP_BIDI) over loopLength frames from loopStart. Its notes take
    // their units from this playback's pool. The caller releases the sound.
    ZAVI_RESULT createSampleSound(const float *frames, uint32_t length, uint32_t channels, float rate,
                                  ZAVI_MODE loopMode, uint32_t loopStart, uint32_t loopLength, SoundI **sound);
    // A further unit that only sums its inputs, named name, on two channels, active, with the
    // immediate flag; the caller releases it.
    ZAVI_RESULT createSummingUnit(const char *name, DSPI **unit) const;
    // Makes an existing sound's notes take their units from this playback's pool.
    void adoptSound(SoundI *sound);

    // Starts sound on channel index, paused, from startOffset samples, in group (null: the
    // playback's own group), with the channel's lowpass unit at the tail of its chain when filter
    // is set (and lowpass units exist). A channel still playing is returned first. The caller then
    // sets the note's volume, pan and frequency through channel(index), which apply without a
    // ramp while the channel is paused, and unpauses it. On failure the channel is returned and
    // the error given.
    ZAVI_RESULT play(int32_t index, SoundI *sound, uint32_t startOffset, bool filter, ChannelGroupI *group);
    ZAVI_RESULT unpause(int32_t index);
    // Returns channel index to its free state; its lowpass unit leaves the chain.
    ZAVI_RESULT stop(int32_t index);
    // Whether channel index has a note that still sounds.
    bool playing(int32_t index) const;

    // Renders frames frames of the Target Unit's output (or of head's, when given) into
    // destination as interleaved stereo in format, one DSP block at a time, each block a new tick
    // of the private job list.
    ZAVI_RESULT render(void *destination, uint32_t frames, ZAVI_SOUND_FORMAT format, DSPI *head);
    // The next render's job-list tick starts at 1 again.
    void restartClock() { mDSPClock = 1; }

    int32_t channels() const { return mNumChannels; }
    ChannelI *channel(int32_t index) const { return &mChannels[uint32_t(index)]; }
    // Channel index's lowpass unit, or null.
    DSPI *lowpass(int32_t index) const { return mLowpass.size() ? mLowpass[uint32_t(index)] : nullptr; }
    ChannelGroupI *group() { return &mGroup; }
    DSPI *targetUnit() const { return mTargetUnit; }
    DSPCodecPool *pool() const { return mPool.get(); }
    bool ready() const { return mTargetUnit != nullptr; }

private:
    SystemI *mSystem = nullptr;
    DSPI *mTargetUnit = nullptr;
    PoolPtr<DSPCodecPool> mPool;
    ChannelGroupI mGroup;
    ChannelI *mChannels = nullptr; // mNumChannels of them, constructed in pool memory
    PoolArray<DSPI *> mLowpass;
    int32_t mNumChannels = 0;
    DSPJobList mJobs;
    uint32_t mBlockLength = 512;
    uint32_t mDSPClock = 1;
};

} // namespace ZAVI

#endif
