// zavi_systemi_services.cpp: what init, close and update ask of subsystems that are not built
// yet. Each step does what can be done while none of their objects can exist; a request that
// would need one fails with ZAVI_ERR_NOT_IMPLEMENTED rather than pretend.
#include "zavi_systemi.h"

#include "../codecs/zavi_codec_mpeg.h"
#include "../codecs/zavi_codec_raw.h"
#include "../codecs/zavi_codec_rukvorbis.h"
#include "../codecs/zavi_codec_wav.h"
#include "../codecs/zavi_codec_zadpcm.h"
#include "../dsp/zavi_dsp_codecpool.h"
#include "../dsp/zavi_dsp_fader.h"
#include "../dsp/zavi_dspi.h"
#include "../profiler/zavi_profile.h"
#include "../profiler/zavi_profile_dsp.h"
#include "../profiler/zavi_profile_remotefile.h"
#include "../profiler/zavi_profile_stats.h"

namespace ZAVI
{
namespace
{
constexpr int32_t kReturnMapBuckets = 64;
} // namespace

// The listening profiler with its three modules; a failure is undone by the close of the
// failed init.
ZAVI_RESULT SystemI::startProfiler()
{
    ZAVI_CHECK(Profile::create(&mProfile, true, mAdvancedSettings.profilePort));
    ZAVI_CHECK(ProfileRemoteFile::create(mProfile));
    ZAVI_CHECK(ProfileDsp::create(mProfile, this, &mProfileDsp));
    ZAVI_CHECK(ProfileStats::create(mProfile, this));
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::stopProfiler()
{
    if (!mProfile)
    {
        return ZAVI_OK;
    }
    const ZAVI_RESULT result = mProfile->release();
    mProfile = nullptr;
    mProfileDsp = nullptr;
    return ZAVI_TRACE(result);
}

ZAVI_RESULT SystemI::updateProfiler() { return mProfile ? mProfile->update() : ZAVI_OK; }

ZAVI_RESULT SystemI::initReturnMap()
{
    if (mReturnIDs.bucketCount() != 0)
    {
        assertFailed("mBuckets.count() == 0", __FILE__, __LINE__, "initReturnMap");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    ZAVI_CHECK(mReturnIDs.reserve(kReturnMapBuckets));
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::closeGeometry()
{
    mGeometryMgr.close();
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::clearGeometryChanged()
{
    mGeometryMgr.clearChanged();
    return ZAVI_OK;
}

} // namespace ZAVI

// ---- Fader ----

namespace ZAVI
{
const DSPDescriptionEx *SystemI::groupFaderDescription() const { return DSPFader::getDescriptionEx(); }
} // namespace ZAVI

// ---- Graph pools, down-mixer, codec pools, factory, reverbs, speaker set-up ----

namespace ZAVI
{
const CodecDescriptionEx *SystemI::poolCodec(int32_t kind)
{
    switch (kind)
    {
    case kCodecPoolADPCM: return CodecWav::getDescriptionEx();
    case kCodecPoolMPEG: return CodecMPEG::getDescriptionEx();
    case kCodecPoolVorbis: return CodecVorbis::getDescriptionEx();
    case kCodecPoolZADPCM: return CodecZADPCM::getDescriptionEx();
    default: return nullptr;
    }
}

const CodecDescriptionEx *SystemI::bankDecoderCodec(int32_t kind)
{
    const CodecDescriptionEx *pooled = poolCodec(kind);
    return pooled ? pooled : CodecRaw::getDescriptionEx();
}

ZAVI_RESULT SystemI::initSpeakerLayouts()
{
    for (int32_t mode = ZAVI_SPEAKERMODE_RAW; mode < ZAVI_SPEAKERMODE_MAX; mode++)
    {
        int32_t count = 0;
        const PanChannelType *types = nullptr;
        const float *angles = nullptr;
        speakerConfiguration(ZAVI_SPEAKERMODE(mode), &count, &types, &angles, nullptr);
        ZAVI_CHECK(mSpeakerLayouts[mode - ZAVI_SPEAKERMODE_RAW].init(count, types, angles));
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::releaseSpeakerLayouts()
{
    for (PanLayout &layout : mSpeakerLayouts)
    {
        layout.release();
    }
    return ZAVI_OK;
}

} // namespace ZAVI
