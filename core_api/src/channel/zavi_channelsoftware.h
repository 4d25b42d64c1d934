// zavi_channelsoftware.h: ChannelSoftware, the voice that every channel carries inside it. It
// plays a sample through a wave-table unit or a compressed sample through a codec unit, both
// lent by the system's pools, or a DSP unit through a resampler of its own; it falls back to the
// channel's silent emulated unit while it is virtual. Its chain runs
//     playing unit -> high-pass (optional) -> low-pass (optional) -> the channel's tail,
// and the channel's tail feeds each existing reverb instance through a send.
#ifndef ZAVI_CHANNELSOFTWARE_H
#define ZAVI_CHANNELSOFTWARE_H

#include "zavi_channelreal.h"

namespace ZAVI
{
class DSPSource;
class DSPResampler;
class DSPCodecPool;

class ChannelSoftware : public ChannelReal
{
public:
    ChannelSoftware() = default;

    ZAVI_RESULT init(int32_t index, SystemI *system) override;
    ZAVI_RESULT close() override;
    ZAVI_RESULT alloc(DSPI *dsp) override;
    ZAVI_RESULT allocSound() override;
    ZAVI_RESULT start() override;
    ZAVI_RESULT setVirtual(bool isVirtual) override;
    ZAVI_RESULT stop() override;
    ZAVI_RESULT setPaused(bool paused) override;
    ZAVI_RESULT getPaused(bool *paused) override;
    ZAVI_RESULT setVolume(float volume) override;
    ZAVI_RESULT setFrequency(float hz) override;
    ZAVI_RESULT setPosition(uint64_t position) override;
    ZAVI_RESULT getPosition(uint64_t *position) override;
    ZAVI_RESULT setLoopPoints(uint32_t start, uint32_t length) override;
    ZAVI_RESULT setLoopCount(int32_t count) override;
    ZAVI_RESULT getLoopCount(int32_t *count) override;
    ZAVI_RESULT refreshVolume() override;
    ZAVI_RESULT setReverbProperties(int32_t instance, float wet) override;
    ZAVI_RESULT isPlaying(bool *playing) override;
    ZAVI_RESULT setMode(ZAVI_MODE mode) override;
    ZAVI_RESULT setPositionByUnit(uint32_t position, ZAVI_TIMEUNIT unit, bool fromThread) override;
    ZAVI_RESULT getPositionByUnit(uint32_t *position, ZAVI_TIMEUNIT unit) override;

    // The pool kind of the sound: its codec's for a compressed sample, else the wave-table pool.
    static int32_t poolKind(const SoundI *sound);

    DSPSource *mPlaying = nullptr; // pooled unit, the emulated unit, or mResampler
    DSPI *mLowPass = nullptr;
    DSPI *mHighPass = nullptr;
    DSPResampler *mResampler = nullptr; // made for a played unit
    DSPI *mSendSource = nullptr;        // the channel's tail while sends exist
    uint32_t mFadeTick = 0;             // mix block count when the fade-out began; 0: none

private:
    // Takes a unit of the sound's kind; null without a pool or a free unit.
    ZAVI_RESULT takePooledUnit(DSPSource **unit);
    // Hands a pooled unit back (the emulated unit and the resampler are kept).
    ZAVI_RESULT returnUnit(DSPSource *unit);
    // Every access to the playing unit goes through here first: a unit that the mixer has left
    // out of its blocks while the channel is virtual is brought up to date, and with wake taken
    // back into the blocks (DSPSource::bringUpToDate).
    ZAVI_RESULT settlePlaying(bool wake);
    // Connects playing unit -> filters -> tail, each unit recording the owner.
    ZAVI_RESULT connectChain();
    ZAVI_RESULT addReverbSends();
    ZAVI_RESULT addReverbSend(int32_t instance);
    ZAVI_RESULT applySendLevel(int32_t instance, float volume, uint32_t ramp, bool immediate);
    // The ramp of a level change now: 0 or 64 samples, and whether it must not wait.
    void levelRamp(uint32_t *ramp, bool *immediate) const;
    // The unit the channel plays through instead of mPlaying, for the swap.
    ZAVI_RESULT swapTo(DSPSource *unit, bool becomingReal);
    // The channel count a played unit gives on its output, one when it gives none.
    ZAVI_RESULT playedUnitChannels(DSPI *dsp, int32_t *channels);
    // Makes the resampler for played units on first use, and points it at this channel.
    ZAVI_RESULT prepareResampler(int32_t channels);
    // Links the resampler, on its own, into the channel's tail, with the reverb sends.
    ZAVI_RESULT linkResampler();
    // Sets the resampler to read the played unit with the channel's loop and mode, stopped.
    ZAVI_RESULT resampleFrom(DSPI *dsp);
};

} // namespace ZAVI

#endif
