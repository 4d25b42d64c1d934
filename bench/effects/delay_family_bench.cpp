// The delay lines, modulated delays, the tremolo, the distortion and the oscillator.
#include "effect_bench.h"
#include "effects/zavi_effect_units.h"

ZAVI_BENCH_EFFECT(Oscillator, ZAVI::DSPOscillator::getDescriptionEx);
ZAVI_BENCH_EFFECT(Echo, ZAVI::DSPEcho::getDescriptionEx);
ZAVI_BENCH_EFFECT(Delay, ZAVI::DSPDelay::getDescriptionEx);
ZAVI_BENCH_EFFECT(ITEcho, ZAVI::DSPITEcho::getDescriptionEx);
ZAVI_BENCH_EFFECT(Distortion, ZAVI::DSPDistortion::getDescriptionEx);
ZAVI_BENCH_EFFECT(Chorus, ZAVI::DSPChorus::getDescriptionEx);
ZAVI_BENCH_EFFECT(Flange, ZAVI::DSPFlange::getDescriptionEx);
ZAVI_BENCH_EFFECT(Tremolo, ZAVI::DSPTremolo::getDescriptionEx);
