// Every public setter that takes floats, given a NaN or an infinity: the call is refused as its
// description says, the getter answers what was there before, and the system goes on updating
// and releases cleanly, also with a 3D reverb zone blending into the 3D instance.
#include "api_fixture.h"
#include "../music/mod_writer.h"
#include "raw_sound.h"
#include "zavi_dsp_effects.h"

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace
{
using ZAVI::ChannelControl;

// A NaN compares unequal even to itself, which is why states are compared by their bits and not
// with ==.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The objects of one system that the rows set.
struct Objects
{
    // BadFloats::SetUp fills these in, and the test passes them to each row. Nothing releases them
    // one by one: the test releases only the system.
    ZAVI::System *system = nullptr;
    ZAVI::Channel *channel = nullptr;
    ZAVI::ChannelGroup *group = nullptr;
    ZAVI::Sound *sound = nullptr;
    // Kept apart from sound because the music setters need a module, while the 3D rows need a
    // sound made with ZAVI_3D.
    ZAVI::Sound *song = nullptr; // a module: the music setters
    ZAVI::SoundGroup *soundGroup = nullptr;
    ZAVI::DSP *dsp = nullptr;
    // Joins dsp to the head of the master group; it is the connection that addInput hands back in
    // SetUp.
    ZAVI::DSPConnection *connection = nullptr;
    ZAVI::Geometry *geometry = nullptr;
    ZAVI::Reverb3D *zone = nullptr;
};

using State = std::vector<float>;

// What a setter answers for one value; none where it takes the value as it says (a clamp, a
// stored infinity), which is not tried here.
using Answer = std::optional<ZAVI_RESULT>;
// The test skips such a value without calling the setter, because a value that is taken would
// change the state that the later tries are compared with.
constexpr std::nullopt_t kTaken = std::nullopt;

// What a setter answers for NaN, infinity and minus infinity; the state stays in every case.
struct Answers
{
    // A row that names no answers expects this refusal for all three values. Rows whose setter
    // answers otherwise spell out all three, in this order.
    Answer nan = ZAVI_ERR_BAD_FLOAT;
    Answer infinity = ZAVI_ERR_BAD_FLOAT;
    Answer minusInfinity = ZAVI_ERR_BAD_FLOAT;
};

// One setter together with the getters that show its effect. Both functions receive the objects
// when called instead of capturing them, so the table can be built without a system. What read
// returns must have a fixed order, and should include whatever else the same call could alter,
// since only what it returns is compared.
struct Row
{
    // Shown by the test's trace when an expectation in this row fails, so it should tell apart
    // rows that try the same setter with the value in different places.
    std::string name;
    std::function<ZAVI_RESULT(Objects &, float)> set; // passes the value where a float goes
    std::function<State(Objects &)> read;             // what the matching getters answer
    Answers answers = {};
};

ZAVI_VECTOR vec(float x, float y, float z) { return {x, y, z}; }

// A row that passes the value in two places answers the same for each.
ZAVI_RESULT agreed(ZAVI_RESULT first, ZAVI_RESULT second)
{
    EXPECT_EQ(first, second);
    return first;
}

void append(State &state, const ZAVI_VECTOR &v) { state.insert(state.end(), {v.x, v.y, v.z}); }

State vectors(std::initializer_list<ZAVI_VECTOR> list)
{
    State state;
    for (const ZAVI_VECTOR &v : list)
    {
        append(state, v);
    }
    return state;
}

// Puts the two channel counts in front of the whole 32 by 32 buffer, so that a change of shape is
// seen as well as a change of level. The buffer starts zeroed because cells that the getter leaves
// alone are compared too, and stray stack values there would differ between two readings.
State matrixOf(ChannelControl *control)
{
    float matrix[32 * 32] = {};
    int out = 0;
    int in = 0;
    EXPECT_EQ(control->getMixMatrix(matrix, &out, &in, 32), ZAVI_OK);
    State state = {float(out), float(in)};
    state.insert(state.end(), matrix, matrix + 32 * 32);
    return state;
}

// Asks for the count first, with null arrays, and checks that it fits before the arrays of eight
// are filled. The state is the count followed by a clock and a volume for each point: two points
// give 1 + 2 * 2 = 5 floats, none gives just {0}.
State fadesOf(ChannelControl *control)
{
    unsigned int count = 0;
    unsigned long long clocks[8] = {};
    float volumes[8] = {};
    EXPECT_EQ(control->getFadePoints(&count, nullptr, nullptr), ZAVI_OK);
    EXPECT_LE(count, 8u);
    EXPECT_EQ(control->getFadePoints(&count, clocks, volumes), ZAVI_OK);
    State state = {float(count)};
    // The second bound is needed because EXPECT_LE reports a count above 8 but does not leave the
    // function.
    for (unsigned int i = 0; i < count && i < 8; i++)
    {
        state.insert(state.end(), {float(clocks[i]), volumes[i]});
    }
    return state;
}

// The getter hands back a pointer to the points, so their values are copied into the state here.
// With no curve set the pointer may be null, and the state is then the count alone.
template <class Object> State rolloffOf(Object *object)
{
    ZAVI_VECTOR *points = nullptr;
    int count = 0;
    EXPECT_EQ(object->get3DCustomRolloff(&points, &count), ZAVI_OK);
    State state = {float(count)};
    for (int i = 0; points && i < count; i++)
    {
        append(state, points[i]);
    }
    return state;
}

// A row of ChannelControl, once for the channel and once for the group.
void addControlRow(std::vector<Row> &rows, const std::string &name,
                   const std::function<ZAVI_RESULT(ChannelControl *, float)> &set,
                   const std::function<State(ChannelControl *)> &read, Answers answers = {})
{
    // The functions and answers are captured by value, since the row outlives this call and its
    // parameters. The channel converts to the ChannelControl that both functions expect.
    rows.push_back({"Channel::" + name, [=](Objects &o, float v) { return set(o.channel, v); },
                    [=](Objects &o) { return read(o.channel); }, answers});
    // The group's row is pushed last, so directly after this call rows.back() is the group's; the
    // setMixLevelsInput rows depend on that order.
    rows.push_back({"ChannelGroup::" + name, [=](Objects &o, float v) { return set(o.group, v); },
                    [=](Objects &o) { return read(o.group); }, answers});
}

// How a row reaches its object among the objects of the system.
template <class T> using Reach = T *(*)(Objects &);

// The channel and the group, each as a ChannelControl: the control rows run on both.
const std::pair<const char *, Reach<ChannelControl>> kControls[] = {
    {"Channel::", [](Objects &o) -> ChannelControl * { return o.channel; }},
    {"ChannelGroup::", [](Objects &o) -> ChannelControl * { return o.group; }},
};

// The state that a getter of one float answers.
template <class T> std::function<State(T *)> oneFloat(ZAVI_RESULT (T::*get)(float *))
{
    // The returned function holds only the member pointer and takes its object on each call. The
    // -1 start gives a fixed value to compare should the getter fail without writing.
    return [get](T *object) {
        float value = -1;
        EXPECT_EQ((object->*get)(&value), ZAVI_OK);
        return State{value};
    };
}

// A setter of one float with its getter, on the object that the row reaches in Objects.
template <class T>
Row floatRow(const std::string &name, Reach<T> of, ZAVI_RESULT (T::*set)(float), ZAVI_RESULT (T::*get)(float *),
             Answers answers = {})
{
    // The getter is wrapped once and copied into the row, while the object is looked up through of
    // on every call.
    const std::function<State(T *)> read = oneFloat(get);
    return {name, [=](Objects &o, float v) { return (of(o)->*set)(v); }, [=](Objects &o) { return read(of(o)); },
            answers};
}

// A setter of three floats, tried with the value in each place in turn, and its getter.
template <class T>
void addThreeFloatRows(std::vector<Row> &rows, const std::string &name, Reach<T> of,
                       ZAVI_RESULT (T::*set)(float, float, float), ZAVI_RESULT (T::*get)(float *, float *, float *),
                       std::array<float, 3> usual, Answers answers = {})
{
    // Makes one row for each place. For usual values {90, 180, 0.5} the row ending in #1 calls the
    // setter with 90, the bad value and 0.5, so a refusal can only come from that place.
    for (size_t at = 0; at < usual.size(); at++)
    {
        rows.push_back({name + "#" + std::to_string(at),
                        [=](Objects &o, float v) {
                            // A fresh copy for each call, so that the captured usual values stay
                            // as they are for the next try.
                            std::array<float, 3> values = usual;
                            values[at] = v;
                            return (of(o)->*set)(values[0], values[1], values[2]);
                        },
                        [=](Objects &o) {
                            State state(3, -1.0f);
                            EXPECT_EQ((of(o)->*get)(&state[0], &state[1], &state[2]), ZAVI_OK);
                            return state;
                        },
                        answers});
    }
}

// Builds a full set of properties from the off preset with one float replaced. The structure is
// treated as twelve floats in a row, so field counts floats from 0 and must lie between 0 and 11.
ZAVI_REVERB_PROPERTIES withField(int field, float value)
{
    ZAVI_REVERB_PROPERTIES properties = ZAVI_PRESET_OFF;
    float fields[12];
    // Copying the bytes both ways avoids reading the structure through a float pointer. It needs
    // the structure to be exactly 48 bytes, so a member added to it means changing the twelve here
    // and in reverbState.
    std::memcpy(fields, &properties, sizeof(fields));
    fields[field] = value;
    std::memcpy(&properties, fields, sizeof(fields));
    return properties;
}

// Lays out the twelve floats in the order that withField counts them, so that entry 11 of the
// state is the field withField(11, ...) replaces.
State reverbState(const ZAVI_REVERB_PROPERTIES &properties)
{
    State state(12);
    std::memcpy(state.data(), &properties, sizeof(properties));
    return state;
}

// A one-float and a three-float setter of ChannelControl, on the channel and on the group.
void addControlFloatRows(std::vector<Row> &rows, const std::string &name, ZAVI_RESULT (ChannelControl::*set)(float),
                         ZAVI_RESULT (ChannelControl::*get)(float *), Answers answers = {})
{
    // The prefix completes the name, so "setVolume" becomes one row called Channel::setVolume and
    // one called ChannelGroup::setVolume.
    for (const auto &[prefix, of] : kControls)
    {
        rows.push_back(floatRow<ChannelControl>(prefix + name, of, set, get, answers));
    }
}

void addControlThreeFloatRows(std::vector<Row> &rows, const std::string &name,
                              ZAVI_RESULT (ChannelControl::*set)(float, float, float),
                              ZAVI_RESULT (ChannelControl::*get)(float *, float *, float *), std::array<float, 3> usual)
{
    for (const auto &[prefix, of] : kControls)
    {
        addThreeFloatRows<ChannelControl>(rows, prefix + name, of, set, get, usual);
    }
}

ZAVI_ADVANCEDSETTINGS advancedSettings(ZAVI::System *system)
{
    // The size field is filled in before the call, as the rest of the record is only zeroes at
    // that point.
    ZAVI_ADVANCEDSETTINGS settings{};
    settings.cbSize = sizeof(settings);
    EXPECT_EQ(system->getAdvancedSettings(&settings), ZAVI_OK);
    return settings;
}

// One float of the advanced settings, given in a record that holds the current values otherwise.
Row advancedRow(const char *field, float ZAVI_ADVANCEDSETTINGS::*value, Answers answers = {})
{
    return {std::string("System::setAdvancedSettings(") + field + ")",
            [=](Objects &o, float v) {
                // Starts from the current settings, so that the field under test is the only one
                // that differs and the answer can be put down to it.
                ZAVI_ADVANCEDSETTINGS settings = advancedSettings(o.system);
                settings.*value = v;
                return o.system->setAdvancedSettings(&settings);
            },
            [](Objects &o) {
                // Both fields are read whichever one the row sets, so that a refused record which
                // had still altered the other is noticed.
                const ZAVI_ADVANCEDSETTINGS settings = advancedSettings(o.system);
                return State{settings.vol0virtualvol, settings.distanceFilterCenterFreq};
            },
            answers};
}

// Building the table calls nothing in the library: the rows hold member pointers, field numbers
// and usual values, and reach the objects once the test runs them. The test runs them in this
// order on one shared system.
std::vector<Row> allRows()
{
    std::vector<Row> rows;
    // Stored as a plain function pointer, which a lambda without captures converts to, because the
    // row helpers take a Reach and not a lambda type.
    const Reach<ZAVI::System> systemOf = [](Objects &o) { return o.system; };
    const Reach<ZAVI::Sound> soundOf = [](Objects &o) { return o.sound; };

    // ---- System ----
    rows.push_back({"System::set3DListenerAttributes",
                    [](Objects &o, float v) {
                        const ZAVI_VECTOR pos = vec(1, v, 3);
                        const ZAVI_VECTOR vel = vec(0, 0, v);
                        const ZAVI_VECTOR forward = vec(0, 0, 1);
                        const ZAVI_VECTOR up = vec(0, 1, 0);
                        // Position and velocity are tried in separate calls, with null for what is
                        // not given. In a single call, a setter that checked only one of them
                        // would still refuse, and the gap would not show.
                        const ZAVI_RESULT a = o.system->set3DListenerAttributes(0, &pos, nullptr, &forward, &up);
                        const ZAVI_RESULT b = o.system->set3DListenerAttributes(0, nullptr, &vel, nullptr, nullptr);
                        return agreed(a, b);
                    },
                    [](Objects &o) {
                        ZAVI_VECTOR p, vel, f, u;
                        EXPECT_EQ(o.system->get3DListenerAttributes(0, &p, &vel, &f, &u), ZAVI_OK);
                        return vectors({p, vel, f, u});
                    }});
    rows.push_back({"System::set3DListenerAttributes(forward)",
                    [](Objects &o, float v) {
                        // Only the forward vector carries the value; up stays a valid unit vector,
                        // so the refusal has to come from forward.
                        const ZAVI_VECTOR forward = vec(0, v, 1);
                        const ZAVI_VECTOR up = vec(0, 1, 0);
                        return o.system->set3DListenerAttributes(0, nullptr, nullptr, &forward, &up);
                    },
                    [](Objects &o) {
                        ZAVI_VECTOR f, u;
                        EXPECT_EQ(o.system->get3DListenerAttributes(0, nullptr, nullptr, &f, &u), ZAVI_OK);
                        return vectors({f, u});
                    }});
    addThreeFloatRows<ZAVI::System>(rows, "System::set3DSettings", systemOf, &ZAVI::System::set3DSettings,
                                    &ZAVI::System::get3DSettings, {1, 1, 1});
    rows.push_back(advancedRow("vol0virtualvol", &ZAVI_ADVANCEDSETTINGS::vol0virtualvol));
    // A centre frequency that is not a number, or below 0.0001, keeps the current one; infinity is
    // out of range.
    rows.push_back(advancedRow("distanceFilterCenterFreq", &ZAVI_ADVANCEDSETTINGS::distanceFilterCenterFreq,
                               {ZAVI_OK, ZAVI_ERR_BAD_PARAMETER, ZAVI_OK}));
    rows.push_back(floatRow<ZAVI::System>("System::setGeometrySettings", systemOf, &ZAVI::System::setGeometrySettings,
                                          &ZAVI::System::getGeometrySettings));
    for (int field : {0, 3, 8, 11}) // a linear field, a frequency and both levels of the blend
    {
        rows.push_back({"System::setReverbProperties#" + std::to_string(field),
                        [field](Objects &o, float v) {
                            // The getter must return every field as it was, not just the one
                            // replaced here, because the whole structure is passed in each time.
                            const ZAVI_REVERB_PROPERTIES properties = withField(field, v);
                            return o.system->setReverbProperties(0, &properties);
                        },
                        [](Objects &o) {
                            ZAVI_REVERB_PROPERTIES properties{};
                            EXPECT_EQ(o.system->getReverbProperties(0, &properties), ZAVI_OK);
                            return reverbState(properties);
                        }});
    }
    rows.push_back({"System::setSpeakerPosition",
                    [](Objects &o, float v) {
                        // The coordinates are tried one at a time with the other one valid, and
                        // agreed checks that both are refused alike.
                        const ZAVI_RESULT a = o.system->setSpeakerPosition(ZAVI_SPEAKER_FRONT_LEFT, v, 1, true);
                        const ZAVI_RESULT b = o.system->setSpeakerPosition(ZAVI_SPEAKER_FRONT_LEFT, -1, v, true);
                        return agreed(a, b);
                    },
                    [](Objects &o) {
                        float x = 0, y = 0;
                        bool active = false;
                        EXPECT_EQ(o.system->getSpeakerPosition(ZAVI_SPEAKER_FRONT_LEFT, &x, &y, &active), ZAVI_OK);
                        return State{x, y, float(active)};
                    }});

    // ---- Channel and ChannelGroup ----
    rows.push_back(floatRow<ZAVI::Channel>(
        "Channel::setFrequency", [](Objects &o) { return o.channel; }, &ZAVI::Channel::setFrequency,
        &ZAVI::Channel::getFrequency));
    addControlFloatRows(rows, "setVolume", &ChannelControl::setVolume, &ChannelControl::getVolume);
    // Only a NaN pitch is refused: an infinite one is stored, and a negative one as 0.
    addControlFloatRows(rows, "setPitch", &ChannelControl::setPitch, &ChannelControl::getPitch,
                        {ZAVI_ERR_BAD_FLOAT, kTaken, kTaken});
    addControlRow(
        rows, "setReverbProperties", [](ChannelControl *c, float v) { return c->setReverbProperties(0, v); },
        [](ChannelControl *c) {
            float v = -1;
            EXPECT_EQ(c->getReverbProperties(0, &v), ZAVI_OK);
            return State{v};
        });
    addControlFloatRows(rows, "setLowPassGain", &ChannelControl::setLowPassGain, &ChannelControl::getLowPassGain);
    // Pan is observed through the mix matrix: a pan that got past the check would show there as
    // changed levels.
    addControlRow(
        rows, "setPan", [](ChannelControl *c, float v) { return c->setPan(v); }, matrixOf);
    for (int at = 0; at < 8; at++)
    {
        addControlRow(
            rows, "setMixLevelsOutput#" + std::to_string(at),
            [at](ChannelControl *c, float v) {
                // Starts from the two front levels at 1 and the others at 0, then replaces one, so
                // the eight rows find any single level that goes unchecked.
                float l[8] = {1, 1, 0, 0, 0, 0, 0, 0};
                l[at] = v;
                return c->setMixLevelsOutput(l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7]);
            },
            matrixOf);
    }
    // This must stay directly before the change to rows.back(), which gives the group's row its
    // own answers and leaves the channel's row with the default refusals.
    addControlRow(
        rows, "setMixLevelsInput",
        [](ChannelControl *c, float v) {
            float levels[2] = {1, v};
            return c->setMixLevelsInput(levels, 2);
        },
        matrixOf);
    // A group has no input channels of its own to level: the call does nothing.
    rows.back().answers = {ZAVI_OK, ZAVI_OK, ZAVI_OK};
    addControlRow(
        rows, "setMixMatrix",
        [](ChannelControl *c, float v) {
            // The first cell is valid and the second is not, so a check that looked at the first
            // level only would let the matrix through.
            float matrix[2] = {1, v};
            return c->setMixMatrix(matrix, 2, 1, 0);
        },
        matrixOf);
    // A refused point must not be added at all: one stored with any volume would raise the count
    // that fadesOf puts first.
    addControlRow(
        rows, "addFadePoint", [](ChannelControl *c, float v) { return c->addFadePoint(1 << 20, v); }, fadesOf);
    addControlRow(
        rows, "setFadePointRamp", [](ChannelControl *c, float v) { return c->setFadePointRamp(1 << 21, v); }, fadesOf);
    addControlRow(
        rows, "set3DAttributes",
        [](ChannelControl *c, float v) {
            const ZAVI_VECTOR pos = vec(v, 0, 1);
            const ZAVI_VECTOR vel = vec(0, v, 0);
            // Each call passes null for the other vector, so position and velocity are each shown
            // to be checked by themselves.
            const ZAVI_RESULT a = c->set3DAttributes(&pos, nullptr);
            const ZAVI_RESULT b = c->set3DAttributes(nullptr, &vel);
            return agreed(a, b);
        },
        [](ChannelControl *c) {
            ZAVI_VECTOR pos, vel;
            EXPECT_EQ(c->get3DAttributes(&pos, &vel), ZAVI_OK);
            return vectors({pos, vel});
        });
    // Shared by the two rows below, so that each also notices a change to the distance it was not
    // testing.
    const auto minMax = [](ChannelControl *c) {
        float a = -1, b = -1;
        EXPECT_EQ(c->get3DMinMaxDistance(&a, &b), ZAVI_OK);
        return State{a, b};
    };
    // The other distance is an ordinary one that would form an ordered pair, 100 as the maximum
    // here and 1 as the minimum in the next row. Unlike the Sound setter of the same name, this
    // one is expected to answer with the bad-float code.
    addControlRow(
        rows, "set3DMinMaxDistance(min)", [](ChannelControl *c, float v) { return c->set3DMinMaxDistance(v, 100); },
        minMax);
    addControlRow(
        rows, "set3DMinMaxDistance(max)", [](ChannelControl *c, float v) { return c->set3DMinMaxDistance(1, v); },
        minMax);
    addControlThreeFloatRows(rows, "set3DConeSettings", &ChannelControl::set3DConeSettings,
                             &ChannelControl::get3DConeSettings, {90, 180, 0.5f});
    addControlRow(
        rows, "set3DConeOrientation",
        [](ChannelControl *c, float v) {
            // The 1 in z keeps the vector from having no length when the value is replaced by an
            // ordinary number.
            ZAVI_VECTOR orientation = vec(0, v, 1);
            return c->set3DConeOrientation(&orientation);
        },
        [](ChannelControl *c) {
            ZAVI_VECTOR orientation;
            EXPECT_EQ(c->get3DConeOrientation(&orientation), ZAVI_OK);
            return vectors({orientation});
        });
    addControlRow(
        rows, "set3DCustomRolloff",
        [](ChannelControl *c, float v) {
            // Static, so that a pointer kept to the points would still be valid after the call
            // returns. The channel's and the group's rows share this array, so it is filled anew
            // each time.
            static ZAVI_VECTOR points[2];
            points[0] = vec(1, 1, 0);
            points[1] = vec(10, 0, v);
            return c->set3DCustomRolloff(points, 2);
        },
        rolloffOf<ChannelControl>);
    addControlRow(
        rows, "set3DOcclusion",
        [](ChannelControl *c, float v) {
            // One argument is tried at a time, with 0 for the other, so that neither check can
            // hide the lack of the other.
            const ZAVI_RESULT a = c->set3DOcclusion(v, 0);
            const ZAVI_RESULT b = c->set3DOcclusion(0, v);
            return agreed(a, b);
        },
        [](ChannelControl *c) {
            float a = -1, b = -1;
            EXPECT_EQ(c->get3DOcclusion(&a, &b), ZAVI_OK);
            return State{a, b};
        });
    addControlFloatRows(rows, "set3DSpread", &ChannelControl::set3DSpread, &ChannelControl::get3DSpread);
    addControlFloatRows(rows, "set3DLevel", &ChannelControl::set3DLevel, &ChannelControl::get3DLevel);
    addControlFloatRows(rows, "set3DDopplerLevel", &ChannelControl::set3DDopplerLevel,
                        &ChannelControl::get3DDopplerLevel);
    for (int at = 0; at < 2; at++)
    {
        addControlRow(
            rows, "set3DDistanceFilter#" + std::to_string(at),
            [at](ChannelControl *c, float v) {
                // The level and the centre frequency are both usable, and each row spoils one of
                // them.
                float values[2] = {0.5f, 1000};
                values[at] = v;
                return c->set3DDistanceFilter(true, values[0], values[1]);
            },
            [](ChannelControl *c) {
                bool custom = false;
                float level = -1, centre = -1;
                EXPECT_EQ(c->get3DDistanceFilter(&custom, &level, &centre), ZAVI_OK);
                // The flag belongs to the state because the refused call asks for true, and must
                // not switch the custom filter on before it turns the numbers down.
                return State{float(custom), level, centre};
            });
    }

    // ---- DSP and DSPConnection ----
    rows.push_back({"DSP::setParameterFloat",
                    [](Objects &o, float v) { return o.dsp->setParameterFloat(ZAVI_DSP_SFXREVERB_DECAY_TIME, v); },
                    [](Objects &o) {
                        // The parameter index belongs to the SFX reverb that SetUp creates as
                        // o.dsp; another effect type there would need another index here and in
                        // the setter.
                        float v = -1;
                        EXPECT_EQ(o.dsp->getParameterFloat(ZAVI_DSP_SFXREVERB_DECAY_TIME, &v, nullptr, 0), ZAVI_OK);
                        return State{v};
                    }});
    addThreeFloatRows<ZAVI::DSP>(rows, "DSP::setWetDryMix", [](Objects &o) { return o.dsp; }, &ZAVI::DSP::setWetDryMix,
                                 &ZAVI::DSP::getWetDryMix, {1, 1, 0});
    // The type is spelled out because a lambda takes no part in template deduction, so Reach could
    // not be worked out from it.
    rows.push_back(floatRow<ZAVI::DSPConnection>(
        "DSPConnection::setMix", [](Objects &o) { return o.connection; }, &ZAVI::DSPConnection::setMix,
        &ZAVI::DSPConnection::getMix));
    rows.push_back({"DSPConnection::setMixMatrix",
                    [](Objects &o, float v) {
                        float matrix[2] = {1, v};
                        return o.connection->setMixMatrix(matrix, 2, 1, 0);
                    },
                    [](Objects &o) {
                        // The same layout as matrixOf gives, built here because matrixOf takes a
                        // ChannelControl. Zeroing matters for the same reason.
                        float matrix[32 * 32] = {};
                        int out = 0, in = 0;
                        EXPECT_EQ(o.connection->getMixMatrix(matrix, &out, &in, 32), ZAVI_OK);
                        State s = {float(out), float(in)};
                        s.insert(s.end(), matrix, matrix + 32 * 32);
                        return s;
                    }});

    // ---- Geometry and Reverb3D ----
    const auto polygonState = [](Objects &o) {
        // Reads polygon 0, which SetUp adds, and its vertex 1, which the vertex row tries to move.
        // The count is included so that a polygon added despite the refusal is seen.
        int count = 0;
        float direct = -1, reverb = -1;
        bool doubleSided = false;
        ZAVI_VECTOR vertex{};
        EXPECT_EQ(o.geometry->getNumPolygons(&count), ZAVI_OK);
        EXPECT_EQ(o.geometry->getPolygonAttributes(0, &direct, &reverb, &doubleSided), ZAVI_OK);
        EXPECT_EQ(o.geometry->getPolygonVertex(0, 1, &vertex), ZAVI_OK);
        State s = {float(count), direct, reverb, float(doubleSided)};
        append(s, vertex);
        return s;
    };
    rows.push_back({"Geometry::addPolygon",
                    [](Objects &o, float v) {
                        const ZAVI_VECTOR vertices[3] = {vec(0, 0, 0), vec(1, v, 0), vec(0, 1, 0)};
                        // The value goes in as the direct occlusion and within a vertex. The
                        // second call has sound vertices and spoils the reverb occlusion only, so
                        // its refusal has a single possible cause.
                        const ZAVI_RESULT a = o.geometry->addPolygon(v, 0, false, 3, vertices, nullptr);
                        const ZAVI_VECTOR plain[3] = {vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)};
                        const ZAVI_RESULT b = o.geometry->addPolygon(0, v, false, 3, plain, nullptr);
                        return agreed(a, b);
                    },
                    polygonState});
    rows.push_back({"Geometry::setPolygonAttributes",
                    [](Objects &o, float v) {
                        // SetUp made the polygon single-sided with 0.5 for both occlusions.
                        // Passing true means that a call which stored the flag before refusing the
                        // number would change the state.
                        const ZAVI_RESULT a = o.geometry->setPolygonAttributes(0, v, 0.5f, true);
                        const ZAVI_RESULT b = o.geometry->setPolygonAttributes(0, 0.5f, v, true);
                        return agreed(a, b);
                    },
                    polygonState});
    rows.push_back({"Geometry::setPolygonVertex",
                    [](Objects &o, float v) {
                        // The 2 differs from the 1 that SetUp gave this vertex in x, so storing
                        // the good coordinates and leaving out the bad one would be noticed too.
                        const ZAVI_VECTOR vertex = vec(2, v, 0);
                        return o.geometry->setPolygonVertex(0, 1, &vertex);
                    },
                    polygonState});
    // The position, rotation and scale rows share this reading, so each of them also checks that
    // its setter leaves the other two alone.
    const auto placement = [](Objects &o) {
        ZAVI_VECTOR position, forward, up, scale;
        EXPECT_EQ(o.geometry->getPosition(&position), ZAVI_OK);
        EXPECT_EQ(o.geometry->getRotation(&forward, &up), ZAVI_OK);
        EXPECT_EQ(o.geometry->getScale(&scale), ZAVI_OK);
        return vectors({position, forward, up, scale});
    };
    rows.push_back({"Geometry::setPosition",
                    [](Objects &o, float v) {
                        const ZAVI_VECTOR position = vec(v, 0, 0);
                        return o.geometry->setPosition(&position);
                    },
                    placement});
    rows.push_back({"Geometry::setRotation",
                    [](Objects &o, float v) {
                        // Up is valid and at right angles to the forward vector that a value of 0
                        // would give, so only the value itself can be the reason for a refusal.
                        const ZAVI_VECTOR forward = vec(0, v, 1);
                        const ZAVI_VECTOR up = vec(0, 1, 0);
                        return o.geometry->setRotation(&forward, &up);
                    },
                    placement});
    rows.push_back({"Geometry::setScale",
                    [](Objects &o, float v) {
                        const ZAVI_VECTOR scale = vec(1, v, 1);
                        return o.geometry->setScale(&scale);
                    },
                    placement});
    // Gives 17 floats: the twelve properties, three for the position and the two distances. The
    // attribute rows and the property rows both use it, so either kind notices damage to the
    // other's part.
    const auto zoneState = [](Objects &o) {
        ZAVI_VECTOR position;
        float minimum = -1, maximum = -1;
        ZAVI_REVERB_PROPERTIES properties{};
        EXPECT_EQ(o.zone->get3DAttributes(&position, &minimum, &maximum), ZAVI_OK);
        EXPECT_EQ(o.zone->getProperties(&properties), ZAVI_OK);
        State s = reverbState(properties);
        append(s, position);
        s.insert(s.end(), {minimum, maximum});
        return s;
    };
    for (int at = 0; at < 3; at++)
    {
        rows.push_back({"Reverb3D::set3DAttributes#" + std::to_string(at),
                        [at](Objects &o, float v) {
                            // The same numbers as in SetUp: z of the centre, then the minimum and
                            // the maximum distance. Only the place under test departs from what
                            // the zone already has.
                            float values[3] = {37.5f, 5, 50};
                            values[at] = v;
                            const ZAVI_VECTOR position = vec(0, 0, values[0]);
                            return o.zone->set3DAttributes(&position, values[1], values[2]);
                        },
                        zoneState});
    }
    for (int field : {0, 9, 11})
    {
        rows.push_back({"Reverb3D::setProperties#" + std::to_string(field),
                        [field](Objects &o, float v) {
                            // withField starts from the off preset again and not from the zone's
                            // properties, so in the state after a refusal the last field must
                            // still read the -10 that SetUp gave it.
                            const ZAVI_REVERB_PROPERTIES properties = withField(field, v);
                            return o.zone->setProperties(&properties);
                        },
                        zoneState});
    }

    // ---- Sound and SoundGroup ----
    // An infinite angle or volume clamps to the end of its range.
    addThreeFloatRows<ZAVI::Sound>(rows, "Sound::set3DConeSettings", soundOf, &ZAVI::Sound::set3DConeSettings,
                                   &ZAVI::Sound::get3DConeSettings, {90, 180, 0.5f},
                                   {ZAVI_ERR_BAD_FLOAT, kTaken, kTaken});
    const auto soundMinMax = [](Objects &o) {
        float a = -1, b = -1;
        EXPECT_EQ(o.sound->get3DMinMaxDistance(&a, &b), ZAVI_OK);
        return State{a, b};
    };
    // Distances that are not ordered and not negative are invalid parameters; an infinite maximum
    // is a distance like any other.
    rows.push_back({"Sound::set3DMinMaxDistance(min)",
                    [](Objects &o, float v) { return o.sound->set3DMinMaxDistance(v, 100); },
                    soundMinMax,
                    {ZAVI_ERR_BAD_PARAMETER, ZAVI_ERR_BAD_PARAMETER, ZAVI_ERR_BAD_PARAMETER}});
    // With a minimum of 1, minus infinity is out of order and a NaN fails any comparison, but
    // infinity is in order and so is not tried. In the row above, infinity fails as well, because
    // it exceeds the maximum of 100.
    rows.push_back({"Sound::set3DMinMaxDistance(max)",
                    [](Objects &o, float v) { return o.sound->set3DMinMaxDistance(1, v); },
                    soundMinMax,
                    {ZAVI_ERR_BAD_PARAMETER, kTaken, ZAVI_ERR_BAD_PARAMETER}});
    rows.push_back({"Sound::set3DCustomRolloff",
                    [](Objects &o, float v) {
                        // Static for the same reason as in the control rows. Here the value sits
                        // in y of the first point, where those put it in z of the last.
                        static ZAVI_VECTOR points[2];
                        points[0] = vec(1, v, 0);
                        points[1] = vec(10, 0, 0);
                        return o.sound->set3DCustomRolloff(points, 2);
                    },
                    [](Objects &o) { return rolloffOf(o.sound); }});
    rows.push_back({"Sound::setDefaults", [](Objects &o, float v) { return o.sound->setDefaults(v, 64); },
                    [](Objects &o) {
                        float frequency = -1;
                        int priority = -1;
                        EXPECT_EQ(o.sound->getDefaults(&frequency, &priority), ZAVI_OK);
                        // The priority is compared as well, since it comes in the same call: a
                        // refused frequency must not let the 64 through.
                        return State{frequency, float(priority)};
                    }});
    // A speed is clamped to 0.01 .. 100, so that only a NaN is left to refuse; a channel volume
    // outside 0 .. 1 is an invalid parameter.
    rows.push_back(floatRow<ZAVI::Sound>("Sound::setMusicSpeed", [](Objects &o) { return o.song; },
                                         &ZAVI::Sound::setMusicSpeed, &ZAVI::Sound::getMusicSpeed,
                                         {ZAVI_ERR_BAD_FLOAT, kTaken, kTaken}));
    // Uses the module's channel 1, so it runs on song; the raw sample in o.sound has no music
    // channels.
    rows.push_back({"Sound::setMusicChannelVolume",
                    [](Objects &o, float v) { return o.song->setMusicChannelVolume(1, v); },
                    [](Objects &o) {
                        float volume = -1;
                        EXPECT_EQ(o.song->getMusicChannelVolume(1, &volume), ZAVI_OK);
                        return State{volume};
                    },
                    {ZAVI_ERR_BAD_PARAMETER, ZAVI_ERR_BAD_PARAMETER, ZAVI_ERR_BAD_PARAMETER}});
    const Reach<ZAVI::SoundGroup> soundGroupOf = [](Objects &o) { return o.soundGroup; };
    // An infinite volume clamps to 1; the fade speed must be at least 0, and may be infinite.
    rows.push_back(floatRow<ZAVI::SoundGroup>("SoundGroup::setVolume", soundGroupOf, &ZAVI::SoundGroup::setVolume,
                                              &ZAVI::SoundGroup::getVolume, {ZAVI_ERR_BAD_FLOAT, kTaken, kTaken}));
    // A NaN is not at least 0 either, as every such comparison with it is false, so it gets the
    // same invalid-parameter answer as minus infinity.
    rows.push_back(floatRow<ZAVI::SoundGroup>("SoundGroup::setMuteFadeSpeed", soundGroupOf,
                                              &ZAVI::SoundGroup::setMuteFadeSpeed, &ZAVI::SoundGroup::getMuteFadeSpeed,
                                              {ZAVI_ERR_BAD_PARAMETER, kTaken, ZAVI_ERR_BAD_PARAMETER}));
    return rows;
}

// Equal bit for bit, so that a stored NaN never passes for the NaN it replaced.
bool sameBits(const State &a, const State &b)
{
    // The sizes are compared first, because memcmp would otherwise read past the end of a shorter
    // state. Comparing bits also tells 0 from -0, so a getter must give back exactly what it gave
    // before.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Builds one system that holds an object of each kind the rows reach, then leaves it to the test.
// TearDown is inherited from ApiTest and skips the release once system is null.
class BadFloats : public ApiTest
{
protected:
    void SetUp() override
    {
        // Comes first because it creates the system that everything below is made from, and it
        // also installs the callback that collects error reports.
        ApiTest::SetUp();
        // Chosen before the system is initialised; this output needs no sound device, so the test
        // can run on a machine without one.
        ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(system, 32, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
        ZAVI::System *s = cpp();
        o.system = s;

        // At 48000 a second these 4800 samples last a tenth of a second. The sound loops, so the
        // channel does not simply run out, and the test can ask at the end whether it still plays.
        std::vector<float> samples(4800, 0.25f);
        ZAVI_SOUND *sound = nullptr;
        ASSERT_EQ(
            createRawSample(system, samples, 1, 48000, ZAVI_SOUND_FORMAT_PCMFLOAT, ZAVI_3D | ZAVI_LOOP_NORMAL, &sound),
            ZAVI_OK);
        o.sound = reinterpret_cast<ZAVI::Sound *>(sound);
        zavi_test::ModFile module;
        module.samples.push_back({std::vector<int8_t>(256, 64), 0, 64, 0, 128});
        const std::vector<uint8_t> bytes = module.bytes();
        ZAVI_CREATESOUNDEXINFO info{};
        info.cbsize = sizeof(info);
        // The library gets only a pointer to the module, so the length has to be passed in the
        // record.
        info.length = unsigned(bytes.size());
        ASSERT_EQ(s->createSound(reinterpret_cast<const char *>(bytes.data()), ZAVI_OPENMEMORY, &info, &o.song),
                  ZAVI_OK);
        ASSERT_EQ(s->createChannelGroup("group", &o.group), ZAVI_OK);
        // The control rows run the 3D setters on the group too, so it is put into 3D mode as the
        // channel's sound already is.
        ASSERT_EQ(o.group->setMode(ZAVI_3D), ZAVI_OK);
        ASSERT_EQ(s->playSound(o.sound, o.group, false, &o.channel), ZAVI_OK);
        ASSERT_EQ(s->createSoundGroup("sounds", &o.soundGroup), ZAVI_OK);

        ASSERT_EQ(s->createDSPByType(ZAVI_DSP_TYPE_SFXREVERB, &o.dsp), ZAVI_OK);
        ZAVI::ChannelGroup *master = nullptr;
        ASSERT_EQ(s->getMasterChannelGroup(&master), ZAVI_OK);
        ZAVI::DSP *head = nullptr;
        ASSERT_EQ(master->getDSP(ZAVI_CHANNELCONTROL_DSP_HEAD, &head), ZAVI_OK);
        // Wiring the reverb into the master group's head puts it into the running mix and yields
        // the connection that the DSPConnection rows set.
        ASSERT_EQ(head->addInput(o.dsp, &o.connection, ZAVI_DSPCONNECTION_TYPE_STANDARD), ZAVI_OK);

        ASSERT_EQ(s->createGeometry(8, 32, &o.geometry), ZAVI_OK);
        const ZAVI_VECTOR vertices[3] = {vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)};
        // This becomes polygon 0, which the geometry rows read and try to change. It starts
        // single-sided, with 0.5 for both occlusions.
        ASSERT_EQ(o.geometry->addPolygon(0.5f, 0.5f, false, 3, vertices, nullptr), ZAVI_OK);

        // A zone half way out of reach of the listener, so that every update blends it with the
        // 3D instance's own properties.
        const ZAVI_VECTOR listener = vec(0, 0, 10);
        ASSERT_EQ(s->set3DListenerAttributes(0, &listener, nullptr, nullptr, nullptr), ZAVI_OK);
        ASSERT_EQ(s->createReverb3D(&o.zone), ZAVI_OK);
        // The listener stands at z = 10, so the distance is 27.5. Between the minimum of 5 and the
        // maximum of 50 that is (27.5 - 5) / (50 - 5) = 0.5, half way. Moving either one, or
        // changing the distances, could end the blending that the updates are meant to exercise.
        const ZAVI_VECTOR centre = vec(0, 0, 37.5f);
        ASSERT_EQ(o.zone->set3DAttributes(&centre, 5, 50), ZAVI_OK);
        ZAVI_REVERB_PROPERTIES hall = withField(11, -10.0f);
        ASSERT_EQ(o.zone->setProperties(&hall), ZAVI_OK);
        // One update before the test begins, so that its first readings come from a system that
        // has already mixed and blended the zone once.
        ASSERT_EQ(s->update(), ZAVI_OK);
    }

    Objects o;
};
} // namespace

// Reads the state of each row, then tries the three values in turn. Each try checks the answer and
// compares the state both before and after an update. The rows share one system, so a value that
// slips through may disturb later rows as well: look at the first failing row first.
TEST_F(BadFloats, EverySetterRefusesNaNAndInfinityAndKeepsWhatItHad)
{
    for (const Row &row : allRows())
    {
        SCOPED_TRACE(row.name);
        // Read once for the row and not before each try, so that a small change made by the first
        // value cannot become the yardstick for the next.
        const State before = row.read(o);
        const std::pair<float, Answer> tries[] = {
            {kNaN, row.answers.nan}, {kInf, row.answers.infinity}, {-kInf, row.answers.minusInfinity}};
        for (const auto &[value, answer] : tries)
        {
            // An empty answer is kTaken. Leaving here also guarantees that the answer holds a code
            // when it is dereferenced below.
            if (!answer)
            {
                continue;
            }
            EXPECT_EQ(row.set(o, value), *answer) << value;
            // Compared before the update, to catch a setter that reports the error but has stored
            // the value already.
            EXPECT_TRUE(sameBits(row.read(o), before)) << "after " << value;
            // What a refused call left behind would surface in the next update's blend and mix.
            ASSERT_EQ(o.system->update(), ZAVI_OK) << "after " << value;
            // Compared again because a setter may leave its value to be applied by the next
            // update, which the first comparison would not show.
            EXPECT_TRUE(sameBits(row.read(o), before)) << "after " << value << " and an update";
        }
    }
    // The looping sound should have survived all the rows: a channel that had been stopped or had
    // lost its handle on the way would fail one of these two checks.
    bool playing = false;
    EXPECT_EQ(o.channel->isPlaying(&playing), ZAVI_OK);
    EXPECT_TRUE(playing);
    EXPECT_EQ(o.system->release(), ZAVI_OK);
    // The base class's TearDown releases system unless it is null. The release above has ended
    // that same system, so without this line it would be released twice.
    system = nullptr;
}
