// zavi_win_capture.cpp: the capture stream of a recording.
#include "zavi_win_capture.h"

#include "zavi_memory.h"
#include "output/zavi_output_builtin.h"
#include "output/zavi_outputi.h"

#include <algorithm>

namespace ZAVI
{
namespace
{
using Stage = CaptureReporter::Stage;

// In units of 100 ns: 800000 x 100 ns = 80 ms.
constexpr REFERENCE_TIME kCaptureDuration = 800000;                       // 80 ms
constexpr uint32_t kCaptureRingPackets = 2;                               // the record length, in capture buffers
// A success code, so FAILED does not catch it and lock has to compare against it.
constexpr HRESULT kCaptureBufferEmpty = static_cast<HRESULT>(0x08890001); // AUDCLNT_S_BUFFER_EMPTY

// The stream category of capture clients: AudioCategory_Other for loopback, Communications else.
constexpr int kCategoryOther = 0;
constexpr int kCategoryCommunications = 3;

// What one recording holds of its capture stream.
struct RecordData
{
    // The structure comes zero-filled, and a null pointer here means that the start never got that
    // far; stop relies on this to clean up after a partial start.
    IAudioClient *audioClient;
    IAudioCaptureClient *captureClient;
    // Zero while part of a packet is still unread, which makes the unlock keep the packet.
    uint32_t packetFrames;  // frames to give back at the next unlock
    uint32_t consumedBytes; // of the current packet already handed out
    bool packetHeld;        // GetBuffer handed out a packet that unlock must release
    float *silence;         // a capture buffer of zeros, what a packet flagged silent reads as
    uint32_t silenceBytes;
};

RecordData *recordDataOf(ZAVI_OUTPUT_RECORDINFO *record) { return static_cast<RecordData *>(record->plugindata); }

// The endpoint and its audio client; loopback: the endpoint renders, and the stream captures what
// it plays.
ZAVI_RESULT activateClient(IMMDeviceEnumerator *enumerator, const wchar_t *id, ComRef<IMMDevice> &device,
                           RecordData *data, bool *loopback, CaptureReporter &report)
{
    // The client is stored in data as soon as it exists, so a later failure leaves it where stop
    // finds it.
    HRESULT hr = enumerator->GetDevice(id, device.out());
    if (FAILED(hr))
    {
        return report.failed(Stage::Start, "IMMDeviceEnumerator::GetDevice", hr);
    }
    if (FAILED(hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                     reinterpret_cast<void **>(&data->audioClient))))
    {
        // Cleared so that stop does not release whatever a failed call may have left behind.
        data->audioClient = nullptr;
        return report.failed(Stage::Start, "IMMDevice::Activate", hr);
    }
    EDataFlow flow = eCapture;
    const char *failedCall = nullptr;
    if (FAILED(hr = dataFlowOf(device.get(), &flow, &failedCall)))
    {
        return report.failed(Stage::Start, failedCall, hr);
    }
    *loopback = flow == eRender;
    return ZAVI_OK;
}

// The stream's category, where the client offers one.
ZAVI_RESULT setCategory(RecordData *data, bool loopback, CaptureReporter &report)
{
    ComRef<IAudioClient2> client2;
    HRESULT hr = data->audioClient->QueryInterface(__uuidof(IAudioClient2), client2.outVoid());
    // The category is optional: a client without IAudioClient2 simply goes on with the default
    // one.
    if (hr == E_NOINTERFACE || !client2)
    {
        return ZAVI_OK;
    }
    AudioClientProperties properties = {};
    // The structure is versioned by its size, so the size has to be filled in before the call.
    properties.cbSize = sizeof(properties);
    properties.bIsOffload = FALSE;
    properties.eCategory = AUDIO_STREAM_CATEGORY(loopback ? kCategoryOther : kCategoryCommunications);
    // Has to come before Initialize, which fixes the stream's properties; open calls this ahead of
    // startStream for that reason.
    if (FAILED(hr = client2->SetClientProperties(&properties)))
    {
        return report.failed(Stage::Start, "IAudioClient2::SetClientProperties", hr);
    }
    return ZAVI_OK;
}

// Starts the shared capture stream, float at the endpoint's own rate and channels.
ZAVI_RESULT startStream(RecordData *data, bool loopback, WAVEFORMATEXTENSIBLE *format, CaptureReporter &report)
{
    // Holds the format that GetMixFormat allocates and frees it on every return; what is needed
    // later is copied into format.
    ComTaskMem<WAVEFORMATEX> mixFormat;
    HRESULT hr = data->audioClient->GetMixFormat(mixFormat.out());
    if (FAILED(hr))
    {
        return report.failed(Stage::Start, "IAudioClient::GetMixFormat", hr);
    }
    *format = floatStreamFormat(mixFormat->nChannels, mixFormat->nSamplesPerSec, channelMaskOf(mixFormat.get()));
    // Shared mode requires a period of 0. No event flag is passed, so nothing signals new data:
    // the recording is polled through position and lock. The loopback flag is what lets a render
    // endpoint be captured.
    if (FAILED(hr = data->audioClient->Initialize(AUDCLNT_SHAREMODE_SHARED, loopback ? AUDCLNT_STREAMFLAGS_LOOPBACK : 0,
                                                  kCaptureDuration, 0, &format->Format, nullptr)))
    {
        return report.failed(Stage::Start, "IAudioClient::Initialize", hr);
    }
    if (FAILED(hr = data->audioClient->GetService(__uuidof(IAudioCaptureClient),
                                                  reinterpret_cast<void **>(&data->captureClient))))
    {
        data->captureClient = nullptr;
        return report.failed(Stage::Start, "IAudioClient::GetService", hr);
    }
    // Started last, once the capture client exists, so that a stream which runs can also be read.
    if (FAILED(hr = data->audioClient->Start()))
    {
        return report.failed(Stage::Start, "IAudioClient::Start", hr);
    }
    return ZAVI_OK;
}

// The capture buffer's length in frames, logged with the stream's latency and period.
ZAVI_RESULT readBufferFrames(ZAVI_OUTPUT_STATE *state, RecordData *data, uint32_t *bufferFrames,
                             CaptureReporter &report)
{
    // Works only on an initialised client, hence after startStream. Initialize may give a longer
    // buffer than was asked for, so the real size is read back and not derived from
    // kCaptureDuration.
    UINT32 frames = 0;
    REFERENCE_TIME latency = 0;
    REFERENCE_TIME period = 0;
    HRESULT hr = data->audioClient->GetBufferSize(&frames);
    if (FAILED(hr))
    {
        return report.failed(Stage::Start, "IAudioClient::GetBufferSize", hr);
    }
    if (FAILED(hr = data->audioClient->GetStreamLatency(&latency)))
    {
        return report.failed(Stage::Start, "IAudioClient::GetStreamLatency", hr);
    }
    if (FAILED(hr = data->audioClient->GetDevicePeriod(&period, nullptr)))
    {
        return report.failed(Stage::Start, "IAudioClient::GetDevicePeriod", hr);
    }
    // Latency and period are in 100 ns units, so 0.0001 turns them into milliseconds: 100000
    // becomes 10.00.
    ZAVI_OUTPUT_LOG(state, ZAVI_DEBUG_LOG, report.function(Stage::Start),
                    "Input buffer size: %d samples, latency: %0.2fms, period: %0.2fms\n", int(frames),
                    double(latency) * 0.0001, double(period) * 0.0001);
    *bufferFrames = frames;
    return ZAVI_OK;
}

// Returns at the first failure without undoing anything; start then calls stop, which releases
// what was reached.
ZAVI_RESULT open(ZAVI_OUTPUT_STATE *state, IMMDeviceEnumerator *enumerator, const wchar_t *id,
                 ZAVI_OUTPUT_RECORDINFO *record, CaptureReporter &report)
{
    RecordData *data = static_cast<RecordData *>(ZAVI_Memory_Calloc(sizeof(RecordData)));
    if (!data)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    // Attached before the first call that can fail, since stop finds the data only through record.
    record->plugindata = data;
    ComRef<IMMDevice> device;
    bool loopback = false;
    ZAVI_CHECK(activateClient(enumerator, id, device, data, &loopback, report));
    ZAVI_CHECK(setCategory(data, loopback, report));
    WAVEFORMATEXTENSIBLE format = {};
    ZAVI_CHECK(startStream(data, loopback, &format, report));
    uint32_t bufferFrames = 0;
    ZAVI_CHECK(readBufferFrames(state, data, &bufferFrames, report));

    // A packet never exceeds the capture buffer, so zeros of that size stand in for any silent one.
    uint32_t silenceBytes = 0;
    // For 3840 frames of stereo float this is 3840 x 2 x 4 = 30720 bytes.
    ZAVI_CHECK(pcmByteLength(ZAVI_SOUND_FORMAT_PCMFLOAT, bufferFrames, format.Format.nChannels, &silenceBytes));
    // At least one byte is asked for, so a null result means a failed allocation and not an empty
    // buffer.
    data->silence = static_cast<float *>(ZAVI_Memory_Calloc(std::max<uint32_t>(silenceBytes, 1)));
    if (!data->silence)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    data->silenceBytes = silenceBytes;

    // The record takes the endpoint's own rate and channel count, so no conversion happens here;
    // position and lock calculate with these values.
    record->rate = int(format.Format.nSamplesPerSec);
    record->channels = int(format.Format.nChannels);
    record->format = ZAVI_SOUND_FORMAT_PCMFLOAT;
    // In frames: a capture buffer of 3840 gives a record length of 7680, the length at which
    // position wraps.
    record->length = kCaptureRingPackets * bufferFrames;
    return ZAVI_OK;
}
} // namespace

namespace CaptureStream
{
// On a failure record is left without stream data, so it can be started again without a stop in
// between.
ZAVI_RESULT start(ZAVI_OUTPUT_STATE *state, IMMDeviceEnumerator *enumerator, const wchar_t *id,
                  ZAVI_OUTPUT_RECORDINFO *record, CaptureReporter &report)
{
    if (!enumerator || !id)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const ZAVI_RESULT result = open(state, enumerator, id, record, report);
    if (result != ZAVI_OK)
    {
        // The result of stop is dropped, so the caller sees why the start failed.
        stop(state, record, report);
    }
    return result;
}

// Can be called repeatedly and after a partial start: without stream data it does nothing. It
// returns ZAVI_OK even if the client will not stop, because the memory and references must go
// either way.
ZAVI_RESULT stop(ZAVI_OUTPUT_STATE *state, ZAVI_OUTPUT_RECORDINFO *record, CaptureReporter &report)
{
    RecordData *data = recordDataOf(record);
    if (!data)
    {
        return ZAVI_OK;
    }
    if (data->audioClient)
    {
        // After a partial start the client may not be initialised yet; the error that gives is
        // only logged.
        const HRESULT hr = data->audioClient->Stop();
        if (FAILED(hr))
        {
            ZAVI_OUTPUT_LOG(state, ZAVI_DEBUG_WARNING, report.function(Stage::Stop),
                            "IAudioClient::Stop returned %X.\n", unsigned(hr));
        }
    }
    // The capture client is a service of the audio client, so it goes first.
    releaseRef(data->captureClient);
    releaseRef(data->audioClient);
    ZAVI_Memory_Free(data->silence);
    ZAVI_Memory_Free(data);
    // Marks the record as stopped: a second stop returns at once, and position, lock and unlock
    // refuse it.
    record->plugindata = nullptr;
    return ZAVI_OK;
}

// Adds the frames waiting in the capture buffer to the record's position and wraps the sum at the
// record length. At position 7000 with 1000 waiting and a length of 7680 it gives 320.
ZAVI_RESULT position(ZAVI_OUTPUT_RECORDINFO *record, unsigned int *position, CaptureReporter &report)
{
    RecordData *data = recordDataOf(record);
    // The length is the divisor below, so zero has to be refused here.
    if (!data || !data->audioClient || record->length == 0)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    UINT32 waiting = 0;
    const HRESULT hr = data->audioClient->GetCurrentPadding(&waiting);
    if (FAILED(hr))
    {
        return report.failed(Stage::Position, "IAudioCaptureClient::GetCurrentPadding", hr);
    }
    *position = unsigned((uint64_t(record->position) + waiting) % record->length);
    return ZAVI_OK;
}

// Hands out at most length bytes of the current packet directly from the capture buffer, with no
// copy. The pointer is good only until the matching unlock. A packet of 480 stereo frames is 3840
// bytes: with a length of 3000, the first lock gives 3000 bytes and the second the remaining 840.
ZAVI_RESULT lock(ZAVI_OUTPUT_RECORDINFO *record, int length, void **ptr1, unsigned int *len1, CaptureReporter &report)
{
    RecordData *data = recordDataOf(record);
    if (!data || !data->captureClient)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    BYTE *packet = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    const HRESULT hr = data->captureClient->GetBuffer(&packet, &frames, &flags, nullptr, nullptr);
    if (FAILED(hr))
    {
        return report.failed(Stage::Lock, "IAudioCaptureClient::GetBuffer", hr);
    }
    // An empty capture buffer hands out nothing, and there is nothing to give back.
    if (hr == kCaptureBufferEmpty || frames == 0)
    {
        // A packet of no frames still counts as handed out and needs its release, while an empty
        // buffer must not get one; packetHeld keeps the two apart.
        data->packetFrames = 0;
        data->packetHeld = hr != kCaptureBufferEmpty;
        *ptr1 = packet;
        *len1 = 0;
        return ZAVI_OK;
    }
    data->packetHeld = true;
    data->packetFrames = frames;
    const uint64_t packetBytes = uint64_t(record->channels) * frames * sizeof(float);
    // Limited to this packet's size, so that the subtraction below cannot wrap and the pointer
    // cannot pass the packet's end.
    const uint64_t consumed = std::min<uint64_t>(data->consumedBytes, packetBytes);
    const uint64_t remaining = packetBytes - consumed;
    const BYTE *source = packet;
    // The contents of a packet flagged silent are not to be relied on, so zeros are read in its
    // place. The size test keeps the read inside the zero buffer.
    if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) && packetBytes <= data->silenceBytes)
    {
        source = reinterpret_cast<const BYTE *>(data->silence);
    }
    *ptr1 = const_cast<BYTE *>(source) + consumed;
    // A negative length counts as zero, so nothing is handed out and the packet stays for a later
    // lock.
    const uint64_t wanted = length > 0 ? uint64_t(length) : 0;
    if (remaining <= wanted)
    {
        // The packet is read whole and goes back at the unlock.
        *len1 = unsigned(remaining);
        // The next lock starts at the head of a new packet; packetFrames still has the full count,
        // so the unlock gives this one back.
        data->consumedBytes = 0;
    }
    else
    {
        // The rest stays for the next lock: nothing is given back, so the same packet comes again.
        *len1 = unsigned(wanted);
        data->consumedBytes = uint32_t(consumed + wanted);
        // Releasing 0 frames tells the capture client that the packet was not read, so its next
        // GetBuffer returns it again and consumedBytes says where to go on.
        data->packetFrames = 0;
    }
    return ZAVI_OK;
}

ZAVI_RESULT unlock(ZAVI_OUTPUT_RECORDINFO *record, CaptureReporter &report)
{
    RecordData *data = recordDataOf(record);
    if (!data || !data->captureClient)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // The last lock found nothing, or there was none since the last unlock; a release without a
    // GetBuffer before it would be an error.
    if (!data->packetHeld)
    {
        return ZAVI_OK;
    }
    // Cleared before the call, so a release that fails is not tried again by the next unlock.
    data->packetHeld = false;
    // Takes either the whole packet or 0 frames, the two values that the interface accepts.
    const HRESULT hr = data->captureClient->ReleaseBuffer(data->packetFrames);
    if (FAILED(hr))
    {
        return report.failed(Stage::Unlock, "IAudioCaptureClient::ReleaseBuffer", hr);
    }
    return ZAVI_OK;
}
} // namespace CaptureStream

} // namespace ZAVI
