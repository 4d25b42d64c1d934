/* play.c: open a sound file, show what it is, and play it.

       zavi_play FILE [--out OUT.wav] [--seconds N] [--dls BANK] [--spatial]

   Without --out the sound plays on the default device, in real time; --spatial plays it through
   the platform's spatial audio (on Windows) instead. With --out the mix is rendered as 32-bit
   float WAV, one block per System::update, as fast as the machine goes.
   --seconds stops after N seconds (a looping or endless sound needs it); --dls names the
   instrument bank for MIDI files. */
#include "zavi.h"
#include "zavi_errors.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sleep_ms.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

/* The WAV writer's driver that writes 32-bit float samples. */
#define FLOAT_WAV_DRIVER 4

static int fail(const char *what, ZAVI_RESULT result)
{
    fprintf(stderr, "zavi_play: %s: %s (%d)\n", what, ZAVI_ErrorString(result), (int)result);
    return 1;
}

static const char *formatName(ZAVI_SOUND_FORMAT format)
{
    static const char *const names[] = {"none", "8-bit", "16-bit", "24-bit", "32-bit", "float", "compressed"};
    return format >= 0 && format < ZAVI_SOUND_FORMAT_MAX ? names[format] : "?";
}

static void printTags(ZAVI_SOUND *sound)
{
    int count = 0;
    int i;
    if (ZAVI_Sound_GetNumTags(sound, &count, NULL) != ZAVI_OK)
    {
        return;
    }
    for (i = 0; i < count; i++)
    {
        ZAVI_TAG tag;
        if (ZAVI_Sound_GetTag(sound, NULL, i, &tag) != ZAVI_OK)
        {
            continue;
        }
        if (tag.datatype == ZAVI_TAGDATATYPE_STRING || tag.datatype == ZAVI_TAGDATATYPE_STRING_UTF8)
        {
            printf("  %-12s %.*s\n", tag.name, (int)tag.datalen, (const char *)tag.data);
        }
        else if (tag.datatype == ZAVI_TAGDATATYPE_INT && tag.datalen >= 4)
        {
            printf("  %-12s %d\n", tag.name, *(const int *)tag.data);
        }
        else
        {
            printf("  %-12s (%u bytes)\n", tag.name, tag.datalen);
        }
    }
}

struct Options
{
    const char *file;
    const char *out;
    const char *dls;
    double seconds;
    int spatial;
};

/* Returns 0 when the command line names a file and nothing else unknown. */
static int parseOptions(int argc, char **argv, struct Options *options)
{
    int i;
    memset(options, 0, sizeof(*options));
    for (i = 1; i < argc; i++)
    {
        if (strcmp(argv[i], "--out") == 0 && i + 1 < argc)
        {
            options->out = argv[++i];
        }
        else if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
        {
            options->seconds = atof(argv[++i]);
        }
        else if (strcmp(argv[i], "--dls") == 0 && i + 1 < argc)
        {
            options->dls = argv[++i];
        }
        else if (strcmp(argv[i], "--spatial") == 0)
        {
            options->spatial = 1;
        }
        else if (!options->file && argv[i][0] != '-')
        {
            options->file = argv[i];
        }
        else
        {
            options->file = NULL;
            break;
        }
    }
    return options->file ? 0 : 1;
}

/* Creates the system on the output the options ask for; returns the exit status of a failure,
   or 0 with *system ready. */
static int startSystem(const struct Options *options, ZAVI_SYSTEM **system)
{
    ZAVI_RESULT result = ZAVI_System_Create(system, ZAVI_VERSION);
    if (result != ZAVI_OK)
    {
        return fail("cannot create the system", result);
    }
    if (options->out)
    {
        /* The non-real-time writer mixes one block per update; the file name is the driver data. */
        ZAVI_System_SetOutput(*system, ZAVI_OUTPUTTYPE_WAVWRITER_NRT);
        ZAVI_System_SetDriver(*system, FLOAT_WAV_DRIVER);
    }
    else if (options->spatial && (result = ZAVI_System_SetOutput(*system, ZAVI_OUTPUTTYPE_WINSONIC)) != ZAVI_OK)
    {
        ZAVI_System_Release(*system);
        return fail("no spatial audio output here", result);
    }
    /* The non-real-time writer mixes as fast as the machine goes, far ahead of a stream thread that
       refills every 10 ms: with --out each update refills the streams before it mixes instead. */
    result = ZAVI_System_Init(*system, 32, options->out ? ZAVI_INIT_STREAM_FROM_UPDATE : ZAVI_INIT_NORMAL,
                              (void *)options->out);
    ZAVI_OUTPUTTYPE output = ZAVI_OUTPUTTYPE_NOSOUND;
    ZAVI_System_GetOutput(*system, &output);
    if (!options->out &&
        (result != ZAVI_OK || output == ZAVI_OUTPUTTYPE_NOSOUND || output == ZAVI_OUTPUTTYPE_NOSOUND_NRT))
    {
        /* Init falls back to no sound when there is no device; playing into nothing helps nobody. */
        fprintf(stderr, "zavi_play: no audio device here (%s); render to a file with --out OUT.wav\n",
                result != ZAVI_OK ? ZAVI_ErrorString(result) : "no output found");
        ZAVI_System_Release(*system);
        return 1;
    }
    if (result != ZAVI_OK)
    {
        ZAVI_System_Release(*system);
        return fail("cannot start the output", result);
    }
    return 0;
}

static void describe(ZAVI_SOUND *sound, const char *file)
{
    ZAVI_SOUND_TYPE type = ZAVI_SOUND_TYPE_UNKNOWN;
    ZAVI_SOUND_FORMAT format = ZAVI_SOUND_FORMAT_NONE;
    int channels = 0, bits = 0, priority = 0;
    float frequency = 0.0f;
    unsigned int lengthMs = 0, lengthPcm = 0;
    char name[256] = "";
    ZAVI_Sound_GetFormat(sound, &type, &format, &channels, &bits);
    ZAVI_Sound_GetDefaults(sound, &frequency, &priority);
    ZAVI_Sound_GetLength(sound, &lengthMs, ZAVI_TIMEUNIT_MS);
    ZAVI_Sound_GetLength(sound, &lengthPcm, ZAVI_TIMEUNIT_PCM);
    ZAVI_Sound_GetName(sound, name, (int)sizeof(name));
    printf("%s\n  %s, %d channel%s, %.0f Hz\n", name[0] ? name : file, formatName(format), channels,
           channels == 1 ? "" : "s", frequency);
    if (lengthMs == 0xFFFFFFFFu)
    {
        printf("  endless\n");
    }
    else
    {
        printf("  %u.%03u s (%u frames)\n", lengthMs / 1000, lengthMs % 1000, lengthPcm);
    }
    printTags(sound);
}

/* Updates the system until the channel ends or the time is up, showing the time on a terminal;
   returns the exit status, with the seconds played in *elapsed. */
static int playToEnd(ZAVI_SYSTEM *system, ZAVI_CHANNEL *channel, const struct Options *options, double *elapsed)
{
    /* The non-real-time writer advances one block per update; a device advances with the clock. */
    unsigned int blockLength = 512;
    int rate = 48000;
    ZAVI_System_GetDSPBufferSize(system, &blockLength, NULL);
    ZAVI_System_GetSoftwareFormat(system, &rate, NULL, NULL);
    const double step = options->out ? (double)blockLength / rate : 0.01;
    const int terminal = isatty(fileno(stdout));
    int lastShown = -1;
    int status = 0;
    *elapsed = 0.0;
    for (;;)
    {
        ZAVI_BOOL playing = 0;
        if (ZAVI_Channel_IsPlaying(channel, &playing) != ZAVI_OK || !playing)
        {
            break; /* an ended channel's handle is stale, which also means done */
        }
        if (options->seconds > 0.0 && *elapsed >= options->seconds)
        {
            break;
        }
        const ZAVI_RESULT result = ZAVI_System_Update(system);
        if (result != ZAVI_OK)
        {
            status = fail("update", result);
            break;
        }
        if (!options->out)
        {
            sleepMs(10);
        }
        *elapsed += step;
        const unsigned int position = (unsigned int)(*elapsed * 1000.0);
        if (terminal && (int)(position / 100) != lastShown)
        {
            lastShown = (int)(position / 100);
            printf("\r  %u:%02u.%u", position / 60000, position / 1000 % 60, position / 100 % 10);
            fflush(stdout);
        }
    }
    if (terminal)
    {
        printf("\n");
    }
    return status;
}

int main(int argc, char **argv)
{
    struct Options options;
    if (parseOptions(argc, argv, &options) != 0)
    {
        fprintf(stderr, "usage: zavi_play FILE [--out OUT.wav] [--seconds N] [--dls BANK] [--spatial]\n");
        return 2;
    }

    /* Only errors in the log; the library's own progress lines are for debugging it. */
    ZAVI_Debug_Initialize(ZAVI_DEBUG_ERROR, ZAVI_DEBUG_MODE_OUTPUT, NULL, NULL);
    ZAVI_SYSTEM *system = NULL;
    int status = startSystem(&options, &system);
    if (status != 0)
    {
        return status;
    }

    ZAVI_CREATESOUNDEXINFO info;
    memset(&info, 0, sizeof(info));
    info.cbsize = sizeof(info);
    info.dlsname = options.dls;
    ZAVI_SOUND *sound = NULL;
    ZAVI_RESULT result = ZAVI_System_CreateSound(system, options.file, ZAVI_DEFAULT, &info, &sound);
    if (result != ZAVI_OK)
    {
        fail(options.file, result);
        if (options.dls)
        {
            fprintf(stderr, "zavi_play: MIDI music with a DLS bank is not built yet\n");
        }
        ZAVI_System_Release(system);
        return 1;
    }
    describe(sound, options.file);

    ZAVI_CHANNEL *channel = NULL;
    result = ZAVI_System_PlaySound(system, sound, NULL, 0, &channel);
    if (result != ZAVI_OK)
    {
        fail("cannot play", result);
        ZAVI_Sound_Release(sound);
        ZAVI_System_Release(system);
        return 1;
    }
    double elapsed = 0.0;
    status = playToEnd(system, channel, &options, &elapsed);
    if (options.out)
    {
        printf("wrote %.2f s to %s\n", elapsed, options.out);
    }
    ZAVI_Sound_Release(sound);
    /* Releasing the system closes the WAV file with its final length. */
    result = ZAVI_System_Release(system);
    return result == ZAVI_OK ? status : fail("release", result);
}
