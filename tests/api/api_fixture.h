// A host's view of the library: a system made through the C interface, with an error callback
// that keeps every report it receives.
#ifndef ZAVI_TEST_API_FIXTURE_H
#define ZAVI_TEST_API_FIXTURE_H

#include "zavi.h"
#include "zavi.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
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
