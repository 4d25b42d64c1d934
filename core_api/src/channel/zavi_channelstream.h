// zavi_channelstream.h: ChannelStream, the real voice of a stream sound. The stream's codec
// decodes into a ring sample that a software voice (the playing channel's own) plays in a loop;
// this voice keeps the stream's true position, loop count and end, refills the ring from the
// stream pass, seeks, and resynchronises the ring when a virtual stream becomes real again.
//
// Locks: the system's Lock::StreamList guards the list of playing stream voices, Lock::StreamUpdate
// is held around a refill and a blocking seek so that the two never interleave, and
// Lock::StreamVoices guards this voice's fields and its sub-voice pointer (never held while the
// codec decodes).
#ifndef ZAVI_CHANNELSTREAM_H
#define ZAVI_CHANNELSTREAM_H

#include "zavi_channelreal.h"

#include "../foundation/zavi_list.h"

#include <atomic>

namespace ZAVI
{
class SystemCritScope;
class ChannelSoftware;
class Sample;
class Stream;

class ChannelStream final : public ChannelReal
{
public:
    ChannelStream();

    bool isStream() const override { return true; }
    ZAVI_RESULT allocSound() override;
    ZAVI_RESULT start() override;
    ZAVI_RESULT setVirtual(bool isVirtual) override;
    ZAVI_RESULT stop() override;
    ZAVI_RESULT setPaused(bool paused) override;
    ZAVI_RESULT setVolume(float volume) override;
    ZAVI_RESULT setFrequency(float hz) override;
    ZAVI_RESULT setPosition(uint64_t position) override;
    ZAVI_RESULT getPosition(uint64_t *position) override;
    ZAVI_RESULT setLoopPoints(uint32_t start, uint32_t length) override;
    ZAVI_RESULT setLoopCount(int32_t count) override;
    ZAVI_RESULT refreshVolume() override;
    ZAVI_RESULT setReverbProperties(int32_t instance, float wet) override;
    ZAVI_RESULT isPlaying(bool *playing) override;
    ZAVI_RESULT setMode(ZAVI_MODE mode) override;
    ZAVI_RESULT setPositionByUnit(uint32_t position, ZAVI_TIMEUNIT unit, bool fromThread) override;
    ZAVI_RESULT getPositionByUnit(uint32_t *position, ZAVI_TIMEUNIT unit) override;

    // The queued seek of a non-blocking stream, run on its non-blocking thread once the stream
    // pass has parked the stream (or let go of it); clears the pending mark in every case.
    ZAVI_RESULT serveQueuedSeek(uint32_t position, ZAVI_TIMEUNIT unit);
    // Drops the pending mark of a seek whose request left the queue unserved.
    void cancelQueuedSeek();
    // The resynchronisation of a non-blocking stream that has become real again, run on its
    // non-blocking thread: the decoder seeks to the true position and the ring is refilled from
    // there while the stream pass goes on with the other streams; the pass then decodes what
    // played meanwhile (the catch-up) and lets the ring be heard.
    ZAVI_RESULT serveResync();
    // A resynchronisation is queued for the non-blocking thread or under way there.
    bool resyncOnThread() const { return mResyncOnThread.load(); }
    // One refill of the ring, from the stream pass under Lock::StreamUpdate.
    ZAVI_RESULT updateStream();
    Stream *stream() const;
    // The whole stream fits in its ring: it loops there without decoding.
    bool isStatic() const;

    std::atomic<bool> mFinished{false}; // read by the stream pass under the list's lock alone
    uint64_t mLastRingPosition = 0;     // 32.32
    uint32_t mWritePosition = 0;
    uint32_t mConsumed = 0;
    uint32_t mRefilled = 0;
    uint32_t mConsumedWhileResync = 0; // played while the non-blocking thread resynchronised
    uint32_t mResyncWritePosition = 0; // where that resynchronisation's fill ended in the ring
    uint32_t mResyncFilled = 0;        // the frames it put in place ahead of the voice
    std::atomic<bool> mResyncOnThread{false};
    LinkedListNode mStreamNode; // in the system's list of playing stream voices
    ChannelSoftware *mSubVoice = nullptr;

private:
    // The steps of a start: the voice's state forgets the last play; the ring holds the whole
    // sound when it fits, or loops as a ring; the sub-voice plays the ring.
    void startOver(Stream *s);
    ZAVI_RESULT layOutRing(Stream *s, Sample *ring);
    ZAVI_RESULT startSubVoice(Sample *ring);
    // The steps of a seek. A position still in the ring's first fill needs no decoding: done is
    // set when the sub-voice was moved within it. A ring that holds the whole sound is placed
    // without decoding too. Otherwise the stream seeks with the sub-voice paused, and the ring
    // restarts empty at the new position and is filled again.
    ZAVI_RESULT seekWithinFirstFill(Stream *s, uint32_t position, ZAVI_TIMEUNIT unit, bool *done);
    ZAVI_RESULT seekWholeSound(Stream *s, uint32_t position, ZAVI_TIMEUNIT unit);
    ZAVI_RESULT seekAndRefill(Stream *s, uint32_t position, ZAVI_TIMEUNIT unit, bool fromThread);
    ZAVI_RESULT restartRing(Stream *s, uint32_t position, ZAVI_TIMEUNIT unit);
    ZAVI_RESULT queueSeek(uint32_t position, ZAVI_TIMEUNIT unit);
    // Returns once the mixer has taken the sub-voice's pause (the ring may then be rewritten).
    void awaitSubVoicePause();
    // Decodes length ring samples at offset; ZAVI_ERR_FILE_EOF counts as success.
    ZAVI_RESULT fillRing(uint32_t offset, uint32_t length);
    // Moves the ring's fence to what the refill has put in place (zavi_dsp_source.h); restart: the
    // ring's voice has been placed afresh.
    void publishRing(Stream *s, bool restart) const;
    // The steps of a stream pass: the stream is ready (a stream waiting for its seek is marked
    // parked); a resynchronisation after a virtual stretch, with Lock::StreamUpdate let
    // go around the decoding; the ring refilled block by block (Lock::StreamUpdate not held), a
    // failure ending the stream; the voice's position moved on by what was played since the last
    // pass.
    bool isReadyForPass(Stream *s);
    ZAVI_RESULT catchUpRing(Stream *s, SystemCritScope &voice, bool isVirtualNow);
    ZAVI_RESULT queueResync(Stream *s);
    // A new play takes back the last one's resynchronisation while it still waits in the queue.
    void dropQueuedResync(Stream *s);
    // The real voice's ring holds the right data again: the sub-voice is heard.
    ZAVI_RESULT endResync();
    ZAVI_RESULT refillRing(Stream *s, uint32_t block, uint32_t ringLength, bool isVirtualNow);
    void failStream(Stream *s, ZAVI_RESULT result);
    ZAVI_RESULT advancePosition(Stream *s, uint64_t ringPosition, bool isVirtualNow);
};

} // namespace ZAVI

#endif
