// The host that the fuzz targets play: one system for the whole run, on the output that needs no
// device and no clock, over an allocator that refuses single requests above 64 MiB, as a host with
// little memory would, so that input asking for a huge object (a vast geometry block, a song of
// hours loaded as a sample) fails cleanly rather than running out the clock or the machine.
#ifndef ZAVI_FUZZ_HOST_H
#define ZAVI_FUZZ_HOST_H

#include "zavi.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace zavi_fuzz
{
constexpr unsigned int kLargestRequest = 64u << 20;

inline void *ZAVI_CALL allocate(unsigned int size, ZAVI_MEMORY_TYPE, const char *)
{
    return size <= kLargestRequest ? std::malloc(size) : nullptr;
}
inline void *ZAVI_CALL reallocate(void *pointer, unsigned int size, ZAVI_MEMORY_TYPE, const char *)
{
    return size <= kLargestRequest ? std::realloc(pointer, size) : nullptr;
}
inline void ZAVI_CALL release(void *pointer, ZAVI_MEMORY_TYPE, const char *) { std::free(pointer); }

// The run's system, made on the first call with the allocator installed before it. The log is
// off: every refused input logs why, and the run is for the inputs.
inline ZAVI_SYSTEM *theSystem()
{
    static ZAVI_SYSTEM *system = [] {
        ZAVI_Debug_Initialize(0, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr);
        ZAVI_SYSTEM *made = nullptr;
        if (ZAVI_Memory_Initialize(nullptr, 0, allocate, reallocate, release, ZAVI_MEMORY_ALL) != ZAVI_OK ||
            ZAVI_System_Create(&made, ZAVI_VERSION) != ZAVI_OK ||
            ZAVI_System_SetOutput(made, ZAVI_OUTPUTTYPE_NOSOUND_NRT) != ZAVI_OK ||
            ZAVI_System_Init(made, 8, ZAVI_INIT_NORMAL, nullptr) != ZAVI_OK)
        {
            __builtin_trap();
        }
        return made;
    }();
    return system;
}

// Opens the bytes as a sound from memory in the mode, with what info holds beside their length;
// null when the open fails.
inline ZAVI_SOUND *openFromMemory(const std::vector<uint8_t> &bytes, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO info = {})
{
    info.cbsize = sizeof(info);
    info.length = unsigned(bytes.size());
    ZAVI_SOUND *sound = nullptr;
    if (ZAVI_System_CreateSound(theSystem(), reinterpret_cast<const char *>(bytes.data()), mode | ZAVI_OPENMEMORY,
                                &info, &sound) != ZAVI_OK)
    {
        return nullptr;
    }
    return sound;
}

// Writes a file that the run reads from, in the temporary folder under a name of this process's
// own, so that runs side by side keep apart; its path.
inline std::string writeRunFile(const std::string &name, const std::vector<uint8_t> &bytes)
{
    const char *dir = std::getenv("TMPDIR");
    const std::string path =
        std::string(dir && *dir ? dir : "/tmp") + "/zavi_fuzz_" + std::to_string(long(getpid())) + "_" + name;
    if (FILE *file = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return path;
}
} // namespace zavi_fuzz

#endif
