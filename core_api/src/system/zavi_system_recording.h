// zavi_system_recording.h: a system's capture devices as its recording calls see them. The table
// of the devices with their recordings, and when the output's list of devices was last read,
// which the recording calls read again at most once a second.
#ifndef ZAVI_SYSTEM_RECORDING_H
#define ZAVI_SYSTEM_RECORDING_H

#include "zavi_record_drivers.h"

#include <cstdint>

namespace ZAVI
{

class SystemRecording
{
public:
    // True when the device list is due to be read again at now (ms), which is then noted as the
    // last reading.
    bool recordEnumerationDue(uint32_t now)
    {
        if (mLastRecordEnumeration != 0 && now - mLastRecordEnumeration < kRecordEnumerationPeriodMs)
        {
            return false;
        }
        mLastRecordEnumeration = now ? now : 1;
        return true;
    }
    // Under Lock::Recording, once every recording has stopped: the table goes, and the next call
    // reads the device list at once.
    void releaseRecordTable()
    {
        mRecordDrivers.release();
        mLastRecordEnumeration = 0;
    }

    uint32_t mLastRecordEnumeration = 0; // ms; 0 = never

protected:
    RecordDriverTable mRecordDrivers;

private:
    static constexpr uint32_t kRecordEnumerationPeriodMs = 1000;
};

} // namespace ZAVI

#endif
