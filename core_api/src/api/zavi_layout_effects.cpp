// The byte layouts of the public effect records, which hosts and separately built plug-ins read
// in place: a change here breaks every binary built against an earlier header.
#include <cstddef>

#include "zavi_dsp_effects.h"

static_assert(sizeof(ZAVI_VECTOR) == 12);
static_assert(sizeof(ZAVI_3D_ATTRIBUTES) == 48);
static_assert(offsetof(ZAVI_3D_ATTRIBUTES, velocity) == 12);
static_assert(offsetof(ZAVI_3D_ATTRIBUTES, forward) == 24);
static_assert(offsetof(ZAVI_3D_ATTRIBUTES, up) == 36);

static_assert(sizeof(ZAVI_DSP_PARAMETER_OVERALLGAIN) == 8);
static_assert(offsetof(ZAVI_DSP_PARAMETER_OVERALLGAIN, additivegain) == 4);

static_assert(sizeof(ZAVI_DSP_PARAMETER_3DATTRIBUTES) == 96);
static_assert(offsetof(ZAVI_DSP_PARAMETER_3DATTRIBUTES, absolute) == 48);

static_assert(sizeof(ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI) == 468);
static_assert(offsetof(ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI, relative) == 4);
static_assert(offsetof(ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI, weight) == 388);
static_assert(offsetof(ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI, absolute) == 420);

static_assert(sizeof(ZAVI_DSP_PARAMETER_ATTENUATION_RANGE) == 8);
static_assert(offsetof(ZAVI_DSP_PARAMETER_ATTENUATION_RANGE, max) == 4);

// The units read only the first 32-bit word, the enable flag.
static_assert(sizeof(ZAVI_DSP_PARAMETER_SIDECHAIN) == 4);

static_assert(sizeof(ZAVI_DSP_PARAMETER_SPECTRUM) == 264);
static_assert(offsetof(ZAVI_DSP_PARAMETER_SPECTRUM, numchannels) == 4);
static_assert(offsetof(ZAVI_DSP_PARAMETER_SPECTRUM, spectrum) == 8);

static_assert(sizeof(ZAVI_DSP_PARAMETER_DYNAMIC_RESPONSE) == 132);
static_assert(offsetof(ZAVI_DSP_PARAMETER_DYNAMIC_RESPONSE, gain) == 4);

static_assert(sizeof(ZAVI_DSP_PARAMETER_LOUDNESS) == 292);
static_assert(offsetof(ZAVI_DSP_PARAMETER_LOUDNESS, shortterm) == 4);
static_assert(offsetof(ZAVI_DSP_PARAMETER_LOUDNESS, integrated) == 8);
static_assert(offsetof(ZAVI_DSP_PARAMETER_LOUDNESS, percentile10) == 12);
static_assert(offsetof(ZAVI_DSP_PARAMETER_LOUDNESS, percentile95) == 16);
static_assert(offsetof(ZAVI_DSP_PARAMETER_LOUDNESS, histogram) == 20);
static_assert(offsetof(ZAVI_DSP_PARAMETER_LOUDNESS, truepeak) == 284);
static_assert(offsetof(ZAVI_DSP_PARAMETER_LOUDNESS, maxmomentary) == 288);

static_assert(sizeof(ZAVI_DSP_PARAMETER_LOUDNESS_WEIGHTS) == 128);

// Every enumeration that crosses the interface is 32 bits wide.
static_assert(sizeof(ZAVI_DSP_PARAMETER_DATA_TYPE) == 4);

// Parameter counts are fixed by the units' descriptions; the last index of each is one below.
static_assert(ZAVI_DSP_PAN_OVERRIDE_RANGE == 23);
static_assert(ZAVI_DSP_CHANNELMIX_MAPPING_CH31 == 64);
static_assert(ZAVI_DSP_DELAY_MAX_DELAY == 16);
static_assert(ZAVI_DSP_MULTIBAND_DYNAMICS_C_RESPONSE == 27);
static_assert(ZAVI_DSP_MULTIBAND_EQ_E_GAIN == 19);
