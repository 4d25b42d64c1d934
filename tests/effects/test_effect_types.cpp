// Every built-in effect type through the same checks: its description, its parameters' clamping,
// read-back and refusal of NaN, finite output for loud noise at the ends of every parameter's range
// on 1 to 32 channels at 8000 to 192000 Hz with odd block lengths, a tail that ends, and no memory
// left behind, also when creation runs out of memory. A unit joins by one entry in kTypes.
#include "effect_harness.h"
#include "effects/zavi_effect_units.h"
#include "system/zavi_plugin_factory.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{
using namespace ZAVI;
using namespace ZAVI::test;

// Rows are filled by position, so a member added or moved here shifts the meaning of every row in
// kTypes. The members with default values must stay last: most rows stop at tailSeconds and rely
// on those defaults.
struct TypeCase
{
    // Becomes the last part of the test's name, so GoogleTest needs it unique among the rows and
    // made of letters, digits or underscores, without spaces. The display name with its spaces is
    // kept apart in name for that reason.
    const char *label; // test name
    // Called again in each test instead of being held as a pointer, so that the table needs no
    // description to exist while statics are being initialised.
    const DSPDescriptionEx *(*get)();
    ZAVI_DSP_TYPE type;
    const char *name;
    // Compared exactly, as is the parameter count below: a unit that changes either must have its
    // row changed with it.
    uint32_t version;
    int parameters;
    // Input buffers in the description; 0 marks a unit that generates its signal, as the
    // oscillator does.
    int inputs;
    // Seconds after the input stops within which the idle query answers silence at the defaults
    // (48000 Hz); a negative value: the unit never goes silent.
    double tailSeconds;
    // Negative int values are requests that the unit carries out and does not keep as the value.
    bool negativeIntsAreRequests = false;
    // The float parameters that keep their defaults whatever they are given, one bit an index:
    // values the unit fixes or reports itself.
    uint32_t fixedFloats = 0;
};

// The order of the rows has no effect on the checks, since each test builds its own unit from one
// row. A tail of 0.0 still leaves two idle blocks for the silence answer, and 0.05 leaves six (see
// TailEndsAfterTheInputStops).
const TypeCase kTypes[] = {
    {"Oscillator", DSPOscillator::getDescriptionEx, ZAVI_DSP_TYPE_OSCILLATOR, "ZAVI Oscillator", 0x20000, 2, 0, -1},
    {"ThreeEQ", DSPThreeEQ::getDescriptionEx, ZAVI_DSP_TYPE_THREE_EQ, "ZAVI 3-EQ", 0x10100, 6, 1, 0.05},
    {"Lowpass", DSPLowpass::getDescriptionEx, ZAVI_DSP_TYPE_LOWPASS, "ZAVI Lowpass", 0x20000, 2, 1, 0.05},
    {"ITLowpass", DSPITLowpass::getDescriptionEx, ZAVI_DSP_TYPE_ITLOWPASS, "ZAVI IT Lowpass", 0x20000, 2, 1, 0.05},
    {"LowpassSimple", DSPLowpassSimple::getDescriptionEx, ZAVI_DSP_TYPE_LOWPASS_SIMPLE, "ZAVI Lowpass Simple", 0x20000,
     1, 1, 0.05},
    {"Highpass", DSPHighpass::getDescriptionEx, ZAVI_DSP_TYPE_HIGHPASS, "ZAVI Highpass", 0x20000, 2, 1, 0.05},
    {"HighpassSimple", DSPHighpassSimple::getDescriptionEx, ZAVI_DSP_TYPE_HIGHPASS_SIMPLE, "ZAVI Highpass Simple",
     0x20000, 1, 1, 0.05},
    {"Echo", DSPEcho::getDescriptionEx, ZAVI_DSP_TYPE_ECHO, "ZAVI Echo", 0x20000, 5, 1, 8.9},
    {"Delay", DSPDelay::getDescriptionEx, ZAVI_DSP_TYPE_DELAY, "ZAVI Delay", 0x20000, 17, 1, -1},
    {"Flange", DSPFlange::getDescriptionEx, ZAVI_DSP_TYPE_FLANGE, "ZAVI Flange", 0x20000, 3, 1, 0.05},
    {"Tremolo", DSPTremolo::getDescriptionEx, ZAVI_DSP_TYPE_TREMOLO, "ZAVI Tremolo", 0x20000, 8, 1, 0.05},
    {"Distortion", DSPDistortion::getDescriptionEx, ZAVI_DSP_TYPE_DISTORTION, "ZAVI Distortion", 0x20000, 1, 1, 0.05},
    {"ParamEQ", DSPParamEQ::getDescriptionEx, ZAVI_DSP_TYPE_PARAMEQ, "ZAVI ParamEQ", 0x20000, 3, 1, 0.05},
    {"Chorus", DSPChorus::getDescriptionEx, ZAVI_DSP_TYPE_CHORUS, "ZAVI Chorus", 0x20000, 3, 1, 0.05},
    {"ITEcho", DSPITEcho::getDescriptionEx, ZAVI_DSP_TYPE_ITECHO, "ZAVI IT Echo", 0x20000, 5, 1, 8.4},
    {"Compressor", DSPCompressor::getDescriptionEx, ZAVI_DSP_TYPE_COMPRESSOR, "ZAVI Compressor", 0x20000, 7, 1, 0.0},
    {"Limiter", DSPLimiter::getDescriptionEx, ZAVI_DSP_TYPE_LIMITER, "ZAVI Limiter", 0x20000, 4, 1, 0.05},
    {"Normalize", DSPNormalize::getDescriptionEx, ZAVI_DSP_TYPE_NORMALIZE, "ZAVI Normalize", 0x20000, 3, 1, 0.05},
    {"MultibandDynamics", ZAVI_MultibandDynamics_GetDescription, ZAVI_DSP_TYPE_MULTIBAND_DYNAMICS,
     "ZAVI Multiband Dynamics", 0x10000, 28, 1, 0.05},
    {"MultibandEQ", ZAVI_MultibandEQ_GetDescription, ZAVI_DSP_TYPE_MULTIBAND_EQ, "ZAVI Multiband Equalizer", 0x10000,
     20, 1, 0.0},
    {"PitchShifter", DSPPitchShift::getDescriptionEx, ZAVI_DSP_TYPE_PITCHSHIFT, "ZAVI Pitch Shifter", 0x20000, 4, 1,
     0.05, false, 1u << ZAVI_DSP_PITCHSHIFT_OVERLAP},
    {"LoudnessMeter", DSPLoudnessMeter::getDescriptionEx, ZAVI_DSP_TYPE_LOUDNESS_METER, "ZAVI Loudness Meter", 0x20000,
     3, 1, 0.05, true},
    {"FFT", DSPFFT::getDescriptionEx, ZAVI_DSP_TYPE_FFT, "ZAVI FFT", 0x30000, 10, 1, 2048.0 / 48000.0, false,
     (1u << ZAVI_DSP_FFT_RMS) | (1u << ZAVI_DSP_FFT_CENTROID)},
    // (wet + 100) dB at 60 dB per decay time: 94 / 60 x 1.5 s
    // Without an impulse response only the dry signal plays: no tail.
    {"ConvolutionReverb", DSPConvolutionReverb::getDescriptionEx, ZAVI_DSP_TYPE_CONVOLUTIONREVERB,
     "ZAVI Convolution Reverb", 0x10000, 4, 1, 0.0},
    {"Reverb", DSPSfxReverb::getDescriptionEx, ZAVI_DSP_TYPE_SFXREVERB, "ZAVI Reverb", 0x20000, 13, 1, 2.36},
};

// Channel counts paired with rates, so that every count and every rate is met once.
struct Shape
{
    int channels;
    int32_t rate;
};
// The pairs are not crossed with each other: seven shapes at three extremes already make 21 fresh
// units for each type.
constexpr Shape kShapes[] = {{1, 8000}, {2, 44100}, {6, 48000}, {3, 22050}, {16, 192000}, {32, 44100}, {8, 96000}};
// Odd block lengths, each at most the block size.
constexpr uint32_t kLengths[] = {1, 333, 512, 7, 256, 97};

// Used only as a difference between two readings, so whatever the pool held before a test does not
// matter.
uint32_t poolBytes() { return globalPool()->current(); }

// Brackets each test with two pool readings. The units are locals of the test bodies and are
// destroyed before TearDown runs, so a difference means that something outlived its unit. A
// description that took pool memory on its first use and kept it would be reported as well.
class EffectTypes : public ::testing::TestWithParam<TypeCase>
{
protected:
    void SetUp() override { mBytes = poolBytes(); }
    // GoogleTest runs this also after an ASSERT has left the body early, so a failed test still
    // has its memory checked.
    void TearDown() override { EXPECT_EQ(poolBytes(), mBytes) << "memory left behind"; }

    uint32_t mBytes = 0;
};

// The failure trace prints these as numbers: 0 is the minimum, 1 the maximum, 2 the default.
enum class Extreme
{
    Minimum,
    Maximum,
    Default
};

// Sets every float and int parameter to the given end of its range.
void setAll(EffectHarness &unit, Extreme extreme)
{
    const ZAVI_DSP_DESCRIPTION *description = unit.description();
    for (int i = 0; i < description->numparameters; i++)
    {
        const ZAVI_DSP_PARAMETER_DESC *p = description->paramdesc[i];
        // Parameters of other types, such as switches and data, fall through both branches and
        // keep what creation gave them.
        if (p->type == ZAVI_DSP_PARAMETER_TYPE_FLOAT)
        {
            const auto &f = p->u.floatdesc;
            const float value = extreme == Extreme::Minimum   ? f.min
                                : extreme == Extreme::Maximum ? f.max
                                                              : f.defaultval;
            EXPECT_EQ(unit.set(i, value), ZAVI_OK) << p->name;
        }
        else if (p->type == ZAVI_DSP_PARAMETER_TYPE_INT)
        {
            const auto &n = p->u.intdesc;
            // Where negative values are requests, the minimum triggers one here; only the result
            // code is checked, not a stored value.
            const int value = extreme == Extreme::Minimum ? n.min : extreme == Extreme::Maximum ? n.max : n.defaultval;
            EXPECT_EQ(unit.setInt(i, value), ZAVI_OK) << p->name;
        }
    }
}

TEST_P(EffectTypes, DescriptionIsAsStatedAndFilledOnce)
{
    const TypeCase &type = GetParam();
    const DSPDescriptionEx *wrapper = type.get();
    ASSERT_NE(wrapper, nullptr);
    // A second call must return the same object, which shows that the description is not built
    // anew for each caller.
    EXPECT_EQ(type.get(), wrapper);
    EXPECT_EQ(wrapper->mType, uint32_t(type.type));
    const ZAVI_DSP_DESCRIPTION *description = wrapper->mDescription;
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->sdkversion, 110u);
    EXPECT_STREQ(description->name, type.name);
    EXPECT_EQ(description->version, type.version);
    EXPECT_EQ(description->numinputbuffers, type.inputs);
    EXPECT_EQ(description->numoutputbuffers, 1);
    EXPECT_EQ(description->setposition, nullptr);
    ASSERT_EQ(description->numparameters, type.parameters);
    // Either callback is enough for a unit to produce sound, so only the lack of both is a
    // failure.
    EXPECT_TRUE(description->read || description->process);
    for (int i = 0; i < description->numparameters; i++)
    {
        const ZAVI_DSP_PARAMETER_DESC *p = description->paramdesc[i];
        ASSERT_NE(p, nullptr);
        EXPECT_GT(std::strlen(p->name), 0u);
        // Strictly less, because a name as long as its array would leave no room for the
        // terminating zero.
        EXPECT_LT(std::strlen(p->name), sizeof(p->name));
        EXPECT_NE(p->description, nullptr) << p->name;
        if (p->type == ZAVI_DSP_PARAMETER_TYPE_FLOAT)
        {
            // The read-back test builds on this order: it expects the default to come back
            // unclamped from a new unit.
            EXPECT_LE(p->u.floatdesc.min, p->u.floatdesc.defaultval) << p->name;
            EXPECT_LE(p->u.floatdesc.defaultval, p->u.floatdesc.max) << p->name;
            EXPECT_EQ(p->u.floatdesc.mapping.type, ZAVI_DSP_PARAMETER_FLOAT_MAPPING_TYPE_AUTO) << p->name;
            EXPECT_EQ(p->u.floatdesc.mapping.piecewiselinearmapping.numpoints, 0);
        }
        else if (p->type == ZAVI_DSP_PARAMETER_TYPE_INT)
        {
            EXPECT_LE(p->u.intdesc.min, p->u.intdesc.defaultval) << p->name;
            EXPECT_LE(p->u.intdesc.defaultval, p->u.intdesc.max) << p->name;
        }
    }
}

TEST_P(EffectTypes, RegisteredByTypeInTheSystemsFactory)
{
    const TypeCase &type = GetParam();
    auto system = std::make_unique<SystemI>();
    // The factory has to be created before it can be asked for, and it is released by hand below
    // while the system still exists.
    ASSERT_EQ(system->createPluginFactory(), ZAVI_OK);
    PluginFactory *factory = nullptr;
    ASSERT_EQ(system->pluginFactory(&factory), ZAVI_OK);
    DSPDescriptionEx *wrapper = nullptr;
    ASSERT_EQ(factory->getDSPByType(type.type, &wrapper), ZAVI_OK);
    EXPECT_STREQ(wrapper->mDescription->name, type.name);
    EXPECT_EQ(wrapper->mType, uint32_t(type.type));
    EXPECT_EQ(system->releasePluginFactory(), ZAVI_OK);
}

// The steps for each parameter depend on their order: the default is read before anything is set,
// and the maximum is set last so that the refused values have a known value to leave untouched.
TEST_P(EffectTypes, ParametersReadBackClampedAndRefuseNaN)
{
    EffectHarness unit(GetParam().get());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    const ZAVI_DSP_DESCRIPTION *description = unit.description();
    for (int i = 0; i < description->numparameters; i++)
    {
        const ZAVI_DSP_PARAMETER_DESC *p = description->paramdesc[i];
        SCOPED_TRACE(p->name);
        if (p->type == ZAVI_DSP_PARAMETER_TYPE_FLOAT)
        {
            const auto &f = p->u.floatdesc;
            // Such a parameter accepts the set with ZAVI_OK yet still reads its default. For the
            // pitch shifter, the bit at ZAVI_DSP_PITCHSHIFT_OVERLAP makes this true for that index
            // alone.
            const bool fixed = (GetParam().fixedFloats >> i) & 1u;
            EXPECT_FLOAT_EQ(unit.get(i), f.defaultval);
            EXPECT_EQ(unit.set(i, f.min - 1000.0f), ZAVI_OK);
            EXPECT_FLOAT_EQ(unit.get(i), fixed ? f.defaultval : f.min);
            EXPECT_EQ(unit.set(i, f.max + 1000.0f), ZAVI_OK);
            EXPECT_FLOAT_EQ(unit.get(i), fixed ? f.defaultval : f.max);
            EXPECT_EQ(unit.set(i, std::nanf("")), ZAVI_ERR_BAD_FLOAT);
            // Infinity is refused like NaN, not clamped to the maximum as a finite value beyond
            // the range is.
            EXPECT_EQ(unit.set(i, INFINITY), ZAVI_ERR_BAD_FLOAT);
            EXPECT_FLOAT_EQ(unit.get(i), fixed ? f.defaultval : f.max);
            std::string text;
            unit.get(i, &text);
            EXPECT_FALSE(text.empty());
            // The wrong kind of setter fails in one of two ways: a unit that has an int setter
            // rejects the index, while a unit without one does not support the call at all.
            EXPECT_EQ(unit.setInt(i, 0),
                      description->setparameterint ? ZAVI_ERR_BAD_PARAMETER : ZAVI_ERR_NOT_SUPPORTED);
        }
        else if (p->type == ZAVI_DSP_PARAMETER_TYPE_INT)
        {
            const auto &n = p->u.intdesc;
            EXPECT_EQ(unit.getInt(i), n.defaultval);
            EXPECT_EQ(unit.setInt(i, n.min - 5), ZAVI_OK);
            // A request leaves the stored value alone, and nothing has been set yet, so the
            // default is still there. Other units clamp to the minimum.
            EXPECT_EQ(unit.getInt(i), GetParam().negativeIntsAreRequests && n.min < 0 ? n.defaultval : n.min);
            EXPECT_EQ(unit.setInt(i, n.max + 5), ZAVI_OK);
            EXPECT_EQ(unit.getInt(i), n.max);
            EXPECT_EQ(unit.set(i, 0.0f),
                      description->setparameterfloat ? ZAVI_ERR_BAD_PARAMETER : ZAVI_ERR_NOT_SUPPORTED);
        }
    }
}

TEST_P(EffectTypes, LoudNoiseAtExtremeParametersGivesFiniteOutput)
{
    for (const Shape &shape : kShapes)
    {
        for (Extreme extreme : {Extreme::Minimum, Extreme::Maximum, Extreme::Default})
        {
            SCOPED_TRACE(testing::Message()
                         << shape.channels << " channels at " << shape.rate << " Hz, extreme " << int(extreme));
            // The speaker mode stays stereo for every shape; the channel count reaches the unit
            // only with each block. The block size of 512 is the longest entry of kLengths.
            EffectHarness unit(GetParam().get(), {shape.rate, 512, ZAVI_SPEAKERMODE_STEREO});
            ASSERT_EQ(unit.create(), ZAVI_OK);
            setAll(unit, extreme);
            std::vector<float> out;
            // Restarts for each unit, so every run of a shape and extreme gets the same noise and
            // a failure can be repeated, while the blocks within a run differ.
            uint32_t seed = 1;
            // Four rounds of the six lengths, 4 x 1206 = 4824 frames: about 0.6 s at 8000 Hz but
            // only 25 ms at 192000 Hz.
            for (int b = 0; b < 24; b++)
            {
                const uint32_t length = kLengths[b % std::size(kLengths)];
                // Beyond full scale, as a mix bus may carry.
                const std::vector<float> in = noise(size_t(length) * size_t(shape.channels), 4.0f, seed++);
                // The last four blocks carry no input, so the decay is checked for finite values
                // too. The result is not checked, because a unit may rightly answer silence there.
                unit.block(b < 20 ? in : std::vector<float>{}, out, length, shape.channels);
                for (float x : out)
                {
                    ASSERT_TRUE(std::isfinite(x)) << "block " << b;
                }
            }
        }
    }
}

TEST_P(EffectTypes, TailEndsAfterTheInputStops)
{
    const TypeCase &type = GetParam();
    EffectHarness unit(type.get());
    ASSERT_EQ(unit.create(), ZAVI_OK);
    std::vector<float> out;
    for (int b = 0; b < 4; b++)
    {
        EXPECT_EQ(unit.block(noise(512 * 2, 1.0f, uint32_t(b + 1)), out, 512, 2), ZAVI_OK);
    }
    // The tail in whole blocks plus two for rounding. The echo's 8.9 s give 427200 / 512 = 834
    // blocks, so a limit of 836. Endless units are watched for 200 blocks, about 2.1 s.
    const int limit = type.tailSeconds < 0 ? 200 : int(type.tailSeconds * 48000.0 / 512.0) + 2;
    int blocks = 0;
    ZAVI_RESULT answer = ZAVI_OK;
    // Stops at the first silence, so answer holds either that silence or the result of the last
    // block allowed.
    for (; blocks < limit && answer != ZAVI_ERR_DSP_SILENCE; blocks++)
    {
        answer = unit.block({}, out, 512, 2);
    }
    if (type.tailSeconds < 0)
    {
        EXPECT_NE(answer, ZAVI_ERR_DSP_SILENCE);
    }
    else
    {
        EXPECT_EQ(answer, ZAVI_ERR_DSP_SILENCE) << "still sounding after " << blocks << " idle blocks";
        // Silence has to last: one more idle block must not wake the unit again.
        EXPECT_EQ(unit.block({}, out, 512, 2), ZAVI_ERR_DSP_SILENCE);
    }
}

// Raises the allocation allowance by one each round, so creation fails one step later each time
// and each partial state has to be cleaned up. The pool is compared once, in TearDown, over all
// the rounds together.
TEST_P(EffectTypes, CreationOutOfMemoryLeavesNothingBehind)
{
    for (int allowed = 0; allowed < 64; allowed++)
    {
        EffectHarness unit(GetParam().get());
        ZAVI_RESULT result;
        {
            // The inner scope ends the refusal before the result is looked at, so the noise block
            // below runs with memory available.
            RefuseAllocations refuse(allowed);
            result = unit.create();
        }
        // The first success ends the test, as a larger allowance would only repeat it.
        if (result == ZAVI_OK)
        {
            // Processing after a late refusal still works once memory is back.
            std::vector<float> out;
            unit.block(noise(64 * 2), out, 64, 2);
            return;
        }
        EXPECT_EQ(result, ZAVI_ERR_OUT_OF_MEMORY);
    }
    // Reached when even 63 allowed allocations are not enough; a unit that needs more calls for a
    // higher bound in the loop.
    FAIL() << "creation never succeeded";
}

// The label as suffix gives names such as AllTypes/EffectTypes.TailEndsAfterTheInputStops/Echo, so
// a filter can pick one unit; without it the suffix would be the row's index.
INSTANTIATE_TEST_SUITE_P(AllTypes, EffectTypes, ::testing::ValuesIn(kTypes),
                         [](const ::testing::TestParamInfo<TypeCase> &info) { return std::string(info.param.label); });

} // namespace
