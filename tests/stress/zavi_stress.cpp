// zavi_stress SEED SECONDS [--without-songs]: four host threads make seeded random calls of the
// public interface against one system whose mixer thread plays on the real-time no-sound output,
// songs left out on request. Each thread makes, changes and releases its own sounds, units,
// groups, geometry and reverbs, keeps the handles of what it released and goes on calling with
// them, and plays on the sounds and channels that all threads share. Values are wild: NaN,
// infinities, huge, negative and null where a call allows it. Any call may fail; a crash, a
// sanitizer report, a stale handle that a call accepts, memory left allocated at the end, or a
// mixer that mixed fewer than 90 % of the blocks due while the threads called fails the run.
#include "counting_allocator.h"
#include "robust_media.h"

#include "zavi.h"
#include "zavi_dsp.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Each thread gets one Worker. The shared lists are where their calls collide; a thread's own
// lists need no lock, since while the threads run only their Worker touches them.
constexpr int kThreads = 4;
constexpr int kSharedChannels = 64;
constexpr int kMixRate = 48000;
constexpr unsigned kMixBlock = 256;
// The share of the blocks due that the mixer must have mixed while the threads call, in every
// build, the sanitizers' too.
constexpr double kLeastMixed = 0.9;

// The files that every thread opens from memory.
struct Media
{
    // Filled when Shared is constructed and not written afterwards, so all threads can open from
    // the same bytes at once. The vectors live until main returns, past the release of every sound
    // made from them.
    std::vector<uint8_t> wav = zavi_test::toneWav(4000, 2, 22050);
    std::vector<uint8_t> bank = zavi_test::toneBank();
    std::vector<uint8_t> mod = zavi_test::modSong();
    std::vector<uint8_t> s3m = zavi_test::s3mSong();
    std::vector<uint8_t> xm = zavi_test::xmSong();
};

// What the threads share: the system, sounds made before they start, and the channels that their
// plays have returned, which the mixer ends at any time.
struct Shared
{
    ZAVI_SYSTEM *system = nullptr;
    ZAVI_CHANNELGROUP *master = nullptr;
    ZAVI_DSP *tone = nullptr; // played throughout, so that the master group is never idle
    // Filled by openShared before the threads start and only read while they run, so it needs no
    // lock. anySound takes a random index modulo its size, so it must not be empty by then.
    std::vector<ZAVI_SOUND *> sounds;
    // Starts as all nulls, which callChannel skips. A play overwrites a random slot, so an older
    // handle may be dropped while its channel still plays, and several threads may call on one
    // channel at once.
    std::array<std::atomic<ZAVI_CHANNEL *>, kSharedChannels> channels{};
    Media media;
    bool withSongs = true;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> staleAccepted{0};
};

// The blocks that the mixer thread has finished, told by the system after each, and the longest
// wait between two of them. The host's calls may cut any chain, the master group's too, so a
// unit in the graph would not hear every block.
using Clock = std::chrono::steady_clock;
// These are globals because countBlock receives nothing that leads it to Shared here, and because
// the callback is registered before the system is initialised.
std::atomic<uint64_t> gBlocksMixed{0};
std::atomic<int64_t> gLastBlockNs{0};
std::atomic<int64_t> gLongestWaitNs{0};
std::atomic<bool> gTimingWaits{false};

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

ZAVI_RESULT ZAVI_CALL countBlock(ZAVI_SYSTEM *, ZAVI_SYSTEM_CALLBACK_TYPE, void *, void *, void *)
{
    gBlocksMixed.fetch_add(1, std::memory_order_relaxed);
    const int64_t now = nowNs();
    // The exchange gives the end of the previous block and leaves this one for the next call. The
    // time is stored even while waits are not being measured, so the record is current whenever
    // measuring begins.
    const int64_t last = gLastBlockNs.exchange(now, std::memory_order_relaxed);
    // A plain load followed by a store is enough to keep the maximum as long as one thread at a
    // time reports blocks; with several, a smaller wait could overwrite a larger one.
    if (gTimingWaits.load(std::memory_order_relaxed) && now - last > gLongestWaitNs.load(std::memory_order_relaxed))
    {
        gLongestWaitNs.store(now - last, std::memory_order_relaxed);
    }
    return ZAVI_OK;
}

// Fills every byte, so a 16-bit sample reads 0x1111, or 4369: a constant level that is not
// silence. It keeps no state, so any number of sounds and threads can use it together.
ZAVI_RESULT ZAVI_CALL userRead(ZAVI_SOUND *, void *data, unsigned int length)
{
    std::memset(data, 0x11, length);
    return ZAVI_OK;
}

// A handle that its thread made and may have released; a released one stays to be called with.
template <class T> struct Owned
{
    T *handle = nullptr;
    bool live = false;
};

// One thread's random caller. step draws a kind of call, and the make, call and play methods draw
// the arguments from the same generator. Objects sit in fixed-capacity lists of Owned slots: slot
// finds room for a new one, pick hands out a live or released handle, and onStale counts a success
// that a released handle should not have had. Once its thread is joined, main uses releaseGroups
// and releaseAll to give back what is still live.
class Worker
{
public:
    // Holds a reference, so the Shared object must outlive the worker. The seed fixes the sequence
    // of random draws, but what a run does still depends on timing, since the results of calls and
    // the handles stored by other threads steer the branches.
    Worker(Shared &shared, uint32_t seed) : mShared(shared), mRandom(seed) {}

    void run()
    {
        // The flag is read only between steps, so joining a thread waits for the step it is in.
        // Relaxed order is enough because the flag carries no other data; the join itself makes
        // the worker's lists visible to main.
        while (!mShared.stop.load(std::memory_order_relaxed))
        {
            step();
            // Counts steps. One step may make several interface calls, or none when its list is
            // still empty or the drawn slot is taken.
            mShared.calls.fetch_add(1, std::memory_order_relaxed);
        }
    }

    // Once every thread has stopped and the channels are stopped, every worker's groups go first,
    // which takes the units out of their chains: a unit of one worker may sit in another's group.
    void releaseGroups() { releaseLive(mGroups, ZAVI_ChannelGroup_Release); }
    // Then the units, out of the master group's chain, and the rest.
    void releaseAll()
    {
        // Only entries still marked live are released here; handles that were released during the
        // run are left alone, so this pass makes no stale calls.
        releaseLive(mSounds, ZAVI_Sound_Release);
        releaseLive(mDSPs, [this](ZAVI_DSP *dsp) {
            // The unit may have been added to the master group by this or any other worker's step,
            // so it is taken out of that chain and cut from its connections before the release.
            // The removal simply fails if it was never there, and that result is ignored.
            ZAVI_ChannelGroup_RemoveDSP(mShared.master, dsp);
            ZAVI_DSP_DisconnectAll(dsp, true, true);
            ZAVI_DSP_Release(dsp);
        });
        releaseLive(mGeometry, ZAVI_Geometry_Release);
        releaseLive(mReverbs, ZAVI_Reverb3D_Release);
        releaseLive(mSoundGroups, ZAVI_SoundGroup_Release);
    }

private:
    // ---- Values ----

    uint32_t below(uint32_t n) { return uint32_t(mRandom() % n); }
    // True once in oneIn draws on average: chance(4) is one in four, and chance(1) would always be
    // true.
    bool chance(uint32_t oneIn) { return below(oneIn) == 0; }

    float wildFloat()
    {
        static const float kWild[] = {0.0f,   -0.0f,   1.0f,     -1.0f,    0.5f,      2.0f, 1e-40f,   1e30f,
                                      -1e30f, FLT_MAX, -FLT_MAX, INFINITY, -INFINITY, NAN,  44100.0f, 1e9f};
        // One draw in three comes from the table, which holds both zeros, a denormal (1e-40), the
        // largest finite values, both infinities and NaN. The rest fall between -10 and 10, so
        // that many calls get past argument checks and reach the code behind them.
        if (chance(3))
        {
            return kWild[below(std::size(kWild))];
        }
        return std::uniform_real_distribution<float>(-10.0f, 10.0f)(mRandom);
    }
    float sensibleFloat() { return std::uniform_real_distribution<float>(0.0f, 2.0f)(mRandom); }
    // Half of the draws go through wildFloat, so only about one in six comes from its table. It
    // suits settings such as volume or pitch, which should mostly stay audible.
    float anyFloat() { return chance(2) ? wildFloat() : sensibleFloat(); }
    int wildInt()
    {
        static const int kWild[] = {0, 1, -1, 2, 3, 7, 31, 32, 64, 255, 65535, INT_MAX, INT_MIN};
        // Half the draws come from the table, with values around powers of two and both ends of
        // int; the other half are -4 to 11, which often hit a real index or count.
        return chance(2) ? kWild[below(std::size(kWild))] : int(below(16)) - 4;
    }
    // A negative value from wildInt wraps: -1 becomes 4294967295 and INT_MIN becomes 2147483648.
    // The other half are 0 to 99999, near the lengths and positions of real sounds.
    unsigned int wildUnsigned() { return chance(2) ? unsigned(wildInt()) : below(100000); }
    // A braced list is evaluated from left to right, so the three draws always happen in x, y, z
    // order. Arguments of an ordinary function call have no such order, so there the same seed may
    // give different values with another compiler.
    ZAVI_VECTOR wildVector() { return {anyFloat(), anyFloat(), anyFloat()}; }
    // A vector, or null where the call allows one.
    const ZAVI_VECTOR *maybeVector(ZAVI_VECTOR &storage)
    {
        // The vector is drawn even when null is returned, so the number of draws for it does not
        // depend on the outcome. The storage belongs to the caller because the pointer must stay
        // good for the call that receives it.
        storage = wildVector();
        return chance(5) ? nullptr : &storage;
    }

    template <class T> T *pick(std::vector<Owned<T>> &list)
    {
        if (list.empty())
        {
            return nullptr;
        }
        Owned<T> &owned = list[below(uint32_t(list.size()))];
        // The mark adds up over the step: one released handle among several picks is enough to set
        // it, and a later live pick does not clear it. step resets it.
        mPickedStale = mPickedStale || !owned.live;
        return owned.handle;
    }
    template <class T> Owned<T> *slot(std::vector<Owned<T>> &list, size_t capacity)
    {
        // The list grows to its capacity before any slot is used again, so released handles stay
        // available for stale calls for a while. The new entry is null and not live until its
        // maker fills it.
        if (list.size() < capacity)
        {
            list.push_back({});
            return &list.back();
        }
        // Once full, a single random slot is tried. A live one gives null and the step makes
        // nothing, so the more objects are live, the rarer new ones become. The pointer returned
        // is good only until the next push_back on the same list.
        Owned<T> &owned = list[below(uint32_t(list.size()))];
        return owned.live ? nullptr : &owned;
    }

    // A call that was given a released handle must be refused.
    void onStale(ZAVI_RESULT result)
    {
        if (mPickedStale && result == ZAVI_OK)
        {
            mShared.staleAccepted.fetch_add(1, std::memory_order_relaxed);
        }
    }

    // Releases one of this thread's live handles; a handle it released before is released again,
    // which must be refused.
    template <class T, class F> void releaseOne(std::vector<Owned<T>> &list, T *handle, F release)
    {
        for (Owned<T> &owned : list)
        {
            // Searches for a live entry rather than trusting the picked slot, so the flag that
            // changes is the one that belongs to this handle.
            if (owned.handle == handle && owned.live)
            {
                // If the release is refused the entry stays live, so it can be tried again later
                // in the run and once more by releaseLive at the end.
                owned.live = release(handle) != ZAVI_OK;
                return;
            }
        }
        onStale(release(handle));
    }

    // Makes an object into a free slot of the list, if the slot picked is free.
    template <class T, class F> bool makeInto(std::vector<Owned<T>> &list, size_t capacity, F make)
    {
        Owned<T> *owned = slot(list, capacity);
        if (!owned || owned->live)
        {
            return false;
        }
        T *made = nullptr;
        // The slot is written only on success. If making fails it keeps the released handle it
        // had, which can still be drawn for stale calls.
        if (make(&made) == ZAVI_OK)
        {
            *owned = {made, true};
        }
        // True means that an attempt was made, whether or not it succeeded; callers then end their
        // step. False means the drawn slot was live, and they go on to call an existing object
        // instead.
        return true;
    }

    // The stored value is passed on to the interface and never dereferenced here, so relaxed order
    // is enough. It may be null, or name a channel that ended long ago.
    ZAVI_CHANNEL *anyChannel() { return mShared.channels[below(kSharedChannels)].load(std::memory_order_relaxed); }
    ZAVI_SOUND *anySound()
    {
        if (!mSounds.empty() && chance(2))
        {
            return pick(mSounds);
        }
        return mShared.sounds[below(uint32_t(mShared.sounds.size()))];
    }
    ZAVI_CHANNELGROUP *anyGroup()
    {
        ZAVI_CHANNELGROUP *group = chance(2) ? pick(mGroups) : nullptr;
        // Falls back to the master group when this thread has no group to give, so the caller
        // never receives null. A released group is returned as it is, and the step is then marked
        // stale.
        return group ? group : mShared.master;
    }

    // ---- Calls ----

    void step()
    {
        // Must come before any pick. Left set from an earlier step, it would make onStale count a
        // proper success on a live handle as a stale one.
        mPickedStale = false;
        // The weights are in the case labels: channel calls take 3 of 20 draws, unit calls 2, and
        // 16 to 19 fall to the default, so one step in five is an update.
        switch (below(20))
        {
        case 0: makeSound(); break;
        case 1: callSound(); break;
        case 2: play(); break;
        case 3:
        case 4:
        case 5: callChannel(anyChannel()); break;
        case 6: makeDSP(); break;
        case 7:
        case 8: callDSP(); break;
        case 9: makeGroup(); break;
        case 10: callGroup(); break;
        case 11: makeGeometry(); break;
        case 12: callGeometry(); break;
        case 13: callReverb(); break;
        case 14: callSoundGroup(); break;
        case 15: callSystem(); break;
        default: ZAVI_System_Update(mShared.system); break;
        }
    }

    void makeSound()
    {
        Owned<ZAVI_SOUND> *owned = slot(mSounds, 6);
        if (!owned)
        {
            return;
        }
        static const ZAVI_MODE kModes[] = {ZAVI_CREATESAMPLE, ZAVI_CREATECOMPRESSEDSAMPLE, ZAVI_CREATESTREAM};
        ZAVI_MODE mode = kModes[below(3)] | (chance(2) ? ZAVI_3D : ZAVI_2D) | (chance(2) ? ZAVI_LOOP_NORMAL : 0);
        ZAVI_CREATESOUNDEXINFO info;
        std::memset(&info, 0, sizeof(info));
        info.cbsize = sizeof(info);
        const std::vector<uint8_t> *files[] = {&mShared.media.wav, &mShared.media.bank, &mShared.media.mod,
                                               &mShared.media.s3m, &mShared.media.xm};
        const char *data = nullptr;
        // 0 to 4 open a file from memory, 5 makes a user sound filled by userRead, and 6 reads raw
        // data, so about five in seven sounds come from the files.
        switch (below(7))
        {
        case 5:
            mode |= ZAVI_OPENUSER;
            info.numchannels = 1 + int(below(2));
            info.defaultfrequency = 8000 + int(below(40000));
            info.format = ZAVI_SOUND_FORMAT_PCM16;
            // 2000 to 9999 bytes, not rounded to whole frames: a stereo 16-bit frame takes 4
            // bytes, so a length of 2001 leaves one byte over.
            info.length = 2000 + below(8000);
            info.pcmreadcallback = userRead;
            break;
        case 6:
            mode |= ZAVI_OPENMEMORY | ZAVI_OPENRAW;
            // The whole wave file is passed as raw samples, its header included, with 1 to 8
            // channels and a rate of 0 to 95999, so the format described need not match the data.
            data = reinterpret_cast<const char *>(mShared.media.wav.data());
            info.length = unsigned(mShared.media.wav.size());
            info.numchannels = 1 + int(below(8));
            info.defaultfrequency = int(below(96000));
            info.format = ZAVI_SOUND_FORMAT_PCM16;
            break;
        default:
        {
            // Depends on the order of the files array: the first two entries are not songs, so
            // drawing from 2 instead of 5 leaves the songs out.
            const std::vector<uint8_t> &file = *files[below(mShared.withSongs ? 5 : 2)];
            mode |= ZAVI_OPENMEMORY | (chance(4) ? ZAVI_NONBLOCKING : 0);
            data = reinterpret_cast<const char *>(file.data());
            info.length = unsigned(file.size());
            break;
        }
        }
        ZAVI_SOUND *sound = nullptr;
        if (ZAVI_System_CreateSound(mShared.system, data, mode, &info, &sound) == ZAVI_OK)
        {
            *owned = {sound, true};
        }
    }

    void callSound()
    {
        ZAVI_SOUND *sound = pick(mSounds);
        if (!sound)
        {
            return;
        }
        unsigned int a = 0, b = 0;
        switch (below(12))
        {
        case 0: onStale(ZAVI_Sound_SetDefaults(sound, wildFloat(), wildInt())); break;
        case 1: onStale(ZAVI_Sound_Set3DMinMaxDistance(sound, wildFloat(), wildFloat())); break;
        case 2:
            onStale(
                ZAVI_Sound_SetLoopPoints(sound, wildUnsigned(), ZAVI_TIMEUNIT_PCM, wildUnsigned(), ZAVI_TIMEUNIT_MS));
            break;
        case 3: onStale(ZAVI_Sound_SetLoopCount(sound, wildInt())); break;
        case 4: onStale(ZAVI_Sound_SetMode(sound, ZAVI_MODE(mRandom()))); break;
        case 5: onStale(ZAVI_Sound_GetLength(sound, chance(4) ? nullptr : &a, ZAVI_TIMEUNIT(1u << below(12)))); break;
        case 6:
        {
            int count = 0;
            ZAVI_SOUND *subsound = nullptr;
            onStale(ZAVI_Sound_GetNumSubSounds(sound, &count));
            ZAVI_Sound_GetSubSound(sound, wildInt(), &subsound);
            break;
        }
        case 7:
        {
            void *p1 = nullptr, *p2 = nullptr;
            if (ZAVI_Sound_Lock(sound, wildUnsigned(), wildUnsigned(), &p1, &p2, &a, &b) == ZAVI_OK)
            {
                // Only a lock that succeeded is reported, since a refusal is the right answer for
                // a released handle. The same pattern is used for the sync point below.
                onStale(ZAVI_OK);
                if (p1)
                {
                    // Writes only the length that the lock itself returned, not the one asked for,
                    // which may be far beyond the sound's end.
                    std::memset(p1, 0, a);
                }
                ZAVI_Sound_Unlock(sound, p1, p2, a, b);
            }
            break;
        }
        case 8:
        {
            char buffer[512];
            ZAVI_Sound_SeekData(sound, wildUnsigned());
            // The length is 0 to 511, so it always fits the 512-byte buffer however wild the seek
            // before it was.
            ZAVI_Sound_ReadData(sound, buffer, below(sizeof(buffer)), chance(3) ? nullptr : &a);
            break;
        }
        case 9:
        {
            ZAVI_SYNCPOINT *point = nullptr;
            if (ZAVI_Sound_AddSyncPoint(sound, wildUnsigned(), ZAVI_TIMEUNIT_PCM, chance(2) ? "mark" : nullptr,
                                        &point) == ZAVI_OK)
            {
                onStale(ZAVI_OK);
                ZAVI_Sound_DeleteSyncPoint(sound, point);
            }
            break;
        }
        case 10:
            ZAVI_Sound_SetMusicSpeed(sound, wildFloat());
            ZAVI_Sound_SetMusicChannelVolume(sound, wildInt(), wildFloat());
            break;
        default:
        {
            // Released, its handle stays with the thread as a stale one.
            releaseOne(mSounds, sound, ZAVI_Sound_Release);
            break;
        }
        }
    }

    void play()
    {
        ZAVI_CHANNEL *channel = nullptr;
        ZAVI_RESULT result;
        if (chance(4))
        {
            ZAVI_DSP *dsp = pick(mDSPs);
            result = ZAVI_System_PlayDSP(mShared.system, dsp, anyGroup(), chance(4), &channel);
        }
        else
        {
            result = ZAVI_System_PlaySound(mShared.system, anySound(), anyGroup(), chance(4), &channel);
        }
        // Covers both branches: the step counts as stale if the unit, the sound or the group was a
        // released handle, and a play that succeeds with any of them is counted.
        onStale(result);
        if (result == ZAVI_OK)
        {
            // Publishes the new channel to every thread before this one makes its first call on
            // it, so from here on others may stop or change it at the same time.
            mShared.channels[below(kSharedChannels)].store(channel, std::memory_order_relaxed);
            callChannel(channel);
        }
    }

    void callChannel(ZAVI_CHANNEL *channel)
    {
        if (!channel)
        {
            return;
        }
        ZAVI_VECTOR v1, v2;
        switch (below(24))
        {
        case 0: ZAVI_Channel_SetVolume(channel, anyFloat()); break;
        case 1: ZAVI_Channel_SetPitch(channel, anyFloat()); break;
        case 2: ZAVI_Channel_SetFrequency(channel, wildFloat() * 1000.0f); break;
        case 3: ZAVI_Channel_SetPan(channel, wildFloat()); break;
        case 4: ZAVI_Channel_Set3DAttributes(channel, maybeVector(v1), maybeVector(v2)); break;
        case 5: ZAVI_Channel_Set3DMinMaxDistance(channel, wildFloat(), wildFloat()); break;
        case 6:
            ZAVI_Channel_Set3DLevel(channel, wildFloat());
            ZAVI_Channel_Set3DSpread(channel, wildFloat());
            ZAVI_Channel_Set3DOcclusion(channel, wildFloat(), wildFloat());
            break;
        case 7:
            ZAVI_Channel_Set3DConeSettings(channel, wildFloat(), wildFloat(), wildFloat());
            v1 = wildVector();
            ZAVI_Channel_Set3DConeOrientation(channel, &v1);
            break;
        case 8: ZAVI_Channel_SetLowPassGain(channel, wildFloat()); break;
        case 9: ZAVI_Channel_SetReverbProperties(channel, wildInt(), wildFloat()); break;
        case 10:
            ZAVI_Channel_SetMixLevelsOutput(channel, wildFloat(), wildFloat(), wildFloat(), wildFloat(), wildFloat(),
                                            wildFloat(), wildFloat(), wildFloat());
            break;
        case 11:
        {
            // Sizes within the buffer given; an oversized count must be refused, not read.
            static thread_local float matrix[64 * 64];
            // Both counts run from -1 to 33. Even 33 by 33 needs only 1089 of the 4096 floats, so
            // a call that did read that much would stay inside the array. Only the first 64 values
            // are drawn anew; the others are zero, because the array is static.
            const int out = int(below(35)) - 1, in = int(below(35)) - 1;
            for (int i = 0; i < 64; i++)
            {
                matrix[i] = wildFloat();
            }
            ZAVI_Channel_SetMixMatrix(channel, chance(8) ? nullptr : matrix, out, in, 0);
            break;
        }
        case 12: ZAVI_Channel_SetPosition(channel, wildUnsigned(), ZAVI_TIMEUNIT(1u << below(12))); break;
        case 13:
            ZAVI_Channel_SetLoopPoints(channel, wildUnsigned(), ZAVI_TIMEUNIT_PCM, wildUnsigned(), ZAVI_TIMEUNIT_PCM);
            ZAVI_Channel_SetLoopCount(channel, wildInt());
            break;
        case 14:
        {
            unsigned long long clock = 0, parent = 0;
            ZAVI_Channel_GetDSPClock(channel, &clock, &parent);
            // The fade point lies up to 99999 past the parent clock just read. If reading the
            // clock failed, both values are still 0 and the point is most likely in the past. The
            // delay below uses the same base half of the time and any 32-bit value otherwise.
            ZAVI_Channel_AddFadePoint(channel, parent + below(100000), wildFloat());
            ZAVI_Channel_SetDelay(channel, chance(2) ? parent + below(100000) : mRandom(), chance(2) ? 0 : mRandom(),
                                  chance(2));
            break;
        }
        case 15: ZAVI_Channel_SetPriority(channel, wildInt()); break;
        case 16: ZAVI_Channel_SetMode(channel, ZAVI_MODE(1u << below(32))); break;
        case 17: ZAVI_Channel_SetPaused(channel, chance(2)); break;
        case 18: ZAVI_Channel_SetMute(channel, chance(2)); break;
        case 19: ZAVI_Channel_SetChannelGroup(channel, anyGroup()); break;
        case 20: ZAVI_Channel_AddDSP(channel, wildInt(), pick(mDSPs)); break;
        case 21: ZAVI_Channel_RemoveDSP(channel, pick(mDSPs)); break;
        case 22:
        {
            unsigned int position = 0;
            ZAVI_BOOL playing = 0;
            float audibility = 0;
            ZAVI_Channel_GetPosition(channel, &position, ZAVI_TIMEUNIT(1u << below(12)));
            ZAVI_Channel_IsPlaying(channel, &playing);
            ZAVI_Channel_GetAudibility(channel, &audibility);
            break;
        }
        default: ZAVI_Channel_Stop(channel); break;
        }
    }

    void makeDSP()
    {
        Owned<ZAVI_DSP> *owned = slot(mDSPs, 8);
        ZAVI_DSP *dsp = nullptr;
        if (owned &&
            ZAVI_System_CreateDSPByType(mShared.system, ZAVI_DSP_TYPE(1 + below(ZAVI_DSP_TYPE_MAX)), &dsp) == ZAVI_OK)
        {
            *owned = {dsp, true};
            if (chance(2))
            {
                ZAVI_ChannelGroup_AddDSP(anyGroup(), int(below(3)) - 1, dsp);
            }
        }
    }

    void callDSP()
    {
        ZAVI_DSP *dsp = pick(mDSPs);
        if (!dsp)
        {
            return;
        }
        char text[32];
        switch (below(12))
        {
        case 0:
        // The index runs from -2 to 17, so it falls below the first parameter and, for a unit with
        // fewer than 18, past the last one too.
        case 1: onStale(ZAVI_DSP_SetParameterFloat(dsp, int(below(20)) - 2, wildFloat())); break;
        case 2: onStale(ZAVI_DSP_SetParameterInt(dsp, int(below(20)) - 2, wildInt())); break;
        case 3: onStale(ZAVI_DSP_SetParameterBool(dsp, int(below(20)) - 2, chance(2))); break;
        case 4:
        {
            float value = 0;
            int number = 0;
            // The text length is 0 to 32 and never more than the 32-byte array, so any write past
            // its end would be the call's own error.
            ZAVI_DSP_GetParameterFloat(dsp, int(below(20)) - 2, chance(3) ? nullptr : &value, text, int(below(33)));
            ZAVI_DSP_GetParameterInt(dsp, int(below(20)) - 2, &number, chance(2) ? nullptr : text, int(sizeof(text)));
            onStale(ZAVI_DSP_GetNumParameters(dsp, &number));
            break;
        }
        case 5: onStale(ZAVI_DSP_SetBypass(dsp, chance(2))); break;
        case 6: onStale(ZAVI_DSP_SetWetDryMix(dsp, wildFloat(), wildFloat(), wildFloat())); break;
        case 7: onStale(ZAVI_DSP_SetActive(dsp, chance(2))); break;
        case 8: onStale(ZAVI_DSP_Reset(dsp)); break;
        case 9:
        {
            ZAVI_DSPCONNECTION *connection = nullptr;
            ZAVI_DSP *input = pick(mDSPs);
            // The input is picked from the same list, so it can be the unit itself, a released
            // one, or one already connected, which also tries loops in the graph.
            ZAVI_DSP_AddInput(dsp, input, chance(2) ? nullptr : &connection, ZAVI_DSPCONNECTION_TYPE(below(4)));
            break;
        }
        case 10: onStale(ZAVI_DSP_DisconnectAll(dsp, chance(2), chance(2))); break;
        default:
            // The unit is cut from its connections first, as in releaseAll. For a stale handle
            // releaseOne runs this same function, and only the result of the final release decides
            // whether the handle was accepted.
            releaseOne(mDSPs, dsp, [](ZAVI_DSP *unit) {
                ZAVI_DSP_DisconnectAll(unit, true, true);
                return ZAVI_DSP_Release(unit);
            });
            break;
        }
    }

    void makeGroup()
    {
        Owned<ZAVI_CHANNELGROUP> *owned = slot(mGroups, 4);
        ZAVI_CHANNELGROUP *group = nullptr;
        if (owned && ZAVI_System_CreateChannelGroup(mShared.system, chance(2) ? "group" : nullptr, &group) == ZAVI_OK)
        {
            *owned = {group, true};
            if (chance(2))
            {
                ZAVI_ChannelGroup_AddGroup(anyGroup(), group, chance(2), nullptr);
            }
        }
    }

    void callGroup()
    {
        ZAVI_CHANNELGROUP *group = pick(mGroups);
        if (!group)
        {
            return;
        }
        ZAVI_VECTOR v1, v2;
        switch (below(9))
        {
        case 0: onStale(ZAVI_ChannelGroup_SetVolume(group, anyFloat())); break;
        case 1: onStale(ZAVI_ChannelGroup_SetPitch(group, anyFloat())); break;
        case 2: onStale(ZAVI_ChannelGroup_Set3DAttributes(group, maybeVector(v1), maybeVector(v2))); break;
        case 3: onStale(ZAVI_ChannelGroup_SetPaused(group, chance(2))); break;
        case 4: ZAVI_ChannelGroup_AddGroup(anyGroup(), group, chance(2), nullptr); break;
        case 5: onStale(ZAVI_ChannelGroup_Stop(group)); break;
        case 6: ZAVI_ChannelGroup_AddDSP(group, wildInt(), pick(mDSPs)); break;
        case 7:
        {
            int count = 0;
            onStale(ZAVI_ChannelGroup_GetNumChannels(group, &count));
            ZAVI_CHANNEL *channel = nullptr;
            if (ZAVI_ChannelGroup_GetChannel(group, wildInt(), &channel) == ZAVI_OK)
            {
                // The channel comes from the group and not from the shared slots, so this also
                // reaches channels whose stored handle has been overwritten.
                callChannel(channel);
            }
            break;
        }
        default: releaseOne(mGroups, group, ZAVI_ChannelGroup_Release); break;
        }
    }

    void makeGeometry()
    {
        Owned<ZAVI_GEOMETRY> *owned = slot(mGeometry, 2);
        ZAVI_GEOMETRY *geometry = nullptr;
        if (owned && ZAVI_System_CreateGeometry(mShared.system, chance(4) ? wildInt() : 8, chance(4) ? wildInt() : 32,
                                                &geometry) == ZAVI_OK)
        {
            *owned = {geometry, true};
        }
    }

    void callGeometry()
    {
        ZAVI_GEOMETRY *geometry = pick(mGeometry);
        if (!geometry)
        {
            return;
        }
        ZAVI_VECTOR vertices[16];
        for (ZAVI_VECTOR &v : vertices)
        {
            // Two in three vertices lie on the plane z = 5 with whole x and y from -10 to 9, and
            // the others are wild. All four of a quad lie on the plane about one time in five (2/3
            // to the fourth power), so some polygons have a plausible shape.
            v = chance(3) ? wildVector() : ZAVI_VECTOR{float(below(20)) - 10.0f, float(below(20)) - 10.0f, 5.0f};
        }
        switch (below(8))
        {
        case 0:
        case 1:
        {
            int index = 0;
            // The vertex count runs from -1 to 16, and 16 is the size of the array, so the call is
            // never told of more vertices than exist.
            onStale(ZAVI_Geometry_AddPolygon(geometry, anyFloat(), anyFloat(), chance(2), int(below(18)) - 1, vertices,
                                             chance(4) ? nullptr : &index));
            break;
        }
        case 2:
            ZAVI_Geometry_SetPosition(geometry, &vertices[0]);
            ZAVI_Geometry_SetScale(geometry, &vertices[1]);
            onStale(ZAVI_Geometry_SetRotation(geometry, &vertices[2], &vertices[3]));
            break;
        case 3:
            ZAVI_Geometry_SetPolygonVertex(geometry, wildInt(), wildInt(), &vertices[0]);
            ZAVI_Geometry_SetPolygonAttributes(geometry, wildInt(), wildFloat(), wildFloat(), chance(2));
            break;
        case 4: onStale(ZAVI_Geometry_SetActive(geometry, chance(4) ? 0 : 1)); break;
        case 5:
        {
            // Saved and loaded back as a second geometry, released at once.
            std::vector<uint8_t> bytes;
            int size = 0;
            // The first save has no buffer and only reports the size; the second writes into a
            // buffer of that size. Sizes of 1 MiB and more are skipped, which bounds what one step
            // allocates.
            if (ZAVI_Geometry_Save(geometry, nullptr, &size) == ZAVI_OK && size > 0 && size < (1 << 20))
            {
                bytes.resize(size_t(size));
                ZAVI_GEOMETRY *loaded = nullptr;
                if (ZAVI_Geometry_Save(geometry, bytes.data(), &size) == ZAVI_OK &&
                    ZAVI_System_LoadGeometry(mShared.system, bytes.data(), size, &loaded) == ZAVI_OK)
                {
                    ZAVI_Geometry_Release(loaded);
                }
            }
            break;
        }
        case 6:
        {
            float direct = 0, reverb = 0;
            ZAVI_System_GetGeometryOcclusion(mShared.system, &vertices[4], &vertices[5], &direct,
                                             chance(3) ? nullptr : &reverb);
            break;
        }
        default: releaseOne(mGeometry, geometry, ZAVI_Geometry_Release); break;
        }
    }

    void callReverb()
    {
        // Tries to make one first. With both slots live makeInto always returns false and the step
        // goes on to a call; with one of them free, each happens about half the time.
        if (makeInto(mReverbs, 2,
                     [this](ZAVI_REVERB3D **made) { return ZAVI_System_CreateReverb3D(mShared.system, made); }))
        {
            return;
        }
        ZAVI_REVERB3D *reverb = pick(mReverbs);
        if (!reverb)
        {
            return;
        }
        ZAVI_VECTOR position = wildVector();
        // Starts from a valid preset and replaces three fields, so a refusal or an odd result
        // comes from those values and not from uninitialised ones.
        ZAVI_REVERB_PROPERTIES properties = ZAVI_PRESET_OFF;
        properties.DecayTime = wildFloat();
        properties.WetLevel = wildFloat();
        properties.Density = wildFloat();
        switch (below(3))
        {
        case 0: onStale(ZAVI_Reverb3D_Set3DAttributes(reverb, &position, wildFloat(), wildFloat())); break;
        case 1: onStale(ZAVI_Reverb3D_SetProperties(reverb, &properties)); break;
        default: releaseOne(mReverbs, reverb, ZAVI_Reverb3D_Release); break;
        }
    }

    void callSoundGroup()
    {
        if (makeInto(mSoundGroups, 2, [this](ZAVI_SOUNDGROUP **made) {
                return ZAVI_System_CreateSoundGroup(mShared.system, "sounds", made);
            }))
        {
            return;
        }
        ZAVI_SOUNDGROUP *group = pick(mSoundGroups);
        if (!group)
        {
            return;
        }
        switch (below(4))
        {
        case 0: onStale(ZAVI_SoundGroup_SetMaxAudible(group, wildInt())); break;
        // Both handles may be null or released: pick gives null for a list that is still empty, so
        // the call must also cope with a null sound.
        case 1: ZAVI_Sound_SetSoundGroup(pick(mSounds), group); break;
        case 2: onStale(ZAVI_SoundGroup_Stop(group)); break;
        default: releaseOne(mSoundGroups, group, ZAVI_SoundGroup_Release); break;
        }
    }

    void callSystem()
    {
        ZAVI_SYSTEM *system = mShared.system;
        ZAVI_VECTOR v1, v2, v3, v4;
        switch (below(8))
        {
        case 0:
        {
            int channels = 0, real = 0;
            ZAVI_System_GetChannelsPlaying(system, chance(3) ? nullptr : &channels, chance(3) ? nullptr : &real);
            ZAVI_CPU_USAGE usage;
            ZAVI_System_GetCPUUsage(system, &usage);
            break;
        }
        case 1:
        {
            ZAVI_CHANNEL *channel = nullptr;
            if (ZAVI_System_GetChannel(system, wildInt(), &channel) == ZAVI_OK)
            {
                callChannel(channel);
            }
            break;
        }
        case 2: ZAVI_System_Set3DSettings(system, wildFloat(), chance(2) ? 1.0f : wildFloat(), wildFloat()); break;
        // Half the draws keep one listener, and the settings above keep a factor of 1 as often, so
        // that 3D calls from the other threads still meet ordinary conditions much of the time.
        case 3: ZAVI_System_Set3DNumListeners(system, chance(2) ? 1 : wildInt()); break;
        case 4:
            ZAVI_System_Set3DListenerAttributes(system, chance(2) ? 0 : wildInt(), maybeVector(v1), maybeVector(v2),
                                                maybeVector(v3), maybeVector(v4));
            break;
        case 5:
            if (ZAVI_System_LockDSP(system) == ZAVI_OK)
            {
                // Unlocks only after a lock that succeeded. The two must stay paired within the
                // step, since a lock left held would hold up the mixer and with it the share of
                // blocks that the run is judged by.
                ZAVI_System_UnlockDSP(system);
            }
            break;
        case 6:
        {
            int current = 0, peak = 0;
            ZAVI_Memory_GetStats(&current, &peak, chance(2));
            break;
        }
        // Uses sensibleFloat, 0 to 2, because this group is shared by everything that plays; a NaN
        // or infinity here would reach the whole mix.
        default: ZAVI_ChannelGroup_SetVolume(mShared.master, sensibleFloat()); break;
        }
    }

    template <class T, class F> void releaseLive(std::vector<Owned<T>> &list, F release)
    {
        for (Owned<T> &owned : list)
        {
            if (owned.live)
            {
                release(owned.handle);
                owned.live = false;
            }
        }
    }

    Shared &mShared;
    std::mt19937 mRandom;
    // Whether a handle picked for the current step was released.
    bool mPickedStale = false;
    std::vector<Owned<ZAVI_SOUND>> mSounds;
    std::vector<Owned<ZAVI_DSP>> mDSPs;
    std::vector<Owned<ZAVI_CHANNELGROUP>> mGroups;
    std::vector<Owned<ZAVI_GEOMETRY>> mGeometry;
    std::vector<Owned<ZAVI_REVERB3D>> mReverbs;
    std::vector<Owned<ZAVI_SOUNDGROUP>> mSoundGroups;
};

bool openShared(Shared &shared)
{
    ZAVI_Debug_Initialize(0, ZAVI_DEBUG_MODE_OUTPUT, nullptr, nullptr);
    // The calls run in order and stop at the first failure. The output, format, block size and
    // callback are set before the system is initialised, so that the mixer starts with them and
    // its first block is already counted.
    if (ZAVI_System_Create(&shared.system, ZAVI_VERSION) != ZAVI_OK ||
        ZAVI_System_SetOutput(shared.system, ZAVI_OUTPUTTYPE_NOSOUND) != ZAVI_OK ||
        ZAVI_System_SetSoftwareFormat(shared.system, kMixRate, ZAVI_SPEAKERMODE_STEREO, 0) != ZAVI_OK ||
        ZAVI_System_SetDSPBufferSize(shared.system, kMixBlock, 4) != ZAVI_OK ||
        ZAVI_System_SetCallback(shared.system, countBlock, ZAVI_CALLBACK_AFTER_MIX) != ZAVI_OK ||
        ZAVI_System_Init(shared.system, 48, ZAVI_INIT_CHANNEL_DISTANCEFILTER, nullptr) != ZAVI_OK ||
        ZAVI_System_GetMasterChannelGroup(shared.system, &shared.master) != ZAVI_OK)
    {
        return false;
    }
    if (ZAVI_System_CreateDSPByType(shared.system, ZAVI_DSP_TYPE_OSCILLATOR, &shared.tone) != ZAVI_OK ||
        ZAVI_System_PlayDSP(shared.system, shared.tone, nullptr, false, nullptr) != ZAVI_OK)
    {
        return false;
    }
    const std::vector<uint8_t> *files[] = {&shared.media.wav, &shared.media.bank, &shared.media.mod, &shared.media.xm};
    for (const std::vector<uint8_t> *file : files)
    {
        // Compares addresses, so it relies on the array above pointing at the members of
        // shared.media itself and not at copies.
        if (!shared.withSongs && file != &shared.media.wav && file != &shared.media.bank)
        {
            continue;
        }
        ZAVI_CREATESOUNDEXINFO info;
        std::memset(&info, 0, sizeof(info));
        info.cbsize = sizeof(info);
        info.length = unsigned(file->size());
        ZAVI_SOUND *sound = nullptr;
        if (ZAVI_System_CreateSound(shared.system, reinterpret_cast<const char *>(file->data()),
                                    ZAVI_OPENMEMORY | ZAVI_LOOP_NORMAL | ZAVI_3D, &info, &sound) != ZAVI_OK)
        {
            return false;
        }
        shared.sounds.push_back(sound);
    }
    return true;
}

// A handle of any generation reaches a channel between plays, whose chain keeps the units added
// to it until its next play ends: they leave it here, so that their release is not refused.
void detachFromChannels(ZAVI_SYSTEM *system)
{
    ZAVI_CHANNEL *channel = nullptr;
    // Walks the indices upwards until the system refuses one, so the number of channels does not
    // have to be known here.
    for (int index = 0; ZAVI_System_GetChannel(system, index, &channel) == ZAVI_OK; index++)
    {
        int count = 0;
        ZAVI_Channel_GetNumDSPs(channel, &count);
        // Goes from the last unit to the first, so that a removal does not move those still to be
        // visited. With three units, going upwards would remove 0, then skip the one that had
        // moved into its place.
        for (int at = count - 1; at >= 0; at--)
        {
            ZAVI_DSP *unit = nullptr;
            if (ZAVI_Channel_GetDSP(channel, at, &unit) == ZAVI_OK)
            {
                ZAVI_Channel_RemoveDSP(channel, unit); // the fader refuses
            }
        }
    }
}
} // namespace

int main(int argc, char **argv)
{
    bool withSongs = true;
    for (int i = 3; i < argc; i++)
    {
        if (std::strcmp(argv[i], "--without-songs") == 0)
        {
            withSongs = false;
        }
        else
        {
            // An unknown option sets argc to 0, which both ends this loop and fails the check
            // below, so the usage text is printed. argv is not changed and argv[0] can still be
            // shown.
            argc = 0;
        }
    }
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s SEED SECONDS [--without-songs]\n", argv[0]);
        return 2;
    }
    const uint32_t seed = uint32_t(std::strtoul(argv[1], nullptr, 10));
    const double seconds = std::strtod(argv[2], nullptr);

    // Whatever the system allocated and did not give back by its release is counted.
    if (zavi_test::CountingAllocator::install() != ZAVI_OK)
    {
        return 1;
    }
    Shared shared;
    shared.withSongs = withSongs;
    if (!openShared(shared))
    {
        std::fprintf(stderr, "zavi_stress: the system did not start\n");
        return 1;
    }
    std::vector<Worker> workers;
    for (int i = 0; i < kThreads; i++)
    {
        // Seeds of one run are consecutive, and those of neighbouring runs lie 7919 apart: seed 1
        // gives 7919 to 7922 and seed 2 gives 15838 to 15841. The product is unsigned and wraps
        // for large seeds.
        workers.emplace_back(shared, seed * 7919u + uint32_t(i));
    }
    std::vector<std::thread> threads;
    // Blocks mixed while the sounds were being opened are left out by this subtraction; only those
    // from here to the join count.
    const uint64_t blocksBefore = gBlocksMixed.load();
    const Clock::time_point started = Clock::now();
    // Set before timing is switched on, so that the first wait runs from the start of the threads
    // and not from some block during set-up.
    gLastBlockNs = nowNs();
    gTimingWaits = true;
    for (Worker &worker : workers)
    {
        // Each thread keeps a reference to its worker, so the vector must be complete before the
        // first thread starts; a later emplace_back could move the workers under running threads.
        threads.emplace_back([&worker] { worker.run(); });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    shared.stop = true;
    for (std::thread &thread : threads)
    {
        thread.join();
    }
    // Switched off before the clean-up, whose releases may hold up the mixer without any thread
    // calling.
    gTimingWaits = false;
    const unsigned long long mixed = gBlocksMixed.load() - blocksBefore;
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    // Rounded down: 10 s at 187.5 blocks a second gives 1875 due, of which at least 1688 must have
    // been mixed. The time includes the joins, as the count of mixed blocks does.
    const auto due = static_cast<unsigned long long>(elapsed * kMixRate / kMixBlock);
    // The groups go first, so that their channels move to the master group and stop with it.
    for (Worker &worker : workers)
    {
        worker.releaseGroups();
    }
    // Runs after every worker's groups are gone and before any unit or sound is released, so that
    // no channel is still playing them. The update and the detaching that follow finish this
    // before releaseAll.
    ZAVI_ChannelGroup_Stop(shared.master);
    ZAVI_System_Update(shared.system);
    detachFromChannels(shared.system);
    for (Worker &worker : workers)
    {
        worker.releaseAll();
    }
    for (ZAVI_SOUND *sound : shared.sounds)
    {
        ZAVI_Sound_Release(sound);
    }
    ZAVI_DSP_Release(shared.tone);
    const ZAVI_RESULT released = ZAVI_System_Release(shared.system);
    // Read after the system is released, because until then its own memory would still be counted
    // as live.
    const long long left = static_cast<long long>(zavi_test::CountingAllocator::live());
    std::printf("seed %u: %llu calls in %.2f s; %llu of %llu mix blocks due mixed (%.1f %%), longest wait between "
                "blocks %.1f ms; %lld memory blocks left, %llu stale calls accepted\n",
                seed, static_cast<unsigned long long>(shared.calls.load()), elapsed, mixed, due,
                due ? 100.0 * double(mixed) / double(due) : 100.0, double(gLongestWaitNs.load()) / 1e6, left,
                static_cast<unsigned long long>(shared.staleAccepted.load()));
    // With nothing due, as in a run of almost no time, 0 >= 0 holds and the mixer passes; the
    // printed share is then set to 100 to avoid dividing by zero.
    const bool kept = double(mixed) >= kLeastMixed * double(due);
    if (!kept)
    {
        std::fprintf(stderr, "zavi_stress: the mixer fell behind the host's calls\n");
    }
    // Each condition alone fails the run with exit code 1. The release result matters as well as
    // the memory count, since a system that refuses to go is an error in itself.
    const bool clean = released == ZAVI_OK && left == 0 && shared.staleAccepted == 0 && kept;
    return clean ? 0 : 1;
}
