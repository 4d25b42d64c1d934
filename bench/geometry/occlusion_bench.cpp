// Occlusion queries: a short segment among 1,000 and among 100,000 small polygons at the same
// density, which the octree should answer in nearly the same time; and the allocations a query
// makes, counted through the host's memory callbacks (there should be none).
#include "zavi.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{
std::atomic<uint64_t> gAllocations{0};

void *ZAVI_CALL countedAlloc(unsigned int size, ZAVI_MEMORY_TYPE, const char *)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}
void *ZAVI_CALL countedRealloc(void *pointer, unsigned int size, ZAVI_MEMORY_TYPE, const char *)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::realloc(pointer, size);
}
void ZAVI_CALL countedFree(void *pointer, ZAVI_MEMORY_TYPE, const char *) { std::free(pointer); }

// The memory callbacks go in before the first system exists.
bool countAllocations()
{
    static const bool installed =
        ZAVI_Memory_Initialize(nullptr, 0, countedAlloc, countedRealloc, countedFree, ZAVI_MEMORY_ALL) == ZAVI_OK;
    return installed;
}

constexpr float kSideFor1000 = 20.0f; // a cube holding 1,000 polygons; larger scenes keep the density
constexpr float kSegment = 2.0f;

void BM_ShortSegment(benchmark::State &state)
{
    const bool counting = countAllocations();
    const int polygons = int(state.range(0));
    const float side = kSideFor1000 * std::cbrt(float(polygons) / 1000.0f);
    ZAVI_SYSTEM *system = nullptr;
    ZAVI_System_Create(&system, ZAVI_VERSION);
    ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT);
    ZAVI_System_Init(system, 32, ZAVI_INIT_STREAM_FROM_UPDATE, nullptr);
    ZAVI_GEOMETRY *geometry = nullptr;
    ZAVI_System_CreateGeometry(system, polygons, polygons * 3, &geometry);

    std::mt19937 random(3);
    std::uniform_real_distribution<float> inside(-side / 2, side / 2);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < polygons; i++)
    {
        const ZAVI_VECTOR c = {inside(random), inside(random), inside(random)};
        ZAVI_VECTOR v[3];
        for (ZAVI_VECTOR &vertex : v)
        {
            vertex = {c.x + unit(random), c.y + unit(random), c.z + unit(random)};
        }
        ZAVI_Geometry_AddPolygon(geometry, 0.01f, 0.01f, 1, 3, v, nullptr);
    }
    // Segments of the same length at random places and directions, made before timing.
    std::vector<ZAVI_VECTOR> ends;
    for (int i = 0; i < 1024; i++)
    {
        const ZAVI_VECTOR a = {inside(random), inside(random), inside(random)};
        ZAVI_VECTOR d = {unit(random), unit(random), unit(random)};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) + 1e-6f;
        d = {d.x / length * kSegment, d.y / length * kSegment, d.z / length * kSegment};
        ends.push_back(a);
        ends.push_back({a.x + d.x, a.y + d.y, a.z + d.z});
    }
    // The first query indexes the polygons.
    float direct = 0.0f;
    float reverb = 0.0f;
    ZAVI_System_GetGeometryOcclusion(system, &ends[0], &ends[1], &direct, &reverb);

    const uint64_t before = gAllocations.load();
    size_t next = 0;
    for (auto _ : state)
    {
        ZAVI_System_GetGeometryOcclusion(system, &ends[next], &ends[next + 1], &direct, &reverb);
        benchmark::DoNotOptimize(direct);
        next = (next + 2) % ends.size();
    }
    const uint64_t made = gAllocations.load() - before;
    state.counters["allocations"] = counting ? double(made) : -1.0;
    if (counting && made != 0)
    {
        state.SkipWithError("a query allocated");
    }
    ZAVI_Geometry_Release(geometry);
    ZAVI_System_Release(system);
}
BENCHMARK(BM_ShortSegment)->Arg(1000)->Arg(100000)->Unit(benchmark::kNanosecond);
} // namespace
