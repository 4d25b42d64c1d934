// zavi_systemi_record.cpp: recording control. The system keeps a cache of the output's capture
// devices, found again across enumerations by their GUID, and decides which driver records into
// which sound; moving the captured audio is the output's (zavi_output_record.cpp), once a mixed
// block, under Lock::Recording.
#include "zavi_systemi.h"

#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_os.h"
#include "../foundation/zavi_string.h"
#include "../output/zavi_outputi.h"
#include "../sound/zavi_soundi.h"

#include <cstring>

namespace ZAVI
{
namespace
{
// Entries the driver table gains each time it is full: the capacity goes 0, 8, 16 and so on.
constexpr int32_t kRecordDriverGrowth = 8;
constexpr int32_t kRecordNameBytes = 256;
constexpr int32_t kDefaultRecordRate = 48000;

bool isNullGUID(const ZAVI_GUID &guid)
{
    static const ZAVI_GUID kNull = {};
    return std::memcmp(&guid, &kNull, sizeof(ZAVI_GUID)) == 0;
}

// What a device reports, completed: no channels and no mode is mono; one gives the other.
void completeFormat(int32_t *channels, ZAVI_SPEAKERMODE *mode, int32_t *rate)
{
    // A channel count and a mode that are both given are kept as they are, even if they disagree.
    // With 0 channels and a set mode the count follows the mode; with 2 channels and the default
    // mode the mode follows the count.
    if (*channels == 0)
    {
        if (*mode == ZAVI_SPEAKERMODE_DEFAULT)
        {
            *mode = ZAVI_SPEAKERMODE_MONO;
            *channels = 1;
        }
        else
        {
            *channels = channelsFromSpeakerMode(*mode);
        }
    }
    else if (*mode == ZAVI_SPEAKERMODE_DEFAULT)
    {
        *mode = speakerModeFromChannels(*channels);
    }
    if (*rate == 0)
    {
        *rate = kDefaultRecordRate;
    }
}

ZAVI_RESULT invalidDriver(const char *method)
{
    ZAVI_LOG(ZAVI_DEBUG_ERROR, "SystemI", method, "Invalid driver ID.\n");
    return ZAVI_ERR_BAD_PARAMETER;
}

// The record was constructed with placement new in pool memory, so its destructor is called by
// hand before the memory goes back to the pool.
void freeRecord(RecordInfo *record)
{
    record->~RecordInfo();
    ZAVI_Memory_Free(record);
}

// The entry keeps its copy of the name while the driver keeps its name.
ZAVI_RESULT keepDriverName(RecordDriver *entry, const char *name)
{
    // An unchanged name keeps its pointer and costs no allocation, which is the usual case when a
    // known device is enumerated again.
    if (entry->name && std::strcmp(entry->name, name) != 0)
    {
        ZAVI_Memory_Free(entry->name);
        // Cleared before the copy is made: if the copy fails, the entry holds no name rather than
        // a freed one.
        entry->name = nullptr;
    }
    if (!entry->name)
    {
        entry->name = ZAVI_strdup(name);
        if (!entry->name)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
    }
    return ZAVI_OK;
}
} // namespace

// ---- The driver table ----

void RecordDriverTable::disconnectAll()
{
    // Both bits go: a driver that was the default and is now unplugged must not stay the default.
    for (int32_t i = 0; i < mCount; i++)
    {
        // The entries themselves stay, with their recordings and their place in the table, so a
        // driver number the host holds goes on meaning the same device after it is unplugged.
        mDrivers[i].state &= ~(ZAVI_DRIVER_STATE_CONNECTED | ZAVI_DRIVER_STATE_DEFAULT);
    }
    mConnected = 0;
}

// Finds the entry of this GUID or appends a zeroed one, into which the caller must write the GUID,
// or the next search will not find it. Appending may move the whole array, so pointers and
// references to entries taken earlier are invalid after this call.
ZAVI_RESULT RecordDriverTable::entryFor(const ZAVI_GUID &guid, RecordDriver **entry)
{
    for (int32_t i = 0; i < mCount; i++)
    {
        if (std::memcmp(&mDrivers[i].guid, &guid, sizeof(ZAVI_GUID)) == 0)
        {
            *entry = &mDrivers[i];
            return ZAVI_OK;
        }
    }
    if (mCount == mCapacity)
    {
        const int32_t capacity = mCapacity + kRecordDriverGrowth;
        void *grown = globalPool()->realloc(mDrivers, uint32_t(capacity * sizeof(RecordDriver)), __FILE__, __LINE__);
        if (!grown)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        mDrivers = static_cast<RecordDriver *>(grown);
        // Only the added part is cleared. The zeros matter: keepDriverName takes a null name as
        // not yet copied, and a null recordInfo means that the device is not recording.
        std::memset(mDrivers + mCapacity, 0, kRecordDriverGrowth * sizeof(RecordDriver));
        mCapacity = capacity;
    }
    *entry = &mDrivers[mCount++];
    return ZAVI_OK;
}

// Makes room for exactly count saved recordings, after dropping those of an earlier save. A count
// of 0 leaves no array at all.
ZAVI_RESULT RecordDriverTable::reserveSaved(int32_t count)
{
    dropSaved();
    if (count > 0)
    {
        mSaved = static_cast<SavedRecording *>(
            globalPool()->calloc(uint32_t(count * sizeof(SavedRecording)), __FILE__, __LINE__));
        if (!mSaved)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
    }
    return ZAVI_OK;
}

void RecordDriverTable::dropSaved()
{
    ZAVI_Memory_Free(mSaved);
    mSaved = nullptr;
    mSavedCount = 0;
}

// Frees the names and the table but not the recordings that entries may still point to, so these
// have to be stopped first.
void RecordDriverTable::release()
{
    for (int32_t i = 0; i < mCount; i++)
    {
        ZAVI_Memory_Free(mDrivers[i].name);
        mDrivers[i].name = nullptr;
    }
    ZAVI_Memory_Free(mDrivers);
    mDrivers = nullptr;
    mCount = 0;
    mConnected = 0;
    mCapacity = 0;
    mListChanged = false;
    dropSaved();
}

// ---- The driver cache ----

ZAVI_RESULT SystemI::updateRecordCache()
{
    if (!mInitialized)
    {
        return ZAVI_ERR_NO_INIT_OR_DRIVER;
    }
    if (mSuspended)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, "SystemI", "updateRecordCache", "Cannot call into record API while suspended.\n");
        return ZAVI_ERR_RECORD_DISCONNECTED;
    }
    const ZAVI_OUTPUT_DESCRIPTION_EX &description = mOutput->mDescription;
    int numDrivers = 0;
    int enumerationChanged = 0;
    if (description.record_getnumdrivers)
    {
        // Without a new enumeration the count stays equal to the connected one, and the comparison
        // below ends the call early. The output is therefore asked only when recordEnumerationDue
        // allows it, however often the host queries.
        numDrivers = mRecordDrivers.connected();
        uint32_t now = 0;
        ZAVI_OS_Time_GetMs(&now);
        if (recordEnumerationDue(now))
        {
            ZAVI_CHECK(description.record_getnumdrivers(mOutput->state(), &numDrivers, &enumerationChanged));
        }
    }
    // Either sign is enough. A count going from 3 to 2 shows by itself; one device swapped for
    // another leaves it at 3, and only the output's changed flag tells.
    if (!enumerationChanged && numDrivers == mRecordDrivers.connected())
    {
        return ZAVI_OK;
    }

    ZAVI_LOG(ZAVI_DEBUG_LOG, "SystemI", "updateRecordCache", "Enumerating %d record drivers\n", numDrivers);
    // The mixer walks the table for its recordings under the same lock.
    SystemCritScope recording(this, Lock::Recording);
    // All devices count as unplugged from here; the loop below marks those that it finds again as
    // connected.
    mRecordDrivers.disconnectAll();

    for (int32_t index = 0; index < numDrivers; index++)
    {
        if (!description.record_getdriverinfo)
        {
            assertFailed("mOutput->mDescription.record_getdriverinfo", __FILE__, __LINE__, "updateRecordCache");
            return ZAVI_ERR_NOT_IMPLEMENTED;
        }
        char name[kRecordNameBytes] = {};
        ZAVI_GUID guid = {};
        int rate = 0;
        ZAVI_SPEAKERMODE mode = ZAVI_SPEAKERMODE_DEFAULT;
        int channels = 0;
        // A failed query is only logged, and what it left unset keeps the defaults above. The
        // device is still listed if its GUID was filled in.
        if (description.record_getdriverinfo(mOutput->state(), index, name, kRecordNameBytes, &guid, &rate, &mode,
                                             &channels) != ZAVI_OK)
        {
            ZAVI_LOG(ZAVI_DEBUG_WARNING, "SystemI", "updateRecordCache",
                     "%d. Could not query record driver information, values may be incomplete.\n", int(index));
        }
        // Terminates the name even if the output filled the whole buffer, before it is logged and
        // copied as a string.
        name[kRecordNameBytes - 1] = 0;
        ZAVI_LOG(ZAVI_DEBUG_LOG, "SystemI", "updateRecordCache", "%d. Found record driver: '%s'\n", int(index), name);
        // The GUID is the only key of an entry: devices without one would all share a single entry
        // and overwrite each other there.
        if (isNullGUID(guid))
        {
            assertFailed("memcmp(&guid, &nullGUID, sizeof(ZAVI_GUID)) != 0", __FILE__, __LINE__, "updateRecordCache");
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        int32_t count = channels;
        int32_t driverRate = rate;
        completeFormat(&count, &mode, &driverRate);

        RecordDriver *entry = nullptr;
        ZAVI_CHECK(mRecordDrivers.entryFor(guid, &entry));
        ZAVI_CHECK(keepDriverName(entry, name));
        entry->guid = guid;
        // The output's own number for the device, which can differ from its place in the table. If
        // A is entry 0 and B entry 1 and A is unplugged, B may be enumerated as 0: entry 1 then
        // holds index 0.
        entry->index = index;
        entry->rate = driverRate;
        entry->speakerMode = mode;
        entry->channels = count;
        // The device that the output lists first is the default one.
        entry->state =
            index == 0 ? (ZAVI_DRIVER_STATE_CONNECTED | ZAVI_DRIVER_STATE_DEFAULT) : ZAVI_DRIVER_STATE_CONNECTED;
        mRecordDrivers.noteConnected();
    }
    mRecordDrivers.noteListChanged();
    return ZAVI_OK;
}

// ---- Queries ----

ZAVI_RESULT SystemI::getRecordNumDrivers(int32_t *drivers, int32_t *connected)
{
    ZAVI_CHECK(updateRecordCache());
    // The first number includes unplugged devices that the table still remembers, and it is the
    // bound for driver numbers. With three devices seen and one unplugged the results are 3 and 2.
    if (drivers)
    {
        *drivers = mRecordDrivers.count();
    }
    if (connected)
    {
        *connected = mRecordDrivers.connected();
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getRecordDriverInfo(int32_t driver, char *name, int32_t nameLength, ZAVI_GUID *guid, int32_t *rate,
                                         ZAVI_SPEAKERMODE *speakerMode, int32_t *channels, ZAVI_DRIVER_STATE *state)
{
    ZAVI_CHECK(updateRecordCache());
    if (!mRecordDrivers.contains(driver))
    {
        return invalidDriver("getRecordDriverInfo");
    }
    const RecordDriver &entry = mRecordDrivers[driver];
    if (name && nameLength > 0)
    {
        ZAVI_strcpy_safe(name, entry.name ? entry.name : "", nameLength);
    }
    if (guid)
    {
        *guid = entry.guid;
    }
    if (rate)
    {
        *rate = entry.rate;
    }
    if (speakerMode)
    {
        *speakerMode = entry.speakerMode;
    }
    if (channels)
    {
        *channels = entry.channels;
    }
    if (state)
    {
        *state = entry.state;
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getRecordPosition(int32_t driver, unsigned int *position)
{
    ZAVI_CHECK(updateRecordCache());
    if (!mRecordDrivers.contains(driver))
    {
        return invalidDriver("getRecordPosition");
    }
    const RecordDriver &entry = mRecordDrivers[driver];
    if (position)
    {
        SystemCritScope recording(this, Lock::Recording);
        *position = entry.recordInfo ? entry.recordInfo->recordPosition : 0;
    }
    // An unplugged device gives an error, but the position has been written by then, so the host
    // can still read how far the recording came.
    return (entry.state & ZAVI_DRIVER_STATE_CONNECTED) ? ZAVI_OK : ZAVI_ERR_RECORD_DISCONNECTED;
}

ZAVI_RESULT SystemI::isRecording(int32_t driver, bool *recording)
{
    ZAVI_CHECK(updateRecordCache());
    if (!mRecordDrivers.contains(driver))
    {
        return invalidDriver("isRecording");
    }
    const RecordDriver &entry = mRecordDrivers[driver];
    if (recording)
    {
        *recording = entry.recordInfo != nullptr;
    }
    return (entry.state & ZAVI_DRIVER_STATE_CONNECTED) ? ZAVI_OK : ZAVI_ERR_RECORD_DISCONNECTED;
}

// ---- Start and stop ----

ZAVI_RESULT SystemI::recordStart(int32_t driver, SoundI *sound, uint32_t startPosition, bool loop)
{
    ZAVI_CHECK(updateRecordCache());
    if (!mRecordDrivers.contains(driver))
    {
        return invalidDriver("recordStart");
    }
    if (!sound || (sound->mMode & ZAVI_CREATESTREAM) || sound->mLength == 0 || sound->isStream())
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, "SystemI", "recordStart",
                 "Invalid sound, must be an ZAVI::Sound with positive length created as ZAVI_CREATESAMPLE.\n");
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // The reference is taken only after updateRecordCache, which can grow the table and move its
    // entries.
    RecordDriver &entry = mRecordDrivers[driver];
    if (!(entry.state & ZAVI_DRIVER_STATE_CONNECTED))
    {
        return ZAVI_ERR_RECORD_DISCONNECTED;
    }
    // A recording already running on this device is ended first; the entry has room for one, and a
    // start replaces it.
    ZAVI_CHECK(recordStopInternal(driver));

    void *memory = globalPool()->calloc(sizeof(RecordInfo), __FILE__, __LINE__);
    if (!memory)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    RecordInfo *record = new (memory) RecordInfo();
    // The output is given its own device number, not the table's.
    record->id = entry.index;
    record->guid = entry.guid;
    record->format = ZAVI_SOUND_FORMAT(sound->mFormat);
    // Format, rate and channels are those of the sound being filled, not those that the device
    // reported.
    record->rate = int(sound->mDefaultFrequency);
    record->channels = sound->mChannels;
    record->length = sound->mLength;
    record->loop = loop;
    // A start at or past the end begins at 0: with a length of 48000, position 47999 is kept and
    // 48000 becomes 0.
    record->recordPosition = startPosition < sound->mLength ? startPosition : 0;
    record->sound = sound;

    // The mixer sees the recording once the entry holds it. Starting and stopping make and free
    // units, which takes the mixer's own locks: Lock::Recording is not held meanwhile, so that the
    // mixer, which takes Lock::Recording inside its block, never waits on it the other way round.
    const ZAVI_RESULT result = mOutput->recordStart(record);
    if (result != ZAVI_OK)
    {
        // Lets the output take down whatever the failed start had already made. The entry never
        // held the record, so the mixer cannot be using it, and the host receives the error of the
        // start.
        mOutput->recordStop(record);
        freeRecord(record);
        return ZAVI_TRACE(result);
    }
    SystemCritScope recording(this, Lock::Recording);
    entry.recordInfo = record;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::recordStop(int32_t driver)
{
    ZAVI_CHECK(updateRecordCache());
    if (!mRecordDrivers.contains(driver))
    {
        return invalidDriver("recordStop");
    }
    // The connected state is not asked for, so a recording whose device was unplugged can still be
    // stopped.
    return recordStopInternal(driver);
}

ZAVI_RESULT SystemI::recordStopInternal(int32_t driver)
{
    if (!mRecordDrivers.contains(driver))
    {
        return invalidDriver("recordStop");
    }
    RecordDriver &entry = mRecordDrivers[driver];
    RecordInfo *record = nullptr;
    {
        // The mixer updates recordings with this lock held. Once it is taken here no update is
        // running, and with the pointer cleared the next walk no longer finds the record, which
        // can then be stopped and freed without the lock.
        SystemCritScope recording(this, Lock::Recording);
        record = entry.recordInfo;
        entry.recordInfo = nullptr;
    }
    // Stopping a device that is not recording succeeds, so callers need not check first.
    if (!record)
    {
        return ZAVI_OK;
    }
    // Outside Lock::Recording, as at the start; a stop that fails leaves the recording in place.
    const ZAVI_RESULT result = mOutput->recordStop(record);
    if (result != ZAVI_OK)
    {
        SystemCritScope recording(this, Lock::Recording);
        entry.recordInfo = record;
        return ZAVI_TRACE(result);
    }
    freeRecord(record);
    return ZAVI_OK;
}

// ---- The mixer's walk, the update, the driver restart and close ----

ZAVI_RESULT SystemI::updateRecordDrivers()
{
    {
        SystemCritScope recording(this, Lock::Recording);
        for (int32_t i = 0; i < mRecordDrivers.count(); i++)
        {
            if (RecordInfo *record = mRecordDrivers[i].recordInfo)
            {
                ZAVI_CHECK(mOutput->recordUpdate(record));
            }
        }
    }
    if (!wantsCallback(ZAVI_CALLBACK_RECORD_POSITION))
    {
        return ZAVI_OK;
    }
    // The host hears of each moved recording outside Lock::Recording: a callback that stops a
    // recording takes that lock itself.
    for (int32_t i = 0;; i++)
    {
        // Copies for the callback: once the lock is left, the record may be stopped and freed.
        ZAVI_SOUND *sound = nullptr;
        uint32_t position = 0;
        {
            SystemCritScope recording(this, Lock::Recording);
            // The bound is read again in each round, as a callback may have changed the table.
            if (i >= mRecordDrivers.count())
            {
                break;
            }
            RecordInfo *record = mRecordDrivers[i].recordInfo;
            if (!record || !record->positionMoved)
            {
                continue;
            }
            // Cleared under the lock and before the callback, so that a move during the callback
            // is reported by a later walk.
            record->positionMoved = false;
            sound = record->sound->handle();
            position = record->recordPosition;
        }
        ZAVI_CHECK(enterUserCallback(true));
        // The position travels as the pointer's value, not as an address: position 4800 arrives as
        // a pointer whose integer value is 4800.
        mCallback(handle(), ZAVI_CALLBACK_RECORD_POSITION, sound, reinterpret_cast<void *>(uintptr_t(position)),
                  mUserData);
        ZAVI_CHECK(leaveUserCallback());
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::updateRecordings(bool deviceWorkAllowed)
{
    for (int32_t i = 0; i < mRecordDrivers.count(); i++)
    {
        bool stopped = false;
        {
            SystemCritScope recording(this, Lock::Recording);
            // Only the flag is read under the lock; the stop itself has to run after the scope
            // ends, because it calls into the output.
            stopped = mRecordDrivers[i].recordInfo && mRecordDrivers[i].recordInfo->stopped;
        }
        if (stopped)
        {
            ZAVI_CHECK(recordStopInternal(i));
        }
    }
    if (deviceWorkAllowed && wantsCallback(ZAVI_CALLBACK_RECORD_LIST_CHANGED))
    {
        const ZAVI_RESULT result = updateRecordCache();
        // A device that could not be initialised for recording does not fail the system's update;
        // the list is simply asked for again at a later one.
        if (result != ZAVI_OK && result != ZAVI_ERR_RECORD_INIT)
        {
            return ZAVI_TRACE(result);
        }
        // The mark may also come from a query the host made since the last update, so such a
        // change is reported here too.
        if (result == ZAVI_OK && mRecordDrivers.takeListChanged())
        {
            callSystemCallback(ZAVI_CALLBACK_RECORD_LIST_CHANGED, nullptr, nullptr);
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::saveRecordings()
{
    int32_t count = 0;
    for (int32_t i = 0; i < mRecordDrivers.count(); i++)
    {
        // This condition has to match the one that guards keep below, since the array is reserved
        // for exactly this count.
        count += (mRecordDrivers[i].recordInfo && (mRecordDrivers[i].state & ZAVI_DRIVER_STATE_CONNECTED)) ? 1 : 0;
    }
    ZAVI_CHECK(mRecordDrivers.reserveSaved(count));
    for (int32_t i = 0; i < mRecordDrivers.count(); i++)
    {
        const RecordDriver &entry = mRecordDrivers[i];
        if (!entry.recordInfo)
        {
            continue;
        }
        if (entry.state & ZAVI_DRIVER_STATE_CONNECTED)
        {
            // Saved before the stop, which frees the record. A recording on an unplugged device is
            // stopped without being saved.
            mRecordDrivers.keep(
                {entry.guid, entry.recordInfo->sound, entry.recordInfo->recordPosition, entry.recordInfo->loop});
        }
        ZAVI_CHECK(recordStopInternal(i));
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::restartRecordings()
{
    ZAVI_RESULT result = ZAVI_OK;
    for (int32_t s = 0; s < mRecordDrivers.savedCount() && result == ZAVI_OK; s++)
    {
        const SavedRecording &saved = mRecordDrivers.saved(s);
        // Devices are matched by GUID, since their numbers may have changed meanwhile. The table
        // must already be filled, as nothing is enumerated before this search. A saved recording
        // whose device is gone is skipped without an error.
        for (int32_t i = 0; i < mRecordDrivers.count(); i++)
        {
            const RecordDriver &entry = mRecordDrivers[i];
            if ((entry.state & ZAVI_DRIVER_STATE_CONNECTED) &&
                std::memcmp(&entry.guid, &saved.guid, sizeof(ZAVI_GUID)) == 0)
            {
                result = recordStart(i, saved.sound, saved.position, saved.loop != 0);
                // Leaving at once also matters for entry: recordStart may enumerate and move the
                // table, after which the reference must not be used.
                break;
            }
        }
    }
    // Dropped in every case: after a failed restart the remaining saved recordings are not tried
    // again.
    mRecordDrivers.dropSaved();
    return result == ZAVI_OK ? ZAVI_OK : ZAVI_TRACE(result);
}

ZAVI_RESULT SystemI::releaseRecordDrivers()
{
    for (int32_t i = 0; i < mRecordDrivers.count(); i++)
    {
        // The stops come first and take the lock themselves; a failed one returns here with the
        // table still in place.
        ZAVI_CHECK(recordStopInternal(i));
    }
    SystemCritScope recording(this, Lock::Recording);
    releaseRecordTable();
    return ZAVI_OK;
}

// Sound release and the like: every recording into the sound stops.
ZAVI_RESULT SystemI::stopRecordingsInto(SoundI *sound)
{
    for (int32_t i = 0; i < mRecordDrivers.count(); i++)
    {
        // The search goes on after a match, as several devices may record into the same sound.
        if (mRecordDrivers[i].recordInfo && mRecordDrivers[i].recordInfo->sound == sound)
        {
            // On a failure the recording still points to the sound, so the caller must not free it
            // then.
            ZAVI_CHECK(recordStopInternal(i));
        }
    }
    return ZAVI_OK;
}

} // namespace ZAVI
