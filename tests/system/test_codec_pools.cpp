// The system's codec pool slots: init's wave-table pool, lookup by kind, a second registration,
// and a pool whose set-up fails leaving nothing behind.
#include "system/zavi_systemi.h"

#include "codecs/zavi_codec_description.h"
#include "dsp/zavi_dsp_codecpool.h"
#include "dsp/zavi_dsp_wavetable.h"
#include "foundation/zavi_memory.h"
#include "zavi.h"

#include <gtest/gtest.h>

using namespace ZAVI;

namespace
{
// Gives each test its own initialised system, reached through the internal class so that the pool
// calls and fields can be used directly.
class CodecPools : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZAVI_SYSTEM *handle = nullptr;
        ASSERT_EQ(ZAVI_System_Create(&handle, kVersion), ZAVI_OK);
        ASSERT_EQ(SystemI::validate(handle, &mSystem, nullptr), ZAVI_OK);
        // The output type has to be in place before init runs, and this non-realtime one plays no
        // sound.
        mSystem->mOutputType = ZAVI_OUTPUTTYPE_NOSOUND_NRT;
        ASSERT_EQ(mSystem->init(0, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when the pointer may still be
        // null.
        if (mSystem)
        {
            EXPECT_EQ(mSystem->release(), ZAVI_OK);
        }
    }
    SystemI *mSystem = nullptr;
};
} // namespace

TEST_F(CodecPools, LookupByKind)
{
    // A non-null marker that is not dereferenced; the null check further down then proves that a
    // failed lookup clears the caller's pointer.
    DSPCodecPool *pool = reinterpret_cast<DSPCodecPool *>(1);
    EXPECT_EQ(mSystem->getDSPCodecPool(kCodecPoolKinds, &pool), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(mSystem->getDSPCodecPool(-1, &pool), ZAVI_ERR_BAD_PARAMETER);
    EXPECT_EQ(mSystem->getDSPCodecPool(0, nullptr), ZAVI_ERR_BAD_PARAMETER);
    // Kind 3 is in range but its slot is empty, so the expected error differs from the one for a
    // bad index, and releasing the empty slot still succeeds.
    EXPECT_EQ(mSystem->getDSPCodecPool(3, &pool), ZAVI_ERR_DSP_NOT_FOUND);
    EXPECT_EQ(pool, nullptr);
    EXPECT_EQ(mSystem->DSPCodecPoolRelease(3), ZAVI_OK);
}

TEST_F(CodecPools, InitMakesTheWaveTablePoolAndASecondRegistrationKeepsIt)
{
    DSPCodecPool *first = nullptr;
    ASSERT_EQ(mSystem->getDSPCodecPool(kCodecPoolWaveTable, &first), ZAVI_OK);
    EXPECT_EQ(first->count(), mSystem->mNumSoftwareChannels);
    // No compressed codec is built in yet, so init registers no pool for one.
    for (int32_t kind = 1; kind < kCodecPoolKinds; kind++)
    {
        DSPCodecPool *pool = nullptr;
        EXPECT_EQ(mSystem->getDSPCodecPool(kind, &pool), ZAVI_ERR_DSP_NOT_FOUND) << kind;
    }
    // Asks for 8 instances in a slot already filled: the call reports success, yet the same pool
    // with its old count must come back.
    EXPECT_EQ(mSystem->DSPCodecPoolRegister(kCodecPoolWaveTable, DSPWaveTable::getPoolDescription(), 8, 2), ZAVI_OK);
    DSPCodecPool *second = nullptr;
    ASSERT_EQ(mSystem->getDSPCodecPool(kCodecPoolWaveTable, &second), ZAVI_OK);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->count(), mSystem->mNumSoftwareChannels);
    EXPECT_EQ(mSystem->DSPCodecPoolRelease(kCodecPoolWaveTable), ZAVI_OK);
    EXPECT_EQ(mSystem->getDSPCodecPool(kCodecPoolWaveTable, &second), ZAVI_ERR_DSP_NOT_FOUND);
}

TEST_F(CodecPools, FailedSetUpLeavesNoPool)
{
    // Taken before the failing registrations and compared after them, so memory that either one
    // kept would show up as a difference.
    const uint32_t before = globalPool()->current();
    CodecDescriptionEx noContextInfo; // a codec that cannot say what a pooled instance needs
    EXPECT_EQ(mSystem->DSPCodecPoolRegister(kCodecPoolMPEG, &noContextInfo, 4, 2), ZAVI_ERR_PLUGIN_ERROR);
    // Here the description is the one that works for the wave-table kind, which leaves the
    // instance count of 0 as the reason for the refusal.
    EXPECT_EQ(mSystem->DSPCodecPoolRegister(kCodecPoolADPCM, DSPWaveTable::getPoolDescription(), 0, 2),
              ZAVI_ERR_BAD_PARAMETER);
    DSPCodecPool *pool = nullptr;
    EXPECT_EQ(mSystem->getDSPCodecPool(kCodecPoolMPEG, &pool), ZAVI_ERR_DSP_NOT_FOUND);
    EXPECT_EQ(mSystem->getDSPCodecPool(kCodecPoolADPCM, &pool), ZAVI_ERR_DSP_NOT_FOUND);
    EXPECT_EQ(globalPool()->current(), before);
    // Kinds run from 0 to kCodecPoolKinds - 1, so this is the first index past the end.
    EXPECT_EQ(mSystem->DSPCodecPoolRegister(kCodecPoolKinds, &noContextInfo, 4, 2), ZAVI_ERR_BAD_PARAMETER);
}
