// zavi_dsp_dynamics.h: the power envelope shared by the compressor and the multiband dynamics
// unit: two cascaded one-pole stages with one coefficient, and the closed form of what a stretch
// of silence does to them, so that an idle unit can skip its silent blocks and catch up later.
#ifndef ZAVI_DSP_DYNAMICS_H
#define ZAVI_DSP_DYNAMICS_H

#include "zavi_dsp_denormal.h"
#include "zavi_dsp_effects.h"

#include "../foundation/zavi_atomic.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace ZAVI
{
// The one-pole coefficient of an attack or release time: the envelope covers about 95.5 % of a
// step (1 - e^-3.11127) in that time.
inline float envelopeCoefficient(float milliseconds, int32_t rate)
{
    return 1.0f - std::exp(-3.11127f / (milliseconds * 0.001f * float(rate)));
}

struct PowerEnvelope
{
    float fast = 0.0f; // first stage
    float slow = 0.0f; // second stage, the one that drives the gain

    void step(float power, float coefficient)
    {
        fast += coefficient * (power - fast);
        slow += coefficient * (fast - slow);
    }

    // Once the envelope has decayed this far no threshold can tell it from silence; clearing it
    // keeps a long quiet stretch out of the slow denormal range. Both stages are never negative.
    void flushTiny()
    {
        if (allBelow(kPowerFloor, {slow, fast}))
        {
            slow = fast = 0.0f;
        }
    }

    // What frames of silence do with the release coefficient r: with d = (1 - r)^frames the first
    // stage becomes fast x d, the second slow x d + fast x frames x r x d.
    void decay(float frames, float release)
    {
        const float d = std::pow(1.0f - release, frames);
        slow = slow * d + fast * frames * release * d;
        fast *= d;
    }
};

// Takes the enable word of a sidechain record; a record too short to hold it is refused and
// leaves the switch as it was.
inline ZAVI_RESULT setSidechainSwitch(ZAVI_DSP_PARAMETER_SIDECHAIN *sidechain, const void *data, unsigned int length)
{
    if (!data)
    {
        return ZAVI_OK;
    }
    if (length < sizeof(sidechain->sidechainenable))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_BOOL enable = 0;
    std::memcpy(&enable, data, sizeof(enable));
    storeRelaxed(sidechain->sidechainenable, enable); // the mixer loads it whole
    return ZAVI_OK;
}

} // namespace ZAVI

#endif
