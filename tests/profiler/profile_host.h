// A system with the profiler listening on a free port, mixing one block per update on the
// non-real-time output, and the files the remote-file tests serve.
#ifndef ZAVI_TEST_PROFILE_HOST_H
#define ZAVI_TEST_PROFILE_HOST_H

#include "profile_peer.h"
#include "profiler/zavi_profile.h"
#include "system/zavi_systemi.h"
#include "zavi.h"
#include "zavi_dsp.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host
{
constexpr unsigned kBlock = 256;
constexpr int kRate = 48000;
constexpr int kMaxChannels = 32;
// No update may take this long, whatever a peer does.
constexpr auto kUpdateBound = std::chrono::seconds(2);

// A call into the system that does not return cannot be failed from its own thread: the watchdog
// names it and ends the test program, rather than leaving it to the test runner's time-out.
constexpr auto kHangBound = std::chrono::seconds(60);

class Watchdog
{
public:
    static Watchdog &instance()
    {
        static Watchdog watchdog;
        return watchdog;
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> hold(mMutex);
            mStopping = true;
        }
        mChanged.notify_all();
        mThread.join();
    }

    // Watches one call for the scope.
    class Scope
    {
    public:
        explicit Scope(const char *call) { instance().watch(call); }
        ~Scope() { instance().watch(nullptr); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
    };

private:
    Watchdog() : mThread([this] { run(); }) {}

    void watch(const char *call)
    {
        {
            std::lock_guard<std::mutex> hold(mMutex);
            mCall = call;
            mDeadline = peer::Clock::now() + kHangBound;
        }
        mChanged.notify_all();
    }

    void run()
    {
        std::unique_lock<std::mutex> hold(mMutex);
        while (!mStopping)
        {
            if (!mCall)
            {
                mChanged.wait(hold);
                continue;
            }
            const char *call = mCall;
            if (mChanged.wait_until(hold, mDeadline) == std::cv_status::timeout && mCall == call && !mStopping)
            {
                const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
                std::fprintf(stderr, "%s has not returned within %lld s in %s.%s: ending the tests\n", call,
                             static_cast<long long>(kHangBound.count()), test ? test->test_suite_name() : "?",
                             test ? test->name() : "?");
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    const char *mCall = nullptr;
    peer::Clock::time_point mDeadline{};
    bool mStopping = false;
    std::thread mThread;
};

// A mono 16-bit WAV of a ramp that wraps: its PCM bytes follow from the frame numbers alone.
inline std::vector<uint8_t> rampPCM(uint32_t frames)
{
    std::vector<uint8_t> pcm(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; i++)
    {
        const uint16_t value = uint16_t(i * 37u);
        pcm[2 * i] = uint8_t(value);
        pcm[2 * i + 1] = uint8_t(value >> 8);
    }
    return pcm;
}

inline std::vector<uint8_t> wavFile(const std::vector<uint8_t> &pcm)
{
    constexpr size_t kHeader = 44;
    std::vector<uint8_t> file(kHeader + pcm.size(), 0);
    auto put16 = [&](size_t at, uint16_t v) {
        file[at] = uint8_t(v);
        file[at + 1] = uint8_t(v >> 8);
    };
    std::memcpy(file.data(), "RIFF", 4);
    peer::put32(file, 4, uint32_t(36 + pcm.size()));
    std::memcpy(file.data() + 8, "WAVEfmt ", 8);
    peer::put32(file, 16, 16);
    put16(20, 1);
    put16(22, 1);
    peer::put32(file, 24, uint32_t(kRate));
    peer::put32(file, 28, uint32_t(kRate * 2));
    put16(32, 2);
    put16(34, 16);
    std::memcpy(file.data() + 36, "data", 4);
    peer::put32(file, 40, uint32_t(pcm.size()));
    std::copy(pcm.begin(), pcm.end(), file.begin() + kHeader);
    return file;
}

inline std::filesystem::path workDir(const std::string &name) { return zavi_test::workDir("profiler/" + name); }

using zavi_test::writeFile;

class System
{
public:
    ~System() { release(); }

    void start(unsigned flags, uint16_t port)
    {
        mPort = port;
        ASSERT_EQ(ZAVI_System_Create(&mHandle, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(mHandle, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetSoftwareFormat(mHandle, kRate, ZAVI_SPEAKERMODE_STEREO, 0), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetDSPBufferSize(mHandle, kBlock, 4), ZAVI_OK);
        ZAVI_ADVANCEDSETTINGS settings = {};
        settings.cbSize = sizeof(settings);
        ASSERT_EQ(ZAVI_System_GetAdvancedSettings(mHandle, &settings), ZAVI_OK);
        settings.profilePort = port;
        ASSERT_EQ(ZAVI_System_SetAdvancedSettings(mHandle, &settings), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(mHandle, kMaxChannels, flags | ZAVI_INIT_STREAM_FROM_UPDATE, nullptr), ZAVI_OK);
        ASSERT_EQ(ZAVI::SystemI::validate(mHandle, &mSystem, nullptr), ZAVI_OK);
        update();
    }

    // One update, which must return in bounded time and succeed.
    void update()
    {
        const auto begin = peer::Clock::now();
        Watchdog::Scope watched("System::update");
        ASSERT_EQ(ZAVI_System_Update(mHandle), ZAVI_OK);
        const auto took = peer::Clock::now() - begin;
        ASSERT_LT(took, kUpdateBound);
        mLongestUpdate = std::max(mLongestUpdate, took);
    }

    void release()
    {
        if (mHandle)
        {
            Watchdog::Scope watched("System::release");
            EXPECT_EQ(ZAVI_System_Release(mHandle), ZAVI_OK);
            mHandle = nullptr;
        }
    }

    int32_t clients() const { return mSystem->mProfile ? mSystem->mProfile->clientCount() : 0; }

    // Connects a peer and waits until this system has taken it on.
    bool connect(peer::Peer &tool)
    {
        const int32_t before = clients();
        return tool.connect(mPort) && peer::pumpUntil([&] { update(); }, [&] { return clients() > before; });
    }

    ZAVI_DSP *head() const
    {
        ZAVI_CHANNELGROUP *master = nullptr;
        ZAVI_DSP *unit = nullptr;
        EXPECT_EQ(ZAVI_System_GetMasterChannelGroup(mHandle, &master), ZAVI_OK);
        EXPECT_EQ(ZAVI_ChannelGroup_GetDSP(master, ZAVI_CHANNELCONTROL_DSP_HEAD, &unit), ZAVI_OK);
        return unit;
    }

    ZAVI_SYSTEM *mHandle = nullptr;
    ZAVI::SystemI *mSystem = nullptr;
    uint16_t mPort = 0;
    peer::Clock::duration mLongestUpdate{};
};

// The handle table's pages stay for the life of the process: the first system makes them, so that
// the figures of later systems are their own.
inline void warmUp()
{
    ZAVI_SYSTEM *system = nullptr;
    ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Init(system, 0, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
    ASSERT_EQ(ZAVI_System_Release(system), ZAVI_OK);
}

} // namespace host

#endif
