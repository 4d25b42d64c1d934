// zavi_timestamp.h: the processor share of a periodic activity (mixer, update, streams,
// geometry), as an exponentially smoothed percentage of the time between its passes.
#ifndef ZAVI_TIMESTAMP_H
#define ZAVI_TIMESTAMP_H

#include "zavi_types.h"

#include <atomic>

namespace ZAVI
{
// Belongs to the thread that runs the activity; other threads only read the usage.
class TimeStamp
{
public:
    // A pass begins.
    void stampIn();
    // Begins (true) or ends (false) a stretch inside the pass that is not counted as busy.
    // Nested stretches count once, from the outermost begin to the outermost end.
    void setPaused(bool paused);
    // The pass ends; percent is the smoothing factor per pass (95: the usage moves 5 % of the
    // way towards the latest pass).
    void stampOut(int percent);
    // The smoothed percentage; ZAVI_ERR_BAD_PARAMETER for a null pointer.
    ZAVI_RESULT getCPUUsage(float *usage) const;

    // The same with the time given, in microseconds of ZAVI_OS_Time_GetUs.
    void stampInAt(uint32_t now);
    void setPausedAt(bool paused, uint32_t now);
    void stampOutAt(int percent, uint32_t now);

private:
    uint32_t mStart = 0;
    uint32_t mPauseStart = 0;
    uint32_t mPrevious = 0;
    uint32_t mExcluded = 0;
    uint32_t mPauseDepth = 0;
    float mAccumulator = 0.0f;
    float mPeriod = 0.0f;
    std::atomic<float> mUsage{0.0f};
    bool mStarted = false;
};
} // namespace ZAVI

#endif
