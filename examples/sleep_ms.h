/* sleep_ms.h: the examples' one wait, on either platform. */
#ifndef ZAVI_EXAMPLES_SLEEP_MS_H
#define ZAVI_EXAMPLES_SLEEP_MS_H

#ifdef _WIN32
#include <windows.h>
static void sleepMs(unsigned int ms) { Sleep(ms); }
#else
#include <time.h>
static void sleepMs(unsigned int ms)
{
    struct timespec t;
    t.tv_sec = ms / 1000;
    t.tv_nsec = (long)(ms % 1000) * 1000000L;
    nanosleep(&t, NULL);
}
#endif

#endif
