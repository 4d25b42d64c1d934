// zavi_file_remote.cpp: reading a file that the profiling peer serves.
#include "zavi_file_remote.h"

#include "../system/zavi_systemi.h"
#include "zavi_profile.h"
#include "zavi_profile_remotefile.h"

#include <algorithm>

namespace ZAVI
{
ZAVI_RESULT RemoteFile::module(ProfileRemoteFile **module) const
{
    *module = nullptr;
    if (!mOwner)
    {
        assertFailed("mSystem", __FILE__, __LINE__, "RemoteFile");
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    if (Profile *profile = mOwner->mProfile)
    {
        *module = static_cast<ProfileRemoteFile *>(profile->moduleOfType(kProfileDataRemoteFile));
    }
    return ZAVI_OK;
}

ZAVI_RESULT RemoteFile::reallyOpen(const char *name, uint32_t *fileSize)
{
    *fileSize = 0;
    mPosition = 0;
    mRemoteSize = 0;
    mEntry = nullptr;
    ProfileRemoteFile *remote = nullptr;
    ZAVI_CHECK(module(&remote));
    if (!remote)
    {
        return ZAVI_ERR_FILE_NOT_FOUND;
    }
    ZAVI_CHECK(remote->fileOpen(name, &mRemoteSize, &mEntry));
    *fileSize = mRemoteSize;
    return ZAVI_OK;
}

ZAVI_RESULT RemoteFile::reallyClose()
{
    ProfileRemoteFile *remote = nullptr;
    ZAVI_CHECK(module(&remote));
    ZAVI_RESULT result = ZAVI_OK;
    if (remote && mEntry)
    {
        result = remote->fileClose(mEntry);
    }
    mEntry = nullptr;
    return result;
}

ZAVI_RESULT RemoteFile::reallyRead(void *buffer, uint32_t size, uint32_t *bytesRead)
{
    *bytesRead = 0;
    ProfileRemoteFile *remote = nullptr;
    ZAVI_CHECK(module(&remote));
    if (!remote)
    {
        return ZAVI_ERR_FILE_LOAD;
    }
    auto *bytes = static_cast<uint8_t *>(buffer);
    while (*bytesRead < size)
    {
        const uint32_t chunk = std::min(size - *bytesRead, ProfileRemoteFile::MAX_READ_CHUNK_SIZE);
        uint32_t got = 0;
        const ZAVI_RESULT result = remote->fileRead(mEntry, bytes + *bytesRead, chunk, mPosition, &got);
        mPosition += got;
        *bytesRead += got;
        if (result != ZAVI_OK)
        {
            return result;
        }
    }
    return ZAVI_OK;
}

ZAVI_RESULT RemoteFile::reallySeek(uint32_t position)
{
    mPosition = std::min(position, mRemoteSize);
    return ZAVI_OK;
}

} // namespace ZAVI
