// Writes the mixing scene's mix to a WAV file of 32-bit floats, so that two builds of the library
// can be compared sample by sample: the program links the shared library, and run with another
// build's library on the loader's path it writes that build's mix of the same scene.
//
//     zavi_mixing_render OUT.wav [VOICES [BLOCK [BLOCKS]]]
//
// The defaults are the speed table's scene: 256 voices in blocks of 512 frames, for 200 blocks
// (some two seconds, in which every voice wraps its loop at least once).
#include "zavi.h"
#include "zavi_scene.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 5)
    {
        std::fprintf(stderr, "usage: zavi_mixing_render OUT.wav [VOICES [BLOCK [BLOCKS]]]\n");
        return 2;
    }
    const int voices = argc > 2 ? std::atoi(argv[2]) : 256;
    const int block = argc > 3 ? std::atoi(argv[3]) : 512;
    const int blocks = argc > 4 ? std::atoi(argv[4]) : 200;
    if (voices < 1 || block < 1 || blocks < 1)
    {
        std::fprintf(stderr, "zavi_mixing_render: VOICES, BLOCK and BLOCKS are positive counts\n");
        return 2;
    }
    // Errors only: the progress lines of a debug build would bury the result.
    ZAVI_Debug_Initialize(ZAVI_DEBUG_ERROR, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr);
    mixing_scene::ZaviScene scene;
    if (!scene.open(voices, block, 0, argv[1]) || !scene.play())
    {
        std::fprintf(stderr, "zavi_mixing_render: the scene could not be set up with every voice real\n");
        return 1;
    }
    for (int i = 0; i < blocks; i++)
    {
        scene.mixBlock();
    }
    return 0;
}
