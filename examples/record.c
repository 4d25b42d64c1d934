/* record.c: record from an input device into a sound and save it.

       zavi_record OUT.wav [--seconds N] [--driver ID] [--spatial]

   Records N seconds (default 2) from the default record driver, or driver ID, into a sound of
   the driver's own rate and channels, then writes the sound as a 32-bit float WAV file. The
   record drivers are listed first; --spatial records through the platform's spatial-audio output
   (on Windows) instead of its default one. */
#include "zavi.h"
#include "zavi_errors.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sleep_ms.h"

static int usage(void)
{
    fprintf(stderr, "usage: zavi_record OUT.wav [--seconds N] [--driver ID] [--spatial]\n");
    return 2;
}

static int fail(const char *what, ZAVI_RESULT result)
{
    fprintf(stderr, "zavi_record: %s: %s (%d)\n", what, ZAVI_ErrorString(result), (int)result);
    return 1;
}

static void putU32(unsigned char *at, unsigned int value)
{
    at[0] = (unsigned char)value;
    at[1] = (unsigned char)(value >> 8);
    at[2] = (unsigned char)(value >> 16);
    at[3] = (unsigned char)(value >> 24);
}

static void putU16(unsigned char *at, unsigned int value)
{
    at[0] = (unsigned char)value;
    at[1] = (unsigned char)(value >> 8);
}

static void putTag(unsigned char *at, const char tag[4]) { memcpy(at, tag, 4); }

/* A WAV file of 32-bit float samples: the header, then the data as it is in memory, which is
   little-endian on every platform the library runs on. */
static int writeFloatWav(const char *path, const void *data, unsigned int bytes, int channels, int rate)
{
    unsigned char header[46];
    FILE *file = fopen(path, "wb");
    int ok;
    if (!file)
    {
        return 0;
    }
    putTag(header, "RIFF");
    putU32(header + 4, (unsigned int)sizeof(header) - 8 + bytes);
    putTag(header + 8, "WAVE");
    putTag(header + 12, "fmt ");
    putU32(header + 16, 18);
    putU16(header + 20, 3); /* IEEE float */
    putU16(header + 22, (unsigned int)channels);
    putU32(header + 24, (unsigned int)rate);
    putU32(header + 28, (unsigned int)(rate * channels * 4));
    putU16(header + 32, (unsigned int)(channels * 4));
    putU16(header + 34, 32);
    putU16(header + 36, 0); /* no extension */
    putTag(header + 38, "data");
    putU32(header + 42, bytes);
    ok = fwrite(header, sizeof(header), 1, file) == 1 && fwrite(data, 1, bytes, file) == bytes;
    return fclose(file) == 0 && ok;
}

/* A failure after the system was made: the system goes, then the failure is shown. */
static int releaseAndFail(ZAVI_SYSTEM *system, const char *what, ZAVI_RESULT result)
{
    ZAVI_System_Release(system);
    return fail(what, result);
}

struct Options
{
    const char *out;
    double seconds;
    int driver;
    int spatial;
};

/* Returns 0 when the command line names the output and nothing unknown. */
static int parseOptions(int argc, char **argv, struct Options *options)
{
    int i;
    options->out = NULL;
    options->seconds = 2.0;
    options->driver = 0;
    options->spatial = 0;
    for (i = 1; i < argc; i++)
    {
        const int hasValue = i + 1 < argc;
        if (strcmp(argv[i], "--spatial") == 0)
        {
            options->spatial = 1;
        }
        else if (hasValue && strcmp(argv[i], "--seconds") == 0)
        {
            options->seconds = atof(argv[++i]);
        }
        else if (hasValue && strcmp(argv[i], "--driver") == 0)
        {
            options->driver = atoi(argv[++i]);
        }
        else if (!options->out && argv[i][0] != '-')
        {
            options->out = argv[i];
        }
        else
        {
            return 1;
        }
    }
    return !options->out || options->seconds <= 0.0 || options->seconds > 3600.0;
}

/* Returns the exit status of a failure, or 0 with *system ready. */
static int startSystem(const struct Options *options, ZAVI_SYSTEM **system)
{
    ZAVI_RESULT result = ZAVI_System_Create(system, ZAVI_VERSION);
    if (result != ZAVI_OK)
    {
        return fail("System_Create", result);
    }
    if (options->spatial && (result = ZAVI_System_SetOutput(*system, ZAVI_OUTPUTTYPE_WINSONIC)) != ZAVI_OK)
    {
        return releaseAndFail(*system, "no spatial audio output here", result);
    }
    if ((result = ZAVI_System_Init(*system, 32, ZAVI_INIT_NORMAL, NULL)) != ZAVI_OK)
    {
        return releaseAndFail(*system, "System_Init", result);
    }
    return 0;
}

/* Lists the record drivers, marking the chosen one, and gives its rate and channels (0 when it
   is not there). Returns the exit status of a failure, or 0. */
static int listDrivers(ZAVI_SYSTEM *system, int driver, int *rate, int *channels)
{
    int drivers = 0;
    int connected = 0;
    int i;
    ZAVI_RESULT result = ZAVI_System_GetRecordNumDrivers(system, &drivers, &connected);
    if (result != ZAVI_OK || drivers == 0)
    {
        return releaseAndFail(system, "no record driver here", result != ZAVI_OK ? result : ZAVI_ERR_OUTPUT_NO_DRIVERS);
    }
    *rate = 0;
    *channels = 0;
    for (i = 0; i < drivers; i++)
    {
        char name[256];
        int driverRate = 0;
        int driverChannels = 0;
        ZAVI_SPEAKERMODE mode = ZAVI_SPEAKERMODE_DEFAULT;
        ZAVI_DRIVER_STATE state = 0;
        if (ZAVI_System_GetRecordDriverInfo(system, i, name, (int)sizeof(name), NULL, &driverRate, &mode,
                                            &driverChannels, &state) != ZAVI_OK)
        {
            continue;
        }
        printf("%c %d: %s, %d Hz, %d channels%s\n", i == driver ? '*' : ' ', i, name, driverRate, driverChannels,
               (state & ZAVI_DRIVER_STATE_DEFAULT) ? " (default)" : "");
        if (i == driver)
        {
            *rate = driverRate;
            *channels = driverChannels;
        }
    }
    return 0;
}

/* Records into the sound until it is full. A one-shot recording ends by itself once the sound is
   full; a device that delivers nothing is given a few seconds more. Returns the exit status of a
   failure, or 0. */
static int recordUntilFull(ZAVI_SYSTEM *system, int driver, ZAVI_SOUND *sound, double seconds)
{
    ZAVI_RESULT result = ZAVI_System_RecordStart(system, driver, sound, 0);
    if (result != ZAVI_OK)
    {
        return releaseAndFail(system, "System_RecordStart", result);
    }
    unsigned int waited = 0;
    ZAVI_BOOL recording = 1;
    while (recording && waited < (unsigned int)(seconds * 1000.0) + 5000u)
    {
        ZAVI_System_Update(system);
        if ((result = ZAVI_System_IsRecording(system, driver, &recording)) != ZAVI_OK)
        {
            return releaseAndFail(system, "System_IsRecording", result);
        }
        sleepMs(10);
        waited += 10;
    }
    if (recording)
    {
        return releaseAndFail(system, "the recording did not end", ZAVI_ERR_RECORD_DISCONNECTED);
    }
    return 0;
}

int main(int argc, char **argv)
{
    struct Options options;
    if (parseOptions(argc, argv, &options) != 0)
    {
        return usage();
    }

    /* Only errors in the log; the library's own progress lines are for debugging it. */
    ZAVI_Debug_Initialize(ZAVI_DEBUG_ERROR, ZAVI_DEBUG_MODE_OUTPUT, NULL, NULL);
    ZAVI_SYSTEM *system = NULL;
    int status = startSystem(&options, &system);
    if (status != 0)
    {
        return status;
    }
    int rate = 0;
    int channels = 0;
    if ((status = listDrivers(system, options.driver, &rate, &channels)) != 0)
    {
        return status;
    }
    if (rate <= 0 || channels <= 0)
    {
        return releaseAndFail(system, "no such record driver", ZAVI_ERR_BAD_PARAMETER);
    }

    const unsigned int frames = (unsigned int)(options.seconds * rate);
    ZAVI_CREATESOUNDEXINFO info;
    memset(&info, 0, sizeof(info));
    info.cbsize = (int)sizeof(info);
    info.numchannels = channels;
    info.defaultfrequency = rate;
    info.format = ZAVI_SOUND_FORMAT_PCMFLOAT;
    info.length = frames * (unsigned int)channels * 4u;
    ZAVI_SOUND *sound = NULL;
    ZAVI_RESULT result = ZAVI_System_CreateSound(system, NULL, ZAVI_OPENUSER | ZAVI_CREATESAMPLE, &info, &sound);
    if (result != ZAVI_OK)
    {
        return releaseAndFail(system, "System_CreateSound", result);
    }
    if ((status = recordUntilFull(system, options.driver, sound, options.seconds)) != 0)
    {
        return status;
    }

    void *ptr1 = NULL;
    void *ptr2 = NULL;
    unsigned int len1 = 0;
    unsigned int len2 = 0;
    if ((result = ZAVI_Sound_Lock(sound, 0, info.length, &ptr1, &ptr2, &len1, &len2)) != ZAVI_OK)
    {
        return releaseAndFail(system, "Sound_Lock", result);
    }
    const int written = writeFloatWav(options.out, ptr1, len1, channels, rate);
    ZAVI_Sound_Unlock(sound, ptr1, ptr2, len1, len2);
    ZAVI_Sound_Release(sound);
    ZAVI_System_Release(system);
    if (!written)
    {
        fprintf(stderr, "zavi_record: cannot write %s\n", options.out);
        return 1;
    }
    printf("recorded %u frames into %s\n", frames, options.out);
    return 0;
}
