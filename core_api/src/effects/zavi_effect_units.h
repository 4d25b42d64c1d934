// zavi_effect_units.h: the getters of the built-in effect and analysis units, which the plug-in
// factory's built-in table calls in its fixed order. Each unit's code is local to its own file.
#ifndef ZAVI_EFFECT_UNITS_H
#define ZAVI_EFFECT_UNITS_H

#include "../dsp/zavi_dsp_description.h"

namespace ZAVI
{
struct DSPOscillator
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
struct DSPEcho
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
struct DSPDelay
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
struct DSPFlange
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
struct DSPTremolo
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
struct DSPDistortion
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
struct DSPChorus
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
struct DSPITEcho
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
struct DSPCompressor
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
struct DSPLimiter
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
struct DSPNormalize
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
struct DSPLoudnessMeter
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
// Registered like the others, through its wrapper: its state lives in the node as theirs does.
const ZAVI_DSP_DESCRIPTION_EX *ZAVI_MultibandDynamics_GetDescription();
struct DSPThreeEQ
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
struct DSPLowpass
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
struct DSPITLowpass
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
struct DSPLowpassSimple
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
struct DSPHighpass
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
struct DSPHighpassSimple
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
struct DSPParamEQ
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
// The same for the multiband EQ.
const ZAVI_DSP_DESCRIPTION_EX *ZAVI_MultibandEQ_GetDescription();
struct DSPPitchShift
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
struct DSPConvolutionReverb
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
struct DSPSfxReverb
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
struct DSPFFT
{
    static const ZAVI_DSP_DESCRIPTION_EX *getDescriptionEx();
};
} // namespace ZAVI

#endif
