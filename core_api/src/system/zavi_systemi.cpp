// zavi_systemi.cpp: construction of a system, its creation and validation, the process-wide memory
// entry points, the system and internal callbacks, mixer suspend and the DSP lock.
#include "zavi_systemi.h"

#include "zavi_plugin_factory.h"

#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_globals.h"
#include "../foundation/zavi_os.h"
#include "../foundation/zavi_export.h"

namespace ZAVI
{
namespace
{
constexpr uint32_t kConstructorSeed = 0xDEF5EED1;
} // namespace

// The log, dft and pan entries are set after fillStateFunctions, so the fill cannot overwrite
// them. The dft and pan entries point at members of this same object, so the tables are usable
// only while it lives, and a copied object would point into its source.
SystemServices::SystemServices() : mDSPPanFunctions(SystemI::panServices())
{
    DSPI::fillStateFunctions(&mDSPStateFunctions);
    mDSPStateFunctions.log = PluginFactory::pluginLog;
    mDSPStateFunctions.dft = &mDSPFFTFunctions;
    mDSPFFTFunctions.fftreal = SystemI::fftReal;
    mDSPFFTFunctions.inversefftreal = SystemI::inverseFftReal;
    mDSPStateFunctions.pan = &mDSPPanFunctions;
}

SystemI::SystemI()
{
    setNoDriverGUID(&mDriverGUID);

    // The seed is a constant, so each system starts its random sequence from the same state.
    mRandom.seed(kConstructorSeed);
}

SystemI::~SystemI()
{
    clearReturns();
    mDSPLevelsPool.close();
    mDSPCachePool.close();
}

} // namespace ZAVI

// ---- Creation and the system table ----

namespace ZAVI
{
namespace
{
constexpr uint32_t kPoolAlignment = 256;

// A version packs the major number above bit 16, the minor in bits 8 to 15 and the patch in the
// low 8 bits. 0x00020214 splits into 2, 0x02 and 0x14, which the %x.%02x.%02x formats below print
// as 2.02.14.
uint32_t versionMajor(uint32_t version) { return version >> 16; }
uint32_t versionMinor(uint32_t version) { return (version >> 8) & 0xFF; }
uint32_t versionPatch(uint32_t version) { return version & 0xFF; }

// Frees a system that never entered the table.
void discardSystem(SystemI *system) { ZAVI_DELETE(system); }
} // namespace

// The handle is only compared with the addresses in the global table and is never dereferenced, so
// a stale one ends in ZAVI_ERR_BAD_HANDLE with *system null. With a scope, the system found is
// also locked, and stays so until the scope unlocks or is destroyed; a null scope skips the lock.
ZAVI_RESULT SystemI::validate(ZAVI_SYSTEM *handle, SystemI **system, SystemLockScope *scope)
{
    if (!ZAVI_ASSERT(system))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *system = nullptr;
    SystemI *found = nullptr;
    for (SystemI *candidate : gGlobal->mSystems)
    {
        // Free slots in the table are null, so without the first test a null handle would match
        // one of them.
        if (handle && reinterpret_cast<ZAVI_SYSTEM *>(candidate) == handle)
        {
            found = candidate;
            break;
        }
    }
    if (!found)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    *system = found;
    if (!scope)
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(scope->lock(found));
    return ZAVI_OK;
}

// A scope holds one system at a time, and locking it again before unlock is an internal error.
// mSystem is set only once the lock is held, so after a failure the destructor does not leave a
// lock that was not taken.
ZAVI_RESULT SystemLockScope::lock(SystemI *system)
{
    if (mSystem || !system)
    {
        assertFailed("mSystem == 0 && system != 0", __FILE__, __LINE__, "lockSystem");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    ZAVI_CHECK(system->enterMainUpdateLock());
    mSystem = system;
    return ZAVI_OK;
}

// The handle is looked up after the lock is taken, so the answer describes it as it stands under
// the lock the caller goes on to hold. When the lookup finds nothing, the lock is given up before
// returning, and the caller has nothing to undo.
ZAVI_RESULT SystemLockScope::lockWhileLive(SystemI *system, const void *handle, HandleKind kind, void **object)
{
    if (!system)
    {
        assertFailed("mSystem != 0", __FILE__, __LINE__, "lockOwner");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    ZAVI_CHECK(lock(system));
    *object = handles().find(reinterpret_cast<uintptr_t>(handle), kind);
    if (!*object)
    {
        unlock();
        return ZAVI_ERR_BAD_HANDLE;
    }
    return ZAVI_OK;
}

// mSystem is cleared before the lock is left, so the destructor does not leave it a second time,
// even when leaving fails. Unlocking an empty scope returns ZAVI_OK.
ZAVI_RESULT SystemLockScope::unlock()
{
    SystemI *system = mSystem;
    mSystem = nullptr;
    return system ? system->leaveMainUpdateLock() : ZAVI_OK;
}

SystemLockScope::~SystemLockScope()
{
    // A destructor cannot return a result, so a failure to leave the lock is reported as an
    // assertion. Callers that need the result call unlock themselves first.
    if (mSystem)
    {
        const ZAVI_RESULT result = mSystem->leaveMainUpdateLock();
        if (result != ZAVI_OK)
        {
            assertFailed("result == ZAVI_OK", __FILE__, __LINE__, "~SystemLockScope");
        }
    }
}

} // namespace ZAVI

using namespace ZAVI;

extern "C" ZAVI_RESULT ZAVI_CALL ZAVI_System_Create(ZAVI_SYSTEM **system, unsigned int headerversion)
{
    // The comparison is signed: 0xFFFFFFFF becomes -1 and ranks below any positive version. This
    // check comes before the one on the pointer, so on a mismatch *system is left untouched.
    if (int32_t(headerversion) < int32_t(kOldestHeaderVersion) ||
        int32_t(headerversion) > int32_t(kNewestHeaderVersion))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, nullptr, "ZAVI_System_Create",
                 "Version mismatch. Header version = %x.%02x.%02x. Current version = %x.%02x.%02x. Oldest supported "
                 "version = %x.%02x.%02x. Newest supported version = %x.%02x.%02x.\n",
                 versionMajor(headerversion), versionMinor(headerversion), versionPatch(headerversion),
                 versionMajor(kVersion), versionMinor(kVersion), versionPatch(kVersion),
                 versionMajor(kOldestHeaderVersion), versionMinor(kOldestHeaderVersion),
                 versionPatch(kOldestHeaderVersion), versionMajor(kNewestHeaderVersion),
                 versionMinor(kNewestHeaderVersion), versionPatch(kNewestHeaderVersion));
        return ZAVI_ERR_VERSION_MISMATCH;
    }
    if (!system)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *system = nullptr;

    SystemI *created = ZAVI_NEW(SystemI);
    if (!created)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    int32_t slot = 0;
    // Takes the lowest free slot: with 0 and 1 in use and 2 free, slot stops at 2. The bound is
    // tested first, so the entry past the end is not read. A full table gives the same error as a
    // failed allocation.
    while (slot < kMaxSystems && gGlobal->mSystems[slot])
    {
        slot++;
    }
    if (slot == kMaxSystems)
    {
        discardSystem(created);
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    ZAVI_LOG(ZAVI_DEBUG_LOG, nullptr, "ZAVI_System_Create",
             "Header version = %x.%02x.%02x. Current version = %x.%02x.%02x.\n", versionMajor(headerversion),
             versionMinor(headerversion), versionPatch(headerversion), versionMajor(kVersion), versionMinor(kVersion),
             versionPatch(kVersion));

    // The global reference is taken before the system enters the table, so a failure here only has
    // to free the object and validate can never find it.
    const ZAVI_RESULT result = gGlobal->incRef();
    if (result != ZAVI_OK)
    {
        discardSystem(created);
        return ZAVI_TRACE(result);
    }
    gGlobal->mSystems[slot] = created;
    created->mIndex = slot;
    *system = created->handle();
    return ZAVI_OK;
}

// Chooses where the global pool gets its memory, in one of three ways: a fixed block when poollen
// is not 0, the host's callbacks when useralloc is given, or the defaults when nothing is. It is
// refused while any system is in the table, since memory obtained in one way must not be freed in
// another.
extern "C" ZAVI_RESULT ZAVI_CALL ZAVI_Memory_Initialize(void *poolmem, int poollen,
                                                        ZAVI_MEMORY_ALLOC_CALLBACK useralloc,
                                                        ZAVI_MEMORY_REALLOC_CALLBACK userrealloc,
                                                        ZAVI_MEMORY_FREE_CALLBACK userfree,
                                                        ZAVI_MEMORY_TYPE memtypeflags)
{
    for (SystemI *system : gGlobal->mSystems)
    {
        if (system)
        {
            return ZAVI_ERR_AFTER_INIT;
        }
    }
    // A length of 1000 leaves 232 and is refused, while 1024 passes. 0 passes too and selects the
    // callbacks or the defaults below.
    if (poollen % int(kPoolAlignment) != 0)
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, nullptr, "ZAVI_Memory_Initialize",
                 "Please pass a pool size aligned to a %d byte boundary\n", int(kPoolAlignment));
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Stored before the remaining checks, so that it stays set even when they fail.
    gGlobal->mMemoryTypeMask = memtypeflags;

    MemPool *pool = globalPool();
    if (poollen == 0)
    {
        if (poolmem)
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        if (!useralloc)
        {
            if (userrealloc || userfree)
            {
                return ZAVI_ERR_BAD_PARAMETER;
            }
            pool->mAlloc = MemPool::defaultAlloc;
            pool->mRealloc = MemPool::defaultRealloc;
            pool->mFree = MemPool::defaultFree;
            return ZAVI_OK;
        }
        // An allocator needs its matching free, but userrealloc may be null and is stored as it
        // is.
        if (!userfree)
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
        pool->mAlloc = useralloc;
        pool->mRealloc = userrealloc;
        pool->mFree = userfree;
        return ZAVI_OK;
    }

    // A fixed block excludes callbacks. A negative multiple such as -256 passes the remainder test
    // above and is turned away here by the lower limit of 256.
    if (!poolmem || useralloc || userrealloc || userfree || poollen < int(kPoolAlignment))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_CHECK(pool->init(poolmem, uint32_t(poollen), ZAVI_MEMPOOL_TRACKING, 0));
    // The callbacks are cleared only after the pool has accepted the block; if init fails, this
    // function leaves them as they were.
    pool->mAlloc = nullptr;
    pool->mRealloc = nullptr;
    pool->mFree = nullptr;
    return ZAVI_OK;
}

extern "C" ZAVI_RESULT ZAVI_CALL ZAVI_Memory_GetStats(int *currentalloced, int *maxalloced, ZAVI_BOOL blocking)
{
    // A blocking call first flushes the DSP queue and the deferred unit releases of each
    // initialised system, so that the figures no longer count memory merely waiting to be freed.
    // The scope sits inside the loop, so one system is unlocked before the next is locked. A
    // failed flush returns before either figure is written.
    if (blocking)
    {
        for (SystemI *system : gGlobal->mSystems)
        {
            if (!system || !system->isInitialized())
            {
                continue;
            }
            SystemLockScope scope;
            ZAVI_CHECK(scope.lock(system));
            ZAVI_CHECK(system->flushDSPQueue(true));
            ZAVI_CHECK(system->flushDSPReleaseList());
        }
    }
    if (currentalloced)
    {
        *currentalloced = saturatedInt32(globalPool()->current());
    }
    if (maxalloced)
    {
        *maxalloced = saturatedInt32(globalPool()->peak());
    }
    return ZAVI_OK;
}

// ---- Callbacks and the DSP lock ----

namespace ZAVI
{
ZAVI_RESULT SystemI::setCallback(ZAVI_SYSTEM_CALLBACK callback, uint32_t mask)
{
    mCallback = callback;
    mCallbackMask = mask;
    mThreads.callback = callback;
    mThreads.callbackMask = mask;
    // The user data is copied as it stands at this call, here and in the global record below,
    // whereas callSystemCallback reads mUserData at the moment it fires.
    mThreads.userData = mUserData;
    // The process-wide callback serves failures outside any system: the latest call wins.
    gGlobal->mCallback = callback;
    gGlobal->mCallbackMask = mask;
    gGlobal->mUserData = mUserData;
    return ZAVI_OK;
}

void SystemI::callSystemCallback(uint32_t type, void *data1, void *data2)
{
    if (wantsCallback(type))
    {
        // What the host's callback returns is dropped, so it cannot fail the operation that
        // reported the event.
        mCallback(handle(), type, data1, data2, mUserData);
    }
}

// The system has exactly one internal callback, number 0.
ZAVI_RESULT SystemI::setInternalCallback(SystemI *system, int32_t index, InternalCallback callback, void *userData)
{
    if (!system || index != 0)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // callInternalCallback holds the same lock for the whole call, so the callback and its user
    // data change together, and this waits for a call in progress to finish.
    SystemCritScope scope(system, Lock::InternalCallback);
    system->setInternal(callback, userData);
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::callInternalCallback(uint32_t type, void *data1, uintptr_t data2)
{
    SystemCritScope scope(this, Lock::InternalCallback);
    ZAVI_CHECK(callInternal(this, type, data1, data2));
    return ZAVI_OK;
}

} // namespace ZAVI

// ---- Mixer suspend ----

namespace ZAVI
{
ZAVI_RESULT SystemI::mixerSuspend()
{
    if (!mInitialized || mSuspended)
    {
        return ZAVI_OK;
    }
    ZAVI_LOG(ZAVI_DEBUG_LOG, "SystemI", "mixerSuspend", "Suspending output.\n");
    // The flag is set only once the output has stopped, so after a failure mixerSuspend can be
    // called again and will try again.
    ZAVI_CHECK(suspendOutput(true));
    mSuspended = true;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::mixerResume()
{
    if (!mInitialized || !mSuspended)
    {
        return ZAVI_OK;
    }
    ZAVI_LOG(ZAVI_DEBUG_LOG, "SystemI", "mixerResume", "Resuming output.\n");
    // The flag is cleared before the output restarts, the reverse of the order in mixerSuspend, so
    // nothing the restarted output runs finds the system still marked as suspended.
    mSuspended = false;
    ZAVI_CHECK(suspendOutput(false));
    return ZAVI_OK;
}
} // namespace ZAVI

// The versioned names of the functions above.
ZAVI_VERSIONED_ALIAS(System_Create)
ZAVI_VERSIONED_ALIAS(Memory_Initialize)
ZAVI_VERSIONED_ALIAS(Memory_GetStats)
