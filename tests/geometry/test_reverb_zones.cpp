// 3D reverb zones: their weights by distance, the blend of their properties into the 3D reverb
// instance, and what the instance keeps of its own.
#include "geometry_fixture.h"

#include "dsp/zavi_dspi.h"
#include "geometry/zavi_reverbi.h"

#include <cmath>
#include <limits>

using namespace geometrytest;

namespace
{
// Places zones and walls around a listener and checks what the 3D reverb unit ends up with against
// blends worked out by hand. The usual path is to build properties with withDecay, place them with
// zone, then call listenAt, whose system update recomputes the blend. unitParameter flushes the
// DSP queue and reads the result back from the unit of instance 0, the same instance that receives
// the ambient properties. Changes to a zone, a wall or the ambient values are followed by an
// update before the new blend is expected.
constexpr ZAVI_REVERB_PROPERTIES kOff = ZAVI_PRESET_OFF;

// The three fields set here are blended by three different rules, so a single pair of zones can
// exercise them all; the rest stays as in kOff.
ZAVI_REVERB_PROPERTIES withDecay(float decay, float highCut, float wet)
{
    ZAVI_REVERB_PROPERTIES p = kOff;
    p.DecayTime = decay;
    p.HighCut = highCut;
    p.WetLevel = wet;
    return p;
}
} // namespace

class ReverbZoneTest : public GeometryTest
{
protected:
    // Full weight holds up to minimum and none is left at maximum. A caller may drop the returned
    // handle, since the zone goes on counting in the blend without it.
    ZAVI_REVERB3D *zone(ZAVI_VECTOR position, float minimum, float maximum, const ZAVI_REVERB_PROPERTIES &properties)
    {
        ZAVI_REVERB3D *made = nullptr;
        EXPECT_EQ(ZAVI_OK, ZAVI_System_CreateReverb3D(mSystem, &made));
        EXPECT_EQ(ZAVI_OK, ZAVI_Reverb3D_Set3DAttributes(made, &position, minimum, maximum));
        EXPECT_EQ(ZAVI_OK, ZAVI_Reverb3D_SetProperties(made, &properties));
        return made;
    }
    // The update is what carries the new position into the blend. A failed ASSERT returns from
    // this helper only, so the calling test would still run on.
    void listenAt(ZAVI_VECTOR position)
    {
        const ZAVI_VECTOR forward = vec(0, 0, 1);
        const ZAVI_VECTOR up = vec(0, 1, 0);
        ASSERT_EQ(ZAVI_OK, ZAVI_System_Set3DListenerAttributes(mSystem, 0, &position, nullptr, &forward, &up));
        ASSERT_EQ(ZAVI_OK, ZAVI_System_Update(mSystem));
    }
    // What the 3D instance's unit was last given, parameter by parameter: the unit answers the
    // values it mixes with, which it takes up from the mixer's queue before its next block.
    float unitParameter(int index)
    {
        ZAVI::DSPI *unit = internal()->mReverbInstance[0].dsp;
        EXPECT_NE(nullptr, unit);
        float value = 0.0f;
        // EXPECT_NE does not stop the test, so a missing unit must be kept from the calls below;
        // the helper then returns 0.
        if (unit)
        {
            EXPECT_EQ(ZAVI_OK, internal()->flushDSPQueue(false));
            EXPECT_EQ(ZAVI_OK, unit->getParameterFloat(index, &value, nullptr, 0));
        }
        return value;
    }
    // Indices into the unit's own parameter list for the three fields that withDecay sets; they
    // must follow the order of that list.
    static constexpr int kDecay = 0;
    static constexpr int kHighCut = 9;
    static constexpr int kWet = 11;
};

TEST_F(ReverbZoneTest, DistanceWeightsAndGains)
{
    const struct
    {
        // Weight falls linearly and gain on a decibel scale: at 15 in a range of 10 to 20 the
        // weight is 1 - 5/10 = 0.5, while the gain is 10^-1.5, about 0.0316 or 30 dB down.
        // Reaching the maximum gives 0 for both, and in the last row that wins over being within
        // the minimum.
        float minimum, maximum, distance, gain, weight;
    } cases[] = {
        {10, 20, 15, std::pow(10.0f, -1.5f), 0.5f},
        {10, 20, 20, 0, 0},
        {10, 20, 5, 1, 1},
        {20, 20, 19, 1, 1}, // no range: all or nothing
        {20, 20, 21, 0, 0},
        {0, 0, 0, 0, 0}, // a new zone contributes nothing, even at its centre
    };
    for (const auto &c : cases)
    {
        // The centre lies away from the origin, so a distance measured from the wrong point would
        // fail.
        ZAVI::ReverbZoneState zone{true, vec(1, 2, 3), c.minimum, c.maximum, kOff};
        // Neither result can be -1, so an output left unwritten shows up as a failure.
        float gain = -1.0f;
        float weight = -1.0f;
        zone.distanceGain(vec(1, 2, 3 + c.distance), &gain, &weight);
        EXPECT_NEAR(c.gain, gain, 1e-6f) << c.minimum << " " << c.maximum << " " << c.distance;
        EXPECT_NEAR(c.weight, weight, 1e-6f) << c.minimum << " " << c.maximum << " " << c.distance;
    }

    // A minimum beyond the maximum is brought down to it.
    ZAVI_REVERB3D *made = zone(vec(0, 0, 0), 30, 20, kOff);
    ZAVI_VECTOR position;
    float minimum = 0.0f;
    float maximum = 0.0f;
    EXPECT_EQ(ZAVI_OK, ZAVI_Reverb3D_Get3DAttributes(made, &position, &minimum, &maximum));
    EXPECT_EQ(20.0f, minimum);
    EXPECT_EQ(20.0f, maximum);
}

TEST_F(ReverbZoneTest, TwoHalfZonesBlendLinearlyGeometricallyAndByLevel)
{
    // Each zone weighs 0.5 at the listener, 15 from both centres.
    zone(vec(-15, 0, 0), 10, 20, withDecay(1000, 100, -10));
    // The two weights add up to 1, which leaves no share for the ambient properties.
    zone(vec(15, 0, 0), 10, 20, withDecay(3000, 10000, -30));
    listenAt(vec(0, 0, 0));
    EXPECT_NEAR(2000.0f, unitParameter(kDecay), 0.05f);
    // The geometric mean: sqrt(100 x 10000) = 1000, where a linear blend would give 5050.
    EXPECT_NEAR(1000.0f, unitParameter(kHighCut), 0.05f);
    // Levels are averaged as exp(dB / 5) and turned back: -10 and -30 become exp(-2) and exp(-6),
    // and the result is about -13.4 dB, not the -20 of a plain average.
    EXPECT_NEAR(5.0f * std::log((std::exp(-2.0f) + std::exp(-6.0f)) / 2.0f), unitParameter(kWet), 1e-3f);
}

TEST_F(ReverbZoneTest, AmbientPropertiesFillWhatTheZonesLeaveAndComeBackWithTheLastZone)
{
    const ZAVI_REVERB_PROPERTIES ambient = withDecay(5000, 5000, -20);
    // No zone exists yet, so the values reach the unit without an update.
    ASSERT_EQ(ZAVI_OK, ZAVI_System_SetReverbProperties(mSystem, 0, &ambient));
    EXPECT_EQ(5000.0f, unitParameter(kDecay));

    // Weight 0.25 at 17.5 from the centre: one part zone, three parts ambient.
    ZAVI_REVERB3D *made = zone(vec(0, 0, 17.5f), 10, 20, withDecay(1000, 5000, -20));
    listenAt(vec(0, 0, 0));
    // 250 + 3750 = 4000.
    EXPECT_NEAR(0.25f * 1000 + 0.75f * 5000, unitParameter(kDecay), 0.05f);

    // While zones exist the host's ambient properties are stored but the blend holds the unit.
    const ZAVI_REVERB_PROPERTIES later = withDecay(9000, 5000, -20);
    ASSERT_EQ(ZAVI_OK, ZAVI_System_SetReverbProperties(mSystem, 0, &later));
    EXPECT_NEAR(0.25f * 1000 + 0.75f * 5000, unitParameter(kDecay), 0.05f);
    ASSERT_EQ(ZAVI_OK, ZAVI_System_Update(mSystem));
    // The update takes up the stored values: 250 + 6750 = 7000.
    EXPECT_NEAR(0.25f * 1000 + 0.75f * 9000, unitParameter(kDecay), 0.05f);

    // An inactive zone counts for nothing.
    ASSERT_EQ(ZAVI_OK, ZAVI_Reverb3D_SetActive(made, 0));
    ASSERT_EQ(ZAVI_OK, ZAVI_System_Update(mSystem));
    EXPECT_NEAR(9000.0f, unitParameter(kDecay), 0.05f);
    ASSERT_EQ(ZAVI_OK, ZAVI_Reverb3D_SetActive(made, 1));
    ASSERT_EQ(ZAVI_OK, ZAVI_System_Update(mSystem));

    // Releasing the last zone gives the unit back the stored ambient properties.
    ASSERT_EQ(ZAVI_OK, ZAVI_Reverb3D_Release(made));
    // Read without an update in between, so the release itself must hand the values back.
    EXPECT_EQ(9000.0f, unitParameter(kDecay));
    const ZAVI_REVERB_PROPERTIES direct = withDecay(700, 5000, -20);
    ASSERT_EQ(ZAVI_OK, ZAVI_System_SetReverbProperties(mSystem, 0, &direct));
    EXPECT_EQ(700.0f, unitParameter(kDecay));
}

TEST_F(ReverbZoneTest, AZoneBehindAWallOfFullReverbOcclusionIsIgnored)
{
    // The listener is 5 away, inside the minimum of 10, so the zone has full weight until the wall
    // goes up.
    zone(vec(0, 0, 5), 10, 20, withDecay(3000, 5000, -20));
    listenAt(vec(0, 0, 0));
    EXPECT_NEAR(3000.0f, unitParameter(kDecay), 0.05f);
    ZAVI_GEOMETRY *geometry = make();
    // Direct occlusion is 0 here, so it is the reverb occlusion alone that removes the zone.
    wall(geometry, 2.0f, 0.0f, 1.0f);
    ASSERT_EQ(ZAVI_OK, ZAVI_System_Update(mSystem));
    // With the zone gone the ambient properties fill the whole blend, and those are the off preset
    // when the host has set none.
    EXPECT_NEAR(kOff.DecayTime, unitParameter(kDecay), 0.05f);
}

TEST_F(ReverbZoneTest, PropertiesAreClampedAndNonFiniteValuesRefused)
{
    ZAVI_REVERB3D *made = zone(vec(0, 0, 0), 1, 2, withDecay(50, 5000, 30));
    ZAVI_REVERB_PROPERTIES got;
    EXPECT_EQ(ZAVI_OK, ZAVI_Reverb3D_GetProperties(made, &got));
    // The decay of 50 was raised to the lower limit and the wet level of 30 brought down to the
    // upper one.
    EXPECT_EQ(100.0f, got.DecayTime);
    EXPECT_EQ(20.0f, got.WetLevel);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ZAVI_VECTOR nowhere = vec(nan, 0, 0);
    EXPECT_EQ(ZAVI_ERR_BAD_FLOAT, ZAVI_Reverb3D_Set3DAttributes(made, &nowhere, 1, 2));
    // A null position does not excuse the distances from the check.
    EXPECT_EQ(ZAVI_ERR_BAD_FLOAT,
              ZAVI_Reverb3D_Set3DAttributes(made, nullptr, 1, std::numeric_limits<float>::infinity()));
    const ZAVI_REVERB_PROPERTIES broken = withDecay(nan, 5000, 0);
    EXPECT_EQ(ZAVI_ERR_BAD_FLOAT, ZAVI_Reverb3D_SetProperties(made, &broken));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_Reverb3D_SetProperties(made, nullptr));
    ZAVI_VECTOR position;
    float minimum = 0.0f;
    float maximum = 0.0f;
    EXPECT_EQ(ZAVI_OK, ZAVI_Reverb3D_Get3DAttributes(made, &position, &minimum, &maximum));
    // The refused calls must have left the earlier position, maximum and properties as they were.
    EXPECT_EQ(0.0f, position.x);
    EXPECT_EQ(2.0f, maximum);
    EXPECT_EQ(ZAVI_OK, ZAVI_Reverb3D_GetProperties(made, &got));
    EXPECT_EQ(100.0f, got.DecayTime);
}

TEST_F(ReverbZoneTest, AListenerWalkingBetweenZonesHearsTheirBlend)
{
    const ZAVI_REVERB_PROPERTIES ambient = withDecay(6000, 5000, -20);
    ASSERT_EQ(ZAVI_OK, ZAVI_System_SetReverbProperties(mSystem, 0, &ambient));
    zone(vec(-10, 0, 0), 2, 14, withDecay(1000, 5000, -20));
    zone(vec(10, 0, 0), 2, 14, withDecay(3000, 5000, -20));
    // Works out the expected weight independently of the library: 1 up to 2, 0 from 14, and linear
    // over the 12 between.
    auto weight = [](float distance) {
        return distance <= 2.0f ? 1.0f : distance >= 14.0f ? 0.0f : 1.0f - (distance - 2.0f) / 12.0f;
    };
    for (int i = 0; i <= 24; i++)
    {
        const float x = -18.0f + 1.5f * float(i);
        listenAt(vec(x, 0, 0));
        const float a = weight(std::fabs(x + 10.0f));
        const float b = weight(std::fabs(x - 10.0f));
        const float total = a + b;
        // At x = 0 both zones are 10 away and weigh 1/3 each, so ambient gets the last third:
        // (1000 + 3000 + 6000) / 3, about 3333. Weights that reach 1 together are normalised and
        // leave ambient nothing.
        const float expected = total >= 1.0f ? (a * 1000 + b * 3000) / total : a * 1000 + b * 3000 + (1 - total) * 6000;
        EXPECT_NEAR(expected, unitParameter(kDecay), 0.1f) << "listener at " << x;
    }
}
