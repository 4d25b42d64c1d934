// Runs a fuzz target's entry point once over each file named on the command line, as libFuzzer
// replays its corpus, so that the inputs kept beside a target are run by every build that has no
// libFuzzer. Any crash or sanitizer report fails the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++)
    {
        std::FILE *file = std::fopen(argv[i], "rb");
        if (!file)
        {
            std::fprintf(stderr, "cannot open %s\n", argv[i]);
            return 1;
        }
        std::vector<uint8_t> bytes;
        uint8_t block[65536];
        size_t got = 0;
        while ((got = std::fread(block, 1, sizeof(block), file)) > 0)
        {
            bytes.insert(bytes.end(), block, block + got);
        }
        std::fclose(file);
        std::printf("%s: %zu bytes\n", argv[i], bytes.size());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    return 0;
}
