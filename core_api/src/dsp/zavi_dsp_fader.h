// zavi_dsp_fader.h: DSPFader, the last unit of every channel's and channel group's DSP chain and
// the head that feeds the parent group. It applies three gains through one private connection:
// the connection's level (the control's volume and the "Gain" parameter, ramped over 64
// samples), its mix matrix (the control's pan or mix matrix), and a fade gain that follows a
// list of fade points, each a volume at a DSP clock of the clock source.
//
// Host threads edit the point list under Lock::FadePoints; the mixer copies the next points into a
// small cache at its update (also under Lock::FadePoints), so that a block is processed without the
// lock for up to three segments per refill.
#ifndef ZAVI_DSP_FADER_H
#define ZAVI_DSP_FADER_H

#include "zavi_dsp_fadepoint.h"
#include "zavi_dspi.h"
#include "zavi_dsp_effects.h"

namespace ZAVI
{
class DSPConnectionI;
struct DSPSpread;

// The fader's parameters.
enum DSPFaderParameter : int
{
    kFaderGain = 0,        // float, dB, -80..10
    kFaderOverallGain = 1, // data, the overall gain record
    kFaderParameterCount
};

// The parameter values, where the parameter table finds them (the state's plugindata).
struct DSPFaderParameters
{
    float gainDB = 0.0f;
    ZAVI_DSP_PARAMETER_OVERALLGAIN overallGain = {1.0f, 0.0f};
};

// Every clock of the clock source with a zero fraction: removeFadePoints (0, this) removes all.
constexpr uint64_t kFadeClockAll = ~uint64_t(0) & ~uint64_t(kDSPClockOne - 1);
// Points the mixer keeps at hand.
constexpr int32_t kFadeCacheEntries = 4;
// Samples of the ramp that setFadePointRamp builds and that settles several passed points.
constexpr uint32_t kFadeRampSamples = 64;

class DSPFader : public DSPI
{
public:
    DSPFader();

    // The "ZAVI Fader" unit (type 7).
    static const DSPDescriptionEx *getDescriptionEx();

    // ---- Fade points (host side, Lock::FadePoints inside) ----
    ZAVI_RESULT addFadePoint(uint64_t clock, float volume);
    // ZAVI_ERR_BAD_PARAMETER when from > to. lock false: the caller holds Lock::FadePoints.
    ZAVI_RESULT removeFadePoints(uint64_t from, uint64_t to, bool lock);
    // A 64-sample ramp that ends at the given point.
    ZAVI_RESULT setFadePointRamp(uint64_t clock, float volume);
    // Null arrays: count = the number of points.
    ZAVI_RESULT getFadePoints(uint32_t *count, uint64_t *clocks, float *volumes);

    // The job whose parent clocks the points (null: the fader's own); a SetClockReference command
    // unless mixer-side.
    ZAVI_RESULT setClockReference(DSPJob *reference, bool queueLock);
    ZAVI_RESULT resetState();
    ZAVI_RESULT resetStateInternal(bool resetVolume, bool resetUserMix);

    // Forwarded to the private connection.
    ZAVI_RESULT setMix(uint32_t rampSamples, bool async, bool fromSilence, float volume);
    ZAVI_RESULT setMixMatrix(const float *matrix, int outchannels, int inchannels, int hop, uint32_t rampSamples,
                             bool async);
    // Re-posts the connection's user mix as a level change with a 64-sample ramp.
    ZAVI_RESULT applyUserMix();

    // ---- Mixer side ----
    // Phase-1 update at clock time.
    ZAVI_RESULT update();
    // The update's common case: no point added or removed since the last settling, none cached
    // and no mark to clear, where it only follows the clock source, takes no lock and allocates
    // nothing. True when that was all; false, with nothing done, when the points need settling.
    bool followClockIfSettled();
    ZAVI_RESULT updatePointCacheAndRemoveNodes();
    // Requires Lock::FadePoints.
    void updateMaxFadeValue();
    ZAVI_RESULT processBlock(uint32_t length, const ZAVI_DSP_BUFFER_SET *in, ZAVI_DSP_BUFFER_SET *out, bool inputsIdle,
                             ZAVI_DSP_PROCESS_OPERATION operation);
    // A plain voice's block, whose source adds its frames through spread straight into the sum
    // this fader's output goes to: true when the block mixes through fixed gains (no fade point,
    // no ramp, a mix matrix of its own, a level above silence), with spread made ready for the
    // source's inChannels frames into outChannels and the fader's query and processing of the
    // block done as processBlock does them. False, with nothing changed, otherwise.
    bool spreadBlock(uint32_t inChannels, uint32_t outChannels, DSPSpread *spread);

    // Handlers of the SetClockReference and ResetFaderState commands.
    static void runSetClockReferenceCmd(SystemI *system, DSPQueueCmd *command);
    static void runResetFaderStateCmd(SystemI *system, DSPQueueCmd *command);

    // Description callbacks.
    static ZAVI_RESULT ZAVI_CALL createCallback(ZAVI_DSP_STATE *state);
    static ZAVI_RESULT ZAVI_CALL releaseCallback(ZAVI_DSP_STATE *state);
    static ZAVI_RESULT ZAVI_CALL resetCallback(ZAVI_DSP_STATE *state);
    static ZAVI_RESULT ZAVI_CALL processCallback(ZAVI_DSP_STATE *state, unsigned int length,
                                                 const ZAVI_DSP_BUFFER_SET *in, ZAVI_DSP_BUFFER_SET *out,
                                                 ZAVI_BOOL inputsIdle, ZAVI_DSP_PROCESS_OPERATION operation);
    static ZAVI_RESULT updateCallback(ZAVI_DSP_STATE *state, uint32_t phase, void *argument1, void *argument2);

    // ---- Members ----
    struct CacheEntry
    {
        uint64_t clock;
        float volume;
    };

    DSPConnectionI *mConnection = nullptr; // private, from the system's connection pool
    DSPJob *mClockReference = nullptr;
    DSPJob *mClockSource = nullptr;
    // The two the update reads of every channel's fader, side by side so that it takes one line.
    std::atomic<float> mGain{1.0f};         // fade gain at the end of the latest processed stretch; read by the host
    std::atomic<float> mMaxFadeValue{1.0f}; // the mixer resets it without Lock::FadePoints
    DSPFaderParameters mParameters;
    LinkedListNode mPoints; // DSPFadePoint links in ascending clock order
    CacheEntry mCache[kFadeCacheEntries] = {};
    uint32_t mCacheDirty = 1;
    int32_t mCacheCount = 0;
    uint32_t mNoPoints = 1;
    uint32_t mPendingFadeReset = 0;
    // Moved on by every change of the point list or of the cache made outside the mixer's update,
    // before the change; the update settles the points under the lock only when it moved since
    // the update last did, or when points are cached, and otherwise leaves the lock alone.
    std::atomic<uint32_t> mPointEdits{0};
    uint32_t mPointEditsSettled = UINT32_MAX;
    // Set by the graph for one block: the output buffer already holds the sum of the target's
    // other inputs, and the fader adds to it instead of writing it (DSPI::runJob).
    bool mAddsToOutput = false;

private:
    // The clock source's clock at the start of the block (or the delayed start, when later) and
    // its increment (1 when 0).
    uint64_t now() const;
    uint64_t clockIncrement() const;
    // Signed output samples of the clock source from now to clock.
    int64_t offsetOf(uint64_t clock) const;
    void clearCache();
    // The job whose clock the points follow: the reference's parent, else the fader's own.
    void refreshClockSource();

    // ---- The steps of a block ----
    // The query before a block: silence, no processing, or a block to mix.
    ZAVI_RESULT queryBlock(DSPConnectionI *connection, ZAVI_DSP_BUFFER_SET *out, bool inputsIdle);
    // The offsets of the cached points from the block's start.
    void cacheOffsets(int64_t *offsets) const;
    // The samples from pos that mix flat or along one ramp, with the connection's fade gain and
    // ramp set for them; index walks the cached points.
    int64_t fadeStretch(DSPConnectionI *connection, int64_t *offsets, int32_t *index, int64_t pos, int64_t remaining);
    // Every segment of the cache used: the last point and those after it in the list, and their
    // offsets, taken under lock 5.
    void refillCache(int64_t *offsets);
    // The stretch that starts at cached point index: a ramp to the next point, or flat past the
    // last one.
    int64_t rampFromPoint(DSPConnectionI *connection, const int64_t *offsets, int32_t index, int64_t pos,
                          int64_t remaining) const;
};

} // namespace ZAVI

#endif
