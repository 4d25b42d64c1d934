// zavi_nonblocking.h: the process-wide threads that open ZAVI_NONBLOCKING sounds, and the request
// record a sound carries while one of them works for it. The same threads also carry out the slow
// operations that a non-blocking stream asks for later: a subsound switch and a set-position.
#ifndef ZAVI_NONBLOCKING_H
#define ZAVI_NONBLOCKING_H

#include "zavi_common.h"

#include "../foundation/zavi_list.h"
#include "../foundation/zavi_thread.h"
#include "../foundation/zavi_types.h"

#include <atomic>

struct ZAVI_OS_CRITICALSECTION;

namespace ZAVI
{
class SoundI;
class AsyncThread;

constexpr int32_t kAsyncThreads = 5;

// What a sound hands to its non-blocking thread. Made zero-filled by createSound with the copies
// of the host's texts and inclusion list behind it, so that the host may free its own at once.
struct AsyncData
{
    char *name = nullptr;          // copy of the file name; freed once the open is done
    const void *memory = nullptr;  // the block of the memory modes: the host's, or memoryCopy
    uint8_t *memoryCopy = nullptr; // ZAVI_OPENMEMORY's copy, kept until the open is done
    uint32_t streamBufferSize = 0; // the system's stream buffer setting at the request
    uint32_t streamBufferUnit = 0;
    AsyncThread *thread = nullptr;      // the thread that serves the sound
    LinkedListNode node;                // link in that thread's queue; its data is the sound
    SoundI *sound = nullptr;            // the object the queued operation is for
    ZAVI_CREATESOUNDEXINFO exinfo = {}; // the host's create info, its pointers aimed at the copies
    bool hasExinfo = false;
    uint32_t setPosition = 0; // a queued stream set-position
    ZAVI_TIMEUNIT setPositionUnit = 0;
    std::atomic<ZAVI_RESULT> result{ZAVI_OK}; // the last operation's; the host reads it while one runs
};

class AsyncThread : public Thread
{
public:
    // The thread of an index (0 to 4), made and started on first use; ZAVI_ERR_BAD_PARAMETER
    // outside the range.
    static ZAVI_RESULT getAsyncThread(int32_t index, AsyncThread **thread);
    // Stops every thread and frees it; the last system's release calls it.
    static ZAVI_RESULT shutdownAll();

    // Appends the sound's request to the queue and wakes the thread.
    ZAVI_RESULT queue(SoundI *sound);
    // Takes a request that is still waiting out of the queue; true when it was there.
    bool remove(AsyncData *request);
    ZAVI_OS_CRITICALSECTION *lock() const { return mLock; }

protected:
    ZAVI_RESULT threadFunc() override;

private:
    // Runs one taken request and publishes its end.
    void serve(SoundI *sound);

    LinkedListNode mQueue;
    ZAVI_OS_CRITICALSECTION *mLock = nullptr;
    int32_t mIndex = 0;
};

// Makes the request record of a shell: the name, inclusion list, DLS name and encryption key are
// copied behind it. ZAVI_ERR_OUT_OF_MEMORY when it cannot be had.
ZAVI_RESULT allocAsyncData(const char *name, const ZAVI_CREATESOUNDEXINFO *exinfo, AsyncData **request);
void freeAsyncData(AsyncData *request);
// The end state of an operation of the non-blocking thread, on the sound and on the sounds that
// report it with it: its parent, and its shared subsound or its only subsound.
void publishOpenState(SoundI *sound, uint32_t state);

} // namespace ZAVI

#endif
