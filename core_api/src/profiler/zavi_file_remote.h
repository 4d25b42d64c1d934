// zavi_file_remote.h: a file whose bytes a connected profiling peer serves: the kind that
// names beginning "zavi:///remote/" open as.
#ifndef ZAVI_FILE_REMOTE_H
#define ZAVI_FILE_REMOTE_H

#include "../foundation/zavi_file.h"

namespace ZAVI
{
class SystemI;
class ProfileRemoteFile;
struct RemoteFileEntry;

class RemoteFile : public File
{
public:
    explicit RemoteFile(SystemI *system) : mOwner(system) { mType = kFileTypeProfiler; }

    ZAVI_RESULT reallyOpen(const char *name, uint32_t *fileSize) override;
    ZAVI_RESULT reallyClose() override;
    ZAVI_RESULT reallyRead(void *buffer, uint32_t size, uint32_t *bytesRead) override;
    ZAVI_RESULT reallySeek(uint32_t position) override;

private:
    // The system's remote-file module, found anew for each operation; null without a profiler.
    ZAVI_RESULT module(ProfileRemoteFile **module) const;

    SystemI *mOwner;
    uint32_t mPosition = 0;
    uint32_t mRemoteSize = 0;
    RemoteFileEntry *mEntry = nullptr;
};

} // namespace ZAVI

#endif
