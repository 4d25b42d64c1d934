// zavi_dspi.h: DSPI, the node of the mixing graph. Every unit, built in or loaded, every
// resampler and DSP source, every fader and every group head is a DSPI or derives from one. A
// node carries the callbacks of one description, its links (input and output connections), its
// clock record for the current block (DSPJob), the buffers that carry audio through it, its
// wet/dry levels and meters, and the host's user data and callback.
//
// The graph is edited from two sides: host threads call the public-facing halves, which check,
// keep host-side copies and post a mixer command; the mixer thread runs the internal halves
// (named ...Internal) when it drains the queue. A node flagged DSPI_FLAG_MIXER_SIDE skips the
// queue. Methods are implemented by area: zavi_dspi.cpp (creation, release, validation, the
// services of the state record), zavi_dspi_graph.cpp (links), zavi_dspi_state.cpp (active,
// bypass, position, pitch, delay, reset, wet/dry), zavi_dsp_parameters.cpp (parameters),
// zavi_dspi_run.cpp (clocks, running a node, interleaving), zavi_dspi_metering.cpp (meters,
// CPU times, channel formats, listener attributes).
#ifndef ZAVI_DSPI_H
#define ZAVI_DSPI_H

#include "zavi.h"
#include "zavi_dsp.h"

#include "../foundation/zavi_atomic.h"
#include "../foundation/zavi_list.h"
#include "../foundation/zavi_types.h"
#include "zavi_dsp_buffer.h"
#include "zavi_dsp_description.h"
#include "zavi_dsp_joblist.h"

#include <atomic>

namespace ZAVI
{
class SystemI;
class SystemLockScope;
class DSPI;
class DSPConnectionI;
class ChannelControlI;
struct DSPMeteringContext;
struct DSPQueueCmd;

// The node's flag word. Every change is an atomic read-modify-write with a full fence.
constexpr uint32_t DSPI_FLAG_BYPASS = 0x1;             // passes its input through unprocessed
constexpr uint32_t DSPI_FLAG_OWNS_DESCRIPTION = 0x2;   // the description is the node's own copy
constexpr uint32_t DSPI_FLAG_PLUGIN_INSTANCE = 0x4;    // counted in its plug-in's instances
constexpr uint32_t DSPI_FLAG_WANTS_SIDECHAIN = 0x8;    // gets a silent sidechain when none arrived
constexpr uint32_t DSPI_FLAG_UNIT_MARK = 0x10;         // the unit's own; the node does not read it
constexpr uint32_t DSPI_FLAG_RESERVED = 0x20;          // a channel's or group's own fader: release 10
constexpr uint32_t DSPI_FLAG_IN_CHAIN = 0x40;          // held in a DSP chain: release 8
constexpr uint32_t DSPI_FLAG_ACTIVE_REQUESTED = 0x80;  // host-side active state
constexpr uint32_t DSPI_FLAG_MIXER_SIDE = 0x100;       // edits act at once, no command
constexpr uint32_t DSPI_FLAG_EXTERNAL_STORAGE = 0x200; // memory of another object: never freed here
constexpr uint32_t DSPI_FLAG_RELEASE_PENDING = 0x400;  // release queued
constexpr uint32_t DSPI_FLAG_POSITION_PENDING = 0x800; // a position change is queued
constexpr uint32_t DSPI_FLAG_DISCONNECT_PENDING = 0x1000;
constexpr uint32_t DSPI_FLAG_TRANSFER_PENDING = 0x2000; // a DSP source transfer is queued
constexpr uint32_t DSPI_FLAG_ACTIVE = 0x4000;           // mixer-side active
constexpr uint32_t DSPI_FLAG_IDLE = 0x8000;             // the last run produced no output
constexpr uint32_t DSPI_FLAG_OUTPUT_READY = 0x10000;    // set while a run pushes its output
constexpr uint32_t DSPI_FLAG_FADER_MARK = 0x20000;      // the fader unit's own
constexpr uint32_t DSPI_FLAG_VISITED = 0x40000;         // reached by this build's clock walk
constexpr uint32_t DSPI_FLAG_IN_JOB_LIST = 0x80000;     // appended to the list being built
constexpr uint32_t DSPI_FLAG_SEND_VISITED = 0x100000;   // reached by a send walk of this build
constexpr uint32_t DSPI_FLAG_RELEASING = 0x200000;      // release is stopping the channel that plays it
constexpr uint32_t DSPI_FLAG_CREATING = 0x400000;       // the unit's create runs: no block can reach it yet
constexpr uint32_t DSPI_FLAG_RESTING = 0x800000; // a virtual channel's source, or its fader too, left out of the blocks
// The marks of one job-list build, cleared at the end of each run and for dropped entries.
constexpr uint32_t DSPI_FLAG_BUILD_MARKS = DSPI_FLAG_VISITED | DSPI_FLAG_IN_JOB_LIST | DSPI_FLAG_SEND_VISITED;

// Kinds of connection, read from the connection's flags.
constexpr uint32_t kDSPConnectionSidechain = 0x1;
constexpr uint32_t kDSPConnectionSend = 0x4;
constexpr uint32_t kDSPConnectionUnadded = 0x8; // made by System::createDSPConnection, not yet added
// The kind bits of a link type 0..3 (0 for any other type).
uint32_t connectionTypeBits(ZAVI_DSPCONNECTION_TYPE type);
// A readied connection from the system's pool; ZAVI_ERR_INTERNAL_ERROR before init has made the
// pool.
ZAVI_RESULT takeConnection(SystemI *system, bool takeLock, DSPConnectionI **connection);
// Gives a connection taken so back to the pool.
ZAVI_RESULT returnConnection(SystemI *system, bool takeLock, DSPConnectionI *connection);

// The speaker mode that stands for two channels without positions.
constexpr uint32_t kSpeakerModeStereoPair = 1000;

// The channel count of a speaker mode (0 for raw and unknown modes), and the speaker mode of a
// channel count (raw for counts without one).
int32_t channelsFromSpeakerMode(int32_t speakerMode);
ZAVI_SPEAKERMODE speakerModeFromChannels(int32_t channels);

// The pitch that the job records are clamped to, and the ramp of wet/dry changes.
constexpr float kDSPMaxPitch = 256.0f;
constexpr uint32_t kDSPLevelRampSamples = 64;

// The clock and graph record of a node for the current block; job-list entries point at it.
struct DSPJob
{
    // The window is moved on by the mixer and read by host calls (clocks, chain moves): always
    // through these, as whole words.
    uint64_t clockStart() const { return loadRelaxed(mClockStart); }
    uint64_t clockEnd() const { return loadRelaxed(mClockEnd); }
    void setClockWindow(uint64_t start, uint64_t end)
    {
        storeRelaxed(mClockStart, start);
        storeRelaxed(mClockEnd, end);
    }
    void copyClockWindow(const DSPJob &from) { setClockWindow(from.clockStart(), from.clockEnd()); }

    // The host-side copies and the flags come first and the fields that the mixer writes in
    // every block last, with the read-mostly links between, so that the mixer's stores do not
    // take the host's line from its cache in every block.
    uint64_t mRequestedDelayStart = 0; // host-side copies (DSPI::getDelay)
    uint64_t mRequestedDelayStop = 0;
    bool mRequestedStopAtEnd = false;
    float mRequestedPitch = 1.0f;    // the host's last pitch: an unchanged one is not posted again
    std::atomic<uint32_t> mFlags{0}; // DSPI_FLAG_...; the update reads them, the mixer rarely changes them
    DSPI *mOwner = nullptr;          // the node itself
    DSPI *mSingleInput = nullptr;    // the one non-send input's unit, when there is exactly one
    LinkedListNode mInputListHead;   // mInputListNode of each input connection, in link order
    // mAwakeNode of each input connection but those out of a fader that rests with its virtual
    // channel's source, in link order: the clock walk's list, which the thousands of resting
    // virtual channels that a group may sum stay out of.
    LinkedListNode mAwakeInputHead;
    uint32_t mLinksAdded = 0;         // the order key of the next input link
    uint32_t mRestingInputs = 0;      // input links out of the awake list
    LinkedListNode mGainModifierNode; // in the owner control's gain-modifier list
    uint64_t mDelayedStart = 0;       // parent clock at which the node starts; 0: none
    uint64_t mDelayedStop = 0;        // parent clock at which the node stops; 0: none
    uint32_t mPitch = kDSPClockOne;   // 12.20 fixed point
    bool mStopAtEnd = false;
    bool mFinished = false;             // the delayed stop was reached with stop at end; inherited
    uint64_t mClockStart = 0;           // DSP clock (20 fractional bits) at the start of the window
    uint64_t mClockEnd = 0;             // start + length x increment
    uint32_t mIncrement = kDSPClockOne; // clock units per output sample of the block, 12.20
    uint16_t mOffset = 0;               // first sample of the block the window covers
    uint16_t mLength = 0;               // samples of the block the window covers
    uint32_t mLastTick = 0;             // mix tick of the last clock walk that reached the node (stored whole: a
                                        // send's level setter reads it on the host's thread)
    DSPJob *mParent = nullptr;          // the job that clocks this one, set by the clock walk

    DSPJob() = default;
    DSPJob(const DSPJob &) = delete;
    DSPJob &operator=(const DSPJob &) = delete;

    uint32_t flags() const { return mFlags.load(std::memory_order_seq_cst); }
    bool hasFlag(uint32_t flag) const { return (flags() & flag) != 0; }
    void setFlag(uint32_t flag) { mFlags.fetch_or(flag, std::memory_order_seq_cst); }
    void clearFlag(uint32_t flag) { mFlags.fetch_and(~flag, std::memory_order_seq_cst); }
    // Sets or clears; true when the flag changed.
    bool changeFlag(uint32_t flag, bool on)
    {
        const uint32_t before =
            on ? mFlags.fetch_or(flag, std::memory_order_seq_cst) : mFlags.fetch_and(~flag, std::memory_order_seq_cst);
        return ((before & flag) != 0) != on;
    }
    // The mixer's form of the above for the marks it settles in every block: bits that already
    // stand as asked are not written, so that the word stays in the caches of the host threads
    // that read it.
    void settleFlags(uint32_t mask, bool on)
    {
        const uint32_t now = flags() & mask;
        if (now != (on ? mask : 0u))
        {
            changeFlag(mask, on);
        }
    }
};

// Prewet, postwet and dry levels.
struct DSPWetDry
{
    float prewet = 1.0f;
    float postwet = 1.0f;
    float dry = 0.0f;

    bool operator==(const DSPWetDry &) const = default;
};

// A user data block handed to a node, given back to the host at release.
struct DSPDataParameter
{
    DSPDataParameter *next;
    void *data;
    uint32_t length;
    int32_t index;
};

class DSPI
{
public:
    // Nodes are made in place by their creator (or inside another object) and taken apart by
    // releaseInternal, never deleted through this class.
    DSPI();
    ~DSPI() = default;
    DSPI(const DSPI &) = delete;
    DSPI &operator=(const DSPI &) = delete;

    // ---- Life cycle (zavi_dspi.cpp) ----

    // Takes the description wrapper, gives the node its handle and runs the unit's create. On
    // failure the node holds nothing more than before (no meters, no handle) and its creator
    // frees it.
    ZAVI_RESULT initFromDescription(const DSPDescriptionEx *description);

    // What DSP::release calls: ZAVI_ERR_DSP_RESERVED while reserved, ZAVI_ERR_DSP_IN_NETWORK in a
    // chain; otherwise the handle ends at once and the node is taken apart now (mixer-side,
    // external storage) or on the mixer thread.
    virtual ZAVI_RESULT release();
    // The teardown: the unit's release, data blocks back to the host, meters, plug-in count,
    // description copy, memory. Runs to the end whatever fails, and returns the first failure.
    ZAVI_RESULT releaseInternal();

    // The node that a live handle names; with a scope the system's main lock is taken into it.
    // A released, stale or foreign handle gives ZAVI_ERR_BAD_HANDLE without any read of the memory
    // it once named.
    static ZAVI_API ZAVI_RESULT validate(ZAVI_DSP *handle, DSPI **dsp, SystemLockScope *scope);
    ZAVI_DSP *handle() const { return reinterpret_cast<ZAVI_DSP *>(mHandle); }

    virtual ZAVI_RESULT setPositionInternal(uint64_t position);
    virtual ZAVI_RESULT getPositionInternal(uint64_t *position);

    ZAVI_RESULT getSystemObject(SystemI **system);
    ZAVI_RESULT getUserData(void **userData);
    ZAVI_RESULT setUserData(void *userData);
    ZAVI_RESULT setCallback(ZAVI_DSP_CALLBACK callback);
    ZAVI_RESULT getType(ZAVI_DSP_TYPE *type);
    ZAVI_RESULT getInfo(char *name, unsigned int *version, int *channels, int *configWidth, int *configHeight);
    ZAVI_RESULT showConfigDialog(void *window, bool show);
    // Calls the host's callback inside the user-callback section; 0 without one.
    ZAVI_RESULT doCallback(ZAVI_DSP_CALLBACK_TYPE type, void *data);
    // Calls the update callback with the phase when the mask asks for it; 0 otherwise.
    ZAVI_RESULT callUpdate(uint32_t phase, void *argument1, void *argument2);

    // The process function of a unit that has only a read callback.
    static ZAVI_RESULT ZAVI_CALL readAdapter(ZAVI_DSP_STATE *state, unsigned int length,
                                             const ZAVI_DSP_BUFFER_SET *inBuffers, ZAVI_DSP_BUFFER_SET *outBuffers,
                                             ZAVI_BOOL inputsIdle, ZAVI_DSP_PROCESS_OPERATION operation);

    // Services of ZAVI_DSP_STATE_FUNCTIONS that read the node or its system.
    static ZAVI_RESULT ZAVI_CALL getSampleRateService(ZAVI_DSP_STATE *state, int *rate);
    static ZAVI_RESULT ZAVI_CALL getBlockSizeService(ZAVI_DSP_STATE *state, unsigned int *blockSize);
    static ZAVI_RESULT ZAVI_CALL getSpeakerModeService(ZAVI_DSP_STATE *state, ZAVI_SPEAKERMODE *mixer,
                                                       ZAVI_SPEAKERMODE *output);
    static ZAVI_RESULT ZAVI_CALL getClockService(ZAVI_DSP_STATE *state, unsigned long long *clock, unsigned int *offset,
                                                 unsigned int *length);
    static ZAVI_RESULT ZAVI_CALL getUserDataService(ZAVI_DSP_STATE *state, void **userData);
    // Memory services: the global pool, marked as a plug-in's.
    static void *ZAVI_CALL allocService(unsigned int size, ZAVI_MEMORY_TYPE type, const char *source);
    static void *ZAVI_CALL reallocService(void *pointer, unsigned int size, ZAVI_MEMORY_TYPE type, const char *source);
    static void ZAVI_CALL freeService(void *pointer, ZAVI_MEMORY_TYPE type, const char *source);
    // Fills a system's table with the services above (the log is the plug-in factory's).
    static void fillStateFunctions(ZAVI_DSP_STATE_FUNCTIONS *functions);
    // The node whose state record this is, null for a temporary state (system hooks).
    static DSPI *fromState(ZAVI_DSP_STATE *state) { return state ? static_cast<DSPI *>(state->instance) : nullptr; }

    // ---- Flags ----
    uint32_t flags() const { return mJob.flags(); }
    bool hasFlag(uint32_t flag) const { return mJob.hasFlag(flag); }
    void setFlag(uint32_t flag) { mJob.setFlag(flag); }
    void clearFlag(uint32_t flag) { mJob.clearFlag(flag); }
    bool changeFlag(uint32_t flag, bool on) { return mJob.changeFlag(flag, on); }
    void settleFlags(uint32_t mask, bool on) { mJob.settleFlags(mask, on); }

    // ---- Graph editing (zavi_dspi_graph.cpp) ----
    ZAVI_RESULT addInput(DSPI *input, DSPConnectionI **connection, ZAVI_DSPCONNECTION_TYPE type,
                         DSPConnectionI *levelsFrom);
    ZAVI_RESULT addInputInternal(DSPI *input, DSPConnectionI **connectionOut, ZAVI_DSPCONNECTION_TYPE type,
                                 DSPConnectionI *connection);
    // Old index -1: the unit is not in the chain yet.
    ZAVI_RESULT addInputChainAt(DSPI *unit, int32_t oldIndex, int32_t newIndex, int32_t count, bool takeLock);
    ZAVI_RESULT addInputChainAtInternal(DSPI *unit, int32_t oldIndex, int32_t newIndex, int32_t count);
    // Takes the run from this node (top) down to bottom out of its chain.
    ZAVI_RESULT removeToInclusive(DSPI *bottom, bool takeLock);
    ZAVI_RESULT removeToInclusiveInternal(DSPI *bottom);
    ZAVI_RESULT disconnectFrom(DSPI *input, DSPConnectionI *connection, ZAVI_DSPCONNECTION_TYPE filter);
    ZAVI_RESULT disconnectFromInternal(DSPI *input, DSPConnectionI *connection, bool returnToPool,
                                       ZAVI_DSPCONNECTION_TYPE filter);
    ZAVI_RESULT disconnectAll(bool inputs, bool outputs);
    ZAVI_RESULT disconnectAllInternal(bool inputs, bool outputs, bool standardOnly);
    ZAVI_RESULT getInput(int32_t index, DSPI **input, DSPConnectionI **connection, bool standardOnly, bool drainQueue);
    ZAVI_RESULT getOutput(int32_t index, DSPI **output, DSPConnectionI **connection, bool standardOnly,
                          bool drainQueue);
    ZAVI_RESULT getNumInputs(int32_t *count, bool standardOnly, bool drainQueue);
    ZAVI_RESULT getNumOutputs(int32_t *count, bool standardOnly, bool drainQueue);
    // The first standard input connection, null when there is none.
    DSPConnectionI *firstStandardInput() const;
    DSPConnectionI *firstStandardOutput() const;
    // Recomputes the single-input short cut.
    void updateSingleInput();

    // Mixer-side handlers of the node's queue commands (the kinds' table is in the queue code).
    static void runAddInputCmd(SystemI *system, DSPQueueCmd *command);
    static void runAddInputChainAtCmd(SystemI *system, DSPQueueCmd *command);
    static void runDisconnectFromCmd(SystemI *system, DSPQueueCmd *command);
    static void runDisconnectAllCmd(SystemI *system, DSPQueueCmd *command);
    static void runRemoveToInclusiveCmd(SystemI *system, DSPQueueCmd *command);
    static void runUnitUpdateCmd(SystemI *system, DSPQueueCmd *command);
    static void runSetPositionCmd(SystemI *system, DSPQueueCmd *command);
    static void runSetActiveCmd(SystemI *system, DSPQueueCmd *command);
    static void runSetDelayCmd(SystemI *system, DSPQueueCmd *command);
    static void runResetCmd(SystemI *system, DSPQueueCmd *command);
    static void runSetPitchCmd(SystemI *system, DSPQueueCmd *command);
    static void runSetWetDryMixCmd(SystemI *system, DSPQueueCmd *command);

    // ---- Node state (zavi_dspi_state.cpp) ----
    ZAVI_RESULT getActive(bool *active) const;
    ZAVI_RESULT getBypass(bool *bypass) const;
    ZAVI_RESULT getDelay(uint64_t *start, uint64_t *stop, bool *stopAtEnd);
    ZAVI_RESULT getWetDryMix(float *prewet, float *postwet, float *dry);
    ZAVI_RESULT getIdle(bool *idle);
    ZAVI_RESULT getPosition(uint64_t *position);
    ZAVI_RESULT setActive(bool active, bool takeLock);
    ZAVI_RESULT setActiveInternal(bool active, bool fromCommand);
    ZAVI_RESULT setBypass(bool bypass);
    // Position: 32.32 fixed-point samples.
    ZAVI_RESULT setPosition(uint64_t position, bool seekInputs, bool queued);
    ZAVI_RESULT setPitch(bool queued, float pitch);
    ZAVI_RESULT setDelay(uint64_t start, uint64_t stop, bool stopAtEnd);
    ZAVI_RESULT setDelayInternal(uint64_t start, uint64_t stop, bool stopAtEnd);
    ZAVI_RESULT reset();
    ZAVI_RESULT resetInternal();
    ZAVI_RESULT setWetDryMix(bool queued, float prewet, float postwet, float dry);
    // Asks the owning system's job list for a rebuild.
    void markJobList();
    // A virtual channel's source that rests, and its fader when that rests with it, are worked
    // out from the clock above them (DSPSource::bringUpToDate): called on either unit, brings
    // both up to date, and with wake takes both back into the blocks. Every edit of a unit goes
    // through here first; a unit that does not rest is left as it is. lockHeld: the caller holds
    // Lock::Sources.
    ZAVI_RESULT settleRest(bool wake, bool lockHeld);

    // ---- Parameters (zavi_dsp_parameters.cpp) ----
    ZAVI_RESULT getNumParameters(int *count);
    ZAVI_RESULT getParameterInfo(int index, ZAVI_DSP_PARAMETER_DESC **description);
    ZAVI_RESULT setParameterFloat(int index, float value);
    ZAVI_RESULT setParameterInt(int index, int value);
    ZAVI_RESULT setParameterBool(int index, bool value);
    ZAVI_RESULT setParameterData(int index, void *data, unsigned int length);
    ZAVI_RESULT getParameterFloat(int index, float *value, char *valueText, int valueTextLength);
    ZAVI_RESULT getParameterInt(int index, int *value, char *valueText, int valueTextLength);
    ZAVI_RESULT getParameterBool(int index, bool *value, char *valueText, int valueTextLength);
    ZAVI_RESULT getParameterData(int index, void **data, unsigned int *length, char *valueText, int valueTextLength);
    ZAVI_RESULT getDataParameterIndex(int dataType, int *index);

    // ---- Clocks and running (zavi_dspi_run.cpp) ----
    static ZAVI_RESULT runClock(DSPJob *job, DSPJobList *list, DSPJob *parent, uint32_t blockLength, uint32_t *offset,
                                uint32_t *length);
    static ZAVI_RESULT runClockTree(DSPJob *job, DSPJobList *list, DSPJob *parent, uint32_t blockLength,
                                    uint32_t offset, uint32_t length, uint32_t tick);
    static ZAVI_RESULT addSendSubtree(DSPJob *job, DSPJobList *list, uint32_t blockLength, uint32_t offset,
                                      uint32_t length, uint32_t tick);
    // voiceFader: the fader of a plain voice whose source this node is (DSPJobList::mVoices);
    // when the block takes the one pass, the fader's block is done with the source's and
    // voiceDone says so.
    ZAVI_RESULT runJob(uint32_t blockLength, uint32_t speakerMode, uint32_t channels, uint32_t tick,
                       DSPFader *voiceFader = nullptr, bool *voiceDone = nullptr);
    // Whether source and fader, listed one after the other, make a plain voice: a wave-table
    // source whose one output is the fader's one input, the fader with one output.
    static bool isPlainVoice(const DSPI &source, const DSPI &fader);
    ZAVI_RESULT getOutputChannelFormatInternal(uint32_t inChannels, uint32_t inSpeakerMode, uint32_t *outChannels,
                                               uint32_t *outSpeakerMode, ZAVI_RESULT *queryResult);
    ZAVI_RESULT getOutputChannelFormat(unsigned int inMask, int inChannels, ZAVI_SPEAKERMODE inSpeakerMode,
                                       unsigned int *outMask, int *outChannels, ZAVI_SPEAKERMODE *outSpeakerMode);
    // The shouldiprocess callback of the built-in effects: one block of tail after the inputs fall idle.
    static ZAVI_RESULT ZAVI_CALL shouldIProcessDefault(ZAVI_DSP_STATE *state, ZAVI_BOOL inputsIdle, unsigned int length,
                                                       unsigned int mask, int channels, ZAVI_SPEAKERMODE speakerMode);
    static void interleave(const float *const *in, float *out, uint32_t channels, uint32_t length);
    static void deinterleave(const float *in, float *const *out, uint32_t inChannels, uint32_t outChannels,
                             uint32_t length);
    // Steps of a run: the per-block update after the clock window; the input format a node
    // reads from its buffer, forced channels or summed inputs (false when none of these says);
    // one block into a meter half; the push of the output along the output connections.
    // Most nodes have no per-block update: that is told here, before any call.
    void updateEachBlock(bool report)
    {
        if (mDescription.callsUpdate(kDSPUpdateEachBlock))
        {
            callEachBlockUpdate(report);
        }
    }
    void callEachBlockUpdate(bool report);
    // The memory tracker's name for the node: the block it lives in, whose free hands what is
    // still charged to the node on to whoever frees it.
    uint64_t trackingOwner() const { return reinterpret_cast<uintptr_t>(mAllocation ? mAllocation : this); }
    bool inputFormat(const DSPBufferHandle &buffer, int32_t summedInputs, uint32_t runMode, uint32_t *channels,
                     uint32_t *speakerMode) const;
    void meter(int half, const DSPBufferHandle &buffer, uint32_t blockLength);
    // The input buffer of this node's one output that the node may add its output to in place of
    // pushing it: a plain connection (no matrix, flags, level or fade other than 1, no ramp) into
    // a node clocked in this block whose sum of channels-wide inputs has begun. Null otherwise.
    DSPBufferHandle *plainSumTarget(uint32_t tick, uint32_t channels);
    void pushOutput(uint32_t blockLength, uint32_t runMode, uint32_t tick, bool silent, uint32_t start,
                    uint32_t length);

    // ---- Meters, CPU, channel formats (zavi_dspi_metering.cpp) ----
    ZAVI_RESULT setMeteringEnabled(bool input, bool output);
    // Either half of the unit's metering is on.
    bool metered() const;
    ZAVI_RESULT getMeteringEnabled(bool *input, bool *output);
    ZAVI_RESULT getMeteringInfo(ZAVI_DSP_METERING_INFO *input, ZAVI_DSP_METERING_INFO *output);
    ZAVI_RESULT setMeteringContextEnabled(int half, bool enable);
    // Unlinks and frees the metering context, lowering the system's count by its enabled halves.
    ZAVI_RESULT freeMeteringContext();
    ZAVI_RESULT cacheAndResetMeteringInfo(int half, uint32_t tick);
    ZAVI_RESULT getCPUUsage(unsigned int *exclusive, unsigned int *inclusive);
    ZAVI_RESULT setChannelFormat(unsigned int mask, int channels, ZAVI_SPEAKERMODE speakerMode);
    ZAVI_RESULT getChannelFormat(unsigned int *mask, int *channels, ZAVI_SPEAKERMODE *speakerMode);
    // The format that setChannelFormat fixes. A host may set it on a unit that the mixer runs
    // (playDSP on a unit in the graph), so each word is stored and loaded whole, and a reader on
    // the mixer's side loads each once per block.
    uint16_t forcedChannels() const { return loadRelaxed(mDescription.mForcedChannels); }
    ZAVI_SPEAKERMODE forcedSpeakerMode() const { return loadRelaxed(mState.speakermode); }
    static ZAVI_RESULT ZAVI_CALL getListenerAttributes(ZAVI_DSP_STATE *state, int *numListeners,
                                                       ZAVI_3D_ATTRIBUTES *attributes);

    // Points the state at this node before a callback, in case a plug-in moved it. Written only
    // when it differs, so that the host and mixer threads, which both call in, only read it.
    void bindState()
    {
        if (mState.instance != this)
        {
            mState.instance = this;
        }
    }

    // ---- Members ----
    DSPJob mJob;
    SystemI *mSystem = nullptr;
    ZAVI_DSP_STATE mState = {};
    DSPDescriptionEx mDescription;
    ZAVI_DSP_PROCESS_CALLBACK mProcess = nullptr; // the description's process, or readAdapter
    void *mAllocation = nullptr;                  // the block the node lives in, null when inside another object
    uintptr_t mHandle = 0;                        // from the handle table while the node is live for the host
    DSPBufferHandle mBuffer;                      // summed input before the run, output after it
    DSPBufferHandle mSidechainBuffer;
    LinkedListNode mReleaseNode;    // in the system's deferred-release list
    LinkedListNode mOutputListHead; // mOutputListNode of each output connection
    int16_t mNumInputs = 0;
    int16_t mNumOutputs = 0;
    int16_t mNumStandardInputs = 0;
    int16_t mNumStandardOutputs = 0;
    int16_t mNumSidechainInputs = 0;
    uint32_t mTailSamples = 0;    // countdown of shouldIProcessDefault
    uint64_t mCachedPosition = 0; // the position last asked for while its command is queued
    // Moves on each time a source unit is bound to what it plays: a position asked for while it
    // played something before (a channel stopped and its pooled unit taken by another play
    // before the mixer ran the command) is dropped rather than applied to the new sound.
    std::atomic<uint32_t> mSourceBinding{0};
    uint32_t mLastChannels = 0; // output channels of the last run; 0 before the first
    DSPWetDry mWetDryTarget;    // mixer side
    DSPWetDry mWetDryCurrent;   // reached at the end of the last run
    DSPWetDry mWetDryRequested; // host-side copy
    // Counter ticks of the node's own last run, and with the inclusive ticks of its standard
    // inputs; the job list's rate makes microseconds of them when they are asked for.
    uint32_t mCPUTicksExclusive = 0;
    uint32_t mCPUTicksInclusive = 0;
    // What the standard inputs that ran in the timed block of mInputTicksTick charged to the
    // node on finishing: their inclusive ticks summed, and how many links charged them.
    uint64_t mInputTicks = 0;
    uint32_t mInputTicksTick = 0;
    int32_t mInputTicksLinks = 0;
    // The channel or group whose chain holds the node: beside the ticks, which the profiler's
    // snapshots read with it.
    ChannelControlI *mOwnerControl = nullptr;
    void *mUserData = nullptr;
    ZAVI_DSP_CALLBACK mCallback = nullptr;
    // The index of the channel that last played the node itself (System::playDSP), or kNotPlayed.
    // Playing a unit stops the channel that played it before, so this is the only one that can.
    int32_t mPlayedBy = kNotPlayed;
    DSPDataParameter *mDataParameters = nullptr;
    DSPMeteringContext *mMeteringContext = nullptr; // 16-aligned, from the global pool

    static constexpr int16_t kMaxInputs = 32767;
    static constexpr int32_t kNotPlayed = -1;
};

// A graph of thousands of channels is run in an order that memory does not follow, and few of
// its units are still in the caches from the last block: a walk over the job list asks for the
// units some jobs ahead of the one it works on (direction 1 forwards, -1 backwards), first the
// job's own line, which names its unit, and a few jobs later, once that has come, the unit.
constexpr int32_t kJobLookAhead = 8;
constexpr int32_t kJobUnitLookAhead = 4;

[[gnu::always_inline]] inline void prefetchJobsAhead(DSPJob *const *entries, int32_t count, int32_t index,
                                                     int32_t direction)
{
    const int32_t job = index + direction * kJobLookAhead;
    if (job >= 0 && job < count)
    {
        prefetch(entries[job]);
    }
    const int32_t unit = index + direction * kJobUnitLookAhead;
    if (unit >= 0 && unit < count)
    {
        const DSPI *node = entries[unit]->mOwner;
        prefetchRange(node, node + 1);
    }
}

} // namespace ZAVI

#endif
