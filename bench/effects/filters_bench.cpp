// The filters, equalisers, reverb, analyser and pitch shifter.
#include "effect_bench.h"
#include "effects/zavi_effect_units.h"

// Each line pairs a name with a description getter; the macro pastes the name into two static
// functions, so it must be unique here, and runEffect() creates the unit from the getter.
ZAVI_BENCH_EFFECT(ThreeEQ, ZAVI::DSPThreeEQ::getDescriptionEx);
ZAVI_BENCH_EFFECT(Lowpass, ZAVI::DSPLowpass::getDescriptionEx);
ZAVI_BENCH_EFFECT(ITLowpass, ZAVI::DSPITLowpass::getDescriptionEx);
ZAVI_BENCH_EFFECT(LowpassSimple, ZAVI::DSPLowpassSimple::getDescriptionEx);
ZAVI_BENCH_EFFECT(Highpass, ZAVI::DSPHighpass::getDescriptionEx);
ZAVI_BENCH_EFFECT(HighpassSimple, ZAVI::DSPHighpassSimple::getDescriptionEx);
ZAVI_BENCH_EFFECT(ParamEQ, ZAVI::DSPParamEQ::getDescriptionEx);
// A free function serves as well as a static member.
ZAVI_BENCH_EFFECT(MultibandEQ, ZAVI::ZAVI_MultibandEQ_GetDescription);
ZAVI_BENCH_EFFECT(Reverb, ZAVI::DSPSfxReverb::getDescriptionEx);
ZAVI_BENCH_EFFECT(FFT, ZAVI::DSPFFT::getDescriptionEx);
ZAVI_BENCH_EFFECT(PitchShifter, ZAVI::DSPPitchShift::getDescriptionEx);
