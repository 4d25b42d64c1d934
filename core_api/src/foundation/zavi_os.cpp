// zavi_os.cpp: the parts of the OS interface that are the same on every platform.
#include "zavi_os.h"

#include <cstdarg>
#include <cstdio>

extern "C" void ZAVI_OS_Debug_Output(const char *format, ...)
{
    // One line of at most 511 characters, past the log's flags and mode.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ZAVI_OS_Debug_OutputString(text);
}
