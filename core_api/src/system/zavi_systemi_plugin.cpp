// zavi_systemi_plugin.cpp: the system's plug-in factory with the engine's own outputs, codecs and
// DSP types registered in their fixed order, and the plug-in methods of the system.
#include "zavi_systemi.h"

#include "../codecs/zavi_codec_aiff.h"
#include "../codecs/zavi_codec_description.h"
#include "../codecs/zavi_codec_flac.h"
#include "../codecs/zavi_codec_mpeg.h"
#include "../codecs/zavi_codec_oggvorbis.h"
#include "../codecs/zavi_codec_playlist.h"
#include "../codecs/zavi_codec_raw.h"
#include "../codecs/zavi_codec_ruk5.h"
#include "../codecs/zavi_codec_wav.h"
#include "../dsp/zavi_dsp_fader.h"
#include "../dsp/zavi_dsp_routing.h"
#include "../dsp/zavi_dspi.h"
#include "../effects/zavi_effect_units.h"
#include "../foundation/zavi_debug.h"
#include "../foundation/zavi_os.h"
#include "../foundation/zavi_string.h"
#include "../music/zavi_codec_dls.h"
#include "../music/zavi_codec_it.h"
#include "../music/zavi_codec_midi.h"
#include "../music/zavi_codec_mod.h"
#include "../music/zavi_codec_s3m.h"
#include "../music/zavi_codec_xm.h"
#include "../output/zavi_outputi.h"
#include "zavi_plugin_factory.h"

#include <array>
#include <cstring>

namespace ZAVI
{
namespace
{
// One built-in plug-in: exactly one of its getters is set.
struct BuiltinPlugin
{
    // The getters default to null because registerBuiltin tells the kind of an entry by which of
    // them is set.
    const ZAVI_OUTPUT_DESCRIPTION *(*output)() = nullptr;
    // Read only for an output entry; the other kinds leave it at its default.
    ZAVI_OUTPUTTYPE outputType = ZAVI_OUTPUTTYPE_AUTODETECT;
    const CodecDescriptionEx *(*codec)() = nullptr;
    // Read only for a codec entry.
    uint32_t priority = 0;
    const DSPDescriptionEx *(*dsp)() = nullptr;
};

// The three entry helpers each fill one getter and the fields that go with it, which keeps the
// table to the one-getter rule without writing out the unused members.
constexpr BuiltinPlugin outputEntry(const ZAVI_OUTPUT_DESCRIPTION *(*get)(), ZAVI_OUTPUTTYPE type)
{
    BuiltinPlugin entry;
    entry.output = get;
    entry.outputType = type;
    return entry;
}
constexpr BuiltinPlugin codecEntry(const CodecDescriptionEx *(*get)(), uint32_t priority)
{
    BuiltinPlugin entry;
    entry.codec = get;
    entry.priority = priority;
    return entry;
}
constexpr BuiltinPlugin dspEntry(const DSPDescriptionEx *(*get)())
{
    BuiltinPlugin entry;
    entry.dsp = get;
    return entry;
}

// The engine's own plug-ins after the platform's device outputs, in registration order, which
// fixes their handles. Outputs: the WAV writers, then no sound. Codecs by rising priority:
// RUK 250, Wav 600, Ogg Vorbis 800, AIFF 1000, FLAC 1100, MOD 1200, S3M 1300, XM 1400, IT 1500,
// MIDI 1600, DLS 1700, MPEG 2400, Playlist 2450, Raw 2500, User Reader 2600. DSP types:
// Oscillator, 3-EQ, Lowpass, IT Lowpass, Lowpass Simple, Highpass, Highpass Simple, Echo, Delay,
// Flange, Tremolo, Transceiver, Distortion, Normalize, Limiter, ParamEQ, Multiband Dynamics
// (plain), Multiband Equalizer (plain), Pitch Shifter, Chorus, IT Echo, Compressor, Reverb,
// Convolution Reverb, Send, Return, Fader, Pan, FFT (plain), Loudness Meter, Channel Mix,
// 3D Object Pan. Each stands here, in its place, once its code exists.
const std::array kBuiltinPlugins = {
    outputEntry(WavWriter_GetDescription, ZAVI_OUTPUTTYPE_WAVWRITER),
    outputEntry(WavWriterNRT_GetDescription, ZAVI_OUTPUTTYPE_WAVWRITER_NRT),
    outputEntry(NoSound_GetDescription, ZAVI_OUTPUTTYPE_NOSOUND),
    outputEntry(NoSoundNRT_GetDescription, ZAVI_OUTPUTTYPE_NOSOUND_NRT),
    codecEntry(CodecRUK5::getDescriptionEx, 250),
    codecEntry(CodecWav::getDescriptionEx, 600),
    codecEntry(CodecOggVorbis::getDescriptionEx, 800),
    codecEntry(CodecAIFF::getDescriptionEx, 1000),
    codecEntry(CodecFLAC::getDescriptionEx, 1100),
    codecEntry(CodecMOD::getDescriptionEx, 1200),
    codecEntry(CodecS3M::getDescriptionEx, 1300),
    codecEntry(CodecXM::getDescriptionEx, 1400),
    codecEntry(CodecIT::getDescriptionEx, 1500),
    codecEntry(CodecMIDI::getDescriptionEx, 1600),
    codecEntry(CodecDLS::getDescriptionEx, 1700),
    codecEntry(CodecMPEG::getDescriptionEx, 2400),
    codecEntry(CodecPlaylist::getDescriptionEx, 2450),
    codecEntry(CodecRaw::getDescriptionEx, 2500),
    codecEntry(CodecUser::getDescriptionEx, 2600),
    dspEntry(DSPOscillator::getDescriptionEx),
    dspEntry(DSPThreeEQ::getDescriptionEx),
    dspEntry(DSPLowpass::getDescriptionEx),
    dspEntry(DSPITLowpass::getDescriptionEx),
    dspEntry(DSPLowpassSimple::getDescriptionEx),
    dspEntry(DSPHighpass::getDescriptionEx),
    dspEntry(DSPHighpassSimple::getDescriptionEx),
    dspEntry(DSPEcho::getDescriptionEx),
    dspEntry(DSPDelay::getDescriptionEx),
    dspEntry(DSPFlange::getDescriptionEx),
    dspEntry(DSPTremolo::getDescriptionEx),
    dspEntry(DSPTransceiver::getDescriptionEx),
    dspEntry(DSPDistortion::getDescriptionEx),
    dspEntry(DSPNormalize::getDescriptionEx),
    dspEntry(DSPLimiter::getDescriptionEx),
    dspEntry(DSPParamEQ::getDescriptionEx),
    dspEntry(ZAVI_MultibandDynamics_GetDescription),
    dspEntry(ZAVI_MultibandEQ_GetDescription),
    dspEntry(DSPPitchShift::getDescriptionEx),
    dspEntry(DSPChorus::getDescriptionEx),
    dspEntry(DSPITEcho::getDescriptionEx),
    dspEntry(DSPCompressor::getDescriptionEx),
    dspEntry(DSPSfxReverb::getDescriptionEx),
    dspEntry(DSPConvolutionReverb::getDescriptionEx),
    dspEntry(DSPSend::getDescriptionEx),
    dspEntry(DSPReturn::getDescriptionEx),
    dspEntry(DSPFader::getDescriptionEx),
    dspEntry(DSPPanner::getDescriptionEx),
    dspEntry(DSPFFT::getDescriptionEx),
    dspEntry(DSPLoudnessMeter::getDescriptionEx),
    dspEntry(DSPChannelMix::getDescriptionEx),
    dspEntry(DSPObjectPan_getDescriptionEx),
};

// Tests the output getter, then the codec getter, and calls the DSP getter without a test, so an
// entry with no getter set must not reach this. The handles given out are not kept: the position
// in the table decides them.
ZAVI_RESULT registerBuiltin(PluginFactory *factory, const BuiltinPlugin &entry)
{
    if (entry.output)
    {
        return factory->registerOutput(entry.output(), nullptr, nullptr, entry.outputType);
    }
    if (entry.codec)
    {
        return factory->registerCodecEx(entry.codec(), nullptr, entry.priority);
    }
    // The second argument is the host's plain description, which SystemI::registerDSP supplies; a
    // built-in type comes with its extended description alone.
    return factory->registerDSP(entry.dsp(), nullptr, nullptr);
}

// Callback for ZAVI_OS_Output_Register. The untyped pointer is the one createPluginFactory passes
// along with it, so the two must agree on its being a PluginFactory.
ZAVI_RESULT registerPlatformOutput(void *factory, const ZAVI_OUTPUT_DESCRIPTION_EX *description)
{
    return static_cast<PluginFactory *>(factory)->registerOutputInternal(description, nullptr);
}

// Releases a factory whose set-up failed, keeping the failure.
ZAVI_RESULT abandon(PluginFactory *factory, ZAVI_RESULT failure)
{
    const ZAVI_RESULT released = factory->release(false);
    ZAVI_TRACE(released);
    return ZAVI_TRACE(failure);
}
} // namespace

// Builds the factory in a local pointer and stores it in the system only when each step has
// succeeded. A failed attempt therefore leaves the members unchanged, and the next call starts
// afresh. With a factory already in place the call does nothing.
ZAVI_RESULT SystemI::createPluginFactory()
{
    if (mPluginFactory)
    {
        return ZAVI_OK;
    }
    PluginFactory *factory = ZAVI_NEW(PluginFactory);
    if (!factory)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    ZAVI_RESULT result = factory->init(this);
    if (result == ZAVI_OK)
    {
        // Brings in a path the host set before there was a factory; setPluginPath keeps it in
        // mPluginPath for this moment.
        result = factory->setPluginPath(mPluginPath);
    }
    if (result == ZAVI_OK)
    {
        // Must run before the loop over the built-in table: handles follow registration order, and
        // the platform's outputs come first.
        result = ZAVI_OS_Output_Register(registerPlatformOutput, factory);
    }
    for (const BuiltinPlugin &entry : kBuiltinPlugins)
    {
        // Tested before each entry, so a failure of the steps above skips the whole table and a
        // failure within it stops at that entry.
        if (result != ZAVI_OK)
        {
            break;
        }
        result = registerBuiltin(factory, entry);
    }
    if (result != ZAVI_OK)
    {
        return abandon(factory, result);
    }
    mCodecStateFunctions = PluginFactory::codecStateFunctions();
    mPluginFactory = factory;
    mPluginsRegistered = true;
    return ZAVI_OK;
}

// Having no factory counts as success, because release() calls this again after closeInternal has
// already let the factory go. If the factory's own release fails, pointer and flag stay set, so
// the system still refers to it.
ZAVI_RESULT SystemI::releasePluginFactory()
{
    if (!mPluginFactory)
    {
        return ZAVI_OK;
    }
    ZAVI_CHECK(mPluginFactory->release(true));
    mPluginFactory = nullptr;
    mPluginsRegistered = false;
    return ZAVI_OK;
}

// Creates the factory on first use, so the plug-in methods that come through here also work before
// init. After a close has released the factory, the next such call builds a new one from the
// platform outputs and the built-in table; what the host had registered itself must be registered
// again.
ZAVI_RESULT SystemI::pluginFactory(PluginFactory **factory)
{
    if (!mPluginsRegistered)
    {
        ZAVI_CHECK(createPluginFactory());
    }
    *factory = mPluginFactory;
    return ZAVI_OK;
}

// The factory is fetched before the type is looked at, so even a call with an unknown type can
// create it.
ZAVI_RESULT SystemI::getNumPlugins(ZAVI_PLUGINTYPE type, int32_t *count)
{
    if (!count)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    PluginFactory *factory = nullptr;
    ZAVI_CHECK(pluginFactory(&factory));
    switch (type)
    {
    case ZAVI_PLUGINTYPE_OUTPUT: return factory->getNumOutputs(count);
    case ZAVI_PLUGINTYPE_CODEC: return factory->getNumCodecs(count);
    case ZAVI_PLUGINTYPE_DSP: return factory->getNumDSPs(count);
    default: return ZAVI_ERR_BAD_PARAMETER;
    }
}

// The index counts within one type, from zero up to the number getNumPlugins reports for that
// type. The handle pointer is passed on without a check here.
ZAVI_RESULT SystemI::getPluginHandle(ZAVI_PLUGINTYPE type, int32_t index, uint32_t *handle)
{
    PluginFactory *factory = nullptr;
    ZAVI_CHECK(pluginFactory(&factory));
    switch (type)
    {
    case ZAVI_PLUGINTYPE_OUTPUT: return factory->getOutputHandle(index, handle);
    case ZAVI_PLUGINTYPE_CODEC: return factory->getCodecHandle(index, handle);
    case ZAVI_PLUGINTYPE_DSP: return factory->getDSPHandle(index, handle);
    default: return ZAVI_ERR_BAD_PARAMETER;
    }
}

// A handle does not tell its caller the kind of plug-in, so the three kinds are tried in turn. The
// results are gathered in locals and written only after a match, so an unknown handle leaves the
// caller's variables untouched. Each of the out pointers may be null.
ZAVI_RESULT SystemI::getPluginInfo(uint32_t handle, ZAVI_PLUGINTYPE *type, char *name, int32_t nameLength,
                                   uint32_t *version)
{
    PluginFactory *factory = nullptr;
    ZAVI_CHECK(pluginFactory(&factory));

    // Starts as the output type, which is why the first branch below does not set it.
    ZAVI_PLUGINTYPE foundType = ZAVI_PLUGINTYPE_OUTPUT;
    const char *foundName = nullptr;
    uint32_t foundVersion = 0;
    ZAVI_OUTPUT_DESCRIPTION_EX *output = nullptr;
    CodecDescriptionEx *codec = nullptr;
    DSPDescriptionEx *dsp = nullptr;
    if (factory->getOutput(handle, &output) == ZAVI_OK)
    {
        foundName = output->base.name;
        foundVersion = output->base.version;
    }
    else if (factory->getCodec(handle, &codec) == ZAVI_OK)
    {
        foundType = ZAVI_PLUGINTYPE_CODEC;
        foundName = codec->name;
        foundVersion = codec->version;
    }
    else if (factory->getDSP(handle, &dsp) == ZAVI_OK)
    {
        foundType = ZAVI_PLUGINTYPE_DSP;
        foundName = dsp->mDescription->name;
        foundVersion = dsp->mDescription->version;
    }
    else
    {
        // Reached when all three lookups failed, whatever their own codes were; those codes are
        // dropped.
        return ZAVI_ERR_PLUGIN_NOT_AVAILABLE;
    }
    if (type)
    {
        *type = foundType;
    }
    // A name buffer of zero or negative length is skipped like a null one, and the call still
    // succeeds.
    if (name && nameLength > 0)
    {
        // A description may lack a name; the literal then gives the copy a source that is not
        // null.
        ZAVI_strcpy_safe(name, foundName ? foundName : "", nameLength);
    }
    if (version)
    {
        *version = foundVersion;
    }
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getNumNestedPlugins(uint32_t handle, int32_t *count)
{
    PluginFactory *factory = nullptr;
    ZAVI_CHECK(pluginFactory(&factory));
    return factory->getNumNestedPlugins(handle, count);
}

ZAVI_RESULT SystemI::getNestedPlugin(uint32_t handle, int32_t index, uint32_t *nestedHandle)
{
    PluginFactory *factory = nullptr;
    ZAVI_CHECK(pluginFactory(&factory));
    return factory->getNestedPlugin(handle, index, nestedHandle);
}

ZAVI_RESULT SystemI::loadPlugin(const char *fileName, uint32_t *handle, uint32_t priority)
{
    PluginFactory *factory = nullptr;
    ZAVI_CHECK(pluginFactory(&factory));
    return factory->loadPlugin(fileName, handle, priority);
}

ZAVI_RESULT SystemI::unloadPlugin(uint32_t handle)
{
    PluginFactory *factory = nullptr;
    ZAVI_CHECK(pluginFactory(&factory));
    return factory->unloadPlugin(handle, false);
}

ZAVI_RESULT SystemI::registerCodec(const ZAVI_CODEC_DESCRIPTION *description, uint32_t *handle, uint32_t priority)
{
    if (!description)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Cleared before the factory is fetched, so the caller finds zero if that fails. A null
    // description returns earlier and leaves the handle as it was.
    if (handle)
    {
        *handle = 0;
    }
    PluginFactory *factory = nullptr;
    ZAVI_CHECK(pluginFactory(&factory));
    return factory->registerCodec(description, handle, priority);
}

// Walks all registered DSP types, the built-in ones included, before adding the host's. A failing
// lookup on the way ends the registration too.
ZAVI_RESULT SystemI::registerDSP(const ZAVI_DSP_DESCRIPTION *description, uint32_t *handle)
{
    if (!description)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    if (handle)
    {
        *handle = 0;
    }
    PluginFactory *factory = nullptr;
    ZAVI_CHECK(pluginFactory(&factory));

    // A second type of the same name would be ambiguous to hosts that look types up by name.
    int32_t count = 0;
    ZAVI_CHECK(factory->getNumDSPs(&count));
    for (int32_t i = 0; i < count; i++)
    {
        uint32_t registered = 0;
        DSPDescriptionEx *wrapper = nullptr;
        ZAVI_CHECK(factory->getDSPHandle(i, &registered));
        ZAVI_CHECK(factory->getDSP(registered, &wrapper));
        // The comparison is case-sensitive and ends at the terminator or at the size of the name
        // field, so "Echo" and "echo" count as two names.
        if (std::strncmp(wrapper->mDescription->name, description->name, sizeof(description->name)) == 0)
        {
            // A duplicate name is reported with this code, and the handle cleared above stays
            // zero.
            return ZAVI_ERR_DSP_IN_NETWORK;
        }
    }
    // The wrapper lives only until this method returns, so registerDSP has to take what it needs
    // from it during the call. The object size is that of a plain DSPI, as a host type has no
    // engine class of its own.
    DSPDescriptionEx wrapper;
    wrapper.mObjectSize = sizeof(DSPI);
    return factory->registerDSP(&wrapper, description, handle);
}

ZAVI_RESULT SystemI::registerOutput(const ZAVI_OUTPUT_DESCRIPTION *description, uint32_t *handle)
{
    PluginFactory *factory = nullptr;
    ZAVI_CHECK(pluginFactory(&factory));
    // Outputs from the host all carry the user type, so they cannot be told apart by type, only by
    // handle.
    return factory->registerOutput(description, handle, nullptr, ZAVI_OUTPUTTYPE_USER);
}

ZAVI_RESULT SystemI::setPluginPath(const char *path)
{
    // Leaves room for the terminator: were the length 8, a path of 7 characters would fit and one
    // of 8 be refused. The bounded count does not read past the limit on an overlong path.
    if (!path || ZAVI_strnlen(path, size_t(kPluginPathLength)) >= size_t(kPluginPathLength))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ZAVI_strcpy_safe(mPluginPath, path, kPluginPathLength);
    // An existing factory gets the path at once; otherwise createPluginFactory hands it over
    // later. The system's copy is already changed if the factory then reports an error.
    return mPluginFactory ? mPluginFactory->setPluginPath(mPluginPath) : ZAVI_OK;
}

ZAVI_RESULT SystemI::getDSPInfoByPlugin(uint32_t handle, const ZAVI_DSP_DESCRIPTION **description)
{
    if (!description)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Unlike the methods that go through pluginFactory, the two description queries do not create
    // a factory; without one they fail.
    if (!mPluginFactory)
    {
        return ZAVI_ERR_NO_INIT_OR_DRIVER;
    }
    DSPDescriptionEx *wrapper = nullptr;
    *description = nullptr;
    // The caller's pointer is null by now, so a failed lookup leaves it null. On success it gets
    // the pointer held by the factory's wrapper, not a copy, and should not be used beyond the
    // factory's life.
    ZAVI_CHECK(mPluginFactory->getDSP(handle, &wrapper));
    *description = wrapper->mDescription;
    return ZAVI_OK;
}

ZAVI_RESULT SystemI::getDSPInfoByType(ZAVI_DSP_TYPE type, const ZAVI_DSP_DESCRIPTION **description)
{
    // Checked before the argument here, so without a factory even a null description gives this
    // error.
    if (!mPluginFactory)
    {
        return ZAVI_ERR_NO_INIT_OR_DRIVER;
    }
    if (!description)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    *description = nullptr;
    // Both bounds are exclusive: the mixer type and the end marker are refused along with what
    // lies outside them.
    if (type <= ZAVI_DSP_TYPE_MIXER || type >= ZAVI_DSP_TYPE_MAX)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    DSPDescriptionEx *wrapper = nullptr;
    ZAVI_CHECK(mPluginFactory->getDSPByType(type, &wrapper));
    *description = wrapper->mDescription;
    return ZAVI_OK;
}

} // namespace ZAVI
