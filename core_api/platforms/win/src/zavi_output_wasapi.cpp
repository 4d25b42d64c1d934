// zavi_output_wasapi.cpp: the WASAPI output and its capture side.
//
// Playback opens one shared, event-driven float stream on the chosen render endpoint. Each time
// the device signals (or 200 ms pass) the mixer pass mixes whole blocks into the device buffer
// until less than a block of room is left; a device that went away sets the reset request, and the
// system opens the driver again at its next update.
//
// Capture lists the capture endpoints, and the render endpoints as loopback sources, and hands the
// captured packets out one at a time: a lock gives the rest of the current packet (or as much as
// was asked), and the packet goes back to the device once it has been read whole.
#include "zavi_output_wasapi.h"

#include "zavi_win_capture.h"

#include "zavi_memory.h"
#include "zavi_os.h"
#include "dsp/zavi_dspi.h"
#include "output/zavi_output_builtin.h"

#include <mmsystem.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace ZAVI
{
namespace
{
// A wait that ends by this timeout is not an error: mixerThread goes on to read the padding, so a
// device that has stopped signalling is still asked for its state five times a second.
constexpr DWORD kDeviceWaitMs = 200;
// An array rather than a pointer, so that sizeof gives the 8 bytes of the text with its
// terminator, which copyName both allocates and copies.
constexpr char kUnknownName[] = "Unknown";
// The functions that the steps of init and of storeDeviceInfo name in the log.
constexpr char kInitFunction[] = "OutputWASAPI::init";
// Shared by storeDeviceInfo, readName and readMixFormat, so that the log names one function
// whichever of the three steps failed.
constexpr char kStoreFunction[] = "OutputWASAPI::storeDeviceInfo";

// The engine's arrangement bits for a device: a 5.1 device whose mask names its surround pair as
// back speakers, rather than side ones, has them placed at the back.
uint32_t arrangementOf(uint32_t channels, DWORD mask)
{
    constexpr DWORD kBackPair = SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
    constexpr DWORD kSidePair = SPEAKER_SIDE_LEFT | SPEAKER_SIDE_RIGHT;
    // Both back bits must be set and neither side bit may be. A six-channel mask of 0x3F holds the
    // back pair (0x30) and gives the back arrangement; 0x60F holds the side pair (0x600) and gives
    // 0, as does any other channel count.
    const bool back = channels == 6 && (mask & kBackPair) == kBackPair && !(mask & kSidePair);
    return back ? Output::kArrangementBackSurround : 0;
}

// The endpoint's friendly name as UTF-8, with room for the loopback suffix; "Unknown" when the
// property is not text.
char *copyName(const wchar_t *wide)
{
    // With a source length of -1 the terminator is converted too, so the count returned here
    // includes it. A missing name and a failed conversion both end up as 0.
    int bytes = wide ? WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr) : 0;
    if (bytes <= 0)
    {
        // Clearing the pointer sends a name that could not be converted down the same path as one
        // that was never there.
        wide = nullptr;
        bytes = int(sizeof(kUnknownName));
    }
    // The terminator is already in the byte count. Room for the suffix is added to every name,
    // loopback or not, because readName appends it in place without allocating again.
    const size_t size = size_t(bytes) + sizeof(kLoopbackSuffix);
    char *name = static_cast<char *>(ZAVI_Memory_Alloc(uint32_t(size)));
    if (!name)
    {
        return nullptr;
    }
    if (wide)
    {
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, name, bytes, nullptr, nullptr);
    }
    else
    {
        std::memcpy(name, kUnknownName, sizeof(kUnknownName));
    }
    return name;
}

// Copies at most size - 1 bytes and always terminates what it writes: "Speakers" into 8 bytes
// gives "Speaker" and the terminator. With a null destination or a size below 1 nothing is
// written, so a caller may ask for a driver's other details without its name.
void copyBounded(char *destination, int size, const char *source)
{
    if (destination && size >= 1)
    {
        const size_t length = std::min(std::strlen(source), size_t(size - 1));
        std::memcpy(destination, source, length);
        destination[length] = 0;
    }
}

uint32_t nowMs()
{
    uint32_t now = 0;
    ZAVI_OS_Time_GetMs(&now);
    return now;
}
} // namespace

// ---- Life ----

OutputWASAPI::OutputWASAPI(ZAVI_OUTPUT_STATE *state) : mState(state), mOutput(Output::fromState(state)) {}

// Makes the output on first use and keeps it in plugindata, where later callbacks on the same
// state find it. When the allocation fails, plugindata stays null and *output is not written, so
// the next callback tries again.
ZAVI_RESULT OutputWASAPI::fromState(ZAVI_OUTPUT_STATE *state, OutputWASAPI **output)
{
    if (!state->plugindata)
    {
        OutputWASAPI *made = ZAVI_NEW(OutputWASAPI, state);
        if (!made)
        {
            return ZAVI_ERR_OUT_OF_MEMORY;
        }
        state->plugindata = made;
    }
    *output = static_cast<OutputWASAPI *>(state->plugindata);
    return ZAVI_OK;
}

// Logs a failed call and turns its HRESULT into the engine's result. The caller picks the general
// result for its stage, but a device that went away overrides it with ZAVI_ERR_OUTPUT_NO_DRIVERS
// and is logged as a warning only.
ZAVI_RESULT OutputWASAPI::report(const char *function, const char *call, HRESULT hr, ZAVI_RESULT general)
{
    if (hr == kDeviceInvalidated)
    {
        ZAVI_OUTPUT_LOG(mState, ZAVI_DEBUG_WARNING, function, "%s returned 0x%X. Device was unplugged.\n", call,
                        unsigned(hr));
        return ZAVI_ERR_OUTPUT_NO_DRIVERS;
    }
    ZAVI_OUTPUT_LOG(mState, ZAVI_DEBUG_ERROR, function, "%s returned 0x%X.\n", call, unsigned(hr));
    return general;
}

// Empties a list and leaves it ready to be filled again. Resetting each entry and the count means
// that a second call finds nothing to free.
void OutputWASAPI::freeEntries(DriverEntry *entries, int32_t *count)
{
    for (int32_t i = 0; i < *count; i++)
    {
        // The two strings come from different allocators: the id from COM's task memory, the name
        // from copyName. Each must go back to its own.
        CoTaskMemFree(entries[i].id);
        ZAVI_Memory_Free(entries[i].name);
        entries[i] = DriverEntry{};
    }
    *count = 0;
}

// Releases what init and the enumerations made, and accepts an output whose init stopped partway.
// The order matters: whatever can still use an object is ended before that object goes.
void OutputWASAPI::close()
{
    if (mNotificationClient)
    {
        if (mEnumerator)
        {
            // Unregistering comes before the watch is destroyed and before the enumerator is
            // released. Otherwise a notification could reach an object that no longer exists, or
            // there would be no enumerator left to unregister from.
            mEnumerator->UnregisterEndpointNotificationCallback(mNotificationClient);
        }
        EndpointWatch::destroy(mNotificationClient);
        mNotificationClient = nullptr;
    }
    freeEntries(mRecordDrivers, &mRecordDriverCount);
    releaseRef(mEnumerator);
    releaseRef(mRenderClient);
    if (mAudioClient)
    {
        // The stream is stopped while the client is still held. The result is not looked at, since
        // closing goes on even when the device is already gone.
        mAudioClient->Stop();
        releaseRef(mAudioClient);
    }
    if (mBlockBuffer)
    {
        mState->free(mBlockBuffer, __FILE__, __LINE__);
        mBlockBuffer = nullptr;
    }
    // The event is closed only after the audio client has been released, because the stream
    // signals this handle for as long as it runs.
    if (mEvent)
    {
        CloseHandle(mEvent);
        mEvent = nullptr;
    }
    freeEntries(mDrivers, &mDriverCount);
    // The playback list has just been freed, so the flag must fall with it: the next enumerate
    // then builds a new list instead of reporting an empty one as current.
    mOutput->mEnumerated.store(false, std::memory_order_release);
}

// ---- Endpoint lists ----

ZAVI_RESULT OutputWASAPI::ensureEnumerator(const char *function, ZAVI_RESULT general)
{
    // One enumerator serves the playback list, the capture list, the endpoint watch and the
    // opening of devices. It is made on first need and kept until close.
    if (mEnumerator)
    {
        return ZAVI_OK;
    }
    const char *failedCall = nullptr;
    bool comStarted = false;
    const HRESULT hr = createDeviceEnumerator(&mEnumerator, &failedCall, &comStarted);
    // The warning is about COM, not about the outcome, so it is logged whether or not the
    // enumerator was made.
    if (comStarted)
    {
        ZAVI_OUTPUT_LOG(mState, ZAVI_DEBUG_WARNING, function, "%s", kComStartedWarning);
    }
    return FAILED(hr) ? report(function, failedCall, hr, general) : ZAVI_OK;
}

// Fills one entry, or leaves it untouched on failure. A null id means that the endpoint's id is
// read here; an id passed in stays the caller's until ZAVI_OK is returned, and from then on the
// entry owns it.
ZAVI_RESULT OutputWASAPI::storeDeviceInfo(IMMDevice *device, DriverEntry *entry, wchar_t *id, bool record,
                                          ZAVI_RESULT general)
{
    // The id is the entry's only once everything else is stored; an id read here is freed on failure.
    ComTaskMem<wchar_t> ownId;
    if (!id)
    {
        const HRESULT hr = device->GetId(ownId.out());
        if (FAILED(hr))
        {
            return report(kStoreFunction, "IMMDevice::GetId", hr, general);
        }
        id = ownId.get();
    }
    // An early return here leaks nothing: readName leaves no allocated name behind when it fails,
    // and an id read above is freed by ownId.
    char *name = nullptr;
    ZAVI_CHECK(readName(device, record, general, &name));
    uint32_t channels = 0;
    uint32_t rate = 0;
    const ZAVI_RESULT read = readMixFormat(device, general, &channels, &rate);
    // The name belongs to no entry yet, so it has to be freed by hand before the failure is passed
    // on.
    if (read != ZAVI_OK)
    {
        ZAVI_Memory_Free(name);
        return read;
    }
    // No step after this can fail, so ownership may pass to the entry. Without the detach, ownId
    // would free the id on return and leave the entry with a dangling pointer. When the caller
    // supplied the id, ownId holds nothing.
    ownId.detach();
    entry->id = id;
    entry->name = name;
    entry->channels = channels;
    entry->rate = rate;
    return ZAVI_OK;
}

// Gives a name that the caller must free with ZAVI_Memory_Free. For capture lists it also asks
// which way the endpoint's data flows, since those lists hold render endpoints as well; a playback
// list holds render endpoints only and skips the question.
ZAVI_RESULT OutputWASAPI::readName(IMMDevice *device, bool record, ZAVI_RESULT general, char **name)
{
    const char *failedCall = nullptr;
    bool loopback = false;
    if (record)
    {
        // A failure here gives ZAVI_ERR_RECORD_INIT directly, without the unplugged case of
        // report. EndpointList::store logs the result and drops the endpoint either way.
        EDataFlow flow = eCapture;
        const HRESULT hr = dataFlowOf(device, &flow, &failedCall);
        if (FAILED(hr))
        {
            ZAVI_OUTPUT_LOG(mState, ZAVI_DEBUG_ERROR, kStoreFunction, "%s returned %X.\n", failedCall, unsigned(hr));
            return ZAVI_ERR_RECORD_INIT;
        }
        // A render endpoint in a capture list can only be recorded as loopback, and the suffix
        // tells it apart from a real input of the same name.
        loopback = flow == eRender;
    }
    PROPVARIANT value;
    const HRESULT hr = friendlyNameOf(device, &value, &failedCall);
    if (FAILED(hr))
    {
        return report(kStoreFunction, failedCall, hr, general);
    }
    *name = copyName(value.vt == VT_LPWSTR ? value.pwszVal : nullptr);
    // The value owns the string that copyName has just read, so it is cleared after the copy. It
    // is cleared before the test below so that running out of memory does not leak it.
    PropVariantClear(&value);
    if (!*name)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    if (loopback)
    {
        // This stays within the allocation because copyName has set aside room for the suffix.
        std::strcat(*name, kLoopbackSuffix);
    }
    return ZAVI_OK;
}

// Activates a client only to ask for the mix format, and lets both go on return. It does not start
// a stream, so listing devices does not occupy them.
ZAVI_RESULT OutputWASAPI::readMixFormat(IMMDevice *device, ZAVI_RESULT general, uint32_t *channels, uint32_t *rate)
{
    ComRef<IAudioClient> client;
    HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.outVoid());
    if (FAILED(hr))
    {
        return report(kStoreFunction, "IMMDevice::Activate", hr, general);
    }
    ComTaskMem<WAVEFORMATEX> mixFormat;
    hr = client->GetMixFormat(mixFormat.out());
    if (FAILED(hr))
    {
        // An endpoint without a readable mix format is still worth listing: the outputs keep the
        // zeros that storeDeviceInfo gave them, and the driver is reported with 0 channels at rate
        // 0.
        ZAVI_OUTPUT_LOG(mState, ZAVI_DEBUG_WARNING, kStoreFunction, "IAudioClient::GetMixFormat returned 0x%X.%s\n",
                        unsigned(hr), unpluggedNote(hr));
        return ZAVI_OK;
    }
    *channels = mixFormat->nChannels;
    *rate = mixFormat->nSamplesPerSec;
    return ZAVI_OK;
}

// Fills a driver list: the default endpoint first, every other one once. An endpoint that cannot
// be read is logged and left out; a failure of the list itself ends it by the outputs' pattern.
class OutputWASAPI::EndpointList final : public EndpointVisitor
{
public:
    // The array and the count are the output's own, so entries show up there while the walk is
    // running. The count has to be 0 at the start, because the duplicate test takes entry 0 to be
    // the default endpoint.
    EndpointList(OutputWASAPI &output, const char *function, DriverEntry *entries, int32_t *count, bool record,
                 ZAVI_RESULT general)
        : mOutput(output), mFunction(function), mEntries(entries), mCount(count), mRecord(record), mGeneral(general)
    {}

    ZAVI_RESULT failed(Step step, const char *call, HRESULT hr) override
    {
        // The step tells the failure of a single endpoint from that of the whole walk. Only the
        // first kind is answered with ZAVI_OK; the others carry the list's general result back to
        // the walk.
        if (step == Step::Item || step == Step::ItemId)
        {
            ZAVI_OUTPUT_LOG(mOutput.mState, ZAVI_DEBUG_WARNING, mFunction, "%s returned 0x%X.%s\n", call, unsigned(hr),
                            unpluggedNote(hr));
            return ZAVI_OK;
        }
        return mOutput.report(mFunction, call, hr, mGeneral);
    }

    ZAVI_RESULT defaultEndpoint(IMMDevice *device) override
    {
        // The null id makes storeDeviceInfo read it from the device. If storing fails, the flag
        // stays false and the duplicate test is off, so the same endpoint gets a second chance
        // when the list reaches it.
        mHaveDefault = store(device, nullptr);
        return ZAVI_OK;
    }

    ZAVI_RESULT endpoint(IMMDevice *device, ComTaskMem<wchar_t> &id) override
    {
        // The order of the tests matters: the limit is checked before a slot is addressed, entry 0
        // is read only when it holds the default endpoint, and store comes last because it changes
        // the list. Endpoints beyond kMaxDrivers are left out without a log line.
        if (*mCount < kMaxDrivers && !(mHaveDefault && std::wcscmp(id.get(), mEntries[0].id) == 0) &&
            store(device, id.get()))
        {
            // The entry now owns the id, so the walk's holder must give it up or the string would
            // be freed twice. An endpoint that was skipped or failed keeps its id in the holder.
            id.detach();
        }
        return ZAVI_OK;
    }

private:
    // Stores the endpoint as the next entry; a failure is logged and leaves the list as it was.
    bool store(IMMDevice *device, wchar_t *id)
    {
        // The count moves only after a success, so a slot whose endpoint failed is used again for
        // the next one and the list has no gaps.
        const ZAVI_RESULT stored = mOutput.storeDeviceInfo(device, &mEntries[*mCount], id, mRecord, mGeneral);
        if (stored != ZAVI_OK)
        {
            ZAVI_OUTPUT_LOG(mOutput.mState, ZAVI_DEBUG_WARNING, mFunction, "storeDeviceInfo returned %X.\n",
                            unsigned(stored));
            return false;
        }
        (*mCount)++;
        return true;
    }

    OutputWASAPI &mOutput;
    const char *mFunction;
    DriverEntry *mEntries;
    int32_t *mCount;
    bool mRecord;
    ZAVI_RESULT mGeneral;
    // True only while entry 0 is known to be the default endpoint.
    bool mHaveDefault = false;
};

// Replaces a list. The old entries go first, so a failure leaves an empty or partly filled list,
// not the previous one, and ids or names taken from the old entries are no longer valid after the
// call.
ZAVI_RESULT OutputWASAPI::enumerateInto(const char *function, EDataFlow defaultFlow, EDataFlow listFlow,
                                        DriverEntry *entries, int32_t *count, bool record, ZAVI_RESULT general)
{
    freeEntries(entries, count);
    ZAVI_CHECK(ensureEnumerator(function, general));
    EndpointList list(*this, function, entries, count, record, general);
    return walkEndpoints(mEnumerator, defaultFlow, listFlow, list);
}

// Builds the playback list once and then answers from it until mEnumerated is cleared, as close
// does.
ZAVI_RESULT OutputWASAPI::enumerate()
{
    if (mOutput->mEnumerated.load(std::memory_order_acquire))
    {
        return ZAVI_OK;
    }
    // Without audio services the empty list counts as a finished one: getNumDrivers reports 0,
    // init gives ZAVI_ERR_OUTPUT_NO_DRIVERS, and no enumerator is created here.
    if (!ZAVI_OS_GetAudioServicesAvailable())
    {
        mOutput->mEnumerated.store(true, std::memory_order_release);
        return ZAVI_OK;
    }
    // A failure returns before the flag is set, so the next call lists the endpoints again from
    // the start.
    ZAVI_CHECK(enumerateInto("OutputWASAPI::enumerate", eRender, eRender, mDrivers, &mDriverCount, false,
                             ZAVI_ERR_OUTPUT_INIT));
    // Set last and with release order: a thread that reads true with the acquire load above also
    // sees the entries and the count written before it.
    mOutput->mEnumerated.store(true, std::memory_order_release);
    return ZAVI_OK;
}

ZAVI_RESULT OutputWASAPI::getNumDrivers(int *count)
{
    ZAVI_CHECK(enumerate());
    *count = mDriverCount;
    return ZAVI_OK;
}

// Lists the endpoints first if need be, so it may be called before getNumDrivers. The name and the
// GUID are optional; channels and rate are always written once the id is in range.
ZAVI_RESULT OutputWASAPI::getDriverInfo(int id, char *name, int nameLength, ZAVI_GUID *guid, int *systemRate,
                                        int *channels)
{
    ZAVI_CHECK(enumerate());
    if (id < 0 || id >= mDriverCount)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const DriverEntry &entry = mDrivers[id];
    copyBounded(name, nameLength, entry.name);
    if (guid)
    {
        ZAVI_GUID_FROM_NAME(reinterpret_cast<const char *>(entry.id), guid);
    }
    *channels = int(entry.channels);
    *systemRate = int(entry.rate);
    return ZAVI_OK;
}

// ---- Playback ----

ZAVI_RESULT OutputWASAPI::init(int driver, int *rate, ZAVI_SPEAKERMODE *speakerMode, int *channels,
                               ZAVI_SOUND_FORMAT *format, int blockLength, int numBuffers)
{
    // Each step builds on the one before: the client gives the mix format, the format sets the
    // block length, and that sets the buffer's duration. rate, speakerMode and channels are
    // rewritten on the way, so later steps must use the values they find there. Whatever a failed
    // step leaves in the members is for close to release.
    ZAVI_CHECK(activateClient(driver));
    WAVEFORMATEXTENSIBLE streamFormat;
    ZAVI_CHECK(takeMixFormat(blockLength, rate, speakerMode, channels, format, &streamFormat));
    ZAVI_CHECK(initializeClient(numBuffers, *rate, &streamFormat, speakerMode, channels));
    ZAVI_CHECK(startRendering());

    void *block = nullptr;
    // This must follow initializeClient, whose stereo fallback may have changed *channels. A block
    // of 480 frames takes 3840 bytes in stereo float, but 11520 bytes with six channels.
    ZAVI_CHECK(allocateBlock(mState, ZAVI_SOUND_FORMAT_PCMFLOAT, *channels, mBlockFrames, &block, &mBlockBytes));
    mBlockBuffer = static_cast<float *>(block);

    ZAVI_CHECK(logLatency(blockLength, numBuffers));
    return watchEndpoints();
}

// Opens the chosen endpoint. A negative driver means entry 0, which is the system's default
// endpoint whenever that one could be stored.
ZAVI_RESULT OutputWASAPI::activateClient(int driver)
{
    ZAVI_CHECK(enumerate());
    // This also covers a system without audio services, where mEnumerator may be null, so it has
    // to come before GetDevice is called below.
    if (mDriverCount == 0)
    {
        return ZAVI_ERR_OUTPUT_NO_DRIVERS;
    }
    const int32_t index = driver < 0 ? 0 : driver;
    if (index >= mDriverCount)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    ComRef<IMMDevice> device;
    HRESULT hr = mEnumerator->GetDevice(mDrivers[index].id, device.out());
    if (FAILED(hr))
    {
        return report(kInitFunction, "IMMDeviceEnumerator::GetDevice", hr, ZAVI_ERR_OUTPUT_INIT);
    }
    hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void **>(&mAudioClient));
    if (FAILED(hr))
    {
        // close stops and releases any client that is not null, so a failed activation must leave
        // null here.
        mAudioClient = nullptr;
        return report(kInitFunction, "IMMDevice::Activate", hr, ZAVI_ERR_OUTPUT_INIT);
    }
    return ZAVI_OK;
}

// Takes the device's own mix rate and channel count in place of the ones proposed, and always asks
// for float samples. The proposed rate is needed for one thing only, to scale the block length,
// and is then overwritten.
ZAVI_RESULT OutputWASAPI::takeMixFormat(int blockLength, int *rate, ZAVI_SPEAKERMODE *speakerMode, int *channels,
                                        ZAVI_SOUND_FORMAT *format, WAVEFORMATEXTENSIBLE *streamFormat)
{
    ComTaskMem<WAVEFORMATEX> mixFormat;
    const HRESULT hr = mAudioClient->GetMixFormat(mixFormat.out());
    if (FAILED(hr))
    {
        return report(kInitFunction, "IAudioClient::GetMixFormat", hr, ZAVI_ERR_OUTPUT_INIT);
    }
    logMixFormat(mState, kInitFunction, mixFormat.get());
    const uint32_t mixRate = mixFormat->nSamplesPerSec;
    const uint32_t mixChannels = mixFormat->nChannels;
    // Both values are needed further on, and the rate is used as a divisor there. The call itself
    // succeeded, so E_UNEXPECTED stands in as the code to report.
    if (mixRate == 0 || mixChannels == 0)
    {
        return report(kInitFunction, "IAudioClient::GetMixFormat", E_UNEXPECTED, ZAVI_ERR_OUTPUT_INIT);
    }
    // The block keeps its duration at the device rate.
    const uint64_t proposedRate = *rate > 0 ? uint64_t(*rate) : mixRate;
    // Must run before *rate is overwritten below. A block of 1024 frames proposed at 48000 Hz
    // becomes 1024 * 44100 / 48000 = 940 frames on a 44100 Hz device, rounded down. The product is
    // formed in 64 bits so that it cannot wrap at 32.
    mBlockFrames = uint32_t(uint64_t(uint32_t(blockLength)) * mixRate / proposedRate);
    mOutput->mChannelOrder = 1;
    mOutput->mSpeakerArrangement = arrangementOf(mixChannels, channelMaskOf(mixFormat.get()));
    *format = ZAVI_SOUND_FORMAT_PCMFLOAT;
    *speakerMode = speakerModeFromChannels(int32_t(mixChannels));
    *channels = int(mixChannels);
    *rate = int(mixRate);
    *streamFormat = floatStreamFormat(mixChannels, mixRate, channelMaskOf(mixFormat.get()));
    return ZAVI_OK;
}

// Opens the shared stream with the float format. The format, mode and channel count are passed by
// pointer because the stereo fallback rewrites them for the steps that follow; the rate stays as
// it is.
ZAVI_RESULT OutputWASAPI::initializeClient(int numBuffers, int rate, WAVEFORMATEXTENSIBLE *streamFormat,
                                           ZAVI_SPEAKERMODE *speakerMode, int *channels)
{
    // REFERENCE_TIME counts units of 100 ns. Four buffers of 1024 frames at 48000 Hz give 4 * 1024
    // * 10000000 / 48000 = 853333 units, about 85 ms. Multiplying first keeps the precision, and a
    // buffer count below 1 is taken as 1.
    const REFERENCE_TIME duration =
        REFERENCE_TIME(uint64_t(std::max(numBuffers, 1)) * mBlockFrames * kHundredNsPerSecond / uint32_t(rate));
    // The zero after the duration is the periodicity, which a shared stream must leave at 0.
    HRESULT hr = mAudioClient->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, duration, 0,
                                          &streamFormat->Format, nullptr);
    if (hr == kUnsupportedFormat)
    {
        // Only this one error leads to a second attempt, on the same client and with the same
        // duration. If that fails as well, its own result is the one reported below.
        ZAVI_OUTPUT_LOG(
            mState, ZAVI_DEBUG_WARNING, kInitFunction,
            "IAudioClient::Initialize returned AUDCLNT_E_UNSUPPORTED_FORMAT, attempting stereo workaround.\n");
        *speakerMode = ZAVI_SPEAKERMODE_STEREO;
        *channels = 2;
        *streamFormat = floatStreamFormat(2, uint32_t(rate), kStereoMask);
        hr = mAudioClient->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, duration, 0,
                                      &streamFormat->Format, nullptr);
    }
    if (FAILED(hr))
    {
        return report(kInitFunction, "IAudioClient::Initialize", hr, ZAVI_ERR_OUTPUT_INIT);
    }
    return ZAVI_OK;
}

ZAVI_RESULT OutputWASAPI::startRendering()
{
    // The event has to exist before the stream starts, as an event-driven client cannot be started
    // without its handle. If a later step fails, the handle stays in mEvent and close shuts it.
    mEvent = createStreamEvent(mState, kInitFunction);
    if (!mEvent)
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    // The device starts on a buffer of silence.
    UINT32 bufferFrames = 0;
    const char *failedCall = nullptr;
    const HRESULT hr = startRenderStream(mAudioClient, mEvent, &mRenderClient, &bufferFrames, &failedCall);
    if (FAILED(hr))
    {
        return report(kInitFunction, failedCall, hr, ZAVI_ERR_OUTPUT_INIT);
    }
    // The size is taken from the device rather than from the duration asked for, since the two may
    // differ. mixerThread measures its free room against it.
    mBufferFrames = bufferFrames;
    return ZAVI_OK;
}

// Reads two figures for one log line, yet a failure of either call still makes init fail.
ZAVI_RESULT OutputWASAPI::logLatency(int blockLength, int numBuffers)
{
    REFERENCE_TIME latency = 0;
    REFERENCE_TIME period = 0;
    HRESULT hr = mAudioClient->GetStreamLatency(&latency);
    if (FAILED(hr))
    {
        return report(kInitFunction, "IAudioClient::GetStreamLatency", hr, ZAVI_ERR_OUTPUT_INIT);
    }
    if (FAILED(hr = mAudioClient->GetDevicePeriod(&period, nullptr)))
    {
        return report(kInitFunction, "IAudioClient::GetDevicePeriod", hr, ZAVI_ERR_OUTPUT_INIT);
    }
    // The factor 0.0001 turns units of 100 ns into milliseconds: a period of 100000 units is
    // logged as 10.00ms.
    ZAVI_OUTPUT_LOG(mState, ZAVI_DEBUG_LOG, kInitFunction,
                    "Output buffer size: %d samples, latency: %0.2fms, period: %0.2fms, DSP buffer: %d * %d\n",
                    int(mBufferFrames), double(latency) * 0.0001, double(period) * 0.0001, blockLength, numBuffers);
    return ZAVI_OK;
}

// Sets up the output's own watch, separate from the one in zavi_os_output.cpp. recordGetNumDrivers
// asks it whether the capture list has to be built again.
ZAVI_RESULT OutputWASAPI::watchEndpoints()
{
    EndpointWatch *watch = EndpointWatch::create();
    if (!watch)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    const HRESULT hr = mEnumerator->RegisterEndpointNotificationCallback(watch);
    if (FAILED(hr))
    {
        // The watch was never registered, so no notification can arrive and it may be destroyed at
        // once.
        EndpointWatch::destroy(watch);
        return report(kInitFunction, "IMMDeviceEnumerator::RegisterEndpointNotificationCallback", hr,
                      ZAVI_ERR_OUTPUT_INIT);
    }
    // The capture list has not been built by init. Marking a change as pending lets
    // recordGetNumDrivers fill it without any device having to come or go first.
    watch->markPending();
    // Stored only once registered, so close never unregisters a watch that the enumerator does not
    // know.
    mNotificationClient = watch;
    return ZAVI_OK;
}

// Does one pass and returns; it loops only while there is room for another block. It needs the
// event, both clients and the block buffer, so init must have succeeded.
ZAVI_RESULT OutputWASAPI::mixerThread()
{
    static constexpr char kFunction[] = "OutputWASAPI::mixerThread";
    if (WaitForSingleObject(mEvent, kDeviceWaitMs) == WAIT_FAILED)
    {
        ZAVI_OUTPUT_LOG(mState, ZAVI_DEBUG_ERROR, kFunction, "WaitForSingleObject returned %X.\n",
                        unsigned(GetLastError()));
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    // The padding is the number of frames queued in the device buffer and not yet played.
    UINT32 padding = 0;
    HRESULT hr = mAudioClient->GetCurrentPadding(&padding);
    if (FAILED(hr))
    {
        if (hr == kDeviceInvalidated)
        {
            // The request is set here because report only logs and translates the error. The
            // caller gets ZAVI_ERR_OUTPUT_NO_DRIVERS for this case.
            mOutput->mResetRequested.store(true, std::memory_order_release);
        }
        return report(kFunction, "IAudioClient::GetCurrentPadding", hr, ZAVI_ERR_OUTPUT_DRIVER_CALL);
    }
    // Whole blocks while one more fits; signed, so that a block larger than the buffer fits never.
    const int64_t room = int64_t(mBufferFrames) - int64_t(mBlockFrames);
    int64_t queued = padding;
    // With a buffer of 1056 frames and blocks of 480, the limit is 576: starting from 0 queued
    // frames, one block is written, 480 still fits and a second follows, and 960 ends the loop if
    // nothing was played meanwhile.
    while (queued <= room)
    {
        // Mixing comes before GetBuffer, so a mixer failure ends the pass with no device buffer
        // held, and the device's memory is not kept waiting while the mix runs.
        ZAVI_CHECK(mState->readfrommixer(mState, mBlockBuffer, mBlockFrames));
        // Read again because the device went on playing during the mix; the earlier figure may be
        // too high by now.
        if (FAILED(hr = mAudioClient->GetCurrentPadding(&padding)))
        {
            if (hr == kDeviceInvalidated)
            {
                mOutput->mResetRequested.store(true, std::memory_order_release);
            }
            return report(kFunction, "IAudioClient::GetCurrentPadding", hr, ZAVI_ERR_OUTPUT_DRIVER_CALL);
        }
        // Nothing was left to play by the time the block was ready, so the output may have dropped
        // out. The block is still written, as that is what ends the gap.
        if (padding == 0)
        {
            ZAVI_OUTPUT_LOG(mState, ZAVI_DEBUG_WARNING, kFunction, "Starvation detected in WASAPI output buffer!\n");
        }
        BYTE *data = nullptr;
        // Each successful GetBuffer has to be matched by a ReleaseBuffer before the next one. Only
        // the copy stands between them, and it has no way to return early.
        if (FAILED(hr = mRenderClient->GetBuffer(mBlockFrames, &data)))
        {
            return report(kFunction, "IAudioRenderClient::GetBuffer", hr, ZAVI_ERR_OUTPUT_DRIVER_CALL);
        }
        std::memcpy(data, mBlockBuffer, mBlockBytes);
        if (FAILED(hr = mRenderClient->ReleaseBuffer(mBlockFrames, 0)))
        {
            return report(kFunction, "IAudioRenderClient::ReleaseBuffer", hr, ZAVI_ERR_OUTPUT_DRIVER_CALL);
        }
        // Counts from the fresh padding, not from the earlier total, so frames played in the
        // meantime make room for further blocks in this pass.
        queued = int64_t(padding) + mBlockFrames;
    }
    return ZAVI_OK;
}

// ---- Capture ----

ZAVI_RESULT OutputWASAPI::recordEnumerate()
{
    // The default is looked up among capture endpoints only, while the list covers both
    // directions. A default microphone therefore comes first, and render endpoints follow as
    // loopback sources. There is no flag as in enumerate: each call builds the list anew.
    return enumerateInto("OutputWASAPI::recordEnumerate", eCapture, eAll, mRecordDrivers, &mRecordDriverCount, true,
                         ZAVI_ERR_RECORD_INIT);
}

// The list changes only here, and only when the watch reports a change, so driver ids keep their
// meaning between such calls. Before init there is no watch and the count is 0.
ZAVI_RESULT OutputWASAPI::recordGetNumDrivers(int *count, int *changed)
{
    *changed = 0;
    if (mNotificationClient && mNotificationClient->takeChange(nowMs()))
    {
        *changed = 1;
        ZAVI_CHECK(recordEnumerate());
    }
    *count = mRecordDriverCount;
    return ZAVI_OK;
}

// Unlike getDriverInfo, this does not build the list: the id refers to the entries left by the
// last recordGetNumDrivers, and before that every id is out of range. The GUID is required here.
ZAVI_RESULT OutputWASAPI::recordGetDriverInfo(int id, char *name, int nameLength, ZAVI_GUID *guid, int *systemRate,
                                              int *channels)
{
    if (id < 0 || id >= mRecordDriverCount)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    const DriverEntry &entry = mRecordDrivers[id];
    copyBounded(name, nameLength, entry.name);
    ZAVI_GUID_FROM_NAME(reinterpret_cast<const char *>(entry.id), guid);
    *channels = int(entry.channels);
    *systemRate = int(entry.rate);
    return ZAVI_OK;
}

// Capture failures by the outputs' pattern: ZAVI_ERR_RECORD_INIT while starting,
// ZAVI_ERR_OUTPUT_DRIVER_CALL while reading, ZAVI_ERR_OUTPUT_NO_DRIVERS for a device that went
// away.
class OutputWASAPI::CaptureReport final : public CaptureReporter
{
public:
    // The name table is static, so it already exists when it is handed to the base class, which is
    // constructed before this object's own members.
    explicit CaptureReport(OutputWASAPI &output) : CaptureReporter(kFunctions), mOutput(output) {}
    ZAVI_RESULT failed(Stage stage, const char *call, HRESULT hr) override
    {
        // Only locking and unlocking count as reading. A failed stop or position query gives
        // ZAVI_ERR_RECORD_INIT, just as a failed start does.
        const bool reading = stage == Stage::Lock || stage == Stage::Unlock;
        return mOutput.report(function(stage), call, hr, reading ? ZAVI_ERR_OUTPUT_DRIVER_CALL : ZAVI_ERR_RECORD_INIT);
    }

private:
    static constexpr FunctionNames kFunctions = {"OutputWASAPI::recordStart", "OutputWASAPI::recordStop",
                                                 "OutputWASAPI::recordGetPosition", "OutputWASAPI::recordLock",
                                                 "OutputWASAPI::recordUnlock"};
    OutputWASAPI &mOutput;
};

// The id is checked against the current capture list. An id in range also implies that mEnumerator
// exists, since filling the list has created it.
ZAVI_RESULT OutputWASAPI::recordStart(ZAVI_OUTPUT_RECORDINFO *record)
{
    if (record->id < 0 || record->id >= mRecordDriverCount)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    CaptureReport report(*this);
    // The stream's state is tied to the record: stopping, locking, unlocking and asking for the
    // position find it from there, without the driver id or this output's lists.
    return CaptureStream::start(mState, mEnumerator, mRecordDrivers[record->id].id, record, report);
}

ZAVI_RESULT OutputWASAPI::recordStop(ZAVI_OUTPUT_RECORDINFO *record)
{
    CaptureReport report(*this);
    return CaptureStream::stop(mState, record, report);
}

ZAVI_RESULT OutputWASAPI::recordGetPosition(ZAVI_OUTPUT_RECORDINFO *record, unsigned int *position)
{
    CaptureReport report(*this);
    return CaptureStream::position(record, position, report);
}

ZAVI_RESULT OutputWASAPI::recordLock(ZAVI_OUTPUT_RECORDINFO *record, int length, void **ptr1, unsigned int *len1)
{
    CaptureReport report(*this);
    return CaptureStream::lock(record, length, ptr1, len1, report);
}

ZAVI_RESULT OutputWASAPI::recordUnlock(ZAVI_OUTPUT_RECORDINFO *record)
{
    CaptureReport report(*this);
    return CaptureStream::unlock(record, report);
}

// ---- The plug-in record ----

namespace
{
// Each callback finds its output from the state; the output is made by the first that needs it.
template <class Call> ZAVI_RESULT withOutput(ZAVI_OUTPUT_STATE *state, Call call)
{
    // Checked here once for the callbacks that go through this function; their own pointer
    // arguments are checked before it, so a bad call does not create an output.
    if (!ZAVI_ASSERT(state))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    OutputWASAPI *output = nullptr;
    ZAVI_CHECK(OutputWASAPI::fromState(state, &output));
    return call(*output);
}

ZAVI_RESULT ZAVI_CALL wasapiGetNumDrivers(ZAVI_OUTPUT_STATE *state, int *numDrivers)
{
    if (!ZAVI_ASSERT(numDrivers))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return withOutput(state, [&](OutputWASAPI &output) { return output.getNumDrivers(numDrivers); });
}

ZAVI_RESULT ZAVI_CALL wasapiGetDriverInfo(ZAVI_OUTPUT_STATE *state, int id, char *name, int nameLength, ZAVI_GUID *guid,
                                          int *systemRate, ZAVI_SPEAKERMODE *speakerMode, int *channels)
{
    (void)speakerMode;
    // The name and the GUID are not checked, because getDriverInfo accepts null for either.
    if (!ZAVI_ASSERT(systemRate) || !ZAVI_ASSERT(channels))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // Capturing by reference is sound because withOutput runs the call before it returns and does
    // not keep it.
    return withOutput(state, [&](OutputWASAPI &output) {
        return output.getDriverInfo(id, name, nameLength, guid, systemRate, channels);
    });
}

ZAVI_RESULT ZAVI_CALL wasapiInit(ZAVI_OUTPUT_STATE *state, int driver, ZAVI_INITFLAGS flags, int *rate,
                                 ZAVI_SPEAKERMODE *speakerMode, int *channels, ZAVI_SOUND_FORMAT *format,
                                 int blockLength, int *numBuffers, int *additionalBuffers, void *extraDriverData)
{
    (void)flags, (void)additionalBuffers, (void)extraDriverData;
    if (!ZAVI_ASSERT(rate) || !ZAVI_ASSERT(speakerMode) || !ZAVI_ASSERT(channels) || !ZAVI_ASSERT(format) ||
        !ZAVI_ASSERT(numBuffers))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return withOutput(state, [&](OutputWASAPI &output) {
        // The buffer count is passed by value: the output uses the proposal and leaves the
        // caller's number unchanged.
        return output.init(driver, rate, speakerMode, channels, format, blockLength, *numBuffers);
    });
}

ZAVI_RESULT ZAVI_CALL wasapiClose(ZAVI_OUTPUT_STATE *state)
{
    if (!ZAVI_ASSERT(state))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    // withOutput is not used, as it would create an output merely to delete it again.
    OutputWASAPI *output = static_cast<OutputWASAPI *>(state->plugindata);
    // The state lets go of the output before it is deleted, so no pointer to it is left behind,
    // and a later callback on the same state makes a new one.
    state->plugindata = nullptr;
    ZAVI_DELETE(output);
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL wasapiGetHandle(ZAVI_OUTPUT_STATE *state, void **handle)
{
    if (!handle)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return withOutput(state, [&](OutputWASAPI &output) {
        *handle = output.enumerator();
        return ZAVI_OK;
    });
}

ZAVI_RESULT ZAVI_CALL wasapiMixer(ZAVI_OUTPUT_STATE *state)
{
    // The output has to exist already: one made on the spot would have no event or audio client
    // for mixerThread to use.
    if (!ZAVI_ASSERT(state) || !ZAVI_ASSERT(state->plugindata))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return static_cast<OutputWASAPI *>(state->plugindata)->mixerThread();
}

ZAVI_RESULT ZAVI_CALL wasapiRecordGetNumDrivers(ZAVI_OUTPUT_STATE *state, int *numDrivers, int *changed)
{
    if (!ZAVI_ASSERT(numDrivers) || !ZAVI_ASSERT(changed))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return withOutput(state, [&](OutputWASAPI &output) { return output.recordGetNumDrivers(numDrivers, changed); });
}

ZAVI_RESULT ZAVI_CALL wasapiRecordGetDriverInfo(ZAVI_OUTPUT_STATE *state, int id, char *name, int nameLength,
                                                ZAVI_GUID *guid, int *systemRate, ZAVI_SPEAKERMODE *speakerMode,
                                                int *channels)
{
    (void)speakerMode;
    // Stricter than the playback query: a name buffer of at least one byte and a GUID are
    // required.
    if (!ZAVI_ASSERT(name && nameLength > 0) || !ZAVI_ASSERT(guid) || !ZAVI_ASSERT(systemRate) ||
        !ZAVI_ASSERT(channels))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return withOutput(state, [&](OutputWASAPI &output) {
        return output.recordGetDriverInfo(id, name, nameLength, guid, systemRate, channels);
    });
}

ZAVI_RESULT ZAVI_CALL wasapiRecordStart(ZAVI_OUTPUT_STATE *state, ZAVI_OUTPUT_RECORDINFO *record)
{
    if (!ZAVI_ASSERT(record))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return withOutput(state, [&](OutputWASAPI &output) { return output.recordStart(record); });
}

ZAVI_RESULT ZAVI_CALL wasapiRecordStop(ZAVI_OUTPUT_STATE *state, ZAVI_OUTPUT_RECORDINFO *record)
{
    if (!ZAVI_ASSERT(record))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return withOutput(state, [&](OutputWASAPI &output) { return output.recordStop(record); });
}

ZAVI_RESULT ZAVI_CALL wasapiRecordGetPosition(ZAVI_OUTPUT_STATE *state, ZAVI_OUTPUT_RECORDINFO *record,
                                              unsigned int *position)
{
    if (!ZAVI_ASSERT(record) || !ZAVI_ASSERT(position))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return withOutput(state, [&](OutputWASAPI &output) { return output.recordGetPosition(record, position); });
}

ZAVI_RESULT ZAVI_CALL wasapiRecordLock(ZAVI_OUTPUT_STATE *state, ZAVI_OUTPUT_RECORDINFO *record, int offset, int length,
                                       void **ptr1, void **ptr2, unsigned int *len1, unsigned int *len2)
{
    // The stream hands out packets in order: the offset is not used, and there is never a second part.
    (void)offset, (void)ptr2, (void)len2;
    if (!ZAVI_ASSERT(record) || !ZAVI_ASSERT(ptr1) || !ZAVI_ASSERT(len1))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return withOutput(state, [&](OutputWASAPI &output) { return output.recordLock(record, length, ptr1, len1); });
}

ZAVI_RESULT ZAVI_CALL wasapiRecordUnlock(ZAVI_OUTPUT_STATE *state, ZAVI_OUTPUT_RECORDINFO *record, void *ptr1,
                                         void *ptr2, unsigned int len1, unsigned int len2)
{
    (void)ptr1, (void)ptr2, (void)len1, (void)len2;
    // The pointers and lengths handed back are ignored, so only the record has to be valid; the
    // stream itself knows what was locked.
    if (!ZAVI_ASSERT(record))
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    return withOutput(state, [&](OutputWASAPI &output) { return output.recordUnlock(record); });
}
} // namespace

const ZAVI_OUTPUT_DESCRIPTION_EX *OutputWASAPI::getDescriptionEx()
{
    // Built once, on the first call, which C++ keeps free of races between threads. The pointer
    // returned stays valid for the rest of the program.
    static const ZAVI_OUTPUT_DESCRIPTION_EX description = [] {
        ZAVI_OUTPUT_DESCRIPTION_EX description = {};
        // This assigns the whole base part, so it has to come before the callbacks set below or it
        // would overwrite them.
        description.base = builtinDescription("ZAVI WASAPI Output");
        description.base.getnumdrivers = wasapiGetNumDrivers;
        description.base.getdriverinfo = wasapiGetDriverInfo;
        description.base.init = wasapiInit;
        description.base.close = wasapiClose;
        description.base.gethandle = wasapiGetHandle;
        description.base.mixer = wasapiMixer;
        description.type = ZAVI_OUTPUTTYPE_WASAPI;
        // This covers the engine's Output only. The OutputWASAPI is allocated separately by
        // fromState and reached through plugindata.
        description.objectsize = sizeof(Output);
        description.record_getnumdrivers = wasapiRecordGetNumDrivers;
        description.record_getdriverinfo = wasapiRecordGetDriverInfo;
        description.record_start = wasapiRecordStart;
        description.record_stop = wasapiRecordStop;
        description.record_getposition = wasapiRecordGetPosition;
        description.record_lock = wasapiRecordLock;
        description.record_unlock = wasapiRecordUnlock;
        return description;
    }();
    return &description;
}

} // namespace ZAVI
