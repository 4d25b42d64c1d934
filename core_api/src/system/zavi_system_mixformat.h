// zavi_system_mixformat.h: the format a system mixes in and its clock. The rate, speaker mode and
// channels, the block length and the whole buffer that the host set before init, and the count
// of blocks mixed with the time they take. The mixer reads the block and the tick for each block.
#ifndef ZAVI_SYSTEM_MIXFORMAT_H
#define ZAVI_SYSTEM_MIXFORMAT_H

#include "zavi.h"

#include "../foundation/zavi_timestamp.h"

#include <atomic>
#include <cstdint>

namespace ZAVI
{

class SystemMixFormat
{
public:
    // The channels of a speaker mode on this system: the system's own mode for the default one, and
    // the speakers the host gave for raw.
    int32_t channelsOfMode(int32_t speakerMode) const;
    // How many blocks the DSP buffer holds.
    int32_t object3DBlocks() const { return mDSPBlockSize ? int32_t(mDSPBufferSize / mDSPBlockSize) : 0; }
    // From the moment init has settled the mixer's rate, block and speaker mode until close: the
    // units that init itself makes (the channels' filters) may ask for them before the system
    // counts as initialised.
    bool mixFormatSettled() const { return mMixFormatSettled; }

    int32_t mOutputRate = 48000;
    ZAVI_SPEAKERMODE mSpeakerMode = ZAVI_SPEAKERMODE_DEFAULT;
    int32_t mSpeakerModeChannels = 0;
    uint32_t mDSPBlockSize = 512;
    uint32_t mDSPBufferSize = 2048;
    // The blocks mixed so far, from 1, and the time the mixer takes for one.
    std::atomic<uint32_t> mDSPTick{1};
    TimeStamp mDSPTimeStamp;

protected:
    void settleMixFormat(bool settled) { mMixFormatSettled = settled; }

private:
    bool mMixFormatSettled = false;
};

} // namespace ZAVI

#endif
