/* zavi_test_plugin.c: a plug-in library as a plug-in maker would write one, against the public
   records only. It is built once for each kind of library the plug-in tests load, chosen by
   ZAVI_TEST_PLUGIN_KIND. Every build also exports "ZAVITestPluginCalls", the number of times
   an entry point of this copy of the library ran: a fresh load reads 0, so a test can tell
   whether the engine still holds the library. */
#include "zavi_dsp.h"

#include <stddef.h>

#define KIND_DSP           1 /* "ZAVIGetDSPDescription" */
#define KIND_LIST          2 /* a list of two DSP types, beside a DSP entry point it must not use */
#define KIND_UNKNOWN_FIRST 3 /* a list whose first member is of no known kind */
#define KIND_FAILING       4 /* a list whose second member is refused */
#define KIND_NULL          5 /* a DSP entry point that returns nothing */
#define KIND_NONE          6 /* no entry point at all */
#define KIND_PRIVATE_CODEC 7 /* "ZAVIGetCodecDescriptionEx", which names a record private to the engine */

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

#if ZAVI_TEST_PLUGIN_KIND == KIND_PRIVATE_CODEC
/* Stands for the engine's full codec record, which no public header lays out. */
static unsigned char gPrivateRecord[224];

ZAVI_API void *ZAVI_CALL ZAVIGetCodecDescriptionEx(void)
{
    gCalls++;
    return gPrivateRecord;
}
#endif
