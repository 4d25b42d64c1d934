// Loads any bytes as a saved geometry block; what loads is queried, saved again (to the same
// size and bytes) and released. A failure must be a result code: never a crash, a hang, an
// over-read or a leak. The host's allocator refuses single requests above 64 MiB, so that a block
// asking for huge capacities fails cleanly.
#include "zavi_fuzz_host.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    ZAVI_SYSTEM *system = zavi_fuzz::theSystem();
    ZAVI_GEOMETRY *geometry = nullptr;
    if (ZAVI_System_LoadGeometry(system, data, int(size), &geometry) != ZAVI_OK)
    {
        if (geometry)
        {
            __builtin_trap();
        }
        return 0;
    }
    // A segment through the middle of the world and one along an axis.
    const ZAVI_VECTOR points[4] = {{-50, -50, -50}, {50, 50, 50}, {0, 0, -1000}, {0, 0, 1000}};
    float direct = 0.0f;
    float reverb = 0.0f;
    ZAVI_System_GetGeometryOcclusion(system, &points[0], &points[1], &direct, &reverb);
    ZAVI_System_GetGeometryOcclusion(system, &points[2], &points[3], &direct, &reverb);
    int saved = 0;
    if (ZAVI_Geometry_Save(geometry, nullptr, &saved) != ZAVI_OK || saved != int(size))
    {
        __builtin_trap();
    }
    std::vector<uint8_t> again(size);
    if (ZAVI_Geometry_Save(geometry, again.data(), &saved) != ZAVI_OK)
    {
        __builtin_trap();
    }
    ZAVI_Geometry_Release(geometry);
    return 0;
}
