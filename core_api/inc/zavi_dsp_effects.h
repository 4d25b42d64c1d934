/* zavi_dsp_effects.h: the parameter indices of every built-in DSP unit, the values of their
   enumerated parameters, and the records that their data parameters hand out or take in.
   A parameter index is what DSP::setParameterFloat and its twins take as their first argument. */
#ifndef ZAVI_DSP_EFFECTS_H
#define ZAVI_DSP_EFFECTS_H

#include "zavi_common.h"
#include "zavi_dsp.h"

/* The most channels a unit's per-channel records describe. */
#define ZAVI_DSP_MAX_CHANNELS 32

/* ======== Data parameters ========
   The records of ZAVI_DSP_PARAMETER_DATA_TYPE that zavi_dsp.h leaves to the units. */

/* The gain a unit applies to its signal, reported so that a voice can judge its audibility:
   the level it passes on is lineargain times the level it receives, plus additivegain. */
typedef struct ZAVI_DSP_PARAMETER_OVERALLGAIN
{
    float lineargain;
    float additivegain;
} ZAVI_DSP_PARAMETER_OVERALLGAIN;

/* Switches a unit's sidechain input on (non-zero) or off. */
typedef struct ZAVI_DSP_PARAMETER_SIDECHAIN
{
    ZAVI_BOOL sidechainenable;
} ZAVI_DSP_PARAMETER_SIDECHAIN;

/* The latest magnitude spectrum of an analyser, read in place: for each of numchannels channels
   an array of length / 2 + 1 magnitudes from 0 Hz to half the sample rate. Pointers of channels
   never analysed are null. The analyser rewrites it once per block; each value is a single float. */
typedef struct ZAVI_DSP_PARAMETER_SPECTRUM
{
    int length;
    int numchannels;
    float *spectrum[ZAVI_DSP_MAX_CHANNELS];
} ZAVI_DSP_PARAMETER_SPECTRUM;

/* The gain that a dynamics processor applied in the last block, per channel. */
typedef struct ZAVI_DSP_PARAMETER_DYNAMIC_RESPONSE
{
    int numchannels;
    float gain[ZAVI_DSP_MAX_CHANNELS];
} ZAVI_DSP_PARAMETER_DYNAMIC_RESPONSE;

/* ======== Routing units of the engine ======== */

/* "ZAVI Fader", the last unit of every channel's and group's chain. */
typedef enum ZAVI_DSP_FADER
{
    ZAVI_DSP_FADER_GAIN = 0,        /* float, dB, -80 to 10, default 0 */
    ZAVI_DSP_FADER_OVERALL_GAIN = 1 /* data, ZAVI_DSP_PARAMETER_OVERALLGAIN, read only */
} ZAVI_DSP_FADER;

/* "ZAVI Pan": places its input in the output speaker field in 2D, 3D or a blend of the two. */
typedef enum ZAVI_DSP_PAN
{
    ZAVI_DSP_PAN_PANNING_MODE = 0,               /* int, ZAVI_DSP_PAN_MODE_TYPE, default surround */
    ZAVI_DSP_PAN_STEREO_POSITION = 1,            /* float, -100 (left) to 100 (right), default 0 */
    ZAVI_DSP_PAN_SURROUND_DIRECTION = 2,         /* float, degrees, -180 to 180, default 0 */
    ZAVI_DSP_PAN_SURROUND_EXTENT = 3,            /* float, degrees, 0 to 360, default 360 */
    ZAVI_DSP_PAN_SURROUND_ROTATION = 4,          /* float, degrees, -180 to 180, default 0 */
    ZAVI_DSP_PAN_SURROUND_LFE_LEVEL = 5,         /* float, dB, -80 to 20, default 0 */
    ZAVI_DSP_PAN_STEREO_SURROUND_MODE = 6,       /* int, ZAVI_DSP_PAN_2D_STEREO_MODE_TYPE, default discrete */
    ZAVI_DSP_PAN_SURROUND_STEREO_SEPARATION = 7, /* float, degrees, -180 to 180, default 60 */
    ZAVI_DSP_PAN_SURROUND_STEREO_AXIS = 8,       /* float, degrees, -180 to 180, default 0 */
    ZAVI_DSP_PAN_SURROUND_SPEAKERS_ENABLED = 9, /* int, a bit per speaker (bit 0 front left), 0 to 4095, default 4095 */
    ZAVI_DSP_PAN_3D_POSITION = 10,              /* data, ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI */
    ZAVI_DSP_PAN_3D_ROLLOFF = 11,               /* int, ZAVI_DSP_PAN_3D_ROLLOFF_TYPE, default linear squared */
    ZAVI_DSP_PAN_3D_MIN_DISTANCE = 12,          /* float, 0 to 1e18, default 1 */
    ZAVI_DSP_PAN_3D_MAX_DISTANCE = 13,          /* float, 0 to 1e18, default 20 */
    ZAVI_DSP_PAN_3D_EXTENT_MODE = 14,           /* int, ZAVI_DSP_PAN_3D_EXTENT_MODE_TYPE, default auto */
    ZAVI_DSP_PAN_3D_SOUND_SIZE = 15,            /* float, 0 to 1e18, default 0 */
    ZAVI_DSP_PAN_3D_MIN_EXTENT = 16,            /* float, degrees, 0 to 360, default 0 */
    ZAVI_DSP_PAN_3D_PAN_BLEND = 17,             /* float, 0 (2D) to 1 (3D), default 0 */
    ZAVI_DSP_PAN_LFE_UPMIX_ENABLED = 18,        /* int, 0 or 1, default 0 */
    ZAVI_DSP_PAN_OVERALL_GAIN = 19,             /* data, ZAVI_DSP_PARAMETER_OVERALLGAIN, read only */
    ZAVI_DSP_PAN_OUTPUT_SPEAKER_MODE = 20,      /* int, ZAVI_SPEAKERMODE, 0 to 8, default 0 (the system's) */
    ZAVI_DSP_PAN_HEIGHT_BLEND = 21,             /* float, -1 (fold height down) to 1 (send to height), default 0 */
    ZAVI_DSP_PAN_ATTENUATION_RANGE = 22,        /* data, ZAVI_DSP_PARAMETER_ATTENUATION_RANGE */
    ZAVI_DSP_PAN_OVERRIDE_RANGE = 23 /* bool, true: the min and max distance govern, not the attenuation range */
} ZAVI_DSP_PAN;

/* Output format of the pan unit. */
typedef enum ZAVI_DSP_PAN_MODE_TYPE
{
    ZAVI_DSP_PAN_MODE_MONO = 0,
    ZAVI_DSP_PAN_MODE_STEREO = 1,
    ZAVI_DSP_PAN_MODE_SURROUND = 2 /* in the output speaker mode */
} ZAVI_DSP_PAN_MODE_TYPE;

/* How a stereo input is placed in 2D surround panning. */
typedef enum ZAVI_DSP_PAN_2D_STEREO_MODE_TYPE
{
    ZAVI_DSP_PAN_2D_STEREO_MODE_DISTRIBUTED = 0, /* a stereo image by direction, extent and rotation */
    ZAVI_DSP_PAN_2D_STEREO_MODE_DISCRETE = 1     /* two point sources at axis -/+ separation / 2 */
} ZAVI_DSP_PAN_2D_STEREO_MODE_TYPE;

/* How the 3D extent (the angle the source covers) is found. */
typedef enum ZAVI_DSP_PAN_3D_EXTENT_MODE_TYPE
{
    ZAVI_DSP_PAN_3D_EXTENT_MODE_AUTO = 0, /* from a size of twice the minimum distance */
    ZAVI_DSP_PAN_3D_EXTENT_MODE_USER = 1, /* from the sound size and the minimum extent */
    ZAVI_DSP_PAN_3D_EXTENT_MODE_OFF = 2   /* a point source */
} ZAVI_DSP_PAN_3D_EXTENT_MODE_TYPE;

/* "ZAVI Send": passes its input through and mixes a copy into a return unit. */
typedef enum ZAVI_DSP_SEND
{
    ZAVI_DSP_SEND_RETURN_ID = 0,   /* int, the return's ID, -1 (none) to 1000000, default -1 */
    ZAVI_DSP_SEND_LEVEL = 1,       /* float, linear, 0 to 10, default 1 */
    ZAVI_DSP_SEND_OVERALL_GAIN = 2 /* data, ZAVI_DSP_PARAMETER_OVERALLGAIN, read only */
} ZAVI_DSP_SEND;

/* "ZAVI Return": outputs what its sends wrote in the previous block. */
typedef enum ZAVI_DSP_RETURN
{
    ZAVI_DSP_RETURN_ID = 0, /* int, read only: the ID that sends name */
    ZAVI_DSP_RETURN_IN_SPEAKER_MODE =
        1 /* int, ZAVI_SPEAKERMODE of what the sends write, 0 to 8, default 0 (the system's) */
} ZAVI_DSP_RETURN;

/* "ZAVI Transceiver": transmits into, or receives from, one of 32 channels of its system. */
typedef enum ZAVI_DSP_TRANSCEIVER
{
    ZAVI_DSP_TRANSCEIVER_TRANSMIT_MODE = 0, /* bool, false receive, true transmit, default false */
    ZAVI_DSP_TRANSCEIVER_LEVEL = 1,         /* float, dB, -80 to 10, default 0 */
    ZAVI_DSP_TRANSCEIVER_CHANNEL = 2,       /* int, 0 to 31, default 0 */
    ZAVI_DSP_TRANSCEIVER_SPEAKER_MODE = 3,  /* int, ZAVI_DSP_TRANSCEIVER_FORMAT, default auto */
    ZAVI_DSP_TRANSCEIVER_OVERALL_GAIN = 4   /* data, ZAVI_DSP_PARAMETER_OVERALLGAIN, read only */
} ZAVI_DSP_TRANSCEIVER;

/* The format in which a transceiver channel is carried. */
typedef enum ZAVI_DSP_TRANSCEIVER_FORMAT
{
    ZAVI_DSP_TRANSCEIVER_FORMAT_AUTO = -1, /* by the input: 1 channel mono, 2 stereo, else surround */
    ZAVI_DSP_TRANSCEIVER_FORMAT_MONO = 0,
    ZAVI_DSP_TRANSCEIVER_FORMAT_STEREO = 1,
    ZAVI_DSP_TRANSCEIVER_FORMAT_SURROUND = 2 /* the system's mixer speaker mode */
} ZAVI_DSP_TRANSCEIVER_FORMAT;

/* "ZAVI Port Head": copies what a group routed to an output port mixes into that port. */
typedef enum ZAVI_DSP_PORTHEAD
{
    ZAVI_DSP_PORTHEAD_CHANNEL_COUNT = 0 /* int, the device's channels, 1 to 32, default 2 */
} ZAVI_DSP_PORTHEAD;

/* "ZAVI Channel Mix": a gain and an output channel for each input channel. */
typedef enum ZAVI_DSP_CHANNELMIX
{
    ZAVI_DSP_CHANNELMIX_OUTPUT_FORMAT = 0, /* int, ZAVI_DSP_CHANNELMIX_OUTPUT, default as the input */
    /* float, dB, -80 to 10, default 0: the gain of each input channel */
    ZAVI_DSP_CHANNELMIX_GAIN_CH0 = 1,
    ZAVI_DSP_CHANNELMIX_GAIN_CH1 = 2,
    ZAVI_DSP_CHANNELMIX_GAIN_CH2 = 3,
    ZAVI_DSP_CHANNELMIX_GAIN_CH3 = 4,
    ZAVI_DSP_CHANNELMIX_GAIN_CH4 = 5,
    ZAVI_DSP_CHANNELMIX_GAIN_CH5 = 6,
    ZAVI_DSP_CHANNELMIX_GAIN_CH6 = 7,
    ZAVI_DSP_CHANNELMIX_GAIN_CH7 = 8,
    ZAVI_DSP_CHANNELMIX_GAIN_CH8 = 9,
    ZAVI_DSP_CHANNELMIX_GAIN_CH9 = 10,
    ZAVI_DSP_CHANNELMIX_GAIN_CH10 = 11,
    ZAVI_DSP_CHANNELMIX_GAIN_CH11 = 12,
    ZAVI_DSP_CHANNELMIX_GAIN_CH12 = 13,
    ZAVI_DSP_CHANNELMIX_GAIN_CH13 = 14,
    ZAVI_DSP_CHANNELMIX_GAIN_CH14 = 15,
    ZAVI_DSP_CHANNELMIX_GAIN_CH15 = 16,
    ZAVI_DSP_CHANNELMIX_GAIN_CH16 = 17,
    ZAVI_DSP_CHANNELMIX_GAIN_CH17 = 18,
    ZAVI_DSP_CHANNELMIX_GAIN_CH18 = 19,
    ZAVI_DSP_CHANNELMIX_GAIN_CH19 = 20,
    ZAVI_DSP_CHANNELMIX_GAIN_CH20 = 21,
    ZAVI_DSP_CHANNELMIX_GAIN_CH21 = 22,
    ZAVI_DSP_CHANNELMIX_GAIN_CH22 = 23,
    ZAVI_DSP_CHANNELMIX_GAIN_CH23 = 24,
    ZAVI_DSP_CHANNELMIX_GAIN_CH24 = 25,
    ZAVI_DSP_CHANNELMIX_GAIN_CH25 = 26,
    ZAVI_DSP_CHANNELMIX_GAIN_CH26 = 27,
    ZAVI_DSP_CHANNELMIX_GAIN_CH27 = 28,
    ZAVI_DSP_CHANNELMIX_GAIN_CH28 = 29,
    ZAVI_DSP_CHANNELMIX_GAIN_CH29 = 30,
    ZAVI_DSP_CHANNELMIX_GAIN_CH30 = 31,
    ZAVI_DSP_CHANNELMIX_GAIN_CH31 = 32,
    /* int, 0 to 31, default the channel's own: the output channel of each input channel,
       taken modulo the output's channel count */
    ZAVI_DSP_CHANNELMIX_MAPPING_CH0 = 33,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH1 = 34,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH2 = 35,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH3 = 36,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH4 = 37,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH5 = 38,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH6 = 39,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH7 = 40,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH8 = 41,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH9 = 42,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH10 = 43,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH11 = 44,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH12 = 45,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH13 = 46,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH14 = 47,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH15 = 48,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH16 = 49,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH17 = 50,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH18 = 51,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH19 = 52,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH20 = 53,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH21 = 54,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH22 = 55,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH23 = 56,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH24 = 57,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH25 = 58,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH26 = 59,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH27 = 60,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH28 = 61,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH29 = 62,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH30 = 63,
    ZAVI_DSP_CHANNELMIX_MAPPING_CH31 = 64
} ZAVI_DSP_CHANNELMIX;

/* Output format of the channel mix unit. */
typedef enum ZAVI_DSP_CHANNELMIX_OUTPUT
{
    ZAVI_DSP_CHANNELMIX_OUTPUT_DEFAULT = 0,          /* the input's channels and speaker mode */
    ZAVI_DSP_CHANNELMIX_OUTPUT_ALL_MONO = 1,         /* 1 channel */
    ZAVI_DSP_CHANNELMIX_OUTPUT_ALL_STEREO = 2,       /* 2 channels */
    ZAVI_DSP_CHANNELMIX_OUTPUT_ALL_QUAD = 3,         /* 4 channels */
    ZAVI_DSP_CHANNELMIX_OUTPUT_ALL_5POINT1 = 4,      /* 6 channels */
    ZAVI_DSP_CHANNELMIX_OUTPUT_ALL_7POINT1 = 5,      /* 8 channels */
    ZAVI_DSP_CHANNELMIX_OUTPUT_ALL_LFE = 6,          /* every input channel to the LFE of a 5.1 output */
    ZAVI_DSP_CHANNELMIX_OUTPUT_ALL_7POINT1POINT4 = 7 /* 12 channels */
} ZAVI_DSP_CHANNELMIX_OUTPUT;

/* "ZAVI 3D Object Pan": hands its input to the output as a positioned audio object. */
typedef enum ZAVI_DSP_OBJECTPAN
{
    ZAVI_DSP_OBJECTPAN_3D_POSITION = 0,       /* data, ZAVI_DSP_PARAMETER_3DATTRIBUTES_MULTI */
    ZAVI_DSP_OBJECTPAN_3D_ROLLOFF = 1,        /* int, ZAVI_DSP_PAN_3D_ROLLOFF_TYPE, default linear squared */
    ZAVI_DSP_OBJECTPAN_3D_MIN_DISTANCE = 2,   /* float, 0 to 1e18, default 1 */
    ZAVI_DSP_OBJECTPAN_3D_MAX_DISTANCE = 3,   /* float, 0 to 1e18, default 20 */
    ZAVI_DSP_OBJECTPAN_3D_EXTENT_MODE = 4,    /* int, ZAVI_DSP_PAN_3D_EXTENT_MODE_TYPE, default auto */
    ZAVI_DSP_OBJECTPAN_3D_SOUND_SIZE = 5,     /* float, 0 to 1e18, default 0 */
    ZAVI_DSP_OBJECTPAN_3D_MIN_EXTENT = 6,     /* float, degrees, 0 to 360, default 0 */
    ZAVI_DSP_OBJECTPAN_OVERALL_GAIN = 7,      /* data, ZAVI_DSP_PARAMETER_OVERALLGAIN, read only */
    ZAVI_DSP_OBJECTPAN_OUTPUT_GAIN = 8,       /* float, linear, 0 to 20, default 1 */
    ZAVI_DSP_OBJECTPAN_ATTENUATION_RANGE = 9, /* data, ZAVI_DSP_PARAMETER_ATTENUATION_RANGE */
    ZAVI_DSP_OBJECTPAN_OVERRIDE_RANGE = 10    /* bool, default true */
} ZAVI_DSP_OBJECTPAN;

/* ======== Effect and analysis units ======== */

/* "ZAVI Oscillator": a tone generator without input. */
typedef enum ZAVI_DSP_OSCILLATOR
{
    ZAVI_DSP_OSCILLATOR_TYPE = 0,     /* int, ZAVI_DSP_OSCILLATOR_WAVEFORM, default sine */
    ZAVI_DSP_OSCILLATOR_FREQUENCY = 1 /* float, Hz, 1 to 22000, default 220 */
} ZAVI_DSP_OSCILLATOR;

typedef enum ZAVI_DSP_OSCILLATOR_WAVEFORM
{
    ZAVI_DSP_OSCILLATOR_WAVEFORM_SINE = 0,
    ZAVI_DSP_OSCILLATOR_WAVEFORM_SQUARE = 1,
    ZAVI_DSP_OSCILLATOR_WAVEFORM_SAW_UP = 2,
    ZAVI_DSP_OSCILLATOR_WAVEFORM_SAW_DOWN = 3,
    ZAVI_DSP_OSCILLATOR_WAVEFORM_TRIANGLE = 4,
    ZAVI_DSP_OSCILLATOR_WAVEFORM_NOISE = 5
} ZAVI_DSP_OSCILLATOR_WAVEFORM;

/* "ZAVI Lowpass": resonant low-pass filter. */
typedef enum ZAVI_DSP_LOWPASS
{
    ZAVI_DSP_LOWPASS_CUTOFF_FREQ = 0, /* float, Hz, 10 to 22000, default 5000 */
    ZAVI_DSP_LOWPASS_RESONANCE = 1    /* float, Q, 1 to 10, default 1 */
} ZAVI_DSP_LOWPASS;

/* "ZAVI IT Lowpass": the resonant low-pass filter of IT modules. */
typedef enum ZAVI_DSP_ITLOWPASS
{
    ZAVI_DSP_ITLOWPASS_CUTOFF_FREQ = 0, /* float, Hz, 1 to 22000, default 5000 */
    ZAVI_DSP_ITLOWPASS_RESONANCE = 1    /* float, 1 to 127, default 1 */
} ZAVI_DSP_ITLOWPASS;

/* "ZAVI Lowpass Simple": one-pole low-pass filter. */
typedef enum ZAVI_DSP_LOWPASS_SIMPLE
{
    ZAVI_DSP_LOWPASS_SIMPLE_CUTOFF_FREQ = 0 /* float, Hz, 10 to 22000, default 5000 */
} ZAVI_DSP_LOWPASS_SIMPLE;

/* "ZAVI Highpass": resonant high-pass filter. */
typedef enum ZAVI_DSP_HIGHPASS
{
    ZAVI_DSP_HIGHPASS_CUTOFF_FREQ = 0, /* float, Hz, 10 to 22000, default 5000 */
    ZAVI_DSP_HIGHPASS_RESONANCE = 1    /* float, Q, 1 to 10, default 1 */
} ZAVI_DSP_HIGHPASS;

/* "ZAVI Highpass Simple": one-pole high-pass filter. */
typedef enum ZAVI_DSP_HIGHPASS_SIMPLE
{
    ZAVI_DSP_HIGHPASS_SIMPLE_CUTOFF_FREQ = 0 /* float, Hz, 10 to 22000, default 1000 */
} ZAVI_DSP_HIGHPASS_SIMPLE;

/* "ZAVI Echo": feedback echo. */
typedef enum ZAVI_DSP_ECHO
{
    ZAVI_DSP_ECHO_DELAY = 0,            /* float, ms, 1 to 5000, default 500 */
    ZAVI_DSP_ECHO_FEEDBACK = 1,         /* float, %, 0 (no repeat) to 100 (no decay), default 50 */
    ZAVI_DSP_ECHO_DRY_LEVEL = 2,        /* float, dB, -80 to 10, default 0 */
    ZAVI_DSP_ECHO_WET_LEVEL = 3,        /* float, dB, -80 to 10, default 0 */
    ZAVI_DSP_ECHO_DELAY_CHANGE_MODE = 4 /* int, ZAVI_DSP_ECHO_DELAY_CHANGE_MODE_TYPE, default fade */
} ZAVI_DSP_ECHO;

/* How the echo moves to a new delay while audio runs. */
typedef enum ZAVI_DSP_ECHO_DELAY_CHANGE_MODE_TYPE
{
    ZAVI_DSP_ECHO_DELAY_CHANGE_MODE_FADE = 0, /* cross-fade from the old delay to the new: for large changes */
    ZAVI_DSP_ECHO_DELAY_CHANGE_MODE_LERP = 1, /* glide to the new delay: for small changes */
    ZAVI_DSP_ECHO_DELAY_CHANGE_MODE_NONE = 2  /* jump (3 does the same) */
} ZAVI_DSP_ECHO_DELAY_CHANGE_MODE_TYPE;

/* "ZAVI Delay": a separate delay for each of up to 16 channels, without feedback or mix. */
typedef enum ZAVI_DSP_DELAY
{
    /* float, ms, 0 to 10000, default 0; held to the maximum delay */
    ZAVI_DSP_DELAY_CH0 = 0,
    ZAVI_DSP_DELAY_CH1 = 1,
    ZAVI_DSP_DELAY_CH2 = 2,
    ZAVI_DSP_DELAY_CH3 = 3,
    ZAVI_DSP_DELAY_CH4 = 4,
    ZAVI_DSP_DELAY_CH5 = 5,
    ZAVI_DSP_DELAY_CH6 = 6,
    ZAVI_DSP_DELAY_CH7 = 7,
    ZAVI_DSP_DELAY_CH8 = 8,
    ZAVI_DSP_DELAY_CH9 = 9,
    ZAVI_DSP_DELAY_CH10 = 10,
    ZAVI_DSP_DELAY_CH11 = 11,
    ZAVI_DSP_DELAY_CH12 = 12,
    ZAVI_DSP_DELAY_CH13 = 13,
    ZAVI_DSP_DELAY_CH14 = 14,
    ZAVI_DSP_DELAY_CH15 = 15,
    ZAVI_DSP_DELAY_MAX_DELAY = 16 /* float, ms, 1 to 10000, default 10: sizes the delay line */
} ZAVI_DSP_DELAY;

/* "ZAVI Flange". */
typedef enum ZAVI_DSP_FLANGE
{
    ZAVI_DSP_FLANGE_MIX = 0,   /* float, % wet, 0 to 100, default 50 */
    ZAVI_DSP_FLANGE_DEPTH = 1, /* float, 0.01 to 1, default 1 */
    ZAVI_DSP_FLANGE_RATE = 2   /* float, Hz, 0 to 20, default 0.1 */
} ZAVI_DSP_FLANGE;

/* "ZAVI Tremolo": amplitude modulation by a shaped low-frequency oscillator. */
typedef enum ZAVI_DSP_TREMOLO
{
    ZAVI_DSP_TREMOLO_FREQUENCY = 0, /* float, Hz, 0.01 to 20, default 5 */
    ZAVI_DSP_TREMOLO_DEPTH = 1,     /* float, 0 to 1, default 1 */
    ZAVI_DSP_TREMOLO_SHAPE = 2,     /* float, 0 (triangle) to 1 (sine), default 0 */
    ZAVI_DSP_TREMOLO_SKEW = 3,      /* float, -1 to 1, default 0 */
    ZAVI_DSP_TREMOLO_DUTY = 4,      /* float, on-time, 0 to 1, default 0.5 */
    ZAVI_DSP_TREMOLO_SQUARE = 5,    /* float, flatness, 0 to 1, default 0 */
    ZAVI_DSP_TREMOLO_PHASE = 6,     /* float, instantaneous phase, 0 to 1, default 0 */
    ZAVI_DSP_TREMOLO_SPREAD = 7     /* float, rotation across channels, -1 to 1, default 0 */
} ZAVI_DSP_TREMOLO;

/* "ZAVI Distortion". */
typedef enum ZAVI_DSP_DISTORTION
{
    ZAVI_DSP_DISTORTION_LEVEL = 0 /* float, 0 to 1, default 0.5 */
} ZAVI_DSP_DISTORTION;

/* "ZAVI Normalize": raises quiet passages towards full level. */
typedef enum ZAVI_DSP_NORMALIZE
{
    ZAVI_DSP_NORMALIZE_FADE_IN_TIME = 0, /* float, ms, 0 to 20000, default 5000 */
    ZAVI_DSP_NORMALIZE_THRESHOLD = 1,    /* float, 0 to 1, default 0.1: quieter signals are not raised */
    ZAVI_DSP_NORMALIZE_MAXIMUM_AMP = 2   /* float, times, 0 to 100000, default 20 */
} ZAVI_DSP_NORMALIZE;

/* "ZAVI Limiter". */
typedef enum ZAVI_DSP_LIMITER
{
    ZAVI_DSP_LIMITER_RELEASE_TIME = 0,   /* float, ms, 1 to 1000, default 10 */
    ZAVI_DSP_LIMITER_CEILING = 1,        /* float, dB, -12 to 0, default 0 */
    ZAVI_DSP_LIMITER_MAXIMIZER_GAIN = 2, /* float, dB, 0 to 12, default 0 */
    ZAVI_DSP_LIMITER_LINKED_MODE = 3     /* bool, true: channels summed, default false */
} ZAVI_DSP_LIMITER;

/* "ZAVI ParamEQ": one peaking band. */
typedef enum ZAVI_DSP_PARAMEQ
{
    ZAVI_DSP_PARAMEQ_CENTER_FREQ = 0,   /* float, Hz, 20 to 22000, default 8000 */
    ZAVI_DSP_PARAMEQ_OCTAVE_RANGE = 1,  /* float, octaves, 0.2 to 5, default 1 */
    ZAVI_DSP_PARAMEQ_FREQUENCY_GAIN = 2 /* float, dB, -30 to 30, default 0 */
} ZAVI_DSP_PARAMEQ;

/* "ZAVI Multiband Dynamics": three bands, each with its own compressor or expander. */
typedef enum ZAVI_DSP_MULTIBAND_DYNAMICS
{
    ZAVI_DSP_MULTIBAND_DYNAMICS_LOWER_FREQUENCY =
        0, /* float, Hz, 20 to 22000, default 400: crossover of bands A and B */
    ZAVI_DSP_MULTIBAND_DYNAMICS_UPPER_FREQUENCY =
        1,                                     /* float, Hz, 20 to 22000, default 4000: crossover of bands B and C */
    ZAVI_DSP_MULTIBAND_DYNAMICS_LINKED = 2,    /* bool, true: one envelope for all channels, default true */
    ZAVI_DSP_MULTIBAND_DYNAMICS_SIDECHAIN = 3, /* data, ZAVI_DSP_PARAMETER_SIDECHAIN */
    /* Band A (low); bands B and C repeat the eight at 12 and 20. */
    ZAVI_DSP_MULTIBAND_DYNAMICS_A_MODE = 4,      /* int, ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_TYPE, default compress down */
    ZAVI_DSP_MULTIBAND_DYNAMICS_A_GAIN = 5,      /* float, dB, -30 to 30, default 0: before the processor */
    ZAVI_DSP_MULTIBAND_DYNAMICS_A_THRESHOLD = 6, /* float, dB, -80 to 0, default -5 */
    ZAVI_DSP_MULTIBAND_DYNAMICS_A_RATIO = 7,     /* float, 1 to 50, default 2.5 */
    ZAVI_DSP_MULTIBAND_DYNAMICS_A_ATTACK = 8,    /* float, ms, 0.1 to 1000, default 20 */
    ZAVI_DSP_MULTIBAND_DYNAMICS_A_RELEASE = 9,   /* float, ms, 10 to 5000, default 100 */
    ZAVI_DSP_MULTIBAND_DYNAMICS_A_GAIN_MAKE_UP = 10, /* float, dB, -30 to 30, default 0: after the processor */
    ZAVI_DSP_MULTIBAND_DYNAMICS_A_RESPONSE = 11,     /* data, ZAVI_DSP_PARAMETER_DYNAMIC_RESPONSE, read only */
    ZAVI_DSP_MULTIBAND_DYNAMICS_B_MODE = 12,
    ZAVI_DSP_MULTIBAND_DYNAMICS_B_GAIN = 13,
    ZAVI_DSP_MULTIBAND_DYNAMICS_B_THRESHOLD = 14,
    ZAVI_DSP_MULTIBAND_DYNAMICS_B_RATIO = 15,
    ZAVI_DSP_MULTIBAND_DYNAMICS_B_ATTACK = 16,
    ZAVI_DSP_MULTIBAND_DYNAMICS_B_RELEASE = 17,
    ZAVI_DSP_MULTIBAND_DYNAMICS_B_GAIN_MAKE_UP = 18,
    ZAVI_DSP_MULTIBAND_DYNAMICS_B_RESPONSE = 19,
    ZAVI_DSP_MULTIBAND_DYNAMICS_C_MODE = 20,
    ZAVI_DSP_MULTIBAND_DYNAMICS_C_GAIN = 21,
    ZAVI_DSP_MULTIBAND_DYNAMICS_C_THRESHOLD = 22,
    ZAVI_DSP_MULTIBAND_DYNAMICS_C_RATIO = 23,
    ZAVI_DSP_MULTIBAND_DYNAMICS_C_ATTACK = 24,
    ZAVI_DSP_MULTIBAND_DYNAMICS_C_RELEASE = 25,
    ZAVI_DSP_MULTIBAND_DYNAMICS_C_GAIN_MAKE_UP = 26,
    ZAVI_DSP_MULTIBAND_DYNAMICS_C_RESPONSE = 27
} ZAVI_DSP_MULTIBAND_DYNAMICS;

/* What a multiband dynamics band does above or below its threshold. */
typedef enum ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_TYPE
{
    ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_DISABLED = 0,
    ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_COMPRESS_UP = 1,
    ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_COMPRESS_DOWN = 2,
    ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_EXPAND_UP = 3,
    ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_EXPAND_DOWN = 4
} ZAVI_DSP_MULTIBAND_DYNAMICS_MODE_TYPE;

/* "ZAVI Multiband Equalizer": five bands A to E, four parameters each. */
typedef enum ZAVI_DSP_MULTIBAND_EQ
{
    ZAVI_DSP_MULTIBAND_EQ_A_FILTER =
        0, /* int, ZAVI_DSP_MULTIBAND_EQ_FILTER_TYPE; band A defaults to low-pass 12 dB, the others to disabled */
    ZAVI_DSP_MULTIBAND_EQ_A_FREQUENCY = 1, /* float, Hz, 20 to 22000, default 8000 */
    ZAVI_DSP_MULTIBAND_EQ_A_Q = 2,         /* float, 0.1 to 10, default 0.707 */
    ZAVI_DSP_MULTIBAND_EQ_A_GAIN = 3,      /* float, dB, -30 to 30, default 0: shelves and peaking only */
    ZAVI_DSP_MULTIBAND_EQ_B_FILTER = 4,
    ZAVI_DSP_MULTIBAND_EQ_B_FREQUENCY = 5,
    ZAVI_DSP_MULTIBAND_EQ_B_Q = 6,
    ZAVI_DSP_MULTIBAND_EQ_B_GAIN = 7,
    ZAVI_DSP_MULTIBAND_EQ_C_FILTER = 8,
    ZAVI_DSP_MULTIBAND_EQ_C_FREQUENCY = 9,
    ZAVI_DSP_MULTIBAND_EQ_C_Q = 10,
    ZAVI_DSP_MULTIBAND_EQ_C_GAIN = 11,
    ZAVI_DSP_MULTIBAND_EQ_D_FILTER = 12,
    ZAVI_DSP_MULTIBAND_EQ_D_FREQUENCY = 13,
    ZAVI_DSP_MULTIBAND_EQ_D_Q = 14,
    ZAVI_DSP_MULTIBAND_EQ_D_GAIN = 15,
    ZAVI_DSP_MULTIBAND_EQ_E_FILTER = 16,
    ZAVI_DSP_MULTIBAND_EQ_E_FREQUENCY = 17,
    ZAVI_DSP_MULTIBAND_EQ_E_Q = 18,
    ZAVI_DSP_MULTIBAND_EQ_E_GAIN = 19
} ZAVI_DSP_MULTIBAND_EQ;

/* The filter of a multiband EQ band. */
typedef enum ZAVI_DSP_MULTIBAND_EQ_FILTER_TYPE
{
    ZAVI_DSP_MULTIBAND_EQ_FILTER_DISABLED = 0,
    ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWPASS_12DB = 1,
    ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWPASS_24DB = 2,
    ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWPASS_48DB = 3,
    ZAVI_DSP_MULTIBAND_EQ_FILTER_HIGHPASS_12DB = 4,
    ZAVI_DSP_MULTIBAND_EQ_FILTER_HIGHPASS_24DB = 5,
    ZAVI_DSP_MULTIBAND_EQ_FILTER_HIGHPASS_48DB = 6,
    ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWSHELF = 7,
    ZAVI_DSP_MULTIBAND_EQ_FILTER_HIGHSHELF = 8,
    ZAVI_DSP_MULTIBAND_EQ_FILTER_PEAKING = 9,
    ZAVI_DSP_MULTIBAND_EQ_FILTER_BANDPASS = 10,
    ZAVI_DSP_MULTIBAND_EQ_FILTER_NOTCH = 11,
    ZAVI_DSP_MULTIBAND_EQ_FILTER_ALLPASS = 12,
    ZAVI_DSP_MULTIBAND_EQ_FILTER_LOWPASS_6DB = 13,
    ZAVI_DSP_MULTIBAND_EQ_FILTER_HIGHPASS_6DB = 14
} ZAVI_DSP_MULTIBAND_EQ_FILTER_TYPE;

/* "ZAVI Pitch Shifter": changes pitch without changing duration. */
typedef enum ZAVI_DSP_PITCHSHIFT
{
    ZAVI_DSP_PITCHSHIFT_PITCH = 0,       /* float, factor, 0.5 (octave down) to 2 (octave up), default 1 */
    ZAVI_DSP_PITCHSHIFT_FFT_SIZE = 1,    /* float, 256, 512, 1024, 2048 or 4096, default 1024 */
    ZAVI_DSP_PITCHSHIFT_OVERLAP = 2,     /* float, 1 to 32, default 4 */
    ZAVI_DSP_PITCHSHIFT_MAX_CHANNELS = 3 /* float, 0 (the system's speaker mode) to 16, default 0 */
} ZAVI_DSP_PITCHSHIFT;

/* "ZAVI Chorus". */
typedef enum ZAVI_DSP_CHORUS
{
    ZAVI_DSP_CHORUS_MIX = 0,  /* float, %, 0 to 100, default 100 */
    ZAVI_DSP_CHORUS_RATE = 1, /* float, Hz, 0 to 20, default 0.8 */
    ZAVI_DSP_CHORUS_DEPTH = 2 /* float, %, 0 to 100, default 3 */
} ZAVI_DSP_CHORUS;

/* "ZAVI IT Echo": the echo of IT modules, a delay line each for left and right. */
typedef enum ZAVI_DSP_ITECHO
{
    ZAVI_DSP_ITECHO_WET_DRY_MIX = 0, /* float, 0 (dry) to 100 (wet), default 50 */
    ZAVI_DSP_ITECHO_FEEDBACK = 1,    /* float, %, 0 to 100, default 50 */
    ZAVI_DSP_ITECHO_LEFT_DELAY = 2,  /* float, ms, 1 to 2000, default 500 */
    ZAVI_DSP_ITECHO_RIGHT_DELAY = 3, /* float, ms, 1 to 2000, default 500 */
    ZAVI_DSP_ITECHO_PAN_DELAY = 4    /* float, 0 or 1: swap left and right with each echo, default 0 */
} ZAVI_DSP_ITECHO;

/* "ZAVI Compressor". */
typedef enum ZAVI_DSP_COMPRESSOR
{
    ZAVI_DSP_COMPRESSOR_THRESHOLD = 0,     /* float, dB, -60 to 0, default 0 */
    ZAVI_DSP_COMPRESSOR_RATIO = 1,         /* float, 1 to 50, default 2.5 */
    ZAVI_DSP_COMPRESSOR_ATTACK = 2,        /* float, ms, 0.1 to 500, default 20 */
    ZAVI_DSP_COMPRESSOR_RELEASE = 3,       /* float, ms, 10 to 5000, default 200 */
    ZAVI_DSP_COMPRESSOR_MAKE_UP_GAIN = 4,  /* float, dB, -30 to 30, default 0 */
    ZAVI_DSP_COMPRESSOR_USE_SIDECHAIN = 5, /* data, ZAVI_DSP_PARAMETER_SIDECHAIN */
    ZAVI_DSP_COMPRESSOR_LINKED = 6         /* bool, true: channels summed, default true */
} ZAVI_DSP_COMPRESSOR;

/* "ZAVI Reverb": environmental reverb; parameters 0 to 11 follow ZAVI_REVERB_PROPERTIES in order. */
typedef enum ZAVI_DSP_SFXREVERB
{
    ZAVI_DSP_SFXREVERB_DECAY_TIME = 0,          /* float, ms, 100 to 20000, default 1500 */
    ZAVI_DSP_SFXREVERB_EARLY_DELAY = 1,         /* float, ms, 0 to 300, default 20 */
    ZAVI_DSP_SFXREVERB_LATE_DELAY = 2,          /* float, ms, 0 to 100, default 40 */
    ZAVI_DSP_SFXREVERB_HF_REFERENCE = 3,        /* float, Hz, 20 to 20000, default 5000 */
    ZAVI_DSP_SFXREVERB_HF_DECAY_RATIO = 4,      /* float, %, 10 to 200, default 50 */
    ZAVI_DSP_SFXREVERB_DIFFUSION = 5,           /* float, %, 0 to 100, default 100 */
    ZAVI_DSP_SFXREVERB_DENSITY = 6,             /* float, %, 0 to 100, default 100 */
    ZAVI_DSP_SFXREVERB_LOW_SHELF_FREQUENCY = 7, /* float, Hz, 20 to 1000, default 250 */
    ZAVI_DSP_SFXREVERB_LOW_SHELF_GAIN = 8,      /* float, dB, -48 to 12, default 0 */
    ZAVI_DSP_SFXREVERB_HIGH_CUT = 9,            /* float, Hz, 20 to 20000, default 20000 */
    ZAVI_DSP_SFXREVERB_EARLY_LATE_MIX = 10,     /* float, %, 0 to 100, default 50 */
    ZAVI_DSP_SFXREVERB_WET_LEVEL = 11,          /* float, dB, -80 to 20, default -6 */
    ZAVI_DSP_SFXREVERB_DRY_LEVEL = 12           /* float, dB, -80 to 20, default 0 */
} ZAVI_DSP_SFXREVERB;

/* "ZAVI Convolution Reverb". The impulse response is 16-bit PCM: a 16-bit channel count, then
   the samples interleaved; its length is given in bytes. */
typedef enum ZAVI_DSP_CONVOLUTION_REVERB
{
    ZAVI_DSP_CONVOLUTION_REVERB_IMPULSE_RESPONSE = 0, /* data, user data: the impulse response */
    ZAVI_DSP_CONVOLUTION_REVERB_WET_LEVEL = 1,        /* float, dB, -80 to 0, default 0 */
    ZAVI_DSP_CONVOLUTION_REVERB_DRY_LEVEL = 2,        /* float, dB, -80 to 0, default -80 */
    ZAVI_DSP_CONVOLUTION_REVERB_LINKED = 3            /* bool, true: the input is mixed to mono, default true */
} ZAVI_DSP_CONVOLUTION_REVERB;

/* "ZAVI FFT": passes its input through and publishes its spectrum. */
typedef enum ZAVI_DSP_FFT
{
    ZAVI_DSP_FFT_SIZE = 0,            /* int, a power of two from 128 to 16384, default 2048 */
    ZAVI_DSP_FFT_TYPE = 1,            /* int, ZAVI_DSP_FFT_WINDOW_TYPE, default Hamming */
    ZAVI_DSP_FFT_BAND_START_FREQ = 2, /* float, Hz, 0 to 22000, default 0 */
    ZAVI_DSP_FFT_BAND_STOP_FREQ = 3,  /* float, Hz, 0 to 22000, default 22000 */
    ZAVI_DSP_FFT_SPECTRUM_DATA = 4,   /* data, ZAVI_DSP_PARAMETER_SPECTRUM, read only */
    ZAVI_DSP_FFT_RMS = 5,             /* float, read only: RMS of the analysis band */
    ZAVI_DSP_FFT_CENTROID = 6,        /* float, read only: spectral centroid of the analysis band */
    ZAVI_DSP_FFT_IMMEDIATE_MODE = 7,  /* bool, true: no delay on the first data request, default false */
    ZAVI_DSP_FFT_DOWNMIX_MODE = 8,    /* int, ZAVI_DSP_FFT_DOWNMIX_TYPE, default none */
    ZAVI_DSP_FFT_CHANNEL = 9          /* int, the channel analysed, -1 (all) to 32, default -1 */
} ZAVI_DSP_FFT;

/* The window applied before the transform. */
typedef enum ZAVI_DSP_FFT_WINDOW_TYPE
{
    ZAVI_DSP_FFT_WINDOW_RECT = 0,
    ZAVI_DSP_FFT_WINDOW_TRIANGLE = 1,
    ZAVI_DSP_FFT_WINDOW_HAMMING = 2,
    ZAVI_DSP_FFT_WINDOW_HANNING = 3,
    ZAVI_DSP_FFT_WINDOW_BLACKMAN = 4,
    ZAVI_DSP_FFT_WINDOW_BLACKMANHARRIS = 5
} ZAVI_DSP_FFT_WINDOW_TYPE;

/* The downmix applied before the transform. */
typedef enum ZAVI_DSP_FFT_DOWNMIX_TYPE
{
    ZAVI_DSP_FFT_DOWNMIX_NONE = 0, /* every channel analysed */
    ZAVI_DSP_FFT_DOWNMIX_MONO = 1  /* the channels summed to one */
} ZAVI_DSP_FFT_DOWNMIX_TYPE;

/* "ZAVI 3-EQ": low, mid and high bands split at two crossovers. */
typedef enum ZAVI_DSP_THREE_EQ
{
    ZAVI_DSP_THREE_EQ_LOW_GAIN = 0,       /* float, dB, -80 to 10, default 0 */
    ZAVI_DSP_THREE_EQ_MID_GAIN = 1,       /* float, dB, -80 to 10, default 0 */
    ZAVI_DSP_THREE_EQ_HIGH_GAIN = 2,      /* float, dB, -80 to 10, default 0 */
    ZAVI_DSP_THREE_EQ_LOW_CROSSOVER = 3,  /* float, Hz, 10 to 22000, default 400 */
    ZAVI_DSP_THREE_EQ_HIGH_CROSSOVER = 4, /* float, Hz, 10 to 22000, default 4000 */
    ZAVI_DSP_THREE_EQ_SLOPE = 5           /* int, ZAVI_DSP_THREE_EQ_CROSSOVERSLOPE_TYPE, default 24 dB */
} ZAVI_DSP_THREE_EQ;

/* The steepness of the three-band EQ's crossovers, per octave. */
typedef enum ZAVI_DSP_THREE_EQ_CROSSOVERSLOPE_TYPE
{
    ZAVI_DSP_THREE_EQ_CROSSOVERSLOPE_12DB = 0,
    ZAVI_DSP_THREE_EQ_CROSSOVERSLOPE_24DB = 1,
    ZAVI_DSP_THREE_EQ_CROSSOVERSLOPE_48DB = 2
} ZAVI_DSP_THREE_EQ_CROSSOVERSLOPE_TYPE;

/* "ZAVI Loudness Meter": programme loudness after ITU-R BS.1770. */
typedef enum ZAVI_DSP_LOUDNESS_METER
{
    ZAVI_DSP_LOUDNESS_METER_STATE = 0,   /* int, ZAVI_DSP_LOUDNESS_METER_STATE_TYPE, default analyzing */
    ZAVI_DSP_LOUDNESS_METER_WEIGHTS = 1, /* data, ZAVI_DSP_PARAMETER_LOUDNESS_WEIGHTS */
    ZAVI_DSP_LOUDNESS_METER_INFO = 2     /* data, ZAVI_DSP_PARAMETER_LOUDNESS, read in place */
} ZAVI_DSP_LOUDNESS_METER;

/* The meter's state, and the resets that may be asked for through it; a reset request is not
   kept as the state, which stays analysing or paused. */
typedef enum ZAVI_DSP_LOUDNESS_METER_STATE_TYPE
{
    ZAVI_DSP_LOUDNESS_METER_STATE_RESET_INTEGRATED = -3, /* restart the integration only */
    ZAVI_DSP_LOUDNESS_METER_STATE_RESET_MAXPEAK = -2,    /* restart the maximum true peak only */
    ZAVI_DSP_LOUDNESS_METER_STATE_RESET_ALL = -1,        /* restart both */
    ZAVI_DSP_LOUDNESS_METER_STATE_PAUSED = 0,            /* freeze integration, range, histogram and peaks */
    ZAVI_DSP_LOUDNESS_METER_STATE_ANALYZING = 1
} ZAVI_DSP_LOUDNESS_METER_STATE_TYPE;

/* Number of 1 LU bins of the loudness histogram. */
#define ZAVI_DSP_LOUDNESS_METER_HISTOGRAM_SAMPLES 66

/* The meter's results, read in place while the meter rewrites them once per block; each value is
   a single float. Levels in LUFS, the true peak in dB. */
typedef struct ZAVI_DSP_PARAMETER_LOUDNESS
{
    float momentary;                                            /* over 400 ms */
    float shortterm;                                            /* over 3 s */
    float integrated;                                           /* gated, since the last integration reset */
    float percentile10;                                         /* low end of the loudness range */
    float percentile95;                                         /* high end of the loudness range */
    float histogram[ZAVI_DSP_LOUDNESS_METER_HISTOGRAM_SAMPLES]; /* gated momentary values per 1 LU bin */
    float truepeak;                                             /* maximum true peak since the last peak reset */
    float maxmomentary; /* maximum momentary loudness since the last integration reset */
} ZAVI_DSP_PARAMETER_LOUDNESS;

/* The gain applied to each input channel's weighted power; by default 1 for channels 0 to 2,
   0 for the LFE (3), 1.41 for channels 4 to 7 and 0 beyond. */
typedef struct ZAVI_DSP_PARAMETER_LOUDNESS_WEIGHTS
{
    float weight[ZAVI_DSP_MAX_CHANNELS];
} ZAVI_DSP_PARAMETER_LOUDNESS_WEIGHTS;

#endif /* ZAVI_DSP_EFFECTS_H */
