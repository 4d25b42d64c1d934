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

#include "../foundation/zavi_list.h"
#include "../foundation/zavi_memory.h"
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
class SoundI;
class DSPI;
class DSPResampler;
class DSPConnectionI;
class DownMix;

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
    // ZAVI_ERR_OUT_OF_MEMORY when the memory cannot be had or its size does not fit. Callers
    // release first.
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
    int32_t queuedFrames() const
    {
        return int32_t(mWriteCount.load(std::memory_order_acquire) - mReadCount.load(std::memory_order_acquire));
    }
    // True once more than blocks - 1 blocks are queued.
    bool holds(int32_t blocks) const { return queuedFrames() * mBytesPerSample > (blocks - 1) * mBlockBytes; }
    // True once the writer holds numBlocks blocks queued.
    bool full() const { return holds(mNumBlocks.load(std::memory_order_relaxed)); }
    // The block the next writePtrAdvance returns.
    uint8_t *writePtr() const { return mBuffer + size_t(mWritePos) * size_t(mBytesPerSample); }

    uint8_t *buffer() const { return mBuffer; }
    int32_t blockSize() const { return mBlockSize; }
    int32_t blockBytes() const { return mBlockBytes; }
    int32_t length() const { return mLength; }
    int32_t lengthBytes() const { return mLengthBytes; }
    int32_t bytesPerSample() const { return mBytesPerSample; }
    int32_t numBlocks() const { return mNumBlocks.load(std::memory_order_relaxed); }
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

// ---- Recording, ports and dynamic 3D objects ----

// Frames of one piece of a recording fill: the float buffers hold this many frames.
constexpr uint32_t kRecordPieceFrames = 2048;

// One recording: the part the output's record callbacks see, then the engine's own. The system
// fills id, guid and the sound's format, rate, channels and length before record_start replaces
// them with the device's.
struct RecordInfo : ZAVI_OUTPUT_RECORDINFO
{
    bool loop = false;
    // The recording ended (end of a one-shot, or a device failure); the next update stops it.
    bool stopped = false;
    uint32_t recordPosition = 0;       // next frame of the sound to write
    float *floatBuffer = nullptr;      // kRecordPieceFrames frames of the sound's channels
    SoundI *sound = nullptr;           // the target sample
    DSPResampler *resampler = nullptr; // when the device rate is not the sound's
    DownMix *downMix = nullptr;        // when the device channels are not the sound's
    float *downMixBuffer = nullptr;    // the downmixer's input, in device channels
    uint32_t downMixFrames = 0;        // frames that downMixBuffer holds
    // A fill moved the record position: the host's record callback is due, after the walk.
    bool positionMoved = false;
};

// One output port: the groups attached to a (type, index) feed its port head, whose ring the
// output drains through copyport. In the system's port list under Lock::Ports.
struct PortInfo
{
    LinkedListNode node;
    DSPI *portHead = nullptr;
    DSPResampler *resampler = nullptr; // when the port rate is not the mixer's
    uint8_t *stagingBuffer = nullptr;  // buffered outputs: port audio staged per output request
    ZAVI_PORT_INDEX index = ZAVI_PORT_INDEX_NONE;
    ZAVI_PORT_TYPE type = ZAVI_PORT_TYPE_MUSIC;
    int32_t id = -1;       // the plug-in's id
    uint32_t refCount = 0; // groups attached
    ZAVI_SOUND_FORMAT format = ZAVI_SOUND_FORMAT_PCMFLOAT;
    int32_t channels = 0;
    bool open = false; // the plug-in holds the port open
    uint32_t stagingWriteBytes = 0;
    uint32_t stagingReadBytes = 0;
    uint32_t stagingSizeBytes = 0;
    bool resamplerSync = false; // the port resampler must take the output resampler's position
    bool readSync = false;      // the port head's ring must take the system ring's read position
    bool writeSync = false;     // the port head's ring must take the system ring's write position
};

// The speaker gains an object carries for when it has to be mixed into the bed.
constexpr int32_t kObject3DSpeakers = 12;

// What an object panner writes for one DSP block.
struct Object3DMetadata
{
    bool valid = false;
    float gain = 0.0f;     // 0 to 1
    float spread = 0.0f;   // degrees, 0 to 360
    float priority = 0.0f; // 0 to 1, the smaller the more important
    float speakerGains[kObject3DSpeakers] = {};
    ZAVI_VECTOR position = {0.0f, 0.0f, 0.0f};
    float *buffer = nullptr; // one mono block
};

// One object panner's handle: a ring of metadata records, one per DSP block, and the connection
// through which it is mixed into the bed when the device renders no object for it.
struct Object3DHandle
{
    Object3DMetadata *metadata = nullptr; // one per DSP block
    DSPConnectionI *connection = nullptr;
    void *context = nullptr; // the device object, null while the output holds none
    int32_t index = 0;       // in the system's handle array
    bool finished = false;   // the panner let go of it
    float sortKey = 0.0f;    // its priority in the request, while the output sorts the handles
};

// ---- The output ----

// A float block of a request from the system's levels pool, freed at the end of the request.
class MixScratch
{
public:
    explicit MixScratch(MemPool *pool) : mPool(pool) {}
    ~MixScratch()
    {
        if (mFloats)
        {
            mPool->freeAligned(mFloats, __FILE__, __LINE__);
        }
    }
    MixScratch(const MixScratch &) = delete;
    MixScratch &operator=(const MixScratch &) = delete;

    // channels x frames floats and a few spare; ZAVI_ERR_OUT_OF_MEMORY when they cannot be had.
    ZAVI_RESULT allocate(int32_t channels, uint32_t frames)
    {
        const uint64_t floats = uint64_t(channels > 0 ? channels : 0) * frames + kSpareFloats;
        if (floats * sizeof(float) > UINT32_MAX)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        mFloats = static_cast<float *>(mPool->allocAligned(uint32_t(floats * sizeof(float)), kAlignment, __FILE__,
                                                           __LINE__, ZAVI_MEMORY_NORMAL, false));
        return mFloats ? ZAVI_OK : ZAVI_ERR_OUT_OF_MEMORY;
    }
    float *get() const { return mFloats; }

private:
    static constexpr uint32_t kAlignment = 16;
    static constexpr uint32_t kSpareFloats = 4;
    MemPool *mPool;
    float *mFloats = nullptr;
};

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

    // Calls the description's init with what the system wishes and checks what the device answered
    // (rate, speaker mode, format, channel count); a violation is ZAVI_ERR_INTERNAL_ERROR. On
    // success the format is stored and the output marked initialised.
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
    // The step before each block, run holding Lock::DSP, Lock::Prepare and Lock::Sources: the
    // graph is prepared for the block at tick from head (the master group's head, as the drain
    // found it), Lock::Prepare is left, then recordings and the block-prepared callback run.
    ZAVI_RESULT prepareMix(DSPI *head, uint32_t length, uint32_t tick, SystemCritScope &prepareLock);
    void runSysMixCallbacks(ZAVI_DSP_SYSMIX_STAGE stage);
    // The block's dynamic 3D objects: each handle's block goes to a device object, or into the
    // bed through its connection when the device has none for it.
    ZAVI_RESULT updateObject3D(float *target, int32_t channels, uint32_t length, uint32_t frames);

    // Recording (zavi_output_record.cpp): start and stop through the record callbacks, and the
    // fill of each mixed block, under Lock::Recording on the mixing thread.
    ZAVI_RESULT recordStart(RecordInfo *record);
    ZAVI_RESULT recordStop(RecordInfo *record);
    ZAVI_RESULT recordUpdate(RecordInfo *record);
    ZAVI_RESULT recordFill(RecordInfo *record, uint32_t deviceFrames);
    ZAVI_RESULT recordReadDriver(RecordInfo *record, float *destination, uint32_t frames);
    static ZAVI_RESULT recordResampleCallback(ZAVI_DSP_STATE *state, void *destination, void *unused,
                                              unsigned int *length, int *channels);

    // Ports (zavi_output_port.cpp), under Lock::Ports.
    ZAVI_RESULT openPort(PortInfo *port);
    ZAVI_RESULT closePort(PortInfo *port);
    ZAVI_RESULT copyPort(int32_t portId, void *buffer, uint32_t length);
    // Buffered mode: the port audio of one output request, in step with the system ring.
    ZAVI_RESULT stagePorts(uint32_t length);
    void syncPortRings(bool reads);
    void syncPortResamplers();
    ZAVI_RESULT openPorts();
    ZAVI_RESULT closePorts();
    static ZAVI_RESULT copyPortResampleCallback(ZAVI_DSP_STATE *state, void *destination, void *unused,
                                                unsigned int *length, int *channels);

    // The state record's services.
    static ZAVI_RESULT ZAVI_CALL readFromMixerCallback(ZAVI_OUTPUT_STATE *state, void *buffer, unsigned int length);
    static ZAVI_RESULT ZAVI_CALL copyPortCallback(ZAVI_OUTPUT_STATE *state, int portId, void *buffer,
                                                  unsigned int length);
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
    // Speaker-arrangement bits from the back-end: either of kArrangementBackSurround marks a 5.1
    // device with its surround pair at the back.
    static constexpr uint32_t kArrangementBackSurround = 0x40 | 0x80;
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
    RecordInfo *mRecordInfo = nullptr; // the recording being filled, on the mixing thread only
    ZAVI_OUTPUT_DESCRIPTION_EX mDescription = {};
};

// How the memory of an in-memory sample is laid out: its data, the guard of eight frames on
// either side (where loops are stitched) and the slack that aligns the data to 16 bytes.
struct SampleMemoryLayout
{
    uint32_t dataBytes = 0;        // the sample's bytes
    uint32_t guardBytes = 0;       // eight frames; 0 for a compressed sample
    uint32_t allocBytes = 0;       // dataBytes + 2 x (guardBytes + 8)
    bool separateLoopSave = false; // the guard does not fit the sample's own 8-byte save area
};

// The system's second output, which never plays and only makes the memory of software samples.
class OutputSoftware : public Output
{
public:
    OutputSoftware();
    // ZAVI_ERR_NO_INIT_OR_DRIVER without a system; the channel count is not used.
    virtual ZAVI_RESULT init(int32_t maxChannels);

    // The layout for a sample of waveFormat created with mode, in 64-bit arithmetic;
    // ZAVI_ERR_OUT_OF_MEMORY when it does not fit 32 bits.
    static ZAVI_RESULT sampleMemoryLayout(ZAVI_MODE mode, const ZAVI_CODEC_WAVEFORMAT &waveFormat,
                                          SampleMemoryLayout *layout);

    // Makes the memory of a sample sound in the sample handed in, else in a new one that a
    // failure frees again; without a wave format only the object is made.
    ZAVI_RESULT createSample(ZAVI_MODE mode, const ZAVI_CODEC_WAVEFORMAT *waveFormat, Sample **sample);
};

// A resampler outside the graph (the output's, a port's, a recording's): float frames of channels
// channels, read in blocks of blockLength source frames from readCallback, whose user data it
// holds; it produces outputRate frames for each sourceRate source frames. Made active; on failure
// nothing is left.
typedef ZAVI_RESULT (*StandaloneReadCallback)(ZAVI_DSP_STATE *state, void *destination, void *unused,
                                              unsigned int *length, int *channels);
ZAVI_RESULT createStandaloneResampler(SystemI *system, uint32_t blockLength, uint32_t channels,
                                      StandaloneReadCallback readCallback, void *userData, int32_t outputRate,
                                      float sourceRate, DSPResampler **resampler);
// Releases such a resampler and frees it; its memory goes even when the release fails.
ZAVI_RESULT releaseStandaloneResampler(DSPResampler *resampler);
// The user data that a read callback's resampler holds, null (after a failed assertion) without.
void *resamplerUserData(ZAVI_DSP_STATE *state);

// Bytes that frames frames of channels channels in format take (bytesPerSample), computed in 64
// bits; ZAVI_ERR_OUT_OF_MEMORY when the result does not fit the 32-bit sizes that samples and
// blocks hold.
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
