// Writes small sample banks of every payload into a folder, as seeds for the sound opener's
// fuzzer. Run by the build.
#include "bank_payloads.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2)
    {
        return 1;
    }
    for (const auto &[name, bytes] : zavi_test::payloadBanks())
    {
        const std::string path = std::string(argv[1]) + "/" + name;
        if (FILE *file = std::fopen(path.c_str(), "wb"))
        {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }
    return 0;
}
