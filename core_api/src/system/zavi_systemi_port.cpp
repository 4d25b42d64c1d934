// zavi_systemi_port.cpp: routing channel groups to output ports. The groups attached to one port
// type and index share a port record whose port head collects their signals; the port head hangs
// under the master group at level 0, so that the graph pulls it every block without its sound
// reaching the main mix. Opening and feeding the port is the output's (zavi_output_port.cpp).
#include "zavi_systemi.h"

#include "../channel/zavi_channelgroupi.h"
#include "../dsp/zavi_dsp_connectioni.h"
#include "../dsp/zavi_dsp_porthead.h"
#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_memory.h"
#include "../output/zavi_outputi.h"

#include <new>

namespace ZAVI
{
namespace
{
constexpr char kPortHeadName[] = "Output Port Head";

void freePort(PortInfo *port)
{
    port->~PortInfo();
    ZAVI_Memory_Free(port);
}

// Sets every connection from the group's head to its parent's tail to volume, at once: the group
// is heard in the main mix (1) or only on its port (0).
ZAVI_RESULT setParentLevel(ChannelGroupI *group, float volume)
{
    DSPI *head = group->mDSPHead;
    DSPI *parentTail = group->parentGroup()->mDSPTail;
    int32_t outputs = 0;
    ZAVI_CHECK(head->getNumOutputs(&outputs, true, false));
    for (int32_t i = 0; i < outputs; i++)
    {
        DSPI *output = nullptr;
        DSPConnectionI *connection = nullptr;
        ZAVI_CHECK(head->getOutput(i, &output, &connection, true, false));
        if (output == parentTail)
        {
            ZAVI_CHECK(connection->setMix(0, true, false, volume));
        }
    }
    return ZAVI_OK;
}
} // namespace

namespace
{
// Takes a port that this attach made out of the graph and the output again, and frees it.
void discardPort(SystemI *system, PortInfo *port)
{
    port->node.removeNode();
    if (port->open)
    {
        system->mOutput->closePort(port);
    }
    port->portHead->release();
    freePort(port);
}

// A new port of this type and index: its head hangs under the master group at level 0, so that
// the graph pulls it each block without the main mix hearing it, and the output opens it when it
// runs already. On a failure nothing of it remains.
ZAVI_RESULT makePort(SystemI *system, ZAVI_PORT_TYPE type, ZAVI_PORT_INDEX index, PortInfo **made)
{
    void *memory = globalPool()->calloc(sizeof(PortInfo), __FILE__, __LINE__);
    if (!memory)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    PortInfo *port = new (memory) PortInfo();
    port->node.initNode();
    port->node.setData(port);
    port->refCount = 1;
    port->type = type;
    port->index = index;
    DSPDescriptionEx description = *ZAVI_PortHead_getDescriptionEx();
    description.mName = kPortHeadName;
    ZAVI_RESULT result = system->createDSPInternal(&description, nullptr, &port->portHead, true);
    if (result != ZAVI_OK)
    {
        freePort(port);
        return ZAVI_TRACE(result);
    }
    DSPConnectionI *connection = nullptr;
    result = system->mMasterChannelGroup->mDSPHead->addInput(port->portHead, &connection,
                                                             ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr);
    if (result == ZAVI_OK)
    {
        result = connection->setMix(0, true, false, 0.0f);
    }
    if (result == ZAVI_OK && system->mOutput->mInitialized)
    {
        result = system->mOutput->openPort(port);
    }
    if (result != ZAVI_OK)
    {
        discardPort(system, port);
        return ZAVI_TRACE(result);
    }
    system->addPort(port->node);
    *made = port;
    return ZAVI_OK;
}
} // namespace

ZAVI_RESULT SystemI::attachChannelGroupToPort(ZAVI_PORT_TYPE type, ZAVI_PORT_INDEX index, ChannelGroupI *group,
                                              bool passThrough)
{
    if (!group || group->mPortId != kNoPort || !group->parentGroup())
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mOutput || !mOutput->mDescription.base.openport)
    {
        return ZAVI_ERR_NOT_SUPPORTED;
    }

    SystemCritScope ports(this, Lock::Ports);
    PortInfo *port = nullptr;
    forEachPort([&](PortInfo *listed) {
        if (listed->type == type && listed->index == index)
        {
            port = listed;
        }
    });
    const bool madePort = !port;
    if (port)
    {
        port->refCount++;
    }
    else
    {
        ZAVI_CHECK(makePort(this, type, index, &port));
    }
    // What this attach made or counted, undone when a later step fails.
    const auto undo = [&](ZAVI_RESULT failure) {
        if (madePort)
        {
            discardPort(this, port);
        }
        else
        {
            port->refCount--;
        }
        return ZAVI_TRACE(failure);
    };

    ZAVI_RESULT result = port->portHead->addInput(group->mDSPHead, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD, nullptr);
    if (result != ZAVI_OK)
    {
        return undo(result);
    }
    if (!passThrough)
    {
        result = setParentLevel(group, 0.0f);
        if (result != ZAVI_OK)
        {
            port->portHead->disconnectFrom(group->mDSPHead, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD);
            setParentLevel(group, 1.0f);
            return undo(result);
        }
    }
    group->mPortId = int16_t(port->id);
    group->mPortPassThrough = passThrough;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::detachChannelGroupFromPort(ChannelGroupI *group)
{
    if (!group || group->mPortId == kNoPort)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    SystemCritScope ports(this, Lock::Ports);
    PortInfo *port = nullptr;
    forEachPort([&](PortInfo *listed) {
        if (!port && int16_t(listed->id) == group->mPortId)
        {
            port = listed;
        }
    });
    if (!port)
    {
        assertFailed("info != portList", __FILE__, __LINE__, "detachChannelGroupFromPort");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    ZAVI_CHECK(port->portHead->disconnectFrom(group->mDSPHead, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD));
    if (!group->mPortPassThrough)
    {
        ZAVI_CHECK(setParentLevel(group, 1.0f));
    }
    group->mPortId = kNoPort;
    group->mPortPassThrough = false;
    if (--port->refCount > 0)
    {
        return ZAVI_OK;
    }
    port->node.removeNode();
    const ZAVI_RESULT closed = port->open ? mOutput->closePort(port) : ZAVI_OK;
    const ZAVI_RESULT released = port->portHead->release();
    freePort(port);
    ZAVI_CHECK(closed);
    ZAVI_CHECK(released);
    return ZAVI_OK;
}

} // namespace ZAVI
