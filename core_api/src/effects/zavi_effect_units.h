// zavi_effect_units.h: the getters of the built-in effect and analysis units, which the plug-in
// factory's built-in table calls in its fixed order. Each unit's code is local to its own file.
#ifndef ZAVI_EFFECT_UNITS_H
#define ZAVI_EFFECT_UNITS_H

#include "../dsp/zavi_dsp_description.h"

namespace ZAVI
{
struct DSPOscillator
{
    static const DSPDescriptionEx *getDescriptionEx();
};
struct DSPEcho
{
    static const DSPDescriptionEx *getDescriptionEx();
};
struct DSPDelay
{
    static const DSPDescriptionEx *getDescriptionEx();
};
struct DSPFlange
{
    static const DSPDescriptionEx *getDescriptionEx();
};
struct DSPTremolo
{
    static const DSPDescriptionEx *getDescriptionEx();
};
struct DSPDistortion
{
    static const DSPDescriptionEx *getDescriptionEx();
};
struct DSPChorus
{
    static const DSPDescriptionEx *getDescriptionEx();
};
struct DSPITEcho
{
    static const DSPDescriptionEx *getDescriptionEx();
};
struct DSPCompressor
{
    static const DSPDescriptionEx *getDescriptionEx();
};
struct DSPLimiter
{
    static const DSPDescriptionEx *getDescriptionEx();
};
struct DSPNormalize
{
    static const DSPDescriptionEx *getDescriptionEx();
};
struct DSPLoudnessMeter
{
    static const DSPDescriptionEx *getDescriptionEx();
};
// Registered like the others, through its wrapper: its state lives in the node as theirs does.
const DSPDescriptionEx *ZAVI_MultibandDynamics_GetDescription();
struct DSPThreeEQ
{
    static const DSPDescriptionEx *getDescriptionEx();
};
struct DSPLowpass
{
    static const DSPDescriptionEx *getDescriptionEx();
};
struct DSPITLowpass
{
    static const DSPDescriptionEx *getDescriptionEx();
};
struct DSPLowpassSimple
{
    static const DSPDescriptionEx *getDescriptionEx();
};
struct DSPHighpass
{
    static const DSPDescriptionEx *getDescriptionEx();
};
struct DSPHighpassSimple
{
    static const DSPDescriptionEx *getDescriptionEx();
};
struct DSPParamEQ
{
    static const DSPDescriptionEx *getDescriptionEx();
};
// The same for the multiband EQ.
const DSPDescriptionEx *ZAVI_MultibandEQ_GetDescription();
struct DSPPitchShift
{
    static const DSPDescriptionEx *getDescriptionEx();
};
struct DSPConvolutionReverb
{
    static const DSPDescriptionEx *getDescriptionEx();
};
struct DSPSfxReverb
{
    static const DSPDescriptionEx *getDescriptionEx();
};
struct DSPFFT
{
    static const DSPDescriptionEx *getDescriptionEx();
};
} // namespace ZAVI

#endif
