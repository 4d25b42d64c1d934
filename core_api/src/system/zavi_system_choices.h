// zavi_system_choices.h: what the host chose that a system keeps for later. The number of software
// voices that init makes, the block size of the host's file system that streams read in, and the
// identity of the driver the host chose, which a device change goes back to.
#ifndef ZAVI_SYSTEM_CHOICES_H
#define ZAVI_SYSTEM_CHOICES_H

#include "zavi.h"

#include <cstdint>
#include <cstring>

namespace ZAVI
{
// The identity that names no driver: all bits set.
inline void setNoDriverGUID(ZAVI_GUID *guid) { std::memset(guid, 0xFF, sizeof(*guid)); }

class SystemChoices
{
public:
    // No driver is chosen until the host sets one.
    SystemChoices() { setNoDriverGUID(&mSelectedDriverGUID); }

    int32_t mNumSoftwareChannels = 64;
    int32_t mFileBufferSize = 2048;
    ZAVI_GUID mSelectedDriverGUID;
};

} // namespace ZAVI

#endif
