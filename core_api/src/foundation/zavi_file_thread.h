// zavi_file_thread.h: the threads that refill double-buffered files ahead of their readers: one
// for each double-buffered local file, and one that all network streams share.
#ifndef ZAVI_FILE_THREAD_H
#define ZAVI_FILE_THREAD_H

#include "zavi_lock.h"
#include "zavi_thread.h"

#include <atomic>

namespace ZAVI
{
class File;

enum class FileThreadKind : uint32_t
{
    Disk = 3,
    Net = 4,
};

class FileThread
{
public:
    // The thread a double-buffered file joins: the shared network thread for "http://" names,
    // else a new thread of the file's own.
    static ZAVI_RESULT forFile(File *file, FileThread **thread);
    // Ends the thread and frees the record.
    static void release(FileThread *thread);
    // Releases every file thread (the last system's release).
    static void shutdownAll();

    // Files join and leave under the list lock.
    void add(File *file);
    void remove(File *file);
    bool perFile() const { return mPerFile; }

private:
    static ZAVI_RESULT create(FileThreadKind kind, SystemThreads *system, FileThread **thread);
    static ZAVI_RESULT start(FileThreadKind kind, SystemThreads *system, FileThread **thread);
    static void pass(void *argument);
    void linkFront(); // into Global's list, under its lock

    FileThread *mNext = nullptr; // in Global's list
    FileThread *mPrev = nullptr;
    Thread mThread;
    std::atomic<bool> mActive{false};
    File *mFiles = nullptr;
    File *mNextFile = nullptr; // the walk's next file while a fill runs outside the lock
    CriticalSection mListLock;
    FileThreadKind mKind = FileThreadKind::Disk;
    bool mPerFile = true;
};

} // namespace ZAVI

#endif
