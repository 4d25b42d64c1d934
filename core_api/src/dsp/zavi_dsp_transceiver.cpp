// zavi_dsp_transceiver.cpp: the transceiver. Units in transmit mode mix their input into one of
// a system's 32 channels; units in receive mode add what was transmitted on their channel to
// their own input; both pass their input on. Each channel holds a mono, a stereo and a surround
// transmission, each double-buffered by mix block, so that receivers hear the previous block's
// transmissions whatever order the job list runs them in.
//
// The channel blocks (one per system slot) are shared by every transceiver of a system and
// guarded by one process-wide lock, made when the first system registers the type.
#include "zavi_dsp_routing.h"

#include "../channel/zavi_channelgroupi.h"
#include "../foundation/zavi_globals.h"
#include "../foundation/zavi_lock.h"
#include "../system/zavi_systemi.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace ZAVI
{
namespace
{
// Process-wide: each system slot's channel block, the lock over all of them, the count of systems
// that registered the type, and the last mix clock a receiver saw (samples).
TransceiverChannel *gChannelBlocks[kMaxSystems] = {};
// Exists from the first sysInit to the last sysClose. Buffers, written flags and transmitter
// counts of every system are touched under it, so a transmitter changing format cannot free a half
// that another unit is mixing.
ZAVI_OS_CRITICALSECTION *gLock = nullptr;
int32_t gRegisteredSystems = 0;
std::atomic<uint64_t> gLastClock{0};

// Systems register and deregister the type on their own threads, each under its own locks only:
// the count and the making and freeing of the lock change under this one flag, so that two
// systems never both make the lock, nor one free it while another counts on it.
SpinLock gRegistering(SpinLock::Wait::Yield);

// Either half would do: a new block is zeroed, so neither half is marked written and receivers
// hear nothing until the first flip.
constexpr int kCurrentHalfAtStart = 1;

// The level connection at a volume with no ramp, also when a ramp towards it is pending.
ZAVI_RESULT setVolumeNow(DSPConnectionI &connection, float decibels)
{
    // The gain is set over zero samples and any ramp in progress is ended. The request must be
    // cleared too, or a ramp posted earlier could still start and pull the volume away from this
    // value.
    ZAVI_CHECK(connection.setMixInternal(0, false, decibelsToGain(decibels)));
    connection.finishRamp();
    connection.mRampRequest = 0;
    return ZAVI_OK;
}

// Channels of a surround transmission in the mixer's speaker mode; 0 where none fits.
int32_t surroundChannels(int32_t speakerMode)
{
    if (speakerMode == int32_t(kSpeakerModeStereoPair))
    {
        return 2;
    }
    // A mode outside the range gives 0. registerFormat then makes no surround buffer, and sysMix
    // asks again before each mix while the width is still 0.
    return speakerMode > ZAVI_SPEAKERMODE_RAW && speakerMode < ZAVI_SPEAKERMODE_MAX
               ? channelsFromSpeakerMode(speakerMode)
               : 0;
}

// Any count other than 1 or 2 is surround, so a six-channel input gives kTransceiverSurround.
int32_t formatOfChannels(int32_t channels)
{
    return channels == 1 ? kTransceiverMono : channels == 2 ? kTransceiverStereo : kTransceiverSurround;
}

// A surround transmission on a channel whose surround is one or two channels wide is carried as
// mono or stereo.
int32_t effectiveFormat(const TransceiverChannel &channel, int32_t format)
{
    if (format == kTransceiverSurround && channel.channels[kTransceiverSurround] == 2)
    {
        return kTransceiverStereo;
    }
    if (format == kTransceiverSurround && channel.channels[kTransceiverSurround] == 1)
    {
        return kTransceiverMono;
    }
    return format;
}

// The half pointers lie inside the one buffer, so they are cleared with it: process takes a null
// half as "nothing is carried here". Freeing a format that has no buffer leaves it in the same
// empty state. The caller holds gLock.
void freeFormat(TransceiverChannel &channel, int32_t format)
{
    ZAVI_Memory_Free(channel.buffer[format]);
    channel.buffer[format] = nullptr;
    channel.half[format][0] = channel.half[format][1] = nullptr;
    channel.written[format][0] = channel.written[format][1] = false;
}

using Parameters = DSPTransceiver::Parameters;

// The instance pointer is read back as a DSPI first and only then cast down, so that the second
// cast can adjust the address if the base does not sit at the start of the object.
DSPTransceiver *unitOf(ZAVI_DSP_STATE *state)
{
    return static_cast<DSPTransceiver *>(static_cast<DSPI *>(state->instance));
}

const char *const kModeNames[] = {"Receive", "Transmit"};
const char *const kFormatNames[] = {"Auto", "Mono", "Stereo", "Surround"};

// Values are reached by their byte offset in Parameters, so a member that moves is followed but
// one whose type changes needs its entry changed too. The format names start at kTransceiverAuto,
// the lowest value of that parameter.
constinit DSPParameterList<5> gParameters({
    boolParameter("Transmit mode", "", "Receiver or transmitter", false, offsetof(Parameters, transmit), kModeNames),
    floatParameter("Level", "dB", "Receiving or transmitting gain", kSilenceDecibels, 10.0f, 0.0f,
                   offsetof(Parameters, level), "%.1f dB"),
    intParameter("Channel", "", "Transmit channel", 0, kTransceiverChannels - 1, 0, offsetof(Parameters, channel),
                 nullptr, "%d"),
    intParameter("Speaker Mode", "", "Speaker mode", kTransceiverAuto, kTransceiverSurround, kTransceiverAuto,
                 offsetof(Parameters, speakerMode), kFormatNames),
    dataParameter("Overall Gain", "", "Overall Gain", ZAVI_DSP_PARAMETER_DATA_TYPE_OVERALLGAIN, 0, 0),
});

ZAVI_RESULT ZAVI_CALL createCallback(ZAVI_DSP_STATE *state)
{
    // The slot is checked here because create uses it unchecked as an index into gChannelBlocks.
    if (!ZAVI_ASSERT(state) || !ZAVI_ASSERT(state->instance) ||
        !ZAVI_ASSERT(state->systemobject >= 0 && state->systemobject < kMaxSystems))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    return unitOf(state)->create();
}

ZAVI_RESULT ZAVI_CALL releaseCallback(ZAVI_DSP_STATE *state) { return unitOf(state)->releaseUnit(); }

ZAVI_RESULT ZAVI_CALL resetCallback(ZAVI_DSP_STATE *state)
{
    // A reset jumps to the parameter's level with no ramp. mLevel is brought along, so the next
    // update sees no difference and starts no ramp either.
    DSPTransceiver *unit = unitOf(state);
    unit->mLevel = loadRelaxed(unit->mParameters.level);
    return setVolumeNow(unit->mLevelConnection, unit->mLevel);
}

ZAVI_RESULT ZAVI_CALL processCallback(ZAVI_DSP_STATE *state, unsigned int length, const ZAVI_DSP_BUFFER_SET *in,
                                      ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL inputsIdle,
                                      ZAVI_DSP_PROCESS_OPERATION operation)
{
    return unitOf(state)->process(in, out, inputsIdle != 0, operation, length);
}

ZAVI_RESULT ZAVI_CALL getDataCallback(ZAVI_DSP_STATE *state, int index, void **data, unsigned int *length,
                                      char *valueText)
{
    if (index != ZAVI_DSP_TRANSCEIVER_OVERALL_GAIN)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    DSPTransceiver *unit = unitOf(state);
    // The result lives in the unit itself, so the pointer handed out stays valid as long as the
    // unit does, and the next query overwrites what it points at. The gain comes from the
    // parameter, not from mLevel, so it is current even before the next update.
    unit->mOverallGain = {1.0f, decibelsToGain(loadRelaxed(unit->mParameters.level))};
    *data = &unit->mOverallGain;
    *length = sizeof(OverallGain);
    if (valueText)
    {
        valueText[0] = 0;
    }
    return ZAVI_OK;
}

ZAVI_RESULT updateCallback(ZAVI_DSP_STATE *state, uint32_t, void *, void *) { return unitOf(state)->update(); }

ZAVI_DSP_DESCRIPTION gDescription;
DSPDescriptionEx gDescriptionEx;
DescribeOnce gDescribed;

void fillDescription()
{
    describeUnit(&gDescription, "ZAVI Transceiver", 0x00010000);
    gDescription.create = createCallback;
    gDescription.release = releaseCallback;
    gDescription.reset = resetCallback;
    gDescription.process = processCallback;
    gParameters.describe(&gDescription);
    gDescription.getparameterdata = getDataCallback;
    gDescription.sysregister = DSPTransceiver::sysInit;
    gDescription.sysderegister = DSPTransceiver::sysClose;
    gDescription.sysmix = DSPTransceiver::sysMix;

    gDescriptionEx.mDescription = &gDescription;
    gDescriptionEx.mObjectSize = sizeof(DSPTransceiver);
    gDescriptionEx.mType = ZAVI_DSP_TYPE_TRANSCEIVER;
    // The update must run in every block: it compares successive mix clocks to notice a gap, and
    // it picks up the input format that the last query found.
    gDescriptionEx.mUpdateMask = kDSPUpdateEachBlock;
    gDescriptionEx.mUpdate = updateCallback;
    gDescriptionEx.mParameters = &gParameters;
    gDescriptionEx.mConstruct = constructUnit<DSPTransceiver>;
}

// The mix clock in samples: the master group head's clock at the start of the block.
bool mixClock(const SystemI *system, uint64_t *clock)
{
    // Without a master group or a head unit there is no clock to read, and update then leaves its
    // gap test out.
    const ChannelGroupI *master = system->mMasterChannelGroup;
    const DSPI *head = master ? master->sharedDSPHead() : nullptr;
    if (!head)
    {
        return false;
    }
    *clock = head->mJob.clockStart() >> kDSPClockShift;
    return true;
}
} // namespace

const DSPDescriptionEx *DSPTransceiver::getDescriptionEx()
{
    gDescribed.run(fillDescription);
    return &gDescriptionEx;
}

TransceiverChannel *DSPTransceiver::channels() const { return gChannelBlocks[mState.systemobject]; }

// The first transceiver of a system makes the block for all 32 channels, and later ones find it.
// It stays until sysClose, even when every transceiver has been released. Needs sysInit to have
// made gLock.
ZAVI_RESULT DSPTransceiver::create()
{
    {
        LockScope lock(gLock);
        TransceiverChannel *&block = gChannelBlocks[mState.systemobject];
        if (!block)
        {
            // Zeroed memory is the valid empty state: no buffers, no transmitters, nothing
            // written. Buffers are made only once a transmitter registers.
            block = static_cast<TransceiverChannel *>(
                ZAVI_Memory_Calloc(sizeof(TransceiverChannel) * kTransceiverChannels));
            if (!block)
            {
                return ZAVI_ERR_OUT_OF_MEMORY;
            }
            for (int32_t c = 0; c < kTransceiverChannels; c++)
            {
                TransceiverChannel &channel = block[c];
                channel.blockLength = mSystem->mDSPBlockSize;
                channel.channels[kTransceiverMono] = 1;
                channel.channels[kTransceiverStereo] = 2;
                channel.channels[kTransceiverSurround] = surroundChannels(mSystem->mSpeakerMode);
                channel.current = kCurrentHalfAtStart;
            }
        }
    }
    // The fields below mirror the parameters as last applied, and update acts on the differences.
    // A unit therefore starts as an unregistered receiver, and one set to transmit is counted on
    // its channel by a later update.
    mState.plugindata = &mParameters;
    gParameters.setDefaults(&mParameters);
    mTransmit = false;
    mChannel = 0;
    // 0 dB is a gain of 1, which is what the level connection is initialised to below; the two
    // must agree, or update would miss a needed change.
    mLevel = 0.0f;
    mSpeakerModeParameter = kTransceiverAuto;
    mRegisteredFormat = kTransceiverAuto;
    mAutoFormat = kTransceiverAuto;
    mResync = true;
    return mLevelConnection.init(mSystem, 1.0f);
}

ZAVI_RESULT DSPTransceiver::releaseUnit()
{
    // Receivers are never counted on a channel, so only a transmitter has a registration to give
    // back.
    if (!mTransmit)
    {
        return ZAVI_OK;
    }
    LockScope lock(gLock);
    return registerFormat(mChannel, &mRegisteredFormat, -1);
}

// Adds delta to the count of transmitters of one format on a channel, and makes or frees that
// format's buffer to suit. The format is first narrowed in place to the one carried, so the
// caller's variable names what was really counted. kTransceiverAuto means not registered and does
// nothing. The caller holds gLock.
ZAVI_RESULT DSPTransceiver::registerFormat(int32_t index, int32_t *format, int32_t delta)
{
    TransceiverChannel *block = channels();
    if (*format == kTransceiverAuto || !block)
    {
        return ZAVI_OK;
    }
    TransceiverChannel &channel = block[index];
    *format = effectiveFormat(channel, *format);
    int32_t &count = channel.transmitters[*format];
    // The count is kept from going below zero, so giving back a format that nobody holds leaves it
    // at 0.
    count = count + delta < 0 ? 0 : count + delta;
    if (count == 0)
    {
        freeFormat(channel, *format);
        return ZAVI_OK;
    }
    if (channel.buffer[*format])
    {
        return ZAVI_OK;
    }
    // One allocation holds both halves. With blocks of 1024 frames in stereo, size is 2048 floats,
    // the buffer 4096, and the second half starts at float 2048.
    const uint32_t size = channel.blockLength * uint32_t(channel.channels[*format]);
    if (size == 0)
    {
        return ZAVI_OK;
    }
    float *buffer = static_cast<float *>(ZAVI_Memory_Calloc(2 * size * uint32_t(sizeof(float))));
    if (!buffer)
    {
        return ZAVI_ERR_OUT_OF_MEMORY;
    }
    channel.buffer[*format] = buffer;
    channel.half[*format][0] = buffer;
    channel.half[*format][1] = buffer + size;
    channel.written[*format][0] = channel.written[*format][1] = false;
    return ZAVI_OK;
}

// Brings the applied state in line with the parameters. The order matters: transmit mode and
// channel are settled with the format registered so far, and only then is the format itself
// changed, on the channel that is now current.
ZAVI_RESULT DSPTransceiver::update()
{
    Parameters wanted{};
    gParameters.loadValues(&wanted, &mParameters);
    if (!mTransmit)
    {
        uint64_t clock = 0;
        if (mixClock(mSystem, &clock))
        {
            const uint64_t last = gLastClock.exchange(clock, std::memory_order_relaxed);
            // With blocks of 1024 samples and a last clock of 4096, both 4096 (another receiver in
            // the same block) and 5120 (the next block) are continuous; 6144 means a block was
            // missed and 3072 that the clock went back. The level is then set at once instead of
            // ramped.
            if (clock < last || clock > last + mSystem->mDSPBlockSize)
            {
                mResync = true;
            }
        }
    }
    if (wanted.level != mLevel)
    {
        mLevel = wanted.level;
        ZAVI_CHECK(mLevelConnection.setMixInternal(kDSPLevelRampSamples, false, decibelsToGain(mLevel)));
    }
    if (wanted.transmit != mTransmit)
    {
        LockScope lock(gLock);
        // A unit whose format is still kTransceiverAuto registers nothing here; the format step at
        // the end does it once a query has told the input's width.
        ZAVI_CHECK(registerFormat(mChannel, &mRegisteredFormat, wanted.transmit ? 1 : -1));
        mTransmit = wanted.transmit;
    }
    if (wanted.channel != mChannel)
    {
        // The old channel is left before the new one is joined, so the last transmitter to leave
        // frees that channel's buffer. A receiver only changes the index it reads from.
        if (mTransmit)
        {
            LockScope lock(gLock);
            ZAVI_CHECK(registerFormat(mChannel, &mRegisteredFormat, -1));
            ZAVI_CHECK(registerFormat(wanted.channel, &mRegisteredFormat, 1));
        }
        mChannel = wanted.channel;
    }

    const int32_t format = wanted.speakerMode != kTransceiverAuto ? wanted.speakerMode : mAutoFormat;
    TransceiverChannel *block = channels();
    // Compared as carried, so that a surround input on a stereo system is not registered anew
    // (and its buffer freed and made again) in every block.
    const int32_t carried = block ? effectiveFormat(block[mChannel], format) : format;
    // Nothing to do when the mode parameter is unchanged and a format is registered, unless the
    // format is automatic and the input now gives another. An automatic unit registered as stereo
    // whose input turns mono goes on below.
    if (wanted.speakerMode == mSpeakerModeParameter && mRegisteredFormat != kTransceiverAuto &&
        !(wanted.speakerMode == kTransceiverAuto && carried != mRegisteredFormat))
    {
        return ZAVI_OK;
    }
    const int32_t old = mRegisteredFormat;
    mRegisteredFormat = carried;
    // A receiver keeps its format up to date too but does not count it, so that switching to
    // transmit can register it directly.
    if (mTransmit && carried != old)
    {
        LockScope lock(gLock);
        // A copy, because registerFormat may rewrite the format it is given.
        int32_t previous = old;
        ZAVI_CHECK(registerFormat(mChannel, &previous, -1));
        ZAVI_CHECK(registerFormat(mChannel, &mRegisteredFormat, 1));
    }
    mSpeakerModeParameter = wanted.speakerMode;
    return ZAVI_OK;
}

ZAVI_RESULT DSPTransceiver::process(const ZAVI_DSP_BUFFER_SET *in, ZAVI_DSP_BUFFER_SET *out, bool inputsIdle,
                                    ZAVI_DSP_PROCESS_OPERATION operation, uint32_t length)
{
    LockScope lock(gLock);
    TransceiverChannel *block = channels();
    if (operation == ZAVI_DSP_PROCESS_QUERY)
    {
        // A query with no output set asks nothing about format, so the input is not looked at.
        if (!out)
        {
            return ZAVI_OK;
        }
        // Kept for the next update, which registers it when the speaker mode is automatic. It is
        // noted even when the inputs are idle.
        mAutoFormat = formatOfChannels(in->bufferchannels[0]);
        if (!inputsIdle)
        {
            return ZAVI_OK;
        }
        // With idle inputs a transmitter has nothing to send or pass on, but a receiver must still
        // run if the previous block left it a transmission in any format.
        if (mTransmit || !block)
        {
            return ZAVI_ERR_DSP_SILENCE;
        }
        const TransceiverChannel &channel = block[mChannel];
        for (int32_t format = 0; format < kTransceiverFormatCount; format++)
        {
            if (channel.written[format][1 - channel.current])
            {
                return ZAVI_OK;
            }
        }
        return ZAVI_ERR_DSP_SILENCE;
    }

    const int32_t inChannels = in->bufferchannels[0];
    const int32_t outChannels = out->bufferchannels[0];
    if (mTransmit)
    {
        // The input goes on unchanged: the level applies only to what is transmitted. The output
        // must be as wide as the input.
        std::memcpy(out->buffers[0], in->buffers[0], sizeof(float) * length * uint32_t(inChannels));
        const int32_t format = mRegisteredFormat != kTransceiverAuto ? mRegisteredFormat : formatOfChannels(inChannels);
        if (!block)
        {
            return ZAVI_OK;
        }
        TransceiverChannel &channel = block[mChannel];
        const int32_t carried = effectiveFormat(channel, format);
        // Null when no buffer exists for this format, as before the unit has registered; the block
        // is then passed on but not transmitted.
        float *half = channel.half[carried][channel.current];
        if (half)
        {
            bool &written = channel.written[carried][channel.current];
            // The first transmission of a block replaces what the half held two blocks ago, and
            // later ones add to it. That is why flipping the halves need only clear the flag, not
            // the samples.
            ZAVI_CHECK(mLevelConnection.mix(half, in->buffers[0], false, uint32_t(channel.channels[carried]),
                                            uint32_t(inChannels), length, !written));
            written = true;
        }
        return ZAVI_OK;
    }

    // A temporary connection at gain 1 fits the input to the output's channels, so that neither
    // the receiving level nor its ramp touches the unit's own signal. It overwrites the output, so
    // it must come before the transmissions are added.
    DSPConnectionI through;
    through.init(mSystem, 1.0f);
    ZAVI_CHECK(
        through.mix(out->buffers[0], in->buffers[0], false, uint32_t(outChannels), uint32_t(inChannels), length, true));
    if (block)
    {
        const TransceiverChannel &channel = block[mChannel];
        const int previous = 1 - channel.current;
        // Transmitters on one channel may use different formats, each with its own buffer; a
        // receiver adds every one that was written, fitted to its output width.
        for (int32_t format = 0; format < kTransceiverFormatCount; format++)
        {
            const float *half = channel.half[format][previous];
            if (!half || !channel.written[format][previous])
            {
                continue;
            }
            // After a gap the receiver starts at its full level rather than continuing an old
            // ramp. At kSilenceDecibels the connection is left as it is.
            if (mResync && mLevel > kSilenceDecibels)
            {
                ZAVI_CHECK(setVolumeNow(mLevelConnection, mLevel));
            }
            ZAVI_CHECK(mLevelConnection.mix(out->buffers[0], half, false, uint32_t(outChannels),
                                            uint32_t(channel.channels[format]), length, false));
        }
    }
    mResync = false;
    return ZAVI_OK;
}

// ---- System hooks ----

ZAVI_RESULT ZAVI_CALL DSPTransceiver::sysInit(ZAVI_DSP_STATE *)
{
    SpinScope registration(gRegistering);
    if (gRegisteredSystems == 0)
    {
        if (!ZAVI_ASSERT(!gLock))
        {
            return ZAVI_ERR_INTERNAL_ERROR;
        }
        ZAVI_CHECK(ZAVI_OS_CriticalSection_Create(&gLock, false));
    }
    gRegisteredSystems++;
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL DSPTransceiver::sysClose(ZAVI_DSP_STATE *state)
{
    SpinScope registration(gRegistering);
    if (!ZAVI_ASSERT(gLock))
    {
        return ZAVI_ERR_INTERNAL_ERROR;
    }
    {
        // This scope must close before the lock itself is freed below.
        LockScope lock(gLock);
        if (state && state->systemobject >= 0 && state->systemobject < kMaxSystems)
        {
            if (TransceiverChannel *block = gChannelBlocks[state->systemobject])
            {
                for (int32_t c = 0; c < kTransceiverChannels; c++)
                {
                    for (int32_t format = 0; format < kTransceiverFormatCount; format++)
                    {
                        freeFormat(block[c], format);
                    }
                }
                ZAVI_Memory_Free(block);
                gChannelBlocks[state->systemobject] = nullptr;
            }
        }
    }
    // Only the last system to leave frees the lock; clearing the pointer lets a later sysInit make
    // a new one.
    if (--gRegisteredSystems == 0)
    {
        ZAVI_OS_CriticalSection_Free(gLock, false);
        gLock = nullptr;
    }
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL DSPTransceiver::sysMix(ZAVI_DSP_STATE *state, ZAVI_DSP_SYSMIX_STAGE stage)
{
    if (!state || state->systemobject < 0 || state->systemobject >= kMaxSystems)
    {
        return ZAVI_ERR_BAD_PARAMETER;
    }
    LockScope lock(gLock);
    TransceiverChannel *block = gChannelBlocks[state->systemobject];
    const SystemI *system = gGlobal->mSystems[state->systemobject];
    if (!block)
    {
        return ZAVI_OK;
    }
    // A channel whose surround width found no fit at creation gets it here, before units are
    // prepared. A width once set is kept.
    if (stage == ZAVI_DSP_SYSMIX_BEFORE_PREPARE && system)
    {
        for (int32_t c = 0; c < kTransceiverChannels; c++)
        {
            if (block[c].channels[kTransceiverSurround] == 0)
            {
                block[c].channels[kTransceiverSurround] = surroundChannels(system->mSpeakerMode);
            }
        }
    }
    else if (stage == ZAVI_DSP_SYSMIX_AFTER_MIX)
    {
        for (int32_t c = 0; c < kTransceiverChannels; c++)
        {
            TransceiverChannel &channel = block[c];
            // If current was 1, receivers of the next block read half 1 (1 - 0) while transmitters
            // fill half 0, whose flags are cleared here. A half not written again thus goes silent
            // after being heard for one block.
            channel.current = 1 - channel.current;
            for (bool *written : {&channel.written[0][channel.current], &channel.written[1][channel.current],
                                  &channel.written[2][channel.current]})
            {
                *written = false;
            }
        }
    }
    return ZAVI_OK;
}

} // namespace ZAVI
