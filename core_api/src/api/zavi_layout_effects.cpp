// zavi_layout_effects.cpp: the byte layouts of the records that the effect units' data parameters
// hand out or take in. Hosts read them in place, so any drift must stop the build on every target.
#include "zavi_dsp_effects.h"
#include "zavi_layout.h"

static_assert(sizeof(ZAVI_DSP_PARAMETER_OVERALLGAIN) == 8);
ZAVI_LAYOUT(ZAVI_DSP_PARAMETER_OVERALLGAIN, additivegain, 4);

// The units read only the first 32-bit word, the enable flag.
static_assert(sizeof(ZAVI_DSP_PARAMETER_SIDECHAIN) == 4);

static_assert(sizeof(ZAVI_DSP_PARAMETER_SPECTRUM) == 264);
ZAVI_LAYOUT(ZAVI_DSP_PARAMETER_SPECTRUM, numchannels, 4);
ZAVI_LAYOUT(ZAVI_DSP_PARAMETER_SPECTRUM, spectrum, 8);

static_assert(sizeof(ZAVI_DSP_PARAMETER_DYNAMIC_RESPONSE) == 132);
ZAVI_LAYOUT(ZAVI_DSP_PARAMETER_DYNAMIC_RESPONSE, gain, 4);

static_assert(sizeof(ZAVI_DSP_PARAMETER_LOUDNESS) == 292);
ZAVI_LAYOUT(ZAVI_DSP_PARAMETER_LOUDNESS, shortterm, 4);
ZAVI_LAYOUT(ZAVI_DSP_PARAMETER_LOUDNESS, integrated, 8);
ZAVI_LAYOUT(ZAVI_DSP_PARAMETER_LOUDNESS, percentile10, 12);
ZAVI_LAYOUT(ZAVI_DSP_PARAMETER_LOUDNESS, percentile95, 16);
ZAVI_LAYOUT(ZAVI_DSP_PARAMETER_LOUDNESS, histogram, 20);
ZAVI_LAYOUT(ZAVI_DSP_PARAMETER_LOUDNESS, truepeak, 284);
ZAVI_LAYOUT(ZAVI_DSP_PARAMETER_LOUDNESS, maxmomentary, 288);

static_assert(sizeof(ZAVI_DSP_PARAMETER_LOUDNESS_WEIGHTS) == 128);

// The units' parameter counts are fixed by their descriptions: the last index is one below.
static_assert(ZAVI_DSP_PAN_OVERRIDE_RANGE == 23);
static_assert(ZAVI_DSP_CHANNELMIX_MAPPING_CH31 == 64);
static_assert(ZAVI_DSP_DELAY_MAX_DELAY == 16);
static_assert(ZAVI_DSP_MULTIBAND_DYNAMICS_C_RESPONSE == 27);
static_assert(ZAVI_DSP_MULTIBAND_EQ_E_GAIN == 19);
