// A system with its locks, queue and connection pool but no output, and nodes made on it the way
// the plug-in factory makes them, for tests of the node through its internal class.
#ifndef ZAVI_TEST_DSPI_FIXTURE_H
#define ZAVI_TEST_DSPI_FIXTURE_H

#include "dsp/zavi_dsp_connectioni.h"
#include "dsp/zavi_dspi.h"
#include "foundation/zavi_expandingpool.h"
#include "foundation/zavi_handle.h"
#include "foundation/zavi_memory.h"
#include "system/zavi_systemi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

class DSPITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        system = ZAVI_NEW(ZAVI::SystemI);
        ASSERT_NE(system, nullptr);
        ASSERT_EQ(system->createLocks(), ZAVI_OK);
        ASSERT_EQ(pool.init(system, 8, 8, system->crit(ZAVI::Lock::Queue), 16, false), ZAVI_OK);
        system->mConnectionPool = &pool;
    }

    void TearDown() override
    {
        drain();
        pool.close();
        system->mConnectionPool = nullptr;
        system->freeLocks();
        ZAVI_DELETE(system);
    }

    // A description with one input and one output buffer and the given callbacks.
    static ZAVI_DSP_DESCRIPTION plainDescription(const char *name = "unit")
    {
        ZAVI_DSP_DESCRIPTION description = {};
        description.sdkversion = 110;
        std::strncpy(description.name, name, sizeof(description.name));
        description.numinputbuffers = 1;
        description.numoutputbuffers = 1;
        return description;
    }

    // Makes a node as the factory does: aligned in a block of the global pool, then described.
    ZAVI_RESULT make(ZAVI_DSP_DESCRIPTION *description, ZAVI::DSPI **node, uint32_t type = 0)
    {
        void *block = ZAVI_Memory_Calloc(sizeof(ZAVI::DSPI) + 16);
        if (!block)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        void *aligned = reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15));
        auto *made = new (aligned) ZAVI::DSPI();
        made->mAllocation = block;
        made->mSystem = system;
        made->mState.functions = &system->mDSPStateFunctions;
        made->mState.systemobject = 0;
        ZAVI::DSPDescriptionEx wrapper;
        wrapper.mDescription = description;
        wrapper.mObjectSize = sizeof(ZAVI::DSPI);
        wrapper.mType = type;
        const ZAVI_RESULT result = made->initFromDescription(&wrapper);
        if (result != ZAVI_OK)
        {
            made->DSPI::~DSPI(); // made as a plain node above
            ZAVI_Memory_Free(block);
            return result;
        }
        *node = made;
        return ZAVI_OK;
    }

    ZAVI::DSPI *make(ZAVI_DSP_DESCRIPTION *description)
    {
        ZAVI::DSPI *node = nullptr;
        EXPECT_EQ(make(description, &node), ZAVI_OK);
        return node;
    }

    // What the mixer does first in each block, and what System::update does with released units.
    void drain() { system->flushDSPQueue(true); }
    ZAVI_RESULT releaseNow(ZAVI::DSPI *node)
    {
        ZAVI_RESULT result = node->release();
        drain();
        ZAVI_RESULT deferred = system->flushDSPReleaseList();
        return result != ZAVI_OK ? result : deferred;
    }

    ZAVI::SystemI *system = nullptr;
    ZAVI::ExpandingPool<ZAVI::DSPConnectionI> pool;
};

#endif
