// zavi_dsp_connectioni.cpp: a connection's life cycle, its levels and matrices on both sides of
// the command queue, its queries, and the mix matrix record.
#include "zavi_dsp_connectioni.h"

#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_expandingpool.h"
#include "../foundation/zavi_finite.h"
#include "../foundation/zavi_handle.h"
#include "../system/zavi_systemi.h"
#include "zavi_dspi.h"
#include "zavi_dspi_commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZAVI
{
// ---- MixMatrix ----

float *MixMatrix::allocateCells(SystemI *system, int32_t cells)
{
    // Zero cells give null rather than an allocation; OwnedCells relies on this for storage that
    // is not needed.
    if (!system || cells <= 0)
    {
        return nullptr;
    }
    return static_cast<float *>(system->mDSPLevelsPool.calloc(uint32_t(cells) * sizeof(float), __FILE__, __LINE__));
}

void MixMatrix::freeCells(SystemI *system, float *cells)
{
    if (cells && ZAVI_ASSERT(system))
    {
        system->mDSPLevelsPool.free(cells, __FILE__, __LINE__);
    }
}

// Two matrices without storage do not count as the same. The comparison is by bytes, so 0.0 and
// -0.0 differ, which costs postMixMatrix no more than one extra post.
bool MixMatrix::sameAs(const MixMatrix &other) const
{
    return mNumIn == other.mNumIn && mNumOut == other.mNumOut && mData && other.mData &&
           std::memcmp(mData, other.mData, sizeof(float) * size_t(mNumIn) * size_t(mNumOut)) == 0;
}

// Without a matrix this only reports the stored counts. With one, a count of 0 on entry is
// replaced by the stored count, and other counts choose how large a grid is written.
ZAVI_RESULT MixMatrix::get(float *matrix, int *outchannels, int *inchannels, int hop) const
{
    if (!matrix)
    {
        if (!outchannels && !inchannels)
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        if (outchannels)
        {
            *outchannels = mNumOut;
        }
        if (inchannels)
        {
            *inchannels = mNumIn;
        }
        return ZAVI_OK;
    }
    if (!outchannels || !inchannels)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (*outchannels == 0)
    {
        *outchannels = mNumOut;
    }
    if (*inchannels == 0)
    {
        *inchannels = mNumIn;
    }
    const int rows = *outchannels;
    const int columns = *inchannels;
    // A negative hop would write before the caller's matrix.
    if (rows < 0 || rows > kMixMaxChannels || columns < 0 || columns > kMixMaxChannels || hop < 0)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // hop is the distance between rows in floats, 0 meaning packed rows: with 2 columns and hop 8,
    // row 1 starts at matrix[8].
    const int stride = hop ? hop : columns;
    if (mData && rows == mNumOut && columns == mNumIn && stride == mNumIn)
    {
        std::memcpy(matrix, mData, sizeof(float) * size_t(rows) * size_t(columns));
        return ZAVI_OK;
    }
    for (int o = 0; o < rows; o++)
    {
        for (int i = 0; i < columns; i++)
        {
            float value;
            // No storage means that no matrix is set, which reads as unity: a 2 by 2 request
            // yields 1, 0, 0, 1. With storage, cells outside it read as 0.
            if (!mData)
            {
                value = (o == i) ? 1.0f : 0.0f;
            }
            else
            {
                value = (o < mNumOut && i < mNumIn) ? cell(o, i) : 0.0f;
            }
            matrix[o * stride + i] = value;
        }
    }
    return ZAVI_OK;
}

// Copies into the storage there is and never resizes it, so callers first make sure that it fits.
// Rows and columns beyond the stored counts are dropped.
ZAVI_RESULT MixMatrix::set(const float *matrix, int outchannels, int inchannels, int hop)
{
    if (!mData)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (!matrix)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const int stride = hop ? hop : inchannels;
    if (outchannels == mNumOut && stride == inchannels && inchannels == mNumIn)
    {
        std::memcpy(mData, matrix, sizeof(float) * size_t(mNumOut) * size_t(mNumIn));
        return ZAVI_OK;
    }
    for (int o = 0; o < mNumOut; o++)
    {
        for (int i = 0; i < mNumIn; i++)
        {
            // Stored cells without a source are cleared, so no gain of an earlier matrix survives.
            // A 2 out, 1 in matrix {a, b} in 2 by 2 storage becomes a, 0, b, 0.
            cell(o, i) = (o < outchannels && i < inchannels) ? matrix[o * stride + i] : 0.0f;
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT MixMatrix::assign(SystemI *system, const MixMatrix &source)
{
    if (&source == this)
    {
        return ZAVI_OK;
    }
    const int32_t cells = int32_t(mNumIn) * mNumOut;
    const int32_t sourceCells = int32_t(source.mNumIn) * source.mNumOut;
    // Only the number of cells decides: 2 by 6 and 6 by 2 both need 12, so the storage stays and
    // just the counts change. A source emptied by detach has 0 cells, so it empties this matrix
    // here.
    if (mData && cells != sourceCells)
    {
        release(system);
    }
    if (!source.mData)
    {
        // An empty source leaves storage of the same size as it is.
        return ZAVI_OK;
    }
    if (!mData)
    {
        mData = allocateCells(system, sourceCells);
        if (!mData)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
    }
    mNumIn = source.mNumIn;
    mNumOut = source.mNumOut;
    std::memcpy(mData, source.mData, sizeof(float) * size_t(sourceCells));
    return ZAVI_OK;
}

ZAVI_RESULT MixMatrix::allocate(SystemI *system, int32_t numout, int32_t numin)
{
    // Taking new storage over old would lose the old cells, so the matrix must be empty. The
    // counts are set only once the storage exists.
    if (!ZAVI_ASSERT(!mData))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    mData = allocateCells(system, numout * numin);
    if (!mData)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    mNumOut = int16_t(numout);
    mNumIn = int16_t(numin);
    return ZAVI_OK;
}

ZAVI_RESULT MixMatrix::release(SystemI *system)
{
    freeCells(system, detach());
    return ZAVI_OK;
}

// Takes ownership of data without freeing what was held before; release or detach first.
void MixMatrix::adopt(float *data, int16_t numout, int16_t numin)
{
    mData = data;
    mNumOut = data ? numout : 0;
    mNumIn = data ? numin : 0;
}

float *MixMatrix::detach()
{
    float *data = mData;
    mData = nullptr;
    mNumIn = 0;
    mNumOut = 0;
    return data;
}

namespace
{
// Matrix storage that goes back to the pool unless it is handed on.
class OwnedCells
{
public:
    OwnedCells(SystemI *system, int32_t cells) : mSystem(system), mCells(MixMatrix::allocateCells(system, cells)) {}
    ~OwnedCells() { MixMatrix::freeCells(mSystem, mCells); }
    OwnedCells(const OwnedCells &) = delete;
    OwnedCells &operator=(const OwnedCells &) = delete;

    float *get() const { return mCells; }
    // After this the destructor frees nothing, so call it only once another owner has the cells.
    float *release()
    {
        float *cells = mCells;
        mCells = nullptr;
        return cells;
    }

private:
    SystemI *mSystem;
    float *mCells;
};

// The stored form of a host's matrix: as many columns as the wider side, so that a later matrix
// with the sides swapped fits the same storage.
int16_t storedColumns(int outchannels, int inchannels) { return int16_t(std::max(outchannels, inchannels)); }

bool validCount(int count) { return count >= 1 && count <= kMixMaxChannels; }

// Whether every gain of a host's matrix is a number: one NaN would reach every sample that the
// connection's output unit sums, and from there the whole mix.
bool finiteCells(const float *matrix, int outchannels, int inchannels, int hop)
{
    const int stride = hop ? hop : inchannels;
    for (int o = 0; o < outchannels; o++)
    {
        for (int i = 0; i < inchannels; i++)
        {
            if (!isFinite(matrix[o * stride + i]))
            {
                return false;
            }
        }
    }
    return true;
}

// Current = target x volume over every target cell.
void scaleInto(MixMatrix &current, const MixMatrix &target, float volume)
{
    // The counts come from the target alone, so current needs at least as many cells in the same
    // layout. A gain of 0.8 at volume 0.5 becomes 0.4.
    const int32_t cells = int32_t(target.numin()) * target.numout();
    const float *from = target.data();
    float *to = current.data();
    for (int32_t c = 0; c < cells; c++)
    {
        to[c] = from[c] * volume;
    }
}

// ---- Queue records ----

struct SetMixMatrixCmd : DSPQueueCmd
{
    float *target;  // holds the new matrix; the mixer keeps or frees it
    float *current; // new current storage, null when the connection's storage is big enough
    DSPConnectionI *connection;
    int16_t columns;
    int16_t rows;
    uint32_t rampSamples;
};

struct ClearMixMatrixCmd : DSPQueueCmd
{
    DSPConnectionI *connection;
    float volume;
};

struct SetMixCmd : DSPQueueCmd
{
    DSPConnectionI *connection;
    float volume;
    uint32_t rampSamples;
    bool fromSilence;
};

// A resting unit at either end of a link (a virtual channel's fader) is brought up to date and
// taken back into the blocks before the link's level changes. On the mixer's side: the host's
// post may come while the mixer links the connection.
void wakeEnds(const DSPConnectionI &connection)
{
    // Either end is null on an unlinked connection. A failure to wake a unit is only traced, and
    // the level change goes ahead.
    for (DSPI *unit : {connection.mInputUnit, connection.mOutputUnit})
    {
        if (unit)
        {
            traceFailure(unit->settleRest(true, false));
        }
    }
}
} // namespace

// ---- Life cycle ----

DSPConnectionI::DSPConnectionI()
{
    mInputListNode.setData(this);
    mAwakeNode.setData(this);
    mOutputListNode.setData(this);
}

// Sets levels, flags and list nodes but leaves the matrices and the handle alone, so a connection
// taken for reuse must have been through release, or old gains and an old handle would come with
// it.
ZAVI_RESULT DSPConnectionI::init(SystemI *system, float volume)
{
    mSystem = system;
    mInputListNode.initNode();
    mAwakeNode.initNode();
    mOutputListNode.initNode();
    mInputListNode.setData(this);
    mAwakeNode.setData(this);
    mOutputListNode.setData(this);
    mInputUnit = nullptr;
    mOutputUnit = nullptr;
    mVolume = mVolumeCurrent = mUserMix = volume;
    mFadeGain = mFadeGainTarget = 1.0f;
    mFlags = 0;
    mRampSamples = mFadeRampSamples = mRampRequest = mUserRampSamples = 0;
    mUserData = nullptr;
    return ZAVI_OK;
}

// Both go together, since a ramp needs the target and the current matrix. The host's record in
// mUserMixMatrix is kept.
void DSPConnectionI::freeMatrices()
{
    mMixMatrix.release(mSystem);
    mMixMatrixCurrent.release(mSystem);
}

// resetUserMix has an effect only along with resetVolume. In either case running ramps and fades
// end: the current levels jump to their targets and the fade gain returns to 1.
ZAVI_RESULT DSPConnectionI::reset(bool resetVolume, bool resetUserMix)
{
    if (resetVolume)
    {
        mVolume = 1.0f;
        mRampRequest = 0;
        freeMatrices();
        if (resetUserMix)
        {
            mUserMix = 1.0f;
            mUserRampSamples = 0;
            mUserData = nullptr;
            mUserMixMatrix.release(mSystem);
        }
    }
    mFadeGain = mFadeGainTarget = 1.0f;
    mFlags = 0;
    mRampSamples = mFadeRampSamples = mRampRequest = 0;
    mVolumeCurrent = mVolume;
    if (mMixMatrix.hasStorage() && mMixMatrixCurrent.hasStorage())
    {
        scaleInto(mMixMatrixCurrent, mMixMatrix, mVolume);
    }
    return ZAVI_OK;
}

// Clears the ends and leaves all three lists, but keeps the matrices and the handle, which release
// gives up.
void DSPConnectionI::disconnect()
{
    mInputUnit = nullptr;
    mOutputUnit = nullptr;
    mInputListNode.removeNode();
    mAwakeNode.removeNode();
    mOutputListNode.removeNode();
}

ZAVI_RESULT DSPConnectionI::release()
{
    disconnect();
    mFlags = 0;
    mUserMixMatrix.release(mSystem);
    freeMatrices();
    // The host's handle ends with the connection, so that a stale one is refused.
    if (mHandle)
    {
        handles().remove(mHandle);
        mHandle = 0;
    }
    return ZAVI_OK;
}

// Copies the mixer's levels and ramp counters, so that the copy stands at the same point of a
// ramp. The host's values, the flags, the ends and mRampRequest are not copied.
ZAVI_RESULT DSPConnectionI::copyFrom(const DSPConnectionI *source, bool withMatrices)
{
    if (!source)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    mVolume = source->mVolume;
    mVolumeCurrent = source->mVolumeCurrent;
    if (withMatrices)
    {
        ZAVI_CHECK(mMixMatrix.assign(mSystem, source->mMixMatrix));
        ZAVI_CHECK(mMixMatrixCurrent.assign(mSystem, source->mMixMatrixCurrent));
    }
    mRampSamples = source->mRampSamples;
    mFadeRampSamples = source->mFadeRampSamples;
    mFadeGain = source->mFadeGain;
    mFadeGainTarget = source->mFadeGainTarget;
    return ZAVI_OK;
}

ZAVI_RESULT DSPConnectionI::getHandle(ZAVI_DSPCONNECTION **handle)
{
    if (!handle)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mHandle)
    {
        ZAVI_CHECK(handles().add(this, HandleKind::DSPConnection, &mHandle));
    }
    *handle = this->handle();
    return ZAVI_OK;
}

ZAVI_RESULT DSPConnectionI::validate(ZAVI_DSPCONNECTION *handle, DSPConnectionI **connection, SystemLockScope *scope)
{
    return validateHandle(handle, HandleKind::DSPConnection, connection, scope);
}

// ---- Levels ----

ZAVI_RESULT DSPConnectionI::setMix(uint32_t rampSamples, bool async, bool fromSilence, float volume)
{
    if (!isFinite(volume))
    {
        return ZAVI_ERR_BAD_FLOAT;
    }
    // Compared with the host's own record, not with mVolume, because a posted change may not have
    // run yet. A start from silence is passed on even at an unchanged volume, as it has to restart
    // the level from 0.
    if (volume == mUserMix && rampSamples == mUserRampSamples && !fromSilence)
    {
        return ZAVI_OK;
    }
    // A connection that is in no graph yet changes at once.
    if (mFlags & kDSPConnectionUnadded)
    {
        rampSamples = 0;
        async = false;
    }
    if (async)
    {
        ZAVI_CHECK(postCommand(mSystem, DSPQueueCmd::SetMix, SetMixCmd{{}, this, volume, rampSamples, fromSilence}));
    }
    else
    {
        ZAVI_CHECK(setMixInternal(rampSamples, fromSilence, volume));
    }
    // Recorded only after the change was posted or applied, so a call that failed can be repeated
    // and is not taken for a duplicate.
    mUserMix = volume;
    mUserRampSamples = rampSamples;
    return ZAVI_OK;
}

ZAVI_RESULT DSPConnectionI::setMixInternal(uint32_t rampSamples, bool fromSilence, float volume)
{
    if (fromSilence)
    {
        // Volume and current matrix both drop to 0, since the gains in the current matrix already
        // have the volume in them.
        mVolumeCurrent = 0.0f;
        if (mMixMatrixCurrent.hasStorage())
        {
            std::memset(mMixMatrixCurrent.data(), 0,
                        sizeof(float) * size_t(mMixMatrixCurrent.numin()) * size_t(mMixMatrixCurrent.numout()));
        }
    }
    else if (volume == mVolume)
    {
        // The target is already set; a ramp under way to it is left to run.
        return ZAVI_OK;
    }
    mVolume = volume;
    // Happens when a change goes back to the level already reached, or when a start from silence
    // asks for volume 0: no ramp is needed and a waiting request is dropped.
    if (mVolume == mVolumeCurrent)
    {
        mRampRequest = 0;
        return ZAVI_OK;
    }
    // Only the request is noted here; mRampSamples is left alone unless the ramp has length 0 and
    // finishes at once.
    mRampRequest = rampSamples;
    if (rampSamples == 0)
    {
        finishRamp();
    }
    return ZAVI_OK;
}

void DSPConnectionI::finishRamp()
{
    if (mMixMatrix.hasStorage() && mMixMatrixCurrent.hasStorage())
    {
        scaleInto(mMixMatrixCurrent, mMixMatrix, mVolume);
    }
    mRampSamples = 0;
    mVolumeCurrent = mVolume;
}

void DSPConnectionI::resetFadeGain()
{
    mFadeRampSamples = 0;
    mFadeGain = mFadeGainTarget = 1.0f;
}

// ---- Matrices ----

ZAVI_RESULT DSPConnectionI::setMixMatrix(const float *matrix, int outchannels, int inchannels, int hop,
                                         uint32_t rampSamples, bool async)
{
    // Checked before anything changes: the counts size the storage, the hop walks the source.
    if (matrix && (!validCount(outchannels) || !validCount(inchannels) || hop < 0))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (matrix && !finiteCells(matrix, outchannels, inchannels, hop))
    {
        return ZAVI_ERR_BAD_FLOAT;
    }
    // An asynchronous request is the public one: whichever path applies it, getMixMatrix reports it.
    const bool reported = async;
    if (mFlags & kDSPConnectionUnadded)
    {
        rampSamples = 0;
        async = false;
    }
    // Null removes the matrix and leaves the plain volume: the host's own for a posted request,
    // the mixer's for a direct one.
    if (!matrix)
    {
        if (async)
        {
            return clearMixMatrix(true, mUserMix);
        }
        ZAVI_CHECK(clearMixMatrix(false, mVolume));
        if (reported)
        {
            mUserMixMatrix.release(mSystem);
        }
        return ZAVI_OK;
    }
    if (async)
    {
        return postMixMatrix(matrix, outchannels, inchannels, hop, rampSamples);
    }
    ZAVI_CHECK(setMixMatrixNow(matrix, outchannels, inchannels, hop, rampSamples));
    // A call made with async false leaves the host's record alone; a public request that was
    // applied at once is recorded as if it had been posted.
    return reported ? recordUserMixMatrix(matrix, outchannels, inchannels, hop) : ZAVI_OK;
}

ZAVI_RESULT DSPConnectionI::recordUserMixMatrix(const float *matrix, int outchannels, int inchannels, int hop)
{
    const int16_t columns = storedColumns(outchannels, inchannels);
    const int16_t rows = int16_t(outchannels);
    if (mUserMixMatrix.hasStorage() && !mUserMixMatrix.holds(rows, columns))
    {
        mUserMixMatrix.release(mSystem);
    }
    if (!mUserMixMatrix.hasStorage())
    {
        ZAVI_CHECK(mUserMixMatrix.allocate(mSystem, rows, columns));
    }
    return mUserMixMatrix.set(matrix, outchannels, inchannels, hop);
}

// Up to three sets of cells are needed: the posted target, current storage for the mixer, and the
// host's record. The first is made every time, since the command must hold its own copy of the
// caller's matrix until the mixer runs it.
ZAVI_RESULT DSPConnectionI::postMixMatrix(const float *matrix, int outchannels, int inchannels, int hop,
                                          uint32_t rampSamples)
{
    // 2 outputs and 6 inputs give 2 rows of 6 columns, 12 cells; 2 outputs and 1 input give 2 by 2
    // with a second column of 0.
    const int16_t columns = storedColumns(outchannels, inchannels);
    const int16_t rows = int16_t(outchannels);
    // The mixer's matrices belong to the other side of the queue, so the host's record stands for
    // their size: if it does not hold the new matrix, the mixer is sent new current storage too.
    const bool newStorage = !mUserMixMatrix.hasStorage() || !mUserMixMatrix.holds(outchannels, inchannels);
    const int32_t cells = int32_t(columns) * rows;
    OwnedCells target(mSystem, cells);
    if (!target.get())
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    // posted is just a view that lays out the cells of target in stored form; detach gives it up
    // again, so target stays the only owner.
    MixMatrix posted;
    posted.adopt(target.get(), rows, columns);
    posted.set(matrix, outchannels, inchannels, hop);
    const bool unchanged = !newStorage && posted.sameAs(mUserMixMatrix);
    posted.detach();
    if (unchanged)
    {
        // Nothing is posted for an identical matrix, even if the ramp length differs.
        return ZAVI_OK;
    }

    // Every allocation comes before the post, so that a failure leaves the host state as it was.
    OwnedCells current(mSystem, newStorage ? cells : 0);
    OwnedCells user(mSystem, newStorage ? cells : 0);
    if (newStorage && (!current.get() || !user.get()))
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    // If the post fails, the early return frees all the cells through their OwnedCells.
    ZAVI_CHECK(postCommand(mSystem, DSPQueueCmd::SetMixMatrix,
                           SetMixMatrixCmd{{}, target.get(), current.get(), this, columns, rows, rampSamples}));
    // From here the queued record owns both; keeping them would free them twice.
    target.release();
    current.release();
    if (newStorage)
    {
        mUserMixMatrix.release(mSystem);
        mUserMixMatrix.adopt(user.release(), rows, columns);
    }
    return mUserMixMatrix.set(matrix, outchannels, inchannels, hop);
}

ZAVI_RESULT DSPConnectionI::setMixMatrixNow(const float *matrix, int outchannels, int inchannels, int hop,
                                            uint32_t rampSamples)
{
    const int16_t columns = storedColumns(outchannels, inchannels);
    const int16_t rows = int16_t(outchannels);
    if (mMixMatrix.hasStorage() && !mMixMatrix.holds(rows, columns))
    {
        freeMatrices();
    }
    if (!mMixMatrix.hasStorage())
    {
        // Both fresh matrices start at zero: with a ramp the new matrix fades in.
        MixMatrix target;
        MixMatrix current;
        ZAVI_CHECK(target.allocate(mSystem, rows, columns));
        // The members are replaced only after both allocations succeed, so a new target never
        // appears without current storage to ramp.
        if (current.allocate(mSystem, rows, columns) != ZAVI_OK)
        {
            target.release(mSystem);
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        // adopt does not free, so a current matrix left without its target must go first.
        mMixMatrixCurrent.release(mSystem);
        mMixMatrix.adopt(target.detach(), rows, columns);
        mMixMatrixCurrent.adopt(current.detach(), rows, columns);
    }
    ZAVI_CHECK(mMixMatrix.set(matrix, outchannels, inchannels, hop));
    return startMatrixRamp(rampSamples);
}

ZAVI_RESULT DSPConnectionI::clearMixMatrix(bool async, float volume)
{
    if (async)
    {
        if (!mUserMixMatrix.hasStorage() && mUserMix == volume && mUserRampSamples == 0)
        {
            return ZAVI_OK;
        }
        // The handler calls back in with async false, which drops the matrices and sets the volume
        // without a ramp.
        ZAVI_CHECK(postCommand(mSystem, DSPQueueCmd::ClearMixMatrix, ClearMixMatrixCmd{{}, this, volume}));
        // The user data is the host's own and survives a cleared matrix.
        mUserMix = volume;
        mUserRampSamples = 0;
        mUserMixMatrix.release(mSystem);
        return ZAVI_OK;
    }
    freeMatrices();
    mVolume = mVolumeCurrent = volume;
    mRampSamples = 0;
    mRampRequest = 0;
    return ZAVI_OK;
}

// Takes ownership of both arrays in every case, also on failure, so callers must not free them
// afterwards.
ZAVI_RESULT DSPConnectionI::resizeMatrix(float *target, float *current, int16_t columns, int16_t rows)
{
    if (!target || !current)
    {
        assertFailed(target ? "mixmatrixcurrentdata" : "mixmatrixdata", __FILE__, __LINE__, "resizeMatrix");
        MixMatrix::freeCells(mSystem, target);
        MixMatrix::freeCells(mSystem, current);
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    freeMatrices();
    mMixMatrix.adopt(target, rows, columns);
    mMixMatrixCurrent.adopt(current, rows, columns);
    // Uses the volume reached so far, not the one aimed at: halfway through a ramp from 0 to 1, a
    // gain of 0.8 starts at 0.4. The gains themselves change without a ramp.
    scaleInto(mMixMatrixCurrent, mMixMatrix, mVolumeCurrent);
    return ZAVI_OK;
}

ZAVI_RESULT DSPConnectionI::startMatrixRamp(uint32_t rampSamples)
{
    if (!mMixMatrix.hasStorage() || !mMixMatrixCurrent.hasStorage())
    {
        return ZAVI_ERR_DSP_NOT_FOUND;
    }
    if (rampSamples == 0)
    {
        finishRamp();
        return ZAVI_OK;
    }
    const float scale = 1.0f / float(rampSamples);
    // Sums the size of the step per sample over the cells: one gain going from 0 to 0.5 over 64
    // samples adds 0.5 / 64 = 0.0078125. Steps count by size, so a rise and a fall do not cancel
    // out.
    float change = 0.0f;
    for (int o = 0; o < mMixMatrix.numout(); o++)
    {
        for (int i = 0; i < mMixMatrix.numin(); i++)
        {
            const bool inCurrent = o < mMixMatrixCurrent.numout() && i < mMixMatrixCurrent.numin();
            const float now = inCurrent ? mMixMatrixCurrent.cell(o, i) : 0.0f;
            change += std::fabs((mMixMatrix.cell(o, i) * mVolume - now) * scale);
        }
    }
    // The standard ramp is skipped for changes too small to hear; any other ramp runs for any change.
    const bool ramp = rampSamples == kMixStandardRamp ? change >= kMixStandardRampMinChange : change > 0.0f;
    if (!ramp)
    {
        finishRamp();
        return ZAVI_OK;
    }
    mRampSamples = rampSamples;
    return ZAVI_OK;
}

// ---- Queue handlers ----

void DSPConnectionI::runSetMixMatrixCmd(SystemI *system, DSPQueueCmd *command)
{
    SetMixMatrixCmd *record = static_cast<SetMixMatrixCmd *>(command);
    DSPConnectionI *connection = record->connection;
    wakeEnds(*connection);
    // New current storage means that the host's record did not hold the matrix, so both matrices
    // are swapped whole and the ramp length goes unused.
    if (record->current)
    {
        connection->resizeMatrix(record->target, record->current, record->columns, record->rows);
        return;
    }
    MixMatrix &target = connection->mMixMatrix;
    if (!target.hasStorage() || !target.holds(record->rows, record->columns))
    {
        // Storage dropped by a mixer-side clear since the post: the posted matrix becomes the
        // target, with fresh current storage.
        float *current = MixMatrix::allocateCells(system, int32_t(record->columns) * record->rows);
        if (!current)
        {
            // The host's call does not wait for this handler, so the failure can only be traced;
            // the posted cells are freed and the connection keeps what it had.
            ZAVI_TRACE(ZAVI_ERR_OUT_OF_MEMORY);
            MixMatrix::freeCells(system, record->target);
            return;
        }
        connection->resizeMatrix(record->target, current, record->columns, record->rows);
        return;
    }
    target.set(record->target, record->rows, record->columns, record->columns);
    connection->startMatrixRamp(record->rampSamples);
    // set copied the gains, so the posted cells are no longer needed; on the paths above
    // resizeMatrix took them over instead.
    MixMatrix::freeCells(system, record->target);
}

void DSPConnectionI::runClearMixMatrixCmd(SystemI *, DSPQueueCmd *command)
{
    ClearMixMatrixCmd *record = static_cast<ClearMixMatrixCmd *>(command);
    wakeEnds(*record->connection);
    // async must be false here, as true would post the command again. The host's record was
    // already updated by the call that posted it.
    record->connection->clearMixMatrix(false, record->volume);
}

void DSPConnectionI::runSetMixCmd(SystemI *, DSPQueueCmd *command)
{
    SetMixCmd *record = static_cast<SetMixCmd *>(command);
    wakeEnds(*record->connection);
    record->connection->setMixInternal(record->rampSamples, record->fromSilence, record->volume);
}

// ---- Queries ----

ZAVI_RESULT DSPConnectionI::getInput(DSPI **unit) const
{
    if (!unit)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *unit = mInputUnit;
    // An unlinked end gives null along with the error, so the caller's pointer is written either
    // way.
    return mInputUnit ? ZAVI_OK : ZAVI_ERR_NOT_READY;
}

ZAVI_RESULT DSPConnectionI::getOutput(DSPI **unit) const
{
    if (!unit)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *unit = mOutputUnit;
    return mOutputUnit ? ZAVI_OK : ZAVI_ERR_NOT_READY;
}

ZAVI_RESULT DSPConnectionI::getMix(float *volume) const
{
    if (!volume)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *volume = mUserMix;
    return ZAVI_OK;
}

ZAVI_RESULT DSPConnectionI::getMixMatrix(float *matrix, int *outchannels, int *inchannels, int hop) const
{
    // Reads the host's record, not the mixer's matrices, so it does not wait for the queue and
    // shows the gains without the volume or a ramp in progress.
    return mUserMixMatrix.get(matrix, outchannels, inchannels, hop);
}

ZAVI_RESULT DSPConnectionI::getType(ZAVI_DSPCONNECTION_TYPE *type) const
{
    if (!type)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const bool sidechain = (mFlags & kDSPConnectionSidechain) != 0;
    const bool send = (mFlags & kDSPConnectionSend) != 0;
    *type = sidechain ? (send ? ZAVI_DSPCONNECTION_TYPE_SEND_SIDECHAIN : ZAVI_DSPCONNECTION_TYPE_SIDECHAIN)
                      : (send ? ZAVI_DSPCONNECTION_TYPE_SEND : ZAVI_DSPCONNECTION_TYPE_STANDARD);
    return ZAVI_OK;
}

ZAVI_RESULT DSPConnectionI::getUserData(void **data) const
{
    if (!data)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *data = mUserData;
    return ZAVI_OK;
}

ZAVI_RESULT DSPConnectionI::setUserData(void *data)
{
    mUserData = data;
    return ZAVI_OK;
}

// ---- The system's connection pool ----

namespace
{
// Beyond the two links of each channel (its unit's into its fader, the fader's into its group).
constexpr int32_t kConnectionPoolInitial = 1024;
constexpr int32_t kConnectionPoolGrow = 512;
constexpr int32_t kConnectionAlignment = 16;
} // namespace

ZAVI_RESULT SystemI::createConnectionPool(int32_t maxChannels)
{
    PoolPtr<ExpandingPool<DSPConnectionI>> pool(ZAVI_NEW(ExpandingPool<DSPConnectionI>));
    if (!pool)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    // With 64 channels the pool opens with 1024 + 2 * 64 = 1152 connections. If init fails,
    // PoolPtr still holds the pool and mConnectionPool stays as it was.
    ZAVI_CHECK(pool->init(this, kConnectionPoolInitial + 2 * maxChannels, kConnectionPoolGrow, crit(Lock::Queue),
                          kConnectionAlignment, true));
    mConnectionPool = pool.release();
    return ZAVI_OK;
}

ZAVI_RESULT SystemMixerMemory::closeConnectionPool()
{
    auto *pool = static_cast<ExpandingPool<DSPConnectionI> *>(mConnectionPool);
    if (!pool)
    {
        return ZAVI_OK;
    }
    uint32_t connectionsRemaining = 0;
    pool->getNumUsed(&connectionsRemaining);
    // Connections still in use are reported by the assertion, but the pool is closed all the same.
    ZAVI_ASSERT(connectionsRemaining == 0);
    pool->close();
    ZAVI_DELETE(pool);
    mConnectionPool = nullptr;
    return ZAVI_OK;
}

} // namespace ZAVI
