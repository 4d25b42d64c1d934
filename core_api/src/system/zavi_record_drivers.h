// zavi_record_drivers.h: the system's table of capture devices. Entries outlive their devices:
// an unplugged driver stays as not connected and is found again by its GUID. Beside the table,
// the recordings that a driver restart stopped and starts again once the devices are back.
#ifndef ZAVI_RECORD_DRIVERS_H
#define ZAVI_RECORD_DRIVERS_H

#include "zavi.h"

#include <cstdint>

namespace ZAVI
{
class SoundI;
struct RecordInfo;

// An entry of the recording driver table.
struct RecordDriver
{
    char *name;    // from the global pool
    int32_t index; // the output's index of the device now
    int32_t rate;
    int32_t channels;
    ZAVI_SPEAKERMODE speakerMode;
    uint32_t state; // ZAVI_DRIVER_STATE_ bits
    ZAVI_GUID guid;
    RecordInfo *recordInfo; // the recording in progress, null when none
};

// A recording to restart after a driver restart.
struct SavedRecording
{
    ZAVI_GUID guid;
    SoundI *sound;
    uint32_t position;
    uint8_t loop;
};

// The table is changed under the system's Lock::Recording where the mixer may walk it; the
// table itself takes no lock.
class RecordDriverTable
{
public:
    RecordDriverTable() = default;
    RecordDriverTable(const RecordDriverTable &) = delete;
    RecordDriverTable &operator=(const RecordDriverTable &) = delete;

    // Every entry, connected or not, and the connected ones.
    int32_t count() const { return mCount; }
    int32_t connected() const { return mConnected; }
    bool contains(int32_t driver) const { return driver >= 0 && driver < mCount; }
    RecordDriver &operator[](int32_t driver) { return mDrivers[driver]; }
    const RecordDriver &operator[](int32_t driver) const { return mDrivers[driver]; }

    // Before an enumeration: no driver is connected or the default until the output lists it.
    void disconnectAll();
    // The entry of the driver with this identity; a new one at the end of the table, which grows
    // when full, for a driver not seen before. The caller fills it in and, for a connected
    // driver, calls noteConnected.
    ZAVI_RESULT entryFor(const ZAVI_GUID &guid, RecordDriver **entry);
    void noteConnected() { mConnected++; }

    // Whether an enumeration changed the table since the host last heard of it.
    void noteListChanged() { mListChanged = true; }
    bool takeListChanged()
    {
        const bool changed = mListChanged;
        mListChanged = false;
        return changed;
    }

    // The recordings kept across a driver restart: room for count of them (any kept before go),
    // each one kept, and the list read back and dropped.
    ZAVI_RESULT reserveSaved(int32_t count);
    void keep(const SavedRecording &saved) { mSaved[mSavedCount++] = saved; }
    int32_t savedCount() const { return mSavedCount; }
    const SavedRecording &saved(int32_t index) const { return mSaved[index]; }
    void dropSaved();

    // Frees every entry, its name and the kept recordings; the recordings must have stopped.
    void release();

private:
    RecordDriver *mDrivers = nullptr;
    int32_t mCount = 0;
    int32_t mCapacity = 0;
    int32_t mConnected = 0;
    bool mListChanged = false;
    SavedRecording *mSaved = nullptr;
    int32_t mSavedCount = 0;
};

} // namespace ZAVI

#endif
