// zavi_os_win.h: what the Windows layer's files share: the UTF-16 name buffer and the device
// watch that the layer starts and stops.
#ifndef ZAVI_OS_WIN_H
#define ZAVI_OS_WIN_H

#include "zavi_types.h"

#include <windows.h>

// A UTF-8 name converted for the wide Windows calls: short names in the inline buffer, longer
// ones in global-pool memory that the owner frees.
class ZAVI_WideName
{
public:
    ZAVI_WideName() = default;
    ~ZAVI_WideName() { release(); }
    ZAVI_WideName(const ZAVI_WideName &) = delete;
    ZAVI_WideName &operator=(const ZAVI_WideName &) = delete;

    // Converts with strict UTF-8 decoding; ZAVI_ERR_INTERNAL_ERROR for text that is not valid
    // UTF-8, ZAVI_ERR_OUT_OF_MEMORY when the heap buffer cannot be had.
    ZAVI_RESULT assign(const char *text);
    const wchar_t *get() const { return mName; }

private:
    static constexpr int kInlineUnits = 256;

    void release();

    wchar_t mInline[kInlineUnits] = {};
    wchar_t *mHeap = nullptr;
    wchar_t *mName = mInline;
};

namespace ZAVI
{
// The endpoint watch of ZAVI_OS_Init and ZAVI_OS_Shutdown (zavi_os_output.cpp).
ZAVI_RESULT startDeviceWatch();
void stopDeviceWatch();
} // namespace ZAVI

#endif
