// zavi_output_port.cpp: the output's side of ports. A port opens through the plug-in, which
// answers its rate, channels and format; its port head's ring then captures each mixed block,
// and the plug-in fetches the audio with copyport whenever its device wants it. A port at another
// rate reads through its own resampler, kept in step with the output's. In buffered mode the port
// audio of each output request is staged as the request reads the system ring, so that the port
// stays in step with the main output.
#include "zavi_outputi.h"

#include "../dsp/zavi_dsp_pcm.h"
#include "../dsp/zavi_dsp_porthead.h"
#include "../dsp/zavi_dsp_resampler.h"
#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_memory.h"
#include "../system/zavi_systemi.h"

#include <algorithm>
#include <cstring>

namespace ZAVI
{
namespace
{
// Callers in this file hold Lock::Ports around the lookup, so the port can't be closed while they
// use the pointer. The callback has no way to end the walk early, so the test on found keeps the
// first match and later ports leave it unchanged. The result is null when no open port has the id.
PortInfo *findPort(SystemI *system, int32_t id)
{
    PortInfo *found = nullptr;
    system->forEachPort([&](PortInfo *port) { found = (!found && port->open && port->id == id) ? port : found; });
    return found;
}

// Port heads and staging buffers hold floats whatever format the device asked for, so a frame of a
// 6-channel port is 24 bytes here even if the device takes PCM16.
uint32_t frameBytes(const PortInfo *port) { return uint32_t(port->channels) * sizeof(float); }
} // namespace

// Expects a port without a resampler or staging buffer, which is the state closePort leaves
// behind. The port head goes active last, once its channel count, resampler and staging are in
// place.
ZAVI_RESULT Output::openPort(PortInfo *port)
{
    if (!ZAVI_ASSERT(mDescription.base.openport) || !ZAVI_ASSERT(port) || !ZAVI_ASSERT(!port->resampler) ||
        !ZAVI_ASSERT(!port->stagingBuffer))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    const uint32_t blockLength = mSystem->mDSPBlockSize;
    const uint32_t blocks = uint32_t(mSystem->object3DBlocks());
    int id = -1;
    // The rate and format go in as suggestions that the plug-in may overwrite. Channels start at
    // 0, so a plug-in that leaves them unset is turned away by the range test below.
    int rate = mSystem->mOutputRate;
    int channels = 0;
    ZAVI_SOUND_FORMAT format = ZAVI_SOUND_FORMAT_PCMFLOAT;
    ZAVI_CHECK(mDescription.base.openport(state(), port->type, port->index, &id, &rate, &channels, &format));
    port->id = id;
    // Set before the plug-in's answers are checked, because closePort calls the plug-in's
    // closeport just for ports marked open.
    port->open = true;
    // From here a failure closes the port again.
    const auto fail = [&](ZAVI_RESULT failure) {
        closePort(port);
        return ZAVI_TRACE(failure);
    };
    if (channels < 1 || channels > ZAVI_MAX_CHANNEL_WIDTH || format < ZAVI_SOUND_FORMAT_PCM8 ||
        format > ZAVI_SOUND_FORMAT_PCMFLOAT || rate <= 0)
    {
        return fail(ZAVI_ERR_PLUGIN_ERROR);
    }
    port->channels = channels;
    port->format = format;
    ZAVI_RESULT result = port->portHead->setParameterInt(ZAVI_DSP_PORTHEAD_CHANNEL_COUNT, channels);
    if (result == ZAVI_OK)
    {
        result = port->portHead->setChannelFormat(0, channels, speakerModeFromChannels(channels));
    }
    // The resampler's input is the output's rate and its result the port's rate. It pulls its
    // input through copyPortResampleCallback, with the port itself as user data.
    if (result == ZAVI_OK && rate != mSystem->mOutputRate)
    {
        result = createStandaloneResampler(mSystem, blockLength, uint32_t(channels), copyPortResampleCallback, port,
                                           rate, float(mSystem->mOutputRate), &port->resampler);
        // Asks syncPortResamplers to line this resampler up with the output's own on its next
        // pass.
        port->resamplerSync = true;
    }
    if (result != ZAVI_OK)
    {
        return fail(result);
    }
    if (isBuffered())
    {
        // Room for a full set of blocks at the output's rate: 2 channels, blocks of 1024 and 4
        // blocks give 32768 bytes. The product is taken in 64 bits so that a size past 32 bits is
        // refused rather than cut short.
        const uint64_t bytes = uint64_t(channels) * blockLength * blocks * sizeof(float);
        port->stagingBuffer = bytes <= UINT32_MAX
                                  ? static_cast<uint8_t *>(globalPool()->calloc(uint32_t(bytes), __FILE__, __LINE__))
                                  : nullptr;
        if (!port->stagingBuffer)
        {
            return fail(ZAVI_ERR_OUT_OF_MEMORY);
        }
        port->stagingSizeBytes = uint32_t(bytes);
        // Both flags start set: stagePorts then stages silence until syncPortRings has aligned the
        // writes, and the reads are aligned after that.
        port->readSync = true;
        port->writeSync = true;
    }
    else
    {
        ZAVI_CHECK(ZAVI_PortHead_resetBuffer(port->portHead));
    }
    result = port->portHead->setActive(true, true);
    return result == ZAVI_OK ? ZAVI_OK : fail(result);
}

// Also serves as the clean-up for a half-opened port, so it goes through every step even after an
// error and returns the first one it met. The port head is deactivated before the buffers behind
// it are freed.
ZAVI_RESULT Output::closePort(PortInfo *port)
{
    if (!ZAVI_ASSERT(port))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    ZAVI_RESULT result = port->portHead->setActive(false, true);
    if (port->open && mDescription.base.closeport)
    {
        const ZAVI_RESULT closed = mDescription.base.closeport(state(), port->id);
        result = result == ZAVI_OK ? closed : result;
    }
    port->open = false;
    ZAVI_Memory_Free(port->stagingBuffer);
    port->stagingBuffer = nullptr;
    port->stagingSizeBytes = 0;
    port->stagingReadBytes = 0;
    port->stagingWriteBytes = 0;
    port->readSync = false;
    port->writeSync = false;
    if (DSPResampler *resampler = port->resampler)
    {
        // The pointer is cleared before the release, so the port no longer refers to the resampler
        // even if releasing it fails.
        port->resampler = nullptr;
        const ZAVI_RESULT released = releaseStandaloneResampler(resampler);
        result = result == ZAVI_OK ? released : result;
    }
    port->resamplerSync = false;
    return result == ZAVI_OK ? ZAVI_OK : ZAVI_TRACE(result);
}

// Length is in frames at the port's own rate. The audio comes from one of three places: the port's
// resampler, the staging buffer, or the port head's ring directly. It is gathered as float and
// converted at the end if the device wants another format.
ZAVI_RESULT Output::copyPort(int32_t portId, void *buffer, uint32_t length)
{
    SystemCritScope ports(mSystem, Lock::Ports);
    PortInfo *port = findPort(mSystem, portId);
    if (!port)
    {
        return ZAVI_ERR_BAD_HANDLE;
    }
    MixScratch scratch(&mSystem->mDSPLevelsPool);
    float *target = static_cast<float *>(buffer);
    if (port->format != ZAVI_SOUND_FORMAT_PCMFLOAT)
    {
        // The scratch buffer is allocated just for a non-float port. A float port is written
        // straight into the caller's buffer, and the null scratch pointer later tells the two
        // cases apart.
        ZAVI_CHECK(scratch.allocate(port->channels, length));
        target = scratch.get();
    }
    const uint32_t copyBytes = length * frameBytes(port);
    if (port->resampler)
    {
        int32_t channels = port->channels;
        // The amount staged is not compared with length here, since the two count at different
        // rates. With the output at 48000 Hz and the port at 24000 Hz, 512 frames asked for draw
        // about 1024 staged ones.
        ZAVI_CHECK(port->resampler->readInternal(target, &channels, length));
        if (port->stagingBuffer)
        {
            ZAVI_ASSERT(port->stagingReadBytes == port->stagingWriteBytes);
            // One call uses up one output request's worth of staging. Both offsets go back to 0 so
            // that the next stagePorts fills the buffer from its start.
            port->stagingReadBytes = 0;
            port->stagingWriteBytes = 0;
        }
    }
    else if (port->stagingBuffer)
    {
        // What was staged, silence for anything asked beyond it.
        ZAVI_ASSERT(copyBytes == port->stagingWriteBytes);
        const uint32_t staged = std::min(copyBytes, port->stagingWriteBytes);
        std::memcpy(target, port->stagingBuffer, staged);
        std::memset(reinterpret_cast<uint8_t *>(target) + staged, 0, copyBytes - staged);
        // The read offset needs no reset on this path, as it moves only in the resampler's
        // callback.
        port->stagingWriteBytes = 0;
    }
    else
    {
        ZAVI_CHECK(ZAVI_PortHead_readBuffer(port->portHead, target, length));
    }
    if (scratch.get())
    {
        ZAVI_CHECK(convertPCMFormat(buffer, target, port->format, ZAVI_SOUND_FORMAT_PCMFLOAT,
                                    uint32_t(port->channels) * length, 1, 1, false, 1.0f));
    }
    return ZAVI_OK;
}

// Feeds a port's resampler with audio at the output's rate, length being in frames. It runs inside
// copyPort's readInternal call, so that call's hold on Lock::Ports covers the port here too.
ZAVI_RESULT Output::copyPortResampleCallback(ZAVI_DSP_STATE *state, void *destination, void *unused,
                                             unsigned int *length, int *channels)
{
    (void)unused, (void)channels;
    void *userData = resamplerUserData(state);
    if (!userData)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    PortInfo *port = static_cast<PortInfo *>(userData);
    if (!port->stagingBuffer)
    {
        return ZAVI_PortHead_readBuffer(port->portHead, destination, *length);
    }
    const uint32_t copyBytes = *length * frameBytes(port);
    ZAVI_ASSERT(port->stagingReadBytes + copyBytes <= port->stagingWriteBytes);
    // The inner min keeps the unsigned subtraction from wrapping if the read offset were past the
    // write offset. With 4096 bytes staged, 3584 read and 1024 asked for, 512 are copied and the
    // other 512 become silence.
    const uint32_t staged =
        std::min(copyBytes, port->stagingWriteBytes - std::min(port->stagingReadBytes, port->stagingWriteBytes));
    std::memcpy(destination, port->stagingBuffer + port->stagingReadBytes, staged);
    std::memset(static_cast<uint8_t *>(destination) + staged, 0, copyBytes - staged);
    port->stagingReadBytes += staged;
    return ZAVI_OK;
}

// ---- Keeping ports in step with the main output ----

ZAVI_RESULT Output::stagePorts(uint32_t length)
{
    SystemCritScope ports(mSystem, Lock::Ports);
    ZAVI_RESULT result = ZAVI_OK;
    mSystem->forEachPort([&](PortInfo *port) {
        if (!port->open || !port->stagingBuffer)
        {
            return;
        }
        const uint32_t pull = length * frameBytes(port);
        if (port->stagingWriteBytes + pull > port->stagingSizeBytes)
        {
            assertFailed("info->mStagingBufferWriteBytes + pullBytes <= info->mStagingBufferSizeBytes", __FILE__,
                         __LINE__, "stagePorts");
            return;
        }
        uint8_t *at = port->stagingBuffer + port->stagingWriteBytes;
        if (port->writeSync)
        {
            // The mixer has not aligned the port head's ring yet: silence meanwhile.
            std::memset(at, 0, pull);
            // Silence was staged without taking anything from the port head's ring, so its read
            // position has fallen out of step and must be aligned again once the writes are.
            port->readSync = true;
        }
        else if (result == ZAVI_OK)
        {
            result = ZAVI_PortHead_readBuffer(port->portHead, at, length);
        }
        port->stagingWriteBytes += pull;
    });
    return result;
}

// The feeder aligns the reads (after the mixer aligned the writes), the mixer the writes.
void Output::syncPortRings(bool reads)
{
    SystemCritScope ports(mSystem, Lock::Ports);
    mSystem->forEachPort([&](PortInfo *port) {
        bool &flag = reads ? port->readSync : port->writeSync;
        // Reads wait while the writes are still unaligned, because aligning them first would tie
        // them to a ring whose write position is about to change.
        if (port->open && flag && !(reads && port->writeSync))
        {
            ZAVI_PortHead_lockBuffer(port->portHead, mSystem->mOutputRingBuffer, reads, !reads);
            flag = false;
        }
    });
}

void Output::syncPortResamplers()
{
    SystemCritScope ports(mSystem, Lock::Ports);
    mSystem->forEachPort([&](PortInfo *port) {
        if (port->open && port->resamplerSync)
        {
            if (port->resampler && mSystem->mOutputResampler)
            {
                port->resampler->synchronize(mSystem->mOutputResampler);
            }
            // Cleared even when the output has no resampler, as there is then nothing to line up
            // with.
            port->resamplerSync = false;
        }
    });
}

// Start and stop of the output open and close every attached port.
ZAVI_RESULT Output::openPorts()
{
    if (!mDescription.base.openport)
    {
        return ZAVI_OK;
    }
    // The lock spans the whole walk. A device thread calling copyPort takes the same lock, so it
    // can't find a port that is only half set up.
    SystemCritScope ports(mSystem, Lock::Ports);
    ZAVI_RESULT result = ZAVI_OK;
    mSystem->forEachPort([&](PortInfo *port) {
        // Ports that are already open are passed over, so a repeated call is harmless. After a
        // failure the rest are left unopened, while those opened earlier stay open.
        if (result == ZAVI_OK && !port->open)
        {
            result = openPort(port);
        }
    });
    return result == ZAVI_OK ? ZAVI_OK : ZAVI_TRACE(result);
}

ZAVI_RESULT Output::closePorts()
{
    SystemCritScope ports(mSystem, Lock::Ports);
    ZAVI_RESULT result = ZAVI_OK;
    mSystem->forEachPort([&](PortInfo *port) {
        if (result == ZAVI_OK && port->open)
        {
            result = closePort(port);
        }
    });
    return result == ZAVI_OK ? ZAVI_OK : ZAVI_TRACE(result);
}

} // namespace ZAVI
