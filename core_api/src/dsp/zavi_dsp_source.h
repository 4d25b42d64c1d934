// zavi_dsp_source.h: DSPSource, the first unit of a channel's DSP chain: the unit that produces
// audio from a sound's sample data, from a compressed sample decoded on the fly or from another
// unit, at a play position and a frequency. It adds to DSPI the play position (32.32 source
// frames), the frequency with its direction, the loop description copied from the sound, the
// "finished" state that channels poll and the bookkeeping of a unit lent out by a codec pool.
//
// Four kinds of unit are sources: the wave-table and emulated units (plain DSPSource objects with
// their own process callbacks, zavi_dsp_wavetable.cpp), the resampler (DSPResampler) and the codec
// unit (DSPCodec, a resampler).
#ifndef ZAVI_DSP_SOURCE_H
#define ZAVI_DSP_SOURCE_H

#include "zavi_dspi.h"

#include <atomic>
#include <limits>

namespace ZAVI
{
class DSPCodecPool;
class Codec;
class DSPFader;

// Mode bits of a sound that the sources read.
constexpr uint32_t kSourceLoopNormal = ZAVI_LOOP_NORMAL; // 0x2
constexpr uint32_t kSourceLoopBidi = ZAVI_LOOP_BIDI;     // 0x4

// The finish tick of a source that plays, and the length of a source with no end.
constexpr uint32_t kSourceNotFinished = 0xFFFFFFFF;
constexpr uint32_t kSourceNoLength = 0xFFFFFFFF;
// The pending loop count when the host has posted none.
constexpr int32_t kSourceNoPendingLoopCount = -2;

// 32.32 play positions: the frame in the high word, the fraction in the low word.
constexpr int kSourceFrameShift = 32;
constexpr uint64_t kSourceFractionMask = 0xFFFFFFFFull;
constexpr uint64_t sourcePosition(uint32_t frame, uint32_t fraction = 0)
{
    return (uint64_t(frame) << kSourceFrameShift) | fraction;
}
constexpr uint32_t sourceFrame(uint64_t position) { return uint32_t(position >> kSourceFrameShift); }

// What a source reads of the sound it plays. The sound object owns one and keeps it current; a
// source points at it while it is bound (the sample data stay the sound's).
struct DSPSoundData
{
    uint32_t mode = 0;       // ZAVI_MODE bits
    uint32_t length = 0;     // frames
    uint32_t loopStart = 0;  // frames
    uint32_t loopLength = 0; // frames
    int32_t loopCount = 0;   // -1 for ever, 0 none, n that many more
    int32_t channels = 1;
    int32_t format = ZAVI_SOUND_FORMAT_PCM16; // ZAVI_SOUND_FORMAT of the sample data
    const void *data = nullptr;               // frame 0 of the sample data, null when the sound holds none; the
                                              // store keeps spare frames before and after it for interpolation
    bool unguarded = false;                   // the data are the host's block, with no spare frames around it
    float frequency = 0.0f;                   // default frequency, Hz
    // Compressed samples (ZAVI_CREATECOMPRESSEDSAMPLE): the encoded data that a codec unit reads
    // in place, the sound's codec and the subsound index within its parent.
    const void *encodedData = nullptr;
    uint32_t encodedBytes = 0;
    Codec *codec = nullptr;
    int32_t subsoundIndex = 0;
    // Bytes written into the sample data so far (wrapping). A stream's ring is rewritten on the
    // stream thread just ahead of the mixer: each write is published here with release once its
    // bytes are in place, and a source takes the count with acquire before it reads the data.
    std::atomic<uint32_t> written{0};

    void publishWrite(uint32_t bytes) { written.fetch_add(bytes, std::memory_order_release); }
    void acquireWrites() const { static_cast<void>(written.load(std::memory_order_acquire)); }

    // A decoding stream's ring is fenced: its frames are in place up to readableEnd, counted as the
    // frames that its source moves through (laps of the ring and the frame within it) since it was
    // last placed, wrapping at 2^32. The refill moves the end on with release once it has written,
    // and a source stops short of it (zavi_dsp_wavetable.cpp), so that it reads neither a frame that
    // has yet to be written nor one that is being rewritten.
    // A source that finds nothing in place marks the fence it waits at (kStarvedMark with the end)
    // and reads nothing more until the end moves on: the refill may then write what the source
    // would otherwise still be near.
    static constexpr uint64_t kStarvedMark = 1ull << 32;
    std::atomic<bool> fenced{false};
    std::atomic<uint32_t> readableEnd{0};
    mutable std::atomic<uint64_t> starvedAt{0}; // written by the source that plays the ring

    // The refill alone moves the fence on; a seek or a new play sets it afresh (restart) while the
    // ring's voice is held still, and forgets where the voice waited.
    void fence(uint32_t end, bool restart)
    {
        if (restart || end != readableEnd.load(std::memory_order_relaxed))
        {
            starvedAt.store(0, std::memory_order_relaxed);
            readableEnd.store(end, std::memory_order_release);
        }
        fenced.store(true, std::memory_order_release);
    }
    void unfence() { fenced.store(false, std::memory_order_release); }
    void markStarved(uint32_t end) const { starvedAt.store(kStarvedMark | end, std::memory_order_release); }
    bool starvedAtFence() const
    {
        return starvedAt.load(std::memory_order_acquire) ==
               (kStarvedMark | readableEnd.load(std::memory_order_relaxed));
    }
};

class DSPSource : public DSPI
{
public:
    DSPSource() = default;

    // Puts the source fields in their start state; the creation of every source kind calls it.
    ZAVI_RESULT reset();
    // Prepares the source to play a DSP unit instead of a sound.
    ZAVI_RESULT init(DSPI *played);
    // Marks the unit's slot in its owner pool free again.
    ZAVI_RESULT clearOwnerSlot();

    // ---- Operations that the kinds of source refine ----
    // The integer part is clamped to at most the length.
    ZAVI_RESULT setPositionInternal(uint64_t position) override;
    ZAVI_RESULT getPositionInternal(uint64_t *position) override;
    // Hands back what the unit borrows before it is released; nothing for a plain source.
    virtual ZAVI_RESULT detachResources() { return ZAVI_OK; }
    virtual ZAVI_RESULT initFromSound(const DSPSoundData *sound);
    // immediate: finished from now; otherwise from the next mix tick (0 for a mixer-side unit).
    // lockHeld: the caller holds Lock::Sources already.
    virtual ZAVI_RESULT setFinished(bool finished, bool immediate, bool lockHeld);
    virtual ZAVI_RESULT isFinished(bool *finished);
    // Mixer side, or the host under Lock::Sources.
    virtual ZAVI_RESULT setFrequency(float frequency);
    // Negative while the source plays backwards; takes a posted frequency over first, so the
    // host calls it under Lock::Sources.
    virtual ZAVI_RESULT getFrequency(float *frequency);
    virtual ZAVI_RESULT isReadyForReuse(bool *ready);

    // The host posts a new loop count without a lock: the value, then the sequence.
    void postLoopCount(int32_t loopCount);
    // Each mixer-side read first takes a posted loop count over.
    void takeOverLoopCount();
    // The same for the frequency (negative plays backwards), which channels set every update:
    // the host never waits for the block being mixed. A source has one poster at a time: a
    // system channel's source is posted under the main lock, a song's voice's by the thread that
    // reads the song or by a call that its codec serialises with that read.
    void postFrequency(float frequency);
    void takeOverFrequency();
    // A source set up afresh forgets what was posted for its last use.
    void dropPostedFrequency();
    bool looping() const { return (mMode & (kSourceLoopNormal | kSourceLoopBidi)) && mLoopCount != 0; }

    // A virtual channel's emulated unit only moves its position on, by arithmetic that the blocks
    // since it went quiet give as well as the blocks themselves: once it has run a whole block
    // with nothing pending, the mixer leaves it out of the blocks that follow (DSPI_FLAG_RESTING)
    // and it is worked out from its parent's clock instead, whenever the host reads or changes it;
    // its fader may then rest with it (DSPEmulated::restFader), and both are worked out from the
    // fader's parent's clock. Every host access to a channel's playing unit or fader first brings
    // them up to date here; with wake it also takes both back into the blocks, before a change
    // that the mixer has to act on.
    // lockHeld: the caller holds Lock::Sources already, under which the mixer reads sources.
    // A unit that does not rest, as nearly every one does not at nearly every call, has nothing
    // to be brought up to date: that is told here, before any call.
    ZAVI_RESULT bringUpToDate(bool wake, bool lockHeld)
    {
        return resting() ? bringRestingUpToDate(wake, lockHeld) : ZAVI_OK;
    }
    bool resting() const { return hasFlag(DSPI_FLAG_RESTING); }
    // bringUpToDate's work for a unit that rests, which it looks at again under the lock.
    ZAVI_RESULT bringRestingUpToDate(bool wake, bool lockHeld);

    // The mixer-side half of command 20: the source "to" takes the place of "from" in the graph.
    static ZAVI_RESULT transferInternal(DSPSource *from, DSPSource *to, bool active);
    static void runTransferCmd(SystemI *system, DSPQueueCmd *command);

    // ---- Members ----
    // What the update reads or posts for every channel comes first, what the mixer moves in
    // every block last, with the fields that only set-up writes between, so that the mixer's
    // stores do not take the update's line from its cache in every block.
    std::atomic<uint32_t> mFinishTick{kSourceNotFinished};
    std::atomic<float> mPendingFrequency{0.0f};
    std::atomic<uint32_t> mFrequencyRequestSequence{0};
    std::atomic<int32_t> mPendingLoopCount{kSourceNoPendingLoopCount};
    std::atomic<uint32_t> mLoopRequestSequence{0};
    // Loop points are written by the host directly; the mixer reads each once per block.
    std::atomic<uint32_t> mLoopStart{0};
    std::atomic<uint32_t> mLoopLength{0};

    const DSPSoundData *mSound = nullptr; // null while playing a unit or nothing
    DSPCodecPool *mOwnerPool = nullptr;
    float mOutputRate = 48000.0f;
    int32_t mResamplerMethod = ZAVI_DSP_RESAMPLER_LINEAR;
    int32_t mPoolIndex = -1;
    uint32_t mMode = 0;
    uint32_t mLength = kSourceNoLength;

    uint64_t mPosition = 0;  // 32.32 source frames
    float mFrequency = 0.0f; // Hz, never negative: the sign lives in mReverse
    uint32_t mReverse = 0;
    int32_t mLoopCount = 0;
    uint32_t mLoopAppliedSequence = 0;
    uint32_t mFrequencyAppliedSequence = 0;
    uint32_t mLaps = 0; // forward loop passes since the position was last set, for a fenced sound
    // The last position step and the rates it was worked out from, which change far less often
    // than blocks are mixed.
    float mStepIncrement = std::numeric_limits<float>::quiet_NaN();
    float mStepFrequency = 0.0f;
    float mStepOutputRate = 0.0f;
    uint64_t mStep = 0;

    // While resting, under Lock::Sources: the unit's fields are those of the moment when the
    // clock above it stood at mRestClock, and it moves on by one frame for each mRestParentStep
    // of that clock, at the increment mRestIncrement of its own. The clock above is its parent's,
    // or, while its fader mRestFader rests too, the fader's parent's; the fader's own clock then
    // moves on by mRestFaderIncrement a frame.
    DSPFader *mRestFader = nullptr;
    uint64_t mRestClock = 0;
    uint32_t mRestParentStep = 0;
    uint32_t mRestIncrement = 0;
    uint32_t mRestFaderIncrement = 0;
    uint32_t mRestBlock = 0; // frames of the blocks that it rests through
    // A unit that the host took back into the blocks rests again no sooner than the mix tick
    // given here, once the commands that the host posts after it have been drained.
    std::atomic<uint32_t> mRestHold{0};
};

} // namespace ZAVI

#endif
