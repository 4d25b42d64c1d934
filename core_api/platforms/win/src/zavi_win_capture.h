// zavi_win_capture.h: one recording's capture stream on an audio endpoint, what the WASAPI and the
// spatial-audio outputs record through. It opens a shared float stream at the endpoint's own rate
// and channels (a render endpoint is recorded as loopback) and hands the captured packets out one
// at a time: a lock gives the rest of the current packet (or as much as was asked), and the packet
// goes back to the device once it has been read whole. The outputs differ only in how a failed
// call is told and what it gives, which each says through its reporter.
#ifndef ZAVI_WIN_CAPTURE_H
#define ZAVI_WIN_CAPTURE_H

#include "zavi_win_audio.h"

namespace ZAVI
{
class CaptureReporter
{
public:
    enum class Stage
    {
        Start,
        Stop,
        Position,
        Lock,
        Unlock,
    };
    static constexpr int kStages = 5;
    using FunctionNames = const char *const[kStages];

    // The function that the log names for the stage.
    const char *function(Stage stage) const { return mFunctions[int(stage)]; }
    // Logs the failed call and gives the stage's result.
    virtual ZAVI_RESULT failed(Stage stage, const char *call, HRESULT hr) = 0;

protected:
    // The log's function names, in the order of the stages.
    explicit CaptureReporter(const FunctionNames &functions) : mFunctions(functions) {}
    ~CaptureReporter() = default;

private:
    const FunctionNames &mFunctions;
};

namespace CaptureStream
{
// Opens the stream on the endpoint with that id and writes the record's rate, channels, float
// format and length (two capture buffers). A start that fails half-way gives back what it made.
ZAVI_RESULT start(ZAVI_OUTPUT_STATE *state, IMMDeviceEnumerator *enumerator, const wchar_t *id,
                  ZAVI_OUTPUT_RECORDINFO *record, CaptureReporter &report);
// Stops the stream and gives everything back; a record without a stream is left as it is.
ZAVI_RESULT stop(ZAVI_OUTPUT_STATE *state, ZAVI_OUTPUT_RECORDINFO *record, CaptureReporter &report);
// The record position plus the frames that wait to be read, within the record length.
ZAVI_RESULT position(ZAVI_OUTPUT_RECORDINFO *record, unsigned int *position, CaptureReporter &report);
// The next captured bytes, at most length of them: zeros for a packet flagged silent, nothing
// when nothing waits.
ZAVI_RESULT lock(ZAVI_OUTPUT_RECORDINFO *record, int length, void **ptr1, unsigned int *len1, CaptureReporter &report);
// Gives a packet read whole back to the device.
ZAVI_RESULT unlock(ZAVI_OUTPUT_RECORDINFO *record, CaptureReporter &report);
} // namespace CaptureStream

} // namespace ZAVI

#endif
