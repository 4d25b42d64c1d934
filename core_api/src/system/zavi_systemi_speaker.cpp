// zavi_systemi_speaker.cpp: what each speaker mode means to a system: its resolved mode and
// channel count, the prepared layouts, the twelve 3D speaker entries with their ring, and the
// layout services that the public interface and DSP plug-ins reach.
#include "zavi_systemi.h"

#include "../dsp/zavi_downmix.h"
#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_finite.h"
#include "../foundation/zavi_numbers.h"
#include "../output/zavi_outputi.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace ZAVI
{
namespace
{
// Measured clockwise from straight ahead, like the azimuth in setDirection. The 5.1 defaults take
// one of these two for the surround pair.
constexpr float kSurroundAngle = 1.9198623f;    // 110 degrees
constexpr float kBackSurroundAngle = 2.617994f; // 150 degrees
// Half a turn on the octantAngle scale, where a full circle is 8. Opposite directions differ by
// exactly this much: 30 degrees gives about 1.577 and 210 degrees about 5.577, although the scale
// is not linear in degrees.
constexpr float kOctantsPerHalfCircle = 4.0f;
// Above any value octantAngle returns for a finite direction, so the first candidate in a search
// for the smallest angle is accepted.
constexpr float kNoOctant = 16.0f;
// In octantAngle units, not degrees. It absorbs float rounding when two speakers are tested for
// being exactly opposite.
constexpr float kHalfCircleTolerance = 0.002f;

// Scales (x, z) to unit length in the horizontal plane, with height 0. A speaker at the origin has
// no direction and gets the zero vector; the negated test also catches a NaN length, so nothing is
// divided by either.
ZAVI_VECTOR horizontalDirection(float x, float z)
{
    const float length = std::sqrt(x * x + z * z);
    if (!(length > 0.0f))
    {
        return {0.0f, 0.0f, 0.0f};
    }
    return {x / length, 0.0f, z / length};
}

// Changes the direction together with the two angles derived from it, which must stay in step
// because the ring code compares octantAngle while using direction for its geometry. The azimuth
// is in degrees, 0 ahead and positive to the right: (0.5, 0.866) gives 30.
void setDirection(SystemSpeaker *speaker, const ZAVI_VECTOR &direction)
{
    speaker->direction = direction;
    speaker->octantAngle = octantAngle(direction.x, direction.z);
    speaker->azimuth = std::atan2(direction.x, direction.z) * kRadiansToDegrees;
}

// The channel index of a speaker in the system's mode: quad and 5.0 lack some positions.
ZAVI_RESULT speakerIndex(const SystemI *system, ZAVI_SPEAKER speaker, int32_t *index)
{
    const int32_t s = int32_t(speaker);
    // Only twelve entries exist, whatever a raw mode's channel count.
    if (s < 0 || s >= ZAVI_SPEAKER_MAX)
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    int32_t i = s;
    if (system->mSpeakerMode == ZAVI_SPEAKERMODE_QUAD)
    {
        if (s == ZAVI_SPEAKER_FRONT_CENTER || s == ZAVI_SPEAKER_LOW_FREQUENCY)
        {
            return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
        }
        // Quad has neither centre nor LFE, so its surround pair moves down two places to follow
        // the front pair directly. In 5.0 only the LFE is absent, hence one place below.
        i = s == ZAVI_SPEAKER_SURROUND_LEFT || s == ZAVI_SPEAKER_SURROUND_RIGHT ? s - 2 : s;
    }
    else if (system->mSpeakerMode == ZAVI_SPEAKERMODE_SURROUND)
    {
        if (s == ZAVI_SPEAKER_LOW_FREQUENCY)
        {
            return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
        }
        i = s == ZAVI_SPEAKER_SURROUND_LEFT || s == ZAVI_SPEAKER_SURROUND_RIGHT ? s - 1 : s;
    }
    // Turns away positions the current mode has no channel for, such as the centre in stereo or a
    // back speaker in 5.1. The mode and its channel count must therefore both be set before a
    // speaker is placed or read.
    if (i >= system->mSpeakerModeChannels)
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    *index = i;
    return ZAVI_OK;
}

// The 3D speakers, by channel index, and the ring that orders the active ones.
using SpeakerTable = SystemSpeaker[ZAVI_SPEAKER_MAX];
using SpeakerRing = SystemSpeaker *[ZAVI_SPEAKER_MAX];

// Orders the active speakers of the first count (the LFE aside) into the ring by octant angle,
// each with its direction worked out again; how many the ring holds.
int32_t orderSpeakerRing(SpeakerTable &speakers, SpeakerRing &ring, int32_t count)
{
    for (SystemSpeaker *&slot : ring)
    {
        slot = nullptr;
    }
    // Directions are worked out from the stored positions each time because widenGap overwrites
    // them. Without this a second rebuild would start from the already widened pair, and a later
    // speaker placed between them would be ordered against the wrong angles.
    for (SystemSpeaker &speaker : speakers)
    {
        speaker.nextNotOpposite = false;
        if (speaker.active)
        {
            setDirection(&speaker, horizontalDirection(speaker.position.x, speaker.position.z));
        }
    }
    // A selection sort over at most twelve entries: each pass takes the smallest remaining angle.
    // The strict comparison leaves speakers at the same angle in channel order, and the first pass
    // that finds nobody ends the ring, so its tail stays null.
    bool taken[ZAVI_SPEAKER_MAX] = {};
    int32_t ringSize = 0;
    for (int32_t slot = 0; slot < count; slot++)
    {
        int32_t best = -1;
        float bestAngle = kNoOctant;
        for (int32_t i = 0; i < count; i++)
        {
            const SystemSpeaker &speaker = speakers[i];
            if (speaker.active && !taken[i] && speaker.speaker != ZAVI_SPEAKER_LOW_FREQUENCY &&
                speaker.octantAngle < bestAngle)
            {
                best = i;
                bestAngle = speaker.octantAngle;
            }
        }
        if (best < 0)
        {
            break;
        }
        taken[best] = true;
        ring[ringSize++] = &speakers[best];
    }
    return ringSize;
}

// A gap of more than half a circle (a frontal pair, say) would leave the back unpanned: its
// two speakers are turned to face opposite ways across it, so +-30 becomes +-90.
void widenGap(const SpeakerRing &ring, int32_t ringSize)
{
    for (int32_t i = 0; i < ringSize; i++)
    {
        SystemSpeaker *current = ring[i];
        // The modulo closes the ring, so the last speaker is also compared with the first. In a
        // ring of one, a speaker is its own next and the equal angles skip it.
        SystemSpeaker *next = ring[(i + 1) % ringSize];
        const float a = current->octantAngle;
        const float b = next->octantAngle;
        if (a == b)
        {
            continue;
        }
        // The first test is a clockwise gap over half a circle that does not pass front left, the
        // second one that does. For stereo at +-30 the angles are 0.423 and 1.577: from right back
        // round to left a - b is 1.155, so the gap is 8 - 1.155 = 6.845 octants.
        if (b - a > kOctantsPerHalfCircle || (b < a && a - b < kOctantsPerHalfCircle))
        {
            // The difference of the two directions points along the line that joins them. For
            // stereo it is (0.5, 0.866) - (-0.5, 0.866) = (1, 0), so the right speaker lands at
            // octant 3 and the left at 7. The stored positions stay as the host set them.
            const ZAVI_VECTOR d =
                horizontalDirection(current->direction.x - next->direction.x, current->direction.z - next->direction.z);
            setDirection(current, d);
            setDirection(next, {-d.x, 0.0f, -d.z});
            // The gaps add up to 8 octants, so no second one can exceed 4 and the search can stop.
            break;
        }
    }
}

// Marks the speakers whose next in the ring is not exactly opposite, with the side the gap lies on.
void markNotOpposite(const SpeakerRing &ring, int32_t ringSize)
{
    for (int32_t i = 0; i < ringSize; i++)
    {
        SystemSpeaker *current = ring[i];
        const SystemSpeaker *next = ring[(i + 1) % ringSize];
        if (current->octantAngle == next->octantAngle)
        {
            continue;
        }
        // The absolute difference serves the wrapped pair too: 3 to 7 and 7 to 3 both give 4,
        // which counts as opposite.
        const float gap = std::fabs(next->octantAngle - current->octantAngle);
        current->nextNotOpposite = std::fabs(gap - kOctantsPerHalfCircle) > kHalfCircleTolerance;
        if (current->nextNotOpposite)
        {
            // The vertical part of the cross product of the two directions; its sign tells on
            // which side of current the next speaker lies. From front (0, 1) to right (1, 0) it is
            // 0 * 0 - 1 * 1 = -1, so side is -1 for a clockwise step of less than half a circle.
            const float cross = current->direction.x * next->direction.z - next->direction.x * current->direction.z;
            current->side = cross > 0.0f ? 1.0f : -1.0f;
        }
    }
}

// A default speaker: its position and whether it takes part in the ring.
struct DefaultSpeaker
{
    ZAVI_SPEAKER speaker;
    float x, z;
    bool active;
};

} // namespace

// A cheap monotonic stand-in for the azimuth of (x, z): 0 at front left (-45 degrees), clockwise
// seen from above, 1 front, 3 right, 5 back, 7 left, approaching 8 at front left again.
float octantAngle(float x, float z)
{
    // The origin has no angle, and the division below would be 0 / 0, so it is given the value of
    // front left.
    if (x == 0.0f && z == 0.0f)
    {
        return 0.0f;
    }
    // The front and back quarters, where |z| is the larger and therefore a valid divisor. (0.5,
    // 0.866) gives 0.577 + 1 = 1.577; the same x behind the listener is mirrored to 6 - 1.577 =
    // 4.423.
    if (std::fabs(x) <= std::fabs(z))
    {
        const float a = x / std::fabs(z) + 1.0f;
        return z < 0.0f ? 6.0f - a : a;
    }
    // The side quarters, with |x| as the divisor. (1, 0.5) gives 3 - 0.5 = 2.5, and its mirror
    // image on the left 10 - 2.5 = 7.5.
    const float a = 3.0f - z / std::fabs(x);
    return x < 0.0f ? 10.0f - a : a;
}

// The three steps depend on their order: widening needs neighbours in angle order, and marking
// must see the directions after widening, or a stereo pair would still be marked as not opposite.
// The count is capped because the table and the ring hold twelve entries whatever the mode's
// channel count.
void SystemSpeakers::rebuildSpeakerRing(int32_t channels)
{
    const int32_t ringSize = orderSpeakerRing(mSpeakers, mSpeakerRing, std::min<int32_t>(channels, ZAVI_SPEAKER_MAX));
    widenGap(mSpeakerRing, ringSize);
    markNotOpposite(mSpeakerRing, ringSize);
}

// The y here is the forward coordinate of a flat floor plan and becomes z in the 3D position;
// getSpeakerPosition hands it back as y. The index must come from speakerIndex, since it is not
// checked here. The ring is not rebuilt, which is left to the caller.
void SystemSpeakers::placeSpeaker(int32_t index, ZAVI_SPEAKER speaker, float x, float y, bool active)
{
    SystemSpeaker &entry = mSpeakers[index];
    entry.speaker = speaker;
    entry.channel = index;
    entry.position = {x, 0.0f, y};
    entry.active = active;
    entry.octantAngle = octantAngle(x, y);
}

// Settles the mixer's mode and channel count against the current output, then places the default
// speakers and decides whether a down-mixer is needed. The output must exist, because its mode,
// channel count and speaker arrangement are read here.
ZAVI_RESULT SystemI::setSpeakerMode(ZAVI_SPEAKERMODE speakerMode, int32_t speakerModeChannels)
{
    if (!ZAVI_ASSERT(mOutput))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (speakerMode >= ZAVI_SPEAKERMODE_MAX)
    {
        assertFailed("speakermode < ZAVI_SPEAKERMODE_MAX", __FILE__, __LINE__, __func__);
        mSpeakerMode = speakerMode;
        mSpeakerModeChannels = 0;
        return ZAVI_OK;
    }
    if (speakerMode == ZAVI_SPEAKERMODE_DEFAULT)
    {
        // The default mode means to mix in the output's own format, so the counts match and no
        // down-mixer is made.
        mSpeakerMode = ZAVI_SPEAKERMODE(mOutputSpeakerMode);
        mSpeakerModeChannels = mOutputChannels;
    }
    else
    {
        mSpeakerMode = speakerMode;
        // The caller's count matters for raw mode only; for any other mode speakerConfiguration
        // replaces it with the mode's own.
        mSpeakerModeChannels = speakerModeChannels;
        if (speakerMode != ZAVI_SPEAKERMODE_RAW)
        {
            speakerConfiguration(speakerMode, &mSpeakerModeChannels, nullptr, nullptr, nullptr);
        }
    }

    // A raw mode has no defined positions, so its entries are left as they are. The mode and count
    // are stored before this point because placing a speaker looks both up.
    if (mSpeakerMode > ZAVI_SPEAKERMODE_RAW)
    {
        const bool backSurround = mOutputSpeakerMode == ZAVI_SPEAKERMODE_5POINT1 &&
                                  (mOutput->mSpeakerArrangement & Output::kArrangementBackSurround);
        ZAVI_CHECK(placeDefaultSpeakers(backSurround));
    }

    // A mixer and an output that differ in channels meet through a down-mixer, which init
    // configures once the whole format is known.
    ZAVI_CHECK(releaseDownMix());
    // The earlier down-mixer is released even when the counts now agree, so one made for a
    // previous mode does not linger.
    if (mSpeakerModeChannels != mOutputChannels)
    {
        ZAVI_CHECK(DownMix::create(&mDownMix));
    }
    return ZAVI_OK;
}

// Places each default through setSpeakerPosition, so the defaults obey the same index rules as
// positions set by the host. backSurround affects 5.1 alone, moving its surround pair from 110 to
// 150 degrees, where 7.1 has its back pair.
ZAVI_RESULT SystemI::placeDefaultSpeakers(bool backSurround)
{
    if (mSpeakerMode <= ZAVI_SPEAKERMODE_RAW || mSpeakerMode >= ZAVI_SPEAKERMODE_MAX)
    {
        return ZAVI_OK;
    }
    const float sqrtHalf = 0.70710677f;
    const float sin30 = 0.5f, cos30 = 0.8660254f;
    const float surround = backSurround ? kBackSurroundAngle : kSurroundAngle;
    const DefaultSpeaker frontLeft{ZAVI_SPEAKER_FRONT_LEFT, -sin30, cos30, true};
    const DefaultSpeaker frontRight{ZAVI_SPEAKER_FRONT_RIGHT, sin30, cos30, true};
    const DefaultSpeaker centre{ZAVI_SPEAKER_FRONT_CENTER, 0.0f, 1.0f, true};
    // Shares the centre's position and is active, yet orderSpeakerRing leaves it out by its
    // speaker id.
    const DefaultSpeaker lfe{ZAVI_SPEAKER_LOW_FREQUENCY, 0.0f, 1.0f, true};
    // The order lets shorter modes use a prefix: the first two entries are stereo and the first
    // eight 7.1. The top speakers are inactive and so stay out of the horizontal ring.
    const DefaultSpeaker seven[] = {frontLeft,
                                    frontRight,
                                    centre,
                                    lfe,
                                    {ZAVI_SPEAKER_SURROUND_LEFT, -1.0f, 0.0f, true},
                                    {ZAVI_SPEAKER_SURROUND_RIGHT, 1.0f, 0.0f, true},
                                    {ZAVI_SPEAKER_BACK_LEFT, -sin30, -cos30, true},
                                    {ZAVI_SPEAKER_BACK_RIGHT, sin30, -cos30, true},
                                    {ZAVI_SPEAKER_TOP_FRONT_LEFT, 0.0f, 1.0f, false},
                                    {ZAVI_SPEAKER_TOP_FRONT_RIGHT, 0.0f, 1.0f, false},
                                    {ZAVI_SPEAKER_TOP_BACK_LEFT, 0.0f, 1.0f, false},
                                    {ZAVI_SPEAKER_TOP_BACK_RIGHT, 0.0f, 1.0f, false}};
    const DefaultSpeaker mono[] = {{ZAVI_SPEAKER_FRONT_LEFT, 0.0f, 1.0f, true}};
    const DefaultSpeaker quad[] = {{ZAVI_SPEAKER_FRONT_LEFT, -sqrtHalf, sqrtHalf, true},
                                   {ZAVI_SPEAKER_FRONT_RIGHT, sqrtHalf, sqrtHalf, true},
                                   {ZAVI_SPEAKER_SURROUND_LEFT, -sqrtHalf, -sqrtHalf, true},
                                   {ZAVI_SPEAKER_SURROUND_RIGHT, sqrtHalf, -sqrtHalf, true}};
    const DefaultSpeaker five[] = {frontLeft,
                                   frontRight,
                                   centre,
                                   {ZAVI_SPEAKER_SURROUND_LEFT, -0.9396926f, -0.34202024f, true},
                                   {ZAVI_SPEAKER_SURROUND_RIGHT, 0.9396926f, -0.34202024f, true}};
    const DefaultSpeaker fiveOne[] = {frontLeft,
                                      frontRight,
                                      centre,
                                      lfe,
                                      {ZAVI_SPEAKER_SURROUND_LEFT, std::sin(-surround), std::cos(-surround), true},
                                      {ZAVI_SPEAKER_SURROUND_RIGHT, std::sin(surround), std::cos(surround), true}};
    std::span<const DefaultSpeaker> defaults;
    switch (mSpeakerMode)
    {
    case ZAVI_SPEAKERMODE_MONO: defaults = mono; break;
    case ZAVI_SPEAKERMODE_STEREO: defaults = std::span(seven, 2); break;
    case ZAVI_SPEAKERMODE_QUAD: defaults = quad; break;
    case ZAVI_SPEAKERMODE_SURROUND: defaults = five; break;
    case ZAVI_SPEAKERMODE_5POINT1: defaults = fiveOne; break;
    case ZAVI_SPEAKERMODE_7POINT1: defaults = std::span(seven, 8); break;
    default: defaults = seven; break;
    }
    // Every call rebuilds the ring, so between calls it can mix new entries with those of the
    // previous mode; only the last one leaves it right. Entries past the new channel count are not
    // cleared, but the count passed to the ring keeps them out.
    for (const DefaultSpeaker &d : defaults)
    {
        ZAVI_CHECK(setSpeakerPosition(d.speaker, d.x, d.z, d.active));
    }
    return ZAVI_OK;
}

// Non-finite coordinates are refused first, since a NaN would defeat the comparisons that order
// the ring. A speaker the mode lacks fails before anything is stored. In raw mode the position is
// kept but the ring is not rebuilt.
ZAVI_RESULT SystemI::setSpeakerPosition(ZAVI_SPEAKER speaker, float x, float y, bool active)
{
    if (!allFinite(x, y))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    int32_t index = 0;
    ZAVI_CHECK(speakerIndex(this, speaker, &index));
    placeSpeaker(index, speaker, x, y, active);
    if (mSpeakerMode != ZAVI_SPEAKERMODE_RAW)
    {
        rebuildSpeakerRing(mSpeakerModeChannels);
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getSpeakerPosition(ZAVI_SPEAKER speaker, float *x, float *y, bool *active) const
{
    int32_t index = 0;
    ZAVI_CHECK(speakerIndex(this, speaker, &index));
    const SystemSpeaker &entry = mSpeakers[index];
    if (x)
    {
        *x = entry.position.x;
    }
    if (y)
    {
        *y = entry.position.z;
    }
    if (active)
    {
        *active = entry.active;
    }
    return ZAVI_OK;
}

// ---- Layouts ----

const PanLayout *SystemSpeakers::fetchLayout(ZAVI_SPEAKERMODE mode) const
{
    if (!ZAVI_ASSERT(mode > ZAVI_SPEAKERMODE_DEFAULT && mode < ZAVI_SPEAKERMODE_MAX))
    {
        return nullptr;
    }
    // The table starts at the raw mode, which has index 0. The default mode has no entry, so
    // callers must resolve it first, as getChannelLayout does.
    return &mSpeakerLayouts[mode - ZAVI_SPEAKERMODE_RAW];
}

// The returned layout points into the system's own table, so callers do not own it and must not
// keep it past releaseSpeakerLayouts. The output argument is written only on success.
ZAVI_RESULT SystemI::getChannelLayout(ZAVI_SPEAKERMODE mode, const PanLayout **layout) const
{
    if (!ZAVI_ASSERT(mInitialized))
    {
        return ZAVI_TRACE(ZAVI_ERR_NO_INIT_OR_DRIVER);
    }
    if (!ZAVI_ASSERT(layout))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    const ZAVI_SPEAKERMODE resolvedMode = mode == ZAVI_SPEAKERMODE_DEFAULT ? mSpeakerMode : mode;
    if (!ZAVI_ASSERT(resolvedMode > ZAVI_SPEAKERMODE_DEFAULT && resolvedMode < ZAVI_SPEAKERMODE_MAX))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    *layout = fetchLayout(resolvedMode);
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getSpeakerModeChannels(ZAVI_SPEAKERMODE mode, int32_t *channels) const
{
    if (!ZAVI_ASSERT(channels))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    // Answered from the stored count, so it works before init and gives a raw mixer's real count,
    // which the prepared raw layout is not built from. Every other mode goes through
    // getChannelLayout and needs an initialised system.
    if (mode == ZAVI_SPEAKERMODE_DEFAULT)
    {
        *channels = mSpeakerModeChannels;
        return ZAVI_OK;
    }
    const PanLayout *layout = nullptr;
    ZAVI_CHECK(getChannelLayout(mode, &layout));
    *channels = layout->channelCount();
    return ZAVI_OK;
}

// A row belongs to a target channel and a column to a source channel, with matrixHop floats from
// one row to the next; 0 means tightly packed. The caller's matrix must hold hop times target
// channels: stereo to 5.1 needs 2 * 6 = 12 floats packed, or 32 * 6 = 192 with a hop of 32.
ZAVI_RESULT SystemI::getDefaultMixMatrix(ZAVI_SPEAKERMODE sourceSpeakerMode, ZAVI_SPEAKERMODE targetSpeakerMode,
                                         float *matrix, int32_t matrixHop) const
{
    if (!ZAVI_ASSERT(matrix) || !ZAVI_ASSERT(matrixHop >= 0 && matrixHop <= 32) ||
        !ZAVI_ASSERT(sourceSpeakerMode != ZAVI_SPEAKERMODE_RAW && targetSpeakerMode != ZAVI_SPEAKERMODE_RAW))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    const PanLayout *source = nullptr;
    const PanLayout *target = nullptr;
    ZAVI_CHECK(getChannelLayout(sourceSpeakerMode, &source));
    ZAVI_CHECK(getChannelLayout(targetSpeakerMode, &target));
    const int32_t hop = matrixHop ? matrixHop : source->channelCount();
    // Rows shorter than the source would overlap and run past the cleared matrix.
    if (hop < source->channelCount())
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    // Clears rows at their full hop, so the columns beyond the source's channels are zero as well.
    clearMatrix(hop, target->channelCount(), hop, matrix);
    return panGetDefaultMixMatrix(source, target, hop, matrix, 1.0f);
}

// Prepares a layout for each mode, raw included, which getChannelLayout later hands out. A failure
// returns at once and leaves the layouts before it prepared; releaseSpeakerLayouts goes over the
// whole table, so it covers such a partial start.
ZAVI_RESULT SystemSpeakers::initSpeakerLayouts()
{
    for (int32_t mode = ZAVI_SPEAKERMODE_RAW; mode < ZAVI_SPEAKERMODE_MAX; mode++)
    {
        int32_t count = 0;
        const PanChannelType *types = nullptr;
        const float *angles = nullptr;
        speakerConfiguration(ZAVI_SPEAKERMODE(mode), &count, &types, &angles, nullptr);
        ZAVI_CHECK(mSpeakerLayouts[mode - ZAVI_SPEAKERMODE_RAW].init(count, types, angles));
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemSpeakers::releaseSpeakerLayouts()
{
    for (PanLayout &layout : mSpeakerLayouts)
    {
        layout.release();
    }
    return ZAVI_OK;
}

// ---- Pan services of the DSP state records ----

namespace
{
// The system of a unit's state; ZAVI_ERR_BAD_PARAMETER for a state without a unit or system.
ZAVI_RESULT stateSystem(ZAVI_DSP_STATE *state, SystemI **system)
{
    DSPI *dsp = DSPI::fromState(state);
    if (!dsp || !dsp->mSystem)
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    *system = dsp->mSystem;
    return ZAVI_OK;
}

// Lets a plug-in pass the default mode, which getChannelLayout resolves to the mixer's own. It
// fails with ZAVI_ERR_NO_INIT_OR_DRIVER while the system is not initialised.
ZAVI_RESULT stateLayout(ZAVI_DSP_STATE *state, ZAVI_SPEAKERMODE mode, const PanLayout **layout)
{
    SystemI *system = nullptr;
    ZAVI_CHECK(stateSystem(state, &system));
    ZAVI_CHECK(system->getChannelLayout(mode, layout));
    return ZAVI_OK;
}

// Unlike getDefaultMixMatrix, a hop of 0 is refused here: plug-ins have to state their row length,
// from 1 to 32.
ZAVI_RESULT checkMatrix(const float *matrix, int matrixHop)
{
    if (!ZAVI_ASSERT(matrix) || !ZAVI_ASSERT(matrixHop > 0 && matrixHop <= 32))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    return ZAVI_OK;
}

// The target is mono, a single row, so no hop is needed. As in the other sum callbacks the matrix
// is not cleared here, so whatever the caller left in it reaches the pan function.
ZAVI_RESULT ZAVI_CALL sumMonoMatrix(ZAVI_DSP_STATE *state, ZAVI_SPEAKERMODE sourceMode, float *matrix, float lfeLevel,
                                    float gain)
{
    const PanLayout *layout = nullptr;
    ZAVI_CHECK(stateLayout(state, sourceMode, &layout));
    if (!ZAVI_ASSERT(matrix))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    return panSumMonoMatrix(layout, matrix, lfeLevel, gain);
}

ZAVI_RESULT ZAVI_CALL sumStereoMatrix(ZAVI_DSP_STATE *state, ZAVI_SPEAKERMODE sourceMode, int matrixHop, float *matrix,
                                      float position, float lfeLevel, float gain)
{
    const PanLayout *layout = nullptr;
    ZAVI_CHECK(stateLayout(state, sourceMode, &layout));
    ZAVI_CHECK(checkMatrix(matrix, matrixHop));
    return panSumStereoMatrix(layout, matrixHop, matrix, position, lfeLevel, gain);
}

// Source and target are looked up separately in the same system, so either may be the default
// mode. Both lookups come before the matrix check, so a bad state or mode is reported ahead of a
// bad matrix.
ZAVI_RESULT ZAVI_CALL sumSurroundMatrix(ZAVI_DSP_STATE *state, ZAVI_SPEAKERMODE sourceMode, ZAVI_SPEAKERMODE targetMode,
                                        int matrixHop, float *matrix, ZAVI_DSP_PAN_SURROUND_FLAGS flags,
                                        float direction, float extent, float rotation, float lfeLevel, float gain)
{
    const PanLayout *source = nullptr;
    const PanLayout *target = nullptr;
    ZAVI_CHECK(stateLayout(state, sourceMode, &source));
    ZAVI_CHECK(stateLayout(state, targetMode, &target));
    ZAVI_CHECK(checkMatrix(matrix, matrixHop));
    return panSumSurroundMatrix(source, target, matrixHop, matrix, flags, direction, extent, rotation, lfeLevel, gain);
}

ZAVI_RESULT ZAVI_CALL sumMonoToSurroundMatrix(ZAVI_DSP_STATE *state, ZAVI_SPEAKERMODE targetMode, int matrixHop,
                                              float *matrix, float direction, float extent, float lfeLevel, float gain)
{
    const PanLayout *layout = nullptr;
    ZAVI_CHECK(stateLayout(state, targetMode, &layout));
    ZAVI_CHECK(checkMatrix(matrix, matrixHop));
    return panSumMonoToSurroundMatrix(layout, matrixHop, matrix, direction, extent, lfeLevel, gain);
}

ZAVI_RESULT ZAVI_CALL sumStereoToSurroundMatrix(ZAVI_DSP_STATE *state, ZAVI_SPEAKERMODE targetMode, int matrixHop,
                                                float *matrix, float direction, float extent, float rotation,
                                                float lfeLevel, float gain)
{
    const PanLayout *layout = nullptr;
    ZAVI_CHECK(stateLayout(state, targetMode, &layout));
    ZAVI_CHECK(checkMatrix(matrix, matrixHop));
    return panSumStereoToSurroundMatrix(layout, matrixHop, matrix, direction, extent, rotation, lfeLevel, gain);
}

// Needs no speaker layout, so it asks for the system alone and does not require it to be
// initialised. The system supplies its rolloff scale, which the plug-in does not pass.
ZAVI_RESULT ZAVI_CALL getRolloffGain(ZAVI_DSP_STATE *state, ZAVI_DSP_PAN_3D_ROLLOFF_TYPE curve, float *gain,
                                     float distance, float minDistance, float maxDistance)
{
    SystemI *system = nullptr;
    ZAVI_CHECK(stateSystem(state, &system));
    if (!ZAVI_ASSERT(gain))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    return panGetRolloffGain(curve, gain, distance, minDistance, maxDistance, system->rolloffScale());
}
} // namespace

ZAVI_DSP_STATE_PAN_FUNCTIONS SystemI::panServices()
{
    // Filled by position, so the order must follow the members of ZAVI_DSP_STATE_PAN_FUNCTIONS.
    // The functions keep no state of their own and find their system through the DSP state on
    // every call, so one table serves units of any system.
    return {sumMonoMatrix,           sumStereoMatrix,           sumSurroundMatrix,
            sumMonoToSurroundMatrix, sumStereoToSurroundMatrix, getRolloffGain};
}

} // namespace ZAVI
