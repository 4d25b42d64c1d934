// zavi_dsp_connectioni.cpp: the life cycle of a connection.
#include "zavi_dsp_connectioni.h"

namespace ZAVI
{
DSPConnectionI::DSPConnectionI()
{
    mInputListNode.setData(this);
    mOutputListNode.setData(this);
}

ZAVI_RESULT DSPConnectionI::init(SystemI *system, float volume)
{
    mSystem = system;
    mInputListNode.initNode();
    mOutputListNode.initNode();
    mInputListNode.setData(this);
    mOutputListNode.setData(this);
    mInputUnit = nullptr;
    mOutputUnit = nullptr;
    mVolume = mVolumeCurrent = mUserMix = volume;
    mFadeGain = mFadeGainTarget = 1.0f;
    mFlags = 0;
    mRampSamples = mFadeRampSamples = mRampRequest = mUserRampSamples = 0;
    mUserData = nullptr;
    return ZAVI_OK;
}

ZAVI_RESULT DSPConnectionI::reset(bool resetVolume, bool resetUserMix)
{
    if (resetVolume)
    {
        mVolume = 1.0f;
        mRampRequest = 0;
        if (resetUserMix)
        {
            mUserMix = 1.0f;
            mUserRampSamples = 0;
            mUserData = nullptr;
        }
    }
    mFadeGain = mFadeGainTarget = 1.0f;
    mFlags = 0;
    mRampSamples = mFadeRampSamples = mRampRequest = 0;
    mVolumeCurrent = mVolume;
    return ZAVI_OK;
}

void DSPConnectionI::disconnect()
{
    mInputUnit = nullptr;
    mOutputUnit = nullptr;
    mInputListNode.removeNode();
    mOutputListNode.removeNode();
}

ZAVI_RESULT DSPConnectionI::release()
{
    disconnect();
    mFlags = 0;
    return ZAVI_OK;
}

ZAVI_RESULT DSPConnectionI::copyFrom(const DSPConnectionI *source, bool withMatrices)
{
    mVolume = source->mVolume;
    mVolumeCurrent = source->mVolumeCurrent;
    mRampSamples = source->mRampSamples;
    mFadeRampSamples = source->mFadeRampSamples;
    mFadeGain = source->mFadeGain;
    mFadeGainTarget = source->mFadeGainTarget;
    return ZAVI_OK;
}

} // namespace ZAVI
