// zavi_dspi.cpp: a node's creation from its description, its release and teardown, validation of
// the host's handles, the plain queries, and the services of the state record that read the node
// or its system.
#include "zavi_dspi.h"

#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_globals.h"
#include "../foundation/zavi_handle.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_string.h"
#include "../system/zavi_systemi.h"
#include "zavi_dspi_commands.h"

#include <cstring>

namespace ZAVI
{
namespace
{
constexpr int kNameLength = 32;

// The data parameter record the host's callback gets back at release.
ZAVI_DSP_DATA_PARAMETER_INFO infoOf(const DSPDataParameter &record)
{
    ZAVI_DSP_DATA_PARAMETER_INFO info;
    info.data = record.data;
    info.length = record.length;
    info.index = record.index;
    return info;
}

bool wantsSidechain(const ZAVI_DSP_DESCRIPTION *description)
{
    if (!description->paramdesc)
    {
        return false;
    }
    for (int i = 0; i < description->numparameters; i++)
    {
        const ZAVI_DSP_PARAMETER_DESC *parameter = description->paramdesc[i];
        if (parameter && parameter->type == ZAVI_DSP_PARAMETER_TYPE_DATA &&
            parameter->u.datadesc.datatype == ZAVI_DSP_PARAMETER_DATA_TYPE_SIDECHAIN)
        {
            return true;
        }
    }
    return false;
}
} // namespace

DSPI::DSPI()
{
    mJob.mOwner = this;
    bindState();
    mJob.mInputListHead.setData(nullptr);
    mJob.mAwakeInputHead.setData(nullptr);
    mJob.mGainModifierNode.setData(this);
    mReleaseNode.setData(this);
}

ZAVI_RESULT DSPI::initFromDescription(const DSPDescriptionEx *description)
{
    if (!description)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    mDescription = *description;
    mJob.mOwner = this;
    mJob.mLastTick = 0;
    clearFlag(DSPI_FLAG_ACTIVE | DSPI_FLAG_IN_CHAIN);
    mState.speakermode = ZAVI_SPEAKERMODE(0);
    mLastChannels = 0;

    ZAVI_CHECK(handles().add(this, HandleKind::DSP, &mHandle));

    // From here a failure undoes what this call set up, so that the creator frees a bare node.
    ZAVI_RESULT result = ZAVI_OK;
    if (mSystem && (mSystem->mFlags & ZAVI_INIT_PROFILE_ALL))
    {
        result = setMeteringEnabled(false, true);
    }
    if (result == ZAVI_OK && mDescription.mDescription)
    {
        const ZAVI_DSP_DESCRIPTION *unit = mDescription.mDescription;
        mUserData = unit->userdata;
        mProcess = unit->process ? unit->process : (unit->read ? readAdapter : nullptr);
        if (mSystem)
        {
            result = mSystem->callInternalCallback(kInternalDSPCreated, this, 0);
        }
        if (result == ZAVI_OK && unit->create)
        {
            // Nothing links the unit yet, so the mixer cannot run it: what the create lays out
            // needs no exclusion from the mixer.
            bindState();
            setFlag(DSPI_FLAG_CREATING);
            result = unit->create(&mState);
            clearFlag(DSPI_FLAG_CREATING);
        }
        if (result == ZAVI_OK && wantsSidechain(unit))
        {
            setFlag(DSPI_FLAG_WANTS_SIDECHAIN);
        }
    }
    if (result != ZAVI_OK)
    {
        freeMeteringContext();
        handles().remove(mHandle);
        mHandle = 0;
        return ZAVI_TRACE(result);
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::release()
{
    if (!mSystem)
    {
        return ZAVI_OK;
    }
    if (hasFlag(DSPI_FLAG_RESERVED))
    {
        return ZAVI_ERR_DSP_RESERVED;
    }
    if (hasFlag(DSPI_FLAG_IN_CHAIN))
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, "DSPI", "release",
                 "WARNING.  Failed to release because unit is still attached.  Use removeDSP function first.\n");
        return ZAVI_ERR_DSP_IN_NETWORK;
    }
    // Only a unit that a channel has played can have channels to stop. The others (a song's own
    // units above all, which go on whichever thread lets the song go) never look at the system's
    // channels, which only the main lock guards.
    if (mPlayedBy != kNotPlayed)
    {
        // The stopped channel's end callback may not play the unit again: the release frees it.
        setFlag(DSPI_FLAG_RELEASING);
        const ZAVI_RESULT stopped = mSystem->stopChannelsPlayingDSP(this);
        clearFlag(DSPI_FLAG_RELEASING);
        ZAVI_CHECK(stopped);
    }

    if (hasFlag(DSPI_FLAG_MIXER_SIDE))
    {
        handles().remove(mHandle);
        ZAVI_CHECK(disconnectFromInternal(nullptr, nullptr, true, ZAVI_DSPCONNECTION_TYPE_MAX));
        mSystem->flushDSPQueue(true);
        return releaseInternal();
    }
    if (hasFlag(DSPI_FLAG_EXTERNAL_STORAGE))
    {
        handles().remove(mHandle);
        DisconnectFromCmd command{};
        command.node = this;
        command.filter = ZAVI_DSPCONNECTION_TYPE_MAX;
        setFlag(DSPI_FLAG_DISCONNECT_PENDING);
        ZAVI_CHECK(mSystem->postDSPQueueCmd(DSPQueueCmd::DisconnectFrom, command));
        mSystem->flushDSPQueue(true);
        return releaseInternal();
    }

    // The handle ends only once the mixer has the release, so that a refused post leaves the
    // host's unit as it was. Once posted, the node may be gone at any moment: its handle is read
    // before (ending a handle that its release ended already changes nothing).
    const uintptr_t handle = mHandle;
    setFlag(DSPI_FLAG_RELEASE_PENDING);
    DisconnectAllCmd command{};
    command.node = this;
    command.inputs = true;
    command.outputs = true;
    command.release = true;
    const ZAVI_RESULT posted = mSystem->postDSPQueueCmd(DSPQueueCmd::DisconnectAll, command);
    if (posted != ZAVI_OK)
    {
        clearFlag(DSPI_FLAG_RELEASE_PENDING);
        return ZAVI_TRACE(posted);
    }
    handles().remove(handle);
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::releaseInternal()
{
    ZAVI_RESULT first = ZAVI_OK;
    const ZAVI_DSP_DESCRIPTION *unit = mDescription.mDescription;
    if (unit && unit->release)
    {
        bindState();
        keepFirst(&first, unit->release(&mState));
    }

    // Every block goes back to the host, even after one of its callbacks failed.
    while (DSPDataParameter *record = mDataParameters)
    {
        mDataParameters = record->next;
        if (mCallback)
        {
            ZAVI_DSP_DATA_PARAMETER_INFO info = infoOf(*record);
            keepFirst(&first, doCallback(ZAVI_DSP_CALLBACK_DATAPARAMETERRELEASE, &info));
        }
        ZAVI_Memory_Free(record);
    }

    keepFirst(&first, freeMeteringContext());

    if (DSPTypeUsage *usage = mDescription.mUsage)
    {
        usage->nodeReleased(hasFlag(DSPI_FLAG_PLUGIN_INSTANCE));
    }
    if (hasFlag(DSPI_FLAG_OWNS_DESCRIPTION))
    {
        freeDSPDescription(mDescription.mDescription);
        mDescription.mDescription = nullptr;
        clearFlag(DSPI_FLAG_OWNS_DESCRIPTION);
    }
    handles().remove(mHandle);
    mHandle = 0;
    if (hasFlag(DSPI_FLAG_EXTERNAL_STORAGE))
    {
        return first;
    }
    mBuffer.release();
    mSidechainBuffer.release();
    ZAVI_Memory_Free(mAllocation ? mAllocation : this);
    return first;
}

ZAVI_RESULT DSPI::validate(ZAVI_DSP *handle, DSPI **dsp, SystemLockScope *scope)
{
    const ZAVI_RESULT found = validateHandle(handle, HandleKind::DSP, dsp, scope);
    if (found != ZAVI_OK)
    {
        return found;
    }
    // A node whose release is under way is no longer the host's to call.
    if ((*dsp)->hasFlag(DSPI_FLAG_RELEASE_PENDING))
    {
        *dsp = nullptr;
        if (scope)
        {
            scope->unlock();
        }
        return ZAVI_ERR_BAD_HANDLE;
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::setPositionInternal(uint64_t position)
{
    const ZAVI_DSP_DESCRIPTION *unit = mDescription.mDescription;
    if (unit && unit->setposition)
    {
        bindState();
        // The unit takes whole samples: the upper half of the 32.32 position.
        return unit->setposition(&mState, uint32_t(position >> 32));
    }
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::getPositionInternal(uint64_t *position)
{
    assertFailed("getPositionInternal", __FILE__, __LINE__, "getPositionInternal");
    return ZAVI_ERR_NOT_SUPPORTED;
}

ZAVI_RESULT DSPI::getSystemObject(SystemI **system)
{
    if (!system)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *system = mSystem;
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::getUserData(void **userData)
{
    if (!userData)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *userData = mUserData;
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::setUserData(void *userData)
{
    mUserData = userData;
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::setCallback(ZAVI_DSP_CALLBACK callback)
{
    mCallback = callback;
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::getType(ZAVI_DSP_TYPE *type)
{
    if (!type)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *type = ZAVI_DSP_TYPE(mDescription.mType);
    return ZAVI_OK;
}

ZAVI_RESULT DSPI::getInfo(char *name, unsigned int *version, int *channels, int *configWidth, int *configHeight)
{
    const ZAVI_DSP_DESCRIPTION *unit = mDescription.mDescription;
    if (name)
    {
        // The description's name need not be terminated within its 32 bytes.
        char own[sizeof(unit->name) + 1] = {};
        if (unit)
        {
            std::memcpy(own, unit->name, sizeof(unit->name));
        }
        ZAVI_strcpy_safe(name, mDescription.mName ? mDescription.mName : own, kNameLength);
    }
    if (version)
    {
        *version = unit ? unit->version : 0;
    }
    if (channels)
    {
        *channels = unit ? forcedChannels() : 0;
    }
    if (configWidth)
    {
        *configWidth = 0;
    }
    if (configHeight)
    {
        *configHeight = 0;
    }
    return callUpdate(kDSPUpdateInfo, configWidth, configHeight);
}

ZAVI_RESULT DSPI::showConfigDialog(void *window, bool show)
{
    if (!mDescription.callsUpdate(kDSPUpdateConfigDialog))
    {
        return ZAVI_ERR_NOT_SUPPORTED;
    }
    return callUpdate(kDSPUpdateConfigDialog, window, reinterpret_cast<void *>(uintptr_t(show)));
}

ZAVI_RESULT DSPI::doCallback(ZAVI_DSP_CALLBACK_TYPE type, void *data)
{
    if (!mCallback)
    {
        return ZAVI_OK;
    }
    if (mSystem)
    {
        ZAVI_CHECK(mSystem->enterUserCallback(false));
    }
    const ZAVI_RESULT result = mCallback(handle(), type, data);
    if (mSystem)
    {
        ZAVI_CHECK(mSystem->leaveUserCallback());
    }
    return result;
}

ZAVI_RESULT DSPI::callUpdate(uint32_t phase, void *argument1, void *argument2)
{
    if (!mDescription.callsUpdate(phase))
    {
        return ZAVI_OK;
    }
    bindState();
    return mDescription.mUpdate(&mState, phase, argument1, argument2);
}

ZAVI_RESULT ZAVI_CALL DSPI::readAdapter(ZAVI_DSP_STATE *state, unsigned int length,
                                        const ZAVI_DSP_BUFFER_SET *inBuffers, ZAVI_DSP_BUFFER_SET *outBuffers,
                                        ZAVI_BOOL inputsIdle, ZAVI_DSP_PROCESS_OPERATION operation)
{
    DSPI *node = fromState(state);
    if (!node || !inBuffers || !outBuffers)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const ZAVI_DSP_DESCRIPTION *unit = node->mDescription.mDescription;
    if (operation == ZAVI_DSP_PROCESS_QUERY)
    {
        ZAVI_RESULT result = ZAVI_OK;
        if (unit->shouldiprocess)
        {
            result = unit->shouldiprocess(state, inputsIdle, length, 0, inBuffers->bufferchannels[0],
                                          inBuffers->speakermode);
        }
        const uint16_t forced = node->forcedChannels();
        const ZAVI_SPEAKERMODE forcedMode = node->forcedSpeakerMode();
        outBuffers->bufferchannels[0] = forced ? forced : inBuffers->bufferchannels[0];
        outBuffers->speakermode = forcedMode ? forcedMode : inBuffers->speakermode;
        return result;
    }
    return unit->read(state, inBuffers->buffers[0], outBuffers->buffers[0], length, inBuffers->bufferchannels[0],
                      &outBuffers->bufferchannels[0]);
}

// ---- Services of the state record ----

namespace
{
// The system a unit's state names; ZAVI_ERR_BAD_PARAMETER for a state outside the table,
// ZAVI_ERR_NO_INIT_OR_DRIVER before init has settled the mixer's format.
ZAVI_RESULT systemOfState(const ZAVI_DSP_STATE *state, SystemI **system)
{
    if (!ZAVI_ASSERT(state->systemobject >= 0 && state->systemobject < kMaxSystems))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    SystemI *found = gGlobal->mSystems[state->systemobject];
    if (!found)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!ZAVI_ASSERT(found->mInitialized || found->mixFormatSettled()))
    {
        return ZAVI_ERR_NO_INIT_OR_DRIVER;
    }
    *system = found;
    return ZAVI_OK;
}
} // namespace

ZAVI_RESULT ZAVI_CALL DSPI::getSampleRateService(ZAVI_DSP_STATE *state, int *rate)
{
    if (!ZAVI_ASSERT(state) || !ZAVI_ASSERT(rate))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    SystemI *system = nullptr;
    ZAVI_CHECK(systemOfState(state, &system));
    *rate = system->mOutputRate;
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL DSPI::getBlockSizeService(ZAVI_DSP_STATE *state, unsigned int *blockSize)
{
    if (!ZAVI_ASSERT(state) || !ZAVI_ASSERT(blockSize))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    SystemI *system = nullptr;
    ZAVI_CHECK(systemOfState(state, &system));
    *blockSize = system->mDSPBlockSize;
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL DSPI::getSpeakerModeService(ZAVI_DSP_STATE *state, ZAVI_SPEAKERMODE *mixer,
                                                  ZAVI_SPEAKERMODE *output)
{
    if (!ZAVI_ASSERT(state))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    SystemI *system = nullptr;
    ZAVI_CHECK(systemOfState(state, &system));
    if (mixer)
    {
        *mixer = system->mSpeakerMode;
    }
    if (output)
    {
        if (!ZAVI_ASSERT(system->mOutput))
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        *output = ZAVI_SPEAKERMODE(system->mOutputSpeakerMode);
    }
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL DSPI::getClockService(ZAVI_DSP_STATE *state, unsigned long long *clock, unsigned int *offset,
                                            unsigned int *length)
{
    DSPI *node = fromState(state);
    if (!node)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (clock)
    {
        *clock = node->mJob.clockStart() >> kDSPClockShift;
    }
    if (offset)
    {
        *offset = node->mJob.mOffset;
    }
    if (length)
    {
        *length = node->mJob.mLength;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL DSPI::getUserDataService(ZAVI_DSP_STATE *state, void **userData)
{
    DSPI *node = fromState(state);
    if (!node || !userData)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *userData = node->mUserData;
    return ZAVI_OK;
}

namespace
{
// What a unit asks of the pool is counted as a plug-in's.
constexpr uint32_t kUnitMemoryType = 0x10;
} // namespace

void *ZAVI_CALL DSPI::allocService(unsigned int size, ZAVI_MEMORY_TYPE type, const char *source)
{
    return globalPool()->calloc(size, source, 0, type | kUnitMemoryType);
}

void *ZAVI_CALL DSPI::reallocService(void *pointer, unsigned int size, ZAVI_MEMORY_TYPE type, const char *source)
{
    return globalPool()->realloc(pointer, size, source, 0, type | kUnitMemoryType);
}

void ZAVI_CALL DSPI::freeService(void *pointer, ZAVI_MEMORY_TYPE, const char *source)
{
    globalPool()->free(pointer, source, 0);
}

void DSPI::fillStateFunctions(ZAVI_DSP_STATE_FUNCTIONS *functions)
{
    functions->alloc = allocService;
    functions->realloc = reallocService;
    functions->free = freeService;
    functions->getsamplerate = getSampleRateService;
    functions->getblocksize = getBlockSizeService;
    functions->getspeakermode = getSpeakerModeService;
    functions->getclock = getClockService;
    functions->getlistenerattributes = getListenerAttributes;
    functions->getuserdata = getUserDataService;
}

} // namespace ZAVI
