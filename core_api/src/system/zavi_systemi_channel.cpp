// zavi_systemi_channel.cpp: lending out the system's virtual channels, and building channel
// groups, each headed by its own fader and hung under the master group.
#include "zavi_systemi.h"

#include "../channel/zavi_channelgroupi.h"
#include "../dsp/zavi_dsp_description.h"
#include "../dsp/zavi_dsp_fader.h"
#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_handle.h"
#include "../foundation/zavi_string.h"

namespace ZAVI
{
namespace
{
constexpr char kReturnBusPrefix[] = "ReturnBus";
constexpr int kReturnBusPrefixLength = 9;
constexpr char kGroupFaderName[] = "ChanGroup Fader";
} // namespace

// Channel objects come with the channel code; until then the block is empty and no play can
// find a channel.
ZAVI_RESULT SystemI::allocateChannel(int32_t index, ChannelI **channel)
{
    if (!channel)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *channel = nullptr;
    if (index >= 0)
    {
        return index < mNumChannels ? ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED) : ZAVI_ERR_BAD_PARAMETER;
    }
    if (mChannelFreeListHead.isEmpty() && mChannelUsedListHead.isEmpty())
    {
        return ZAVI_ERR_CHANNEL_ALLOCATION;
    }
    return ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED);
}

ZAVI_RESULT SystemI::createChannelGroupInternal(const char *name, ChannelGroupI **out, bool copyName)
{
    if (!out)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const bool master = out == &mMasterChannelGroup;
    ChannelGroupI *group = ZAVI_NEW(ChannelGroupI);
    if (!group)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    group->mSystem = this;
    group->mChildNode.addAfter(&mChannelGroupHead);
    mNumChannelGroups++;
    // From here on a failure takes the whole group apart again.
    auto fail = [group](ZAVI_RESULT result) {
        group->releaseInternal(false);
        return result;
    };
    uintptr_t handle = 0;
    ZAVI_RESULT result = handles().add(group, HandleKind::ChannelGroup, &handle);
    group->mHandle = handle;
    if (result != ZAVI_OK)
    {
        return fail(ZAVI_TRACE(result));
    }

    // The master group's fader ends the graph: it keeps no output buffer of its own.
    const ZAVI_DSP_DESCRIPTION_EX *faderDescription = groupFaderDescription();
    if (!faderDescription)
    {
        return fail(ZAVI_TRACE(ZAVI_ERR_NOT_IMPLEMENTED));
    }
    ZAVI_DSP_DESCRIPTION_EX description = *faderDescription;
    description.mName = kGroupFaderName;
    // The master's own description is copied into its fader by the factory.
    ZAVI_DSP_DESCRIPTION masterDescription = *description.mDescription;
    masterDescription.numoutputbuffers = 0;
    DSPI *fader = nullptr;
    result = createDSPInternal(&description, master ? &masterDescription : description.mDescription, &fader, true);
    if (result != ZAVI_OK)
    {
        return fail(ZAVI_TRACE(result));
    }
    group->mDSPHead = group->mDSPTail = fader;
    group->mDSPFader = static_cast<DSPFader *>(fader);
    fader->setFlag(DSPI_FLAG_RESERVED | DSPI_FLAG_IN_CHAIN);
    fader->mOwnerControl = group;
    result = fader->setActive(true, true);
    if (result != ZAVI_OK)
    {
        return fail(ZAVI_TRACE(result));
    }

    if (name && copyName)
    {
        group->mName = ZAVI_strdup(name);
        if (!group->mName)
        {
            return fail(ZAVI_ERR_OUT_OF_MEMORY);
        }
    }
    if (name && ZAVI_strncmp(name, kReturnBusPrefix, kReturnBusPrefixLength) == 0)
    {
        group->mFlags |= kControlAlwaysUpdated;
        result = group->addToUpdateList();
        if (result != ZAVI_OK)
        {
            return fail(ZAVI_TRACE(result));
        }
    }
    // A group that cannot be hung under the master is released too: nothing would reach it.
    if (mMasterChannelGroup && !master)
    {
        result = mMasterChannelGroup->addGroup(group, true, nullptr);
        if (result != ZAVI_OK)
        {
            return fail(ZAVI_TRACE(result));
        }
    }
    *out = group;
    return ZAVI_OK;
}

} // namespace ZAVI
