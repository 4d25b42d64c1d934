// One scenario through the public interface (a system with the profiler listening, a sound of
// every format the library plays, MIDI through a DLS bank, a net stream, background opens,
// channel and sound groups, every built-in unit and a convolution reverb with a response, a 3D
// reverb, mixing, geometry with occlusion, a sound released while it plays, release), run with
// each allocation refused in turn: every call answers with a result, nothing crashes, and once
// the system is released no block is left. The same scenario then runs inside one fixed block of
// memory.
#include "counting_allocator.h"
#include "profile_peer.h"
#include "robust_media.h"

#include "test_files.h"
#include "zavi.h"
#include "zavi_dsp_effects.h"
#include "zavi_os.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using zavi_test::CountingAllocator;

using zavi_test::Media;

// The files of every format, in a folder of the test's own, since the two tests run as processes
// side by side.
const char *gMediaFolder = "robust";

std::vector<Media> &allMedia()
{
    static std::vector<Media> media = [] {
        std::vector<Media> made =
            zavi_test::memoryMedia({{"wav", zavi_test::toneWav(2000, 2, 22050)}},
                                   {zavi_test::textMedia("m3u", "#EXTM3U\n#EXTINF:1,Artist - Title\ntone.wav\n")});
        const std::filesystem::path folder = zavi_test::workDir(gMediaFolder);
        const std::filesystem::path tone = folder / "tone.wav";
        zavi_test::writeFile(tone, made[0].bytes);
        zavi_test::writeFile(folder / "bank.dls", zavi_test::dlsBank());
        for (Media &file : zavi_test::toolMedia(tone))
        {
            made.push_back(std::move(file));
        }
        return made;
    }();
    return media;
}

// The bank that MIDI files play through, written beside the media.
std::string bankPath() { return (zavi_test::workDir(gMediaFolder) / "bank.dls").string(); }

// A loopback HTTP server that answers every request with the WAV tone, for the net stream.
class ToneServer
{
public:
    ToneServer()
    {
        mPort = peer::freePort();
        if (mPort == 0 || ZAVI_OS_Net_Listen(mPort, true, &mListener) != ZAVI_OK)
        {
            mPort = 0;
            return;
        }
        mThread = std::thread([this] { serve(); });
    }
    ~ToneServer()
    {
        mStop = true;
        if (mThread.joinable())
        {
            mThread.join();
        }
        ZAVI_OS_Net_Close(mListener);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(mPort) + "/tone.wav"; }
    bool running() const { return mPort != 0; }

private:
    void serve()
    {
        const std::vector<uint8_t> &wav = allMedia()[0].bytes;
        const std::string head =
            "HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " + std::to_string(wav.size()) + "\r\n\r\n";
        std::vector<uint8_t> answer(head.begin(), head.end());
        answer.insert(answer.end(), wav.begin(), wav.end());
        while (!mStop)
        {
            ZAVI_OS_SOCKET client = ZAVI_OS_INVALID_SOCKET;
            if (ZAVI_OS_Net_Accept(mListener, true, &client) != ZAVI_OK)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // The request ends at its empty line; the answer is sent whole, then the connection closed.
            std::string request;
            const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < give && !mStop)
            {
                char chunk[512];
                uint32_t got = 0;
                // A read that would block still says what it brought.
                ZAVI_OS_Net_Read(client, chunk, sizeof(chunk), &got);
                request.append(chunk, got);
                if (got == 0)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            for (size_t done = 0; done < answer.size() && std::chrono::steady_clock::now() < give && !mStop;)
            {
                uint32_t written = 0;
                ZAVI_OS_Net_Write(client, answer.data() + done, uint32_t(answer.size() - done), &written);
                if (written == 0)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                done += written;
            }
            ZAVI_OS_Net_Close(client);
        }
    }

    uint16_t mPort = 0;
    ZAVI_OS_SOCKET mListener = ZAVI_OS_INVALID_SOCKET;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

ToneServer &toneServer()
{
    static ToneServer server;
    return server;
}

// A decaying response of one channel, in the layout the convolution reverb takes: a 16-bit
// channel count, then the samples.
std::vector<uint8_t> impulseResponse()
{
    const std::vector<int16_t> samples = zavi_test::sineSamples(2048, 1, 37);
    std::vector<uint8_t> data = {1, 0};
    for (size_t i = 0; i < samples.size(); i++)
    {
        const int16_t value = int16_t(samples[i] * (2048 - int(i)) / 2048);
        data.push_back(uint8_t(uint16_t(value) & 0xFF));
        data.push_back(uint8_t(uint16_t(value) >> 8));
    }
    return data;
}

// Waits for a sound opened in the background to be ready or to fail; a bounded wait.
void awaitOpen(ZAVI_SYSTEM *system, ZAVI_SOUND *sound)
{
    for (int i = 0; i < 2000; i++)
    {
        ZAVI_OPENSTATE state = ZAVI_OPENSTATE_LOADING;
        if (ZAVI_Sound_GetOpenState(sound, &state, nullptr, nullptr, nullptr) != ZAVI_OK ||
            state == ZAVI_OPENSTATE_READY || state == ZAVI_OPENSTATE_ERROR)
        {
            return;
        }
        ZAVI_System_Update(system);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "a background open did not end";
}

ZAVI_RESULT ZAVI_CALL userRead(ZAVI_SOUND *, void *data, unsigned int length)
{
    std::memset(data, 0, length);
    return ZAVI_OK;
}

// The whole scenario. Any call may fail when an allocation is refused; what it made is released
// all the same, as a careful host would. Answers the number of sounds and units it made.
// What the scenario made: sounds opened, units made, and the other objects.
struct Made
{
    size_t sounds = 0;
    size_t units = 0;
    size_t others = 0;
};

// The whole scenario. Any call may fail when an allocation is refused; what it made is released
// all the same, as a careful host would.
Made scenario()
{
    Made made;
    ZAVI_SYSTEM *system = nullptr;
    if (ZAVI_System_Create(&system, ZAVI_VERSION) != ZAVI_OK)
    {
        return made;
    }
    ZAVI_ADVANCEDSETTINGS advanced;
    std::memset(&advanced, 0, sizeof(advanced));
    advanced.cbSize = sizeof(advanced);
    static const uint16_t profilePort = peer::freePort();
    advanced.profilePort = profilePort;
    // Without the output of its choice the host starts nothing: the one the system would pick
    // instead mixes on a thread of its own.
    if (ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT) == ZAVI_OK &&
        ZAVI_System_SetAdvancedSettings(system, &advanced) == ZAVI_OK &&
        ZAVI_System_Init(system, 32, ZAVI_INIT_CHANNEL_DISTANCEFILTER | ZAVI_INIT_PROFILE_ENABLE, nullptr) == ZAVI_OK)
    {
        const std::string bank = bankPath();
        std::vector<ZAVI_SOUND *> sounds;
        const auto open = [&](const char *name, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO &info) {
            info.cbsize = sizeof(info);
            info.dlsname = bank.c_str();
            ZAVI_SOUND *sound = nullptr;
            const ZAVI_RESULT result = ZAVI_System_CreateSound(system, name, mode, &info, &sound);
            if (result == ZAVI_OK && (mode & ZAVI_NONBLOCKING))
            {
                awaitOpen(system, sound);
            }
            if (sound)
            {
                sounds.push_back(sound);
            }
            return result == ZAVI_OK;
        };
        for (const Media &media : allMedia())
        {
            for (ZAVI_MODE mode : {ZAVI_CREATESAMPLE, ZAVI_CREATECOMPRESSEDSAMPLE, ZAVI_CREATESTREAM})
            {
                ZAVI_CREATESOUNDEXINFO info;
                std::memset(&info, 0, sizeof(info));
                info.length = unsigned(media.bytes.size());
                made.sounds +=
                    open(reinterpret_cast<const char *>(media.bytes.data()), mode | ZAVI_OPENMEMORY | ZAVI_3D, info);
            }
        }
        // Headerless PCM, a sound of the host's own callback, a net stream, and two opens in the
        // background: a sample and a song measured for its exact length.
        ZAVI_CREATESOUNDEXINFO info;
        std::memset(&info, 0, sizeof(info));
        info.numchannels = 1;
        info.defaultfrequency = 8000;
        info.format = ZAVI_SOUND_FORMAT_PCM16;
        info.length = 4000;
        info.pcmreadcallback = userRead;
        made.sounds += open(nullptr, ZAVI_OPENUSER | ZAVI_CREATESTREAM, info);
        const std::vector<uint8_t> &wav = allMedia()[0].bytes;
        info.pcmreadcallback = nullptr;
        info.length = unsigned(wav.size());
        made.sounds += open(reinterpret_cast<const char *>(wav.data()), ZAVI_OPENMEMORY | ZAVI_OPENRAW, info);
        ZAVI_CREATESOUNDEXINFO plain;
        std::memset(&plain, 0, sizeof(plain));
        if (toneServer().running())
        {
            made.sounds += open(toneServer().url().c_str(), ZAVI_CREATESTREAM, plain);
        }
        for (const char *kind : {"wav", "it"})
        {
            for (const Media &media : allMedia())
            {
                if (media.name == kind)
                {
                    plain.length = unsigned(media.bytes.size());
                    made.sounds +=
                        open(reinterpret_cast<const char *>(media.bytes.data()),
                             ZAVI_OPENMEMORY | ZAVI_NONBLOCKING | ZAVI_CREATESTREAM | ZAVI_EXACTLENGTH, plain);
                }
            }
        }

        // The sounds play in a group of their own, half of them in a sound group of two audible.
        ZAVI_CHANNELGROUP *master = nullptr;
        ZAVI_System_GetMasterChannelGroup(system, &master);
        ZAVI_CHANNELGROUP *group = nullptr;
        made.others += ZAVI_System_CreateChannelGroup(system, "group", &group) == ZAVI_OK;
        ZAVI_SOUNDGROUP *soundGroup = nullptr;
        if (ZAVI_System_CreateSoundGroup(system, "sounds", &soundGroup) == ZAVI_OK)
        {
            made.others++;
            ZAVI_SoundGroup_SetMaxAudible(soundGroup, 2);
        }
        for (size_t i = 0; i < sounds.size(); i++)
        {
            if (i % 2 == 0 && soundGroup)
            {
                ZAVI_Sound_SetSoundGroup(sounds[i], soundGroup);
            }
            ZAVI_CHANNEL *channel = nullptr;
            if (ZAVI_System_PlaySound(system, sounds[i], group, false, &channel) == ZAVI_OK)
            {
                const ZAVI_VECTOR position = {3.0f, 0.0f, 4.0f};
                ZAVI_Channel_Set3DAttributes(channel, &position, nullptr);
            }
        }
        std::vector<ZAVI_DSP *> units;
        std::vector<uint8_t> response = impulseResponse();
        for (int type = ZAVI_DSP_TYPE_MIXER; type < ZAVI_DSP_TYPE_MAX; type++)
        {
            ZAVI_DSP *unit = nullptr;
            if (ZAVI_System_CreateDSPByType(system, ZAVI_DSP_TYPE(type), &unit) == ZAVI_OK)
            {
                units.push_back(unit);
                if (type == ZAVI_DSP_TYPE_CONVOLUTIONREVERB)
                {
                    ZAVI_DSP_SetParameterData(unit, ZAVI_DSP_CONVOLUTION_REVERB_IMPULSE_RESPONSE, response.data(),
                                              unsigned(response.size()));
                }
                ZAVI_ChannelGroup_AddDSP(master, 1, unit);
            }
        }
        made.units = units.size();

        // A wall between the listener and the sounds, and a 3D reverb around the listener.
        ZAVI_GEOMETRY *geometry = nullptr;
        if (ZAVI_System_CreateGeometry(system, 4, 16, &geometry) == ZAVI_OK)
        {
            made.others++;
            const ZAVI_VECTOR wall[] = {{-10, -10, 2}, {10, -10, 2}, {10, 10, 2}, {-10, 10, 2}};
            ZAVI_Geometry_AddPolygon(geometry, 0.8f, 0.5f, true, 4, wall, nullptr);
        }
        const ZAVI_VECTOR listener = {0, 0, 0}, forward = {0, 0, 1}, up = {0, 1, 0};
        ZAVI_REVERB3D *reverb = nullptr;
        if (ZAVI_System_CreateReverb3D(system, &reverb) == ZAVI_OK)
        {
            made.others++;
            const ZAVI_REVERB_PROPERTIES hall = {1500, 20, 30, 5000, 80, 100, 100, 250, 0, 8000, 100, -6};
            ZAVI_Reverb3D_SetProperties(reverb, &hall);
            ZAVI_Reverb3D_Set3DAttributes(reverb, &listener, 1.0f, 20.0f);
        }
        ZAVI_System_Set3DListenerAttributes(system, 0, &listener, nullptr, &forward, &up);
        float direct = 0, reverbLevel = 0;
        const ZAVI_VECTOR source = {0, 0, 5};
        ZAVI_System_GetGeometryOcclusion(system, &listener, &source, &direct, &reverbLevel);
        for (int block = 0; block < 4; block++)
        {
            ZAVI_System_Update(system);
        }
        // One sound goes while it plays.
        if (!sounds.empty())
        {
            ZAVI_Sound_Release(sounds.front());
            sounds.erase(sounds.begin());
            ZAVI_System_Update(system);
        }

        ZAVI_ChannelGroup_Stop(master);
        for (ZAVI_DSP *unit : units)
        {
            ZAVI_ChannelGroup_RemoveDSP(master, unit);
            ZAVI_DSP_Release(unit);
        }
        for (ZAVI_SOUND *sound : sounds)
        {
            ZAVI_Sound_Release(sound);
        }
        ZAVI_SoundGroup_Release(soundGroup);
        ZAVI_ChannelGroup_Release(group);
        ZAVI_Reverb3D_Release(reverb);
        ZAVI_Geometry_Release(geometry);
    }
    EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
    return made;
}

uint64_t envNumber(const char *name, uint64_t fallback)
{
    const char *text = std::getenv(name);
    return text ? std::strtoull(text, nullptr, 10) : fallback;
}
} // namespace

TEST(AllocationFailures, EachRefusedAllocationGivesAResultAndLeavesNothing)
{
    ZAVI_Debug_Initialize(0, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr);
    allMedia();
    ASSERT_EQ(CountingAllocator::install(), ZAVI_OK);
    toneServer();
    CountingAllocator::start(0);
    // Every file opens in each of three modes but the four tracker songs, which are no compressed
    // samples; with them the five sounds of no file in memory (the host's own, headerless PCM, a
    // net stream, two background opens), a unit of every built-in kind, and the two groups, the
    // geometry and the 3D reverb.
    const size_t kinds = ZAVI_DSP_TYPE_MAX - ZAVI_DSP_TYPE_MIXER;
    const Made full = scenario();
    EXPECT_EQ(full.sounds, allMedia().size() * 3 - 4 + 5);
    EXPECT_EQ(full.units, kinds);
    EXPECT_EQ(full.others, 4u);
    const uint64_t requests = CountingAllocator::requests();
    ASSERT_EQ(CountingAllocator::live(), 0);
    std::printf("%zu files; the scenario makes %llu requests\n", allMedia().size(),
                static_cast<unsigned long long>(requests));

    // Every request in a full run (ZAVI_ROBUST_STRIDE=1); else every stride-th from a seeded start.
    const uint64_t stride = std::max<uint64_t>(1, envNumber("ZAVI_ROBUST_STRIDE", requests / 40));
    std::mt19937_64 random(envNumber("ZAVI_ROBUST_SEED", 1));
    for (uint64_t failAt = 1 + random() % stride; failAt <= requests; failAt += stride)
    {
        SCOPED_TRACE(failAt);
        CountingAllocator::start(failAt);
        scenario();
        ASSERT_EQ(CountingAllocator::live(), 0) << "blocks left with request " << failAt << " refused";
    }
    ASSERT_EQ(ZAVI_Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, ZAVI_MEMORY_ALL), ZAVI_OK);
}

TEST(FixedBlock, TheScenarioRunsInOneBlockOfMemory)
{
    ZAVI_Debug_Initialize(0, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr);
    gMediaFolder = "robust_fixed_block";
    allMedia();
    static std::vector<uint8_t> block(size_t(96) << 20);
    ASSERT_EQ(ZAVI_Memory_Initialize(block.data(), int(block.size()), nullptr, nullptr, nullptr, ZAVI_MEMORY_ALL),
              ZAVI_OK);
    // What stays after the first run is the process-wide handle table; a second run adds nothing.
    int after[2] = {0, 0}, peak = 0;
    for (int &current : after)
    {
        scenario();
        ASSERT_EQ(ZAVI_Memory_GetStats(&current, &peak, false), ZAVI_OK);
    }
    EXPECT_EQ(after[1], after[0]);
    EXPECT_GT(peak, 0);
    std::printf("peak %d bytes of the block\n", peak);
}
