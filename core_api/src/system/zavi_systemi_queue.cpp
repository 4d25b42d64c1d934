// zavi_systemi_queue.cpp: the mixer command queue. Host threads write every change that the
// running graph reads as a record into the queue; the mixer runs the records, in posting order,
// at the start of its next block.
#include "zavi_systemi.h"

#include "../dsp/zavi_dsp_connectioni.h"
#include "../dsp/zavi_dsp_fader.h"
#include "../dsp/zavi_dsp_source.h"
#include "../dsp/zavi_dsp_routing.h"
#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_debug.h"

namespace ZAVI
{
namespace
{
constexpr uint32_t kRecordAlignment = 8;
constexpr uint32_t kMaxRecordSize = 0xFFFF;

// The mixer-side handler of each command kind, defined by the area that posts it; a kind without
// a handler does nothing.
constexpr DSPQueueHandler kHandlers[DSPQueueCmd::KindCount] = {
    DSPI::runAddInputCmd,                 // AddInput
    DSPI::runAddInputChainAtCmd,          // AddInputChainAt
    nullptr,                              // DisconnectConnection
    DSPI::runDisconnectFromCmd,           // DisconnectFrom
    DSPI::runDisconnectAllCmd,            // DisconnectAll
    DSPI::runRemoveToInclusiveCmd,        // RemoveToInclusive
    DSPI::runUnitUpdateCmd,               // UnitUpdate
    DSPReturn::runRegisterReturnCmd,      // RegisterReturn
    DSPSend::runSetReturnCmd,             // SetReturn
    DSPConnectionI::runSetMixMatrixCmd,   // SetMixMatrix
    DSPConnectionI::runClearMixMatrixCmd, // ClearMixMatrix
    DSPI::runSetPositionCmd,              // SetPosition
    DSPConnectionI::runSetMixCmd,         // SetMix
    DSPI::runSetActiveCmd,                // SetActive
    DSPI::runSetDelayCmd,                 // SetDelay
    DSPFader::runSetClockReferenceCmd,    // SetClockReference
    DSPI::runResetCmd,                    // Reset
    DSPFader::runResetFaderStateCmd,      // ResetFaderState
    DSPI::runSetPitchCmd,                 // SetPitch
    DSPI::runSetWetDryMixCmd,             // SetWetDryMix
    DSPSource::runTransferCmd,            // Transfer
};

} // namespace

const DSPQueueHandler *dspQueueHandlers() { return kHandlers; }

namespace
{
void logCorrupt(const DSPQueueCmd *command)
{
    ZAVI_LOG(ZAVI_DEBUG_ERROR, "SystemI", "unlockDSPQueueCmd", "Corrupt DSP command packet!  id = %d, size = %d\n",
             int(int8_t(command->kind())), int(command->size()));
}
} // namespace

ZAVI_RESULT SystemI::lockDSPQueueCmd(DSPQueueCmd **command, uint32_t size, bool takeLock)
{
    // A record larger than the whole queue could never be placed.
    if (!command || size < sizeof(uint32_t) || size > kMaxRecordSize)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const uint32_t rounded = (size + kRecordAlignment - 1) & ~(kRecordAlignment - 1);
    if (rounded > kMaxRecordSize)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (takeLock)
    {
        ZAVI_CHECK(enterCrit(Lock::Queue));
    }
    if (uint32_t(mDSPQueueCmdOffset) + rounded > kDSPQueueBytes)
    {
        // A drain that is already running on this thread (a handler posting) cannot run again:
        // refuse rather than write past the queue.
        if (mFlushingQueue)
        {
            if (takeLock)
            {
                leaveCrit(Lock::Queue);
            }
            return ZAVI_TRACE(ZAVI_ERR_INTERNAL_ERROR);
        }
        flushDSPQueue(true);
        ZAVI_ASSERT(mDSPQueueCmdOffset == 0);
    }
    DSPQueueCmd *record = reinterpret_cast<DSPQueueCmd *>(mDSPQueue + mDSPQueueCmdOffset);
    record->header = (rounded << 8) | (record->header & 0xFF);
    mDSPQueueCmdOffset += int32_t(rounded);
    *command = record;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::unlockDSPQueueCmd(DSPQueueCmd *command, bool takeLock)
{
    ZAVI_RESULT result = ZAVI_OK;
    if (command->size() > kMaxRecordSize || command->kind() >= DSPQueueCmd::KindCount)
    {
        logCorrupt(command);
        result = ZAVI_ERR_BAD_PARAMETER;
    }
    if (takeLock)
    {
        const ZAVI_RESULT left = leaveCrit(Lock::Queue);
        if (left != ZAVI_OK)
        {
            return ZAVI_TRACE(left);
        }
    }
    return result;
}

ZAVI_RESULT SystemI::flushDSPQueue(bool alsoSources)
{
    SystemCritScope queue(this, Lock::Queue);
    if (mFlushingQueue || mDSPQueueCmdOffset <= 0)
    {
        return ZAVI_OK;
    }
    mFlushingQueue = true;
    if (alsoSources && mCrit[Lock::Sources])
    {
        enterCrit(Lock::Sources);
    }
    // The offset is read afresh each time: records that handlers post are run in the same drain.
    for (int32_t position = 0; position < mDSPQueueCmdOffset;)
    {
        DSPQueueCmd *command = reinterpret_cast<DSPQueueCmd *>(mDSPQueue + position);
        const uint32_t size = command->size();
        if (size < sizeof(DSPQueueCmd) || size % kRecordAlignment != 0 || position + int32_t(size) > mDSPQueueCmdOffset)
        {
            // Nothing after a record of impossible size can be found again.
            logCorrupt(command);
            break;
        }
        if (command->kind() < DSPQueueCmd::KindCount)
        {
            if (DSPQueueHandler handler = mDSPQueueHandlers[command->kind()])
            {
                handler(this, command);
            }
        }
        else
        {
            logCorrupt(command);
        }
        position += int32_t(size);
    }
    mDSPQueueCmdOffset = 0;
    mFlushingQueue = false;
    if (alsoSources && mCrit[Lock::Sources])
    {
        leaveCrit(Lock::Sources);
    }
    return ZAVI_OK;
}

} // namespace ZAVI
