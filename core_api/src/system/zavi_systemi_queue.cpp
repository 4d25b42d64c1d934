// zavi_systemi_queue.cpp: the mixer command queue's records and their handlers, and a system's
// posting and draining of them under its queue lock.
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

bool DSPCommandQueue::recordRoom(uint32_t size, uint32_t *room)
{
    // A record larger than the whole queue could never be placed.
    if (size < sizeof(uint32_t) || size > kMaxRecordSize)
    {
        return false;
    }
    *room = (size + kRecordAlignment - 1) & ~(kRecordAlignment - 1);
    return *room <= kMaxRecordSize;
}

DSPQueueCmd *DSPCommandQueue::placeRecord(uint32_t room)
{
    DSPQueueCmd *record = reinterpret_cast<DSPQueueCmd *>(mDSPQueue + mDSPQueueCmdOffset);
    record->header = (room << 8) | (record->header & 0xFF);
    mDSPQueueCmdOffset += int32_t(room);
    return record;
}

bool DSPCommandQueue::checkRecord(const DSPQueueCmd *command)
{
    if (command->size() > kMaxRecordSize || command->kind() >= DSPQueueCmd::KindCount)
    {
        logCorrupt(command);
        return false;
    }
    return true;
}

bool DSPCommandQueue::beginDrain()
{
    if (mFlushingQueue || mDSPQueueCmdOffset <= 0)
    {
        return false;
    }
    mFlushingQueue = true;
    return true;
}

void DSPCommandQueue::runQueued(SystemI *system)
{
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
                handler(system, command);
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
}

ZAVI_RESULT SystemI::lockDSPQueueCmd(DSPQueueCmd **command, uint32_t size, bool takeLock)
{
    uint32_t room = 0;
    if (!command || !recordRoom(size, &room))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (takeLock)
    {
        ZAVI_CHECK(enterCrit(Lock::Queue));
    }
    if (!fitsRecord(room))
    {
        // A drain that is already running on this thread (a handler posting) cannot run again:
        // refuse rather than write past the queue.
        if (queueDraining())
        {
            if (takeLock)
            {
                leaveCrit(Lock::Queue);
            }
            return ZAVI_TRACE(ZAVI_ERR_INTERNAL_ERROR);
        }
        flushDSPQueue(true);
        ZAVI_ASSERT(queueOffset() == 0);
    }
    *command = placeRecord(room);
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::unlockDSPQueueCmd(DSPQueueCmd *command, bool takeLock)
{
    const ZAVI_RESULT result = checkRecord(command) ? ZAVI_OK : ZAVI_ERR_BAD_PARAMETER;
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
    if (!beginDrain())
    {
        return ZAVI_OK;
    }
    if (alsoSources && crit(Lock::Sources))
    {
        enterCrit(Lock::Sources);
    }
    runQueued(this);
    if (alsoSources && crit(Lock::Sources))
    {
        leaveCrit(Lock::Sources);
    }
    return ZAVI_OK;
}

} // namespace ZAVI
