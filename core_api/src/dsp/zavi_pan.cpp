// zavi_pan.cpp: speaker layouts, the direction-and-extent pan and the operations built on it.
#include "zavi_pan.h"

#include "../foundation/zavi_numbers.h"

#include <algorithm>
#include <cmath>

namespace ZAVI
{
namespace
{
// Pi / 360: turns a full extent in degrees straight into half that extent in radians, so an extent
// of 180 gives 1.5708.
constexpr float kHalfDegreeToRadians = 0.008726647f;
constexpr float kSqrtHalf = 0.70710677f;
constexpr float kSqrtTwo = 1.4142135f;
constexpr float kPerTurn = 0.0027777778f;             // 1 / 360
constexpr float kPerHalfTurn = 0.0055555557f;         // 1 / 180
constexpr float kPanPositionToRadians = 0.007853982f; // a quarter turn over 200 steps of stereo position
constexpr float kUnitGainTolerance = 0.000001f;

// ---- The channels of each speaker mode ----

using Type = PanChannelType;

// One row of the mode table. The three arrays run in parallel by channel index, and entries past
// the channel count are merely zero-filled, so a reader must stop at the count.
struct SpeakerModeConfig
{
    // A count of 0 marks a mode without a fixed layout; speakerConfiguration then hands out null
    // arrays instead of pointers to zeros.
    int32_t channels;
    Type types[ZAVI_SPEAKER_MAX];
    float angles[ZAVI_SPEAKER_MAX];
    ZAVI_SPEAKER speakers[ZAVI_SPEAKER_MAX];
};

constexpr Type P = Type::Positioned;
constexpr Type H = Type::PositionedHeight;
// Speakers in channel order for the widest layout; the 12-channel row below takes its list from
// here by index.
constexpr ZAVI_SPEAKER kSpeakerOrder[ZAVI_SPEAKER_MAX] = {
    ZAVI_SPEAKER_FRONT_LEFT,     ZAVI_SPEAKER_FRONT_RIGHT,     ZAVI_SPEAKER_FRONT_CENTER,  ZAVI_SPEAKER_LOW_FREQUENCY,
    ZAVI_SPEAKER_SURROUND_LEFT,  ZAVI_SPEAKER_SURROUND_RIGHT,  ZAVI_SPEAKER_BACK_LEFT,     ZAVI_SPEAKER_BACK_RIGHT,
    ZAVI_SPEAKER_TOP_FRONT_LEFT, ZAVI_SPEAKER_TOP_FRONT_RIGHT, ZAVI_SPEAKER_TOP_BACK_LEFT, ZAVI_SPEAKER_TOP_BACK_RIGHT};

// Indexed directly by the speaker mode's value, so the rows must stay in the order of that
// enumeration. Angles are in degrees clockwise from straight ahead, negative on the left. The 0
// given for an LFE channel only fills its slot, because PanLayout::init reads no direction for
// that type.
constexpr SpeakerModeConfig kSpeakerModes[ZAVI_SPEAKERMODE_MAX] = {
    {}, // default: resolved by the system
    {}, // raw: a channel count without positions
    {1, {Type::MapAsMono}, {0}, {ZAVI_SPEAKER_FRONT_LEFT}},
    {2, {Type::StereoLeft, Type::StereoRight}, {-90, 90}, {ZAVI_SPEAKER_FRONT_LEFT, ZAVI_SPEAKER_FRONT_RIGHT}},
    {4,
     {P, P, P, P},
     {-45, 45, -135, 135},
     {ZAVI_SPEAKER_FRONT_LEFT, ZAVI_SPEAKER_FRONT_RIGHT, ZAVI_SPEAKER_SURROUND_LEFT, ZAVI_SPEAKER_SURROUND_RIGHT}},
    {5,
     {P, P, P, P, P},
     {-30, 30, 0, -110, 110},
     {ZAVI_SPEAKER_FRONT_LEFT, ZAVI_SPEAKER_FRONT_RIGHT, ZAVI_SPEAKER_FRONT_CENTER, ZAVI_SPEAKER_SURROUND_LEFT,
      ZAVI_SPEAKER_SURROUND_RIGHT}},
    {6,
     {P, P, P, Type::LFE, P, P},
     {-30, 30, 0, 0, -110, 110},
     {ZAVI_SPEAKER_FRONT_LEFT, ZAVI_SPEAKER_FRONT_RIGHT, ZAVI_SPEAKER_FRONT_CENTER, ZAVI_SPEAKER_LOW_FREQUENCY,
      ZAVI_SPEAKER_SURROUND_LEFT, ZAVI_SPEAKER_SURROUND_RIGHT}},
    {8,
     {P, P, P, Type::LFE, P, P, P, P},
     {-30, 30, 0, 0, -90, 90, -150, 150},
     {ZAVI_SPEAKER_FRONT_LEFT, ZAVI_SPEAKER_FRONT_RIGHT, ZAVI_SPEAKER_FRONT_CENTER, ZAVI_SPEAKER_LOW_FREQUENCY,
      ZAVI_SPEAKER_SURROUND_LEFT, ZAVI_SPEAKER_SURROUND_RIGHT, ZAVI_SPEAKER_BACK_LEFT, ZAVI_SPEAKER_BACK_RIGHT}},
    {12,
     {P, P, P, Type::LFE, P, P, P, P, H, H, H, H},
     {-30, 30, 0, 0, -90, 90, -150, 150, -45, 45, -135, 135},
     {kSpeakerOrder[0], kSpeakerOrder[1], kSpeakerOrder[2], kSpeakerOrder[3], kSpeakerOrder[4], kSpeakerOrder[5],
      kSpeakerOrder[6], kSpeakerOrder[7], kSpeakerOrder[8], kSpeakerOrder[9], kSpeakerOrder[10], kSpeakerOrder[11]}},
};

// Builds a speaker with its unit vector in the horizontal plane, x to the right and z ahead: 0
// degrees gives (0, 0, 1) and 90 gives (1, 0, 0). The pair gains depend on that unit length.
PanSpeaker makeSpeaker(int32_t channel, float angle)
{
    PanSpeaker speaker;
    speaker.channel = channel;
    // Wrapping first gives each angle one representation, 180 becoming -180, which the ring sort
    // and the arc tests rely on.
    speaker.angle = panWrapAngle(angle);
    const float radians = speaker.angle * kDegreesToRadians;
    speaker.position = {std::sin(radians), 0.0f, std::cos(radians)};
    return speaker;
}

// The clockwise span from a to b and the angle half way along it.
void pairGeometry(float a, float b, float *middle, float *span)
{
    *span = a <= b ? b - a : 360.0f - (a - b);
    // For a = 170 and b = -150 the span is 360 - 320 = 40 and the plain average is 10, on the
    // wrong side of the circle; moving it by half a turn gives -170, which is 20 degrees on from
    // 170.
    float mid = (a + b) * 0.5f;
    if (a > b)
    {
        // The arc crosses +-180: the average lies on the far side.
        mid += mid >= 0.0f ? -180.0f : 180.0f;
    }
    *middle = mid;
}

// Whether the clockwise arc from a to b holds t (bounds included).
bool arcContains(float a, float b, float t)
{
    if (a < b)
    {
        return a <= t && t <= b;
    }
    // When the arc crosses +-180, one bound is moved a turn to the side t is on. For an arc from
    // 150 to -150, t = -170 is tested against -210 .. -150 and t = 160 against 150 .. 210; both
    // are inside.
    return t < 0.0f ? (a - 360.0f <= t && t <= b) : (a <= t && t <= b + 360.0f);
}

// A piece of an intersection of arcs: clockwise from lo to hi, across +-180 when lo > hi.
struct ArcPiece
{
    // Both bounds are in degrees. A lone piece from splitArc has lo <= hi; the reversed form
    // appears only after intersectArcs joins two pieces.
    float lo;
    float hi;
};

// An arc as at most two intervals that do not cross +-180.
int32_t splitArc(float from, float to, bool crosses, ArcPiece pieces[2])
{
    if (!crosses)
    {
        pieces[0] = {from, to};
        return 1;
    }
    // An arc from 150 to -150 becomes 150 .. 180 and -180 .. -150. The bounds are written as exact
    // constants so that intersectArcs can later find the cut by comparing for equality.
    pieces[0] = {from, 180.0f};
    pieces[1] = {-180.0f, to};
    return 2;
}

// The intersection of two clockwise arcs; arcs that only touch do not intersect.
int32_t intersectArcs(float a, float b, bool pairCrosses, float lo, float hi, bool sourceCrosses, ArcPiece out[4])
{
    // Each arc is cut into at most two plain intervals and the parts are compared two by two, so
    // up to four pieces can arise and out must have room for four.
    ArcPiece pairParts[2], sourceParts[2];
    const int32_t numPair = splitArc(a, b, pairCrosses, pairParts);
    const int32_t numSource = splitArc(lo, hi, sourceCrosses, sourceParts);
    int32_t count = 0;
    for (int32_t i = 0; i < numPair; i++)
    {
        for (int32_t j = 0; j < numSource; j++)
        {
            const ArcPiece &p = pairParts[i];
            const ArcPiece &s = sourceParts[j];
            // Strict comparisons keep out zero-width overlaps: a source that starts at 110 does
            // not meet a pair that ends at 110.
            if (p.hi > s.lo && p.lo < s.hi)
            {
                out[count++] = {std::max(p.lo, s.lo), std::min(p.hi, s.hi)};
            }
        }
    }
    // When both arcs cross +-180, the pieces that meet there are one piece across it.
    int32_t toEnd = -1, fromStart = -1;
    // Exact float comparison works here because std::max and std::min return one of their inputs
    // unchanged, and wrapped angles stay below 180, so a bound of 180 can only be the cut made by
    // splitArc.
    for (int32_t i = 0; i < count; i++)
    {
        toEnd = out[i].hi == 180.0f ? i : toEnd;
        fromStart = out[i].lo == -180.0f ? i : fromStart;
    }
    if (toEnd >= 0 && fromStart >= 0)
    {
        // The joined piece has lo > hi, which pairGeometry reads as crossing. A pair from 150 to
        // -150 and a source from 170 to -170 give 170 .. 180 and -180 .. -170, joined into 170 ..
        // -170: width 20, middle -180.
        out[toEnd].hi = out[fromStart].hi;
        // The last piece fills the freed slot. The joined piece cannot be lost this way: it comes
        // from the first part of each arc and therefore sits at index 0.
        out[fromStart] = out[--count];
    }
    return count;
}

// Accepts values within a millionth of 1. panDirectionExtent uses it for a power as well as for a
// gain, to leave out scaling that would only add rounding.
bool isUnitGain(double gain) { return gain >= 1.0 - kUnitGainTolerance && gain <= 1.0 + kUnitGainTolerance; }

// Passes a successful allocation through. On failure the short circuit reaches assertFailed, whose
// result is returned; the member's name tells the arrays apart, since file and line are the same
// for each of them.
bool assertAllocated(bool allocated, const char *member)
{
    return allocated || assertFailed(member, __FILE__, __LINE__, "PanLayout::allocateMemory");
}

} // namespace

// Brings an angle into -180 <= result < 180. The upper bound is excluded, so 180 and 540 both give
// -180, while -190 gives 170.
float panWrapAngle(float degrees)
{
    if (!std::isfinite(degrees))
    {
        // NaN fails every range comparison and fmod of an infinity is NaN, so both are replaced by
        // straight ahead before they can reach the arc tests.
        return 0.0f;
    }
    if (degrees >= -180.0f && degrees < 180.0f)
    {
        return degrees;
    }
    // fmod is exact, so an angle one turn out comes back exactly as a single add or subtract of 360.
    float wrapped = std::fmod(degrees, 360.0f);
    // fmod keeps the sign of its input and leaves a value strictly between -360 and 360, so one
    // correction by a turn is enough.
    if (wrapped >= 180.0f)
    {
        wrapped -= 360.0f;
    }
    else if (wrapped < -180.0f)
    {
        wrapped += 360.0f;
    }
    return wrapped;
}

// Each output pointer may be null when the caller does not want that value. The arrays handed out
// belong to the constant table: they stay valid for the whole program and must not be freed.
void speakerConfiguration(ZAVI_SPEAKERMODE mode, int32_t *channelCount, const PanChannelType **channelTypes,
                          const float **angles, const ZAVI_SPEAKER **speakers)
{
    // The default mode and values outside the enumeration are reported and then treated as raw,
    // which yields 0 channels and null arrays rather than an index outside the table.
    if (!ZAVI_ASSERT(mode > ZAVI_SPEAKERMODE_DEFAULT && mode < ZAVI_SPEAKERMODE_MAX))
    {
        mode = ZAVI_SPEAKERMODE_RAW;
    }
    const SpeakerModeConfig &config = kSpeakerModes[mode];
    if (channelCount)
    {
        *channelCount = config.channels;
    }
    if (channelTypes)
    {
        *channelTypes = config.channels ? config.types : nullptr;
    }
    if (angles)
    {
        *angles = config.channels ? config.angles : nullptr;
    }
    if (speakers)
    {
        *speakers = config.channels ? config.speakers : nullptr;
    }
}

// Moves bits numbered by speaker to bits numbered by channel. Bits of speakers the mode does not
// have are masked away in the two special cases.
uint32_t speakerMaskToChannelMask(uint32_t speakerMask, ZAVI_SPEAKERMODE mode)
{
    // Quad and 5.0 lack the centre or LFE positions, so their surround channels sit lower.
    switch (mode)
    {
    // Bits 4 and 5 move to 2 and 3. A mask of 51 (bits 0, 1, 4, 5) gives 12 | 3 = 15, the four
    // channels of quad.
    case ZAVI_SPEAKERMODE_QUAD: return ((speakerMask >> 2) & 12u) | (speakerMask & 3u);
    // Bits 4 and 5 move to 3 and 4, over the absent LFE. A mask of 55 (bits 0, 1, 2, 4, 5) gives
    // 24 | 7 = 31.
    case ZAVI_SPEAKERMODE_SURROUND: return ((speakerMask >> 1) & 24u) | (speakerMask & 7u);
    default: return speakerMask;
    }
}

// ---- Speaker pairs ----

ZAVI_RESULT initSpeakerPair(PanSpeakerPair *pair, const PanSpeaker *first, const PanSpeaker *second)
{
    // Prepares the pair that runs clockwise from first to second. The order matters: swapping the
    // two describes the rest of the circle instead.
    const float a = first->angle;
    const float b = second->angle;
    // Both conditions say that the clockwise span is more than 181 degrees; the extra degree
    // leaves room for rounding in pairs meant to be exactly opposite. A refused pair is left
    // unchanged.
    if ((a <= b && b - a > 181.0f) || (a > b && a - b < 179.0f))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    // The pair keeps the pointers, not copies, so both speakers must stay at their addresses for
    // as long as the pair is used.
    pair->first = first;
    pair->second = second;
    pairGeometry(a, b, &pair->middle, &pair->span);
    // A zero here is the signal by which pairGains chooses the cosine form, so it must be set
    // before the test below.
    pair->inverseDeterminant = 0.0f;
    pair->sign = 0.0f;
    // Opposite speakers have no usable vector base; their gains come from the cosine form below.
    if (pair->span > 0.0f && pair->span <= 179.0f)
    {
        // The determinant equals the sine of (first angle - second angle), negative for a
        // clockwise pair: -30 and 30 give -0.866, an inverse of -1.1547 and a sign of -1. Near
        // half a turn it approaches 0 and the inverse would blow up.
        const float determinant = first->position.x * second->position.z - first->position.z * second->position.x;
        pair->inverseDeterminant = 1.0f / determinant;
        pair->sign = pair->inverseDeterminant > 0.0f ? 1.0f : -1.0f;
    }
    return ZAVI_OK;
}

namespace
{
// Adds the two speakers' gains for a direction to whatever first and second already hold, so
// callers can accumulate several sources and must clear the targets beforehand. The direction
// should lie within the pair's arc; outside it the vector form gives one speaker a negative gain.
ZAVI_RESULT pairGains(const PanSpeakerPair *pair, float *first, float *second, float direction, float gain,
                      bool normalized)
{
    // A pair that initSpeakerPair never filled has null speakers and is refused without touching
    // the outputs.
    if (!pair->first || !pair->second)
    {
        return ZAVI_ERR_NO_INIT_OR_DRIVER;
    }
    const float radians = direction * kDegreesToRadians;
    const float s = std::sin(radians);
    const float c = std::cos(radians);
    const ZAVI_VECTOR &p1 = pair->first->position;
    const ZAVI_VECTOR &p2 = pair->second->position;
    if (pair->inverseDeterminant != 0.0f)
    {
        // Cramer's rule for the two weights whose weighted speaker vectors add up to the
        // direction, before division by the determinant. For the pair -30 and 30 with direction 0,
        // both numerators are -0.5.
        const float nFirst = p2.z * s - p2.x * c;
        const float nSecond = p1.x * c - p1.z * s;
        // Normalising divides by the length of the two numerators, which loses the determinant's
        // sign; pair->sign puts it back so the gains come out positive. In the example above that
        // gives 0.7071 each, a power of 1, while the plain form gives -0.5 * -1.1547 = 0.577 each.
        const float k = normalized ? pair->sign / std::sqrt(nFirst * nFirst + nSecond * nSecond) * gain
                                   : pair->inverseDeterminant * gain;
        *first += nFirst * k;
        *second += nSecond * k;
        return ZAVI_OK;
    }
    // Speakers half a turn apart: d is the cosine of the angle from the first; the split keeps
    // the summed power at 1.
    const float d = p1.x * s + p1.z * c;
    // Squaring and adding (r + d) / 2 and (r - d) / 2 gives (r * r + d * d) / 2, which is 1. On
    // the first speaker d = 1 and r = 1 give gains 1 and 0; half way, d = 0 gives 0.7071 each.
    const float r = std::sqrt(std::max(0.0f, 2.0f - d * d));
    *first += (r + d) * gain * 0.5f;
    *second += (r - d) * gain * 0.5f;
    return ZAVI_OK;
}
} // namespace

// Gains whose weighted speaker vectors add up to the direction; for a pair narrower than 179
// degrees the summed power therefore varies between the speakers. Opposite speakers keep constant
// power.
ZAVI_RESULT panSpeakerPairGains(const PanSpeakerPair *pair, float *first, float *second, float direction, float gain)
{
    return pairGains(pair, first, second, direction, gain, false);
}

// As above, but the squares of the two gains add up to gain * gain for narrow pairs too.
ZAVI_RESULT panSpeakerPairGainsNormalized(const PanSpeakerPair *pair, float *first, float *second, float direction,
                                          float gain)
{
    return pairGains(pair, first, second, direction, gain, true);
}

// ---- Layouts ----

void PanLayout::reset()
{
    // The pairs, gap pairs and front references hold pointers into the sorted speakers and the
    // phantoms, so they are all cleared together; keeping one of them would leave it pointing at
    // freed or blank speakers.
    mChannelCount = 0;
    mSortedPositionableSpeakers.reset();
    mPositionableHeightSpeakers.reset();
    mSpeakerPairs.reset();
    mPhantom[0] = PanSpeaker();
    mPhantom[1] = PanSpeaker();
    mGapPair[0] = PanGapPair();
    mGapPair[1] = PanGapPair();
    mFrontLeft = nullptr;
    mFrontRight = nullptr;
    mLFEChannel = -1;
    mMapAsMonoChannels.reset();
    mMapAsStereoLeftChannels.reset();
    mMapAsStereoRightChannels.reset();
}

// Empties the layout and does not free the object, which can be initialised again afterwards.
ZAVI_RESULT PanLayout::release()
{
    reset();
    return ZAVI_OK;
}

// Allocates each array at its final size. Left and right share one count because they are read by
// the same index. The first failure ends the chain, and arrays obtained before it stay until the
// next reset.
ZAVI_RESULT PanLayout::allocateMemory(uint32_t mono, uint32_t stereo, uint32_t positioned, uint32_t height,
                                      uint32_t pairs)
{
    if (!assertAllocated(mMapAsMonoChannels.allocate(mono) == ZAVI_OK, "mMapAsMonoChannels") ||
        !assertAllocated(mMapAsStereoLeftChannels.allocate(stereo) == ZAVI_OK, "mMapAsStereoLeftChannels") ||
        !assertAllocated(mMapAsStereoRightChannels.allocate(stereo) == ZAVI_OK, "mMapAsStereoRightChannels") ||
        !assertAllocated(mSortedPositionableSpeakers.allocate(positioned) == ZAVI_OK, "mSortedPositionableSpeakers") ||
        !assertAllocated(mPositionableHeightSpeakers.allocate(height) == ZAVI_OK, "mPositionableHeightSpeakers") ||
        !assertAllocated(mSpeakerPairs.allocate(pairs) == ZAVI_OK, "mSpeakerPairs"))
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    return ZAVI_OK;
}

namespace
{
// Pairs exist between ring neighbours, or as the one stereo pseudo-pair without a ring.
uint32_t pairCount(uint32_t positioned, uint32_t stereo)
{
    // The ring closes on itself, so five speakers make five pairs and two speakers make two, one
    // each way round. A single speaker needs none, and it also rules out the stereo pair.
    if (positioned >= 2)
    {
        return positioned;
    }
    return positioned == 0 && stereo > 0 ? 1 : 0;
}
} // namespace

// Works in two passes: the first counts the channels of each type so that the arrays can be
// allocated at exact size, the second files every channel index under its type. The layout is
// emptied first, so a rejected argument leaves it with 0 channels.
ZAVI_RESULT PanLayout::init(int32_t channelCount, const PanChannelType *channelTypes, const float *speakerDirections)
{
    reset();
    // Channel indices address 32-channel rows and temporaries, so a wider layout cannot be built.
    if (!ZAVI_ASSERT(channelCount >= 0 && channelCount <= ZAVI_MAX_CHANNEL_WIDTH) ||
        !ZAVI_ASSERT(channelCount == 0 || channelTypes))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    // One counter per type value. A value outside the six is skipped here and matches no case in
    // the second pass, so such a channel takes up an index but receives no signal.
    uint32_t counts[6] = {};
    for (int32_t c = 0; c < channelCount; c++)
    {
        const uint32_t type = static_cast<uint32_t>(channelTypes[c]);
        if (type < 6)
        {
            counts[type]++;
        }
    }
    const uint32_t positionedCount = counts[uint32_t(Type::Positioned)];
    const uint32_t positionedHeightCount = counts[uint32_t(Type::PositionedHeight)];
    const uint32_t lfeCount = counts[uint32_t(Type::LFE)];
    const uint32_t stereoLeftCount = counts[uint32_t(Type::StereoLeft)];
    const uint32_t stereoRightCount = counts[uint32_t(Type::StereoRight)];
    (void)ZAVI_ASSERT(lfeCount <= 1);
    // Directions are needed only for positioned and height channels; a layout of mono, stereo or
    // LFE channels may pass null.
    if (!ZAVI_ASSERT((positionedCount == 0 && positionedHeightCount == 0) || speakerDirections))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    // Unmatched stereo channels are left out: a left channel is only ever used with its right.
    (void)ZAVI_ASSERT(stereoLeftCount == stereoRightCount);
    // With three left and two right channels the count is 2, and the third left channel is ignored
    // below.
    const uint32_t stereoCount = std::min(stereoLeftCount, stereoRightCount);

    ZAVI_CHECK(allocateMemory(counts[uint32_t(Type::MapAsMono)], stereoCount, positionedCount, positionedHeightCount,
                              pairCount(positionedCount, stereoCount)));
    // Set only once the allocation has succeeded, so running out of memory leaves the count at 0.
    mChannelCount = channelCount;

    // The ring is gathered in channel order here and copied into angle order by the sort, which
    // cannot work within its own destination.
    PanSpeaker ring[ZAVI_MAX_CHANNEL_WIDTH];
    uint32_t numRing = 0, numHeight = 0, numMono = 0, numLeft = 0, numRight = 0;
    for (int32_t c = 0; c < channelCount; c++)
    {
        switch (channelTypes[c])
        {
        case Type::Positioned: ring[numRing++] = makeSpeaker(c, speakerDirections[c]); break;
        case Type::PositionedHeight:
            mPositionableHeightSpeakers[numHeight++] = makeSpeaker(c, speakerDirections[c]);
            break;
        // If several channels are marked LFE, the last one is kept.
        case Type::LFE: mLFEChannel = c; break;
        case Type::MapAsMono: mMapAsMonoChannels[numMono++] = c; break;
        case Type::StereoLeft:
            // The array has exactly stereoCount entries, so the test also keeps the write inside
            // it when there are more left channels than right ones.
            if (numLeft < stereoCount)
            {
                mMapAsStereoLeftChannels[numLeft++] = c;
            }
            break;
        case Type::StereoRight:
            if (numRight < stereoCount)
            {
                mMapAsStereoRightChannels[numRight++] = c;
            }
            break;
        }
    }
    // Stereo channels get a pair of their own only when no positioned speaker exists; otherwise
    // the ring does the panning.
    if (numRing > 0)
    {
        ZAVI_CHECK(sortSpeakersAndCreateSpeakerPairs(ring, numRing));
        return ZAVI_OK;
    }
    return createStereoPseudoPair();
}

// Derives a layout from another one: the ring is the source's positioned speakers, or its height
// speakers when useHeight is set, reduced to the channels in the mask. The mask also filters the
// LFE, but not the mono, stereo or remaining height channels.
ZAVI_RESULT PanLayout::initFromLayout(const PanLayout *source, uint32_t channelMask, bool useHeight)
{
    const PanLayout *layout = source;
    // A layout cannot be its own source, because the reset below would erase the speakers before
    // they are copied.
    if (!ZAVI_ASSERT(layout) || !ZAVI_ASSERT(layout->isValid()) || source == this)
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    reset();
    // Filtering does not renumber channels, so the full count is kept and the matrix rows of the
    // new layout line up with those of the source.
    mChannelCount = source->mChannelCount;

    PanSpeaker ring[ZAVI_MAX_CHANNEL_WIDTH];
    uint32_t numRing = 0;
    for (const PanSpeaker &speaker : useHeight ? source->height() : source->positioned())
    {
        // The shift stays within 32 bits because init limits the number of channels.
        if (channelMask & (1u << speaker.channel))
        {
            ring[numRing++] = speaker;
        }
    }
    // Height speakers that already form the ring are not listed a second time as height speakers.
    const std::span<const PanSpeaker> height = useHeight ? std::span<const PanSpeaker>() : source->height();
    const uint32_t stereoCount = uint32_t(source->stereoLeft().size());
    ZAVI_CHECK(allocateMemory(uint32_t(source->mono().size()), stereoCount, numRing, uint32_t(height.size()),
                              pairCount(numRing, stereoCount)));
    std::copy(height.begin(), height.end(), mPositionableHeightSpeakers.begin());
    std::copy(source->mono().begin(), source->mono().end(), mMapAsMonoChannels.begin());
    std::copy(source->stereoLeft().begin(), source->stereoLeft().end(), mMapAsStereoLeftChannels.begin());
    std::copy(source->stereoRight().begin(), source->stereoRight().end(), mMapAsStereoRightChannels.begin());
    if (source->hasLFE() && (channelMask & (1u << source->mLFEChannel)))
    {
        mLFEChannel = source->mLFEChannel;
    }
    // The mask may have removed the whole ring; a source with stereo channels then falls back to
    // the stereo pair.
    if (numRing > 0)
    {
        ZAVI_CHECK(sortSpeakersAndCreateSpeakerPairs(ring, numRing));
        return ZAVI_OK;
    }
    return createStereoPseudoPair();
}

// Gives a layout without a ring one pair with ends at -90 and 90. They are exactly half a turn
// apart, so the pair uses the cosine form and keeps constant power from left to right. A layout
// without stereo channels needs no pair.
ZAVI_RESULT PanLayout::createStereoPseudoPair()
{
    if (mMapAsStereoLeftChannels.size() == 0)
    {
        return ZAVI_OK;
    }
    // The phantoms carry the first stereo pair's channels, but panWithoutRing reads only the
    // pair's two gains and gives them to each left and right channel itself.
    mPhantom[0] = makeSpeaker(mMapAsStereoLeftChannels[0], -90.0f);
    mPhantom[1] = makeSpeaker(mMapAsStereoRightChannels[0], 90.0f);
    ZAVI_CHECK(initSpeakerPair(&mSpeakerPairs[0], &mPhantom[0], &mPhantom[1]));
    return ZAVI_OK;
}

// A selection sort by angle, then one pair for each neighbouring two speakers. Up to 32 speakers
// make the repeated scan cheap.
ZAVI_RESULT PanLayout::sortSpeakersAndCreateSpeakerPairs(const PanSpeaker *speakers, uint32_t count)
{
    // Lower than any wrapped angle, so the first pass can accept a speaker at -180.
    float previous = -360.0f;
    for (uint32_t slot = 0; slot < count; slot++)
    {
        const PanSpeaker *next = nullptr;
        for (uint32_t i = 0; i < count; i++)
        {
            // Strictly greater than the previous angle, so a duplicate is passed over and the last
            // slot finds nothing: speakers at 30 and 30 fill slot 0 and fail at slot 1.
            if (speakers[i].angle > previous && (!next || speakers[i].angle < next->angle))
            {
                next = &speakers[i];
            }
        }
        if (!next)
        {
            // Two speakers share an angle: no ring order exists.
            mChannelCount = 0;
            return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
        }
        // Copied by value into the member array, where the addresses stay fixed; the pairs below
        // point there and not at the caller's temporary.
        mSortedPositionableSpeakers[slot] = *next;
        previous = next->angle;
    }
    // One speaker forms no pair and gets no front reference; panDirectionExtent gives it the whole
    // gain directly.
    if (count < 2)
    {
        return ZAVI_OK;
    }

    float frontLeftDistance = 0.0f, frontRightDistance = 0.0f;
    for (uint32_t i = 0; i < count; i++)
    {
        const PanSpeaker *first = &mSortedPositionableSpeakers[i];
        // The modulo joins the last speaker to the first. In 5.1 the sorted ring is -110, -30, 0,
        // 30, 110, and its last pair runs from 110 across the back to -110.
        const PanSpeaker *second = &mSortedPositionableSpeakers[(i + 1) % count];

        // References for front stereo: nearest to -45 and +45 in each front quarter, ties to the larger angle.
        const float angle = first->angle;
        // A centre speaker at exactly 0 falls in neither quarter and can never be a front
        // reference. With -90 and -30 in 7.1, the distances are 45 and 15, so -30 is chosen.
        if (angle >= -90.0f && angle < 0.0f)
        {
            const float distance = std::fabs(angle + 45.0f);
            if (!mFrontLeft || distance < frontLeftDistance ||
                (distance == frontLeftDistance && angle > mFrontLeft->angle))
            {
                mFrontLeft = first;
                frontLeftDistance = distance;
            }
        }
        else if (angle > 0.0f && angle <= 90.0f)
        {
            const float distance = std::fabs(angle - 45.0f);
            if (!mFrontRight || distance < frontRightDistance ||
                (distance == frontRightDistance && angle > mFrontRight->angle))
            {
                mFrontRight = first;
                frontRightDistance = distance;
            }
        }

        // Clockwise spans round the ring add up to one turn, so at most one of them can exceed 180
        // and a single set of phantoms is enough.
        float middle, span;
        pairGeometry(first->angle, second->angle, &middle, &span);
        if (span <= 180.0f)
        {
            ZAVI_CHECK(initSpeakerPair(&mSpeakerPairs[i], first, second));
            continue;
        }
        // The one gap wider than half a turn: phantoms a quarter turn either side of its middle
        // make a constant-power pair across it; the gap pairs tie each phantom to its real speaker.
        mPhantom[0] = makeSpeaker(first->channel, middle - 90.0f);
        mPhantom[1] = makeSpeaker(second->channel, middle + 90.0f);
        // Speakers at -30, 0 and 30 leave a gap from 30 to -30 with span 300 and middle -180. The
        // phantoms land on 90 (from -270) and -90. Each phantom carries the channel of its real
        // speaker, so its gain reaches an existing output.
        ZAVI_CHECK(initSpeakerPair(&mSpeakerPairs[i], &mPhantom[0], &mPhantom[1]));
        // In the same example the gap pairs cover 30 .. 90 and -90 .. -30, where the nearest real
        // speaker plays alone. First is the real speaker in one and the phantom in the other, but
        // both ends of a gap pair have the same channel.
        mGapPair[0].first = first;
        mGapPair[0].second = &mPhantom[0];
        pairGeometry(first->angle, mPhantom[0].angle, &mGapPair[0].middle, &mGapPair[0].span);
        mGapPair[1].first = &mPhantom[1];
        mGapPair[1].second = second;
        pairGeometry(mPhantom[1].angle, second->angle, &mGapPair[1].middle, &mGapPair[1].span);
    }
    return ZAVI_OK;
}

// ---- The core pan ----

namespace
{
// A layout without positioned speakers: a stereo pair pans the direction, narrowed as the extent
// widens; mono channels take the whole gain.
void panWithoutRing(const PanLayout *layout, int32_t stride, float *out, float direction, float extent, float gain)
{
    if (!layout->stereoLeft().empty() && !layout->pairs().empty())
    {
        // A wide source narrows the stereo image: sin(h)/h is the mean of the cosine over the arc.
        const float half = extent * kHalfDegreeToRadians;
        // The quotient tends to 1 as the extent goes to 0, and the small-value test avoids
        // computing 0 / 0. An extent of 180 gives 0.6366, and 360 gives practically 0, which
        // places the source in the centre.
        const float k = std::fabs(extent) < 1e-5f ? 1.0f : std::sin(half) / half;
        // The sine folds the rear onto the front, so 120 pans like 60, and keeps the result within
        // the pair's -90 .. 90. With an extent of 180, a direction of 90 becomes about 39.5. The
        // clamp keeps a rounding error past 1 from turning asin into NaN.
        const float t = std::asin(std::clamp(std::sin(direction * 0.017453294f) * k, -1.0f, 1.0f)) * kRadiansToDegrees;
        float left = 0.0f, right = 0.0f;
        panSpeakerPairGains(&layout->pairs()[0], &left, &right, t, gain);
        for (int32_t channel : layout->stereoLeft())
        {
            out[channel * stride] += left;
        }
        for (int32_t channel : layout->stereoRight())
        {
            out[channel * stride] += right;
        }
        return;
    }
    // Each mono channel takes the full gain; it is not divided among them.
    for (int32_t channel : layout->mono())
    {
        out[channel * stride] += gain;
    }
}

// A point source: the pair around the direction pans it; within a wide gap near a real speaker,
// that speaker alone takes it.
void panPoint(const PanLayout *layout, bool normalise, int32_t stride, float *out, float direction, float gain)
{
    // The arc bounds are inclusive, so a direction exactly on a speaker lies in two pairs.
    // Returning at the first match keeps it from being added twice.
    for (const PanSpeakerPair &pair : layout->pairs())
    {
        if (arcContains(pair.first->angle, pair.second->angle, direction))
        {
            pairGains(&pair, &out[pair.first->channel * stride], &out[pair.second->channel * stride], direction, gain,
                      normalise);
            return;
        }
    }
    // Reached when the direction lies between a real speaker and its phantom. With the ring -30,
    // 0, 30, a direction of 60 goes to the speaker at 30 alone, while 180 was already shared by
    // the phantom pair.
    for (int32_t g = 0; g < layout->numGapPairs(); g++)
    {
        const PanGapPair &gap = layout->gapPair(g);
        if (arcContains(gap.first->angle, gap.second->angle, direction))
        {
            out[gap.first->channel * stride] += gain;
        }
    }
}

// A source arc from lo to hi: each pair it overlaps pans the overlap's middle, weighted by the
// part of the pair it covers, into temp; an arc that meets no pair goes to the real speaker of
// the first wide gap it meets.
void arcWeights(const PanLayout *layout, float lo, float hi, float *temp)
{
    // Equal bounds count as crossing too, so an extent just below a full turn whose ends round to
    // the same angle is read as the whole circle and not as an empty arc.
    const bool sourceCrosses = lo >= hi;
    bool intersected = false;
    for (const PanSpeakerPair &pair : layout->pairs())
    {
        const float a = pair.first->angle;
        const float b = pair.second->angle;
        ArcPiece pieces[4];
        const int32_t numPieces = intersectArcs(a, b, a > b, lo, hi, sourceCrosses, pieces);
        for (int32_t p = 0; p < numPieces; p++)
        {
            float middle, width;
            pairGeometry(pieces[p].lo, pieces[p].hi, &middle, &width);
            if (width <= 0.0f)
            {
                continue;
            }
            intersected = true;
            // The pan gets the covered share of the pair as its gain. A source from -15 to 15 over
            // speakers at -30, 0 and 30 covers half of each front pair, so each contributes with
            // weight 0.5 at its middle, -7.5 and 7.5, and the centre speaker collects from both.
            panSpeakerPairGainsNormalized(&pair, &temp[pair.first->channel], &temp[pair.second->channel], middle,
                                          width / pair.span);
        }
    }
    // Once the arc overlaps some pair, the parts of it inside a wide gap add nothing; the pairs
    // alone set the balance.
    if (intersected)
    {
        return;
    }
    for (int32_t g = 0; g < layout->numGapPairs(); g++)
    {
        const PanGapPair &gap = layout->gapPair(g);
        ArcPiece pieces[4];
        const float a = gap.first->angle;
        const float b = gap.second->angle;
        if (intersectArcs(a, b, a > b, lo, hi, sourceCrosses, pieces) > 0)
        {
            // A weight of 1 is enough because the caller applies the gain. Stopping here keeps the
            // source on one speaker even if the arc reaches the second gap pair.
            temp[gap.first->channel] += 1.0f;
            break;
        }
    }
}
} // namespace

// Adds a source of the given direction and width to out, where each channel's gain is at channel *
// stride. The special cases come first, in an order that matters: later steps assume at least two
// ring speakers, a wrapped direction and an extent strictly between 0 and 360.
void panDirectionExtent(const PanLayout *layout, bool normalise, int32_t stride, float *out, float direction,
                        float extent, float gain)
{
    const std::span<const PanSpeaker> ring = layout->positioned();
    // A single positioned speaker takes everything, so direction and extent are not even looked
    // at.
    if (ring.size() == 1)
    {
        out[ring[0].channel * stride] += gain;
        return;
    }
    direction = panWrapAngle(direction);
    if (!std::isfinite(extent))
    {
        extent = 0.0f;
    }
    if (ring.empty())
    {
        panWithoutRing(layout, stride, out, direction, extent, gain);
        return;
    }
    if (extent >= 360.0f)
    {
        // Equal shares with a total power of gain * gain: five speakers at gain 1 get 0.4472 each.
        const float each = gain / std::sqrt(float(ring.size()));
        for (const PanSpeaker &speaker : ring)
        {
            out[speaker.channel * stride] += each;
        }
        return;
    }
    if (extent <= 0.0f)
    {
        panPoint(layout, normalise, stride, out, direction, gain);
        return;
    }

    // The weights are gathered apart from out, because out may already hold other sources and
    // normalising must measure this one alone.
    float temp[ZAVI_MAX_CHANNEL_WIDTH] = {};
    arcWeights(layout, panWrapAngle(direction - extent * 0.5f), panWrapAngle(direction + extent * 0.5f), temp);
    double scaledGain = gain;
    // Without normalising, the raw coverage weights are only multiplied by the gain.
    // panSumStereoToSurroundMatrix uses this to join two arcs before bringing their sum to one
    // power.
    if (normalise)
    {
        double power = 0.0;
        for (const PanSpeaker &speaker : ring)
        {
            power += double(temp[speaker.channel]) * double(temp[speaker.channel]);
        }
        // A silent arc stays silent rather than becoming 0/0.
        if (power > 0.0 && !isUnitGain(power))
        {
            scaledGain = scaledGain / std::sqrt(power);
        }
    }
    const bool unit = isUnitGain(scaledGain);
    for (const PanSpeaker &speaker : ring)
    {
        out[speaker.channel * stride] += unit ? temp[speaker.channel] : float(temp[speaker.channel] * scaledGain);
    }
}

// Adds the gains to out, scaled so that their squares sum to gain * gain: gains of 3 and 4 have
// power 25 and become 0.6 and 0.8 at gain 1.
void addNormalizedGains(int32_t count, int32_t stride, const float *gains, int32_t outStride, float *out, float gain)
{
    float power = 0.0f;
    for (int32_t i = 0; i < count; i++)
    {
        power += gains[i * stride] * gains[i * stride];
    }
    // Silence has no level to scale, so out is left as it was and the division by zero is avoided.
    if (power <= 0.0f)
    {
        return;
    }
    const float scale = gain / std::sqrt(power);
    for (int32_t i = 0; i < count; i++)
    {
        out[i * outStride] += gains[i * stride] * scale;
    }
}

// Clears the used columns of each row; the hop - columns values after them are not touched.
void clearMatrix(int32_t columns, int32_t rows, int32_t hop, float *matrix)
{
    for (int32_t row = 0; row < rows; row++)
    {
        std::fill_n(matrix + row * hop, columns, 0.0f);
    }
}

// ---- Sum operations ----

ZAVI_RESULT panSumMonoMatrix(const PanLayout *layout, float *out, float lfeLevel, float gain)
{
    // The first kind of channel present takes the signal, in the order mono, stereo, positioned,
    // and the others get none of it. The function fills a vector with one gain per layout channel,
    // so callers also use it as a matrix row to mix that layout down to mono.
    if (!layout->mono().empty())
    {
        for (int32_t channel : layout->mono())
        {
            out[channel] += gain;
        }
    }
    else if (!layout->stereoLeft().empty())
    {
        for (size_t i = 0; i < layout->stereoLeft().size(); i++)
        {
            // Root one half on each side gives a left and right pair the same total power as one
            // channel at full gain.
            out[layout->stereoLeft()[i]] += gain * kSqrtHalf;
            out[layout->stereoRight()[i]] += gain * kSqrtHalf;
        }
    }
    else if (!layout->positioned().empty())
    {
        const float each = gain / std::sqrt(float(layout->positioned().size()));
        for (const PanSpeaker &speaker : layout->positioned())
        {
            out[speaker.channel] += each;
        }
    }
    if (layout->hasLFE())
    {
        out[layout->lfeChannel()] += lfeLevel * gain;
    }
    return ZAVI_OK;
}

ZAVI_RESULT panSumStereoMatrix(const PanLayout *layout, int32_t rightOffset, float *out, float position, float lfeLevel,
                               float gain)
{
    // Constant power: left and right follow the cosine and sine of a quarter turn across -100..100.
    const float left = std::cos(0.7853982f + position * kPanPositionToRadians) * gain;
    // At position 0 both gains are 0.7071; at -100 left is 1 and right is 0.
    const float right = std::cos((100.0f - position) * kPanPositionToRadians) * gain;
    float *leftVector = out;
    // The offset counts floats from the left vector to the right one. panGetDefaultMixMatrix
    // passes the distance between two matrix rows; it can be negative when the right channel comes
    // before the left.
    float *rightVector = out + rightOffset;
    if (layout->hasLFE())
    {
        leftVector[layout->lfeChannel()] += left * lfeLevel;
        rightVector[layout->lfeChannel()] += right * lfeLevel;
    }
    if (!layout->stereoLeft().empty())
    {
        // Left feeds left and right feeds right, without crosstalk. The factor of root two cancels
        // the 0.7071 of the centre position, so matching stereo passes at exactly the given gain
        // there.
        for (size_t i = 0; i < layout->stereoLeft().size(); i++)
        {
            leftVector[layout->stereoLeft()[i]] += left * kSqrtTwo;
            rightVector[layout->stereoRight()[i]] += right * kSqrtTwo;
        }
    }
    else if (!layout->mono().empty())
    {
        for (int32_t channel : layout->mono())
        {
            leftVector[channel] += left;
            rightVector[channel] += right;
        }
    }
    else if (layout->positioned().size() == 1)
    {
        leftVector[layout->positioned()[0].channel] += left;
        rightVector[layout->positioned()[0].channel] += right;
    }
    else
    {
        // Each side spreads over its half of the ring.
        float interleaved[2 * ZAVI_MAX_CHANNEL_WIDTH] = {};
        // Two gain sets share one buffer with stride 2, left in the even slots and right in the
        // odd ones. An extent of 180 around -90 and 90 covers one half of the ring for each side.
        panDirectionExtent(layout, true, 2, interleaved, -90.0f, 180.0f, left * kSqrtTwo);
        panDirectionExtent(layout, true, 2, interleaved + 1, 90.0f, 180.0f, right * kSqrtTwo);
        for (int32_t c = 0; c < layout->channelCount(); c++)
        {
            leftVector[c] += interleaved[2 * c];
            rightVector[c] += interleaved[2 * c + 1];
        }
    }
    return ZAVI_OK;
}

// out points at one column of a matrix whose rows are the layout's channels, hop values apart.
ZAVI_RESULT panSumMonoToSurroundMatrix(const PanLayout *layout, int32_t hop, float *out, float direction, float extent,
                                       float lfeLevel, float gain)
{
    panDirectionExtent(layout, true, hop, out, direction, extent, gain);
    if (layout->hasLFE())
    {
        out[layout->lfeChannel() * hop] += lfeLevel * gain;
    }
    return ZAVI_OK;
}

// Fills two adjacent columns, left at out and right at out + 1, by panning each side as an arc of
// half the image's width.
ZAVI_RESULT panSumStereoToSurroundMatrix(const PanLayout *layout, int32_t hop, float *out, float direction,
                                         float extent, float rotation, float lfeLevel, float gain)
{
    float *leftColumn = out;
    float *rightColumn = out + 1;
    if (layout->positioned().empty() && layout->stereoLeft().empty())
    {
        for (int32_t channel : layout->mono())
        {
            leftColumn[channel * hop] += gain * kSqrtHalf;
            rightColumn[channel * hop] += gain * kSqrtHalf;
        }
        return ZAVI_OK;
    }

    // The image spans D - 180f .. D + 180f; a rotation r turns left and right inside it, and the
    // side that wraps round is built from two pieces brought to unit power.
    const float d = direction;
    // The share of a full turn that the image occupies. With an extent of 360, f is 1 and,
    // unrotated, left covers -180 .. 0 and right 0 .. 180; an extent of 180 halves these angles.
    const float f = extent * kPerTurn;
    const float r = panWrapAngle(rotation - direction);
    const int32_t channels = layout->channelCount();
    // Before scaling, left covers r - 180 .. r and right r .. r + 180. For r >= 0 left still fits
    // inside -180 .. 180, but right runs past 180 by r degrees.
    if (r >= 0.0f)
    {
        panDirectionExtent(layout, true, hop, leftColumn, d + (r - 90.0f) * f, 180.0f * f, gain);
        if (r == 0.0f)
        {
            panDirectionExtent(layout, true, hop, rightColumn, d + (r + 90.0f) * f, 180.0f * f, gain);
        }
        else
        {
            // With r = 60, right splits into 60 .. 180 and -180 .. -120, weighted 120 / 180 and 60
            // / 180. When f is below 1 these pieces lie at opposite edges of the image, so a
            // single arc could not describe them.
            float temp[ZAVI_MAX_CHANNEL_WIDTH] = {};
            panDirectionExtent(layout, false, 1, temp, d + (r / 2.0f + 90.0f) * f, (180.0f - r) * f,
                               (180.0f - r) * kPerHalfTurn * gain);
            panDirectionExtent(layout, false, 1, temp, d + (r / 2.0f - 180.0f) * f, r * f, r * kPerHalfTurn * gain);
            addNormalizedGains(channels, 1, temp, hop, rightColumn, gain);
        }
    }
    else
    {
        // The mirror case: with r = -60, left splits into -180 .. -60 and 120 .. 180, while right
        // fits in one arc.
        float temp[ZAVI_MAX_CHANNEL_WIDTH] = {};
        panDirectionExtent(layout, false, 1, temp, d + (r - 180.0f) / 2.0f * f, (r + 180.0f) * f,
                           (r + 180.0f) * kPerHalfTurn * gain);
        panDirectionExtent(layout, false, 1, temp, d + (r / 2.0f + 180.0f) * f, -r * f, -r * kPerHalfTurn * gain);
        addNormalizedGains(channels, 1, temp, hop, leftColumn, gain);
        panDirectionExtent(layout, true, hop, rightColumn, d + (r + 90.0f) * f, 180.0f * f, gain);
    }
    if (layout->hasLFE())
    {
        // Each side feeds the LFE at root one half, so the two together give it the power of one
        // channel at lfeLevel * gain.
        leftColumn[layout->lfeChannel() * hop] += lfeLevel * gain * kSqrtHalf;
        rightColumn[layout->lfeChannel() * hop] += lfeLevel * gain * kSqrtHalf;
    }
    return ZAVI_OK;
}

namespace
{
// The angle from which source ring speaker i is heard once the image has turned by rotation:
// by whole speakers k and a fraction of the next pair (or by the angle itself with
// ZAVI_DSP_PAN_SURROUND_ROTATE_BY_ANGLE), relative to the direction.
float ringSpeakerAngle(const PanLayout *source, int32_t i, int32_t k, float fraction, ZAVI_DSP_PAN_SURROUND_FLAGS flags,
                       float direction, float rotation)
{
    const std::span<const PanSpeaker> ring = source->positioned();
    const int32_t n = int32_t(ring.size());
    if (n == 1)
    {
        return panWrapAngle(ring[i].angle - direction + rotation);
    }
    if (flags & ZAVI_DSP_PAN_SURROUND_ROTATE_BY_ANGLE)
    {
        return panWrapAngle(source->pairs()[i].first->angle - direction + rotation);
    }
    // The double modulo keeps the index in range for negative turns: i = 0, k = -1 and n = 5 give
    // -1, then 4.
    const int32_t j = ((i + k) % n + n) % n;
    float span = source->pairs()[j].span;
    // A pair across a wide gap reports the span between its phantoms, 180, so the distance between
    // the real speakers is taken from the ring: from 30 to -30 it is -60, then 300 after adding a
    // turn.
    if (span >= 180.0f)
    {
        span = ring[(j + 1) % n].angle - ring[j].angle;
        if (span < 0.0f)
        {
            span += 360.0f;
        }
    }
    return panWrapAngle(ring[j].angle + (std::isfinite(fraction) ? fraction : 0.0f) * span - direction);
}

// Pans one source ring speaker heard from angle into its matrix column, the angle scaled by the
// extent (f of a turn). Behind the listener the speaker is shared with its mirror a turn away,
// evenly at 180, at the gain behind.
void panRingSpeaker(const PanLayout *target, int32_t hop, float *column, float direction, float f, float angle,
                    float gainBehind, float gain)
{
    // The test is on the angle before scaling by f, so the shared zone is always the rear 60
    // degrees of the source image, however narrow the image is in the target.
    if (angle >= -150.0f && angle <= 150.0f)
    {
        panDirectionExtent(target, true, hop, column, direction + f * angle, 0.0f, gain);
        return;
    }
    float temp[ZAVI_MAX_CHANNEL_WIDTH] = {};
    // The speaker's own share falls from 1 at +-150 to 0.5 at +-180 and the mirror gets the rest,
    // so nothing jumps when an angle passes from one side to the other. At 165 the shares are 0.75
    // and 0.25.
    const float x = angle < -150.0f ? angle / 60.0f + 3.5000002f : (210.0f - angle) / 60.0f;
    // At f = 1 both angles mean the same direction. At f = 0.5, -180 and its mirror 180 become -90
    // and 90, the two edges of the image.
    const float mirror = angle < -150.0f ? angle + 360.0f : angle - 360.0f;
    panDirectionExtent(target, false, 1, temp, direction + f * angle, 0.0f, x);
    panDirectionExtent(target, false, 1, temp, direction + f * mirror, 0.0f, 1.0f - x);
    addNormalizedGains(target->channelCount(), 1, temp, hop, column, gainBehind);
}
} // namespace

// Adds the mix from source to target to a matrix with target channels as rows and source channels
// as columns, hop values per row. The target's kind is tested first, then the source's, and the
// source's own LFE channel is handled once at the end for all cases.
ZAVI_RESULT panSumSurroundMatrix(const PanLayout *source, const PanLayout *target, int32_t hop, float *matrix,
                                 ZAVI_DSP_PAN_SURROUND_FLAGS flags, float direction, float extent, float rotation,
                                 float lfeLevel, float gain)
{
    const float f = extent * kPerTurn;
    // Only a source without an LFE channel feeds the target's LFE row from its other channels;
    // with one, that row gets the LFE signal at the end instead.
    const bool lfeFromMix = !source->hasLFE() && target->hasLFE();
    const std::span<const PanSpeaker> ring = source->positioned();

    if (target->positioned().empty() && target->stereoLeft().empty())
    {
        for (int32_t row : target->mono())
        {
            // The LFE level is 0 here because the closing step adds the source's LFE; a level here
            // would count it twice.
            panSumMonoMatrix(source, matrix + row * hop, 0.0f, gain);
        }
        if (lfeFromMix)
        {
            panSumMonoMatrix(source, matrix + target->lfeChannel() * hop, 0.0f, lfeLevel * gain);
        }
    }
    else if (ring.empty())
    {
        if (!source->stereoLeft().empty())
        {
            // Stereo pairs occupy adjacent channels, so each fills two adjacent columns.
            for (int32_t left : source->stereoLeft())
            {
                panSumStereoToSurroundMatrix(target, hop, matrix + left, direction, extent, rotation,
                                             lfeFromMix ? lfeLevel : 0.0f, gain);
            }
        }
        else
        {
            for (int32_t column : source->mono())
            {
                panDirectionExtent(target, true, hop, matrix + column, direction, extent, gain);
                if (lfeFromMix)
                {
                    matrix[target->lfeChannel() * hop + column] += lfeLevel * gain;
                }
            }
        }
    }
    else
    {
        const int32_t n = int32_t(ring.size());
        // One step is one speaker of the ring, whatever the angles between them. Four speakers
        // turned by 90 move 1 step; turned by -45 they move -0.5, which floor splits into -1 and a
        // fraction of 0.5, so the fraction is never negative.
        const float steps = rotation / 360.0f * float(n);
        const float whole = std::floor(steps);
        const float fraction = steps - whole;
        // Steps are taken modulo the ring; a non-finite rotation turns nothing.
        const int32_t k = std::isfinite(whole) ? int32_t(std::fmod(whole, float(n))) : 0;
        // Stays 1 unless the target has stereo pairs and no ring; with two such pairs it is
        // 1.4142. It applies to sources within 150 degrees of the front, while those behind use
        // the plain gain.
        const float w = !target->positioned().empty() || target->stereoLeft().empty()
                            ? 1.0f
                            : std::sqrt(float(target->stereoLeft().size()));
        for (int32_t i = 0; i < n; i++)
        {
            const float angle = ringSpeakerAngle(source, i, k, fraction, flags, direction, rotation);
            panRingSpeaker(target, hop, matrix + ring[i].channel, direction, f, angle, w * gain, gain);
        }
        if (lfeFromMix)
        {
            panSumMonoMatrix(source, matrix + target->lfeChannel() * hop, 0.0f, lfeLevel * gain);
        }
    }

    if (source->hasLFE())
    {
        // Without an LFE channel in the target, the source's LFE is panned like an ordinary mono
        // source at lfeLevel.
        if (target->hasLFE())
        {
            matrix[target->lfeChannel() * hop + source->lfeChannel()] += lfeLevel * gain;
        }
        else
        {
            panDirectionExtent(target, true, hop, matrix + source->lfeChannel(), direction, extent, lfeLevel * gain);
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT panGetDefaultMixMatrix(const PanLayout *source, const PanLayout *target, int32_t hop, float *matrix,
                                   float gain)
{
    // Compares the objects, not their contents: one layout mixed to itself is passed through
    // channel by channel, while two separate layouts with equal speakers go on to the rules below.
    if (source == target)
    {
        for (int32_t c = 0; c < source->channelCount(); c++)
        {
            matrix[c * hop + c] += gain;
        }
        return ZAVI_OK;
    }
    // Without a ring, mono channels take precedence over stereo ones. A target that has neither
    // gets nothing added and still returns ZAVI_OK.
    if (target->positioned().empty())
    {
        if (!target->mono().empty())
        {
            for (int32_t row : target->mono())
            {
                panSumMonoMatrix(source, matrix + row * hop, 1.0f, gain);
            }
        }
        else
        {
            for (size_t i = 0; i < target->stereoLeft().size(); i++)
            {
                const int32_t left = target->stereoLeft()[i];
                const int32_t right = target->stereoRight()[i];
                // left * hop is the start of the left output's row, and the offset leads from
                // there to the right output's row.
                panSumStereoMatrix(source, (right - left) * hop, matrix + left * hop, 0.0f, 1.0f, gain);
            }
        }
        return ZAVI_OK;
    }
    const PanSpeaker *frontLeft = target->frontLeft();
    const PanSpeaker *frontRight = target->frontRight();
    // A stereo source goes at full gain to the two front references, -30 and 30 in 5.1, and is not
    // spread over the ring. If the ring lacks a reference on either side, the general mix below
    // takes over.
    if (source->positioned().empty() && !source->stereoLeft().empty() && frontLeft && frontRight &&
        frontLeft->channel >= 0 && frontRight->channel >= 0)
    {
        for (size_t i = 0; i < source->stereoLeft().size(); i++)
        {
            matrix[frontLeft->channel * hop + source->stereoLeft()[i]] += gain;
            matrix[frontRight->channel * hop + source->stereoRight()[i]] += gain;
        }
        return ZAVI_OK;
    }
    // Direction 0, extent 360 and rotation 0 make each source speaker sound from its own angle.
    // The LFE level is 1 only when both layouts have an LFE channel; otherwise LFE is left out of
    // the mix.
    return panSumSurroundMatrix(source, target, hop, matrix, ZAVI_DSP_PAN_SURROUND_DEFAULT, 0.0f, 360.0f, 0.0f,
                                source->hasLFE() && target->hasLFE() ? 1.0f : 0.0f, gain);
}

// ---- Rolloff ----

ZAVI_RESULT panGetRolloffGain(ZAVI_DSP_PAN_3D_ROLLOFF_TYPE curve, float *gain, float distance, float minDistance,
                              float maxDistance, float rolloffScale)
{
    // The range test relies on the curve values being consecutive from LINEARSQUARED to CUSTOM.
    if (!gain || curve < ZAVI_DSP_PAN_3D_ROLLOFF_LINEARSQUARED || curve > ZAVI_DSP_PAN_3D_ROLLOFF_CUSTOM)
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_PARAMETER);
    }
    // A minimum above the maximum is lowered to it. Up to this distance there is no attenuation,
    // and a scale of 0 or less turns attenuation off entirely.
    const float m = std::min(minDistance, maxDistance);
    if (distance <= m || rolloffScale <= 0.0f)
    {
        *gain = 1.0f;
        return ZAVI_OK;
    }
    // The scale stretches only the part beyond m: distance 30 with m = 10 and scale 2 counts as
    // 50.
    const float d = rolloffScale == 1.0f ? distance : (distance - m) * rolloffScale + m;
    // The division is reached only when d is below the maximum, and d is never below m here, so
    // the divisor is above 0. With d = 50, m = 10 and a maximum of 100 the result is 50 / 90 =
    // 0.556.
    const float linear = d >= maxDistance ? 0.0f : (maxDistance - d) / (maxDistance - m);
    switch (curve)
    {
    case ZAVI_DSP_PAN_3D_ROLLOFF_LINEARSQUARED: *gain = linear * linear; break;
    case ZAVI_DSP_PAN_3D_ROLLOFF_LINEAR: *gain = linear; break;
    // Past the maximum the gain stays at m / maxDistance and does not fall to 0: with 10 and 100
    // it holds at 0.1.
    case ZAVI_DSP_PAN_3D_ROLLOFF_INVERSE:
    {
        // A maximum distance of 0 leaves nothing to divide by: the source is out of range.
        const float limited = std::min(d, maxDistance);
        *gain = limited > 0.0f ? m / limited : 0.0f;
        break;
    }
    // The smaller of the inverse and squared linear curves, so it follows the inverse nearby and
    // still reaches 0 at the maximum. With m = 10 and a maximum of 100, 50 gives min(0.2, 0.309) =
    // 0.2 and 90 gives min(0.111, 0.0123) = 0.0123.
    case ZAVI_DSP_PAN_3D_ROLLOFF_INVERSETAPERED:
        *gain = d >= maxDistance ? 0.0f : std::min(m / d, linear * linear);
        break;
    // Curves without a formula here, custom among them, leave the gain at 1.
    default: *gain = 1.0f; break;
    }
    return ZAVI_OK;
}

// ---- Default up/down-mix by channel count ----

namespace
{
// Speaker positions of the 8 x 8 default matrix.
enum Position : uint8_t
{
    // The values are used directly as row and column numbers of the matrix, so they must run from
    // 0 to 7.
    FL = 0,
    FR = 1,
    CE = 2,
    LF = 3,
    SL = 4,
    SR = 5,
    BL = 6,
    BR = 7
};

// One cell: the gain from an input (column) to an output (row).
struct MixEntry
{
    uint8_t output;
    uint8_t input;
    float gain;
};

// A list of entries, optionally after those of another list.
struct MixList
{
    // A number in kMixLists, not a pointer. Since 0 means none, the empty list at index 0 can
    // never serve as a base.
    int32_t base; // list applied first, 0 for none
    std::span<const MixEntry> entries;
};

constexpr MixEntry kList1[] = {{FL, FL, 0.7071f}, {FR, FL, 0.7071f}};
// The identity: each channel passes to itself. It writes the whole diagonal even for fewer
// channels, so the matrix must have its full size whatever counts are requested.
constexpr MixEntry kList2[] = {{FL, FL, 1}, {FR, FR, 1}, {CE, CE, 1}, {LF, LF, 1},
                               {SL, SL, 1}, {SR, SR, 1}, {BL, BL, 1}, {BR, BR, 1}};
constexpr MixEntry kList3[] = {{FL, FL, 1}, {FL, CE, 0.7071f}, {FR, FR, 1}, {FR, CE, 0.7071f}};
constexpr MixEntry kList4[] = {{FL, FL, 1}, {FL, SL, 0.7071f}, {FR, FR, 1}, {FR, SR, 0.7071f}};
constexpr MixEntry kList5[] = {{FL, FL, 1}, {FL, CE, 0.7071f}, {FL, SL, 0.7071f},
                               {FR, FR, 1}, {FR, CE, 0.7071f}, {FR, SR, 0.7071f}};
// Holds only the two back channels, to be added to a list that lacks them; lists 6 and 8 reuse it
// on top of 5 and 7.
constexpr MixEntry kBacksToFront[] = {{FL, BL, 0.596f}, {FR, BR, 0.596f}};
constexpr MixEntry kList7[] = {{FL, FL, 1}, {FL, SL, 0.7071f}, {FR, FR, 1}, {FR, SR, 0.7071f}, {CE, CE, 1}};
constexpr MixEntry kList9[] = {{FL, FL, 1}, {FR, FR, 1}};
constexpr MixEntry kList10[] = {{FL, FL, 1},       {FL, CE, 0.7071f}, {FR, FR, 1},
                                {FR, CE, 0.7071f}, {SL, SL, 1},       {SR, SR, 1}};
// The front left, front right and back inputs are each split 0.9659 to 0.2588 between two outputs,
// whose squares add up to 1, so the split keeps the power.
constexpr MixEntry kList11[] = {{FL, FL, 0.9659f}, {FL, FR, 0.2588f}, {FL, CE, 0.7071f}, {FL, SL, 0.7071f},
                                {FR, FL, 0.2588f}, {FR, FR, 0.9659f}, {FR, CE, 0.7071f}, {FR, SR, 0.7071f},
                                {SL, SL, 0.7071f}, {SL, BL, 0.9659f}, {SL, BR, 0.2588f}, {SR, SR, 0.7071f},
                                {SR, BL, 0.2588f}, {SR, BR, 0.9659f}};
constexpr MixEntry kList12[] = {{FL, FL, 1}, {FR, FR, 1}, {CE, CE, 1}};
constexpr MixEntry kList13[] = {{FL, FL, 0.9616f}, {FR, FR, 0.9616f}, {SL, FL, 0.2746f}, {SL, SL, 0.9603f},
                                {SL, SR, 0.4226f}, {SR, FR, 0.2746f}, {SR, SL, 0.4226f}, {SR, SR, 0.9603f}};
constexpr MixEntry kList14[] = {{FL, FL, 1},     {FL, SL, 0.3673f}, {FR, FR, 1},     {FR, SR, 0.3673f},
                                {CE, CE, 1},     {LF, LF, 1},       {SL, SL, 0.93f}, {SL, BL, 0.7f},
                                {SL, BR, 0.46f}, {SR, SR, 0.93f},   {SR, BL, 0.46f}, {SR, BR, 0.7f}};
// Each input is divided between two neighbouring outputs with squares adding up to 1: 0.9391 and
// 0.3437.
constexpr MixEntry kList15[] = {{FL, FL, 0.9391f}, {FR, FR, 0.9391f}, {SL, FL, 0.3437f}, {SL, SL, 0.3437f},
                                {SR, FR, 0.3437f}, {SR, SR, 0.3437f}, {BL, SL, 0.9391f}, {BR, SR, 0.9391f}};
constexpr MixEntry kList16[] = {{FL, FL, 1},       {FR, FR, 1},       {CE, CE, 1},      {SL, SL, 0.8828f},
                                {SR, SR, 0.8828f}, {BL, SL, 0.4697f}, {BR, SR, 0.4697f}};
constexpr MixEntry kLFEThrough[] = {{LF, LF, 1}};

// The position in this array is the list number used by kMixListByCount and by base, so inserting
// a list in the middle would shift the meaning of both.
constexpr MixList kMixLists[] = {
    {}, // lists count from 1
    {0, kList1},  {0, kList2},        {0, kList3},  {0, kList4},  {0, kList5},       {5, kBacksToFront},
    {0, kList7},  {7, kBacksToFront}, {0, kList9},  {0, kList10}, {0, kList11},      {0, kList12},
    {0, kList13}, {0, kList14},       {0, kList15}, {0, kList16}, {16, kLFEThrough},
};

// The list for each output count (rows) and input count (columns).
constexpr uint8_t kMixListByCount[8][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1},     {1, 2, 3, 4, 5, 5, 6, 6},     {1, 2, 2, 4, 7, 7, 8, 8},
    {1, 9, 3, 2, 10, 10, 11, 11}, {1, 2, 12, 13, 2, 2, 14, 14}, {1, 9, 12, 13, 2, 2, 14, 14},
    {1, 2, 12, 15, 16, 16, 2, 2}, {1, 9, 12, 15, 17, 17, 2, 2},
};

// Writes the base list first, so an entry of the list itself would win where both name the same
// cell.
void writeMixList(float *matrix, int32_t list)
{
    const MixList &mix = kMixLists[list];
    if (mix.base)
    {
        writeMixList(matrix, mix.base);
    }
    for (const MixEntry &entry : mix.entries)
    {
        // Assigns instead of adding, and leaves cells without an entry alone, so the caller must
        // hand over a cleared matrix.
        matrix[entry.output * kDefaultChannelMatrixSize + entry.input] = entry.gain;
    }
}
} // namespace

// Counts outside 1 .. 8 are reported and leave the matrix untouched, since they would index past
// the table.
void fillDefaultChannelMatrix(float *matrix, int32_t outputs, int32_t inputs)
{
    if (!ZAVI_ASSERT(outputs >= 1 && outputs <= 8 && inputs >= 1 && inputs <= 8))
    {
        return;
    }
    // The table starts at one channel, hence the minus 1. Two outputs and six inputs choose list
    // 5, where the centre and the surrounds join the front pair at 0.7071 and the LFE is dropped.
    writeMixList(matrix, kMixListByCount[outputs - 1][inputs - 1]);
}

} // namespace ZAVI
