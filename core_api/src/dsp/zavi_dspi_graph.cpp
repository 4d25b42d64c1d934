// zavi_dspi_graph.cpp: linking and unlinking nodes. A link is a connection whose input-list node
// sits in the output unit's input list and whose output-list node sits in the input unit's
// output list. Host halves check and post; the internal halves change the lists and counts.
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_expandingpool.h"
#include "../system/zavi_hostqueue.h"
#include "zavi_dsp_connectioni.h"
#include "zavi_dsp_source.h"
#include "zavi_dspi.h"
#include "zavi_dspi_commands.h"

#include <cstring>

namespace ZAVI
{
namespace
{
constexpr uint32_t kKindBits = kDSPConnectionSidechain | kDSPConnectionSend;

bool isStandard(uint32_t bits) { return (bits & kKindBits) == 0; }

bool isSidechain(uint32_t bits) { return (bits & kDSPConnectionSidechain) != 0; }

// Whether a link's kind passes a disconnection filter.
bool matchesFilter(uint32_t bits, ZAVI_DSPCONNECTION_TYPE filter)
{
    switch (filter)
    {
    case ZAVI_DSPCONNECTION_TYPE_STANDARD: return isStandard(bits);
    case ZAVI_DSPCONNECTION_TYPE_SIDECHAIN: return (bits & kKindBits) == kDSPConnectionSidechain;
    case ZAVI_DSPCONNECTION_TYPE_SEND: return (bits & kKindBits) == kDSPConnectionSend;
    case ZAVI_DSPCONNECTION_TYPE_SEND_SIDECHAIN: return (bits & kKindBits) == kKindBits;
    case ZAVI_DSPCONNECTION_TYPE_MAX: return true;
    default:
        assertFailed("type == ZAVI_DSPCONNECTION_TYPE_MAX", __FILE__, __LINE__, "disconnectFromInternal");
        return true;
    }
}

DSPConnectionI *connectionOf(const LinkedListNode *link) { return link->getDataAs<DSPConnectionI>(); }

ExpandingPool<DSPConnectionI> *connectionPool(SystemI *system)
{
    return static_cast<ExpandingPool<DSPConnectionI> *>(system->mConnectionPool);
}

ZAVI_RESULT giveBackConnection(SystemI *system, DSPConnectionI *connection, bool takeLock)
{
    return connectionPool(system)->free(connection, takeLock);
}

// A node's name for messages: the description's name need not be terminated.
struct NodeName
{
    char text[sizeof(ZAVI_DSP_DESCRIPTION::name) + 1] = {};

    explicit NodeName(const DSPI *node)
    {
        if (node->mDescription.mName)
        {
            std::strncpy(text, node->mDescription.mName, sizeof(text) - 1);
        }
        else if (node->mDescription.mDescription)
        {
            std::memcpy(text, node->mDescription.mDescription->name, sizeof(text) - 1);
        }
    }
};

// Raises or lowers the counts of both ends of a link by its kind.
void countLink(DSPI *output, DSPI *input, uint32_t bits, int16_t step)
{
    output->mNumInputs = int16_t(output->mNumInputs + step);
    input->mNumOutputs = int16_t(input->mNumOutputs + step);
    if (isStandard(bits))
    {
        output->mNumStandardInputs = int16_t(output->mNumStandardInputs + step);
        input->mNumStandardOutputs = int16_t(input->mNumStandardOutputs + step);
    }
    if (isSidechain(bits))
    {
        output->mNumSidechainInputs = int16_t(output->mNumSidechainInputs + step);
    }
}

// A virtual channel's resting source, and its fader when that rests too, are worked out from the
// clock above them and stand outside the blocks' walks, which give a node its parent: before a
// link into or out of either is added or removed, both are brought up to date and taken back into
// the blocks, whose next walk finds the new links.
ZAVI_RESULT wakeBeforeRelink(DSPI *output, DSPI *input)
{
    ZAVI_CHECK(input->settleRest(true, false));
    return output->settleRest(true, false);
}

// The first link of a list that is of standard kind.
DSPConnectionI *firstStandard(const LinkedListNode &head)
{
    for (LinkedListNode *link = head.getNext(); link != &head; link = link->getNext())
    {
        DSPConnectionI *connection = connectionOf(link);
        if (isStandard(connection->mFlags))
        {
            return connection;
        }
    }
    return nullptr;
}
} // namespace

uint32_t connectionTypeBits(ZAVI_DSPCONNECTION_TYPE type)
{
    switch (type)
    {
    case ZAVI_DSPCONNECTION_TYPE_SIDECHAIN: return kDSPConnectionSidechain;
    case ZAVI_DSPCONNECTION_TYPE_SEND: return kDSPConnectionSend;
    case ZAVI_DSPCONNECTION_TYPE_SEND_SIDECHAIN: return kDSPConnectionSidechain | kDSPConnectionSend;
    default: return 0;
    }
}

ZAVI_RESULT returnConnection(SystemI *system, bool takeLock, DSPConnectionI *connection)
{
    if (!system || !system->mConnectionPool || !connection)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return giveBackConnection(system, connection, takeLock);
}

ZAVI_RESULT takeConnection(SystemI *system, bool takeLock, DSPConnectionI **connection)
{
    if (!system || !system->mConnectionPool)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return connectionPool(system)->alloc(connection, takeLock);
}

DSPConnectionI *DSPI::firstStandardInput() const { return firstStandard(mJob.mInputListHead); }

DSPConnectionI *DSPI::firstStandardOutput() const { return firstStandard(mOutputListHead); }

void DSPI::updateSingleInput()
{
    mJob.mSingleInput = nullptr;
    if (mNumInputs == 1 && !mJob.mInputListHead.isEmpty())
    {
        DSPConnectionI *connection = connectionOf(mJob.mInputListHead.getNext());
        if (!(connection->mFlags & kDSPConnectionSend))
        {
            mJob.mSingleInput = connection->mInputUnit;
        }
    }
}

// ---- Linking ----

namespace
{
// Whether the output unit takes inputs and the input unit gives output at all.
ZAVI_RESULT checkBufferCounts(const DSPI *output, const DSPI *input)
{
    if (output->mDescription.mDescription && output->mDescription.mDescription->numinputbuffers == 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "DSPI", "addInput",
                 "ERROR - Tried to connect a unit (%s) to a unit with 0 input buffers (%s)\n", NodeName(input).text,
                 NodeName(output).text);
        return ZAVI_ERR_DSP_CONNECTION;
    }
    if (input->mDescription.mDescription && input->mDescription.mDescription->numoutputbuffers == 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "DSPI", "addInput",
                 "ERROR - Tried to connect a unit (%s) with 0 output buffers to another unit (%s)\n",
                 NodeName(input).text, NodeName(output).text);
        return ZAVI_ERR_DSP_CONNECTION;
    }
    return ZAVI_OK;
}

// Takes a fresh connection of the given kind from the pool, with the levels of levelsFrom when
// that is given.
ZAVI_RESULT takeFreshConnection(SystemI *system, ZAVI_DSPCONNECTION_TYPE type, DSPConnectionI *levelsFrom,
                                DSPConnectionI **connectionOut)
{
    DSPConnectionI *connection = nullptr;
    ZAVI_CHECK(takeConnection(system, true, &connection));
    connection->reset(true, true);
    if (levelsFrom)
    {
        const ZAVI_RESULT copied = connection->copyFrom(levelsFrom, true);
        if (copied != ZAVI_OK)
        {
            giveBackConnection(system, connection, true);
            return ZAVI_TRACE(copied);
        }
    }
    connection->mFlags = connectionTypeBits(type);
    *connectionOut = connection;
    return ZAVI_OK;
}

// Claims the caller's preallocated connection, which must not be linked anywhere yet.
ZAVI_RESULT claimPreallocated(DSPConnectionI *const *given, DSPConnectionI **connectionOut)
{
    if (!given || !*given)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "DSPI", "addInput",
                 "ERROR - No connection provided for ZAVI_DSPCONNECTION_TYPE_PREALLOCATED\n");
        return ZAVI_ERR_BAD_PARAMETER;
    }
    DSPConnectionI *connection = *given;
    if (!(connection->mFlags & kDSPConnectionUnadded))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "DSPI", "addInput",
                 "ERROR - Tried to reuse a DSPConnection that is already in use\n");
        return ZAVI_ERR_BAD_PARAMETER;
    }
    connection->mFlags &= ~kDSPConnectionUnadded;
    *connectionOut = connection;
    return ZAVI_OK;
}

// Nothing was linked: the connection goes back where it came from.
void returnUnlinked(SystemI *system, DSPConnectionI *connection, bool pooled)
{
    if (pooled)
    {
        giveBackConnection(system, connection, true);
    }
    else
    {
        connection->mFlags |= kDSPConnectionUnadded;
    }
}
} // namespace

ZAVI_RESULT DSPI::addInput(DSPI *input, DSPConnectionI **connectionOut, ZAVI_DSPCONNECTION_TYPE type,
                           DSPConnectionI *levelsFrom)
{
    if (!input || input->mSystem != mSystem || type < ZAVI_DSPCONNECTION_TYPE_STANDARD ||
        type > ZAVI_DSPCONNECTION_TYPE_PREALLOCATED)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const ZAVI_RESULT linkable = checkBufferCounts(this, input);
    if (linkable != ZAVI_OK)
    {
        return linkable;
    }

    DSPConnectionI *connection = nullptr;
    const bool pooled = type != ZAVI_DSPCONNECTION_TYPE_PREALLOCATED;
    const ZAVI_RESULT obtained = pooled ? takeFreshConnection(mSystem, type, levelsFrom, &connection)
                                        : claimPreallocated(connectionOut, &connection);
    if (obtained != ZAVI_OK)
    {
        return obtained;
    }

    if (hasFlag(DSPI_FLAG_MIXER_SIDE) || input->hasFlag(DSPI_FLAG_MIXER_SIDE))
    {
        return addInputInternal(input, connectionOut, type, connection);
    }
    AddInputCmd command{};
    command.output = this;
    command.input = input;
    command.connection = connection;
    command.type = type;
    const ZAVI_RESULT posted = mSystem->postDSPQueueCmd(DSPQueueCmd::AddInput, command);
    if (posted != ZAVI_OK)
    {
        returnUnlinked(mSystem, connection, pooled);
        return ZAVI_TRACE(posted);
    }
    if (connectionOut)
    {
        *connectionOut = connection;
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::addInputInternal(DSPI *input, DSPConnectionI **connectionOut, ZAVI_DSPCONNECTION_TYPE type,
                                   DSPConnectionI *connection)
{
    if (!input)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (mNumInputs == kMaxInputs || input->mNumOutputs == kMaxInputs)
    {
        assertFailed("mNumInputs != 32767", __FILE__, __LINE__, "addInputInternal");
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_CHECK(wakeBeforeRelink(this, input));
    const bool fresh = connection == nullptr;
    if (fresh)
    {
        // Always under the pool's lock: a node that skips the queue is edited on whichever
        // thread renders it (a song's units on the thread reading the song), beside the mixer
        // and the other host threads that take connections from the same pool.
        ZAVI_CHECK(takeConnection(mSystem, true, &connection));
        connection->reset(true, true);
    }
    const uint32_t bits =
        type == ZAVI_DSPCONNECTION_TYPE_PREALLOCATED ? (connection->mFlags & kKindBits) : connectionTypeBits(type);
    connection->mInputListNode.addBefore(&mJob.mInputListHead);
    connection->mAwakeNode.setKey(mJob.mLinksAdded++);
    connection->mAwakeNode.addBefore(&mJob.mAwakeInputHead);
    connection->mOutputListNode.addBefore(&input->mOutputListHead);
    connection->mInputUnit = input;
    connection->mOutputUnit = this;
    connection->mFlags |= bits;
    countLink(this, input, bits, 1);

    updateSingleInput();
    markJobList();
    if (connectionOut)
    {
        *connectionOut = connection;
    }
    return ZAVI_OK;
}

// ---- Unlinking ----

ZAVI_RESULT DSPI::disconnectFromInternal(DSPI *input, DSPConnectionI *connection, bool returnToPool,
                                         ZAVI_DSPCONNECTION_TYPE filter)
{
    if (!input)
    {
        // Every link of the node, inputs first, then outputs from their output units.
        while (!mJob.mInputListHead.isEmpty())
        {
            if (mNumInputs <= 0)
            {
                return ZAVI_ERR_DSP_NOT_FOUND;
            }
            DSPConnectionI *link = connectionOf(mJob.mInputListHead.getNext());
            ZAVI_CHECK(disconnectFromInternal(link->mInputUnit, link, true, ZAVI_DSPCONNECTION_TYPE_MAX));
        }
        while (!mOutputListHead.isEmpty())
        {
            if (mNumOutputs <= 0)
            {
                return ZAVI_ERR_DSP_NOT_FOUND;
            }
            DSPConnectionI *link = connectionOf(mOutputListHead.getNext());
            ZAVI_CHECK(link->mOutputUnit->disconnectFromInternal(this, link, true, ZAVI_DSPCONNECTION_TYPE_MAX));
        }
        return (mNumInputs != 0 || mNumOutputs != 0) ? ZAVI_ERR_INTERNAL_ERROR : ZAVI_OK;
    }

    if (mNumInputs == 0 || input->mNumOutputs == 0)
    {
        return ZAVI_OK;
    }
    if (connection)
    {
        // Both ends must be these two nodes, or another pair's counts would be lowered.
        if (connection->mInputUnit != input || connection->mOutputUnit != this)
        {
            return ZAVI_ERR_DSP_NOT_FOUND;
        }
    }
    else
    {
        for (LinkedListNode *link = mJob.mInputListHead.getNext(); link != &mJob.mInputListHead; link = link->getNext())
        {
            DSPConnectionI *candidate = connectionOf(link);
            if (candidate->mInputUnit == input && matchesFilter(candidate->mFlags, filter))
            {
                connection = candidate;
                break;
            }
        }
        if (!connection)
        {
            return ZAVI_ERR_DSP_NOT_FOUND;
        }
    }

    ZAVI_CHECK(wakeBeforeRelink(this, input));
    input->mJob.mParent = nullptr;
    connection->mInputListNode.removeNode();
    connection->mAwakeNode.removeNode();
    connection->mOutputListNode.removeNode();
    countLink(this, input, connection->mFlags, -1);
    if (returnToPool)
    {
        ZAVI_CHECK(giveBackConnection(mSystem, connection, true));
    }
    else
    {
        connection->disconnect();
    }
    updateSingleInput();
    markJobList();
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::disconnectFrom(DSPI *input, DSPConnectionI *connection, ZAVI_DSPCONNECTION_TYPE filter)
{
    if (hasFlag(DSPI_FLAG_MIXER_SIDE))
    {
        return disconnectFromInternal(input, connection, true, filter);
    }
    // With a connection, the links that earlier calls queued are made first, so that the
    // connection's ends are known here and a connection of another pair is refused now rather
    // than on the mixer.
    HostQueueScope queue(mSystem, connection != nullptr);
    if (connection)
    {
        if (connection->mOutputUnit != this || (input && connection->mInputUnit != input))
        {
            return ZAVI_ERR_DSP_NOT_FOUND;
        }
    }
    DisconnectFromCmd command{};
    command.node = this;
    command.input = input;
    command.connection = connection;
    command.filter = filter;
    ZAVI_CHECK(mSystem->postDSPQueueCmd(DSPQueueCmd::DisconnectFrom, command, false));
    (input ? input : this)->setFlag(DSPI_FLAG_DISCONNECT_PENDING);
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::disconnectAllInternal(bool inputs, bool outputs, bool standardOnly)
{
    if (inputs)
    {
        for (LinkedListNode *link = mJob.mInputListHead.getNext(); link != &mJob.mInputListHead;)
        {
            DSPConnectionI *connection = connectionOf(link);
            link = link->getNext();
            if (!standardOnly || isStandard(connection->mFlags))
            {
                ZAVI_CHECK(
                    disconnectFromInternal(connection->mInputUnit, connection, true, ZAVI_DSPCONNECTION_TYPE_MAX));
            }
        }
    }
    if (outputs)
    {
        for (LinkedListNode *link = mOutputListHead.getNext(); link != &mOutputListHead;)
        {
            DSPConnectionI *connection = connectionOf(link);
            link = link->getNext();
            if (!standardOnly || isStandard(connection->mFlags))
            {
                ZAVI_CHECK(connection->mOutputUnit->disconnectFromInternal(this, connection, true,
                                                                           ZAVI_DSPCONNECTION_TYPE_MAX));
            }
        }
    }
    const ZAVI_RESULT updated = callUpdate(kDSPUpdateDisconnected, nullptr, nullptr);
    clearFlag(DSPI_FLAG_DISCONNECT_PENDING);
    return updated;
}

ZAVI_RESULT DSPI::disconnectAll(bool inputs, bool outputs)
{
    if (!inputs && !outputs)
    {
        return ZAVI_OK;
    }
    if (hasFlag(DSPI_FLAG_MIXER_SIDE))
    {
        return disconnectAllInternal(inputs, outputs, false);
    }
    DisconnectAllCmd command{};
    command.node = this;
    command.inputs = inputs;
    command.outputs = outputs;
    // The pending mark is set while the queue is held, so that the handler cannot clear it first.
    SystemCritScope queue(mSystem, Lock::Queue);
    ZAVI_CHECK(mSystem->postDSPQueueCmd(DSPQueueCmd::DisconnectAll, command, false));
    setFlag(DSPI_FLAG_DISCONNECT_PENDING);
    return ZAVI_OK;
}

// ---- Chains ----

namespace
{
// Hands on a link taken out of a chain: it now links source into newOutput, or goes back to the
// pool when there is no new output (under the pool's lock unless top is on the mixer side).
ZAVI_RESULT passLinkOn(const DSPI *top, DSPI *newOutput, DSPI *source, DSPConnectionI *link)
{
    if (newOutput)
    {
        return newOutput->addInputInternal(source, nullptr, ZAVI_DSPCONNECTION_TYPE_PREALLOCATED, link);
    }
    return giveBackConnection(top->mSystem, link, !top->hasFlag(DSPI_FLAG_MIXER_SIDE));
}

// The bottom's inputs move up to the top's one output unit, keeping their levels; with no output
// unit they are freed.
ZAVI_RESULT liftInputsToParent(DSPI *top, DSPI *bottom, int32_t inputs, int32_t outputs)
{
    DSPI *parent = nullptr;
    if (outputs == 1)
    {
        DSPConnectionI *link = top->firstStandardOutput();
        if (!link)
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        parent = link->mOutputUnit;
        ZAVI_CHECK(parent->disconnectFromInternal(top, link, true, ZAVI_DSPCONNECTION_TYPE_MAX));
    }
    for (int32_t i = 0; i < inputs; i++)
    {
        DSPConnectionI *link = bottom->firstStandardInput();
        if (!link)
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        DSPI *source = link->mInputUnit;
        ZAVI_CHECK(bottom->disconnectFromInternal(source, link, false, ZAVI_DSPCONNECTION_TYPE_MAX));
        ZAVI_CHECK(passLinkOn(top, parent, source, link));
    }
    return ZAVI_OK;
}

// The top's outputs now come from the bottom's one input unit, with their own connections; with no
// input unit they are freed.
ZAVI_RESULT feedOutputsFromSource(DSPI *top, DSPI *bottom, int32_t inputs, int32_t outputs)
{
    DSPI *source = nullptr;
    if (inputs == 1)
    {
        DSPConnectionI *link = bottom->firstStandardInput();
        if (!link)
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        source = link->mInputUnit;
        ZAVI_CHECK(bottom->disconnectFromInternal(source, link, true, ZAVI_DSPCONNECTION_TYPE_MAX));
    }
    for (int32_t i = 0; i < outputs; i++)
    {
        DSPConnectionI *link = top->firstStandardOutput();
        if (!link)
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        DSPI *parent = link->mOutputUnit;
        ZAVI_CHECK(parent->disconnectFromInternal(top, link, false, ZAVI_DSPCONNECTION_TYPE_MAX));
        ZAVI_CHECK(passLinkOn(top, source ? parent : nullptr, source, link));
    }
    return ZAVI_OK;
}

// The last unit of the run that starts at unit: the chained units below it, count in all, or
// fewer where the chain ends first.
DSPI *runBottom(DSPI *unit, int32_t count)
{
    DSPI *bottom = unit;
    for (int32_t i = 1; i < count; i++)
    {
        DSPConnectionI *link = bottom->firstStandardInput();
        if (!link || !link->mInputUnit->hasFlag(DSPI_FLAG_IN_CHAIN))
        {
            break;
        }
        bottom = link->mInputUnit;
    }
    return bottom;
}

// The unit steps down from the given one along first standard inputs; where the chain ends
// sooner, its last unit, with *reachedEnd set.
DSPI *unitBelow(DSPI *from, int32_t steps, bool *reachedEnd)
{
    DSPI *unit = from;
    *reachedEnd = false;
    for (int32_t i = 0; i < steps; i++)
    {
        DSPConnectionI *link = unit->firstStandardInput();
        if (!link)
        {
            *reachedEnd = true;
            break;
        }
        unit = link->mInputUnit;
    }
    return unit;
}

// What fed from now feeds to, on the same connections.
ZAVI_RESULT moveInputsTo(DSPI *from, DSPI *to)
{
    while (DSPConnectionI *link = from->firstStandardInput())
    {
        DSPI *source = link->mInputUnit;
        ZAVI_CHECK(from->disconnectFromInternal(source, link, false, ZAVI_DSPCONNECTION_TYPE_MAX));
        ZAVI_CHECK(to->addInputInternal(source, nullptr, ZAVI_DSPCONNECTION_TYPE_PREALLOCATED, link));
    }
    return ZAVI_OK;
}

// What from fed is now fed by to, on the same connections.
ZAVI_RESULT moveOutputsTo(DSPI *from, DSPI *to)
{
    while (DSPConnectionI *link = from->firstStandardOutput())
    {
        DSPI *output = link->mOutputUnit;
        ZAVI_CHECK(output->disconnectFromInternal(from, link, false, ZAVI_DSPCONNECTION_TYPE_MAX));
        ZAVI_CHECK(output->addInputInternal(to, nullptr, ZAVI_DSPCONNECTION_TYPE_PREALLOCATED, link));
    }
    return ZAVI_OK;
}
} // namespace

ZAVI_RESULT DSPI::removeToInclusive(DSPI *bottom, bool takeLock)
{
    if (!bottom)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (hasFlag(DSPI_FLAG_MIXER_SIDE))
    {
        return removeToInclusiveInternal(bottom);
    }
    RemoveToInclusiveCmd command{};
    command.top = this;
    command.bottom = bottom;
    return mSystem->postDSPQueueCmd(DSPQueueCmd::RemoveToInclusive, command, takeLock);
}

ZAVI_RESULT DSPI::removeToInclusiveInternal(DSPI *bottom)
{
    DSPI *top = this;
    const int32_t inputs = bottom->mNumStandardInputs;
    const int32_t outputs = top->mNumStandardOutputs;
    if (inputs >= 2 && outputs > 1)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "DSPI", "removeToInclusiveInternal",
                 "ERROR! Function was called on DSP (%s) with multiple outputs (%d) AND inputs (%d).\n",
                 NodeName(top).text, outputs, inputs);
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (inputs == 0 && outputs == 0)
    {
        return ZAVI_OK;
    }
    if (inputs >= 2 || (inputs == 1 && outputs == 0))
    {
        return liftInputsToParent(top, bottom, inputs, outputs);
    }
    return feedOutputsFromSource(top, bottom, inputs, outputs);
}

ZAVI_RESULT DSPI::addInputChainAt(DSPI *unit, int32_t oldIndex, int32_t newIndex, int32_t count, bool takeLock)
{
    if (!unit || count < 1)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (hasFlag(DSPI_FLAG_MIXER_SIDE))
    {
        return addInputChainAtInternal(unit, oldIndex, newIndex, count);
    }
    AddInputChainAtCmd command{};
    command.head = this;
    command.unit = unit;
    command.oldIndex = oldIndex;
    command.newIndex = newIndex;
    command.count = count;
    return mSystem->postDSPQueueCmd(DSPQueueCmd::AddInputChainAt, command, takeLock);
}

ZAVI_RESULT DSPI::addInputChainAtInternal(DSPI *unit, int32_t oldIndex, int32_t newIndex, int32_t count)
{
    DSPI *head = this;

    DSPI *bottom = runBottom(unit, count);

    DSPI *workingHead = head;
    const bool movingHead = count == 1 && unit == head;
    if ((movingHead && oldIndex != 0) || (count == 1 && !movingHead && oldIndex == 0))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "DSPI", "addInputChainAtInternal",
                 "ERROR! Function was called on DSP (%s) with incorrect old index.\n", NodeName(unit).text);
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (movingHead || (count > 1 && oldIndex == 0))
    {
        DSPConnectionI *link = head->firstStandardInput();
        if (!link)
        {
            return ZAVI_ERR_DSP_NOT_FOUND;
        }
        workingHead = link->mInputUnit;
    }

    ZAVI_CHECK(unit->removeToInclusiveInternal(bottom));

    if (newIndex > 0)
    {
        bool reachedEnd = false;
        DSPI *parent = unitBelow(workingHead, newIndex - 1, &reachedEnd);
        if (!reachedEnd)
        {
            // What fed the unit at the insertion point now feeds the bottom of the run.
            ZAVI_CHECK(moveInputsTo(parent, bottom));
        }
        ZAVI_CHECK(parent->addInputInternal(unit, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr));
        if (oldIndex == -1)
        {
            // New units start on the clock of the place they join.
            DSPI *node = unit;
            for (int32_t i = 0; i < count && node; i++)
            {
                node->mJob.copyClockWindow(parent->mJob);
                DSPConnectionI *link = node == bottom ? nullptr : node->firstStandardInput();
                node = link ? link->mInputUnit : nullptr;
            }
        }
        return ZAVI_OK;
    }

    // A new head: the old head's outputs now come from the unit, and the old head feeds the run.
    ZAVI_CHECK(moveOutputsTo(head, unit));
    ZAVI_CHECK(bottom->addInputInternal(head, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr));
    unit->mJob.copyClockWindow(head->mJob);
    return ZAVI_OK;
}

// ---- Queries ----

namespace
{
// One of a node's links by index, its inputs' or its outputs', after the queued edits are made.
ZAVI_RESULT linkAt(DSPI *node, bool outputs, int32_t index, DSPI **unit, DSPConnectionI **connection, bool standardOnly,
                   bool drainQueue)
{
    if (unit)
    {
        *unit = nullptr;
    }
    if (connection)
    {
        *connection = nullptr;
    }
    HostQueueScope queue(node->mSystem, drainQueue);
    const int32_t count = outputs ? (standardOnly ? node->mNumStandardOutputs : node->mNumOutputs)
                                  : (standardOnly ? node->mNumStandardInputs : node->mNumInputs);
    const LinkedListNode &head = outputs ? node->mOutputListHead : node->mJob.mInputListHead;
    DSPConnectionI *found = nullptr;
    int32_t remaining = index;
    for (LinkedListNode *link = head.getNext(); index >= 0 && index < count && link != &head; link = link->getNext())
    {
        DSPConnectionI *candidate = connectionOf(link);
        if ((!standardOnly || isStandard(candidate->mFlags)) && remaining-- == 0)
        {
            found = candidate;
            break;
        }
    }
    if (!found)
    {
        return ZAVI_ERR_DSP_NOT_FOUND;
    }
    if (unit)
    {
        *unit = outputs ? found->mOutputUnit : found->mInputUnit;
    }
    if (connection)
    {
        *connection = found;
    }
    return ZAVI_OK;
}

ZAVI_RESULT linkCount(DSPI *node, bool outputs, int32_t *count, bool standardOnly, bool drainQueue)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    HostQueueScope queue(node->mSystem, drainQueue);
    *count = outputs ? (standardOnly ? node->mNumStandardOutputs : node->mNumOutputs)
                     : (standardOnly ? node->mNumStandardInputs : node->mNumInputs);
    return ZAVI_OK;
}
} // namespace

ZAVI_RESULT DSPI::getInput(int32_t index, DSPI **input, DSPConnectionI **connection, bool standardOnly, bool drainQueue)
{
    return linkAt(this, false, index, input, connection, standardOnly, drainQueue);
}

ZAVI_RESULT DSPI::getOutput(int32_t index, DSPI **output, DSPConnectionI **connection, bool standardOnly,
                            bool drainQueue)
{
    return linkAt(this, true, index, output, connection, standardOnly, drainQueue);
}

ZAVI_RESULT DSPI::getNumInputs(int32_t *count, bool standardOnly, bool drainQueue)
{
    return linkCount(this, false, count, standardOnly, drainQueue);
}

ZAVI_RESULT DSPI::getNumOutputs(int32_t *count, bool standardOnly, bool drainQueue)
{
    return linkCount(this, true, count, standardOnly, drainQueue);
}

// ---- Handlers ----

void DSPI::runAddInputCmd(SystemI *, DSPQueueCmd *command)
{
    auto *record = static_cast<AddInputCmd *>(command);
    traceFailure(record->output->addInputInternal(record->input, nullptr, record->type, record->connection));
}

void DSPI::runAddInputChainAtCmd(SystemI *, DSPQueueCmd *command)
{
    auto *record = static_cast<AddInputChainAtCmd *>(command);
    traceFailure(
        record->head->addInputChainAtInternal(record->unit, record->oldIndex, record->newIndex, record->count));
}

void DSPI::runDisconnectFromCmd(SystemI *, DSPQueueCmd *command)
{
    auto *record = static_cast<DisconnectFromCmd *>(command);
    traceFailure(record->node->disconnectFromInternal(record->input, record->connection, true, record->filter));
    (record->input ? record->input : record->node)->clearFlag(DSPI_FLAG_DISCONNECT_PENDING);
}

void DSPI::runDisconnectAllCmd(SystemI *system, DSPQueueCmd *command)
{
    auto *record = static_cast<DisconnectAllCmd *>(command);
    DSPI *node = record->node;
    traceFailure(node->disconnectAllInternal(record->inputs, record->outputs, false));
    if (!record->release)
    {
        return;
    }
    traceFailure(node->callUpdate(kDSPUpdateRelease, nullptr, nullptr));
    node->mBuffer.release();
    node->mSidechainBuffer.release();
    SystemCritScope list(system, Lock::DSPRelease);
    system->deferRelease(node->mReleaseNode);
}

void DSPI::runRemoveToInclusiveCmd(SystemI *, DSPQueueCmd *command)
{
    auto *record = static_cast<RemoveToInclusiveCmd *>(command);
    traceFailure(record->top->removeToInclusiveInternal(record->bottom));
}

} // namespace ZAVI
