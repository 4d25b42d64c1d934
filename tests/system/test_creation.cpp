// The system table: creation with header versions, the eight slots, validation of handles, and
// the process-wide memory set-up that is allowed only while no system exists.
#include "system/zavi_systemi.h"

#include "foundation/zavi_globals.h"
#include "zavi.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ZAVI;

namespace
{
// These tests drive the C entry points for creating systems and setting up memory, then look
// inside the result by turning the handle into a SystemI through validate. A handle made by create
// goes back through release, and that order matters beyond one test: the table and the pool belong
// to the process. A system left alive would shift the indices the slot test expects from 0, and
// would make the memory test's set-up calls fail.
ZAVI_SYSTEM *create(unsigned int version = kVersion)
{
    ZAVI_SYSTEM *system = nullptr;
    EXPECT_EQ(ZAVI_System_Create(&system, version), ZAVI_OK);
    return system;
}

void release(ZAVI_SYSTEM *handle)
{
    SystemI *system = nullptr;
    ASSERT_EQ(SystemI::validate(handle, &system, nullptr), ZAVI_OK);
    ASSERT_EQ(system->release(), ZAVI_OK);
}
} // namespace

TEST(SystemCreate, HeaderVersionRange)
{
    // Only the low byte may differ: 0x20300 to 0x203FF pass, while 0x202FF and 0x20400 lie just
    // outside. 0x80020313 differs from an accepted value in its top bit alone, so the high bits
    // count too.
    for (unsigned int version : {0x20300u, 0x20313u, 0x203FFu})
    {
        ZAVI_SYSTEM *system = create(version);
        ASSERT_NE(system, nullptr) << std::hex << version;
        release(system);
    }
    for (unsigned int version : {0x202FFu, 0x20400u, 0x80020313u})
    {
        // The marker value 1 shows that a version mismatch leaves the caller's pointer untouched.
        // A full table, by contrast, sets it to null, as the ninth creation below shows.
        ZAVI_SYSTEM *system = reinterpret_cast<ZAVI_SYSTEM *>(uintptr_t(1));
        EXPECT_EQ(ZAVI_System_Create(&system, version), ZAVI_ERR_VERSION_MISMATCH) << std::hex << version;
        EXPECT_EQ(system, reinterpret_cast<ZAVI_SYSTEM *>(uintptr_t(1)));
    }
    EXPECT_EQ(ZAVI_System_Create(nullptr, kVersion), ZAVI_ERR_BAD_PARAMETER);
}

TEST(SystemCreate, EightSlotsAndTheLowestFreeSlotWins)
{
    std::vector<ZAVI_SYSTEM *> systems;
    for (int i = 0; i < kMaxSystems; i++)
    {
        systems.push_back(create());
        SystemI *system = nullptr;
        ASSERT_EQ(SystemI::validate(systems.back(), &system, nullptr), ZAVI_OK);
        EXPECT_EQ(system->index(), i);
    }
    ZAVI_SYSTEM *ninth = reinterpret_cast<ZAVI_SYSTEM *>(uintptr_t(1));
    EXPECT_EQ(ZAVI_System_Create(&ninth, kVersion), ZAVI_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(ninth, nullptr);

    // With the table full, this opens exactly one gap, so the next creation has to land at index
    // 3.
    release(systems[3]);
    ZAVI_SYSTEM *again = create();
    SystemI *system = nullptr;
    ASSERT_EQ(SystemI::validate(again, &system, nullptr), ZAVI_OK);
    EXPECT_EQ(system->index(), 3);
    // The old handle in this place is dead, and the loop below must release the live one.
    systems[3] = again;
    for (ZAVI_SYSTEM *handle : systems)
    {
        release(handle);
    }
}

TEST(SystemCreate, ValidateRefusesNullForeignAndReleasedHandles)
{
    ZAVI_SYSTEM *handle = create();
    SystemI *system = nullptr;
    {
        // The inner block ends the scope before the system is released further down.
        SystemLockScope scope;
        EXPECT_EQ(SystemI::validate(handle, &system, &scope), ZAVI_OK);
        EXPECT_EQ(scope.system(), system);
        // A scope holds one system only.
        SystemI *second = nullptr;
        // Even the system the scope already holds is refused a second time.
        EXPECT_EQ(SystemI::validate(handle, &second, &scope), ZAVI_ERR_INTERNAL_ERROR);
    }

    int foreign = 0;
    for (ZAVI_SYSTEM *bad : {static_cast<ZAVI_SYSTEM *>(nullptr), reinterpret_cast<ZAVI_SYSTEM *>(&foreign)})
    {
        // A non-null start value makes the reset to null visible. The pointer is only compared,
        // not followed.
        system = reinterpret_cast<SystemI *>(&foreign);
        EXPECT_EQ(SystemI::validate(bad, &system, nullptr), ZAVI_ERR_BAD_HANDLE);
        EXPECT_EQ(system, nullptr);
    }
    release(handle);
    EXPECT_EQ(SystemI::validate(handle, &system, nullptr), ZAVI_ERR_BAD_HANDLE);
}

TEST(SystemCreate, FreshSystemDefaults)
{
    ZAVI_SYSTEM *handle = create();
    SystemI *system = nullptr;
    ASSERT_EQ(SystemI::validate(handle, &system, nullptr), ZAVI_OK);
    EXPECT_EQ(system->mOutputRate, 48000);
    EXPECT_EQ(system->mDSPBlockSize, 512u);
    // This is integer division, so it checks the count of whole blocks in the buffer.
    EXPECT_EQ(system->mDSPBufferSize / system->mDSPBlockSize, 4u);
    EXPECT_EQ(system->mStreamBufferSize, 16384u);
    EXPECT_EQ(system->mNumSoftwareChannels, 64);
    EXPECT_EQ(system->mAdvancedSettings.resamplerMethod, ZAVI_DSP_RESAMPLER_LINEAR);
    EXPECT_EQ(system->mOutput, nullptr);
    // The constructor's seed word and its three derived words.
    EXPECT_EQ(system->mRandom.state.word[0], 0xDEF5EED1u);
    EXPECT_EQ(system->mRandom.state.word[1], 0x210A112Eu);
    // The 64-bit product is cut to its low 32 bits. Word 2 comes from word 0, and word 3 from word
    // 1 with another multiplier.
    EXPECT_EQ(system->mRandom.state.word[2], uint32_t(0xDEF5EED1ull * 0x2220C267ull));
    EXPECT_EQ(system->mRandom.state.word[3], uint32_t(0x210A112Eull * 0xA8215EC9ull));
    release(handle);
}

namespace
{
void *ZAVI_CALL hostAlloc(unsigned int size, ZAVI_MEMORY_TYPE, const char *) { return malloc(size); }
void ZAVI_CALL hostFree(void *pointer, ZAVI_MEMORY_TYPE, const char *) { free(pointer); }
} // namespace

TEST(MemoryInitialize, ArgumentRulesAndOnlyWithoutSystems)
{
    // A length without a block is refused, whether 100 or 512.
    EXPECT_EQ(ZAVI_Memory_Initialize(nullptr, 100, nullptr, nullptr, nullptr, ZAVI_MEMORY_ALL), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_Memory_Initialize(nullptr, 512, nullptr, nullptr, nullptr, ZAVI_MEMORY_ALL), ZAVI_ERR_BAD_PARAMETER);
    // The alloc and free callbacks must come as a pair: either one alone is refused.
    EXPECT_EQ(ZAVI_Memory_Initialize(nullptr, 0, nullptr, nullptr, hostFree, ZAVI_MEMORY_ALL), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(ZAVI_Memory_Initialize(nullptr, 0, hostAlloc, nullptr, nullptr, ZAVI_MEMORY_ALL), ZAVI_ERR_BAD_PARAMETER);
    static char block[512];
    EXPECT_EQ(ZAVI_Memory_Initialize(block, 0, hostAlloc, nullptr, hostFree, ZAVI_MEMORY_ALL), ZAVI_ERR_BAD_PARAMETER);

    // Callbacks without realloc are taken; the defaults come back with none.
    EXPECT_EQ(ZAVI_Memory_Initialize(nullptr, 0, hostAlloc, nullptr, hostFree, ZAVI_MEMORY_ALL), ZAVI_OK);
    EXPECT_EQ(globalPool()->mAlloc, hostAlloc);
    // Later tests in this process share the pool, so hostAlloc must not stay installed.
    EXPECT_EQ(ZAVI_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, ZAVI_MEMORY_ALL), ZAVI_OK);
    EXPECT_EQ(globalPool()->mAlloc, MemPool::defaultAlloc);

    ZAVI_SYSTEM *handle = create();
    // These are the arguments that succeeded just above, so the live system alone causes the
    // refusal.
    EXPECT_EQ(ZAVI_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, ZAVI_MEMORY_ALL), ZAVI_ERR_AFTER_INIT);
    release(handle);

    int current = -1;
    // Both outputs may be null. Below, the start value of -1 proves that the current count was
    // really written.
    EXPECT_EQ(ZAVI_Memory_GetStats(nullptr, nullptr, true), ZAVI_OK);
    EXPECT_EQ(ZAVI_Memory_GetStats(&current, nullptr, false), ZAVI_OK);
    EXPECT_GE(current, 0);
}
