// effect_harness.h: drives one effect unit through its description as the engine would, without
// a running system: a bare system object supplies the rate, the block length and the speaker
// mode, the node's edits act at once (deferred updates run on the spot), and each block is the
// engine's sequence of clock-time update, query and processing call.
#ifndef ZAVI_EFFECT_HARNESS_H
#define ZAVI_EFFECT_HARNESS_H

#include "dsp/zavi_dspi.h"
#include "effects/zavi_effect.h"
#include "foundation/zavi_memory.h"
#include "system/zavi_systemi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace ZAVI::test
{
// Makes the global pool refuse every request from the n-th on (0: all) while it lives.
class RefuseAllocations
{
public:
    explicit RefuseAllocations(int allowed = 0)
    {
        sAllowed = allowed;
        MemPool *pool = globalPool();
        mAlloc = pool->mAlloc;
        mRealloc = pool->mRealloc;
        pool->mAlloc = alloc;
        pool->mRealloc = realloc;
    }
    ~RefuseAllocations()
    {
        globalPool()->mAlloc = mAlloc;
        globalPool()->mRealloc = mRealloc;
    }
    RefuseAllocations(const RefuseAllocations &) = delete;
    RefuseAllocations &operator=(const RefuseAllocations &) = delete;

private:
    static void *ZAVI_CALL alloc(unsigned int size, ZAVI_MEMORY_TYPE, const char *)
    {
        return sAllowed-- > 0 ? std::malloc(size) : nullptr;
    }
    static void *ZAVI_CALL realloc(void *pointer, unsigned int size, ZAVI_MEMORY_TYPE, const char *)
    {
        return sAllowed-- > 0 ? std::realloc(pointer, size) : nullptr;
    }
    static inline int sAllowed = 0;
    ZAVI_MEMORY_ALLOC_CALLBACK mAlloc;
    ZAVI_MEMORY_REALLOC_CALLBACK mRealloc;
};

struct EffectFormat
{
    int32_t rate = 48000;
    uint32_t block = 512;
    ZAVI_SPEAKERMODE speakerMode = ZAVI_SPEAKERMODE_STEREO;
};

class EffectHarness
{
public:
    explicit EffectHarness(const DSPDescriptionEx *wrapper, EffectFormat format = {})
        : mWrapper(wrapper), mSystem(std::make_unique<SystemI>())
    {
        mSystem->mOutputRate = format.rate;
        mSystem->mDSPBlockSize = format.block;
        mSystem->mSpeakerMode = format.speakerMode;
        EXPECT_EQ(mSystem->createLocks(), ZAVI_OK);
        mFunctions.alloc = alloc;
        mFunctions.realloc = realloc;
        mFunctions.free = free;
        mFunctions.getsamplerate = sampleRate;
        mFunctions.getblocksize = blockSize;
        mFunctions.getspeakermode = speakerMode;
        mFunctions.getclock = DSPI::getClockService;
        mFunctions.dft = mSystem->mDSPStateFunctions.dft; // the system's own FFT service
    }
    ~EffectHarness()
    {
        release();
        mSystem->releaseFFTs();
        mSystem->freeLocks();
    }
    EffectHarness(const EffectHarness &) = delete;
    EffectHarness &operator=(const EffectHarness &) = delete;

    // Makes the node as the factory does and runs the unit's create; on failure the node is freed.
    ZAVI_RESULT create()
    {
        const uint32_t size = std::max<uint32_t>(mWrapper->mObjectSize, sizeof(DSPI));
        void *memory = ZAVI_Memory_Calloc(size);
        if (!memory)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        DSPI *node = mWrapper->mConstruct ? mWrapper->mConstruct(memory) : new (memory) DSPI();
        node->mAllocation = memory;
        node->mSystem = mSystem.get();
        node->mState.functions = &mFunctions;
        node->setFlag(DSPI_FLAG_MIXER_SIDE | DSPI_FLAG_ACTIVE);
        const ZAVI_RESULT result = node->initFromDescription(mWrapper);
        if (result != ZAVI_OK)
        {
            ZAVI_Memory_Free(memory);
            return result;
        }
        mNode = node;
        return ZAVI_OK;
    }

    void release()
    {
        if (mNode)
        {
            EXPECT_EQ(mNode->releaseInternal(), ZAVI_OK);
            mNode = nullptr;
        }
    }

    DSPI *node() const { return mNode; }
    ZAVI_DSP_STATE *state() const { return &mNode->mState; }
    SystemI *system() const { return mSystem.get(); }
    template <class Unit> Unit *unit() const { return effectUnit<Unit>(state()); }

    // ---- Parameters, through the node's checks ----
    ZAVI_RESULT set(int index, float value) { return mNode->setParameterFloat(index, value); }
    ZAVI_RESULT setInt(int index, int value) { return mNode->setParameterInt(index, value); }
    float get(int index, std::string *text = nullptr)
    {
        float value = -12345.0f;
        char buffer[64] = {};
        EXPECT_EQ(mNode->getParameterFloat(index, &value, text ? buffer : nullptr, sizeof(buffer)), ZAVI_OK);
        if (text)
        {
            *text = buffer;
        }
        return value;
    }
    int getInt(int index, std::string *text = nullptr)
    {
        int value = -12345;
        char buffer[64] = {};
        EXPECT_EQ(mNode->getParameterInt(index, &value, text ? buffer : nullptr, sizeof(buffer)), ZAVI_OK);
        if (text)
        {
            *text = buffer;
        }
        return value;
    }

    // ---- Running ----

    // The idle query: ZAVI_OK, ZAVI_ERR_DSP_SILENCE or ZAVI_ERR_DSP_DONTPROCESS.
    ZAVI_RESULT query(bool inputsIdle, uint32_t length, int inChannels, int *outChannels = nullptr)
    {
        int channels = inChannels;
        unsigned int mask = 0;
        float *none = nullptr;
        ZAVI_DSP_BUFFER_SET in = {1, &inChannels, &mask, &none, ZAVI_SPEAKERMODE_DEFAULT};
        ZAVI_DSP_BUFFER_SET out = {1, &channels, &mask, &none, ZAVI_SPEAKERMODE_DEFAULT};
        mNode->mState.instance = mNode;
        const ZAVI_RESULT result =
            mNode->mProcess(&mNode->mState, length, &in, &out, inputsIdle, ZAVI_DSP_PROCESS_QUERY);
        if (outChannels)
        {
            *outChannels = channels;
        }
        return result;
    }

    // The processing call on its own: length frames of inChannels from in (null: no input) into out,
    // which must hold length x the output channels.
    ZAVI_RESULT process(const float *in, float *out, uint32_t length, int inChannels, int outChannels = 0)
    {
        int channels = outChannels ? outChannels : inChannels;
        unsigned int mask = 0;
        float *inBuffer = const_cast<float *>(in);
        ZAVI_DSP_BUFFER_SET inSet = {1, &inChannels, &mask, &inBuffer, ZAVI_SPEAKERMODE_DEFAULT};
        ZAVI_DSP_BUFFER_SET outSet = {1, &channels, &mask, &out, ZAVI_SPEAKERMODE_DEFAULT};
        mNode->mState.instance = mNode;
        const ZAVI_RESULT result =
            mNode->mProcess(&mNode->mState, length, &inSet, &outSet, false, ZAVI_DSP_PROCESS_PERFORM);
        mNode->mLastChannels = uint32_t(inChannels);
        return result;
    }

    // One block as the engine runs it: the clock-time update, the query, then the processing
    // call, a pass-through or silence. An empty input is an idle one (zeros are processed).
    // Returns the query's answer; out gets length x the output channels.
    ZAVI_RESULT block(const std::vector<float> &in, std::vector<float> &out, uint32_t length, int inChannels)
    {
        const bool idle = in.empty();
        EXPECT_EQ(mNode->callUpdate(kDSPUpdateEachBlock, nullptr, nullptr), ZAVI_OK);
        int outChannels = inChannels;
        const ZAVI_RESULT answer = query(idle, length, inChannels, &outChannels);
        out.assign(size_t(length) * size_t(outChannels), 0.0f);
        std::vector<float> zeros;
        const float *input = in.data();
        if (idle)
        {
            zeros.assign(size_t(length) * size_t(inChannels), 0.0f);
            input = zeros.data();
        }
        if (answer == ZAVI_OK)
        {
            EXPECT_EQ(process(input, out.data(), length, inChannels, outChannels), ZAVI_OK);
        }
        else if (answer == ZAVI_ERR_DSP_DONTPROCESS && outChannels == inChannels)
        {
            std::memcpy(out.data(), input, out.size() * sizeof(float));
        }
        return answer;
    }

    // A whole signal through consecutive blocks of at most block frames; the output channel
    // count is the input's unless given.
    std::vector<float> run(const std::vector<float> &in, int channels, uint32_t block = 512, int outChannels = 0)
    {
        const int outputs = outChannels ? outChannels : channels;
        const size_t frames = in.size() / size_t(channels);
        std::vector<float> out;
        out.reserve(frames * size_t(outputs));
        std::vector<float> part, result;
        for (size_t done = 0; done < frames; done += block)
        {
            const uint32_t length = uint32_t(std::min<size_t>(block, frames - done));
            part.assign(in.begin() + ptrdiff_t(done * size_t(channels)),
                        in.begin() + ptrdiff_t((done + length) * size_t(channels)));
            this->block(part, result, length, channels);
            out.insert(out.end(), result.begin(), result.end());
        }
        return out;
    }

    ZAVI_RESULT reset()
    {
        mNode->mState.instance = mNode;
        return mNode->mDescription.mDescription->reset ? mNode->mDescription.mDescription->reset(&mNode->mState)
                                                       : ZAVI_OK;
    }

    const ZAVI_DSP_DESCRIPTION *description() const { return mWrapper->mDescription; }

    // The node's clock in frames, as the state's clock service reports it.
    void setClock(uint64_t frames) { mNode->mJob.mClockStart = frames << kDSPClockShift; }

private:
    static SystemI *systemOf(ZAVI_DSP_STATE *state) { return DSPI::fromState(state)->mSystem; }
    static void *ZAVI_CALL alloc(unsigned int size, ZAVI_MEMORY_TYPE, const char *) { return ZAVI_Memory_Calloc(size); }
    static void *ZAVI_CALL realloc(void *pointer, unsigned int size, ZAVI_MEMORY_TYPE, const char *)
    {
        return ZAVI_Memory_ReAlloc(pointer, size);
    }
    static void ZAVI_CALL free(void *pointer, ZAVI_MEMORY_TYPE, const char *) { ZAVI_Memory_Free(pointer); }
    static ZAVI_RESULT ZAVI_CALL sampleRate(ZAVI_DSP_STATE *state, int *rate)
    {
        *rate = systemOf(state)->mOutputRate;
        return ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL blockSize(ZAVI_DSP_STATE *state, unsigned int *block)
    {
        *block = systemOf(state)->mDSPBlockSize;
        return ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL speakerMode(ZAVI_DSP_STATE *state, ZAVI_SPEAKERMODE *mixer, ZAVI_SPEAKERMODE *output)
    {
        if (mixer)
        {
            *mixer = systemOf(state)->mSpeakerMode;
        }
        if (output)
        {
            *output = systemOf(state)->mSpeakerMode;
        }
        return ZAVI_OK;
    }

    const DSPDescriptionEx *mWrapper;
    std::unique_ptr<SystemI> mSystem;
    ZAVI_DSP_STATE_FUNCTIONS mFunctions = {};
    DSPI *mNode = nullptr;
};

// Uniform noise in [-scale, scale] from a fixed seed.
inline std::vector<float> noise(size_t count, float scale = 1.0f, uint32_t seed = 12345)
{
    std::vector<float> out(count);
    for (float &x : out)
    {
        seed = seed * 1664525u + 1013904223u;
        x = (float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f) * scale;
    }
    return out;
}

// An interleaved impulse: 1 at frame 0 of every channel.
inline std::vector<float> impulse(uint32_t frames, int channels)
{
    std::vector<float> out(size_t(frames) * size_t(channels), 0.0f);
    for (int c = 0; c < channels; c++)
    {
        out[size_t(c)] = 1.0f;
    }
    return out;
}

} // namespace ZAVI::test

#endif
