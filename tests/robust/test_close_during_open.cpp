// A system released while a ZAVI_NONBLOCKING open of one of its sounds is still running, or still
// queued behind it: its close waits for both to be answered before it takes down what the opens
// build with (the software output that makes samples, the stream list, the sound groups), so that
// neither reads freed memory.
#include "robust_media.h"
#include "robust_system.h"

#include "zavi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
// A file system over a file in memory whose open waits until the test lets it go, to hold the
// background thread inside the open.
std::vector<uint8_t> gFile;
std::atomic<bool> gOpenStarted{false};
std::atomic<bool> gOpenMayGo{false};

struct Reader
{
    size_t at = 0;
};

ZAVI_RESULT ZAVI_CALL gatedOpen(const char *, unsigned int *size, void **handle, void *)
{
    gOpenStarted = true;
    while (!gOpenMayGo.load())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    *size = unsigned(gFile.size());
    *handle = new Reader;
    return ZAVI_OK;
}
ZAVI_RESULT ZAVI_CALL fileClose(void *handle, void *)
{
    delete static_cast<Reader *>(handle);
    return ZAVI_OK;
}
ZAVI_RESULT ZAVI_CALL fileRead(void *handle, void *buffer, unsigned int bytes, unsigned int *read, void *)
{
    Reader *reader = static_cast<Reader *>(handle);
    const size_t count = std::min(size_t(bytes), gFile.size() - std::min(reader->at, gFile.size()));
    std::memcpy(buffer, gFile.data() + reader->at, count);
    reader->at += count;
    *read = unsigned(count);
    return count < bytes ? ZAVI_ERR_FILE_EOF : ZAVI_OK;
}
ZAVI_RESULT ZAVI_CALL fileSeek(void *handle, unsigned int position, void *)
{
    static_cast<Reader *>(handle)->at = position;
    return ZAVI_OK;
}

std::atomic<int> gAnswers{0};
ZAVI_RESULT ZAVI_CALL onOpened(ZAVI_SOUND *, ZAVI_RESULT)
{
    gAnswers++;
    return ZAVI_OK;
}

TEST(CloseDuringOpen, ReleaseWaitsForTheRunningAndTheQueuedOpens)
{
    gFile = zavi_test::toneWav(22050, 2, 22050);
    // The gate and the count start afresh, so that the test can be repeated in one process.
    gOpenStarted = false;
    gOpenMayGo = false;
    gAnswers = 0;
    ZAVI_SYSTEM *system = zavi_test::startedSystem(ZAVI_OUTPUTTYPE_NOSOUND, ZAVI_INIT_NORMAL);
    ASSERT_NE(system, nullptr);

    ZAVI_CREATESOUNDEXINFO info = zavi_test::emptyCreateInfo();
    info.useropen = gatedOpen;
    info.userclose = fileClose;
    info.userread = fileRead;
    info.userseek = fileSeek;
    info.nonblockcallback = onOpened;
    info.nonblockthreadid = 2;
    ZAVI_SOUND *sounds[2] = {};
    ASSERT_EQ(ZAVI_System_CreateSound(system, "tone.wav", ZAVI_NONBLOCKING, &info, &sounds[0]), ZAVI_OK);
    while (!gOpenStarted.load())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The second waits in the queue behind the first.
    ASSERT_EQ(ZAVI_System_CreateSound(system, "tone.wav", ZAVI_NONBLOCKING | ZAVI_CREATESTREAM, &info, &sounds[1]),
              ZAVI_OK);

    std::atomic<bool> released{false};
    std::atomic<int> answersAtRelease{-1};
    std::thread releaser([&] {
        EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
        answersAtRelease = gAnswers.load();
        released = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(released.load()) << "the release did not wait for the open";
    gOpenMayGo = true;
    releaser.join();
    // Both were answered before the system went. Their sounds went with it: a sound is released
    // before its system, and these handles are stale now.
    EXPECT_EQ(answersAtRelease.load(), 2);
}
} // namespace
