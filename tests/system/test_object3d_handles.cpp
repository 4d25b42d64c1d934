// Object 3D handles that cannot be completed leave nothing behind: whichever allocation of the
// handle fails (its block, a connection when the pool must grow, or a place in the handle array),
// the result is ZAVI_ERR_OUT_OF_MEMORY, no handle joins the array and the pool holds what it held
// before.
#include "system/zavi_systemi.h"

#include "foundation/zavi_memory.h"
#include "output/zavi_outputi.h"
#include "zavi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace ZAVI;

namespace
{
// The host's heap, with the allocation of this thread that is made to fail, counted from 1; 0
// fails none. Other threads allocate as they please.
thread_local int tFailAt = 0;
thread_local int tAllocations = 0;

bool failHere() { return tFailAt > 0 && ++tAllocations == tFailAt; }
void *ZAVI_CALL failingAlloc(unsigned int size, ZAVI_MEMORY_TYPE, const char *)
{
    return failHere() ? nullptr : std::malloc(size);
}
void *ZAVI_CALL failingRealloc(void *pointer, unsigned int size, ZAVI_MEMORY_TYPE, const char *)
{
    return failHere() ? nullptr : std::realloc(pointer, size);
}
void ZAVI_CALL hostFree(void *pointer, ZAVI_MEMORY_TYPE, const char *) { std::free(pointer); }
} // namespace

TEST(Object3DHandles, AHandleThatFailsLateLeavesNothingBehind)
{
    ASSERT_EQ(ZAVI_Memory_Initialize(nullptr, 0, failingAlloc, failingRealloc, hostFree, ZAVI_MEMORY_ALL), ZAVI_OK);
    ZAVI_SYSTEM *handle = nullptr;
    ASSERT_EQ(ZAVI_System_Create(&handle, ZAVI_VERSION), ZAVI_OK);
    SystemI *system = nullptr;
    ASSERT_EQ(SystemI::validate(handle, &system, nullptr), ZAVI_OK);
    system->mOutputType = ZAVI_OUTPUTTYPE_NOSOUND_NRT;
    ASSERT_EQ(system->init(0, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);

    MemPool *pool = globalPool();
    // Each handle is asked for with its second allocation failing. Most need only their block and
    // are made; now and then the handle array must grow, and that fails, and past the connection
    // pool's first 1024 connections so does the pool's growth.
    std::vector<Object3DHandle *> made;
    int lateFailures = 0;
    for (int i = 0; i < 1100; i++)
    {
        const uint32_t before = pool->current();
        const int32_t count = system->mObject3DHead.count();
        Object3DHandle *object = nullptr;
        tAllocations = 0;
        tFailAt = 2;
        const ZAVI_RESULT result = system->allocObject3DHandle(&object);
        tFailAt = 0;
        if (result == ZAVI_OK)
        {
            made.push_back(object);
            continue;
        }
        SCOPED_TRACE(i);
        lateFailures++;
        EXPECT_EQ(result, ZAVI_ERR_OUT_OF_MEMORY);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(system->mObject3DHead.count(), count);
        EXPECT_EQ(pool->current(), before);
        // Without the failure the same request succeeds.
        ASSERT_EQ(system->allocObject3DHandle(&object), ZAVI_OK);
        made.push_back(object);
    }
    EXPECT_GE(lateFailures, 10);
    EXPECT_EQ(system->mObject3DHead.count(), int32_t(made.size()));
    for (Object3DHandle *object : made)
    {
        object->finished = true;
        EXPECT_EQ(system->cleanUpObject3DHandle(object), ZAVI_OK);
    }
    EXPECT_EQ(system->release(), ZAVI_OK);
    EXPECT_EQ(ZAVI_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, ZAVI_MEMORY_ALL), ZAVI_OK);
}
