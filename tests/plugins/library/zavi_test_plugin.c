/* zavi_test_plugin.c: a plug-in library as a plug-in maker would write one, against the public
   records only. It is built once for each kind of library the plug-in tests load, chosen by
   ZAVI_TEST_PLUGIN_KIND. Every build also exports "ZAVITestPluginCalls", the number of times
   an entry point of this copy of the library ran: a fresh load reads 0, so a test can tell
   whether the engine still holds the library. */
#include "zavi_codec.h"
#include "zavi_dsp.h"

#include <stddef.h>
#include <string.h>

#define KIND_DSP            1 /* "ZAVIGetDSPDescription" */
#define KIND_LIST           2 /* a list of two DSP types, beside a DSP entry point it must not use */
#define KIND_UNKNOWN_FIRST  3 /* a list whose first member is of no known kind */
#define KIND_FAILING        4 /* a list whose second member is refused */
#define KIND_NULL           5 /* a DSP entry point that returns nothing */
#define KIND_NONE           6 /* no entry point at all */
#define KIND_CODEC_EX_NEWER 7 /* "ZAVIGetCodecDescriptionEx" with an apiversion the engine does not know */
#define KIND_DSP_EX         8 /* "ZAVIGetDSPDescriptionEx": a unit that halves its input */
#define KIND_CODEC_EX       9 /* "ZAVIGetCodecDescriptionEx": a codec of raw float frames */

static int gCalls;
static ZAVI_DSP_PARAMETER_DESC gGain;
static ZAVI_DSP_PARAMETER_DESC *gParameters[1] = {&gGain};

static ZAVI_RESULT ZAVI_CALL process(ZAVI_DSP_STATE *state, unsigned int length, const ZAVI_DSP_BUFFER_SET *in,
                                     ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL idle, ZAVI_DSP_PROCESS_OPERATION operation)
{
    (void)state, (void)length, (void)in, (void)out, (void)idle, (void)operation;
    return ZAVI_OK;
}

static ZAVI_DSP_DESCRIPTION describe(const char *name, unsigned int sdkversion)
{
    ZAVI_DSP_DESCRIPTION description = {0};
    int i;
    description.sdkversion = sdkversion;
    for (i = 0; name[i] && i < 31; i++)
    {
        description.name[i] = name[i];
    }
    description.version = 0x00010002;
    description.numinputbuffers = 1;
    description.numoutputbuffers = 1;
    description.process = process;
    description.numparameters = 1;
    description.paramdesc = gParameters;
    gGain.type = ZAVI_DSP_PARAMETER_TYPE_FLOAT;
    gGain.name[0] = 'G';
    gGain.u.floatdesc.min = -80.0f;
    gGain.u.floatdesc.max = 10.0f;
    return description;
}

ZAVI_API int ZAVI_CALL ZAVITestPluginCalls(void) { return gCalls; }

#if ZAVI_TEST_PLUGIN_KIND == KIND_DSP || ZAVI_TEST_PLUGIN_KIND == KIND_LIST || ZAVI_TEST_PLUGIN_KIND == KIND_NULL
static ZAVI_DSP_DESCRIPTION gSingle;

ZAVI_API ZAVI_DSP_DESCRIPTION *ZAVI_CALL ZAVIGetDSPDescription(void)
{
    gCalls++;
    gSingle = describe(ZAVI_TEST_PLUGIN_KIND == KIND_LIST ? "Test Not Listed" : "Test Gain", ZAVI_PLUGIN_SDK_VERSION);
    return ZAVI_TEST_PLUGIN_KIND == KIND_NULL ? NULL : &gSingle;
}
#endif

#if ZAVI_TEST_PLUGIN_KIND == KIND_LIST || ZAVI_TEST_PLUGIN_KIND == KIND_UNKNOWN_FIRST ||                               \
    ZAVI_TEST_PLUGIN_KIND == KIND_FAILING
static ZAVI_DSP_DESCRIPTION gFirst;
static ZAVI_DSP_DESCRIPTION gSecond;
static ZAVI_PLUGINLIST gList[3];

ZAVI_API ZAVI_PLUGINLIST *ZAVI_CALL ZAVIGetPluginDescriptionList(void)
{
    gCalls++;
    gFirst = describe("Test List A", ZAVI_PLUGIN_SDK_VERSION);
    gSecond = describe("Test List B",
                       ZAVI_TEST_PLUGIN_KIND == KIND_FAILING ? ZAVI_PLUGIN_SDK_VERSION + 1 : ZAVI_PLUGIN_SDK_VERSION);
    gList[0].type = ZAVI_TEST_PLUGIN_KIND == KIND_UNKNOWN_FIRST ? (ZAVI_PLUGINTYPE)7 : ZAVI_PLUGINTYPE_DSP;
    gList[0].description = &gFirst;
    gList[1].type = ZAVI_PLUGINTYPE_DSP;
    gList[1].description = &gSecond;
    gList[2].type = ZAVI_PLUGINTYPE_MAX;
    gList[2].description = NULL;
    return gList;
}
#endif

#if ZAVI_TEST_PLUGIN_KIND == KIND_DSP_EX
/* The halver: every sample times 0.5. Its update callback runs each block; the update, the run and
   the format query each replace a block of memory of their own, which the test finds charged to
   the unit. */
static ZAVI_DSP_DESCRIPTION gHalver;
static ZAVI_DSP_DESCRIPTION_EX gHalverEx;
static void *gBlocks[3]; /* the latest of the update, the run and the query */
static int gUpdates;

static void renew(ZAVI_DSP_STATE *state, int which)
{
    if (gBlocks[which])
    {
        state->functions->free(gBlocks[which], 0, __FILE__);
    }
    gBlocks[which] = state->functions->alloc(48, 0, __FILE__);
}

static ZAVI_RESULT ZAVI_CALL halve(ZAVI_DSP_STATE *state, unsigned int length, const ZAVI_DSP_BUFFER_SET *in,
                                   ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL idle, ZAVI_DSP_PROCESS_OPERATION operation)
{
    unsigned int i;
    unsigned int samples;
    (void)idle;
    if (operation == ZAVI_DSP_PROCESS_QUERY)
    {
        renew(state, 2);
        if (in && out)
        {
            out->bufferchannels[0] = in->bufferchannels[0];
            out->speakermode = in->speakermode;
        }
        return ZAVI_OK;
    }
    renew(state, 1);
    samples = length * (unsigned int)in->bufferchannels[0];
    for (i = 0; i < samples; i++)
    {
        out->buffers[0][i] = 0.5f * in->buffers[0][i];
    }
    return ZAVI_OK;
}

static ZAVI_RESULT ZAVI_CALL update(ZAVI_DSP_STATE *state, unsigned int phase, void *data1, void *data2)
{
    (void)data1, (void)data2;
    if (phase == ZAVI_DSP_UPDATE_EACH_BLOCK)
    {
        gUpdates++;
        renew(state, 0);
    }
    return ZAVI_OK;
}

static ZAVI_RESULT ZAVI_CALL releaseHalver(ZAVI_DSP_STATE *state)
{
    int i;
    for (i = 0; i < 3; i++)
    {
        if (gBlocks[i])
        {
            state->functions->free(gBlocks[i], 0, __FILE__);
            gBlocks[i] = NULL;
        }
    }
    return ZAVI_OK;
}

ZAVI_API ZAVI_DSP_DESCRIPTION_EX *ZAVI_CALL ZAVIGetDSPDescriptionEx(void)
{
    gCalls++;
    gHalver = describe("Test Halver", ZAVI_PLUGIN_SDK_VERSION);
    gHalver.process = halve;
    gHalver.release = releaseHalver;
    memset(&gHalverEx, 0, sizeof(gHalverEx));
    gHalverEx.mDescription = &gHalver;
    gHalverEx.mName = "Test Halver Ex";
    gHalverEx.mObjectSize = 1; /* the engine's node is larger: it allocates that */
    gHalverEx.mUpdateMask = ZAVI_DSP_UPDATE_EACH_BLOCK;
    gHalverEx.mUpdate = update;
    return &gHalverEx;
}

/* The blocks the unit holds now, and how many updates it has had. */
ZAVI_API int ZAVI_CALL ZAVITestPluginBlocks(void **updated, void **run, void **queried)
{
    *updated = gBlocks[0];
    *run = gBlocks[1];
    *queried = gBlocks[2];
    return gUpdates;
}
#endif

#if ZAVI_TEST_PLUGIN_KIND == KIND_CODEC_EX || ZAVI_TEST_PLUGIN_KIND == KIND_CODEC_EX_NEWER
/* A file of "ZTSTRAWF" followed by interleaved little-endian float frames, stereo at 48 kHz. */
static const char kMagic[8] = {'Z', 'T', 'S', 'T', 'R', 'A', 'W', 'F'};
static ZAVI_CODEC_WAVEFORMAT gFormat;
static ZAVI_CODEC_DESCRIPTION_EX gCodec;

static ZAVI_RESULT ZAVI_CALL openRaw(ZAVI_CODEC_STATE *codec, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *info)
{
    char magic[8];
    unsigned int got = 0;
    unsigned int size = 0;
    (void)mode, (void)info;
    if (codec->functions->read(codec, magic, sizeof(magic), &got) != ZAVI_OK || got != sizeof(magic) ||
        memcmp(magic, kMagic, sizeof(magic)) != 0 || codec->functions->size(codec, &size) != ZAVI_OK)
    {
        return ZAVI_ERR_FORMAT;
    }
    memset(&gFormat, 0, sizeof(gFormat));
    gFormat.format = ZAVI_SOUND_FORMAT_PCMFLOAT;
    gFormat.channels = 2;
    gFormat.frequency = 48000;
    gFormat.lengthbytes = size - sizeof(magic);
    gFormat.lengthpcm = gFormat.lengthbytes / 8;
    codec->waveformat = &gFormat;
    codec->numsubsounds = 0;
    return ZAVI_OK;
}

static ZAVI_RESULT ZAVI_CALL closeRaw(ZAVI_CODEC_STATE *codec)
{
    (void)codec;
    return ZAVI_OK;
}

static ZAVI_RESULT ZAVI_CALL readRaw(ZAVI_CODEC_STATE *codec, void *buffer, unsigned int frames, unsigned int *read)
{
    unsigned int bytes = 0;
    const ZAVI_RESULT result = codec->functions->read(codec, buffer, frames * 8, &bytes);
    *read = bytes / 8;
    return result;
}

static ZAVI_RESULT ZAVI_CALL seekRaw(ZAVI_CODEC_STATE *codec, int subsound, unsigned int position, ZAVI_TIMEUNIT unit)
{
    (void)subsound, (void)unit;
    return codec->functions->seek(codec, (unsigned int)sizeof(kMagic) + position * 8, ZAVI_CODEC_SEEK_METHOD_SET);
}

ZAVI_API ZAVI_CODEC_DESCRIPTION_EX *ZAVI_CALL ZAVIGetCodecDescriptionEx(void)
{
    gCalls++;
    memset(&gCodec, 0, sizeof(gCodec));
    gCodec.base.apiversion = ZAVI_TEST_PLUGIN_KIND == KIND_CODEC_EX ? ZAVI_CODEC_PLUGIN_VERSION : 2;
    gCodec.base.name = "Test Raw Float";
    gCodec.base.version = 0x00010000;
    gCodec.base.timeunits = ZAVI_TIMEUNIT_PCM;
    gCodec.base.open = openRaw;
    gCodec.base.close = closeRaw;
    gCodec.base.read = readRaw;
    gCodec.base.setposition = seekRaw;
    return &gCodec;
}
#endif
