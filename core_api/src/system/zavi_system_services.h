// zavi_system_services.h: the service tables that a system's plug-ins reach through their state
// records: the DSP units' (with its pan and FFT parts) and the codecs'.
#ifndef ZAVI_SYSTEM_SERVICES_H
#define ZAVI_SYSTEM_SERVICES_H

#include "zavi_codec.h"
#include "zavi_dsp.h"

namespace ZAVI
{

class SystemServices
{
public:
    // Fills the DSP table with the engine's services; the codec table is the plug-in factory's,
    // copied in when the factory is made.
    SystemServices();
    SystemServices(const SystemServices &) = delete;
    SystemServices &operator=(const SystemServices &) = delete;

    ZAVI_DSP_STATE_FUNCTIONS mDSPStateFunctions = {};
    ZAVI_DSP_STATE_PAN_FUNCTIONS mDSPPanFunctions = {};
    ZAVI_CODEC_STATE_FUNCTIONS mCodecStateFunctions = {};

private:
    ZAVI_DSP_STATE_FFT_FUNCTIONS mDSPFFTFunctions = {};
};

} // namespace ZAVI

#endif
