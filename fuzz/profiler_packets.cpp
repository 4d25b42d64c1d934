// Sends any bytes to a profiling system as a tool would, over loopback TCP, after subscriptions to
// every data type, then hangs up and updates the system until it has dropped the connection.
// Whatever the bytes say (sizes, types, file indices, unit handles), the system must answer with
// packets or close the connection: never crash, hang or leak.
#include "profiler/zavi_profile.h"
#include "system/zavi_systemi.h"
#include "zavi.h"
#include "zavi_os.h"
#include "zavi_fuzz_host.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
struct Host
{
    ZAVI_SYSTEM *handle = nullptr;
    ZAVI::SystemI *system = nullptr;
    uint16_t port = 0;
    std::string servedFile;
};

Host &theHost()
{
    static Host host = [] {
        Host made;
        // Every connection logs its life: quiet, so that the run goes to the packets.
        ZAVI_Debug_Initialize(0, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr);
        // A small file that open requests are pointed at, so that reads are served too.
        std::vector<uint8_t> served(5000);
        for (size_t i = 0; i < served.size(); i++)
        {
            served[i] = uint8_t(i);
        }
        made.servedFile = zavi_fuzz::writeRunFile("profiler.bin", served);
        // Parallel jobs start together: each begins its search at a port of its own, so that two
        // do not both find a port free before either listens on it.
        const uint16_t first = uint16_t(31000 + getpid() % 4000);
        for (uint16_t port = first; port < first + 500 && !made.port; port++)
        {
            ZAVI_OS_SOCKET probe = ZAVI_OS_INVALID_SOCKET;
            if (ZAVI_OS_Net_Listen(port, true, &probe) == ZAVI_OK)
            {
                ZAVI_OS_Net_Close(probe);
                made.port = port;
            }
        }
        ZAVI_ADVANCEDSETTINGS settings = {};
        settings.cbSize = sizeof(settings);
        if (ZAVI_System_Create(&made.handle, ZAVI_VERSION) != ZAVI_OK ||
            ZAVI_System_SetOutput(made.handle, ZAVI_OUTPUTTYPE_NOSOUND_NRT) != ZAVI_OK ||
            ZAVI_System_GetAdvancedSettings(made.handle, &settings) != ZAVI_OK)
        {
            __builtin_trap();
        }
        settings.profilePort = made.port;
        if (!made.port || ZAVI_System_SetAdvancedSettings(made.handle, &settings) != ZAVI_OK ||
            ZAVI_System_Init(made.handle, 8, ZAVI_INIT_PROFILE_ENABLE | ZAVI_INIT_STREAM_FROM_UPDATE, nullptr) !=
                ZAVI_OK ||
            ZAVI::SystemI::validate(made.handle, &made.system, nullptr) != ZAVI_OK ||
            ZAVI_System_Update(made.handle) != ZAVI_OK)
        {
            __builtin_trap();
        }
        return made;
    }();
    return host;
}

void put32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
    {
        at[i] = uint8_t(value >> (8 * i));
    }
}

void subscribe(std::vector<uint8_t> &out, uint8_t type)
{
    uint8_t control[18] = {};
    put32(control, sizeof(control));
    control[12] = type;
    control[13] = 255;
    put32(control + 14, 0xFFFFFFFF);
    out.insert(out.end(), control, control + sizeof(control));
}

// Open requests whose name is terminated are pointed at the served file, so that the fuzzer never
// steers the system into opening its own devices or other files; unterminated names stay, as
// the system refuses them.
void redirectOpens(std::vector<uint8_t> &bytes, size_t start, const std::string &file)
{
    constexpr size_t kNameOffset = 20;
    constexpr size_t kNameLength = 256;
    for (size_t at = start; at + 12 <= bytes.size();)
    {
        const uint32_t size = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                              uint32_t(bytes[at + 3]) << 24;
        if (size < 12)
        {
            return;
        }
        if (bytes[at + 8] == 10 && bytes[at + 9] == 0 && at + kNameOffset + kNameLength <= bytes.size() &&
            std::memchr(&bytes[at + kNameOffset], 0, kNameLength))
        {
            std::memset(&bytes[at + kNameOffset], 0, kNameLength);
            std::memcpy(&bytes[at + kNameOffset], file.c_str(), std::min(file.size(), kNameLength - 1));
        }
        at += size;
    }
}

void updateUntil(Host &host, bool (*done)(Host &))
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done(host))
    {
        if (ZAVI_System_Update(host.handle) != ZAVI_OK || std::chrono::steady_clock::now() > deadline)
        {
            __builtin_trap();
        }
        std::this_thread::yield();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Host &host = theHost();
    ZAVI_OS_SOCKET tool = ZAVI_OS_INVALID_SOCKET;
    if (ZAVI_OS_Net_Connect("127.0.0.1", host.port, false, &tool) != ZAVI_OK)
    {
        __builtin_trap();
    }
    updateUntil(host, [](Host &h) { return h.system->mProfile->clientCount() == 1; });

    std::vector<uint8_t> bytes;
    for (uint8_t type : {uint8_t(1), uint8_t(9), uint8_t(10)})
    {
        subscribe(bytes, type);
    }
    const size_t start = bytes.size();
    bytes.insert(bytes.end(), data, data + size);
    redirectOpens(bytes, start, host.servedFile);
    uint32_t written = 0;
    // The system may close the connection before it has read everything: that is an answer too.
    ZAVI_OS_Net_Write(tool, bytes.data(), uint32_t(bytes.size()), &written);
    for (int i = 0; i < 4; i++)
    {
        ZAVI_System_Update(host.handle);
    }
    ZAVI_OS_Net_Close(tool);
    updateUntil(host, [](Host &h) { return h.system->mProfile->clientCount() == 0; });
    return 0;
}
