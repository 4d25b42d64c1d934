// zavi_dsp_connectioni.h: DSPConnectionI, the edge of the DSP graph, and MixMatrix, the gains
// from input to output channels that a connection may carry.
//
// A connection carries the output of its input unit into the input of its output unit with a
// level, an optional mix matrix, a level ramp and a fade gain ramp. Host-side changes only touch
// the user members and post a mixer command; the mixer thread owns the target, current and ramp
// members of a connection that is in the graph. Units also keep private connections, never in
// the graph, as mixers with ramps; those use the calls with async false.
//
// zavi_dsp_connectioni.cpp holds the life cycle, levels and matrices; zavi_dsp_mix.cpp the mix
// and its ramps; zavi_dsp_mixkernels.cpp the block kernels; zavi_downmix.cpp the down-mixer.
#ifndef ZAVI_DSP_CONNECTIONI_H
#define ZAVI_DSP_CONNECTIONI_H

#include "zavi.h"

#include "../foundation/zavi_list.h"
#include "../foundation/zavi_types.h"

#include <atomic>

namespace ZAVI
{
class SystemI;
class SystemLockScope;
class DSPI;
struct DSPQueueCmd;

// The widest frame a mix handles, and the row stride of every working matrix.
constexpr int32_t kMixMaxChannels = 32;
constexpr uint32_t kMixMatrixStride = kMixMaxChannels;
constexpr uint32_t kMixMatrixCells = kMixMatrixStride * kMixMaxChannels;

// A level ramp of exactly this length starts only for a summed change of at least this much.
constexpr uint32_t kMixStandardRamp = 64;
constexpr float kMixStandardRampMinChange = 1e-6f;

// Gains from input channels (columns) to output channels (rows), row-major with row stride
// numin, in storage from the owning system's matrix pool. Without storage both counts are 0.
// The owner frees the storage through release(system); the record itself never knows its system.
class MixMatrix
{
public:
    MixMatrix() = default;
    ~MixMatrix() = default;
    MixMatrix(const MixMatrix &) = delete;
    MixMatrix &operator=(const MixMatrix &) = delete;

    int16_t numin() const { return mNumIn; }
    int16_t numout() const { return mNumOut; }
    bool hasStorage() const { return mData != nullptr; }
    // Whether the stored dimensions have room for a matrix of numout rows and numin columns.
    bool holds(int32_t numout, int32_t numin) const { return mNumOut >= numout && mNumIn >= numin; }
    float *data() { return mData; }
    const float *data() const { return mData; }
    float cell(int32_t out, int32_t in) const { return mData[out * mNumIn + in]; }
    float &cell(int32_t out, int32_t in) { return mData[out * mNumIn + in]; }
    bool sameAs(const MixMatrix &other) const;

    // Copies the matrix into the caller's (rows outchannels, columns inchannels, row stride the
    // hop or inchannels); cells outside the stored matrix are 0, and a record without storage
    // reads as the identity. A null matrix only reports the dimensions; counts of 0 are
    // replaced by the stored ones and written back.
    ZAVI_RESULT get(float *matrix, int *outchannels, int *inchannels, int hop) const;
    // Copies the caller's matrix into the stored dimensions, zero outside the given ones.
    ZAVI_RESULT set(const float *matrix, int outchannels, int inchannels, int hop);
    // Makes this record a copy of the source, reusing storage of the same cell count.
    ZAVI_RESULT assign(SystemI *system, const MixMatrix &source);
    // New zeroed storage of the given dimensions; the record must be empty.
    ZAVI_RESULT allocate(SystemI *system, int32_t numout, int32_t numin);
    // Storage back to the pool; the record is empty afterwards.
    ZAVI_RESULT release(SystemI *system);

    // Installs storage made elsewhere (a posted command) and gives up the record's own.
    void adopt(float *data, int16_t numout, int16_t numin);
    float *detach();

    static float *allocateCells(SystemI *system, int32_t cells);
    static void freeCells(SystemI *system, float *cells);

private:
    int16_t mNumIn = 0;
    int16_t mNumOut = 0;
    float *mData = nullptr;
};

// Frames of one source added into a wider sum through fixed gains, piece by piece as the source
// produces them, as one steady stretch of a connection's mix adds them: each piece runs the
// kernel of the shape, the vector one where both its buffers are aligned.
struct alignas(32) DSPSpread
{
    float matrix[kMixMatrixCells]; // working matrix, [output][input] at row stride 32
    float *sum = nullptr;          // the sum's frame that the source's first frame goes to
    uint32_t sumChannels = 0;
    uint32_t inChannels = 0;
    uint32_t kernel = 0;

    // Adds count frames of the source into the sum, the first of them to the sum's frame at.
    void add(const float *frames, uint32_t count, uint32_t at) const;
};

class DSPConnectionI
{
public:
    DSPConnectionI();
    // Pool entries and private connections are released by their owner before they go.
    ~DSPConnectionI() = default;
    DSPConnectionI(const DSPConnectionI &) = delete;
    DSPConnectionI &operator=(const DSPConnectionI &) = delete;

    // ---- Life cycle ----

    // Empty lists, no ends, every level at volume, fade gain 1, flags, ramps and user data 0.
    // Matrices are not touched.
    ZAVI_RESULT init(SystemI *system, float volume);
    // resetVolume: target volume 1 and no matrix; resetUserMix: also the host's state. Always:
    // fade gain 1, flags and ramps 0, current levels = target levels.
    ZAVI_RESULT reset(bool resetVolume, bool resetUserMix);
    // Drops both ends and leaves both lists.
    void disconnect();
    // Drops ends, flags, lists and every matrix: the connection goes back to its pool.
    ZAVI_RESULT release();
    // Takes the source's levels (withMatrices: its matrices too), ramps and fade gain.
    ZAVI_RESULT copyFrom(const DSPConnectionI *source, bool withMatrices);

    // The system's connection pool readies and releases its entries through these.
    ZAVI_RESULT poolReady(SystemI *system) { return init(system, 1.0f); }
    ZAVI_RESULT poolRelease() { return release(); }

    // The connection that a live handle names; with a scope the system's main lock is taken.
    static ZAVI_RESULT validate(ZAVI_DSPCONNECTION *handle, DSPConnectionI **connection, SystemLockScope *scope);
    ZAVI_DSPCONNECTION *handle() const { return reinterpret_cast<ZAVI_DSPCONNECTION *>(mHandle); }
    // The handle the host gets for this connection, made the first time it is asked for; it
    // ends when the connection is released.
    ZAVI_RESULT getHandle(ZAVI_DSPCONNECTION **handle);

    // ---- Level and matrix, host side ----
    ZAVI_RESULT setMix(uint32_t rampSamples, bool async, bool fromSilence, float volume);
    // A null matrix clears the matrix. Counts 1..32 and a hop of 0 (inchannels) or more.
    ZAVI_RESULT setMixMatrix(const float *matrix, int outchannels, int inchannels, int hop, uint32_t rampSamples,
                             bool async);
    ZAVI_RESULT clearMixMatrix(bool async, float volume);

    // ---- Mixer side ----
    ZAVI_RESULT setMixInternal(uint32_t rampSamples, bool fromSilence, float volume);
    // Installs new target and current storage and sets current = target x current volume.
    ZAVI_RESULT resizeMatrix(float *target, float *current, int16_t columns, int16_t rows);
    ZAVI_RESULT startMatrixRamp(uint32_t rampSamples);
    void finishRamp();
    void resetFadeGain();

    // Mixes length frames of in (inchannels wide) into out (outchannels wide) through the level
    // or matrix, running the ramps; overwrite writes the frames, otherwise adds to them. raw: the
    // default matrix maps channel c to channel c whatever the counts.
    ZAVI_RESULT mix(float *out, const float *in, bool raw, uint32_t outchannels, uint32_t inchannels, uint32_t length,
                    bool overwrite);
    // The connection's mix entry as the channel mix unit keeps it: mix with raw false.
    ZAVI_RESULT mixPlain(float *out, const float *in, uint32_t outchannels, uint32_t inchannels, uint32_t length,
                         bool overwrite);
    // ZAVI_OK when the working matrix counts as diagonal, ZAVI_ERR_DSP_NOT_FOUND otherwise.
    ZAVI_RESULT checkDiagonal(uint32_t rows, uint32_t columns, const float *matrix) const;
    // True when mix() would add a stretch through a matrix of the connection's own with no level
    // or matrix ramp left to run: through fixed gains, once no fade gain ramps either.
    bool isSteady() const;
    // The fixed gains of a steady connection's stretch and the kernel of its shape, as mix()
    // adds it, into spread. False when the level is silence and the stretch adds nothing.
    bool steadySpread(uint32_t outchannels, uint32_t inchannels, DSPSpread *spread) const;

    // Fills the default up- or down-mix between the two counts, each cell times gain, into a
    // cleared working matrix of row stride 32; only the cells the mix uses are written.
    static ZAVI_RESULT buildDefaultMatrix(float *matrix, bool raw, uint32_t outchannels, uint32_t inchannels,
                                          float gain);

    // ---- Queries ----
    ZAVI_RESULT getInput(DSPI **unit) const;
    ZAVI_RESULT getOutput(DSPI **unit) const;
    ZAVI_RESULT getMix(float *volume) const;
    ZAVI_RESULT getMixMatrix(float *matrix, int *outchannels, int *inchannels, int hop) const;
    ZAVI_RESULT getType(ZAVI_DSPCONNECTION_TYPE *type) const;
    ZAVI_RESULT getUserData(void **data) const;
    ZAVI_RESULT setUserData(void *data);

    // Mixer-side handlers of the connection's queue commands.
    static void runSetMixMatrixCmd(SystemI *system, DSPQueueCmd *command);
    static void runClearMixMatrixCmd(SystemI *system, DSPQueueCmd *command);
    static void runSetMixCmd(SystemI *system, DSPQueueCmd *command);

    // ---- Members ----
    SystemI *mSystem = nullptr;
    LinkedListNode mInputListNode; // in the output unit's input list; its data is this connection
    // In the output unit's awake inputs (DSPJob::mAwakeInputHead) unless it comes out of a resting
    // fader; its key orders the unit's inputs as they were linked. What the clock walk reads of
    // the link follows it.
    LinkedListNode mAwakeNode;
    // kDSPConnectionSidechain, kDSPConnectionSend, kDSPConnectionUnadded: the host reads the
    // unadded bit while the mixer links the connection.
    std::atomic<uint32_t> mFlags{0};
    DSPI *mInputUnit = nullptr;     // whose output is carried
    DSPI *mOutputUnit = nullptr;    // which receives it
    LinkedListNode mOutputListNode; // in the input unit's output list; its data is this connection
    MixMatrix mMixMatrix;           // target, without the volume
    MixMatrix mMixMatrixCurrent;    // in use, with the volume; same dimensions as the target
    float mVolume = 1.0f;           // target volume
    uint32_t mRampSamples = 0;      // left of the running level ramp
    uint32_t mFadeRampSamples = 0;  // left of the fade gain ramp
    float mFadeGain = 1.0f;
    float mFadeGainTarget = 1.0f;
    float mVolumeCurrent = 1.0f;
    uint32_t mRampRequest = 0; // ramp asked by the last level change, started by the next mix
    void *mUserData = nullptr;
    float mUserMix = 1.0f; // what getMix reports
    uint32_t mUserRampSamples = 0;
    MixMatrix mUserMixMatrix; // what getMixMatrix reports
    uintptr_t mHandle = 0;    // from the handle table while the host may name the connection

private:
    ZAVI_RESULT mixAndRamp(float *out, const float *in, bool raw, uint32_t outchannels, uint32_t inchannels,
                           uint32_t length, bool overwrite, float startVolume, float targetVolume);
    ZAVI_RESULT setMixMatrixNow(const float *matrix, int outchannels, int inchannels, int hop, uint32_t rampSamples);
    // Posts a matrix to the mixer, unless it is the one posted last, and records it as reported.
    ZAVI_RESULT postMixMatrix(const float *matrix, int outchannels, int inchannels, int hop, uint32_t rampSamples);
    // Records a matrix applied at once as the one getMixMatrix reports.
    ZAVI_RESULT recordUserMixMatrix(const float *matrix, int outchannels, int inchannels, int hop);
    void freeMatrices();
};

// The default mix tables by channel count.
uint32_t defaultChannelMask(uint32_t channels);

} // namespace ZAVI

#endif
