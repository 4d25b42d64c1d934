// zavi_channelreal.h: ChannelReal, the real voice behind a virtual channel: what carries a
// channel's position, loops, frequency, volume and virtual state to the DSP units that play it.
// The software voice (zavi_channelsoftware.h) plays samples and units; the stream voice
// (zavi_channelstream.h) keeps a stream's true position and plays its ring through a software
// voice. The base holds the state both share and the behaviour a voice keeps unless it says
// otherwise.
#ifndef ZAVI_CHANNELREAL_H
#define ZAVI_CHANNELREAL_H

#include "zavi_common.h"

#include "../foundation/zavi_types.h"

#include <atomic>

namespace ZAVI
{
class SystemI;
class ChannelI;
class SoundI;
class DSPI;

// Voice flags.
enum ChannelRealFlags : uint32_t
{
    kVoicePaused = 0x10,
    kVoicePlaying = 0x20,
    kVoiceStopped = 0x40,
    kVoiceFadingOut = 0x80,            // ramping to silence before going virtual
    kVoiceSeekPending = 0x100,         // a stream seek queued for the non-blocking thread
    kVoiceSong = 0x200,                // owned by a music song, driven from the mixer
    kVoicePositionWhilePaused = 0x400, // a position was set while the channel started paused
    kVoiceVirtual = 0x800,             // playing through the channel's emulated unit
    kVoiceResync = 0x1000,             // a stream ring to be refilled at the true position
    kVoiceCatchUp = 0x2000,            // a stream ring to take what played while it was refilled
};

// The frequency range of a voice until a play narrows it.
constexpr float kVoiceMaxFrequency = 1000000.0f;
constexpr float kVoiceMinFrequency = 100.0f;

// Whole samples in the high word, the fraction in the low word.
constexpr uint64_t voicePosition(uint32_t samples, uint32_t fraction = 0)
{
    return (uint64_t(samples) << 32) | fraction;
}
constexpr uint32_t voiceSamples(uint64_t position) { return uint32_t(position >> 32); }

class ChannelReal
{
public:
    ChannelReal() = default;
    virtual ~ChannelReal() = default;
    ChannelReal(const ChannelReal &) = delete;
    ChannelReal &operator=(const ChannelReal &) = delete;

    virtual bool isStream() const { return false; }
    virtual ZAVI_RESULT init(int32_t index, SystemI *system);
    virtual ZAVI_RESULT close();
    // Prepares to play a unit (System::playDSP) or the sound set in mSound.
    virtual ZAVI_RESULT alloc(DSPI *dsp);
    virtual ZAVI_RESULT allocSound();
    virtual ZAVI_RESULT start();
    virtual ZAVI_RESULT setVirtual(bool isVirtual) = 0;
    virtual ZAVI_RESULT isVirtual(bool *isVirtual) const;
    virtual ZAVI_RESULT stop();
    virtual ZAVI_RESULT setPaused(bool paused);
    virtual ZAVI_RESULT getPaused(bool *paused);
    virtual ZAVI_RESULT setVolume(float volume);
    virtual ZAVI_RESULT setFrequency(float hz);
    // 32.32 PCM samples.
    virtual ZAVI_RESULT setPosition(uint64_t position);
    virtual ZAVI_RESULT getPosition(uint64_t *position);
    // PCM samples: the first of the loop and its length.
    virtual ZAVI_RESULT setLoopPoints(uint32_t start, uint32_t length);
    virtual ZAVI_RESULT setLoopCount(int32_t count);
    virtual ZAVI_RESULT getLoopCount(int32_t *count);
    virtual ZAVI_RESULT refreshVolume();
    virtual ZAVI_RESULT setReverbProperties(int32_t instance, float wet);
    virtual ZAVI_RESULT isPlaying(bool *playing);
    virtual ZAVI_RESULT setMode(ZAVI_MODE mode);
    // Units the base position does not carry (the fraction, a stream decoder's own units).
    virtual ZAVI_RESULT setPositionByUnit(uint32_t position, ZAVI_TIMEUNIT unit, bool fromThread);
    virtual ZAVI_RESULT getPositionByUnit(uint32_t *position, ZAVI_TIMEUNIT unit);

    bool hasFlag(uint32_t flag) const { return (mFlags & flag) != 0; }
    bool isSong() const { return hasFlag(kVoiceSong); }

    SystemI *mSystem = nullptr;
    ChannelI *mOwner = nullptr;
    SoundI *mSound = nullptr;
    DSPI *mDSP = nullptr;
    // The update reads it while a stream's sound sets the loop bits of its voice under the sound lock.
    std::atomic<ZAVI_MODE> mMode{0};
    // The updating thread reads it while the thread serving a queued stream seek clears its mark.
    std::atomic<uint32_t> mFlags{0};
    int32_t mIndex = 0;
    uint64_t mPosition = 0;
    int32_t mLoopCount = -1;
    uint32_t mLoopStart = 0;
    uint32_t mLoopLength = 0;
    float mMaxFrequency = kVoiceMaxFrequency;
    float mMinFrequency = kVoiceMinFrequency;
};

} // namespace ZAVI

#endif
