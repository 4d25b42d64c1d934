// zavi_outputi.h: the output side of a system. An Output is one output plug-in at work: the copy
// of its description, the state record its callbacks receive, the format agreed with the device
// and the threads of the mixing loop. Every output is built this way, the engine's own ones too
// (no sound, WAV writer: zavi_output_nosound*.cpp, zavi_output_wavwriter*.cpp), against the same
// public records as a plug-in library's.
//
// Two arrangements drive the mix. Direct: the plug-in's mixer callback runs in a loop on the
// "ZAVI mixer thread" and pulls every block it wants through readfrommixer, which mixes the
// graph then and there. Buffered: the engine's own "ZAVI mixer thread" mixes ahead into an
// OutputRingBuffer and the plug-in's mixer, on the "ZAVI feeder thread", drains it. Outputs
// without a mixer callback have no thread: their update pulls one block per System::update.
#ifndef ZAVI_OUTPUTI_H
#define ZAVI_OUTPUTI_H

#include "zavi_codec.h"
#include "zavi_dsp.h"
#include "zavi_output.h"

#include "../foundation/zavi_thread.h"
#include "../foundation/zavi_types.h"

#include <atomic>
#include <cstddef>

namespace ZAVI
{
class SystemI;
class Output;
class SystemCritScope;
class Sample;

// ---- The block ring between the mixer and a buffered device ----

// A ring of equal blocks of interleaved float frames. One writer (the mixer) moves only the write
// position and count, one reader (the feeder) only the read position and count; the frames
// queued are writeCount - readCount. A new ring counts as full of silence.
class OutputRingBuffer
{
public:
    OutputRingBuffer() = default;
    ~OutputRingBuffer() { release(); }
    OutputRingBuffer(const OutputRingBuffer &) = delete;
    OutputRingBuffer &operator=(const OutputRingBuffer &) = delete;

    // numBlocks + additionalBlocks blocks of blockSize frames of bytesPerSample bytes, zeroed;
    // 38 when the memory cannot be had or its size does not fit. Callers release first.
    ZAVI_RESULT init(int32_t blockSize, int32_t numBlocks, int32_t bytesPerSample, int32_t additionalBlocks);
    ZAVI_RESULT release();
    // Positions and counts back to 0; the memory stays.
    void reset();

    // The block at the write position; the write position and count move on by one block.
    uint8_t *writePtrAdvance();
    // Copies up to bytes from the read position into ptr, silence for what is missing; moves the
    // read position on when advance is set. Returns the bytes of audio copied.
    int32_t read(void *ptr, int32_t bytes, bool advance);
    // Moves the read position and count on by frames, after a read without advance.
    void advanceRead(int32_t frames);

    void copyReadPosition(const OutputRingBuffer &other);
    void copyWritePosition(const OutputRingBuffer &other);

    // Frames written but not yet read.
    int32_t queuedFrames() const { return int32_t(mWriteCount.load(std::memory_order_acquire) - mReadCount.load(std::memory_order_acquire)); }
    // True once the writer holds numBlocks blocks queued (more than numBlocks - 1).
    bool full() const { return queuedFrames() * mBytesPerSample > (mNumBlocks.load(std::memory_order_relaxed) - 1) * mBlockBytes; }
    // The block the next writePtrAdvance returns.
    uint8_t *writePtr() const { return mBuffer + size_t(mWritePos) * size_t(mBytesPerSample); }

    uint8_t *buffer() const { return mBuffer; }
    int32_t blockSize() const { return mBlockSize; }
    int32_t blockBytes() const { return mBlockBytes; }
    int32_t length() const { return mLength; }
    int32_t lengthBytes() const { return mLengthBytes; }
    int32_t bytesPerSample() const { return mBytesPerSample; }
    int32_t numBlocks() const { return mNumBlocks.load(std::memory_order_relaxed); }
    int32_t writePos() const { return mWritePos; }
    int32_t readPos() const { return mReadPos; }

private:
    uint8_t *mBuffer = nullptr;
    int32_t mBlockSize = 0;
    int32_t mBlockBytes = 0;
    int32_t mLength = 0;
    int32_t mLengthBytes = 0;
    int32_t mBytesPerSample = 0;
    int32_t mWritePos = 0;
    int32_t mReadPos = 0;
    // Raised by the reader on starvation, read by the writer.
    std::atomic<int32_t> mNumBlocks{0};
    std::atomic<uint32_t> mReadCount{0};
    std::atomic<uint32_t> mWriteCount{0};
};

// ---- The output ----

// The state record that callbacks receive, with the way back to its Output.
struct OutputState
{
    ZAVI_OUTPUT_STATE pub;
    Output *output;
};
static_assert(offsetof(OutputState, pub) == 0, "callbacks receive the address of the whole record");

class Output
{
public:
    Output();
    virtual ~Output() = default;
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // Closes the output through its description and frees the object to the global pool.
    virtual ZAVI_RESULT release();

    // Calls the description's init with what the system wishes and checks what the device
    // answered (rate, speaker mode, format, channel count); a violation is 28. On success the
    // format is stored and the output marked initialised.
    ZAVI_RESULT initDriver(int32_t driver, uint32_t flags, int32_t rate, ZAVI_SPEAKERMODE speakerMode, int32_t channels,
                           int32_t *numBlocks, int32_t *additionalBlocks, void *extraDriverData);
    // The close callback (its result is not reported); clears the initialised flag.
    void close();
    // The update callback while initialised.
    ZAVI_RESULT update();
    // Opens attached ports, calls start and starts the threads of the mixing loop.
    ZAVI_RESULT start();
    // Ends the threads (feeder first), calls stop, frees device objects and closes ports.
    ZAVI_RESULT stop();

    // readfrommixer: length frames in the output format and channel count.
    ZAVI_RESULT mix(void *buffer, uint32_t length);
    // One request's frames as float at the output's channel count (after the resampler).
    ZAVI_RESULT mixOutput(float *buffer, uint32_t length);
    // One block of the DSP graph at the mixer's channel count; length must be the block length.
    ZAVI_RESULT mixSystem(float *buffer, uint32_t length);
    // The step before each block, run holding locks 0, 2 and 3: the graph is prepared for the
    // block at tick, lock 2 is left, then recordings and the block-prepared callback run.
    ZAVI_RESULT prepareMix(uint32_t length, uint32_t tick, SystemCritScope &prepareLock);
    void runSysMixCallbacks(ZAVI_DSP_SYSMIX_STAGE stage);
    // The block's dynamic 3D objects; none exist before the object panner's handles.
    ZAVI_RESULT updateObject3D(float *target, int32_t channels, uint32_t length, uint32_t frames);

    // The state record's services.
    static ZAVI_RESULT ZAVI_CALL readFromMixerCallback(ZAVI_OUTPUT_STATE *state, void *buffer, unsigned int length);
    static ZAVI_RESULT ZAVI_CALL copyPortCallback(ZAVI_OUTPUT_STATE *state, int portId, void *buffer, unsigned int length);
    static ZAVI_RESULT ZAVI_CALL requestResetCallback(ZAVI_OUTPUT_STATE *state);
    static Output *fromState(ZAVI_OUTPUT_STATE *state) { return reinterpret_cast<OutputState *>(state)->output; }

    // Thread bodies of the plug-in's mixer loop and of the buffered mixer.
    static void mixerThreadCallback(void *output);
    static void bufferedMixerThreadCallback(void *output);

    // The read callback of the system's output resampler: mixer-rate frames at the output's
    // channel count. The resampler's user data is the Output.
    static ZAVI_RESULT mixResampleCallback(ZAVI_DSP_STATE *state, void *destination, void *unused, unsigned int *length,
                                           int *channels);

    // Helpers of the description.
    bool isBuffered() const { return mDescription.base.method == ZAVI_OUTPUT_METHOD_MIX_BUFFERED; }
    ZAVI_OUTPUT_STATE *state() { return &mState.pub; }
    ZAVI_RESULT getNumDrivers(int32_t *count);

    // Copies the description and fills the state's services of the output itself; the creator
    // adds the plug-in memory and log services. Done once after construction.
    void attach(SystemI *system, const ZAVI_OUTPUT_DESCRIPTION_EX &description);

    OutputState mState = {};
    SystemI *mSystem = nullptr;
    ZAVI_SOUND_FORMAT mFormat = ZAVI_SOUND_FORMAT_PCM16;
    ZAVI_SPEAKERMODE mSpeakerMode = ZAVI_SPEAKERMODE_DEFAULT;
    int32_t mChannels = 0;
    // Speaker-arrangement bits from the back-end: 0x40 or 0x80 mark a 5.1 device with its surround
    // pair at the back.
    uint32_t mSpeakerArrangement = 0;
    // Interleaving of the device's channels, applied to every block (see swapSpeakerOrder).
    int32_t mChannelOrder = 0;
    int32_t mRate = 0;
    Thread mMixerThread;  // the engine's mixer in buffered mode
    Thread mPluginThread; // the plug-in's mixer loop
    // The plug-in's device list is current; cleared by the system on a device change.
    std::atomic<bool> mEnumerated{false};
    // Set by the plug-in from any of its threads; cleared when the driver starts again.
    std::atomic<bool> mResetRequested{false};
    bool mInitialized = false;
    // The init callback ran and close has not yet: close calls the plug-in once per init, also
    // after an init that failed half-way.
    bool mOpened = false;
    void *mRecordInfo = nullptr; // the recording being filled, on the mixing thread only
    ZAVI_OUTPUT_DESCRIPTION_EX mDescription = {};
};

// How the memory of an in-memory sample is laid out: its data, the guard of eight frames on
// either side (where loops are stitched) and the slack that aligns the data to 16 bytes.
struct SampleMemoryLayout
{
    uint32_t dataBytes = 0;  // the sample's bytes
    uint32_t guardBytes = 0; // eight frames; 0 for a compressed sample
    uint32_t allocBytes = 0; // dataBytes + 2 x (guardBytes + 8)
    bool separateLoopSave = false; // the guard does not fit the sample's own 8-byte save area
};

// The system's second output, which never plays and only makes the memory of software samples.
class OutputSoftware : public Output
{
public:
    OutputSoftware();
    // 67 without a system; the channel count is not used.
    virtual ZAVI_RESULT init(int32_t maxChannels);

    // The layout for a sample of waveFormat created with mode, in 64-bit arithmetic; 38 when it
    // does not fit 32 bits.
    static ZAVI_RESULT sampleMemoryLayout(ZAVI_MODE mode, const ZAVI_CODEC_WAVEFORMAT &waveFormat,
                                          SampleMemoryLayout *layout);

    // Makes the memory of a sample sound. The sample objects come with the sound code: until
    // then every request but a refused one fails with 66.
    ZAVI_RESULT createSample(ZAVI_MODE mode, const ZAVI_CODEC_WAVEFORMAT *waveFormat, Sample **sample);
};

// Bytes that frames frames of channels channels in format take (bytesPerSample), computed in 64
// bits; 38 when the result does not fit the 32-bit sizes that samples and blocks hold.
ZAVI_RESULT pcmByteLength(int32_t format, uint64_t frames, int32_t channels, uint32_t *bytes);

// The identity of a device from its endpoint id (UTF-16, low byte first): the 128-bit FNV-1a hash
// of its bytes, taken a pair at a time until a pair begins with a zero byte. The low 64 bits of
// the hash fill the first eight bytes, the high 64 bits the last eight, both little-endian.
void ZAVI_GUID_FROM_NAME(const char *src, ZAVI_GUID *guid);

// The engine's own output descriptions (public form), registered by the plug-in factory.
const ZAVI_OUTPUT_DESCRIPTION *NoSound_GetDescription();
const ZAVI_OUTPUT_DESCRIPTION *NoSoundNRT_GetDescription();
const ZAVI_OUTPUT_DESCRIPTION *WavWriter_GetDescription();
const ZAVI_OUTPUT_DESCRIPTION *WavWriterNRT_GetDescription();

// Default file of the WAV writers when init names none.
constexpr char kWavWriterDefaultFile[] = "zavioutput.wav";

} // namespace ZAVI

#endif
