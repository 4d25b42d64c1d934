// zavi_downmix.h: DownMix converts a block from one channel count to another through a private
// connection carrying the default up- or down-mix of the two counts. The system keeps one when
// its speaker mode and the output differ in channels; recording makes one when a driver's
// channel count differs from the target sound's.
#ifndef ZAVI_DOWNMIX_H
#define ZAVI_DOWNMIX_H

#include "zavi_dsp_connectioni.h"

namespace ZAVI
{
class DownMix
{
public:
    // An empty down-mixer from the global pool; init gives it its counts.
    static ZAVI_RESULT create(DownMix **downMix);

    // The buffer length and rate are only logged; either speaker mode raw maps channel to channel.
    ZAVI_RESULT init(SystemI *system, uint32_t bufferLength, int32_t rate, int32_t inSpeakerMode, int32_t inChannels,
                     int32_t outSpeakerMode, int32_t outChannels);
    // Releases the connection and frees the object.
    ZAVI_RESULT release();
    // Writes length frames of the output count from length frames of the input count.
    ZAVI_RESULT process(const float *in, float *out, uint32_t length);

    int32_t getInputChannels() const { return mInputChannels; }
    int32_t getOutputChannels() const { return mOutputChannels; }

protected:
    DownMix() = default;
    ~DownMix() = default;

private:
    int32_t mInputChannels = 0;
    int32_t mOutputChannels = 0;
    bool mRaw = false;
    DSPConnectionI mConnection;
    SystemI *mSystem = nullptr;
};

} // namespace ZAVI

#endif
