// Raw PCM held in memory, made into a sound: the creation record and the call.
#ifndef ZAVI_TEST_RAW_SOUND_H
#define ZAVI_TEST_RAW_SOUND_H

#include "zavi.h"

#include <vector>

// Creates a sample of the interleaved samples (int16_t or float, as format says) with the given
// mode bits beside ZAVI_OPENMEMORY | ZAVI_OPENRAW | ZAVI_CREATESAMPLE.
template <class Sample>
ZAVI_RESULT createRawSample(ZAVI_SYSTEM *system, const std::vector<Sample> &samples, int channels, int rate,
                            ZAVI_SOUND_FORMAT format, ZAVI_MODE mode, ZAVI_SOUND **sound)
{
    ZAVI_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof(info);
    info.length = unsigned(samples.size() * sizeof(Sample));
    info.numchannels = channels;
    info.defaultfrequency = rate;
    info.format = format;
    return ZAVI_System_CreateSound(system, reinterpret_cast<const char *>(samples.data()),
                                   ZAVI_OPENMEMORY | ZAVI_OPENRAW | ZAVI_CREATESAMPLE | mode, &info, sound);
}

#endif
