// zavi_output_builtin.h: what the engine's own device-less outputs share: pacing a real-time mix
// from the millisecond clock, the format a speaker mode of 0 stands for, and the one block they mix
// into. They are written against the public plug-in records, like any plug-in library's output.
#ifndef ZAVI_OUTPUT_BUILTIN_H
#define ZAVI_OUTPUT_BUILTIN_H

#include "zavi_outputi.h"

namespace ZAVI
{
// Paces a mix in real time: a block is due whenever the clock has run past one more block's worth
// of frames; when none is due the thread sleeps a third of a block. A stall of more than a second
// is dropped, not caught up.
struct RealTimePacer
{
    int32_t rate = 0;
    uint32_t block = 0;   // frames per block
    uint32_t sleepMs = 0; // a third of a block, at least 1 ms
    uint32_t lastTime = 0;
    uint32_t mixed = 0;   // frames mixed since start
    uint32_t elapsed = 0; // frames due since start

    void init(int32_t outputRate, uint32_t blockLength);
    void start();
    // Reads the clock; true when a block is due.
    bool due(ZAVI_OUTPUT_STATE *state, const char *function);
    void sleep() const;

    // One turn of a real-time output's mixer thread: when a block is due, mix() mixes and hands
    // it on and the block counts as mixed; otherwise the thread sleeps.
    template <class Mix> ZAVI_RESULT turn(ZAVI_OUTPUT_STATE *state, const char *function, Mix mix)
    {
        if (!due(state, function))
        {
            sleep();
            return ZAVI_OK;
        }
        ZAVI_CHECK(mix());
        mixed += block;
        return ZAVI_OK;
    }
};

// A speaker mode of 0 asks the output for its own: stereo.
void resolveDefaultSpeakerMode(ZAVI_SPEAKERMODE *speakerMode, int32_t *channels);

// One block of the output format, from the plug-in services; ZAVI_ERR_OUT_OF_MEMORY when it
// cannot be had or its size does not fit.
ZAVI_RESULT allocateBlock(ZAVI_OUTPUT_STATE *state, ZAVI_SOUND_FORMAT format, int32_t channels, uint32_t frames,
                          void **block, uint32_t *blockBytes);

// The public description of an engine output with no callbacks yet; the outputs add theirs.
constexpr ZAVI_OUTPUT_DESCRIPTION builtinDescription(const char *name)
{
    ZAVI_OUTPUT_DESCRIPTION description{};
    description.apiversion = ZAVI_OUTPUT_PLUGIN_VERSION;
    description.name = name;
    description.version = 0x20000;
    description.method = ZAVI_OUTPUT_METHOD_MIX_DIRECT;
    return description;
}

// What the real-time and non-real-time forms of a device-less output share.
struct DevicelessCallbacks
{
    ZAVI_OUTPUT_GETNUMDRIVERS_CALLBACK getnumdrivers;
    ZAVI_OUTPUT_GETDRIVERINFO_CALLBACK getdriverinfo;
    ZAVI_OUTPUT_CLOSE_CALLBACK close;
};

constexpr ZAVI_OUTPUT_DESCRIPTION devicelessDescription(const char *name, const DevicelessCallbacks &callbacks,
                                                        ZAVI_OUTPUT_INIT_CALLBACK init)
{
    ZAVI_OUTPUT_DESCRIPTION description = builtinDescription(name);
    description.getnumdrivers = callbacks.getnumdrivers;
    description.getdriverinfo = callbacks.getdriverinfo;
    description.init = init;
    description.close = callbacks.close;
    return description;
}

// The real-time form mixes on its own thread once started, paced by the clock.
constexpr ZAVI_OUTPUT_DESCRIPTION realTimeDescription(const char *name, const DevicelessCallbacks &callbacks,
                                                      ZAVI_OUTPUT_INIT_CALLBACK init, ZAVI_OUTPUT_START_CALLBACK start,
                                                      ZAVI_OUTPUT_MIXER_CALLBACK mixer)
{
    ZAVI_OUTPUT_DESCRIPTION description = devicelessDescription(name, callbacks, init);
    description.start = start;
    description.mixer = mixer;
    return description;
}

// The non-real-time form mixes one block at each update of the system.
constexpr ZAVI_OUTPUT_DESCRIPTION nonRealTimeDescription(const char *name, const DevicelessCallbacks &callbacks,
                                                         ZAVI_OUTPUT_INIT_CALLBACK init,
                                                         ZAVI_OUTPUT_UPDATE_CALLBACK update)
{
    ZAVI_OUTPUT_DESCRIPTION description = devicelessDescription(name, callbacks, init);
    description.update = update;
    return description;
}

// The state's log, at the level given, with this file and line.
#define ZAVI_OUTPUT_LOG(state, level, function, ...) (state)->log((level), __FILE__, __LINE__, (function), __VA_ARGS__)

} // namespace ZAVI

#endif
