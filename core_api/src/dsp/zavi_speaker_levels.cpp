// zavi_speaker_levels.cpp: per-speaker output levels as a mix matrix from a signal of N channels
// to the speakers of the mixer's mode.
#include "zavi_pan.h"

#include <algorithm>
#include <cmath>

namespace ZAVI
{
namespace
{
constexpr ZAVI_SPEAKERMODE kStereoAlias = static_cast<ZAVI_SPEAKERMODE>(1000);

// Writes cells of a rows x columns matrix.
struct MatrixWriter
{
    // Row-major cells with columns as the hop: with 6 columns, row 1, column 2 is index 8. Nothing
    // checks bounds, and set replaces instead of adding, so levels that share a cell must be
    // combined before the call.
    float *matrix;
    int32_t columns;
    void set(int32_t row, int32_t column, float value) const { matrix[row * columns + column] = value; }
};

// The array order must match the numeric order of ZAVI_SPEAKER, because the speaker value is the
// index. Top speakers have no level of their own and read as 0.
float level(const SpeakerLevels &levels, ZAVI_SPEAKER speaker)
{
    const float all[] = {levels.frontLeft,    levels.frontRight,    levels.centre,   levels.lfe,
                         levels.surroundLeft, levels.surroundRight, levels.backLeft, levels.backRight};
    return speaker < ZAVI_SPEAKER_TOP_FRONT_LEFT ? all[speaker] : 0.0f;
}

// The widths the row functions have cases for. One added here without its own case lands in their
// default branches, and the one in surroundRows writes up to column 7, so it needs at least 8
// columns.
bool isTableWidth(int32_t inputs)
{
    return inputs == 1 || inputs == 2 || inputs == 4 || inputs == 6 || inputs == 8 || inputs == 12;
}

// The front levels with the centre and surround levels folded in by power.
float frontPower(float front, float centre, float surround)
{
    // Weights apply to the squares, so centre counts at about 0.707 of its amplitude and surround
    // at 0.5. With all three at 1 the result is sqrt(1.75), about 1.32: it is not clamped to 1.
    return std::sqrt(front * front + centre * centre / 2.0f + surround * surround / 4.0f);
}

void monoRow(const SpeakerLevels &l, int32_t inputs, const MatrixWriter &m)
{
    const float lf = frontPower(l.frontLeft, l.centre, l.surroundLeft);
    const float rf = frontPower(l.frontRight, l.centre, l.surroundRight);
    switch (inputs)
    {
    case 1: m.set(0, 0, lf); break;
    case 2:
        m.set(0, 0, lf);
        m.set(0, 1, rf);
        break;
    case 4:
        m.set(0, 0, l.frontLeft);
        m.set(0, 2, l.surroundLeft / 2.0f);
        break;
    default: // 6, 8, 12: each input its own speaker's level
        // Stops at 8 because there are eight levels; with 12 inputs, columns 8 to 11 keep the 0
        // from clearing.
        for (int32_t c = 0; c < std::min(inputs, 8); c++)
        {
            m.set(0, c, level(l, ZAVI_SPEAKER(c)));
        }
        break;
    }
}

void stereoRows(const SpeakerLevels &l, int32_t inputs, const MatrixWriter &m)
{
    switch (inputs)
    {
    case 1:
        m.set(0, 0, frontPower(l.frontLeft, l.centre, l.surroundLeft));
        m.set(1, 0, frontPower(l.frontRight, l.centre, l.surroundRight));
        return;
    case 2:
        m.set(0, 0, frontPower(l.frontLeft, l.centre, l.surroundLeft));
        m.set(1, 1, frontPower(l.frontRight, l.centre, l.surroundRight));
        return;
    case 4:
        m.set(0, 0, l.frontLeft);
        m.set(0, 2, l.surroundLeft / 2.0f);
        m.set(1, 1, l.frontRight);
        m.set(1, 3, l.surroundRight / 2.0f);
        return;
    // Centre and LFE have no row here, so half of each goes to both rows. Columns follow the
    // speaker order, which puts the surrounds at 4 and 5 and the backs at 6 and 7.
    default: // 6, 8, 12
        m.set(0, 0, l.frontLeft);
        m.set(0, 2, l.centre / 2.0f);
        m.set(0, 3, l.lfe / 2.0f);
        m.set(0, 4, l.surroundLeft / 2.0f);
        m.set(1, 1, l.frontRight);
        m.set(1, 2, l.centre / 2.0f);
        m.set(1, 3, l.lfe / 2.0f);
        m.set(1, 5, l.surroundRight / 2.0f);
        if (inputs >= 8)
        {
            m.set(0, 6, 0.75f * l.backLeft);
            m.set(1, 7, 0.75f * l.backRight);
        }
        return;
    }
}

void quadRows(const SpeakerLevels &l, int32_t inputs, const MatrixWriter &m)
{
    // The row order of the quad matrix; the columns of a four-channel input run in the same order.
    enum Row
    {
        FrontLeft,
        FrontRight,
        SurroundLeft,
        SurroundRight
    };
    switch (inputs)
    {
    case 1:
        // One input feeds all four rows. Centre is added linearly here, not by power as in
        // frontPower: front 1 and centre 0.5 give 1.5.
        m.set(FrontLeft, 0, l.frontLeft + l.centre);
        m.set(FrontRight, 0, l.frontRight + l.centre);
        m.set(SurroundLeft, 0, l.surroundLeft);
        m.set(SurroundRight, 0, l.surroundRight);
        return;
    case 2:
        m.set(FrontLeft, 0, l.frontLeft);
        m.set(FrontRight, 1, l.frontRight);
        // A stereo signal has no rear channels, so each surround row takes the front input of its
        // own side.
        m.set(SurroundLeft, 0, l.surroundLeft);
        m.set(SurroundRight, 1, l.surroundRight);
        return;
    case 4:
        m.set(FrontLeft, 0, l.frontLeft);
        m.set(FrontRight, 1, l.frontRight);
        m.set(SurroundLeft, 2, l.surroundLeft / 2.0f);
        m.set(SurroundRight, 3, l.surroundRight / 2.0f);
        return;
    default: // 6, 8, 12
        m.set(FrontLeft, 0, l.frontLeft);
        m.set(FrontLeft, 2, l.centre / 2.0f);
        m.set(FrontRight, 1, l.frontRight);
        m.set(FrontRight, 2, l.centre / 2.0f);
        m.set(SurroundLeft, 4, l.surroundLeft);
        m.set(SurroundRight, 5, l.surroundRight);
        // A quarter in each of the four rows, so the LFE gains add up to the LFE level.
        for (int32_t row = FrontLeft; row <= SurroundRight; row++)
        {
            m.set(row, 3, l.lfe / 4.0f);
        }
        if (inputs >= 8)
        {
            // Each back input is split evenly between the front and surround rows of its side.
            m.set(FrontLeft, 6, l.backLeft / 2.0f);
            m.set(SurroundLeft, 6, l.backLeft / 2.0f);
            m.set(FrontRight, 7, l.backRight / 2.0f);
            m.set(SurroundRight, 7, l.backRight / 2.0f);
        }
        return;
    }
}

// 5.0, 5.1, 7.1 and 7.1.4: one row per speaker of the mode, heights silent.
void surroundRows(ZAVI_SPEAKERMODE mode, const SpeakerLevels &l, int32_t inputs, const MatrixWriter &m)
{
    int32_t rows = 0;
    const ZAVI_SPEAKER *speakers = nullptr;
    speakerConfiguration(mode, &rows, nullptr, nullptr, &speakers);
    const bool hasBacks = mode == ZAVI_SPEAKERMODE_7POINT1 || mode == ZAVI_SPEAKERMODE_7POINT1POINT4;
    for (int32_t row = 0; row < rows; row++)
    {
        // Row and speaker value can differ, as 5.0 has no LFE row, so columns are derived from the
        // speaker and never from the row.
        const ZAVI_SPEAKER speaker = speakers[row];
        const float value = level(l, speaker);
        if (speaker >= ZAVI_SPEAKER_TOP_FRONT_LEFT)
        {
            // The row stays silent because the caller cleared the matrix beforehand.
            continue;
        }
        // The column of each speaker's side in a stereo-like layout: left 0, right 1.
        const bool right = speaker == ZAVI_SPEAKER_FRONT_RIGHT || speaker == ZAVI_SPEAKER_SURROUND_RIGHT ||
                           speaker == ZAVI_SPEAKER_BACK_RIGHT;
        const bool middle = speaker == ZAVI_SPEAKER_FRONT_CENTER || speaker == ZAVI_SPEAKER_LOW_FREQUENCY;
        switch (inputs)
        {
        case 1: m.set(row, 0, value); break;
        case 2:
            if (middle)
            {
                m.set(row, 0, value / 2.0f);
                m.set(row, 1, value / 2.0f);
            }
            else
            {
                m.set(row, right ? 1 : 0, value);
            }
            break;
        case 4:
            if (middle)
            {
                m.set(row, 0, value / 2.0f);
                m.set(row, 1, value / 2.0f);
            }
            else if (speaker <= ZAVI_SPEAKER_FRONT_RIGHT)
            {
                // The speaker value, 0 or 1 here, doubles as the input column.
                m.set(row, speaker, value);
            }
            else
            {
                // Surround and back share the rear pair of a quad signal; halved when both exist.
                m.set(row, right ? 3 : 2, hasBacks ? value / 2.0f : value);
            }
            break;
        case 6:
            if (speaker <= ZAVI_SPEAKER_SURROUND_RIGHT)
            {
                m.set(row, speaker, value);
            }
            else
            {
                // A 6-channel signal has no back inputs, so a back speaker takes half its level
                // from the front and half from the surround input of its side: back left at 0.8
                // gets 0.4 in columns 0 and 4.
                m.set(row, right ? 1 : 0, value / 2.0f);
                m.set(row, right ? 5 : 4, value / 2.0f);
            }
            break;
        default: // 8, 12
            m.set(row, speaker, value);
            if (!hasBacks && speaker != ZAVI_SPEAKER_FRONT_CENTER && speaker != ZAVI_SPEAKER_LOW_FREQUENCY)
            {
                // Without back speakers the back inputs fold into the front and surround of their side.
                m.set(row, right ? 7 : 6, (right ? l.backRight : l.backLeft) / 2.0f);
            }
            break;
        }
    }
}
} // namespace

// Checks mode and width, clears the matrix, then hands it to the row function of the mode, which
// writes just its non-zero cells. The caller provides rows x inputs floats, for example 8 x 6 = 48
// for 7.1 fed by six channels. A refused combination leaves the matrix untouched and *matrixInputs
// at 0.
void convertSpeakerLevelsToMatrix(ZAVI_SPEAKERMODE mode, int32_t inputs, const SpeakerLevels &levels, float *matrix,
                                  int32_t *matrixInputs)
{
    *matrixInputs = 0;
    // Replaced before the range check and the switch below, so both see plain stereo.
    if (mode == kStereoAlias)
    {
        mode = ZAVI_SPEAKERMODE_STEREO;
    }
    if (mode < ZAVI_SPEAKERMODE_MONO || mode >= ZAVI_SPEAKERMODE_MAX || inputs <= 0)
    {
        return;
    }
    const bool table = isTableWidth(inputs);
    const bool unlisted = inputs == 3 || inputs == 5 || inputs == 7;
    // Widths 3, 5 and 7 are refused for every mode. Mono also refuses the other widths outside the
    // table, since the alternating fill below writes row 1 and a mono matrix has just row 0.
    if (unlisted || (mode == ZAVI_SPEAKERMODE_MONO && !table))
    {
        return;
    }
    int32_t rows = 0;
    speakerConfiguration(mode, &rows, nullptr, nullptr, nullptr);
    clearMatrix(inputs, rows, inputs, matrix);
    const MatrixWriter writer{matrix, inputs};
    *matrixInputs = inputs;
    if (!table)
    {
        // An unknown width: alternate columns to the front pair.
        for (int32_t c = 0; c < inputs; c++)
        {
            // With 10 inputs, columns 0, 2, 4, 6 and 8 go to row 0 at the front left level and the
            // odd ones to row 1 at the front right level; further rows stay 0.
            writer.set(c % 2, c, c % 2 ? levels.frontRight : levels.frontLeft);
        }
        return;
    }
    switch (mode)
    {
    case ZAVI_SPEAKERMODE_MONO: monoRow(levels, inputs, writer); break;
    case ZAVI_SPEAKERMODE_STEREO: stereoRows(levels, inputs, writer); break;
    case ZAVI_SPEAKERMODE_QUAD: quadRows(levels, inputs, writer); break;
    default: surroundRows(mode, levels, inputs, writer); break;
    }
}

} // namespace ZAVI
