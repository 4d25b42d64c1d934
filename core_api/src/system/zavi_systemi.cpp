// zavi_systemi.cpp: construction of a system, its creation and validation, the process-wide memory
// entry points, the system and internal callbacks, mixer suspend and the DSP lock.
#include "zavi_systemi.h"

#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_globals.h"
#include "../foundation/zavi_os.h"

namespace ZAVI
{
namespace
{
constexpr uint32_t kConstructorSeed = 0xDEF5EED1;

void setAllBits(ZAVI_GUID *guid) { std::memset(guid, 0xFF, sizeof(*guid)); }
} // namespace

SystemI::SystemI()
{
    setAllBits(&mDriverGUID);
    setAllBits(&mSelectedDriverGUID);

    std::memset(&mAdvancedSettings, 0, sizeof(mAdvancedSettings));
    mAdvancedSettings.defaultDecodeBufferSize = 400;
    mAdvancedSettings.distanceFilterCenterFreq = 1500.0f;
    mAdvancedSettings.DSPBufferPoolSize = 8;
    mAdvancedSettings.resamplerMethod = ZAVI_DSP_RESAMPLER_LINEAR;
    mAdvancedSettings.maxConvolutionThreads = 3;

    mRandom.seed(kConstructorSeed);

    for (int32_t i = 0; i < kReverbInstances; i++)
    {
        mReverbInstance[i].system = this;
        mReverbInstance[i].index = i;
    }

    mDSPStateFunctions.dft = &mDSPFFTFunctions;
    mDSPStateFunctions.pan = &mDSPPanFunctions;
}

SystemI::~SystemI()
{
    mReturnIDs.clear();
    mDSPLevelsPool.close();
    mDSPCachePool.close();
}

} // namespace ZAVI
