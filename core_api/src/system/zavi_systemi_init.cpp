// zavi_systemi_init.cpp: turning a created system into a running one, and taking it down again.
// Every failure of init after the locks exist runs the close sequence, so that a failed init
// leaves an uninitialised system that may be initialised again.
#include "zavi_systemi.h"

#include "../channel/zavi_channelgroupi.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_globals.h"
#include "../foundation/zavi_memtrack.h"
#include "../foundation/zavi_os.h"
#include "../sound/zavi_soundgroupi.h"

namespace ZAVI
{
namespace
{
constexpr uint32_t kLevelsPoolBytes = 0x40000;
constexpr uint32_t kCachePoolBytes = 8192;
constexpr uint32_t kRandomSeedMix = 0x9E3779B9;
constexpr uint32_t kStreamThreadPeriodMs = 10;
constexpr uint32_t kNonBlockingPollMs = 2;
constexpr char kMasterName[] = "ZAVI master";

constexpr ZAVI_REVERB_PROPERTIES kReverbOff = {1000, 7, 11, 5000, 100, 100, 100, 250, 0, 20, 96, -80};

// Closes one of the mixer's pools; what is still allocated from it then was not given back by
// its owner.
void closePool(MemPool &pool, const char *name)
{
    if (const uint64_t remaining = pool.current())
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, "SystemI", "closeInternal", "%s not cleaned up properly!. %d bytes remaining.\n",
                 name, int(saturatedInt32(remaining)));
    }
    pool.close();
}

} // namespace

// ---- init ----

ZAVI_RESULT SystemI::init(int32_t maxChannels, uint32_t flags, void *extraDriverData)
{
    if (uint32_t(maxChannels) > uint32_t(kMaxChannels))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (mInitialized)
    {
        return ZAVI_ERR_AFTER_INIT;
    }
    ZAVI_LOG(ZAVI_DEBUG_LOG, "SystemI", "init", "Initialize version=%X (%d), maxchannels=%d, flags=0x%08X\n", kVersion,
             kBuildNumber, maxChannels, flags);

    if (flags & ZAVI_INIT_MEMORY_TRACKING)
    {
        ZAVI_CHECK(gGlobal->mMemoryTracker->enable());
    }
    // The system owns what init allocates on this thread; the previous owner comes back on
    // every return.
    TrackingOwnerScope owner(reinterpret_cast<uint64_t>(this), false);

    ZAVI_CHECK(createLocks());

    mFlags = flags;
    if (flags & ZAVI_INIT_PROFILE_ALL)
    {
        mFlags |= ZAVI_INIT_PROFILE_ENABLE;
    }
    mRandom.seed(mAdvancedSettings.randomSeed ^ kRandomSeedMix);
    for (std::atomic<uint64_t> &usage : mFiles.bytesRead)
    {
        usage.store(0);
    }

    const ZAVI_SPEAKERMODE entryMode = mSpeakerMode;
    const int32_t entryChannels = mSpeakerModeChannels;
    const ZAVI_RESULT result = initInternal(maxChannels, extraDriverData);
    if (result != ZAVI_OK && !mInitialized)
    {
        mSpeakerMode = entryMode;
        mSpeakerModeChannels = entryChannels;
        closeInternal(true);
    }
    return result;
}

// Init from step 6 on; any failure is undone by the caller.
ZAVI_RESULT SystemI::initInternal(int32_t maxChannels, void *extraDriverData)
{
    ZAVI_CHECK(setOutputInternal(mOutputType, mOutputHandle));
    ZAVI_CHECK(createSoftwareOutput());

    clearQueue();
    ZAVI_CHECK(mJobList.init(this, DSPJobList::kSystemCapacity, DSPJobList::kSystemGrowth));
    ZAVI_CHECK(createConnectionPool(maxChannels));
    ZAVI_CHECK(mDSPLevelsPool.init(nullptr, kLevelsPoolBytes, ZAVI_MEMPOOL_OWN_LOCK, 0));
    ZAVI_CHECK(mDSPCachePool.init(nullptr, kCachePoolBytes, ZAVI_MEMPOOL_OWN_LOCK, 0));
    ZAVI_CHECK(initSpeakerLayouts());

    // The driver's identity is only informative here: without it the GUID stays all ones.
    getDriverGUID(mDriver, &mDriverGUID);

    ZAVI_CHECK(initOutputDriver(extraDriverData));
    ZAVI_CHECK(setSpeakerMode(mSpeakerMode, mSpeakerModeChannels));
    settleMixFormat(true);

    if (outputRate() != mOutputRate)
    {
        ZAVI_LOG(ZAVI_DEBUG_LOG, "SystemI", "init", "Output requires a sample rate of %dHz, resampling will occur.\n",
                 outputRate());
        ZAVI_CHECK(createOutputResampler());
    }
    if (outputIsBuffered())
    {
        ZAVI_CHECK(createOutputRingBuffer(mOutputBlocks, mOutputAdditionalBlocks));
    }

    ZAVI_CHECK(createChannelGroupInternal(kMasterName, &mMasterChannelGroup, true));
    ZAVI_CHECK(createMasterSoundGroup());
    ZAVI_CHECK(initSoftwareOutput(maxChannels));

    mDSPBuffers.configure(&mDSPLevelsPool, uint32_t(std::max(mSpeakerModeChannels, 2)), mDSPBlockSize,
                          mAdvancedSettings.DSPBufferPoolSize);
    ZAVI_CHECK(allocateDSPBuffers());
    ZAVI_CHECK(initDownMix());
    ZAVI_CHECK(createChannelBlock(maxChannels));

    if (!mStreamThreadStarted && !(mFlags & ZAVI_INIT_STREAM_FROM_UPDATE))
    {
        ZAVI_CHECK(startStreamThread());
        mStreamThreadStarted = true;
    }

    ZAVI_CHECK(registerCodecPools());
    for (ZAVI_REVERB_PROPERTIES &properties : mReverbProperties)
    {
        properties = kReverbOff;
    }
    if (mFlags & ZAVI_INIT_PROFILE_ENABLE)
    {
        ZAVI_CHECK(startProfiler(this, mAdvancedSettings.profilePort));
    }
    ZAVI_CHECK(initReturnMap());

    initFFTList();
    ZAVI_CHECK(startOutput());
    mInitialized = true;
    return ZAVI_OK;
}

// ---- close and release ----

ZAVI_RESULT SystemI::close()
{
    if (mSuspended)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, "SystemI", "close", "Cannot close System while suspended.\n");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (!mInitialized)
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(closeInternal(false));
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::release()
{
    if (mInitialized)
    {
        if (mSuspended)
        {
            ZAVI_LOG(ZAVI_DEBUG_WARNING, "SystemI", "close", "Cannot close System while suspended.\n");
            return ZAVI_TRACE(ZAVI_ERR_INTERNAL_ERROR);
        }
        ZAVI_CHECK(closeInternal(false));
    }
    releaseOutput();
    ZAVI_CHECK(releasePluginFactory());
    ZAVI_CHECK(gGlobal->decRef());
    gGlobal->mSystems[mIndex] = nullptr;
    SystemI *self = this;
    ZAVI_DELETE(self);
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::closeInternal(bool afterFailedInit)
{
    settleBeforeClose();
    ZAVI_CHECK(releaseRecordDrivers());
    ZAVI_CHECK(closeChannels());
    settleGraph();

    ZAVI_CHECK(stopEngineThreads());
    ZAVI_CHECK(releaseScene());
    ZAVI_CHECK(releaseOutputChain(afterFailedInit));
    if (!afterFailedInit)
    {
        ZAVI_CHECK(releaseFactoryAndLayouts());
    }
    ZAVI_CHECK(releaseMixerMemory());

    freeLocks();
    releaseFFTs();
    closeGeometry();

    mInitialized = false;
    settleMixFormat(false);
    ZAVI_LOG(ZAVI_DEBUG_LOG, "SystemI", "closeInternal", "Closed.\n");
    return ZAVI_OK;
}

// ---- The steps of close ----

void SystemI::settleGraph()
{
    flushDSPQueue(true);
    updateInternal(false);
}

void SystemI::settleBeforeClose()
{
    // A background open or seek of one of this system's sounds builds with what the close takes
    // down: the queued ones are served and the running one ends before anything goes.
    while (holdsNonBlockingRequests())
    {
        ZAVI_OS_Time_Sleep(kNonBlockingPollMs);
    }
    // One last update, so that the mixer sees a settled graph.
    SystemLockScope scope;
    const ZAVI_RESULT locked = scope.lock(this);
    if (locked != ZAVI_OK)
    {
        ZAVI_TRACE(locked);
    }
    updateInternal(false);
}

ZAVI_RESULT SystemI::stopEngineThreads()
{
    if (mStreamThreadStarted)
    {
        ZAVI_CHECK(stopStreamThread());
        mStreamThreadStarted = false;
        for (int index : {Lock::StreamVoices, Lock::StreamUpdate, Lock::StreamList})
        {
            freeLock(index);
        }
    }
    stopOutput();
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::releaseScene()
{
    // No engine thread reads a song any more; its channels, units and sounds go while the pools
    // and groups they stand on are still there.
    mTenants.releaseAll();
    ZAVI_CHECK(releaseObject3DHandles());
    ZAVI_CHECK(stopProfiler());

    if (mMasterChannelGroup)
    {
        ZAVI_CHECK(mMasterChannelGroup->releaseInternal(true));
        mMasterChannelGroup = nullptr;
    }
    freeReleasedGroups();
    if (mMasterSoundGroup)
    {
        ZAVI_CHECK(mMasterSoundGroup->releaseInternal());
        mMasterSoundGroup = nullptr;
    }
    return releaseReverbs();
}

ZAVI_RESULT SystemI::releaseOutputChain(bool afterFailedInit)
{
    if (afterFailedInit)
    {
        closeOutput();
    }
    else
    {
        releaseOutput();
    }
    ZAVI_CHECK(releaseDownMix());
    ZAVI_CHECK(releaseOutputResampler());
    releaseOutputRingBuffer();
    releaseSoftwareOutput();
    for (int32_t kind = 0; kind < kCodecPoolKinds; kind++)
    {
        ZAVI_CHECK(DSPCodecPoolRelease(kind));
    }
    releaseChannelBlock();
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::releaseFactoryAndLayouts()
{
    ZAVI_CHECK(releaseSpeakerLayouts());
    // The queue's last records and the deferred releases still read the factory's descriptions:
    // they run before it goes.
    settleGraph();
    flushDSPReleaseList();
    ZAVI_CHECK(releasePluginFactory());
    settleGraph();
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::releaseMixerMemory()
{
    mJobList.close();
    ZAVI_CHECK(releaseDSPBuffers());
    flushDSPQueue(true);
    ZAVI_CHECK(flushDSPReleaseList());
    ZAVI_CHECK(closeConnectionPool());
    closePool(mDSPCachePool, "mDSPCachePool");
    closePool(mDSPLevelsPool, "mDSPLevelsPool");
    releaseFadePoints();
    clearReturns();
    return ZAVI_OK;
}

} // namespace ZAVI

namespace ZAVI
{
ZAVI_RESULT SystemI::startStreamThread()
{
    mThreads.system = this;
    mThreads.handle = handle();
    ZAVI_CHECK(mStreamThread.initThread("ZAVI stream thread", streamThreadCallback, this, ZAVI_THREAD_TYPE_STREAM,
                                        false, kStreamThreadPeriodMs, &mThreads, true));
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::stopStreamThread()
{
    ZAVI_CHECK(mStreamThread.closeThread());
    return ZAVI_OK;
}

// The master sound group takes every sound that names no other group.
ZAVI_RESULT SystemI::createMasterSoundGroup()
{
    SoundGroupI *group = nullptr;
    ZAVI_CHECK(SoundGroupI::create(this, kMasterName, &group));
    mMasterSoundGroup = group;
    return ZAVI_OK;
}
} // namespace ZAVI
