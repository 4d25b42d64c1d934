// zavi_codec_midi.h: Standard MIDI Files played through a DLS bank. The song's tracks are held in
// memory and read event by event as they fall due; sixteen channels keep their controllers; a
// fixed pool of voices plays the bank's waves with the DLS articulation (envelopes, one LFO), one
// private channel a voice of the player's own playback, which renders the sound's stereo stream in
// steps of at least the minimum step.
#ifndef ZAVI_CODEC_MIDI_H
#define ZAVI_CODEC_MIDI_H

#include "music/zavi_codec_dls.h"
#include "music/zavi_music.h"
#include "music/zavi_music_playback.h"

namespace ZAVI
{
class SoundI;
class MidiPlayer;

constexpr int32_t kMidiChannels = 16;
constexpr int32_t kMidiDrumChannel = 9; // channel 10
constexpr uint32_t kMidiDefaultTempo = 500000;
constexpr int32_t kMidiDefaultVoices = 64;
constexpr uint32_t kMidiDefaultMinimumStep = 512;

// A bank open for the MIDI sounds of one system, shared by path and counted.
struct MidiBank
{
    MidiBank *next;
    SystemI *system;
    char path[kDLSNameBytes];
    SoundI *sound;
    Codec *codec; // the bank sound's CodecDLS
    const DLSBank *tables;
    int32_t references;
    CriticalSection lock;           // loading waves
    PoolArray<MusicSample> samples; // one a wave, as float frames; data null until a song uses it

    ~MidiBank();
    // Decodes wave index into float frames once; a wave that cannot be read stays silent.
    ZAVI_RESULT loadWave(uint32_t index);
};

struct MidiTrack
{
    PoolArray<uint8_t> data;
    uint32_t position;
    uint32_t index;
    bool deltaPending;
    double eventTime; // ticks
    bool ended;
    uint8_t port;
    uint8_t runningStatus;

    uint32_t length() const { return data.size(); }
    // One byte; at the end the track ends and ZAVI_ERR_FILE_EOF comes back.
    ZAVI_RESULT readByte(uint8_t *byte);
    // A variable-length number of at most four bytes; a fifth ends the track.
    ZAVI_RESULT readNumber(uint32_t *value);
    void rewind();
};

struct MidiChannel
{
    MidiTrack *track;      // the last track to reach the channel; a channel with one is used
    MusicVoiceLink voices; // newest first
    uint8_t number;        // 1..16
    uint8_t noteOffVelocity;
    uint8_t noteOnVelocity;
    uint8_t aftertouchKey;
    uint8_t aftertouchPressure;
    uint32_t bank;
    uint8_t program;
    int32_t rpn;
    uint8_t pressure;
    float musicVolume;
    int32_t pitchBend; // -8192..8191
    int32_t bendRange; // semitones x 256 + fraction
    bool sustain;
    int32_t modulation;
    int32_t volume;
    int32_t pan;
    int32_t expression;
};

enum MidiEnvelopeSegment : int32_t
{
    kSegmentAttack = 0,
    kSegmentDecay = 1,
    kSegmentRelease = 2,
    kSegmentFinished = 3,
};

struct MidiSegment
{
    float duration; // ms
    float from;
    float to;
};

// The volume envelope runs in dB, the pitch envelope in fractions of its depth.
struct MidiEnvelope
{
    MidiSegment segments[3];
    int32_t segment;
    float time; // ms in the segment
    float sustain;
    float depth; // cents; the pitch envelope's
    bool active;

    float levelAt() const;
};

struct MidiVoice : MusicVoiceLink
{
    int32_t slot;                    // the voice's channel of the playback
    const DLSInstrument *instrument; // null while free
    float lfoDelay;
    float lfoTime;
    float lfoFrequency;
    MidiEnvelope volumeEnvelope;
    MidiEnvelope pitchEnvelope;
    int32_t key; // the key a note-off releases; -1 none
    SoundI *sound;
    float rate; // the wave's own rate
    uint8_t noteKey;
    uint8_t unityNote;
    int32_t fineTune;
    uint8_t velocity;
    const DLSConnection *blocks;
    uint32_t blockCount;
    float lfoAttenuationDepth;
    float lfoPitchDepth;
    bool released;
    int32_t keyToPitch;
    uint32_t keyGroup;
    float attenuationGain;
    float outputVolume; // what the channel was last given
    MidiChannel *channel;
};

// Everything of one open MIDI sound.
class MidiPlayer : public SystemTenant
{
public:
    MidiPlayer() = default;
    virtual ~MidiPlayer();
    MidiPlayer(const MidiPlayer &) = delete;
    MidiPlayer &operator=(const MidiPlayer &) = delete;

    ZAVI_RESULT open(Codec *codec, ZAVI_MODE mode, const ZAVI_CREATESOUNDEXINFO *info);
    // The header chunk: the format, the track count it declares and the division (not 0).
    ZAVI_RESULT readHeader(ChunkReader &file, uint32_t *declaredTracks);
    // Once the song is scanned: the playback's channels, a sound for each wave the song plays.
    ZAVI_RESULT startPlayback(int32_t voices);
    ZAVI_RESULT read(void *buffer, uint32_t frames);
    ZAVI_RESULT seek(uint32_t position);
    void setMusicSpeed(float speed);
    int32_t usedChannels(uint32_t *mask) const;
    // The playback's channels and units and the wave sounds go; the song then reads as silence.
    // Its system's close calls it for a song that the host still holds.
    void releaseEngineObjects() override;

    // ---- Tracks, events and timing ----
    void updateTempo();
    void processTrack(MidiTrack &track, bool scan, bool playDrums);
    void processEvent(MidiChannel &channel, uint8_t status, bool hasFirst, uint8_t first, bool scan, bool playDrums);
    void processMeta(MidiTrack &track, bool scan);
    // A text event of the scan as a tag: the track name's tag names the track.
    void addTextTag(const MidiTrack &track, uint8_t type, const uint8_t *bytes, uint32_t length);
    // Control change control to value b on the channel.
    void controlChange(MidiChannel &channel, uint8_t control, uint8_t b);
    void reset(bool full);
    void rewind();
    void tick(bool playDrums);

    // ---- Notes and voices ----
    void noteOff(MidiChannel &channel, uint8_t key, bool scan);
    ZAVI_RESULT noteOn(MidiChannel &channel, uint8_t key, bool scan, bool playDrums);
    void setupArticulation(MidiVoice &voice);
    void updateVolume(MidiVoice &voice);
    void updatePitch(MidiVoice &voice);
    void updatePan(MidiVoice &voice);
    void stopVoice(MidiVoice &voice);
    // A note on of a key that sounds on the channel already lets the old note go.
    void releaseSameKey(MidiChannel &channel, uint8_t key);
    // The voice a new note takes, first in the channel's list: the notes of its key group stop, and
    // with no voice free the one stealVoice picks; null when none is left.
    MidiVoice *takeVoice(MidiChannel &channel, uint32_t keyGroup);
    // The voice's note: its key, tuning, wave sound, instrument, articulation and attenuation.
    void setupVoice(MidiVoice &voice, MidiChannel &channel, uint8_t key, const DLSInstrument *instrument,
                    const DLSRegion &region, uint32_t wave);
    MidiVoice *stealVoice();
    // The sum S of the voice's blocks of a destination that pass a source filter; false when no
    // block passes.
    bool sumBlocks(const MidiVoice &voice, uint16_t destination, bool (*passes)(uint16_t), bool sourceFactor,
                   int32_t *sum) const;
    bool hasNoneSourceBlock(const MidiVoice &voice, uint16_t destination) const;
    void recomputeLfoDepths(MidiVoice &voice);

    Codec *mCodec = nullptr;
    SystemI *mSystem = nullptr;
    CriticalSection mLock; // the reading thread and the host's music calls
    ZAVI_CODEC_WAVEFORMAT mWaveFormat = {};
    MidiBank *mBank = nullptr;
    PoolArray<MidiTrack> mTracks;
    uint32_t mTrackCount = 0; // slots filled from "MTrk" chunks
    MidiChannel mChannels[kMidiChannels] = {};
    PoolArray<MidiVoice> mVoices;
    MusicVoiceLink mFreeVoices = {};
    MusicPlayback mPlayback;
    PoolArray<SoundI *> mWaveSounds; // the waves the song plays, as sounds of the playback
    PoolArray<uint8_t> mWaveUse;     // during open: the waves the song plays
    uint32_t mBlockFrames = 512;

    uint32_t mFormat = 0;
    uint32_t mDivision = 0;
    uint32_t mTempo = kMidiDefaultTempo;
    float mMusicSpeed = 1.0f;
    uint32_t mMinimumStep = kMidiDefaultMinimumStep;
    uint32_t mStepSamplesLeft = 0;
    uint32_t mSamplesPerStep = 0;
    double mTicksPerStep = 0.0;
    float mMsPerStep = 0.0f;
    double mTickPosition = 0.0;
    uint32_t mSamplePosition = 0;
    double mTime = 0.0; // ms, advanced by the length scan
    uint8_t mSequenceNumber[4] = {};
    uint8_t mSMPTEOffset[5] = {};
    uint8_t mTimeSignature[4] = {};
    uint8_t mKeySignature[2] = {};

private:
    ZAVI_RESULT readTracks(const ZAVI_CREATESOUNDEXINFO *info);
    ZAVI_RESULT scanLength(const ZAVI_CREATESOUNDEXINFO *info);
    ZAVI_RESULT createWaveSounds();
    ZAVI_RESULT getSound(MidiChannel &channel, uint8_t key, bool scan, const DLSInstrument **instrument,
                         const DLSRegion **region, uint32_t *wave);
};

class CodecMIDI : public Codec
{
public:
    static const CodecDescriptionEx *getDescriptionEx();
    static CodecMIDI *of(ZAVI_CODEC_STATE *state) { return static_cast<CodecMIDI *>(Codec::fromState(state)); }

    static ZAVI_RESULT ZAVI_CALL openInternal(ZAVI_CODEC_STATE *codec, ZAVI_MODE mode, ZAVI_CREATESOUNDEXINFO *info);
    static ZAVI_RESULT ZAVI_CALL closeInternal(ZAVI_CODEC_STATE *codec);
    static ZAVI_RESULT ZAVI_CALL readInternal(ZAVI_CODEC_STATE *codec, void *buffer, unsigned int frames,
                                              unsigned int *read);
    static ZAVI_RESULT ZAVI_CALL setPositionInternal(ZAVI_CODEC_STATE *codec, int subsound, unsigned int position,
                                                     ZAVI_TIMEUNIT unit);
    static ZAVI_RESULT ZAVI_CALL getMusicNumChannels(ZAVI_CODEC_STATE *codec, int *count);
    static ZAVI_RESULT ZAVI_CALL getMusicChannelVolume(ZAVI_CODEC_STATE *codec, int channel, float *volume);
    static ZAVI_RESULT ZAVI_CALL setMusicChannelVolume(ZAVI_CODEC_STATE *codec, int channel, float volume);
    static ZAVI_RESULT ZAVI_CALL getMusicSpeed(ZAVI_CODEC_STATE *codec, float *speed);
    static ZAVI_RESULT ZAVI_CALL setMusicSpeed(ZAVI_CODEC_STATE *codec, float speed);

    MidiPlayer *mPlayer; // zero-filled with the object
};

// The shared banks: by system and path, counted; ZAVI_ERR_PLUGIN_RESOURCE when the path names no
// DLS bank.
ZAVI_RESULT acquireMidiBank(SystemI *system, const char *path, MidiBank **bank);
void releaseMidiBank(MidiBank *bank);

} // namespace ZAVI

#endif
