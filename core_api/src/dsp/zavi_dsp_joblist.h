// zavi_dsp_joblist.h: the graph of one block turned into a flat list of jobs, one per node that
// runs, each after the nodes that feed it. While the graph does not change the list stays and
// only the clock windows are worked out again; any edit (or a pending delayed start or stop)
// asks for a rebuild. The system's mixer keeps one list; a resampler's private input graph and
// the music players keep their own.
#ifndef ZAVI_DSP_JOBLIST_H
#define ZAVI_DSP_JOBLIST_H

#include "zavi_types.h"

#include <atomic>

namespace ZAVI
{
class SystemI;
class DSPI;
class DSPFader;
struct DSPJob;
class DSPBufferHandle;

// Clock arithmetic: a node's clock counts its own samples with 20 fractional bits; pitch and
// increment are 12.20 fixed point.
constexpr uint32_t kDSPClockShift = 20;
constexpr uint32_t kDSPClockOne = 1u << kDSPClockShift;

class DSPJobList
{
public:
    // Entries and growth step of the system's own list.
    static constexpr uint32_t kSystemCapacity = 1024;
    static constexpr uint32_t kSystemGrowth = 1024;

    DSPJobList() = default;
    ~DSPJobList() { close(); }
    DSPJobList(const DSPJobList &) = delete;
    DSPJobList &operator=(const DSPJobList &) = delete;

    // A list of capacity entries that grows by growth when full (0: never grows). The system
    // gives the buffer pool and the formats that running the list needs.
    ZAVI_RESULT init(SystemI *system, uint32_t capacity, uint32_t growth);
    void close();

    // Appends a job and marks its node as listed; ZAVI_ERR_OUT_OF_MEMORY when the list is full and
    // cannot grow (the job is then still stored and counted).
    ZAVI_RESULT addJob(DSPJob *job);

    // What the mixer does before each block: rebuilds the list from head when a rebuild is
    // asked for, else re-clocks it. A failed build leaves no marks on any node, an empty list
    // and the rebuild request set again, so that the next block builds afresh.
    ZAVI_RESULT prepare(DSPI *head, uint32_t blockLength, uint32_t tick);

    // The full walk from head: empties the list, clocks every node reached and lists those that
    // run.
    ZAVI_RESULT build(DSPI *head, uint32_t blockLength, uint32_t tick);

    // Works the windows of the unchanged list out again, without walking the graph.
    ZAVI_RESULT runClocks(uint32_t blockLength, uint32_t tick);

    // Runs every job in order and leaves the head's output, as channels channels in speaker
    // mode speakerMode, in out (with the node's run, in zavi_dspi_run.cpp).
    ZAVI_RESULT read(uint32_t blockLength, uint32_t speakerMode, uint32_t channels, uint32_t tick,
                     DSPBufferHandle *out);

    // Set by any graph change, from any thread; the next prepare() rebuilds.
    void requestRebuild() { mRebuild.store(true, std::memory_order_release); }
    bool rebuildRequested() const { return mRebuild.load(std::memory_order_acquire); }
    // True when the current block rebuilt the list, false when it only re-clocked it.
    bool rebuilt() const { return mRebuilt; }
    // Counts the rebuilds, failed ones too: a reader that saw the same count twice saw the same
    // graph, as every edit of the graph asks for a rebuild.
    uint32_t builds() const { return mBuilds; }
    // A unit's counter ticks in microseconds, at the rate the last timed block measured.
    uint32_t microseconds(uint32_t ticks) const { return ticksToMicroseconds(ticks, usPerTick()); }
    static uint32_t ticksToMicroseconds(uint32_t ticks, double usPerTick)
    {
        return uint32_t(double(ticks) * usPerTick + 0.5);
    }
    // The rate that the last timed block measured; 0 before it.
    double usPerTick() const { return mUsPerTick.load(std::memory_order_relaxed); }

    SystemI *system() const { return mSystem; }
    int32_t count() const { return mCount; }
    uint32_t capacity() const { return mCapacity; }
    DSPJob *entry(int32_t index) const { return mEntries[index]; }

    // Raised by the clock walk for every node it lists; compared with count() after the walk.
    uint32_t mMarked = 0;

private:
    // Clears the walk's marks on every listed node and empties the list.
    void discard();
    // Lists the plain voices among the entries.
    void findVoices();
    // Runs a job whose run failed for want of a pooled buffer again after growing the pool, as
    // long as its run still falls short of one; the unit's own results do not stop the read.
    // With a voice's fader the source's block may take the fader's with it (voiceDone).
    ZAVI_RESULT rerunShortOfBuffers(DSPJob *job, uint32_t blockLength, uint32_t speakerMode, uint32_t channels,
                                    uint32_t tick, DSPFader *voiceFader, bool *voiceDone);
    // A timed job's exclusive and inclusive counter ticks in the block of tick.
    void recordTime(DSPJob *job, uint64_t ticks, uint32_t tick);

    SystemI *mSystem = nullptr;
    uint32_t mCapacity = 0;
    int32_t mCount = 0;
    uint32_t mGrowth = 0;
    DSPJob **mEntries = nullptr;
    // The plain voices of the list: a wave-table source listed just before its fader, the
    // fader's one input and the source's one output, the fader feeding one unit. Found at each
    // build, which every change of the graph asks for; whether a voice's block takes the one pass
    // of source and fader is settled in the block itself (DSPI::runJob), as levels, ramps,
    // meters, windows and the profiler change without a rebuild.
    // The entry of each one's source, in list order; room for as many as entries.
    int32_t *mVoices = nullptr;
    int32_t mVoiceCount = 0;
    std::atomic<bool> mRebuild{true};
    bool mRebuilt = false;
    uint32_t mBuilds = 0;
    // Microseconds per counter tick, as the last timed block measured them; 0 before it. Read by
    // the threads that ask for a unit's time while the mixer measures the next block.
    std::atomic<double> mUsPerTick{0.0};
};

} // namespace ZAVI

#endif
