// zavi_stream.h: a sound decoded while it plays. The stream decodes its source block by block
// into a small ring sample that its stream voice plays; the stream thread refills the ring through
// fill, and seeks and subsound switches reposition the decoder.
#ifndef ZAVI_STREAM_H
#define ZAVI_STREAM_H

#include "zavi_soundi.h"

#include <algorithm>

namespace ZAVI
{
class Sample;
class ChannelStream;

class Stream : public SoundI
{
public:
    // A new stream of the system with its handle; ZAVI_ERR_OUT_OF_MEMORY when either cannot be
    // made.
    static ZAVI_RESULT create(SystemI *system, Stream **stream);

    bool isStream() const override { return true; }
    // Waits for the stream thread to let go, leaves the stream list and frees the ring.
    ZAVI_RESULT releaseData() override;
    // ZAVI_ERR_NOT_READY unless the open state is ZAVI_OPENSTATE_READY or
    // ZAVI_OPENSTATE_SETPOSITION; also sets the loops still to play.
    ZAVI_RESULT setLoopCount(int32_t count) override;

    // Decodes frames PCM frames into the ring at ringOffset; ZAVI_OK, ZAVI_ERR_FILE_EOF (end of
    // data, the rest of the request zero-filled) or a decoder error. *written counts the frames
    // decoded.
    ZAVI_RESULT fill(uint32_t ringOffset, uint32_t frames, uint32_t *written);
    // Refills the whole ring from the current decode position.
    ZAVI_RESULT flush();
    // Repositions the decoder; ZAVI_ERR_BAD_SEEK_POSITION past the end, ZAVI_ERR_FILE_SEEK on a
    // source that cannot seek.
    ZAVI_RESULT setPosition(uint32_t position, ZAVI_TIMEUNIT unit);
    // The position of the chunk most recently written to the ring.
    ZAVI_RESULT getPosition(uint32_t *position, ZAVI_TIMEUNIT unit);

    // The stream voice has a seek queued or under way.
    bool seekInFlight() const;
    // The stream voice follows the loop bits of the mode, and a new loop region.
    void setVoiceLoopMode();
    void setVoiceLoopPoints(uint32_t start, uint32_t length);
    // The ring of this stream (a subsound stream decodes into its parent's).
    Sample *ring();

private:
    // The steps of fill: the stream that is read (this, or its current subsound's; none when that
    // is not a stream); where the read must stop for the loop or at the exact length; one chunk
    // read into the ring, moving the source's position; the seek back to the loop start; the end
    // of the data, its length learnt where it was not measured.
    struct FillLimit
    {
        bool loops = false;
        bool hasLimit = false;
        bool userSource = false; // the host's read callback, which can loop without a length
        uint64_t lastFrame = 0xFFFFFFFFFFFFull;

        // Of `wanted` frames from the source's position, those before the limit.
        uint64_t framesLeft(uint64_t position, uint64_t wanted) const
        {
            if (!hasLimit)
            {
                return wanted;
            }
            return std::min(wanted, position > lastFrame ? 0 : lastFrame - position + 1);
        }
    };
    Stream *fillSource();
    FillLimit fillLimit(Stream *source) const;
    ZAVI_RESULT readChunk(Sample *target, Stream *source, uint32_t ringOffset, uint32_t chunk, uint32_t *got);
    ZAVI_RESULT seekToLoopStart(Stream *source, bool lengthKnown);
    void markEndOfData(Stream *source);
    // Silence in frames of the ring from ringOffset on, wrapping at its end.
    ZAVI_RESULT clearRing(Sample *target, uint32_t ringOffset, uint32_t frames);

    // What the stream asks of its stream voice (zavi_channelstream.cpp keeps the voice's side).
    bool voiceSeekInFlight() const;
    void markVoiceDone();
    // Frees the voice unless the parent shares it.
    ZAVI_RESULT releaseVoice(bool ownsVoice);

public:
    LinkedListNode mStreamNode;              // in the system's list of streams (data = this)
    ChannelStream *mChannelStream = nullptr; // the stream voice
    Sample *mSample = nullptr;               // the ring
    uint32_t mPosition = 0;                  // PCM decode position
    uint32_t mLastPosition = 0;              // PCM position of the chunk written last
    uint32_t mBlockSize = 0;                 // PCM frames the ring is filled in
    int32_t mLoopCountCurrent = -1;          // loops still to play
    uint32_t mInitialPosition = 0;
    uint32_t mRingOrigin = 0; // the decode position that the last flush began at
};

} // namespace ZAVI

#endif
