// zavi_system_speakers.h: a system's speakers. The twelve 3D speaker entries with the ring of the
// active ones that the channels' 3D panning reads, and one prepared layout per speaker mode.
#ifndef ZAVI_SYSTEM_SPEAKERS_H
#define ZAVI_SYSTEM_SPEAKERS_H

#include "zavi.h"

#include "../dsp/zavi_pan.h"

#include <cstdint>

namespace ZAVI
{

// One of the twelve 3D speaker entries (indexed by channel, not by speaker) that the channels'
// 3D panning reads; the active ones form a ring ordered by octant angle.
struct SystemSpeaker
{
    ZAVI_SPEAKER speaker = ZAVI_SPEAKER_FRONT_LEFT; // the speaker last placed here
    int32_t channel = 0;
    ZAVI_VECTOR position = {0.0f, 0.0f, 0.0f};  // (x, 0, z)
    ZAVI_VECTOR direction = {0.0f, 0.0f, 0.0f}; // position normalised in the horizontal plane
    float octantAngle = 0.0f;                   // [0, 8), clockwise from front left
    float azimuth = 0.0f;                       // degrees
    bool active = false;
    bool nextNotOpposite = false; // the gap to the next ring entry is not half a circle
    float side = 0.0f;            // +1 or -1: which way round that gap lies; valid with nextNotOpposite
};

// The square angle of a horizontal direction (x right, z forward): 0 at front left, 1 ahead,
// 3 right, 5 behind, 7 left, approaching 8 at front left again; what the speaker ring and the 3D
// pan compare directions by.
float octantAngle(float x, float z);

class SystemSpeakers
{
public:
    ZAVI_RESULT initSpeakerLayouts();
    ZAVI_RESULT releaseSpeakerLayouts();
    // The layout of mode 1 to 8 (callers check the range).
    const PanLayout *fetchLayout(ZAVI_SPEAKERMODE mode) const;

    // The 3D speakers by channel index, and the ring of the active ones (null past its end).
    SystemSpeaker mSpeakers[ZAVI_SPEAKER_MAX];
    SystemSpeaker *mSpeakerRing[ZAVI_SPEAKER_MAX] = {};

protected:
    // Places a speaker at the entry of its channel index.
    void placeSpeaker(int32_t index, ZAVI_SPEAKER speaker, float x, float y, bool active);
    // Orders the active speakers of the first channels into the ring, widens the one gap of half
    // a circle or more, and marks the gaps that are not exactly half a circle.
    void rebuildSpeakerRing(int32_t channels);

private:
    // One prepared layout per speaker mode 1 to 8, built at init.
    PanLayout mSpeakerLayouts[ZAVI_SPEAKERMODE_MAX - 1];
};

} // namespace ZAVI

#endif
