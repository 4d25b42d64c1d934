// A host's view of the library: a system made through the C interface, with an error callback
// that keeps every report it receives.
#ifndef ZAVI_TEST_API_FIXTURE_H
#define ZAVI_TEST_API_FIXTURE_H

#include "zavi.h"
#include "zavi.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

struct Report
{
    ZAVI_RESULT result;
    ZAVI_ERRORCALLBACK_INSTANCETYPE type;
    void *instance;
    std::string function;
    std::string parameters;
};

class ApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sReports.clear();
        ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetCallback(system, &ApiTest::callback, ZAVI_CALLBACK_ERROR), ZAVI_OK);
    }
    void TearDown() override
    {
        if (system)
        {
            EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK);
        }
    }

    ZAVI::System *cpp() const { return reinterpret_cast<ZAVI::System *>(system); }

    static std::string pointer(const void *address)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%p", address);
        return text;
    }

    static ZAVI_RESULT ZAVI_CALL callback(ZAVI_SYSTEM *, ZAVI_SYSTEM_CALLBACK_TYPE type, void *data1, void *, void *)
    {
        if (type == ZAVI_CALLBACK_ERROR)
        {
            const auto *report = static_cast<const ZAVI_ERROR_REPORT *>(data1);
            sReports.push_back(
                {report->result, report->instancetype, report->instance, report->functionname, report->functionparams});
        }
        return ZAVI_OK;
    }

    ZAVI_SYSTEM *system = nullptr;
    static inline std::vector<Report> sReports;
};

#endif

// A system that mixes into no sound, made for a test of calls racing releases: the error callback
// is the process's, and an earlier test's would collect the stale calls' reports from several
// threads at once, so none is set.
class RaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZAVI_System_Create(&system, ZAVI_VERSION), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetOutput(system, ZAVI_OUTPUTTYPE_NOSOUND_NRT), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_Init(system, 32, ZAVI_INIT_NORMAL, nullptr), ZAVI_OK);
        ASSERT_EQ(ZAVI_System_SetCallback(system, nullptr, 0), ZAVI_OK);
    }
    void TearDown() override { EXPECT_EQ(ZAVI_System_Release(system), ZAVI_OK); }

    // Makes and releases an object round after round (with an update every ten rounds, which frees
    // what a release defers) while one thread per call makes its call over and over on the object
    // last made. Each call must run on a live object or find its handle stale; the sanitizer builds
    // see any that reads a freed one.
    template <class Handle, class Make, class Release>
    void race(Make make, Release release, std::vector<ZAVI_RESULT (*)(Handle)> calls)
    {
        std::atomic<Handle> published{nullptr};
        std::atomic<bool> done{false};
        std::atomic<int> wrong{0};
        std::vector<std::thread> callers;
        for (ZAVI_RESULT (*call)(Handle) : calls)
        {
            callers.emplace_back([&, call] {
                while (!done.load())
                {
                    const Handle object = published.load();
                    const ZAVI_RESULT result = object ? call(object) : ZAVI_OK;
                    wrong += result != ZAVI_OK && result != ZAVI_ERR_BAD_HANDLE;
                }
            });
        }
        for (int round = 0; round < 300; round++)
        {
            Handle object = nullptr;
            EXPECT_EQ(make(&object), ZAVI_OK);
            published.store(object);
            EXPECT_EQ(release(object), ZAVI_OK);
            if (round % 10 == 0)
            {
                EXPECT_EQ(ZAVI_System_Update(system), ZAVI_OK);
            }
        }
        done = true;
        for (std::thread &caller : callers)
        {
            caller.join();
        }
        EXPECT_EQ(wrong.load(), 0);
    }

    ZAVI_SYSTEM *system = nullptr;
};
