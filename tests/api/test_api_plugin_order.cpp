// The engine's own plug-ins as a host enumerates them on a fresh system: outputs, codecs and DSP
// types in their fixed order, with handles handed out one after another in that order.
#include "api_fixture.h"
#include "zavi_dsp.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace
{
// The outputs that every platform has, after the platform's own device outputs.
constexpr std::array kEngineOutputs = {"ZAVI WavWriter Output", "ZAVI WavWriter Output - Non real-time",
                                       "ZAVI NoSound Output", "ZAVI NoSound Output - Non real-time"};
// Windows registers its two device outputs first; other platforms have none.
constexpr std::array kWindowsOutputs = {"ZAVI WASAPI Output", "ZAVI WinSonic Output"};

// Codecs by rising priority, which is also the order of their registration.
constexpr std::array kCodecs = {"ZAVI RUK Codec",
                                "ZAVI Wav Codec",
                                "ZAVI Ogg Vorbis Codec",
                                "ZAVI AIFF Codec",
                                "ZAVI FLAC Codec",
                                "ZAVI MOD Codec",
                                "ZAVI S3M Codec",
                                "ZAVI XM Codec",
                                "ZAVI IT Codec",
                                "ZAVI MIDI Codec",
                                "ZAVI DLS Codec",
                                "ZAVI MPEG Codec",
                                "ZAVI Playlist Reader Codec",
                                "ZAVI Raw Codec",
                                "ZAVI User Reader Codec"};
// DSP types in their order of registration, with the type each answers to.
struct DSPType
{
    ZAVI_DSP_TYPE type;
    const char *name;
};
constexpr std::array<DSPType, 32> kDSPTypes = {{
    {ZAVI_DSP_TYPE_OSCILLATOR, "ZAVI Oscillator"},
    {ZAVI_DSP_TYPE_THREE_EQ, "ZAVI 3-EQ"},
    {ZAVI_DSP_TYPE_LOWPASS, "ZAVI Lowpass"},
    {ZAVI_DSP_TYPE_ITLOWPASS, "ZAVI IT Lowpass"},
    {ZAVI_DSP_TYPE_LOWPASS_SIMPLE, "ZAVI Lowpass Simple"},
    {ZAVI_DSP_TYPE_HIGHPASS, "ZAVI Highpass"},
    {ZAVI_DSP_TYPE_HIGHPASS_SIMPLE, "ZAVI Highpass Simple"},
    {ZAVI_DSP_TYPE_ECHO, "ZAVI Echo"},
    {ZAVI_DSP_TYPE_DELAY, "ZAVI Delay"},
    {ZAVI_DSP_TYPE_FLANGE, "ZAVI Flange"},
    {ZAVI_DSP_TYPE_TREMOLO, "ZAVI Tremolo"},
    {ZAVI_DSP_TYPE_TRANSCEIVER, "ZAVI Transceiver"},
    {ZAVI_DSP_TYPE_DISTORTION, "ZAVI Distortion"},
    {ZAVI_DSP_TYPE_NORMALIZE, "ZAVI Normalize"},
    {ZAVI_DSP_TYPE_LIMITER, "ZAVI Limiter"},
    {ZAVI_DSP_TYPE_PARAMEQ, "ZAVI ParamEQ"},
    {ZAVI_DSP_TYPE_MULTIBAND_DYNAMICS, "ZAVI Multiband Dynamics"},
    {ZAVI_DSP_TYPE_MULTIBAND_EQ, "ZAVI Multiband Equalizer"},
    {ZAVI_DSP_TYPE_PITCHSHIFT, "ZAVI Pitch Shifter"},
    {ZAVI_DSP_TYPE_CHORUS, "ZAVI Chorus"},
    {ZAVI_DSP_TYPE_ITECHO, "ZAVI IT Echo"},
    {ZAVI_DSP_TYPE_COMPRESSOR, "ZAVI Compressor"},
    {ZAVI_DSP_TYPE_SFXREVERB, "ZAVI Reverb"},
    {ZAVI_DSP_TYPE_CONVOLUTIONREVERB, "ZAVI Convolution Reverb"},
    {ZAVI_DSP_TYPE_SEND, "ZAVI Send"},
    {ZAVI_DSP_TYPE_RETURN, "ZAVI Return"},
    {ZAVI_DSP_TYPE_FADER, "ZAVI Fader"},
    {ZAVI_DSP_TYPE_PAN, "ZAVI Pan"},
    {ZAVI_DSP_TYPE_FFT, "ZAVI FFT"},
    {ZAVI_DSP_TYPE_LOUDNESS_METER, "ZAVI Loudness Meter"},
    {ZAVI_DSP_TYPE_CHANNELMIX, "ZAVI Channel Mix"},
    {ZAVI_DSP_TYPE_OBJECTPAN, "ZAVI 3D Object Pan"},
}};

struct Plugin
{
    unsigned int handle;
    std::string name;
};

class PluginOrderTest : public ApiTest
{
protected:
    // Every plug-in of a kind in the order the system lists it, each described by its handle.
    std::vector<Plugin> list(ZAVI_PLUGINTYPE type)
    {
        int count = -1;
        EXPECT_EQ(cpp()->getNumPlugins(type, &count), ZAVI_OK);
        std::vector<Plugin> plugins;
        for (int index = 0; index < count; index++)
        {
            unsigned int handle = 0;
            EXPECT_EQ(cpp()->getPluginHandle(type, index, &handle), ZAVI_OK);
            ZAVI_PLUGINTYPE described = ZAVI_PLUGINTYPE_MAX;
            char name[64] = "";
            EXPECT_EQ(cpp()->getPluginInfo(handle, &described, name, sizeof(name), nullptr), ZAVI_OK);
            EXPECT_EQ(described, type) << name;
            plugins.push_back({handle, name});
        }
        return plugins;
    }

    static std::vector<std::string> names(const std::vector<Plugin> &plugins)
    {
        std::vector<std::string> result;
        for (const Plugin &plugin : plugins)
        {
            result.push_back(plugin.name);
        }
        return result;
    }

    // The handles of the listed plug-ins run on from first without a gap.
    static void expectHandlesFrom(unsigned int first, const std::vector<Plugin> &plugins)
    {
        for (size_t i = 0; i < plugins.size(); i++)
        {
            EXPECT_EQ(plugins[i].handle, first + i) << plugins[i].name;
        }
    }
};

template <size_t N> std::vector<std::string> strings(const std::array<const char *, N> &texts)
{
    return std::vector<std::string>(texts.begin(), texts.end());
}
} // namespace

TEST_F(PluginOrderTest, BuiltinsAreRegisteredInTheirOrderWithConsecutiveHandles)
{
    const std::vector<Plugin> outputs = list(ZAVI_PLUGINTYPE_OUTPUT);
    const std::vector<Plugin> codecs = list(ZAVI_PLUGINTYPE_CODEC);
    const std::vector<Plugin> dsps = list(ZAVI_PLUGINTYPE_DSP);

    std::vector<std::string> expectedOutputs = strings(kEngineOutputs);
    if (outputs.size() != kEngineOutputs.size())
    {
        const std::vector<std::string> windows = strings(kWindowsOutputs);
        expectedOutputs.insert(expectedOutputs.begin(), windows.begin(), windows.end());
    }
    EXPECT_EQ(names(outputs), expectedOutputs);

    EXPECT_EQ(names(codecs), std::vector<std::string>(kCodecs.begin(), kCodecs.end()));
    std::vector<std::string> expectedDSPs;
    for (const DSPType &dsp : kDSPTypes)
    {
        expectedDSPs.push_back(dsp.name);
    }
    EXPECT_EQ(names(dsps), expectedDSPs);

    // Outputs first from handle 1, then the codecs, then the DSP types: registration order.
    expectHandlesFrom(1, outputs);
    expectHandlesFrom(1 + unsigned(outputs.size()), codecs);
    expectHandlesFrom(1 + unsigned(outputs.size() + codecs.size()), dsps);
}

TEST_F(PluginOrderTest, EachDSPTypeIsDescribedUnderItsType)
{
    ASSERT_FALSE(list(ZAVI_PLUGINTYPE_DSP).empty()); // makes the factory, which the type table needs
    for (const DSPType &dsp : kDSPTypes)
    {
        const ZAVI_DSP_DESCRIPTION *description = nullptr;
        ASSERT_EQ(cpp()->getDSPInfoByType(dsp.type, &description), ZAVI_OK) << dsp.name;
        EXPECT_STREQ(description->name, dsp.name);
    }
}
