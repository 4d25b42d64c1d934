// Files: every kind, unbuffered, buffered and double-buffered, checked against a model of the
// medium under random reads and seeks, with short reads, cancels and failing callbacks; the
// window, the key and the edge cases of each kind.
#include "zavi.h"
#include "zavi_file.h"
#include "zavi_file_kinds.h"
#include "zavi_file_thread.h"
#include "zavi_globals.h"
#include "zavi_memory.h"
#include "zavi_os.h"
#include "zavi_thread.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace ZAVI;

namespace
{
// The sequence of mt19937 is fixed by the standard, so a seed gives the same medium on each run
// and a failing case can be repeated from its seed alone.
std::vector<uint8_t> randomBytes(size_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t &byte : bytes)
    {
        byte = static_cast<uint8_t>(rng());
    }
    return bytes;
}

std::string workPath(const char *name) { return (zavi_test::workDir() / name).string(); }

// Mode "wb" empties a file of the same name first, so a medium left by an earlier run cannot lend
// its tail to a shorter one. The checks are EXPECT because ASSERT returns without a value, which a
// function with a result cannot do.
std::string writeMedium(const char *name, const std::vector<uint8_t> &bytes)
{
    std::string path = workPath(name);
    FILE *file = fopen(path.c_str(), "wb");
    EXPECT_NE(nullptr, file);
    EXPECT_EQ(bytes.size(), fwrite(bytes.data(), 1, bytes.size(), file));
    fclose(file);
    return path;
}

// The deciphering rule, written independently: reverse the bits, then XOR with the key byte
// at the byte's offset in the window.
uint8_t decipherByte(uint8_t byte, const std::string &key, uint64_t windowOffset)
{
    uint8_t reversed = 0;
    for (int bit = 0; bit < 8; bit++)
    {
        if (byte & (1 << bit))
        {
            // Bit 0 lands on 0x80 and bit 7 on 0x01. For 0x12, bits 1 and 4 are set, which gives
            // 0x40 | 0x08 = 0x48; with key byte 'K' (0x4B) the result is 0x03.
            reversed |= static_cast<uint8_t>(0x80 >> bit);
        }
    }
    // The key repeats over the window. It must not be empty, or the modulus would divide by zero;
    // the model test checks for that before it calls.
    return static_cast<uint8_t>(reversed ^ static_cast<uint8_t>(key[windowOffset % key.size()]));
}

// A host file system over bytes in memory, with the faults a host may show.
struct Host
{
    // Borrowed, not owned: the vector has to outlive the host and keep its size while files read
    // from it.
    const std::vector<uint8_t> *data = nullptr;
    uint32_t position = 0;
    bool seekable = true;
    std::mt19937 rng{1};
    int shortPercent = 0;             // a read delivers fewer bytes than asked
    int failPercent = 0;              // a read or seek fails with ZAVI_ERR_FILE_LOAD
    int cancelPercent = 0;            // the file is cancelled while it reads
    bool overReport = false;          // a read reports more bytes than asked
    ZAVI_RESULT seekResult = ZAVI_OK; // what a seek answers
    ZAVI_RESULT openResult = ZAVI_OK;
    bool reportSize = true; // a live stream does not know its size
    // The file that injected cancels go to. While it is null no cancel happens, whatever
    // cancelPercent says.
    File *file = nullptr;
    int opens = 0;
    int closes = 0;
    // The priority of each accepted request in order of arrival, written under the mutex. A
    // refused request leaves no entry.
    std::vector<int> priorities;

    // Asynchronous requests: completed at once, or queued for a host thread.
    bool deferAsync = false;
    bool holdReadAhead = false; // keep read-ahead requests until released
    ZAVI_RESULT refuseAsync = ZAVI_OK;
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<ZAVI_ASYNCREADINFO *> queue;
    bool stop = false;
    std::thread server;

    // With 0 percent the generator is not advanced, so a fault that is switched off does not shift
    // the random sequence of the others. With 30 percent, draws of 0 to 29 out of 0 to 99 count as
    // a hit.
    bool chance(int percent) { return percent > 0 && int(rng() % 100) < percent; }

    // Copies what the medium has at the offset and answers ZAVI_ERR_FILE_EOF when that is less
    // than asked. With 1000 bytes, a request for 20 at offset 990 gives 10 and the end-of-file
    // result; at offset 1000 or beyond it gives 0.
    ZAVI_RESULT serve(uint32_t offset, void *buffer, uint32_t size, uint32_t *got)
    {
        const uint32_t total = static_cast<uint32_t>(data->size());
        uint32_t count = offset < total ? std::min(size, total - offset) : 0;
        ZAVI_RESULT result = count < size ? ZAVI_ERR_FILE_EOF : ZAVI_OK;
        // A count above 1 keeps the modulus below from being zero. A count of 10 becomes 1 to 9,
        // so a short read still makes progress, and since bytes remain after it the result is
        // reset to ZAVI_OK even if the end had cut the request.
        if (count > 1 && chance(shortPercent))
        {
            count = 1 + rng() % (count - 1);
            result = ZAVI_OK;
        }
        // An offset past the end is pulled back to it, so the source pointer is formed within the
        // vector's range even when nothing is copied.
        memcpy(buffer, data->data() + std::min(offset, total), count);
        *got = count;
        // Only the reported number is wrong. The copy above never exceeds size, so the caller's
        // buffer is not overrun by the host itself.
        if (overReport)
        {
            *got = size + 1;
        }
        // The cancel comes from inside the read, on the thread that serves it, after the bytes
        // were copied. The read still reports its normal result.
        if (file && chance(cancelPercent))
        {
            file->cancel();
        }
        return result;
    }

    // The host hands itself out as the handle, which is how read and seek find it again, as they
    // ignore their user argument. A failed open is counted too, but sets neither size nor handle.
    static ZAVI_RESULT ZAVI_CALL open(const char *, unsigned int *size, void **handle, void *user)
    {
        Host *host = static_cast<Host *>(user);
        host->opens++;
        if (host->openResult != ZAVI_OK)
        {
            return host->openResult;
        }
        if (host->reportSize)
        {
            *size = static_cast<unsigned int>(host->data->size());
        }
        *handle = host;
        host->position = 0;
        return ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL close(void *handle, void *user)
    {
        // A null handle is accepted as well as the host, which is why the count below goes through
        // user and not through the handle.
        EXPECT_TRUE(handle == user || handle == nullptr);
        static_cast<Host *>(user)->closes++;
        return ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL read(void *handle, void *buffer, unsigned int size, unsigned int *got, void *)
    {
        Host *host = static_cast<Host *>(handle);
        // An injected failure leaves the position where it was, so the same bytes can still be
        // read afterwards.
        if (host->chance(host->failPercent))
        {
            *got = 0;
            return ZAVI_ERR_FILE_LOAD;
        }
        ZAVI_RESULT result = host->serve(host->position, buffer, size, got);
        // The position moves by what was copied at most: with overReport, *got is size + 1, and
        // adding that would skip a byte of the medium.
        host->position += std::min(*got, size);
        return result;
    }
    static ZAVI_RESULT ZAVI_CALL seek(void *handle, unsigned int position, void *)
    {
        Host *host = static_cast<Host *>(handle);
        // A fixed seekResult comes first, then the refusal of a stream, then the random failure.
        // The position changes only when all three let the seek through.
        if (host->seekResult != ZAVI_OK)
        {
            return host->seekResult;
        }
        if (!host->seekable)
        {
            return ZAVI_ERR_FILE_SEEK;
        }
        if (host->chance(host->failPercent))
        {
            return ZAVI_ERR_FILE_LOAD;
        }
        host->position = position;
        return ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL asyncRead(ZAVI_ASYNCREADINFO *info, void *user)
    {
        Host *host = static_cast<Host *>(user);
        EXPECT_EQ(static_cast<void *>(host), info->handle);
        // A refused request is neither recorded nor queued, and its done callback is not called:
        // the returned result is the only sign the file gets.
        if (host->refuseAsync != ZAVI_OK)
        {
            return host->refuseAsync;
        }
        std::unique_lock<std::mutex> lock(host->mutex);
        host->priorities.push_back(info->priority);
        if (!host->deferAsync)
        {
            // The mutex is not recursive. It is released before the request completes, because a
            // further request made from within done would come back here and lock it again.
            lock.unlock();
            host->complete(info);
            return ZAVI_OK;
        }
        host->queue.push_back(info);
        host->queued.notify_all();
        return ZAVI_OK;
    }
    static ZAVI_RESULT ZAVI_CALL asyncCancel(ZAVI_ASYNCREADINFO *, void *) { return ZAVI_OK; }

    // Serves one request from its own offset, without the shared position, so requests may
    // complete in any order. It runs in the asking thread, or on the server thread when requests
    // are deferred.
    void complete(ZAVI_ASYNCREADINFO *info)
    {
        uint32_t got = 0;
        ZAVI_RESULT result = ZAVI_OK;
        if (chance(failPercent))
        {
            result = ZAVI_ERR_FILE_LOAD;
        }
        else
        {
            result = serve(info->offset, info->buffer, info->sizebytes, &got);
        }
        // The count has to be in place before done is called, since done tells the owner that the
        // request is over. The request is not touched after that call.
        info->bytesread = got;
        info->done(info, result);
    }

    // A host thread that completes queued requests, read-ahead ones only when allowed.
    void startServer()
    {
        // Set before the thread starts and before the file makes a request, so that requests go to
        // the queue from the first one on.
        deferAsync = true;
        server = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;)
            {
                queued.wait(lock, [&] {
                    // Wakes for a stop or for a request that may be served now. While read-ahead
                    // is held, only priority 0 qualifies, and other requests stay queued without
                    // blocking those behind them.
                    return stop || std::any_of(queue.begin(), queue.end(), [&](ZAVI_ASYNCREADINFO *info) {
                               return !holdReadAhead || info->priority == 0;
                           });
                });
                // Stopping wins over serving: requests still in the queue are dropped without a
                // call to done, so files should be finished with the host by then.
                if (stop)
                {
                    return;
                }
                // The same condition as in the wait, checked under the same lock, so a match
                // exists and the iterator can be dereferenced without comparing it with end().
                auto found = std::find_if(queue.begin(), queue.end(), [&](ZAVI_ASYNCREADINFO *info) {
                    return !holdReadAhead || info->priority == 0;
                });
                ZAVI_ASYNCREADINFO *info = *found;
                queue.erase(found);
                // Completion runs unlocked so that the file can queue its next request meanwhile.
                // The request has already left the queue, so it cannot be picked twice.
                lock.unlock();
                complete(info);
                lock.lock();
            }
        });
    }
    void releaseReadAhead()
    {
        std::lock_guard<std::mutex> lock(mutex);
        holdReadAhead = false;
        // The server may be asleep with nothing but held requests in the queue. Without this
        // wake-up it would not look at them again until another request arrived.
        queued.notify_all();
    }
    ~Host()
    {
        // Not joinable when startServer was never called. Otherwise the thread must be joined
        // here, because it uses the queue and the mutex, and destroying a joinable std::thread
        // ends the program.
        if (server.joinable())
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                stop = true;
                queued.notify_all();
            }
            server.join();
        }
    }

    // Gives a host that reads at a current position: read and seek share the position member. The
    // asynchronous pair is left unassigned.
    FileCallbacks syncCallbacks() const
    {
        FileCallbacks callbacks;
        callbacks.open = open;
        callbacks.close = close;
        callbacks.read = read;
        callbacks.seek = seek;
        return callbacks;
    }
    // No read and no seek are assigned here, because each asynchronous request brings its own
    // offset.
    FileCallbacks asyncCallbacks() const
    {
        FileCallbacks callbacks;
        callbacks.open = open;
        callbacks.close = close;
        callbacks.asyncRead = asyncRead;
        callbacks.asyncCancel = asyncCancel;
        return callbacks;
    }
};

enum class Kind
{
    Memory,
    Disk,
    User,
    UserAsync,         // completed inside the callback
    UserAsyncDeferred, // completed later by a host thread
    UserStream,        // cannot seek
};

enum class Buffering
{
    None,   // block size 0
    Single, // one block
    Double, // two blocks on a file thread
};

// One row of the model test. The flag faults has an effect only for the kinds that go through a
// Host, as the faults are injected there.
struct Case
{
    Kind kind;
    Buffering buffering;
    uint32_t blockSize;
    bool faults; // short reads, cancels and failures
    const char *name;
};

// One file of a kind, opened over a medium.
struct Subject
{
    // Declared before host and file, so it is destroyed after both: members go in reverse order,
    // and the two refer to these bytes.
    std::vector<uint8_t> medium;
    std::unique_ptr<Host> host;
    std::unique_ptr<File> file;
    FileServices services;
    std::string path;
    Case config;
    uint32_t start = 0;
    // 0 asks for all that follows start. Memory subjects keep 0 here, and open() works out their
    // length from the medium.
    uint32_t length = 0;
    std::string key;

    // Initializes and opens the file, and switches to two blocks if the case asks for it. The
    // model test calls it again after an injected failure, so it must work on a file that was used
    // and closed before.
    ZAVI_RESULT open()
    {
        File *raw = file.get();
        const uint32_t block = config.buffering == Buffering::None ? 0 : config.blockSize;
        for (int attempt = 0;; attempt++)
        {
            ZAVI_RESULT result;
            if (config.kind == Kind::Memory)
            {
                EXPECT_EQ(ZAVI_OK, static_cast<MemoryFile *>(raw)->init(&services, 0, block, medium.data()));
                // For memory, the size of the medium is taken as length plus start, so the length
                // passed is what remains after start. Passing the full size would describe bytes
                // beyond the vector.
                result = raw->open(reinterpret_cast<const char *>(medium.data()),
                                   static_cast<uint32_t>(medium.size()) - start, start, key.c_str());
            }
            else
            {
                EXPECT_EQ(ZAVI_OK, raw->init(&services, 0, block));
                result = raw->open(path.c_str(), length, start, key.c_str());
            }
            if (result != ZAVI_OK || config.buffering != Buffering::Double)
            {
                return result;
            }
            // The call reads from the medium as well, so an injected failure can hit it even
            // though the open went through.
            result = raw->enableDoubleBuffer(1000, nullptr);
            // Only ZAVI_ERR_FILE_LOAD in a case with faults is tried again. Attempts 0 to 20 make
            // at most 21 tries, so a failure that persists reaches the caller instead of looping
            // forever.
            if (result != ZAVI_ERR_FILE_LOAD || !config.faults || attempt == 20)
            {
                return result;
            }
            raw->close(); // a failure the host injected: try again
        }
    }
};

// Medium, window and faults all follow from the seed. The size must be at least 2, as half of it
// serves as a modulus.
std::unique_ptr<Subject> makeSubject(const Case &config, uint32_t seed, size_t mediumSize)
{
    auto subject = std::make_unique<Subject>();
    subject->config = config;
    subject->medium = randomBytes(mediumSize, seed);
    std::mt19937 rng(seed);
    subject->start = rng() % 700;
    // Half of the draws take the rest of the medium, the others a length from half its size up.
    // With 24007 bytes that is 12003 to 24005, and adding a start of up to 699 can pass the end,
    // so cut windows occur too.
    subject->length = (rng() % 2) ? 0 : static_cast<uint32_t>(mediumSize / 2 + rng() % (mediumSize / 2));
    switch (config.kind)
    {
    case Kind::Memory:
        subject->file = std::make_unique<MemoryFile>();
        subject->length = 0;
        break;
    case Kind::Disk:
        // The name depends on the seed alone. Size and bytes follow from the seed in the model
        // test as well, so cases that share a name write the same content.
        subject->path = writeMedium(("medium_" + std::to_string(seed)).c_str(), subject->medium);
        subject->file = std::make_unique<DiskFile>();
        break;
    default:
    {
        subject->host = std::make_unique<Host>();
        Host &host = *subject->host;
        host.data = &subject->medium;
        host.rng.seed(seed);
        host.file = nullptr;
        auto user = std::make_unique<UserFile>();
        const bool async = config.kind == Kind::UserAsync || config.kind == Kind::UserAsyncDeferred;
        // The address of the host is stored as the user pointer. It stays valid when the subject
        // is moved, because the host lives in its own allocation.
        user->setCallbacks(async ? host.asyncCallbacks() : host.syncCallbacks(), &host);
        if (config.kind == Kind::UserStream)
        {
            host.seekable = false;
            subject->start = 0; // a stream starts where it starts
        }
        if (config.kind == Kind::UserAsyncDeferred)
        {
            host.startServer();
        }
        if (config.faults)
        {
            host.shortPercent = 30;
            host.cancelPercent = 5;
            host.failPercent = 1;
            // The raw pointer stays good after the move below: moving a unique_ptr hands over
            // ownership and leaves the object where it is.
            host.file = user.get();
        }
        subject->file = std::move(user);
        subject->path = "host medium";
        break;
    }
    }
    return subject;
}

class FileModel : public ::testing::TestWithParam<Case>
{};

// Random reads and seeks: every byte delivered is the medium's, every result and position is
// what the window says. A failure injected by the host may end a read early; what came before
// it must still be exact, and the file is then opened again.
TEST_P(FileModel, ReadsReturnExactlyTheMediumsBytes)
{
    const Case config = GetParam();
    const uint32_t seeds[] = {7, 1234};
    // Double-buffered cases run fewer operations, 250 instead of 600 for each seed.
    const int operations = config.buffering == Buffering::Double ? 250 : 600;
    for (uint32_t seed : seeds)
    {
        SCOPED_TRACE(seed);
        auto subject = makeSubject(config, seed, 24000 + seed % 3001);
        // Seed 7 runs without a key and seed 1234 with one, so plain and deciphered reads are both
        // compared. Streams run without a key for both seeds.
        if (seed == 1234 && config.kind != Kind::UserStream)
        {
            subject->key = "zavi key";
        }
        File &file = *subject->file;
        ASSERT_EQ(ZAVI_OK, subject->open());
        uint32_t window = 0;
        ASSERT_EQ(ZAVI_OK, file.getSize(&window));
        const uint64_t mediumSize = subject->medium.size();
        // The sum is formed in 64 bits so that it cannot wrap. A window that fits is kept as
        // asked; otherwise it becomes what lies after start: in 24007 bytes, start 600 and length
        // 24000 give 23407.
        const uint64_t expectedWindow = subject->length && subject->start + uint64_t(subject->length) <= mediumSize
                                            ? subject->length
                                            : mediumSize - subject->start;
        ASSERT_EQ(expectedWindow, window);

        // The operations have their own generator, apart from the host's, so the faults drawn
        // while reading do not change which operation comes next.
        std::mt19937 rng(seed * 31 + 5);
        const bool stream = config.kind == Kind::UserStream;
        uint32_t position = 0;
        std::vector<uint8_t> out;
        for (int op = 0; op < operations; op++)
        {
            if (rng() % 10 < 3)
            {
                int origin = int(rng() % 3);
                int32_t offset;
                if (stream)
                {
                    // Mostly small moves, sometimes far ones that a stream must refuse.
                    offset = static_cast<int32_t>(rng() % 600) - 200;
                    // One seek in eight goes to an absolute place in the window. The others move
                    // by -200 to 399 bytes from the current position.
                    origin = (rng() % 8 == 0) ? 0 : 1;
                    if (origin == 0)
                    {
                        offset = static_cast<int32_t>(rng() % window);
                    }
                }
                else
                {
                    // Runs from -(window + 100) to window + 99, so from each origin some targets
                    // fall outside the window and have to be clamped.
                    offset = static_cast<int32_t>(rng() % (2 * window + 200)) - static_cast<int32_t>(window) - 100;
                }
                const int64_t base = origin == 0 ? 0 : origin == 1 ? position : window;
                const int64_t target = std::clamp<int64_t>(base + offset, 0, window);
                ZAVI_RESULT result = file.seek(offset, origin);
                uint32_t told = 0;
                ASSERT_EQ(ZAVI_OK, file.tell(&told));
                // Only streams may refuse a seek and only fault cases may fail one. In both, the
                // old position must still hold, as the model keeps counting from it.
                if ((stream && result == ZAVI_ERR_FILE_SEEK) || (config.faults && result == ZAVI_ERR_FILE_LOAD))
                {
                    ASSERT_EQ(position, told) << "a refused seek moved the reader";
                    continue;
                }
                ASSERT_EQ(ZAVI_OK, result) << "op " << op;
                position = static_cast<uint32_t>(target);
                ASSERT_EQ(position, told);
                continue;
            }

            const uint32_t itemSize = (rng() % 4 == 0) ? 2 : 1;
            const uint32_t blocks = std::max<uint32_t>(config.blockSize, 512);
            // Up to just over three blocks, so that reads lie inside a block, cross borders or
            // span whole blocks. For 512 and single bytes the count is 0 to 1552; a count of 0 is
            // a valid request.
            const uint32_t count = rng() % (3 * blocks / itemSize + 17);
            // The extra byte behind the request is a guard: it must still be 0xEE after the read.
            out.assign(uint64_t(itemSize) * count + 1, 0xEE);
            uint32_t items = 0;
            ZAVI_RESULT result = file.read(out.data(), itemSize, count, &items);
            const uint64_t wanted = uint64_t(itemSize) * count;
            const uint64_t expected = std::min<uint64_t>(wanted, window - position);
            uint32_t told = 0;
            ASSERT_EQ(ZAVI_OK, file.tell(&told));
            // Taken from the position, because items counts whole items only: 5 bytes read as
            // 2-byte items are 2 items, yet the reader moved by 5.
            const uint32_t got = told - position;
            if (result == ZAVI_ERR_FILE_LOAD && config.faults)
            {
                ASSERT_LE(got, expected);
            }
            else
            {
                // The end is reported only when the window cut the request. A read that stops
                // exactly at the end, or a count of 0 there, gives ZAVI_OK.
                ASSERT_EQ(expected < wanted ? ZAVI_ERR_FILE_EOF : ZAVI_OK, result) << "op " << op;
                ASSERT_EQ(expected, got) << "op " << op;
                ASSERT_EQ(got / itemSize, items);
            }
            for (uint32_t i = 0; i < got; i++)
            {
                // Two offsets are in play: the medium is indexed from its own beginning, start
                // included, while the key runs from the beginning of the window.
                const uint64_t at = uint64_t(subject->start) + position + i;
                uint8_t want = subject->medium[at];
                if (!subject->key.empty())
                {
                    want = decipherByte(want, subject->key, position + i);
                }
                ASSERT_EQ(want, out[i]) << "op " << op << " byte " << i << " at " << at;
            }
            ASSERT_EQ(0xEE, out[wanted]) << "wrote past the request";
            position = told;
            if (result == ZAVI_ERR_FILE_LOAD)
            {
                // After a failed read the model does not go on with the same opening. It closes
                // and opens the file anew, which puts the reader back at 0.
                ASSERT_EQ(ZAVI_OK, file.close());
                ASSERT_EQ(ZAVI_OK, subject->open());
                position = 0;
            }
        }
        ASSERT_EQ(ZAVI_OK, file.close());
        if (subject->host)
        {
            // Covers the reopenings after failures too: each successful open of the host must have
            // been paired with a close.
            EXPECT_EQ(subject->host->opens, subject->host->closes);
        }
    }
}

// Block sizes of 300 and 600 sit beside powers of two, so code that relies on masks or aligned
// offsets would show. Memory and disk rows carry no faults, as they have no host to inject them.
const Case kCases[] = {
    {Kind::Memory, Buffering::None, 0, false, "MemoryUnbuffered"},
    {Kind::Memory, Buffering::Single, 300, false, "MemoryBuffered"},
    {Kind::Memory, Buffering::Double, 600, false, "MemoryDouble"},
    {Kind::Disk, Buffering::None, 0, false, "DiskUnbuffered"},
    {Kind::Disk, Buffering::Single, 512, false, "DiskBuffered"},
    {Kind::Disk, Buffering::Double, 600, false, "DiskDouble"},
    {Kind::User, Buffering::None, 0, true, "UserUnbufferedFaults"},
    {Kind::User, Buffering::Single, 256, true, "UserBufferedFaults"},
    {Kind::User, Buffering::Double, 512, true, "UserDoubleFaults"},
    {Kind::UserAsync, Buffering::Single, 256, true, "AsyncBufferedFaults"},
    {Kind::UserAsyncDeferred, Buffering::Single, 300, false, "DeferredBuffered"},
    {Kind::UserAsyncDeferred, Buffering::Double, 600, true, "DeferredDoubleFaults"},
    {Kind::UserStream, Buffering::None, 0, false, "StreamUnbuffered"},
    {Kind::UserStream, Buffering::Single, 256, true, "StreamBufferedFaults"},
    {Kind::UserStream, Buffering::Double, 600, true, "StreamDoubleFaults"},
};

// The name of the row becomes part of the test name, so it must be unique in the table and consist
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, FileModel, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// A memory file over a fixed pattern for the window and item cases.
struct PatternFile
{
    std::vector<uint8_t> bytes;
    MemoryFile file;

    explicit PatternFile(uint32_t size, uint32_t blockSize = 0)
    {
        bytes.resize(size);
        for (uint32_t i = 0; i < size; i++)
        {
            // The factor 7 is odd, so no value repeats within 256 consecutive bytes, and data from
            // a place slightly off does not pass as the right data.
            bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        EXPECT_EQ(ZAVI_OK, file.init(nullptr, 0, blockSize, bytes.data()));
    }
    ZAVI_RESULT open(uint32_t length, uint32_t start, const char *key = nullptr)
    {
        // The memory is the whole medium: its size is length plus start.
        return file.open(reinterpret_cast<const char *>(bytes.data()), length, start, key);
    }
};

} // namespace

TEST(FileWindow, LengthZeroTakesTheMediumAndAnOverlongWindowIsCut)
{
    // A disk file of 1000 bytes: the medium reports its own size.
    auto medium = randomBytes(1000, 3);
    const std::string path = writeMedium("window_1000", medium);
    struct Row
    {
        // A start at the end (1000) or past it (2000) opens with an empty window instead of
        // failing. In the last row start plus length is 0xFFFFFF0A, which still fits 32 bits, so
        // it is treated the same way.
        uint32_t length, start, window;
    } rows[] = {{0, 100, 900}, {500, 100, 500}, {5000, 100, 900}, {0, 1000, 0}, {0, 2000, 0}, {10, 0xFFFFFF00u, 0}};
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.start);
        DiskFile file;
        ASSERT_EQ(ZAVI_OK, file.init(nullptr, 0, 256));
        ASSERT_EQ(ZAVI_OK, file.open(path.c_str(), row.length, row.start, nullptr));
        // Both begin with a value that differs from the expected one, so a call that returned
        // ZAVI_OK without writing its output would be noticed.
        uint32_t window = 1, told = 1;
        ASSERT_EQ(ZAVI_OK, file.getSize(&window));
        EXPECT_EQ(row.window, window);
        ASSERT_EQ(ZAVI_OK, file.tell(&told));
        EXPECT_EQ(0u, told);
        uint8_t byte = 0;
        uint32_t items = 9;
        EXPECT_EQ(row.window ? ZAVI_OK : ZAVI_ERR_FILE_EOF, file.read(&byte, 1, 1, &items));
        EXPECT_EQ(row.window ? 1u : 0u, items);
        if (row.window)
        {
            EXPECT_EQ(medium[row.start], byte);
        }
        ASSERT_EQ(ZAVI_OK, file.close());
    }
    // A length that runs past 4 GB with its offset cannot describe a medium.
    DiskFile file;
    ASSERT_EQ(ZAVI_OK, file.init(nullptr, 0, 0));
    // The sum is 0x100000100. Kept in 32 bits it would be 0x100 and look like a small, valid
    // medium.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, file.open(path.c_str(), 0xFFFFFF00u, 0x200, nullptr));
}

TEST(FileWindow, ReadsAndSeeksStayInsideTheWindow)
{
    PatternFile pattern(1000, 128);
    File &file = pattern.file;
    ASSERT_EQ(ZAVI_OK, pattern.open(900, 100));
    uint8_t out[16] = {};
    uint32_t items = 0, told = 0;

    // A read of 10 bytes 4 bytes before the end gives those 4 and ZAVI_ERR_FILE_EOF.
    ASSERT_EQ(ZAVI_OK, file.seek(-4, 2));
    // The position is 896 in a window of 900 that starts at byte 100, so the first byte delivered
    // is byte 996 of the medium.
    EXPECT_EQ(ZAVI_ERR_FILE_EOF, file.read(out, 1, 10, &items));
    EXPECT_EQ(4u, items);
    EXPECT_EQ(pattern.bytes[996], out[0]);
    EXPECT_EQ(ZAVI_ERR_FILE_EOF, file.read(out, 1, 1, &items));
    EXPECT_EQ(0u, items);

    // Seeks clamp to the window at both ends.
    struct Row
    {
        int32_t offset;
        int origin;
        // The rows build on each other, since origin 1 counts from where the row before stopped:
        // after 10, a move of -20 aims at -10 and gives 0. From the end, 900 + 3 is cut to 900.
        uint32_t position;
    } rows[] = {{-50, 0, 0}, {-5000, 1, 0}, {10, 0, 10}, {-20, 1, 0}, {5000, 0, 900}, {-1, 2, 899}, {3, 2, 900}};
    for (const Row &row : rows)
    {
        ASSERT_EQ(ZAVI_OK, file.seek(row.offset, row.origin));
        ASSERT_EQ(ZAVI_OK, file.tell(&told));
        EXPECT_EQ(row.position, told) << row.offset << " from " << row.origin;
    }
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, file.seek(0, 3));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, file.tell(nullptr));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, file.read(nullptr, 1, 1, &items));

    // Sizes that wrap or pass 2 GB are refused before anything is read.
    ASSERT_EQ(ZAVI_OK, file.seek(0, 0));
    // The product is 0x100010000, which would wrap to 0x10000 in 32 bits. The next one is exactly
    // 0x80000000, one more than a signed 32-bit value holds, and the third is 2 to the power of
    // 32, which would wrap to 0.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, file.read(out, 0x10000, 0x10001, &items));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, file.read(out, 4, 0x20000000, &items));
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, file.read(out, 0x80000000u, 2, &items));
    ASSERT_EQ(ZAVI_OK, file.tell(&told));
    EXPECT_EQ(0u, told);
    ASSERT_EQ(ZAVI_OK, file.close());
}

TEST(FileWindow, TypedReadsSwapBigEndianItemsAfterDeciphering)
{
    // Bytes 0x12 0x34 0x56 0x78 deciphered with key "K" and swapped as one 32-bit item.
    std::vector<uint8_t> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A};
    MemoryFile file;
    ASSERT_EQ(ZAVI_OK, file.init(nullptr, 0, 0, bytes.data()));
    ASSERT_EQ(ZAVI_OK, file.open(reinterpret_cast<const char *>(bytes.data()), 5, 0, "K"));
    file.setFlags(kFileBigEndian);
    uint32_t value = 0;
    ASSERT_EQ(ZAVI_OK, file.readU32(&value));
    const std::string key = "K";
    // The first byte of the file goes to the top, as in big-endian order. The deciphered bytes are
    // 0x03, 0x67, 0x21 and 0x55, so the value is 0x03672155.
    const uint32_t expected = uint32_t(decipherByte(0x12, key, 0)) << 24 | uint32_t(decipherByte(0x34, key, 1)) << 16 |
                              uint32_t(decipherByte(0x56, key, 2)) << 8 | decipherByte(0x78, key, 3);
    EXPECT_EQ(expected, value);
    int32_t extended = 0;
    ASSERT_EQ(ZAVI_OK, file.readS8ToS32(&extended));
    // The cast to int8_t comes before the widening, so the top bit of the byte would be carried as
    // a sign. Here 0x9A deciphers to 0x12, which gives 18.
    EXPECT_EQ(int32_t(int8_t(decipherByte(0x9A, key, 4))), extended);
    // The five bytes are used up by now, so the read meets the end; the null output pointer does
    // not change the result.
    EXPECT_EQ(ZAVI_ERR_FILE_EOF, file.readU8(nullptr));
    ASSERT_EQ(ZAVI_OK, file.close());

    // An empty key is no key.
    ASSERT_EQ(ZAVI_OK, file.init(nullptr, 0, 0, bytes.data()));
    ASSERT_EQ(ZAVI_OK, file.open(reinterpret_cast<const char *>(bytes.data()), 5, 0, ""));
    uint8_t byte = 0;
    ASSERT_EQ(ZAVI_OK, file.readU8(&byte));
    EXPECT_EQ(0x12, byte);
    ASSERT_EQ(ZAVI_OK, file.close());
}

TEST(FileBuffer, SeekingBackAfterADirectReadServesTheMedium)
{
    PatternFile pattern(4096, 256);
    File &file = pattern.file;
    ASSERT_EQ(ZAVI_OK, pattern.open(4096, 0));
    uint8_t out[1200];
    uint32_t items = 0;
    ASSERT_EQ(ZAVI_OK, file.read(out, 1, 10, &items)); // fills block 0
    ASSERT_EQ(ZAVI_OK, file.seek(256, 0));
    // Four whole blocks cover 256 to 1279, and the remaining 76 bytes come from the block at 1280.
    // The buffer therefore holds a later block than the one the next seek goes to.
    ASSERT_EQ(ZAVI_OK, file.read(out, 1, 1100, &items)); // 1024 bytes direct, then buffered
    ASSERT_EQ(ZAVI_OK, file.seek(1200, 0));              // back into the direct read's last block
    // Bytes 1200 to 1299 lie in the blocks at 1024 and 1280. If the buffer were taken for the
    // block at 1024, the first 80 bytes would be wrong.
    ASSERT_EQ(ZAVI_OK, file.read(out, 1, 100, &items));
    for (uint32_t i = 0; i < 100; i++)
    {
        ASSERT_EQ(pattern.bytes[1200 + i], out[i]) << i;
    }
    ASSERT_EQ(ZAVI_OK, file.close());
}

TEST(FileBuffer, ACountBeyondTheRequestFailsDirectAndBufferedReads)
{
    auto medium = randomBytes(5000, 11);
    for (uint32_t block : {0u, 256u})
    {
        SCOPED_TRACE(block);
        Host host;
        host.data = &medium;
        host.overReport = true;
        UserFile file;
        file.setCallbacks(host.syncCallbacks(), &host);
        ASSERT_EQ(ZAVI_OK, file.init(nullptr, 0, block));
        ASSERT_EQ(ZAVI_OK, file.open("over", 0, 0, nullptr));
        std::vector<uint8_t> out(600, 0xEE);
        uint32_t items = 7;
        // Unbuffered, the host is asked for 100 bytes and claims 101; buffered, a block is asked
        // for and one byte more is claimed. Neither count may be believed, so no item is delivered
        // and the guard byte stays.
        EXPECT_EQ(ZAVI_ERR_FILE_LOAD, file.read(out.data(), 1, 100, &items));
        EXPECT_EQ(0u, items);
        EXPECT_EQ(0xEE, out[100]);
        ASSERT_EQ(ZAVI_OK, file.close());
    }
}

TEST(FileBuffer, AFailedSeekBeforeARefillIsReturnedWithoutData)
{
    auto medium = randomBytes(5000, 12);
    for (uint32_t block : {0u, 256u})
    {
        SCOPED_TRACE(block);
        Host host;
        host.data = &medium;
        UserFile file;
        file.setCallbacks(host.syncCallbacks(), &host);
        ASSERT_EQ(ZAVI_OK, file.init(nullptr, 0, block));
        ASSERT_EQ(ZAVI_OK, file.open("seek fails", 0, 0, nullptr));
        // Set only after the open, because opening a user file seeks too and would fail with this
        // result.
        host.seekResult = ZAVI_ERR_FILE_LOAD;
        uint8_t out[600];
        uint32_t items = 7;
        // Without a buffer the seek goes straight to the host and fails there. With one it only
        // moves the position, and the host's failure comes out when the next read has to refill.
        EXPECT_EQ(block ? ZAVI_OK : ZAVI_ERR_FILE_LOAD, file.seek(3000, 0));
        EXPECT_EQ(ZAVI_ERR_FILE_LOAD, file.read(out, 1, 600, &items));
        EXPECT_EQ(0u, items);
        ASSERT_EQ(ZAVI_OK, file.close());
    }
}

TEST(FileBuffer, DoubleBlocksAreWholeMultiplesOfTheOldBlock)
{
    PatternFile pattern(20000, 600);
    File &file = pattern.file;
    ASSERT_EQ(ZAVI_OK, pattern.open(20000, 0));
    uint8_t out[700];
    uint32_t items = 0;
    ASSERT_EQ(ZAVI_OK, file.read(out, 1, 700, &items)); // two old blocks read
    ASSERT_EQ(ZAVI_OK, file.enableDoubleBuffer(1000, nullptr));
    // The new block is 1800 = 3 * 600, which is at least the 1000 asked for and a multiple of the
    // old block. The buffer holds two such blocks.
    EXPECT_EQ(1800u, file.blockSize());
    EXPECT_EQ(3600u, file.bufferSize());
    // Goes on at byte 700, the position reached before the switch: changing the block size must
    // not move the reader or lose data.
    ASSERT_EQ(ZAVI_OK, file.read(out, 1, 700, &items));
    for (uint32_t i = 0; i < 700; i++)
    {
        ASSERT_EQ(pattern.bytes[700 + i], out[i]) << i;
    }
    ASSERT_EQ(ZAVI_OK, file.close());
}

TEST(FileBuffer, ReadAheadIsOneBlockOnTheFileThreadAtPriority50)
{
    auto medium = randomBytes(16384, 13);
    Host host;
    host.data = &medium;
    // Set before the server thread starts, as that thread reads it. While it holds, the second
    // block cannot arrive, which makes the checks of fillPending independent of timing.
    host.holdReadAhead = true;
    host.startServer();
    UserFile file;
    file.setCallbacks(host.asyncCallbacks(), &host);
    ASSERT_EQ(ZAVI_OK, file.init(nullptr, 0, 2048));
    ASSERT_EQ(ZAVI_OK, file.open("ahead", 0, 0, nullptr));
    ASSERT_EQ(ZAVI_OK, file.enableDoubleBuffer(2048, nullptr));
    // Block 0 came from a read the reader waited for; block 1 is asked of the host and held.
    EXPECT_TRUE(file.fillPending());
    std::vector<uint8_t> out(2048);
    uint32_t items = 0;
    ASSERT_EQ(ZAVI_OK, file.read(out.data(), 1, 2000, &items)); // inside block 0: no wait
    EXPECT_TRUE(file.fillPending());
    // Must come before the next read, which needs bytes 2000 to 4047 and so block 1. With that
    // request still held, the read would have nothing to wake it.
    host.releaseReadAhead();
    ASSERT_EQ(ZAVI_OK, file.read(out.data(), 1, 2048, &items)); // crosses into block 1
    EXPECT_TRUE(std::equal(out.begin(), out.end(), medium.begin() + 2000));
    ASSERT_EQ(ZAVI_OK, file.close());
    std::lock_guard<std::mutex> lock(host.mutex);
    ASSERT_GE(host.priorities.size(), 2u);
    // Priority 0 marks the read that the reader waited for, and 50 the fill made in advance. The
    // host's hold relies on this difference, as it lets only priority 0 pass.
    EXPECT_EQ(0, host.priorities[0]);
    EXPECT_EQ(50, host.priorities[1]);
}

TEST(FileBuffer, AStreamsEndBecomesItsLength)
{
    auto medium = randomBytes(5000, 14);
    for (bool doubled : {false, true})
    {
        SCOPED_TRACE(doubled);
        Host host;
        host.data = &medium;
        host.seekable = false;
        host.reportSize = false;
        UserFile file;
        file.setCallbacks(host.syncCallbacks(), &host);
        ASSERT_EQ(ZAVI_OK, file.init(nullptr, kFileLengthOpen, 1024));
        // The size is not known at the open, so kFileLengthOpen stands in as the length too, next
        // to the flag given to init.
        ASSERT_EQ(ZAVI_OK, file.open("http://stream", kFileLengthOpen, 0, nullptr));
        if (doubled)
        {
            ASSERT_EQ(ZAVI_OK, file.enableDoubleBuffer(2048, nullptr));
        }
        std::vector<uint8_t> out(7000);
        uint32_t items = 0;
        // Asks for 2000 bytes more than there are. With blocks of 1024, four are full and the
        // fifth brings 904, and that short block is where the end is found.
        ASSERT_EQ(ZAVI_ERR_FILE_EOF, file.read(out.data(), 1, 7000, &items));
        EXPECT_EQ(5000u, items);
        EXPECT_TRUE(std::equal(medium.begin(), medium.end(), out.begin()));
        uint32_t size = 0;
        ASSERT_EQ(ZAVI_OK, file.getSize(&size));
        // The length was open before the read; the end that was met has replaced it with the real
        // number of bytes.
        EXPECT_EQ(5000u, size);
        ASSERT_EQ(ZAVI_OK, file.close());
    }
    // The files are closed by now, but the thread that served the doubled one is not tied to a
    // single file. It is ended here so that the list is empty for later tests.
    FileThread::shutdownAll();
    EXPECT_EQ(nullptr, gGlobal->mFileThreadHead);
}

TEST(FileBuffer, StreamsRefuseSeeksTheBufferCannotServe)
{
    auto medium = randomBytes(20000, 15);
    for (bool doubled : {false, true})
    {
        SCOPED_TRACE(doubled);
        Host host;
        host.data = &medium;
        host.seekable = false;
        UserFile file;
        file.setCallbacks(host.syncCallbacks(), &host);
        ASSERT_EQ(ZAVI_OK, file.init(nullptr, 0, 1024));
        ASSERT_EQ(ZAVI_OK, file.open("stream", 0, 0, nullptr));
        EXPECT_FALSE(file.flags() & kFileSeekable);
        EXPECT_EQ(ZAVI_ERR_FILE_SEEK, file.seek(1024, 0)); // nothing read: only the first block
        if (doubled)
        {
            ASSERT_EQ(ZAVI_OK, file.enableDoubleBuffer(2048, nullptr));
        }
        // Read after the switch to two blocks, because that call changes the block size and the
        // distance below is measured in blocks.
        const uint32_t block = file.blockSize();
        uint8_t out[100];
        uint32_t items = 0, told = 0;
        ASSERT_EQ(ZAVI_OK, file.read(out, 1, 100, &items));
        EXPECT_EQ(ZAVI_ERR_FILE_SEEK, file.seek(static_cast<int32_t>(3 * block), 0)); // two blocks ahead
        ASSERT_EQ(ZAVI_OK, file.tell(&told));
        // The refused seek must leave the reader at 100, so that a stream can be read on after a
        // refusal.
        EXPECT_EQ(100u, told);
        ASSERT_EQ(ZAVI_OK, file.seek(50, 0)); // still in the buffer
        ASSERT_EQ(ZAVI_OK, file.read(out, 1, 100, &items));
        EXPECT_TRUE(std::equal(out, out + 100, medium.begin() + 50));
        ASSERT_EQ(ZAVI_OK, file.close());
    }
}

TEST(FileKinds, MemoryHandsOutItsBytesInPlaceUpToItsEnd)
{
    PatternFile pattern(100);
    File &file = pattern.file;
    ASSERT_EQ(ZAVI_OK, pattern.open(100, 0));
    ASSERT_EQ(ZAVI_OK, file.seek(80, 0));
    const void *data = nullptr;
    // Asks for 40 bytes where 20 are left. Nothing is handed out in part, and the position stays
    // at 80, unlike with read, which delivers what fits.
    EXPECT_EQ(ZAVI_ERR_FILE_EOF, file.readInPlace(&data, 40));
    uint32_t told = 0;
    ASSERT_EQ(ZAVI_OK, file.tell(&told));
    EXPECT_EQ(80u, told);
    ASSERT_EQ(ZAVI_OK, file.readInPlace(&data, 10));
    // The same address as in the caller's own memory, so nothing was copied. The call also moves
    // the reader by 10, which is why the read below starts at byte 90.
    EXPECT_EQ(pattern.bytes.data() + 80, data);
    uint8_t out[40];
    uint32_t items = 0;
    EXPECT_EQ(ZAVI_ERR_FILE_EOF, file.read(out, 1, 40, &items));
    EXPECT_EQ(10u, items);
    EXPECT_EQ(pattern.bytes[90], out[0]);
    ASSERT_EQ(ZAVI_OK, file.close());
}

TEST(FileKinds, PositionOnlyFileCountsWhatFits)
{
    NullFile file;
    ASSERT_EQ(ZAVI_OK, file.init(nullptr, 0, 0));
    ASSERT_EQ(ZAVI_OK, file.open("", 50, 0, nullptr));
    uint8_t out[60];
    uint32_t got = 0;
    // Calls the kind's own read directly, without going through read(). With 50 of 60 bytes
    // available it reports the 50 and ZAVI_ERR_BAD_PARAMETER together.
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, file.reallyRead(out, 60, &got));
    EXPECT_EQ(50u, got);
    ASSERT_EQ(ZAVI_OK, file.close());
}

TEST(FileKinds, DiskFileMissingAndDiskBusy)
{
    DiskFile file;
    ASSERT_EQ(ZAVI_OK, file.init(nullptr, 0, 0));
    EXPECT_EQ(ZAVI_ERR_FILE_NOT_FOUND, file.open(workPath("no such file").c_str(), 0, 0, nullptr));

    // 7 is neither of the two states, so a getter that wrote nothing would be caught.
    int busy = 7;
    EXPECT_EQ(ZAVI_ERR_BAD_PARAMETER, ZAVI_File_GetDiskBusy(nullptr));
    ASSERT_EQ(ZAVI_OK, ZAVI_File_SetDiskBusy(1));
    ASSERT_EQ(ZAVI_OK, ZAVI_File_GetDiskBusy(&busy));
    EXPECT_EQ(1, busy);
    ASSERT_EQ(ZAVI_OK, ZAVI_File_SetDiskBusy(0));
    ASSERT_EQ(ZAVI_OK, ZAVI_File_GetDiskBusy(&busy));
    EXPECT_EQ(0, busy);
}

namespace
{
// Carries one read on an engine thread and shows how far it got. Started without done means that
// the read is still under way, which is the state the test looks for.
struct BusyReader
{
    DiskFile *file;
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    static void pass(void *argument)
    {
        BusyReader *reader = static_cast<BusyReader *>(argument);
        uint8_t out[16];
        uint32_t items = 0;
        reader->started = true;
        reader->file->read(out, 1, 16, &items);
        reader->done = true;
    }
};
} // namespace

TEST(FileKinds, EngineThreadsStayOffABusyDiskAndHostThreadsDoNot)
{
    // The lock is created only if there is none yet, and freed at the end only in that case, so a
    // lock that belongs to someone else stays in place.
    const bool ownLock = gGlobal->mDiskBusyLock == nullptr;
    if (ownLock)
    {
        ASSERT_EQ(ZAVI_OK, ZAVI_OS_CriticalSection_Create(&gGlobal->mDiskBusyLock, false));
    }
    auto medium = randomBytes(100, 16);
    const std::string path = writeMedium("busy", medium);
    SystemThreads threads;
    FileServices services;
    services.threads = &threads;
    DiskFile file;
    ASSERT_EQ(ZAVI_OK, file.init(&services, 0, 0));
    ASSERT_EQ(ZAVI_OK, file.open(path.c_str(), 0, 0, nullptr));

    ASSERT_EQ(ZAVI_OK, ZAVI_File_SetDiskBusy(1));
    uint8_t out[8];
    uint32_t items = 0;
    // The host's own read on another thread goes ahead.
    std::thread host([&] { EXPECT_EQ(ZAVI_OK, file.read(out, 1, 8, &items)); });
    host.join();
    EXPECT_EQ(8u, items);

    BusyReader reader;
    reader.file = &file;
    Thread stream;
    ASSERT_EQ(ZAVI_OK, stream.initThread("ZAVI stream thread", BusyReader::pass, &reader, ZAVI_THREAD_TYPE_STREAM,
                                         false, 0, &threads, false));
    // Waits until the thread has really begun. Otherwise the pause below could pass before it ran
    // at all, and done would be false for the wrong reason.
    while (!reader.started)
    {}
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(reader.done.load()) << "an engine thread read while the host held the disk";
    // The disk is released before the thread is closed, since the thread is still inside its read.
    // The check of done after closeThread shows that the read then went through.
    ASSERT_EQ(ZAVI_OK, ZAVI_File_SetDiskBusy(0));
    ASSERT_EQ(ZAVI_OK, stream.closeThread());
    EXPECT_TRUE(reader.done.load());
    ASSERT_EQ(ZAVI_OK, file.close());
    if (ownLock)
    {
        ZAVI_OS_CriticalSection_Free(gGlobal->mDiskBusyLock, false);
        gGlobal->mDiskBusyLock = nullptr;
    }
}

TEST(FileKinds, UserFileOpenFailuresCloseTheHandleAndLeakNothing)
{
    auto medium = randomBytes(1000, 17);
    // The level of the pool before any file exists. Each row must return to it, whether its open
    // failed or succeeded.
    const uint32_t before = globalPool()->current();
    struct Row
    {
        bool async;
        ZAVI_RESULT openResult, seekResult, expected;
        int closes;
    } rows[] = {
        {false, ZAVI_ERR_FILE_NOT_FOUND, ZAVI_OK, ZAVI_ERR_FILE_NOT_FOUND, 0}, // a failed open opens nothing
        {true, ZAVI_ERR_FILE_NOT_FOUND, ZAVI_OK, ZAVI_ERR_FILE_NOT_FOUND, 0},
        {false, ZAVI_OK, ZAVI_ERR_FILE_LOAD, ZAVI_ERR_FILE_LOAD, 1}, // the first seek fails
        {false, ZAVI_OK, ZAVI_ERR_FILE_SEEK, ZAVI_OK, 0},            // a stream: opens unseekable
    };
    for (const Row &row : rows)
    {
        Host host;
        host.data = &medium;
        host.openResult = row.openResult;
        host.seekResult = row.seekResult;
        UserFile file;
        file.setCallbacks(row.async ? host.asyncCallbacks() : host.syncCallbacks(), &host);
        ASSERT_EQ(ZAVI_OK, file.init(nullptr, 0, 256));
        EXPECT_EQ(row.expected, file.open("user", 0, 0, "key"));
        // Checked before the close below, so it counts only what the open did by itself: one close
        // when the host had opened and the seek then failed, none if nothing was opened or the
        // file stays open.
        EXPECT_EQ(row.closes, host.closes);
        if (row.expected == ZAVI_OK)
        {
            EXPECT_FALSE(file.flags() & kFileSeekable);
            ASSERT_EQ(ZAVI_OK, file.close());
        }
        // Compared while the file object still exists, so close and the failing open have to give
        // the memory back themselves and cannot leave it to the destructor.
        EXPECT_EQ(before, globalPool()->current());
    }
}

TEST(FileKinds, AHostThatRefusesAnAsynchronousReadEndsTheRequest)
{
    auto medium = randomBytes(4000, 18);
    for (uint32_t block : {0u, 512u})
    {
        Host host;
        host.data = &medium;
        UserFile file;
        file.setCallbacks(host.asyncCallbacks(), &host);
        ASSERT_EQ(ZAVI_OK, file.init(nullptr, 0, block));
        ASSERT_EQ(ZAVI_OK, file.open("refused", 0, 0, nullptr));
        host.refuseAsync = ZAVI_ERR_FILE_LOAD;
        uint8_t out[600];
        uint32_t items = 3;
        // The host's done is never called for a refused request, so a reader that waited for it
        // would hang. The refusal itself has to end the read, with and without a buffer.
        EXPECT_EQ(ZAVI_ERR_FILE_LOAD, file.read(out, 1, 600, &items));
        EXPECT_EQ(0u, items);
        ASSERT_EQ(ZAVI_OK, file.close());
    }
}

TEST(FileThreads, StreamsOpenedAtOnceShareOneNetworkThread)
{
    auto medium = randomBytes(30000, 19);
    constexpr int kStreams = 4;
    std::vector<std::thread> openers;
    openers.reserve(kStreams);
    // The openers run at the same time and report only through this counter. A stream whose setup
    // fails returns early and shows up as a missing count.
    std::atomic<int> correct{0};
    for (int i = 0; i < kStreams; i++)
    {
        openers.emplace_back([&] {
            Host host;
            host.data = &medium;
            UserFile file;
            file.setCallbacks(host.syncCallbacks(), &host);
            // The conditions run in order and stop at the first failure: init comes before open,
            // and open before the switch to two blocks. The name is in upper case, and it must
            // still lead to the network thread checked below.
            if (file.init(nullptr, 0, 2048) != ZAVI_OK || file.open("HTTP://radio", 0, 0, nullptr) != ZAVI_OK ||
                file.enableDoubleBuffer(4096, nullptr) != ZAVI_OK)
            {
                return;
            }
            std::vector<uint8_t> out(medium.size());
            uint32_t items = 0;
            if (file.read(out.data(), 1, static_cast<uint32_t>(out.size()), &items) == ZAVI_OK && out == medium)
            {
                correct++;
            }
            file.close();
        });
    }
    for (std::thread &opener : openers)
    {
        opener.join();
    }
    EXPECT_EQ(kStreams, correct.load());
    EXPECT_NE(0u, gGlobal->mNetFileThreadID);
    // The thread outlives the files it served: they are all closed here and it is still in the
    // list. Only shutdownAll removes it and clears the network thread's id.
    ASSERT_NE(nullptr, gGlobal->mFileThreadHead);
    FileThread::shutdownAll();
    EXPECT_EQ(nullptr, gGlobal->mFileThreadHead);
    EXPECT_EQ(0u, gGlobal->mNetFileThreadID);
}
