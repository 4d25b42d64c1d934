// zavi_dsp_command_queue.h: the mixer command queue. Host threads write every change that the
// running graph reads as a record into one buffer; the mixer runs the records, in posting order,
// at the start of its next block. The system that owns the queue keeps it under Lock::Queue.
#ifndef ZAVI_DSP_COMMAND_QUEUE_H
#define ZAVI_DSP_COMMAND_QUEUE_H

#include <cstdint>

namespace ZAVI
{
class SystemI;

constexpr uint32_t kDSPQueueBytes = 65536;

// One record of the mixer command queue: a header word (kind in bits 0..7, whole record size in
// bytes, a multiple of 8, in bits 8..31), a first payload word, then the kind's fields from byte 8.
// Posting code derives its record from this and fills the fields after the header.
struct DSPQueueCmd
{
    enum Kind : uint8_t
    {
        AddInput = 0,
        AddInputChainAt = 1,
        DisconnectConnection = 2,
        DisconnectFrom = 3,
        DisconnectAll = 4,
        RemoveToInclusive = 5,
        UnitUpdate = 6,
        RegisterReturn = 7,
        SetReturn = 8,
        SetMixMatrix = 9,
        ClearMixMatrix = 10,
        SetPosition = 11,
        SetMix = 12,
        SetActive = 13,
        SetDelay = 14,
        SetClockReference = 15,
        Reset = 16,
        ResetFaderState = 17,
        SetPitch = 18,
        SetWetDryMix = 19,
        Transfer = 20,
        KindCount = 21
    };

    uint32_t header;
    uint32_t word; // first payload word (the pitch of SetPitch)

    uint32_t kind() const { return header & 0xFF; }
    uint32_t size() const { return header >> 8; }
    void setKind(Kind k) { header = (header & ~0xFFu) | k; }
};
static_assert(sizeof(DSPQueueCmd) == 8, "queue records begin with two words");

// Runs one record on the mixer side. Each posting area defines the handler of its kinds; the
// table that maps kinds to handlers is in zavi_systemi_queue.cpp.
typedef void (*DSPQueueHandler)(SystemI *system, DSPQueueCmd *command);
const DSPQueueHandler *dspQueueHandlers();

class DSPCommandQueue
{
public:
    DSPCommandQueue() : mDSPQueueHandlers(dspQueueHandlers()) {}

    // The room a record of size bytes takes, a whole number of alignment units; false for a size
    // that no record can have.
    static bool recordRoom(uint32_t size, uint32_t *room);
    bool fitsRecord(uint32_t room) const { return uint32_t(mDSPQueueCmdOffset) + room <= kDSPQueueBytes; }
    // True while the records are being run, when a handler that posts cannot have the queue
    // drained to make room.
    bool queueDraining() const { return mFlushingQueue; }
    // The next room bytes, which fitsRecord() has allowed, with its size in the header.
    DSPQueueCmd *placeRecord(uint32_t room);
    // The checks of a record that its poster filled: false, with a log line, for a bad kind or size.
    static bool checkRecord(const DSPQueueCmd *command);
    // A drain: false, when one runs already or nothing is queued; else the drain has begun, and
    // runQueued runs every queued record through its kind's handler, records that handlers post
    // included, and empties the queue.
    bool beginDrain();
    void runQueued(SystemI *system);
    // Forgets what is queued (a fresh init).
    void clearQueue() { mDSPQueueCmdOffset = 0; }
    int32_t queueOffset() const { return mDSPQueueCmdOffset; }

    alignas(8) uint8_t mDSPQueue[kDSPQueueBytes];
    int32_t mDSPQueueCmdOffset = 0;
    bool mFlushingQueue = false;
    // The handler of each command kind (DSPQueueCmd::Kind); the engine's own table.
    const DSPQueueHandler *mDSPQueueHandlers;
};

} // namespace ZAVI

#endif
