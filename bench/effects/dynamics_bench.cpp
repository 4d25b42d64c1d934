// The dynamics units and the loudness meter.
#include "effect_bench.h"
#include "effects/zavi_effect_units.h"

// Each line hands a unit's description getter to runEffect() through the macro, giving one
// benchmark on noise and one on silence.
ZAVI_BENCH_EFFECT(Compressor, ZAVI::DSPCompressor::getDescriptionEx);
ZAVI_BENCH_EFFECT(Limiter, ZAVI::DSPLimiter::getDescriptionEx);
ZAVI_BENCH_EFFECT(Normalize, ZAVI::DSPNormalize::getDescriptionEx);
ZAVI_BENCH_EFFECT(MultibandDynamics, ZAVI::ZAVI_MultibandDynamics_GetDescription);
ZAVI_BENCH_EFFECT(LoudnessMeter, ZAVI::DSPLoudnessMeter::getDescriptionEx);
