// zavi_systemi_settings.cpp: the host's configuration of a system. Stream buffers, file systems,
// the network and geometry settings work at any time; the mixer's format, its voice count and its
// block size shape init and are refused after it. The choice of output and driver is in
// zavi_systemi_settings_output.cpp, the advanced settings record in zavi_system_advanced.cpp.
#include "zavi_systemi.h"

#include "../dsp/zavi_dspi.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_finite.h"
#include "../sound/zavi_net.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ZAVI
{
namespace
{
constexpr char kClass[] = "SystemI";

constexpr int32_t kMinRate = 8000;
constexpr int32_t kMaxRate = 192000;
constexpr int32_t kMaxRawSpeakers = 32;
constexpr int32_t kMinDSPBlocks = 2;
constexpr uint32_t kDSPBlockAlign = 4;
// Block length times block count must stay below this.
constexpr uint64_t kDSPBufferLimit = 0x80000000u;
} // namespace

// ---- Mixer format, voices and blocks ----

ZAVI_RESULT SystemI::setSoftwareFormat(int32_t rate, ZAVI_SPEAKERMODE speakerMode, int32_t rawSpeakers)
{
    if (mInitialized)
    {
        return ZAVI_ERR_AFTER_INIT;
    }
    const int32_t mode = speakerMode;
    if ((rate != 0 && (rate < kMinRate || rate > kMaxRate)) || mode < ZAVI_SPEAKERMODE_DEFAULT ||
        mode >= ZAVI_SPEAKERMODE_MAX || rawSpeakers < 0 || (mode == ZAVI_SPEAKERMODE_RAW && rawSpeakers == 0))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (rawSpeakers > kMaxRawSpeakers)
    {
        return ZAVI_ERR_TOO_MANY_INPUT_CHANNELS;
    }
    if (rate != 0)
    {
        mOutputRate = rate;
    }
    mSpeakerMode = speakerMode;
    // Mode 0 has no count until init resolves it against the output.
    mSpeakerModeChannels = mode == ZAVI_SPEAKERMODE_RAW ? rawSpeakers : channelsFromSpeakerMode(mode);
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::setSoftwareChannels(int32_t count)
{
    if (count < 0)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (mInitialized)
    {
        return ZAVI_ERR_AFTER_INIT;
    }
    mNumSoftwareChannels = count;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getSoftwareChannels(int32_t *count)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *count = mNumSoftwareChannels;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::setDSPBufferSize(uint32_t blockLength, int32_t blockCount)
{
    if (mInitialized)
    {
        return ZAVI_ERR_AFTER_INIT;
    }
    if (blockLength == 0 || blockCount < kMinDSPBlocks)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // The limit applies to the length actually used, so the total is tested after rounding and
    // in 64 bits, where neither step can wrap.
    const uint64_t used = (uint64_t(blockLength) + kDSPBlockAlign - 1) & ~uint64_t(kDSPBlockAlign - 1);
    const uint64_t total = used * uint64_t(blockCount);
    if (total >= kDSPBufferLimit)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (used != blockLength)
    {
        ZAVI_LOG(ZAVI_DEBUG_WARNING, kClass, "setDSPBufferSize",
                 "Requested DSP buffer size %d is not a multiple of 4, using buffer size %d instead.\n",
                 int(blockLength), int(used));
    }
    mDSPBlockSize = uint32_t(used);
    mDSPBufferSize = uint32_t(total);
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getDSPBufferSize(uint32_t *blockLength, int32_t *blockCount)
{
    if (blockLength)
    {
        *blockLength = mDSPBlockSize;
    }
    if (blockCount)
    {
        *blockCount = int32_t(mDSPBufferSize / mDSPBlockSize);
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::setStreamBufferSize(uint32_t size, ZAVI_TIMEUNIT unit)
{
    const bool knownUnit = unit == ZAVI_TIMEUNIT_MS || unit == ZAVI_TIMEUNIT_PCM || unit == ZAVI_TIMEUNIT_PCMBYTES ||
                           unit == ZAVI_TIMEUNIT_RAWBYTES;
    if (size == 0 || !knownUnit)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    mStreamBufferSize = size;
    mStreamBufferUnit = unit;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getStreamBufferSize(uint32_t *size, ZAVI_TIMEUNIT *unit)
{
    if (size)
    {
        *size = mStreamBufferSize;
    }
    if (unit)
    {
        *unit = mStreamBufferUnit;
    }
    return ZAVI_OK;
}

// ---- Files, network, geometry ----

ZAVI_RESULT SystemI::setFileSystem(ZAVI_FILE_OPEN_CALLBACK open, ZAVI_FILE_CLOSE_CALLBACK close,
                                   ZAVI_FILE_READ_CALLBACK read, ZAVI_FILE_SEEK_CALLBACK seek,
                                   ZAVI_FILE_ASYNCREAD_CALLBACK asyncRead, ZAVI_FILE_ASYNCCANCEL_CALLBACK asyncCancel,
                                   int32_t blockAlign)
{
    // A set that could not serve a read is no file system at all: files then go to the OS.
    const bool complete = open && close && ((asyncRead && asyncCancel) || (read && seek));
    mFiles.fileSystem = complete ? FileCallbacks{open, close, read, seek, asyncRead, asyncCancel} : FileCallbacks{};
    if (blockAlign >= 0)
    {
        mFileBufferSize = blockAlign;
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::attachFileSystem(ZAVI_FILE_OPEN_CALLBACK open, ZAVI_FILE_CLOSE_CALLBACK close,
                                      ZAVI_FILE_READ_CALLBACK read, ZAVI_FILE_SEEK_CALLBACK seek)
{
    mFiles.observers = FileCallbacks{open, close, read, seek, nullptr, nullptr};
    return ZAVI_OK;
}

// The network settings belong to the process, not to a system.
ZAVI_RESULT SystemI::setNetworkProxy(const char *proxy) { return ZAVI_Net_SetProxy(proxy); }
ZAVI_RESULT SystemI::getNetworkProxy(char *proxy, int32_t size) { return ZAVI_Net_GetProxy(proxy, size); }
ZAVI_RESULT SystemI::setNetworkTimeout(int32_t milliseconds) { return ZAVI_Net_SetTimeout(milliseconds); }
ZAVI_RESULT SystemI::getNetworkTimeout(int32_t *milliseconds) { return ZAVI_Net_GetTimeout(milliseconds); }

ZAVI_RESULT SystemI::setGeometrySettings(float maxWorldSize)
{
    if (!isFinite(maxWorldSize))
    {
        return ZAVI_ERR_BAD_FLOAT;
    }
    if (maxWorldSize <= 0.0f)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_CHECK(setGeometryWorldSize(maxWorldSize));
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getGeometrySettings(float *maxWorldSize)
{
    if (!maxWorldSize)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_CHECK(getGeometryWorldSize(maxWorldSize));
    return ZAVI_OK;
}

} // namespace ZAVI
