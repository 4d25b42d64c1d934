// A profiling tool on real loopback TCP against a system that profiles: snapshots of a known
// graph, statistics, commands, and peers that break the protocol, stall, vanish or flood.
#include "profile_host.h"

#include "dsp/zavi_dspi.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

using namespace peer;

namespace
{
constexpr float kValue = 0.5f;
constexpr int kValueDb = -6; // 20 log10(0.5) = -6.02, truncated toward zero

// The graph's units: a mono source of kValue, and one that passes its input on.
ZAVI_RESULT ZAVI_CALL unitProcess(ZAVI_DSP_STATE *, unsigned int length, const ZAVI_DSP_BUFFER_SET *in,
                                  ZAVI_DSP_BUFFER_SET *out, ZAVI_BOOL, ZAVI_DSP_PROCESS_OPERATION op)
{
    const bool source = !in || in->numbuffers == 0;
    if (op == ZAVI_DSP_PROCESS_QUERY)
    {
        if (source)
        {
            out->bufferchannels[0] = 1;
            out->speakermode = ZAVI_SPEAKERMODE_MONO;
        }
        return ZAVI_OK;
    }
    if (source)
    {
        std::fill_n(out->buffers[0], length, kValue);
    }
    else
    {
        std::copy_n(in->buffers[0], size_t(length) * unsigned(in->bufferchannels[0]), out->buffers[0]);
    }
    return ZAVI_OK;
}

ZAVI_DSP_DESCRIPTION description(const char *name, bool source)
{
    ZAVI_DSP_DESCRIPTION d{};
    d.sdkversion = ZAVI_PLUGIN_SDK_VERSION;
    std::snprintf(d.name, sizeof(d.name), "%s", name);
    d.numinputbuffers = source ? 0 : 1;
    d.numoutputbuffers = 1;
    d.process = unitProcess;
    return d;
}

struct Record
{
    uint64_t unit;
    uint16_t inputs;
    uint16_t cpu;
    uint8_t flags;
    uint8_t channels;
    int8_t level0;
    std::string name;
};

std::vector<Record> records(const Packet &snapshot)
{
    std::vector<Record> out;
    for (size_t at = 20; at + 94 <= snapshot.bytes.size(); at += 94)
    {
        Record r;
        r.unit = get64(snapshot.bytes, at);
        r.inputs = get16(snapshot.bytes, at + 24);
        r.cpu = get16(snapshot.bytes, at + 26);
        r.flags = snapshot.bytes[at + 28];
        r.channels = snapshot.bytes[at + 29];
        r.level0 = int8_t(snapshot.bytes[at + 30]);
        r.name = std::string(reinterpret_cast<const char *>(snapshot.bytes.data() + at + 62));
        out.push_back(r);
    }
    return out;
}

uint64_t handleOf(ZAVI_DSP *unit) { return uint64_t(reinterpret_cast<uintptr_t>(unit)); }

std::vector<uint8_t> unitCommand(uint8_t subtype, uint64_t unit, uint8_t on)
{
    std::vector<uint8_t> bytes = packet(1, subtype, 6, 9);
    put64(bytes, 12, unit);
    bytes[20] = on;
    return bytes;
}

std::vector<uint8_t> textCommand(const std::string &text, bool terminated)
{
    std::vector<uint8_t> bytes = packet(1, 1, 6, text.size() + (terminated ? 1 : 0));
    std::memcpy(bytes.data() + 12, text.data(), text.size());
    return bytes;
}

class Profiler : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { host::warmUp(); }
    void SetUp() override { mHost.start(ZAVI_INIT_PROFILE_ENABLE, freePort()); }

    // A source unit, metered, feeding the master group's head.
    ZAVI_DSP *addSource(const char *name, ZAVI_DSP *into)
    {
        const ZAVI_DSP_DESCRIPTION d = description(name, true);
        ZAVI_DSP *unit = nullptr;
        EXPECT_EQ(ZAVI_System_CreateDSP(mHost.mHandle, &d, &unit), ZAVI_OK);
        EXPECT_EQ(ZAVI_DSP_AddInput(into, unit, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD), ZAVI_OK);
        EXPECT_EQ(ZAVI_DSP_SetActive(unit, 1), ZAVI_OK);
        EXPECT_EQ(ZAVI_DSP_SetMeteringEnabled(unit, 0, 1), ZAVI_OK);
        mUnits.push_back(unit);
        return unit;
    }
    void TearDown() override
    {
        for (ZAVI_DSP *unit : mUnits)
        {
            EXPECT_EQ(ZAVI_DSP_Release(unit), ZAVI_OK);
        }
        mHost.release();
    }

    // Updates until the tool has a packet of the type that satisfies the check.
    bool awaitPacket(Peer &tool, uint8_t type, Packet *out, const std::function<bool(const Packet &)> &check = nullptr)
    {
        return pumpUntil([&] { mHost.update(); },
                         [&] {
                             Packet p;
                             while (tool.next(&p))
                             {
                                 if (p.type() == type && (!check || check(p)))
                                 {
                                     *out = p;
                                     return true;
                                 }
                             }
                             return false;
                         });
    }

    // The connection still serves: a statistics subscription is answered.
    bool stillServes(Peer &tool)
    {
        Packet stats;
        return tool.send(subscribe(9, 0, 0)) && awaitPacket(tool, 9, &stats);
    }

    host::System mHost;
    std::vector<ZAVI_DSP *> mUnits;
};
} // namespace

TEST_F(Profiler, SnapshotDescribesTheGraph)
{
    ZAVI_DSP *head = mHost.head();
    ZAVI_DSP *probe = addSource("probe", head);
    // A unit that feeds two parents: the head, and a pass unit that feeds the head too.
    const ZAVI_DSP_DESCRIPTION pass = description("pass", false);
    ZAVI_DSP *middle = nullptr;
    ASSERT_EQ(ZAVI_System_CreateDSP(mHost.mHandle, &pass, &middle), ZAVI_OK);
    mUnits.push_back(middle);
    ASSERT_EQ(ZAVI_DSP_AddInput(head, middle, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD), ZAVI_OK);
    ASSERT_EQ(ZAVI_DSP_AddInput(middle, probe, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD), ZAVI_OK);
    ASSERT_EQ(ZAVI_DSP_SetActive(middle, 1), ZAVI_OK);

    Peer tool;
    ASSERT_TRUE(mHost.connect(tool));
    ASSERT_TRUE(tool.send(subscribe(1, 0, kNoInterval)));
    Packet snapshot;
    // The first snapshots may come before the meter has a reading.
    ASSERT_TRUE(awaitPacket(tool, 1, &snapshot, [&](const Packet &p) {
        for (const Record &r : records(p))
        {
            if (r.unit == handleOf(probe) && r.channels == 1 && r.level0 == kValueDb)
            {
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(snapshot.version(), 6);
    EXPECT_EQ(get32(snapshot.bytes, 12), uint32_t(host::kRate));
    EXPECT_EQ(get32(snapshot.bytes, 16), host::kBlock);
    const std::vector<Record> nodes = records(snapshot);
    ASSERT_EQ(snapshot.size(), 20 + 94 * nodes.size());
    ASSERT_FALSE(nodes.empty());
    EXPECT_EQ(nodes[0].unit, handleOf(head));

    int probeRecords = 0;
    for (size_t i = 0; i < nodes.size(); i++)
    {
        if (nodes[i].unit != handleOf(probe))
        {
            continue;
        }
        probeRecords++;
        EXPECT_EQ(nodes[i].name, "probe");
        EXPECT_EQ(nodes[i].inputs, 0);
        EXPECT_EQ(nodes[i].flags & 0x3, 0x1) << "active, not bypassed";
    }
    EXPECT_EQ(probeRecords, 2);
    const auto isMiddle = [&](const Record &r) { return r.unit == handleOf(middle); };
    const auto at = std::find_if(nodes.begin(), nodes.end(), isMiddle);
    ASSERT_NE(at, nodes.end());
    EXPECT_EQ(at->inputs, 1);
    EXPECT_EQ(at->name, "pass") << "units of other kinds keep their own names";
    for (const Record &r : nodes)
    {
        char name[32] = {};
        ASSERT_EQ(
            ZAVI_DSP_GetInfo(reinterpret_cast<ZAVI_DSP *>(uintptr_t(r.unit)), name, nullptr, nullptr, nullptr, nullptr),
            ZAVI_OK);
        EXPECT_EQ(r.name, name);
    }
    ASSERT_NE(at + 1, nodes.end());
    EXPECT_EQ((at + 1)->unit, handleOf(probe)) << "a unit's inputs follow its record";
}

// Snapshots of a graph that stands are taken from the last walk's records: each must still show
// what the units do now, and a graph edit must be walked anew.
TEST_F(Profiler, SnapshotsFollowTheUnitsAndTheGraph)
{
    ZAVI_DSP *head = mHost.head();
    ZAVI_DSP *probe = addSource("probe", head);
    Peer tool;
    ASSERT_TRUE(mHost.connect(tool));
    ASSERT_TRUE(tool.send(subscribe(1, 0, kNoInterval)));
    const auto recordOf = [](const Packet &p, ZAVI_DSP *unit, Record *out) {
        for (const Record &r : records(p))
        {
            if (r.unit == handleOf(unit))
            {
                *out = r;
                return true;
            }
        }
        return false;
    };
    Packet snapshot;
    Record r;
    const auto shows = [&](ZAVI_DSP *unit, const std::function<bool(const Record &)> &check) {
        return awaitPacket(tool, 1, &snapshot, [&](const Packet &p) { return recordOf(p, unit, &r) && check(r); });
    };
    ASSERT_TRUE(
        shows(probe, [](const Record &x) { return x.flags == 0x1 && x.channels == 1 && x.level0 == kValueDb; }));

    // Live state of an unchanged graph: bypass, then the meter switched off.
    ASSERT_EQ(ZAVI_DSP_SetBypass(probe, 1), ZAVI_OK);
    EXPECT_TRUE(shows(probe, [](const Record &x) { return (x.flags & 0x2) != 0; }));
    ASSERT_EQ(ZAVI_DSP_SetMeteringEnabled(probe, 0, 0), ZAVI_OK);
    EXPECT_TRUE(shows(probe, [](const Record &x) { return x.channels == 0 && x.level0 == 0; }));

    // An edit: a second source comes in, the first goes out.
    ZAVI_DSP *second = addSource("second", head);
    ASSERT_TRUE(shows(second, [](const Record &x) { return x.name == "second" && x.inputs == 0; }));
    EXPECT_TRUE(recordOf(snapshot, probe, &r));
    ASSERT_EQ(ZAVI_DSP_DisconnectFrom(head, probe, nullptr), ZAVI_OK);
    ASSERT_TRUE(awaitPacket(tool, 1, &snapshot, [&](const Packet &p) { return !recordOf(p, probe, &r); }));
    const std::vector<Record> nodes = records(snapshot);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].unit, handleOf(head));
    EXPECT_EQ(nodes[0].inputs, 1);
    EXPECT_EQ(nodes[1].unit, handleOf(second));
}

// Two tools subscribed to the graph and the statistics are each sent every snapshot from the same
// buffer, in order among their other packets, with nothing of one peer's stream in the other's.
TEST_F(Profiler, TwoPeersAreSentTheSameSnapshotsAmongTheirOtherPackets)
{
    constexpr size_t kSources = 60;
    // The first snapshot may be one taken before the sources joined the graph.
    constexpr uint32_t kFullSize = 20 + 94 * (kSources + 1);
    for (size_t i = 0; i < kSources; i++)
    {
        addSource("unit", mHost.head());
    }
    Peer tools[2];
    std::vector<Packet> got[2];
    for (Peer &tool : tools)
    {
        ASSERT_TRUE(mHost.connect(tool));
        ASSERT_TRUE(tool.send(subscribe(1, 0, kNoInterval)));
        ASSERT_TRUE(tool.send(subscribe(9, 0, kNoInterval)));
    }
    const auto isFull = [](const Packet &p) { return p.type() == 1 && p.size() == kFullSize; };
    const auto fullSnapshots = [&](const std::vector<Packet> &packets) {
        return size_t(std::count_if(packets.begin(), packets.end(), isFull));
    };
    ASSERT_TRUE(pumpUntil(
        [&] {
            mHost.update();
            for (int i = 0; i < 2; i++)
            {
                Packet p;
                while (tools[i].next(&p))
                {
                    got[i].push_back(p);
                }
            }
        },
        [&] { return fullSnapshots(got[0]) >= 20 && fullSnapshots(got[1]) >= 20; }));

    std::vector<uint64_t> units[2];
    for (int i = 0; i < 2; i++)
    {
        for (const Packet &p : got[i])
        {
            // The host's own subscriptions come as control packets.
            ASSERT_TRUE(p.type() == 0 || p.type() == 1 || p.type() == 9) << int(p.type());
            const uint32_t fixed = p.type() == 0 ? 18u : 72u;
            if (p.type() != 1)
            {
                EXPECT_EQ(p.size(), fixed);
                continue;
            }
            const std::vector<Record> nodes = records(p);
            ASSERT_EQ(p.size(), 20 + 94 * nodes.size());
            if (!isFull(p))
            {
                continue;
            }
            std::vector<uint64_t> these;
            for (const Record &r : nodes)
            {
                these.push_back(r.unit);
            }
            if (units[i].empty())
            {
                units[i] = these;
            }
            EXPECT_EQ(these, units[i]);
        }
    }
    EXPECT_EQ(units[0], units[1]);
}

TEST_F(Profiler, CommandsSetUnitsActiveOrBypassedAndNothingElse)
{
    ZAVI_DSP *probe = addSource("probe", mHost.head());
    Peer tool;
    ASSERT_TRUE(mHost.connect(tool));
    ASSERT_TRUE(tool.send(subscribe(1, kAnySubtype, kNoInterval)));

    ZAVI_BOOL active = 1;
    ASSERT_TRUE(tool.send(unitCommand(2, handleOf(probe), 0)));
    ASSERT_TRUE(
        pumpUntil([&] { mHost.update(); }, [&] { return ZAVI_DSP_GetActive(probe, &active) == ZAVI_OK && !active; }));
    ZAVI_BOOL bypass = 0;
    ASSERT_TRUE(tool.send(unitCommand(3, handleOf(probe), 1)));
    ASSERT_TRUE(
        pumpUntil([&] { mHost.update(); }, [&] { return ZAVI_DSP_GetBypass(probe, &bypass) == ZAVI_OK && bypass; }));

    // Lies about the unit, short commands and other versions change nothing and keep the line open.
    int local = 0;
    std::vector<uint8_t> shortCommand = unitCommand(3, handleOf(probe), 0);
    shortCommand.resize(20);
    put32(shortCommand, 0, 20);
    std::vector<uint8_t> oldVersion = unitCommand(3, handleOf(probe), 0);
    oldVersion[10] = 4;
    for (const std::vector<uint8_t> &lie :
         {unitCommand(3, handleOf(probe) + 1, 0), unitCommand(3, 0, 0), unitCommand(3, ~uint64_t(0), 0),
          unitCommand(3, uint64_t(reinterpret_cast<uintptr_t>(&local)), 0), shortCommand, oldVersion})
    {
        ASSERT_TRUE(tool.send(lie));
    }
    ASSERT_TRUE(stillServes(tool));
    ASSERT_EQ(ZAVI_DSP_GetBypass(probe, &bypass), ZAVI_OK);
    EXPECT_TRUE(bypass);

    // The delay display, and a text without its terminator that is ignored.
    ASSERT_TRUE(tool.send(textCommand("show delays", true)));
    ASSERT_TRUE(tool.send(textCommand("Show None", false)));
    Packet snapshot;
    ASSERT_TRUE(awaitPacket(tool, 1, &snapshot, [&](const Packet &p) {
        for (const Record &r : records(p))
        {
            if (r.unit == handleOf(probe) && r.name == "probe [0 0]")
            {
                return true;
            }
        }
        return false;
    }));
    ASSERT_TRUE(tool.send(textCommand("Show None", true)));
    ASSERT_TRUE(awaitPacket(tool, 1, &snapshot, [&](const Packet &p) {
        for (const Record &r : records(p))
        {
            if (r.unit == handleOf(probe) && r.name == "probe")
            {
                return true;
            }
        }
        return false;
    }));
}

TEST_F(Profiler, StatisticsComeAtMostOncePerUpdate)
{
    Peer tool;
    ASSERT_TRUE(mHost.connect(tool));
    // A subscription to every subtype records its sends too, so the update ends.
    ASSERT_TRUE(tool.send(subscribe(9, kAnySubtype, kNoInterval)));
    Packet stats;
    Packet first;
    ASSERT_TRUE(awaitPacket(tool, 9, &first));
    EXPECT_EQ(first.size(), 72u);
    EXPECT_EQ(first.version(), 0);
    EXPECT_EQ(int16_t(get16(first.bytes, 34)), host::kMaxChannels);
    EXPECT_GT(int32_t(get32(first.bytes, 64)), 0);
    EXPECT_GE(int32_t(get32(first.bytes, 68)), int32_t(get32(first.bytes, 64)));
    for (size_t pool = 36; pool < 60; pool += 4)
    {
        EXPECT_EQ(get32(first.bytes, pool), 0u) << "no pool of kind at offset " << pool;
    }

    // What the updates before sent is in by now; from here packets and updates are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    while (tool.next(&stats))
    {}
    constexpr int kUpdates = 20;
    int received = 0;
    for (int i = 0; i < kUpdates; i++)
    {
        mHost.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        while (tool.next(&stats))
        {
            received += stats.type() == 9;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (tool.next(&stats))
    {
        received += stats.type() == 9;
    }
    EXPECT_GE(received, 1);
    EXPECT_LE(received, kUpdates);
}

TEST_F(Profiler, IntervalHoldsPacketsBack)
{
    Peer tool;
    ASSERT_TRUE(mHost.connect(tool));
    ASSERT_TRUE(tool.send(subscribe(9, 0, 1000)));
    Packet stats;
    ASSERT_TRUE(awaitPacket(tool, 9, &stats));
    const auto begin = Clock::now();
    int more = 0;
    for (int i = 0; i < 20; i++)
    {
        mHost.update();
        while (tool.next(&stats))
        {
            more += stats.type() == 9;
        }
    }
    if (Clock::now() - begin < std::chrono::milliseconds(900))
    {
        EXPECT_EQ(more, 0);
    }
}

// Each case on a fresh connection: the host closes it, and goes on serving others.
TEST_F(Profiler, MalformedPacketsCloseTheConnection)
{
    std::vector<uint8_t> tooSmall = packet(1, 0, 0, 0);
    put32(tooSmall, 0, 11);
    std::vector<uint8_t> flagged = packet(1, 0, 0, 0);
    flagged[11] = 1;
    std::vector<uint8_t> unknownType = packet(11, 0, 0, 0);
    std::vector<uint8_t> tooLarge = packet(1, 0, 0, 0);
    put32(tooLarge, 0, 0x6400001);
    std::vector<uint8_t> shortOpen = packet(10, 0, 0, 263);
    std::vector<uint8_t> unterminatedOpen = packet(10, 0, 0, 264);
    std::memset(unterminatedOpen.data() + 20, 'a', 256);
    std::vector<uint8_t> overDelivered = packet(10, 3, 0, 20 + 8);
    put32(overDelivered, 24, 4); // 4 requested
    put32(overDelivered, 28, 8); // 8 delivered
    std::vector<uint8_t> countPastPacket = packet(10, 3, 0, 20 + 8);
    put32(countPastPacket, 24, 64);
    put32(countPastPacket, 28, 64);
    std::vector<uint8_t> hugeRemote = packet(10, 3, 0, 70000);
    std::vector<uint8_t> longClose = packet(10, 4, 0, 8);
    std::vector<uint8_t> tooManySubscriptions;
    for (int i = 0; i < 40; i++)
    {
        const std::vector<uint8_t> s = subscribe(1, uint8_t(i), 0);
        tooManySubscriptions.insert(tooManySubscriptions.end(), s.begin(), s.end());
    }
    const std::vector<std::pair<const char *, std::vector<uint8_t>>> cases = {
        {"size 11", tooSmall},
        {"flags 1", flagged},
        {"type 11", unknownType},
        {"size past the maximum", tooLarge},
        {"open request too short", shortOpen},
        {"open request name unterminated", unterminatedOpen},
        {"read response delivers more than requested", overDelivered},
        {"read response counts past the packet", countPastPacket},
        {"remote packet larger than its buffer", hugeRemote},
        {"close request too long", longClose},
        {"33 subscriptions", tooManySubscriptions},
    };
    for (const auto &[name, bytes] : cases)
    {
        Peer tool;
        ASSERT_TRUE(mHost.connect(tool)) << name;
        ASSERT_TRUE(tool.send(bytes)) << name;
        EXPECT_TRUE(pumpUntil([&] { mHost.update(); }, [&] { return !tool.poll(); })) << name;
        EXPECT_TRUE(pumpUntil([&] { mHost.update(); }, [&] { return mHost.clients() == 0; })) << name;
    }
}

TEST_F(Profiler, TolerablePacketsKeepTheConnection)
{
    std::vector<uint8_t> shortControl = subscribe(9, 0, 0);
    shortControl.resize(14);
    put32(shortControl, 0, 14);
    const std::vector<std::pair<const char *, std::vector<uint8_t>>> cases = {
        {"header alone", packet(1, 0, 0, 0)},
        {"short control packet", shortControl},
        {"subscription to type 200", subscribe(200, 0, 0)},
        {"a type that no module reads", packet(5, 0, 0, 100)},
        {"an unknown remote subtype", packet(10, 9, 0, 4)},
        {"an open response nobody awaits", packet(10, 1, 0, 12)},
        {"a read response nobody awaits", packet(10, 3, 0, 20)},
    };
    for (const auto &[name, bytes] : cases)
    {
        Peer tool;
        ASSERT_TRUE(mHost.connect(tool)) << name;
        ASSERT_TRUE(tool.send(bytes)) << name;
        EXPECT_TRUE(stillServes(tool)) << name;
        tool.close();
        ASSERT_TRUE(pumpUntil([&] { mHost.update(); }, [&] { return mHost.clients() == 0; })) << name;
    }
}

TEST_F(Profiler, PeersThatVanishStallOrFloodNeverBlockTheUpdate)
{
    // Enough units that each snapshot is some 19 KB.
    for (int i = 0; i < 200; i++)
    {
        addSource("unit", mHost.head());
    }
    {
        // Gone in the middle of a packet, in the ring path and in the remote-file path.
        for (uint8_t type : {uint8_t(1), uint8_t(10)})
        {
            Peer tool;
            ASSERT_TRUE(mHost.connect(tool));
            std::vector<uint8_t> partial = packet(type, 0, 0, 264);
            partial.resize(30);
            ASSERT_TRUE(tool.send(partial));
            tool.close();
            EXPECT_TRUE(pumpUntil([&] { mHost.update(); }, [&] { return mHost.clients() == 0; }));
        }
    }

    Peer stalled;
    ASSERT_TRUE(mHost.connect(stalled));
    ASSERT_TRUE(stalled.send(subscribe(1, 0, kNoInterval)));
    ASSERT_TRUE(stalled.send(subscribe(9, 0, kNoInterval)));
    ASSERT_TRUE(stalled.send(subscribe(10, kAnySubtype, 0)));

    // A flood of commands from another peer while the first reads nothing. It lasts at least 1.5 s
    // and until the host has updated kFloodUpdates times through it, so that a machine slowed
    // down (a sanitizer, other work) stretches the flood rather than failing the count; an update
    // that waited for the flood would keep it going until its cap and outlast the update bound.
    constexpr int kFloodUpdates = 20;
    Peer flooder;
    ASSERT_TRUE(mHost.connect(flooder));
    ASSERT_TRUE(flooder.send(subscribe(1, kAnySubtype, kNoInterval)));
    std::atomic<bool> flooding{true};
    std::atomic<int> updates{0};
    std::thread flood([&] {
        std::vector<uint8_t> burst;
        for (int i = 0; i < 1000; i++)
        {
            const std::vector<uint8_t> c = textCommand("Show None", true);
            burst.insert(burst.end(), c.begin(), c.end());
        }
        // A burst that the host's full buffer cuts short goes on where it stopped: starting it
        // again would leave half a command in the stream, which the host drops the peer for.
        size_t sent = 0;
        const auto start = Clock::now();
        while ((Clock::now() < start + std::chrono::milliseconds(1500) || updates.load() < kFloodUpdates) &&
               Clock::now() < start + std::chrono::seconds(30))
        {
            sent = flooder.sendFrom(burst, sent, std::chrono::milliseconds(200)) % burst.size();
        }
        flooding = false;
    });
    const auto until = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < until || flooding)
    {
        mHost.update();
        updates++;
        Packet ignored;
        while (flooder.next(&ignored))
        {}
    }
    flood.join();
    EXPECT_GE(updates.load(), kFloodUpdates);
    EXPECT_LT(mHost.mLongestUpdate, host::kUpdateBound);
    EXPECT_EQ(mHost.clients(), 2);

    stalled.close();
    flooder.close();
    EXPECT_TRUE(pumpUntil([&] { mHost.update(); }, [&] { return mHost.clients() == 0; }));

    // The stalled connection was still sending a snapshot from the module's buffer when it went:
    // the buffer is free again, and the next peer is sent snapshots.
    Peer next;
    ASSERT_TRUE(mHost.connect(next));
    ASSERT_TRUE(next.send(subscribe(1, 0, kNoInterval)));
    Packet snapshot;
    EXPECT_TRUE(awaitPacket(next, 1, &snapshot));
}

// A unit that takes a known time over each block is charged that time, in microseconds, and the
// unit it feeds includes it.
TEST_F(Profiler, UnitsAreChargedTheirTimeInMicroseconds)
{
    static constexpr auto kBusy = std::chrono::milliseconds(3);
    ZAVI_DSP_DESCRIPTION d = description("slow", true);
    d.process = [](ZAVI_DSP_STATE *state, unsigned int length, const ZAVI_DSP_BUFFER_SET *in, ZAVI_DSP_BUFFER_SET *out,
                   ZAVI_BOOL inputsIdle, ZAVI_DSP_PROCESS_OPERATION op) {
        if (op != ZAVI_DSP_PROCESS_QUERY)
        {
            const auto until = Clock::now() + kBusy;
            while (Clock::now() < until)
            {}
        }
        return unitProcess(state, length, in, out, inputsIdle, op);
    };
    ZAVI_DSP *slow = nullptr;
    ASSERT_EQ(ZAVI_System_CreateDSP(mHost.mHandle, &d, &slow), ZAVI_OK);
    mUnits.push_back(slow);
    ZAVI_DSP *head = mHost.head();
    ASSERT_EQ(ZAVI_DSP_AddInput(head, slow, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD), ZAVI_OK);
    ASSERT_EQ(ZAVI_DSP_SetActive(slow, 1), ZAVI_OK);
    for (int i = 0; i < 3; i++)
    {
        mHost.update();
    }
    unsigned int exclusive = 0;
    unsigned int inclusive = 0;
    ASSERT_EQ(ZAVI_DSP_GetCPUUsage(slow, &exclusive, nullptr), ZAVI_OK);
    ASSERT_EQ(ZAVI_DSP_GetCPUUsage(head, nullptr, &inclusive), ZAVI_OK);
    EXPECT_GE(exclusive, 3000u);
    EXPECT_LT(exclusive, 1000000u) << "microseconds, not counter ticks";
    EXPECT_GE(inclusive, exclusive);

    // Snapshots of the unchanged graph, which refresh the records of the last walk, show the
    // same time and the unit active. The first one waiting may predate the unit.
    Peer tool;
    ASSERT_TRUE(mHost.connect(tool));
    ASSERT_TRUE(tool.send(subscribe(1, 0, kNoInterval)));
    Record found;
    const auto showsSlow = [&](const Packet &p) {
        const std::vector<Record> nodes = records(p);
        const auto at =
            std::find_if(nodes.begin(), nodes.end(), [&](const Record &r) { return r.unit == handleOf(slow); });
        if (at != nodes.end())
        {
            found = *at;
        }
        return at != nodes.end();
    };
    for (int snapshots = 0; snapshots < 4; snapshots++)
    {
        Packet snapshot;
        ASSERT_TRUE(awaitPacket(tool, 1, &snapshot, showsSlow));
        EXPECT_EQ(found.flags, 0x1);
        EXPECT_GE(found.cpu, 3000u);
        EXPECT_LT(found.cpu, 60000u);
    }
}

// A unit's inclusive ticks are its own and those of its standard inputs, sidechains left out,
// whether its inputs all ran before it in the block or one of them did not run at all.
TEST_F(Profiler, InclusiveTicksSumTheStandardInputs)
{
    ZAVI_DSP *head = mHost.head();
    const ZAVI_DSP_DESCRIPTION pass = description("pass", false);
    ZAVI_DSP *middle = nullptr;
    ASSERT_EQ(ZAVI_System_CreateDSP(mHost.mHandle, &pass, &middle), ZAVI_OK);
    mUnits.push_back(middle);
    ASSERT_EQ(ZAVI_DSP_AddInput(head, middle, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD), ZAVI_OK);
    ASSERT_EQ(ZAVI_DSP_SetActive(middle, 1), ZAVI_OK);
    ZAVI_DSP *first = addSource("first", middle);
    ZAVI_DSP *second = addSource("second", middle);
    ZAVI_DSP *shared = addSource("shared", middle);
    ASSERT_EQ(ZAVI_DSP_AddInput(head, shared, nullptr, ZAVI_DSPCONNECTION_TYPE_STANDARD), ZAVI_OK);
    ZAVI_DSP *side = addSource("side", head);
    ASSERT_EQ(ZAVI_DSP_AddInput(middle, side, nullptr, ZAVI_DSPCONNECTION_TYPE_SIDECHAIN), ZAVI_OK);

    auto unitOf = [](ZAVI_DSP *handle) {
        ZAVI::DSPI *unit = nullptr;
        EXPECT_EQ(ZAVI::DSPI::validate(handle, &unit, nullptr), ZAVI_OK);
        return unit;
    };
    auto expectSummed = [&] {
        const uint64_t inputs = uint64_t(unitOf(first)->mCPUTicksInclusive) + unitOf(second)->mCPUTicksInclusive +
                                unitOf(shared)->mCPUTicksInclusive;
        const ZAVI::DSPI *node = unitOf(middle);
        EXPECT_GT(node->mCPUTicksExclusive, 0u);
        EXPECT_EQ(node->mCPUTicksInclusive, node->mCPUTicksExclusive + inputs);
    };
    for (int i = 0; i < 3; i++)
    {
        mHost.update();
    }
    expectSummed();
    // An input that no longer runs keeps its last ticks, which its parent still counts.
    ASSERT_EQ(ZAVI_DSP_SetActive(first, 0), ZAVI_OK);
    for (int i = 0; i < 3; i++)
    {
        mHost.update();
    }
    EXPECT_GT(unitOf(first)->mCPUTicksInclusive, 0u);
    expectSummed();
}

// The host ends a connection whose peer stays open and silent: its threads, waiting in the socket
// and in the send ring, are let go, and the update that drops it returns.
TEST_F(Profiler, HostDropsAConnectionWhosePeerStaysSilent)
{
    Peer tool;
    ASSERT_TRUE(mHost.connect(tool));
    ASSERT_TRUE(stillServes(tool));
    ASSERT_EQ(mHost.mSystem->mProfile->disconnectAll(), ZAVI_OK);
    EXPECT_TRUE(pumpUntil([&] { mHost.update(); }, [&] { return mHost.clients() == 0; }));
    EXPECT_TRUE(pumpUntil([] {}, [&] { return !tool.poll(); })) << "the host closed its end";
}

TEST(ProfilerFlag, NoSocketWithoutProfiling)
{
    host::warmUp();
    const uint16_t port = freePort();
    ASSERT_NE(port, 0);
    {
        host::System plain;
        plain.start(ZAVI_INIT_NORMAL, port);
        for (int i = 0; i < 3; i++)
        {
            plain.update();
        }
        EXPECT_EQ(plain.mSystem->mProfile, nullptr);
        ZAVI_OS_SOCKET probe = ZAVI_OS_INVALID_SOCKET;
        EXPECT_EQ(ZAVI_OS_Net_Listen(port, true, &probe), ZAVI_OK) << "the port stays free";
        ZAVI_OS_Net_Close(probe);
    }
    host::System profiling;
    profiling.start(ZAVI_INIT_PROFILE_ENABLE, port);
    ZAVI_OS_SOCKET probe = ZAVI_OS_INVALID_SOCKET;
    EXPECT_EQ(ZAVI_OS_Net_Listen(port, true, &probe), ZAVI_ERR_NET_SOCKET) << "the profiler holds the port";
    ZAVI_OS_Net_Close(probe);
}
