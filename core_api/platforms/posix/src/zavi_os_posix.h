// zavi_os_posix.h: what the POSIX layer's files share.
#ifndef ZAVI_OS_POSIX_H
#define ZAVI_OS_POSIX_H

#include "zavi_types.h"

namespace ZAVI
{
// Room for a thread's name, terminator included.
constexpr size_t kThreadNameSize = 256;

// True when the text is well-formed UTF-8: no stray continuation bytes, no truncated, overlong
// or surrogate sequences and nothing above U+10FFFF, the rules that the Windows layer's
// conversion applies to every name, so that both layers refuse the same names.
bool isStrictUtf8(const char *text);
} // namespace ZAVI

#endif
