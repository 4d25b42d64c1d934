// zavi_systemi_objects.cpp: what object creation and the queries ask of geometry and 3D reverb
// zones: making and linking them, the world size and the occlusion between two points.
#include "zavi_systemi.h"

#include "../geometry/zavi_geometryi.h"
#include "../geometry/zavi_reverbi.h"

namespace ZAVI
{
// Non-null data wins over the two maxima, which then go unused. The out pointer is cleared first
// and set last, so it stays null on each failure.
ZAVI_RESULT SystemI::makeGeometry(int32_t maxPolygons, int32_t maxVertices, const void *data, int32_t dataSize,
                                  GeometryI **geometry)
{
    *geometry = nullptr;
    ZAVI_CHECK(mGeometryMgr.init(this));
    GeometryI *made = ZAVI_NEW(GeometryI, &mGeometryMgr);
    if (!made)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    // A failure frees all that was made, polygons read so far included.
    const ZAVI_RESULT result = data ? made->load(data, dataSize) : made->alloc(maxPolygons, maxVertices);
    if (result != ZAVI_OK)
    {
        made->destroy();
        return result;
    }
    // Adopted only once filled, so the manager is not handed a geometry whose load or alloc
    // failed.
    mGeometryMgr.adopt(made);
    *geometry = made;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::setGeometryWorldSize(float size)
{
    // A refused size returns here, before the existing objects are resized to it.
    ZAVI_CHECK(mGeometryMgr.setWorldSize(size));
    mGeometryMgr.resizeObjects(size);
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getGeometryWorldSize(float *size)
{
    *size = mGeometryMgr.worldSize();
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::computeGeometryOcclusion(const ZAVI_VECTOR *listener, const ZAVI_VECTOR *source, float *direct,
                                              float *reverb)
{
    mGeometryMgr.getOcclusion(*listener, *source, direct, reverb);
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::makeReverb3D(ReverbI **reverb)
{
    *reverb = nullptr;
    ReverbI *made = nullptr;
    ZAVI_CHECK(ReverbI::create(this, &made));
    // The blend runs before addZone links the new zone, so a failure can release that zone without
    // unlinking it.
    const ZAVI_RESULT result = update3DReverbs();
    if (result != ZAVI_OK)
    {
        made->release(true);
        return result;
    }
    addZone(made->mNode);
    *reverb = made;
    return ZAVI_OK;
}

// ---- The blend of the zones ----

ZAVI_RESULT SystemI::update3DReverbs()
{
    // Leaves the instance's reverb as it was; reverbZonesChanged puts the plain properties back
    // once the last zone has gone.
    if (!hasZones())
    {
        return ZAVI_OK;
    }
    const ZAVI_VECTOR listener = mListener[0].position;
    ReverbBlend blend;
    float total = 0.0f;
    visitZones([&](const ReverbI *reverb) {
        const ReverbZoneState zone = reverb->state();
        if (!zone.active)
        {
            return;
        }
        float gain = 0.0f;
        float weight = 0.0f;
        zone.distanceGain(listener, &gain, &weight);
        // Without gain the occlusion query is skipped and the weight stays as distanceGain set it.
        // Otherwise occlusion cuts the weight: 0.8 at occlusion 0.25 becomes 0.6.
        if (gain > 0.0f)
        {
            float occlusion = 0.0f;
            mGeometryMgr.getOcclusion(listener, zone.position, nullptr, &occlusion);
            weight *= 1.0f - occlusion;
        }
        if (weight >= kReverbMinWeight)
        {
            blend.add(zone.properties, weight);
            total += weight;
        }
    });
    const int32_t instance = int32_t(mAdvancedSettings.reverb3Dinstance);
    ZAVI_REVERB_PROPERTIES mixed;
    // Overlapping zones are normalised: weights 0.9 and 0.6 total 1.5 and end as shares of 0.6 and
    // 0.4. Below one, say 0.3, the ambient properties get the other 0.7. The division is thus
    // never by less than one.
    if (total >= 1.0f)
    {
        mixed = blend.scaled(1.0f / total);
    }
    else
    {
        // The instance's own (ambient) properties fill what the zones leave.
        ZAVI_REVERB_PROPERTIES ambient;
        ZAVI_CHECK(getReverbProperties(instance, &ambient));
        blend.add(ambient, 1.0f - total);
        mixed = blend.scaled(1.0f);
    }
    ZAVI_CHECK(ZAVI_TRACE(setReverbPropertiesInternal(instance, &mixed, true)));
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::reverbZonesChanged()
{
    ZAVI_CHECK(update3DReverbs());
    const int32_t instance = int32_t(mAdvancedSettings.reverb3Dinstance);
    // With no zones left, update3DReverbs returned early and the unit still holds the last blend,
    // so the stored properties are applied again. An instance without a unit has nothing to
    // restore.
    if (!hasZones() && reverbUnit(instance))
    {
        ZAVI_CHECK(setReverbPropertiesInternal(instance, &mReverbProperties[instance], true));
    }
    return ZAVI_OK;
}

} // namespace ZAVI
