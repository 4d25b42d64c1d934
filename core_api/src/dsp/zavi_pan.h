// zavi_pan.h: the pan mathematics. A PanLayout is a speaker layout prepared for panning (its
// horizontal speakers sorted by angle and paired with their 2-D vector-base inverses); on it the
// direction-and-extent pan, the "sum" operations for mono, stereo and multichannel sources, the
// default mix matrix between two layouts, the distance rolloff curves and the default up/down-mix
// table by channel count are built.
//
// Everything here is plain computation on caller-owned arrays: no locks, no threads, no allocation
// except when a layout is built. Gain operations add (never overwrite) into the caller's array,
// channel c of the layout at index c * stride: a row start with stride 1 fills one matrix row, a
// column start with the matrix hop as stride fills one column. Matrices are
// [output channel][input channel] with a hop (row length) of at most 32; callers clear them first.
//
// Angles are in degrees, 0 straight ahead, positive to the right, wrapped into [-180, 180).
#ifndef ZAVI_PAN_H
#define ZAVI_PAN_H

#include "zavi_dsp.h"

#include "../foundation/zavi_memory.h"
#include "../foundation/zavi_types.h"

#include <span>

namespace ZAVI
{
// The role of one channel of a layout.
enum class PanChannelType : int32_t
{
    Positioned = 0,       // a speaker of the horizontal ring
    PositionedHeight = 1, // a height speaker
    LFE = 2,              // at most one
    MapAsMono = 3,        // takes a mono signal in full
    StereoLeft = 4,
    StereoRight = 5, // as many as stereo left, paired by order
};

// One positionable speaker: (sin a, 0, cos a) for its angle a.
struct PanSpeaker
{
    int32_t channel = -1;
    float angle = 0.0f;
    ZAVI_VECTOR position = {0.0f, 0.0f, 0.0f};
};

// Two neighbouring speakers, clockwise from first to second.
struct PanSpeakerPair
{
    const PanSpeaker *first = nullptr;
    const PanSpeaker *second = nullptr;
    float middle = 0.0f;
    float span = 0.0f;               // degrees clockwise from first to second, 0..360
    float inverseDeterminant = 0.0f; // 0 when the speakers are (nearly) opposite or the span is 0
    float sign = 0.0f;               // sign of the inverse determinant, 0 with it
};

// The part of a wide gap between a real speaker and a phantom speaker.
struct PanGapPair
{
    const PanSpeaker *first = nullptr;
    const PanSpeaker *second = nullptr;
    float middle = 0.0f;
    float span = 0.0f;
};

// A speaker layout prepared for panning. Its pairs refer to speakers inside the layout, so a
// layout is neither copied nor moved; it owns its arrays (global pool).
class PanLayout
{
public:
    PanLayout() = default;
    PanLayout(const PanLayout &) = delete;
    PanLayout &operator=(const PanLayout &) = delete;

    // Builds the layout from a role per channel and an angle per channel (read for positioned and
    // height speakers only). ZAVI_ERR_OUT_OF_MEMORY when an array cannot be had,
    // ZAVI_ERR_BAD_PARAMETER when two positioned speakers share an angle (the layout is then
    // invalid) or a pair spans more than 181 degrees.
    ZAVI_RESULT init(int32_t channelCount, const PanChannelType *channelTypes, const float *speakerAngles);
    // A reduced copy of source: without useHeight its positioned speakers whose channel bit is set
    // in channelMask, its height list whole; with useHeight the height speakers whose bit is set
    // become the positioned ring and there is no height list. A mask of all ones keeps everything.
    ZAVI_RESULT initFromLayout(const PanLayout *source, uint32_t channelMask, bool useHeight);
    // Frees every array and leaves an empty layout; always 0.
    ZAVI_RESULT release();

    bool isValid() const { return mChannelCount != 0; }
    int32_t channelCount() const { return mChannelCount; }
    std::span<const PanSpeaker> positioned() const
    {
        return {mSortedPositionableSpeakers.data(), mSortedPositionableSpeakers.size()};
    }
    std::span<const PanSpeaker> height() const
    {
        return {mPositionableHeightSpeakers.data(), mPositionableHeightSpeakers.size()};
    }
    std::span<const PanSpeakerPair> pairs() const { return {mSpeakerPairs.data(), mSpeakerPairs.size()}; }
    // 2 when the ring has a gap wider than 180 degrees, else 0.
    int32_t numGapPairs() const { return mGapPair[0].first ? 2 : 0; }
    const PanGapPair &gapPair(int32_t index) const { return mGapPair[index]; }
    const PanSpeaker *frontLeft() const { return mFrontLeft; }
    const PanSpeaker *frontRight() const { return mFrontRight; }
    int32_t lfeChannel() const { return mLFEChannel; }
    bool hasLFE() const { return mLFEChannel >= 0; }
    std::span<const int32_t> mono() const { return {mMapAsMonoChannels.data(), mMapAsMonoChannels.size()}; }
    std::span<const int32_t> stereoLeft() const
    {
        return {mMapAsStereoLeftChannels.data(), mMapAsStereoLeftChannels.size()};
    }
    std::span<const int32_t> stereoRight() const
    {
        return {mMapAsStereoRightChannels.data(), mMapAsStereoRightChannels.size()};
    }

private:
    void reset();
    ZAVI_RESULT allocateMemory(uint32_t mono, uint32_t stereo, uint32_t positioned, uint32_t height, uint32_t pairs);
    // Sorts the speakers into the ring and pairs neighbours; or, without positioned speakers, the
    // stereo pseudo-pair between phantoms at -90 and +90.
    ZAVI_RESULT sortSpeakersAndCreateSpeakerPairs(const PanSpeaker *speakers, uint32_t count);
    ZAVI_RESULT createStereoPseudoPair();

    int32_t mChannelCount = 0;
    PoolArray<PanSpeaker> mSortedPositionableSpeakers; // horizontal speakers by ascending angle
    PoolArray<PanSpeaker> mPositionableHeightSpeakers; // height speakers in channel order
    PoolArray<PanSpeakerPair> mSpeakerPairs;
    PanSpeaker mPhantom[2];
    PanGapPair mGapPair[2];
    const PanSpeaker *mFrontLeft = nullptr;
    const PanSpeaker *mFrontRight = nullptr;
    int32_t mLFEChannel = -1;
    PoolArray<int32_t> mMapAsMonoChannels;
    PoolArray<int32_t> mMapAsStereoLeftChannels;
    PoolArray<int32_t> mMapAsStereoRightChannels;
};

// An angle in [-180, 180), in constant time; a non-finite angle counts as 0.
float panWrapAngle(float degrees);

// The channels of a speaker mode (2 to 8; raw gives 0 channels and no lists): count, roles,
// angles and the speaker each channel feeds. Each output may be null.
void speakerConfiguration(ZAVI_SPEAKERMODE mode, int32_t *channelCount, const PanChannelType **channelTypes,
                          const float **angles, const ZAVI_SPEAKER **speakers);

// A mask of speaker positions (ZAVI_CHANNELMASK bits) as a mask of the mode's channel indices.
uint32_t speakerMaskToChannelMask(uint32_t speakerMask, ZAVI_SPEAKERMODE mode);

// ---- Speaker pairs ----

// ZAVI_ERR_BAD_PARAMETER for a pair spanning more than 181 degrees.
ZAVI_RESULT initSpeakerPair(PanSpeakerPair *pair, const PanSpeaker *first, const PanSpeaker *second);
// Plain 2-D vector-base gains towards direction (degrees), added into *first and *second;
// ZAVI_ERR_NO_INIT_OR_DRIVER for an empty pair.
ZAVI_RESULT panSpeakerPairGains(const PanSpeakerPair *pair, float *first, float *second, float direction, float gain);
// The same at constant power.
ZAVI_RESULT panSpeakerPairGainsNormalized(const PanSpeakerPair *pair, float *first, float *second, float direction,
                                          float gain);

// ---- Gain vectors ----

// Pans a source at direction with an extent (degrees; 0 a point, 360 everywhere) over the layout;
// with normalise the gains are brought to unit power. Never fails.
void panDirectionExtent(const PanLayout *layout, bool normalise, int32_t stride, float *out, float direction,
                        float extent, float gain);

// Adds count gains (read at stride), scaled so that their squares sum to 1 and times gain, into out
// at outStride; nothing when all of them are 0.
void addNormalizedGains(int32_t count, int32_t stride, const float *gains, int32_t outStride, float *out, float gain);
// Zeroes rows x columns cells of a matrix with the given hop.
void clearMatrix(int32_t columns, int32_t rows, int32_t hop, float *matrix);

// A mono source over the layout, stride 1.
ZAVI_RESULT panSumMonoMatrix(const PanLayout *layout, float *out, float lfeLevel, float gain);
// A stereo signal at position -100 (left) .. 100 (right): the left vector at out, the right one at
// out + rightOffset, both stride 1.
ZAVI_RESULT panSumStereoMatrix(const PanLayout *layout, int32_t rightOffset, float *out, float position, float lfeLevel,
                               float gain);
// A mono source into one column (stride hop).
ZAVI_RESULT panSumMonoToSurroundMatrix(const PanLayout *layout, int32_t hop, float *out, float direction, float extent,
                                       float lfeLevel, float gain);
// A stereo source into two adjacent columns (stride hop).
ZAVI_RESULT panSumStereoToSurroundMatrix(const PanLayout *layout, int32_t hop, float *out, float direction,
                                         float extent, float rotation, float lfeLevel, float gain);
// A multichannel source into matrix [target][source]; flags ZAVI_DSP_PAN_SURROUND_ROTATE_BY_ANGLE
// turns by angle instead of by speaker steps.
ZAVI_RESULT panSumSurroundMatrix(const PanLayout *source, const PanLayout *target, int32_t hop, float *matrix,
                                 ZAVI_DSP_PAN_SURROUND_FLAGS flags, float direction, float extent, float rotation,
                                 float lfeLevel, float gain);
// The default mix from one layout to another, matrix [target][source].
ZAVI_RESULT panGetDefaultMixMatrix(const PanLayout *source, const PanLayout *target, int32_t hop, float *matrix,
                                   float gain);

// The distance gain of a rolloff curve; ZAVI_ERR_BAD_PARAMETER for a null output or an unknown
// curve.
ZAVI_RESULT panGetRolloffGain(ZAVI_DSP_PAN_3D_ROLLOFF_TYPE curve, float *gain, float distance, float minDistance,
                              float maxDistance, float rolloffScale);

// ---- Default up/down-mix by channel count ----

constexpr int32_t kDefaultChannelMatrixSize = 8;

// Writes the default mix for outputs and inputs channels (1..8) into an 8 x 8 matrix, hop 8,
// indexed [output speaker position][input speaker position] (front left, front right, centre,
// LFE, surround left, surround right, back left, back right). The caller clears it.
void fillDefaultChannelMatrix(float *matrix, int32_t outputs, int32_t inputs);

// ---- Speaker levels ----

// Eight per-speaker output levels, in ZAVI_SPEAKER order up to back right.
struct SpeakerLevels
{
    float frontLeft, frontRight, centre, lfe, surroundLeft, surroundRight, backLeft, backRight;
};

// The matrix (one row per speaker of mode, inputs columns) that sends a signal of inputs channels
// to the mixer's speakers at the given levels; *matrixInputs is inputs, or 0 when nothing was
// written. Mode 1000 counts as stereo.
void convertSpeakerLevelsToMatrix(ZAVI_SPEAKERMODE mode, int32_t inputs, const SpeakerLevels &levels, float *matrix,
                                  int32_t *matrixInputs);

} // namespace ZAVI

#endif
