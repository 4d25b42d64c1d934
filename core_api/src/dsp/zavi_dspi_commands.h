// zavi_dspi_commands.h: the mixer command records that nodes post. Each is the queue's record
// header followed by its fields; the handlers are DSPI's run...Cmd functions.
#ifndef ZAVI_DSPI_COMMANDS_H
#define ZAVI_DSPI_COMMANDS_H

#include "../system/zavi_systemi.h"
#include "zavi_dspi.h"

namespace ZAVI
{
class DSPSource;
}

namespace ZAVI
{
// A handler has no caller to return a failure to: it is traced.
inline void traceFailure(ZAVI_RESULT result)
{
    if (result != ZAVI_OK)
    {
        ZAVI_TRACE(result);
    }
}

// Posts a command and, while the queue is still held, records what the host side keeps of it,
// so that the copies change only with a command that was taken and before the mixer can run it.
template <class T, class Keep>
ZAVI_RESULT postAndKeep(SystemI *system, DSPQueueCmd::Kind kind, const T &record, Keep keep)
{
    if (!system)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    SystemCritScope queue(system, Lock::Queue);
    ZAVI_CHECK(system->postDSPQueueCmd(kind, record, false));
    keep();
    return ZAVI_OK;
}

template <class T> ZAVI_RESULT postCommand(SystemI *system, DSPQueueCmd::Kind kind, const T &record)
{
    return postAndKeep(system, kind, record, [] {});
}

struct AddInputCmd : DSPQueueCmd
{
    DSPI *output;
    DSPI *input;
    DSPConnectionI *connection;
    ZAVI_DSPCONNECTION_TYPE type;
};

struct AddInputChainAtCmd : DSPQueueCmd
{
    DSPI *head;
    DSPI *unit;
    int32_t oldIndex;
    int32_t newIndex;
    int32_t count;
};

struct DisconnectFromCmd : DSPQueueCmd
{
    DSPI *node;
    DSPI *input;                // null: every link of the node
    DSPConnectionI *connection; // null: the first that matches
    ZAVI_DSPCONNECTION_TYPE filter;
};

struct DisconnectAllCmd : DSPQueueCmd
{
    DSPI *node;
    bool inputs;
    bool outputs;
    bool release; // then the node goes on the deferred-release list
};

struct RemoveToInclusiveCmd : DSPQueueCmd
{
    DSPI *top;
    DSPI *bottom;
};

// A unit's deferred update: its update callback gets the record as argument 1. Units derive
// their own record from this one when they carry more.
struct UnitUpdateCmd : DSPQueueCmd
{
    DSPI *node;
};

struct SetPositionCmd : DSPQueueCmd
{
    DSPI *node;
    uint64_t position;
    uint32_t binding; // the node's mSourceBinding when the position was asked for
    bool seekInputs;
};

// Command 20: a channel's voice moves from one source unit to another (DSPSource::transferInternal).
// The bindings are the two units' mSourceBinding when the swap was asked for.
struct TransferCmd : DSPQueueCmd
{
    DSPSource *from;
    DSPSource *to;
    uint32_t fromBinding;
    uint32_t toBinding;
    bool active;
};

struct SetActiveCmd : DSPQueueCmd
{
    DSPI *node;
    bool active;
};

struct SetDelayCmd : DSPQueueCmd
{
    DSPI *node;
    uint64_t start;
    uint64_t stop;
    bool stopAtEnd;
};

struct NodeCmd : DSPQueueCmd
{
    DSPI *node;
};

// The pitch travels in the header's second word.
struct SetPitchCmd : DSPQueueCmd
{
    DSPI *node;
};

struct SetWetDryMixCmd : DSPQueueCmd
{
    DSPI *node;
    DSPWetDry levels;
};

} // namespace ZAVI

#endif
