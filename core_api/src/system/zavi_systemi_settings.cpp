// zavi_systemi_settings.cpp: the host's configuration of a system. Stream buffers, file systems,
// the network and geometry settings work at any time; the mixer's format, its voice count and its
// block size shape init and are refused after it. The advanced settings record is checked,
// completed and copied here too. The choice of output and driver is in
// zavi_systemi_settings_output.cpp.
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

// ---- Advanced settings ----

namespace ZAVI
{
namespace
{
constexpr int32_t kSetMinSize = 88;
constexpr int32_t kGetMinSize = 52;
constexpr int32_t kRecordSize = int32_t(sizeof(ZAVI_ADVANCEDSETTINGS));
constexpr int32_t kMaxCodecs = 65535;
constexpr int32_t kMaxASIOChannels = 32;
constexpr uint32_t kMaxDSPBufferPoolSize = 65536;
constexpr uint32_t kMaxConvolutionThreads = 4;
constexpr uint32_t kMinDecodeBufferSize = 1;
constexpr uint32_t kMaxDecodeBufferSize = 30000;
constexpr float kDistanceFilterKeepBelow = 0.0001f;
constexpr float kMinDistanceFilterFreq = 10.0f;
constexpr float kMaxDistanceFilterFreq = 22050.0f;
constexpr float kVirtualVolumeOff = -1.0f;

static_assert(kRecordSize == 104, "the advanced settings record binds hosts built separately");
static_assert(offsetof(ZAVI_ADVANCEDSETTINGS, ASIOSpeakerList) == 48 &&
                  offsetof(ZAVI_ADVANCEDSETTINGS, randomSeed) == 88 &&
                  offsetof(ZAVI_ADVANCEDSETTINGS, maxConvolutionThreads) == 92 &&
                  offsetof(ZAVI_ADVANCEDSETTINGS, maxSpatialObjects) == 96,
              "offsets of the advanced settings record");

// Whether a field of bytes bytes at offset lies wholly inside the first size bytes of a record.
bool holds(int32_t size, size_t offset, size_t bytes) { return offset + bytes <= size_t(size); }

bool validSize(int32_t size, int32_t minimum) { return size >= minimum && size <= kRecordSize && size % 4 == 0; }

void logInvalidSize(const char *function, int32_t size)
{
    ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, function,
             "Advanced settings has invalid cbSize = %d. Must be set to sizeof(ZAVI_ADVANCEDSETTINGS).\n", size);
}

// Logs a stored setting that is not zero, with its own format.
template <class T> void logSetting(const char *format, T value)
{
    if (value != T(0))
    {
        ZAVI_LOG(ZAVI_DEBUG_LOG, kClass, "setAdvancedSettings", format, value);
    }
}

void logAdvancedSettings(const ZAVI_ADVANCEDSETTINGS &s)
{
    logSetting("mAdvancedSettings.cbSize                   = %d\n", s.cbSize);
    logSetting("mAdvancedSettings.maxMPEGCodecs            = %d\n", s.maxMPEGCodecs);
    logSetting("mAdvancedSettings.maxADPCMCodecs           = %d\n", s.maxADPCMCodecs);
    logSetting("mAdvancedSettings.maxXMACodecs             = %d\n", s.maxXMACodecs);
    logSetting("mAdvancedSettings.maxVorbisCodecs          = %d\n", s.maxVorbisCodecs);
    logSetting("mAdvancedSettings.maxAT9Codecs             = %d\n", s.maxAT9Codecs);
    logSetting("mAdvancedSettings.maxZADPCMCodecs          = %d\n", s.maxZADPCMCodecs);
    logSetting("mAdvancedSettings.ASIONumChannels          = %d\n", s.ASIONumChannels);
    if (s.ASIOSpeakerList)
    {
        for (int32_t i = 0; i < s.ASIONumChannels; i++)
        {
            ZAVI_LOG(ZAVI_DEBUG_LOG, kClass, "setAdvancedSettings",
                     "mAdvancedSettings.ASIOSpeakerList[%d]       = %d\n", i, int(s.ASIOSpeakerList[i]));
        }
    }
    logSetting("mAdvancedSettings.vol0virtualvol           = %f\n", double(s.vol0virtualvol));
    logSetting("mAdvancedSettings.defaultDecodeBufferSize  = %u\n", s.defaultDecodeBufferSize);
    logSetting("mAdvancedSettings.profilePort              = %hu\n", unsigned(s.profilePort));
    logSetting("mAdvancedSettings.geometryMaxFadeTime      = %u\n", s.geometryMaxFadeTime);
    logSetting("mAdvancedSettings.distanceFilterCenterFreq = %f\n", double(s.distanceFilterCenterFreq));
    logSetting("mAdvancedSettings.reverb3Dinstance         = %d\n", int(s.reverb3Dinstance));
    logSetting("mAdvancedSettings.DSPBufferPoolSize        = %d\n", int(s.DSPBufferPoolSize));
    logSetting("mAdvancedSettings.resamplerMethod          = %d\n", int(s.resamplerMethod));
    logSetting("mAdvancedSettings.randomSeed               = %u\n", s.randomSeed);
    logSetting("mAdvancedSettings.maxConvolutionThreads    = %d\n", int(s.maxConvolutionThreads));
    logSetting("mAdvancedSettings.maxOpusCodecs            = %d\n", s.maxOpusCodecs);
    logSetting("mAdvancedSettings.maxSpatialObjects        = %d\n", s.maxSpatialObjects);
}
} // namespace

ZAVI_RESULT SystemI::setAdvancedSettings(ZAVI_ADVANCEDSETTINGS *settings)
{
    if (!settings)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const int32_t size = settings->cbSize;
    if (!validSize(size, kSetMinSize))
    {
        logInvalidSize("setAdvancedSettings", size);
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Every field tested up to the resampler lies within the smallest record accepted; the two
    // after the random seed are read only when the host's record holds them.
    const bool hasConvolutionThreads =
        holds(size, offsetof(ZAVI_ADVANCEDSETTINGS, maxConvolutionThreads), sizeof(settings->maxConvolutionThreads));
    const bool hasSpatialObjects =
        holds(size, offsetof(ZAVI_ADVANCEDSETTINGS, maxSpatialObjects), sizeof(settings->maxSpatialObjects));

    for (int32_t codecs :
         {settings->maxMPEGCodecs, settings->maxADPCMCodecs, settings->maxXMACodecs, settings->maxVorbisCodecs,
          settings->maxAT9Codecs, settings->maxZADPCMCodecs, settings->maxOpusCodecs})
    {
        if (codecs < 0 || codecs > kMaxCodecs)
        {
            return ZAVI_ERR_BAD_PARAMETER;
        }
    }
    if (hasSpatialObjects && (settings->maxSpatialObjects < -1 || settings->maxSpatialObjects > kMaxCodecs))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (!isFinite(settings->vol0virtualvol))
    {
        return ZAVI_TRACE(ZAVI_ERR_BAD_FLOAT);
    }
    if (!(settings->distanceFilterCenterFreq >= kDistanceFilterKeepBelow))
    {
        settings->distanceFilterCenterFreq = mAdvancedSettings.distanceFilterCenterFreq;
    }
    else if (settings->distanceFilterCenterFreq < kMinDistanceFilterFreq ||
             settings->distanceFilterCenterFreq > kMaxDistanceFilterFreq)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const float virtualVolume = settings->vol0virtualvol;
    if ((virtualVolume != kVirtualVolumeOff && (virtualVolume < 0.0f || virtualVolume > 1.0f)) ||
        settings->ASIONumChannels > kMaxASIOChannels || settings->DSPBufferPoolSize >= kMaxDSPBufferPoolSize ||
        uint32_t(settings->resamplerMethod) >= uint32_t(ZAVI_DSP_RESAMPLER_MAX) ||
        settings->reverb3Dinstance >= uint32_t(kReverbInstances) ||
        (hasConvolutionThreads && settings->maxConvolutionThreads >= kMaxConvolutionThreads))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }

    if (settings->defaultDecodeBufferSize < kMinDecodeBufferSize ||
        settings->defaultDecodeBufferSize > kMaxDecodeBufferSize)
    {
        settings->defaultDecodeBufferSize = mAdvancedSettings.defaultDecodeBufferSize;
    }
    if (settings->DSPBufferPoolSize == 0)
    {
        settings->DSPBufferPoolSize = mAdvancedSettings.DSPBufferPoolSize;
    }
    if (settings->resamplerMethod == ZAVI_DSP_RESAMPLER_DEFAULT)
    {
        settings->resamplerMethod = mAdvancedSettings.resamplerMethod;
    }
    if (hasConvolutionThreads && settings->maxConvolutionThreads == 0)
    {
        settings->maxConvolutionThreads = mAdvancedSettings.maxConvolutionThreads;
    }

    std::memcpy(&mAdvancedSettings, settings, size_t(size));
    logAdvancedSettings(mAdvancedSettings);
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getAdvancedSettings(ZAVI_ADVANCEDSETTINGS *settings)
{
    if (!settings)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const int32_t size = settings->cbSize;
    if (!validSize(size, kGetMinSize))
    {
        logInvalidSize("getAdvancedSettings", size);
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (settings->ASIONumChannels > kMaxASIOChannels)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // The host keeps its own size and speaker list; of the list pointer only the bytes inside
    // its record are the host's to keep, so those are the bytes put back.
    ZAVI_ADVANCEDSETTINGS host;
    std::memcpy(&host, settings, size_t(size));
    std::memcpy(settings, &mAdvancedSettings, size_t(size));
    settings->cbSize = host.cbSize;
    constexpr size_t listOffset = offsetof(ZAVI_ADVANCEDSETTINGS, ASIOSpeakerList);
    const size_t listBytes = std::min(sizeof(host.ASIOSpeakerList), size_t(size) - listOffset);
    std::memcpy(reinterpret_cast<uint8_t *>(settings) + listOffset,
                reinterpret_cast<const uint8_t *>(&host) + listOffset, listBytes);
    return ZAVI_OK;
}

} // namespace ZAVI
