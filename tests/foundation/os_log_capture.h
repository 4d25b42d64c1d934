// Collects the log lines written while it lives, through the host callback of the log.
#ifndef OS_LOG_CAPTURE_H
#define OS_LOG_CAPTURE_H

#include "zavi.h"

#include <mutex>
#include <string>
#include <vector>

// Construction empties the shared list and routes the log to record, which appends each message;
// destruction routes it back to the debugger output. The list and its mutex are function statics,
// so instances share them, and a second one constructed while the first lives clears the lines the
// first has gathered.
class LogCapture
{
public:
    LogCapture()
    {
        std::lock_guard<std::mutex> guard(mutex());
        lines().clear();
        ZAVI_Debug_Initialize(ZAVI_DEBUG_LOG, ZAVI_DEBUG_MODE_CALLBACK, &record, nullptr);
    }
    ~LogCapture() { ZAVI_Debug_Initialize(ZAVI_DEBUG_LOG, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr); }

    // Every message so far, joined; then starts afresh.
    std::string take()
    {
        std::lock_guard<std::mutex> guard(mutex());
        std::string all;
        for (const std::string &line : lines())
        {
            all += line;
        }
        lines().clear();
        return all;
    }

private:
    static ZAVI_RESULT ZAVI_CALL record(ZAVI_DEBUG_FLAGS, const char *, int, const char *, const char *message)
    {
        std::lock_guard<std::mutex> guard(mutex());
        // A null message is kept as an empty line, since building a std::string from a null
        // pointer is undefined.
        lines().push_back(message ? message : "");
        return ZAVI_OK;
    }
    static std::mutex &mutex()
    {
        static std::mutex instance;
        return instance;
    }
    static std::vector<std::string> &lines()
    {
        static std::vector<std::string> instance;
        return instance;
    }
};

#endif
