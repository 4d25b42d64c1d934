// zavi_systemi_create.cpp: the objects a system makes for its host (units, connections, groups,
// geometry, 3D reverbs) and the start of a sound or a unit on a channel. Each checks its
// arguments, has the object's own code build it and hands back nothing when that fails.
#include "zavi_systemi.h"

#include "../channel/zavi_channelgroupi.h"
#include "../channel/zavi_channeli.h"
#include "../dsp/zavi_dsp_connectioni.h"
#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_debug.h"
#include "../sound/zavi_soundgroupi.h"
#include "zavi_plugin_factory.h"

namespace ZAVI
{
namespace
{
constexpr char kMixerUnitName[] = "ZAVI Mixer unit";

} // namespace

// ---- DSP units and connections ----

ZAVI_RESULT SystemI::createDSP(const ZAVI_DSP_DESCRIPTION *description, DSPI **dsp)
{
    if (!dsp)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *dsp = nullptr;
    if (!description)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!mPluginFactory)
    {
        return ZAVI_ERR_NO_INIT_OR_DRIVER;
    }
    // The unit owns its own copy of the host's description.
    DSPI *made = nullptr;
    ZAVI_CHECK(mPluginFactory->createDSP(nullptr, description, &made));
    made->mSystem = this;
    *dsp = made;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::createDSPByPlugin(uint32_t handle, DSPI **dsp)
{
    if (!mPluginFactory)
    {
        return ZAVI_ERR_NO_INIT_OR_DRIVER;
    }
    if (!dsp)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *dsp = nullptr;
    DSPDescriptionEx *wrapper = nullptr;
    ZAVI_CHECK(mPluginFactory->getDSP(handle, &wrapper));
    // Counted among the plug-in's instances, which keep an unforced unload from going ahead.
    DSPI *made = nullptr;
    ZAVI_CHECK(mPluginFactory->createDSP(wrapper, nullptr, &made, true));
    made->setFlag(DSPI_FLAG_PLUGIN_INSTANCE);
    made->mSystem = this;
    *dsp = made;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::createDSPByType(ZAVI_DSP_TYPE type, DSPI **dsp)
{
    if (!mPluginFactory)
    {
        return ZAVI_ERR_NO_INIT_OR_DRIVER;
    }
    if (!dsp)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *dsp = nullptr;
    if (type < ZAVI_DSP_TYPE_MIXER || type >= ZAVI_DSP_TYPE_MAX)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (type == ZAVI_DSP_TYPE_MIXER)
    {
        // A node that only sums its inputs: no description, and never in a job list of its own.
        DSPDescriptionEx mixer;
        mixer.mName = kMixerUnitName;
        mixer.mObjectSize = 0;
        mixer.mType = ZAVI_DSP_TYPE_MIXER;
        ZAVI_CHECK(createDSPInternal(&mixer, nullptr, dsp, true));
        return ZAVI_OK;
    }
    DSPDescriptionEx *wrapper = nullptr;
    ZAVI_CHECK(mPluginFactory->getDSPByType(type, &wrapper));
    DSPI *made = nullptr;
    ZAVI_CHECK(mPluginFactory->createDSP(wrapper, nullptr, &made));
    made->mSystem = this;
    *dsp = made;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::createDSPConnection(ZAVI_DSPCONNECTION_TYPE type, DSPConnectionI **connection)
{
    if (type == ZAVI_DSPCONNECTION_TYPE_PREALLOCATED)
    {
        assertFailed("type != ZAVI_DSPCONNECTION_TYPE_PREALLOCATED", __FILE__, __LINE__, "createDSPConnection");
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!connection)
    {
        assertFailed("connection_out", __FILE__, __LINE__, "createDSPConnection");
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Only a link type has kind bits to carry into DSP::addInput.
    if (type < ZAVI_DSPCONNECTION_TYPE_STANDARD || type > ZAVI_DSPCONNECTION_TYPE_SEND_SIDECHAIN)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    DSPConnectionI *made = nullptr;
    ZAVI_CHECK(takeConnection(this, true, &made));
    made->mFlags = connectionTypeBits(type) | kDSPConnectionUnadded;
    *connection = made;
    return ZAVI_OK;
}

// ---- Groups ----

ZAVI_RESULT SystemI::createChannelGroup(const char *name, ChannelGroupI **group)
{
    if (!group)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_CHECK(createChannelGroupInternal(name, group, true));
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::createSoundGroup(const char *name, SoundGroupI **group)
{
    if (!group)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_CHECK(SoundGroupI::create(this, name, group));
    return ZAVI_OK;
}

// ---- Geometry and 3D reverbs ----

ZAVI_RESULT SystemI::createGeometry(int32_t maxPolygons, int32_t maxVertices, GeometryI **geometry)
{
    if (!geometry || maxPolygons < 1 || maxVertices < 1)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // The host gets an object only once it is built and linked.
    *geometry = nullptr;
    GeometryI *made = nullptr;
    ZAVI_CHECK(makeGeometry(maxPolygons, maxVertices, nullptr, 0, &made));
    *geometry = made;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::loadGeometry(const void *data, int32_t dataSize, GeometryI **geometry)
{
    if (!data || !geometry)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *geometry = nullptr;
    GeometryI *made = nullptr;
    ZAVI_CHECK(makeGeometry(0, 0, data, dataSize, &made));
    *geometry = made;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::createReverb3D(ReverbI **reverb)
{
    ReverbI *made = nullptr;
    ZAVI_CHECK(makeReverb3D(&made));
    if (reverb)
    {
        *reverb = made;
    }
    return ZAVI_OK;
}

// ---- Playing ----

ZAVI_RESULT SystemI::playSound(SoundI *sound, ChannelGroupI *group, bool paused, ZAVI_CHANNEL **channel)
{
    if (channel)
    {
        *channel = nullptr;
    }
    if (!sound)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_CHECK(startSound(sound, group, paused, channel));
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::playDSP(DSPI *dsp, ChannelGroupI *group, bool paused, ZAVI_CHANNEL **channel)
{
    // A unit of another system would be pulled by two mixers at once.
    if (!dsp || dsp->mSystem != this)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // A unit held in a chain has its owner there: played as well, it would be listed by the chain
    // and owned by the channel, and a later move or release would leave the chain a freed unit.
    if (dsp->hasFlag(DSPI_FLAG_IN_CHAIN))
    {
        return ZAVI_ERR_DSP_IN_NETWORK;
    }
    // A unit whose release stops its channel (an end callback plays it again) is going.
    if (dsp->hasFlag(DSPI_FLAG_RELEASING))
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    if (channel)
    {
        *channel = nullptr;
    }
    const uint64_t groupHandle = group ? group->mHandle : 0;
    ZAVI_CHECK(stopChannelsPlayingDSP(dsp));
    ChannelI *taken = nullptr;
    ZAVI_CHECK(allocateChannel(-1, &taken));
    ZAVI_CHECK(startChannelDSP(taken, dsp, group, groupHandle, paused, channel));
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getChannel(int32_t index, ZAVI_CHANNEL **channel)
{
    if (!channel || index < 0 || index >= mNumChannels)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *channel = ChannelHandle::toPublic(ChannelHandle::make(mIndex, index, ChannelHandle::kAnyGeneration));
    return ZAVI_OK;
}

// The sibling library's entry: it opens the client profiler's connection itself.
ZAVI_RESULT SystemI::createClientProfile() { return startClientProfiler(); }

} // namespace ZAVI
