// zavi_system_advanced.cpp: the advanced settings record, checked, completed with the values
// kept and copied in, and copied out within the size the host gives.
#include "zavi_system_advanced.h"

#include "zavi_system_reverbs.h"

#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_finite.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace ZAVI
{
namespace
{
constexpr char kClass[] = "SystemI";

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

// A record is given and its size is one that a call of this minimum takes; a size refused is logged.
bool acceptedRecord(const ZAVI_ADVANCEDSETTINGS *settings, int32_t minimum, const char *function)
{
    if (!settings)
    {
        return false;
    }
    if (!validSize(settings->cbSize, minimum))
    {
        ZAVI_LOG(ZAVI_DEBUG_ERROR, kClass, function,
                 "Advanced settings has invalid cbSize = %d. Must be set to sizeof(ZAVI_ADVANCEDSETTINGS).\n",
                 settings->cbSize);
        return false;
    }
    return true;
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

SystemAdvancedSettings::SystemAdvancedSettings()
{
    std::memset(&mAdvancedSettings, 0, sizeof(mAdvancedSettings));
    mAdvancedSettings.defaultDecodeBufferSize = 400;
    mAdvancedSettings.distanceFilterCenterFreq = 1500.0f;
    mAdvancedSettings.DSPBufferPoolSize = 8;
    mAdvancedSettings.resamplerMethod = ZAVI_DSP_RESAMPLER_LINEAR;
    mAdvancedSettings.maxConvolutionThreads = 3;
}

ZAVI_RESULT SystemAdvancedSettings::setAdvancedSettings(ZAVI_ADVANCEDSETTINGS *settings)
{
    if (!acceptedRecord(settings, kSetMinSize, "setAdvancedSettings"))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const int32_t size = settings->cbSize;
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

ZAVI_RESULT SystemAdvancedSettings::getAdvancedSettings(ZAVI_ADVANCEDSETTINGS *settings)
{
    if (!acceptedRecord(settings, kGetMinSize, "getAdvancedSettings"))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const int32_t size = settings->cbSize;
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
