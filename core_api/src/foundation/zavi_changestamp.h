// zavi_changestamp.h: turns a burst of change notifications, which arrive on a system thread,
// into one answer for the thread that polls, given once the burst has been quiet for a second.
#ifndef ZAVI_CHANGESTAMP_H
#define ZAVI_CHANGESTAMP_H

#include <atomic>
#include <cstdint>

namespace ZAVI
{
class ChangeStamp
{
public:
    static constexpr uint32_t kQuietMs = 1000;

    // A change at the given millisecond time; the latest one of a burst counts.
    void mark(uint32_t nowMs) { mStamp.store(nowMs != 0 ? nowMs : 1); } // 0 means none pending

    // True once per burst: a change is pending and more than kQuietMs passed since the last one.
    // The clock wraps; differences are taken modulo 2^32.
    bool take(uint32_t nowMs)
    {
        uint32_t stamp = mStamp.load();
        if (stamp == 0 || nowMs - stamp <= kQuietMs)
        {
            return false;
        }
        // A change that arrives meanwhile stays pending for the next burst.
        return mStamp.compare_exchange_strong(stamp, 0);
    }

private:
    std::atomic<uint32_t> mStamp{0};
};
} // namespace ZAVI

#endif
