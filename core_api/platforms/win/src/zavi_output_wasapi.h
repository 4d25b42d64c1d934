// zavi_output_wasapi.h: the WASAPI output, the platform's default. It plays the mix on a render
// endpoint in shared, event-driven mode with 32-bit float samples; its mixer thread waits on the
// device's event and tops the device buffer up with whole blocks, which paces the whole engine. It
// also records from capture endpoints, and from render endpoints as loopback sources.
#ifndef ZAVI_OUTPUT_WASAPI_H
#define ZAVI_OUTPUT_WASAPI_H

#include "zavi_win_audio.h"

#include "zavi_output.h"

namespace ZAVI
{
class Output;

class OutputWASAPI
{
public:
    static const ZAVI_OUTPUT_DESCRIPTION_EX *getDescriptionEx();

    // One endpoint as the driver lists show it.
    struct DriverEntry
    {
        wchar_t *id = nullptr; // the endpoint id, from the device (CoTaskMem)
        char *name = nullptr;  // UTF-8, global pool
        uint32_t channels = 0; // of the endpoint's mix format; 0 when it could not be read
        uint32_t rate = 0;
    };
    static constexpr int32_t kMaxDrivers = 32;

    explicit OutputWASAPI(ZAVI_OUTPUT_STATE *state);
    ~OutputWASAPI() { close(); }
    OutputWASAPI(const OutputWASAPI &) = delete;
    OutputWASAPI &operator=(const OutputWASAPI &) = delete;

    // The output of a state record, made on first use; ZAVI_ERR_OUT_OF_MEMORY when it cannot be
    // had.
    static ZAVI_RESULT fromState(ZAVI_OUTPUT_STATE *state, OutputWASAPI **output);

    ZAVI_RESULT enumerate();
    ZAVI_RESULT storeDeviceInfo(IMMDevice *device, DriverEntry *entry, wchar_t *id, bool record, ZAVI_RESULT general);
    ZAVI_RESULT getNumDrivers(int *count);
    ZAVI_RESULT getDriverInfo(int id, char *name, int nameLength, ZAVI_GUID *guid, int *systemRate, int *channels);
    ZAVI_RESULT init(int driver, int *rate, ZAVI_SPEAKERMODE *speakerMode, int *channels, ZAVI_SOUND_FORMAT *format,
                     int blockLength, int numBuffers);
    ZAVI_RESULT mixerThread();
    // Gives everything back; the output can be enumerated and opened again afterwards.
    void close();
    IMMDeviceEnumerator *enumerator() const { return mEnumerator; }

    // Capture.
    ZAVI_RESULT recordEnumerate();
    ZAVI_RESULT recordGetNumDrivers(int *count, int *changed);
    ZAVI_RESULT recordGetDriverInfo(int id, char *name, int nameLength, ZAVI_GUID *guid, int *systemRate,
                                    int *channels);
    ZAVI_RESULT recordStart(ZAVI_OUTPUT_RECORDINFO *record);
    ZAVI_RESULT recordStop(ZAVI_OUTPUT_RECORDINFO *record);
    ZAVI_RESULT recordGetPosition(ZAVI_OUTPUT_RECORDINFO *record, unsigned int *position);
    ZAVI_RESULT recordLock(ZAVI_OUTPUT_RECORDINFO *record, int length, void **ptr1, unsigned int *len1);
    ZAVI_RESULT recordUnlock(ZAVI_OUTPUT_RECORDINFO *record);

private:
    // A failed call by the outputs' pattern: a device that went away is a warning and
    // ZAVI_ERR_OUTPUT_NO_DRIVERS, any other failure an error and the general code.
    ZAVI_RESULT report(const char *function, const char *call, HRESULT hr, ZAVI_RESULT general);
    // Lists the endpoints of listFlow into entries, the default of defaultFlow first.
    ZAVI_RESULT enumerateInto(const char *function, EDataFlow defaultFlow, EDataFlow listFlow, DriverEntry *entries,
                              int32_t *count, bool record, ZAVI_RESULT general);
    // The name that a list shows (a render endpoint in the capture list is a loopback source),
    // and the channels and rate of the mix format, left as they are when it cannot be read.
    ZAVI_RESULT readName(IMMDevice *device, bool record, ZAVI_RESULT general, char **name);
    ZAVI_RESULT readMixFormat(IMMDevice *device, ZAVI_RESULT general, uint32_t *channels, uint32_t *rate);
    // The steps of init, in order: the chosen endpoint's client, the stream format from the
    // device's mix format, the shared event-driven stream (stereo where the mix format is
    // refused), the render client started on silence, the latency log, and the endpoint watch.
    ZAVI_RESULT activateClient(int driver);
    ZAVI_RESULT takeMixFormat(int blockLength, int *rate, ZAVI_SPEAKERMODE *speakerMode, int *channels,
                              ZAVI_SOUND_FORMAT *format, WAVEFORMATEXTENSIBLE *streamFormat);
    ZAVI_RESULT initializeClient(int numBuffers, int rate, WAVEFORMATEXTENSIBLE *streamFormat,
                                 ZAVI_SPEAKERMODE *speakerMode, int *channels);
    ZAVI_RESULT startRendering();
    ZAVI_RESULT logLatency(int blockLength, int numBuffers);
    ZAVI_RESULT watchEndpoints();
    class EndpointList;
    class CaptureReport;
    ZAVI_RESULT ensureEnumerator(const char *function, ZAVI_RESULT general);
    static void freeEntries(DriverEntry *entries, int32_t *count);

    ZAVI_OUTPUT_STATE *mState;
    Output *mOutput;
    int32_t mDriverCount = 0;
    DriverEntry mDrivers[kMaxDrivers];
    IMMDeviceEnumerator *mEnumerator = nullptr;
    IAudioClient *mAudioClient = nullptr;
    IAudioRenderClient *mRenderClient = nullptr;
    HANDLE mEvent = nullptr;
    float *mBlockBuffer = nullptr;
    uint32_t mBlockFrames = 0;
    uint32_t mBlockBytes = 0;
    uint32_t mBufferFrames = 0;
    EndpointWatch *mNotificationClient = nullptr;
    int32_t mRecordDriverCount = 0;
    DriverEntry mRecordDrivers[kMaxDrivers];
};

} // namespace ZAVI

#endif
