// zavi_system_streams.h: what a system's stream thread works on. The stream voices that its pass
// refills, the streams whose finished voices it marks, the thread itself and the time it takes,
// and the ring size that new streams are given.
#ifndef ZAVI_SYSTEM_STREAMS_H
#define ZAVI_SYSTEM_STREAMS_H

#include "zavi.h"

#include "../foundation/zavi_list.h"
#include "../foundation/zavi_thread.h"
#include "../foundation/zavi_timestamp.h"

#include <atomic>
#include <cstdint>

namespace ZAVI
{

class SystemStreams
{
public:
    // The lists below change under the system's Lock::StreamList.
    // A stream voice joins the refill pass's list (moving from wherever it stood), or leaves it;
    // a pass that would visit it next moves on past it.
    void listStreamVoice(LinkedListNode &node)
    {
        node.removeNode();
        node.addBefore(&mStreamChannels);
    }
    void unlistStreamVoice(LinkedListNode &node)
    {
        if (mStreamNextCursor == &node)
        {
            mStreamNextCursor = node.getNext();
        }
        node.removeNode();
    }
    // A stream joins or leaves the list whose finished voices the thread marks.
    void listStream(LinkedListNode &node)
    {
        node.addBefore(&mStreamSounds);
        mNumStreamSounds++;
    }
    void unlistStream(LinkedListNode &node)
    {
        node.removeNode();
        --mNumStreamSounds;
    }
    // The first listed stream voice that match accepts, null when none.
    template <class Voice, class Match> Voice *findStreamVoice(Match &&match) const
    {
        return mStreamChannels.findData<Voice>(match);
    }

    // Returns once no refill pass that may have taken a voice off the list before it left is still
    // walking, so that the voice may be freed; at once on the stream thread itself.
    void awaitStreamPass() const;

    // What System::setStreamBufferSize gave, for the streams made after it.
    uint32_t mStreamBufferSize = 16384;
    uint32_t mStreamBufferUnit = ZAVI_TIMEUNIT_RAWBYTES;
    LinkedListNode mStreamSounds;
    int32_t mNumStreamSounds = 0;
    bool mStreamThreadStarted = false;

protected:
    // A refill pass over the voices: each is visited with the list's lock (held by list on entry)
    // left around the visit, and the pass is marked as running from before the lock is taken
    // until after it is left, for awaitStreamPass.
    void beginStreamPass();
    void endStreamPass();
    template <class Voice, class ListLock, class Visit> void visitStreamVoices(ListLock &list, Visit &&visit)
    {
        for (LinkedListNode *node = mStreamChannels.getNext(); node != &mStreamChannels;)
        {
            mStreamNextCursor = node->getNext();
            Voice *voice = node->getDataAs<Voice>();
            list.unlock();
            visit(voice);
            list.relock();
            node = mStreamNextCursor;
        }
        mStreamNextCursor = nullptr;
    }

    Thread mStreamThread;
    TimeStamp mStreamTimeStamp;

private:
    LinkedListNode mStreamChannels;
    LinkedListNode *mStreamNextCursor = nullptr;
    // Moved on as each refill pass begins and ends: odd while one walks the voices. A pass reads a
    // voice between leaving the list's lock and taking the refill lock.
    std::atomic<uint32_t> mStreamPasses{0};
};

} // namespace ZAVI

#endif
