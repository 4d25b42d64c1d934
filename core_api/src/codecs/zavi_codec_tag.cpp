// The tag reader: ID3v1 and ID3v2 tags at the start and the end of a file. Frames are read only
// within the sizes their headers give, and never more than 1 MB at a time.
#include "codecs/zavi_codec_tag.h"

#include "codecs/zavi_riff.h"
#include "zavi_debug.h"
#include "zavi_file.h"
#include "zavi_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ZAVI
{
namespace
{
// An ID3v1 block is 3 id bytes, four 30-byte text fields, a 4-byte year and a genre byte: 3 + 4 *
// 30 + 4 + 1 = 128.
constexpr uint32_t kID3v1Bytes = 128;
constexpr uint32_t kID3v1FieldBytes = 30;
constexpr uint32_t kID3v1YearBytes = 4;
constexpr uint32_t kID3v2HeaderBytes = 10;
constexpr uint32_t kID3v2FooterBytes = 10;
constexpr uint8_t kID3v2FooterFlag = 0x10;
// One byte under 1 MB, so a frame body with the extra byte that readID3v2 allocates fills 1 MB at
// most. Larger frames are stepped over without being read.
constexpr uint32_t kLargestFrame = 0xFFFFF;
constexpr uint32_t kScanHeadBytes = 16;
// With a size of this value there is no end to count back from, so scanEnd leaves the file alone.
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;

// Compares exactly three bytes, so bytes needs no terminating zero and both arguments must hold at
// least three.
bool isId3(const uint8_t *bytes, const char *id) { return std::memcmp(bytes, id, 3) == 0; }

// Sizes of 7 bits a byte, most significant first.
uint32_t syncSafe(const uint8_t *p, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; i++)
    {
        // The top bit of each byte is dropped. The bytes 00 00 02 01 give 2 * 128 + 1 = 257, and
        // four bytes reach 28 bits at most, so value cannot overflow.
        value = (value << 7) | (p[i] & 0x7F);
    }
    return value;
}

CodecDescriptionEx makeDescription()
{
    // Only the open callback is given: this codec delivers tags and a new file start, and has no
    // audio to read or seek in.
    return builtInCodecDescription("ZAVI Tag Reader Codec", ZAVI_SOUND_TYPE_TAGREADER, sizeof(CodecTag),
                                   CodecTag::openInternal, nullptr, nullptr, nullptr);
}

const CodecDescriptionEx gDescription = makeDescription();

// One pass over a file's tags. They go straight into the codec's tag list, and the file position
// that scan leaves behind is its only other result, so nothing may move the file between scan and
// the tell in openInternal.
class TagScanner
{
public:
    explicit TagScanner(Codec *codec) : mCodec(codec), mFile(codec) {}

    ZAVI_RESULT scan()
    {
        // The end goes first because openInternal takes the position that scanStart leaves as the
        // end of the leading tags. In the other order the file would be left somewhere near its
        // tail.
        ZAVI_CHECK(scanEnd());
        return scanStart();
    }

private:
    // Every byte asked for, or ZAVI_ERR_FILE_LOAD.
    ZAVI_RESULT readExactly(void *buffer, uint32_t bytes)
    {
        // Turning the end of the file into a load error makes a truncated tag fail the whole scan,
        // on which openInternal keeps the file's start where it was.
        const ZAVI_RESULT result = mFile.readAll(buffer, bytes);
        return result == ZAVI_ERR_FILE_EOF ? ZAVI_ERR_FILE_LOAD : result;
    }

    // Tags at the end, read backwards: ID3v1 blocks and ID3v2 tags that end in a footer.
    ZAVI_RESULT scanEnd()
    {
        const uint32_t size = mFile.size();
        // Reading backwards needs a seekable file of known size. Returning ZAVI_OK still lets the
        // tags at the start be read.
        if (!mFile.seekable() || size == kUnknownSize || size < kID3v1Bytes)
        {
            return ZAVI_OK;
        }
        // One past the last byte not yet claimed by a tag. Each tag found lowers it by at least 20
        // bytes, so the loop ends.
        uint32_t end = size;
        for (;;)
        {
            uint8_t id[3];
            // With fewer than 128 bytes left there can still be a short ID3v2 tag, so this case
            // falls through to the footer test.
            if (end >= kID3v1Bytes)
            {
                ZAVI_CHECK(mFile.seek(end - kID3v1Bytes));
                ZAVI_CHECK(readExactly(id, sizeof(id)));
                if (isId3(id, "TAG"))
                {
                    ZAVI_CHECK(readID3v1());
                    end -= kID3v1Bytes;
                    if (end == 0)
                    {
                        return ZAVI_OK;
                    }
                    continue;
                }
            }
            // Room for a header and a footer, 20 bytes, is the least such a tag needs. The test
            // also keeps the subtraction below from wrapping.
            if (end < kID3v2HeaderBytes + kID3v2FooterBytes)
            {
                return ZAVI_OK;
            }
            uint8_t footer[kID3v2FooterBytes];
            ZAVI_CHECK(mFile.seek(end - kID3v2FooterBytes));
            ZAVI_CHECK(readExactly(footer, sizeof(footer)));
            if (!isId3(footer, "3DI"))
            {
                return ZAVI_OK;
            }
            // The header stands size + 20 bytes before the footer's end.
            const uint64_t tagBytes = uint64_t(syncSafe(footer + 6, 4)) + kID3v2HeaderBytes + kID3v2FooterBytes;
            // A size that reaches back beyond the file's first byte would wrap the subtraction
            // below. With end = 1000 and a stored size of 100, tagBytes is 120 and the header is
            // at 880.
            if (tagBytes > end)
            {
                return ZAVI_OK;
            }
            const uint32_t header = end - uint32_t(tagBytes);
            ZAVI_CHECK(mFile.seek(header));
            ZAVI_CHECK(readExactly(id, sizeof(id)));
            if (!isId3(id, "ID3"))
            {
                return ZAVI_OK;
            }
            ZAVI_CHECK(readID3v2());
            // Where readID3v2 left the file does not matter here, since each round seeks anew from
            // end.
            end = header;
            if (end == 0)
            {
                return ZAVI_OK;
            }
        }
    }

    // Tags at the start, one after another; the file is left where the first non-tag begins.
    ZAVI_RESULT scanStart()
    {
        // Offset at which the next tag would begin, which is also where the audio begins once no
        // further tag is found.
        uint32_t tagsEnd = 0;
        ZAVI_CHECK(mFile.seek(0));
        for (;;)
        {
            uint8_t head[kScanHeadBytes];
            // The full 16 bytes are required even behind the last tag. A file with fewer left
            // there fails the scan and keeps its start.
            ZAVI_CHECK(readExactly(head, sizeof(head)));
            if (isId3(head, "TAG"))
            {
                // The 16-byte look ahead went past the id, and both readers expect to start right
                // behind its three bytes.
                ZAVI_CHECK(mFile.seek(tagsEnd + 3));
                ZAVI_CHECK(readID3v1());
            }
            else if (isId3(head, "ID3"))
            {
                ZAVI_CHECK(mFile.seek(tagsEnd + 3));
                ZAVI_CHECK(readID3v2());
            }
            else
            {
                // Takes back the look ahead, so that the position is the first byte that belongs
                // to no tag.
                return mFile.seek(tagsEnd);
            }
            ZAVI_CHECK(mFile.tell(&tagsEnd));
        }
    }

    // A text field up to its first zero; an empty one gives no tag.
    ZAVI_RESULT addText(const char *name, const uint8_t *field, uint32_t bytes)
    {
        // The zero fill supplies the terminator even for a field that uses all 30 bytes. A caller
        // may not pass more than that.
        char text[kID3v1FieldBytes + 1] = {};
        uint32_t length = 0;
        while (length < bytes && field[length])
        {
            text[length] = char(field[length]);
            length++;
        }
        if (length == 0)
        {
            return ZAVI_OK;
        }
        return mCodec->addMetaData(ZAVI_TAGTYPE_ID3V1, name, text, length + 1, ZAVI_TAGDATATYPE_STRING, false);
    }

    ZAVI_RESULT addNumber(const char *name, uint32_t value)
    {
        // Holds three digits and a zero, enough for the single bytes passed in: 255 is stored as 4
        // bytes with its terminator.
        char text[4];
        const int length = std::snprintf(text, sizeof(text), "%u", unsigned(value));
        return mCodec->addMetaData(ZAVI_TAGTYPE_ID3V1, name, text, uint32_t(length + 1), ZAVI_TAGDATATYPE_STRING,
                                   false);
    }

    // Positioned after "TAG".
    ZAVI_RESULT readID3v1()
    {
        uint8_t body[kID3v1Bytes - 3];
        ZAVI_CHECK(readExactly(body, sizeof(body)));
        const uint8_t *title = body;
        const uint8_t *artist = title + kID3v1FieldBytes;
        const uint8_t *album = artist + kID3v1FieldBytes;
        const uint8_t *year = album + kID3v1FieldBytes;
        const uint8_t *comment = year + kID3v1YearBytes;
        // Three text fields, the year and the comment take 3 * 30 + 4 + 30 = 124 bytes, so this is
        // index 124, the last byte of body.
        const uint8_t genre = comment[kID3v1FieldBytes];
        ZAVI_CHECK(addText("TITLE", title, kID3v1FieldBytes));
        ZAVI_CHECK(addText("ARTIST", artist, kID3v1FieldBytes));
        ZAVI_CHECK(addText("ALBUM", album, kID3v1FieldBytes));
        ZAVI_CHECK(addText("YEAR", year, kID3v1YearBytes));
        ZAVI_CHECK(addText("COMMENT", comment, kID3v1FieldBytes));
        // ID3v1.1 keeps the track number in the comment's last byte, behind a zero.
        if (comment[28] == 0 && comment[29] != 0)
        {
            ZAVI_CHECK(addNumber("TRACK", comment[29]));
        }
        // The genre is stored as its number in text and not as a name, and a 0 is stored too.
        return addNumber("GENRE", genre);
    }

    // Positioned after "ID3".
    ZAVI_RESULT readID3v2()
    {
        uint32_t start = 0;
        ZAVI_CHECK(mFile.tell(&start));
        uint8_t header[7];
        ZAVI_CHECK(readExactly(header, sizeof(header)));
        const uint8_t version = header[0];
        // Behind the id come the major version, a revision byte, the flags and four size bytes,
        // which puts the flags at index 2 and the size at 3.
        const bool footer = (header[2] & kID3v2FooterFlag) != 0;
        const uint32_t size = syncSafe(header + 3, 4);
        // The stored size counts neither header nor footer. For a tag at offset 0, start is 3, and
        // a size of 100 gives 110, or 120 with a footer.
        const uint64_t tagEnd = uint64_t(start) + 7 + size + (footer ? kID3v2FooterBytes : 0);
        // Version 2 frames have a 3-byte id and a 3-byte size. Later ones have 4 and 4, then two
        // flag bytes, which are read but not used.
        const uint32_t frameHeadBytes = version == 2 ? 6 : 10;
        const uint32_t idBytes = version == 2 ? 3 : 4;

        // The count includes the tag's header, so frames run to header + size; the footer is
        // no frame.
        const uint64_t limit = uint64_t(kID3v2HeaderBytes) + size;
        uint64_t count = kID3v2HeaderBytes;
        // A rest too small for another frame head ends the loop. With size 20 the limit is 30, and
        // one frame of 10 + 10 bytes takes count from 10 to 30.
        while (count + frameHeadBytes <= limit)
        {
            uint8_t head[10] = {};
            ZAVI_CHECK(readExactly(head, frameHeadBytes));
            char id[5] = {};
            std::memcpy(id, head, idBytes);
            const uint8_t *sizeBytes = head + idBytes;
            // Version 2 sizes are 3 bytes; the byte after them is still inside head.
            const uint32_t frameSize = version == 2   ? loadBE32(sizeBytes) >> 8
                                       : version >= 4 ? syncSafe(sizeBytes, 4)
                                                      : loadBE32(sizeBytes);
            // Besides the size limits, every id byte has to be zero or lie in 0x20 to 0x7F. Frames
            // that fail are passed over and the tag goes on.
            bool valid = frameSize != 0 && frameSize <= kLargestFrame;
            for (uint32_t i = 0; i < idBytes; i++)
            {
                const uint8_t c = head[i];
                valid = valid && (c == 0 || (c >= 0x20 && c <= 0x7F));
            }
            if (!valid)
            {
                // Zero padding comes here with frameSize 0, so the seek stays in place and the
                // loop walks through the padding one frame head at a time.
                uint32_t at = 0;
                ZAVI_CHECK(mFile.tell(&at));
                const uint64_t next = uint64_t(at) + frameSize;
                // File positions have 32 bits, so a jump beyond them is refused instead of
                // wrapping to an earlier place.
                if (next > 0xFFFFFFFFull)
                {
                    return ZAVI_ERR_FILE_LOAD;
                }
                ZAVI_CHECK(ZAVI_TRACE(mFile.seek(uint32_t(next))));
            }
            else
            {
                PoolArray<uint8_t> body(globalPool());
                if (body.allocate(uint64_t(frameSize) + 1) != ZAVI_OK)
                {
                    mFile.seek(uint32_t(std::min<uint64_t>(tagEnd, 0xFFFFFFFF)));
                    return ZAVI_ERR_OUT_OF_MEMORY;
                }
                if (mFile.readAll(body.data(), frameSize) != ZAVI_OK)
                {
                    return ZAVI_OK; // a frame cut short ends the tag
                }
                ZAVI_CHECK(addFrame(id, body.data(), frameSize));
            }
            // Skipped and stored frames advance count alike, which keeps it in step with the file
            // position.
            count += frameHeadBytes + uint64_t(frameSize);
        }
        // Passes whatever the loop left over, and the footer if there is one, so that scanStart
        // looks for the next tag in the right place.
        return mFile.seek(uint32_t(std::min<uint64_t>(tagEnd, 0xFFFFFFFF)));
    }

    // Text frames lose their encoding byte and gain a terminating zero; others stay binary.
    ZAVI_RESULT addFrame(const char *id, uint8_t *body, uint32_t bytes)
    {
        // Only ids that start with T are treated as text. Their first body byte selects the
        // encoding, and readID3v2 passes no empty body, so body[0] exists.
        if (id[0] != 'T')
        {
            return mCodec->addMetaData(ZAVI_TAGTYPE_ID3V2, id, body, bytes, ZAVI_TAGDATATYPE_BINARY, false);
        }
        ZAVI_TAGDATATYPE type = ZAVI_TAGDATATYPE_BINARY;
        switch (body[0])
        {
        case 0: type = ZAVI_TAGDATATYPE_STRING; break;
        case 1: type = ZAVI_TAGDATATYPE_STRING_UTF16; break;
        case 2: type = ZAVI_TAGDATATYPE_STRING_UTF16BE; break;
        case 3: type = ZAVI_TAGDATATYPE_STRING_UTF8; break;
        default: break;
        }
        // Dropping the encoding byte makes room for the zero, so the size stays the same: 00 41 42
        // becomes 41 42 00. An unknown encoding byte is dropped as well, with the data marked
        // binary.
        std::memmove(body, body + 1, bytes - 1);
        body[bytes - 1] = 0;
        return mCodec->addMetaData(ZAVI_TAGTYPE_ID3V2, id, body, bytes, type, false);
    }

    Codec *mCodec;
    ChunkReader mFile;
};
} // namespace

const CodecDescriptionEx *CodecTag::getDescriptionEx() { return &gDescription; }

ZAVI_RESULT CodecTag::openInternal(ZAVI_CODEC_STATE *state, ZAVI_MODE, ZAVI_CREATESOUNDEXINFO *)
{
    Codec *codec = Codec::fromState(state);
    codec->mType = ZAVI_SOUND_TYPE_TAGREADER;
    state->numsubsounds = 0;
    state->waveformat = nullptr;
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecTag", "openInternal", "attempting to open ID3 or ASF tags..\n");

    TagScanner scanner(codec);
    if (scanner.scan() == ZAVI_OK && codec->mFile)
    {
        // What follows the leading tags becomes the file's position 0.
        uint32_t position = 0;
        // The file may already start at an offset, and position counts from there, so the new
        // start is the sum of both.
        uint32_t start = 0;
        if (codec->mFile->tell(&position) == ZAVI_OK && codec->mFile->getStartOffset(&start) == ZAVI_OK && position > 0)
        {
            ZAVI_CHECK(
                codec->mFile->setStartOffset(uint32_t(std::min<uint64_t>(uint64_t(start) + position, 0xFFFFFFFF))));
        }
    }
    // Rewinds to the start that now applies, for whatever reads the file next.
    return codec->mFile ? codec->mFile->seek(0, 0) : ZAVI_OK;
}

} // namespace ZAVI
