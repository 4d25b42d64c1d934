// The playlist codec: one byte reader over the file, and a reader per playlist form on top of it.
#include "codecs/zavi_codec_playlist.h"

#include "zavi_debug.h"
#include "zavi_file.h"
#include "zavi_string.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ZAVI
{
namespace
{
// Texts are held in buffers of this size: at most 511 characters are stored, the rest is cut.
constexpr uint32_t kTextBytes = 512;
// Bytes fetched from the file at a time; the readers take them one by one.
constexpr uint32_t kWindowBytes = 256;
// Bytes of the file's start that choose the reader.
constexpr uint32_t kHeadBytes = 12;

constexpr char kNoTitle[] = "No title";

bool isBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool startsWith(const char *text, const char *prefix)
{
    return ZAVI_strnicmp(text, prefix, int(ZAVI_strlen(prefix))) == 0;
}

// A bounded text; bytes past its capacity are dropped and remembered as a cut.
struct Text
{
    std::array<char, kTextBytes> chars = {};
    uint32_t length = 0;
    bool cut = false;

    void clear()
    {
        length = 0;
        cut = false;
        chars[0] = 0;
    }
    void push(uint8_t c)
    {
        if (length + 1 >= kTextBytes)
        {
            cut = true;
            return;
        }
        chars[length++] = char(c);
        chars[length] = 0;
    }
    void trimTrailingBlanks()
    {
        while (length > 0 && isBlank(uint8_t(chars[length - 1])))
        {
            chars[--length] = 0;
        }
    }
    // A cut may split a UTF-8 sequence: drop its incomplete tail.
    void trimPartialSequence()
    {
        uint32_t start = length;
        while (start > 0 && length - start < 4 && (uint8_t(chars[start - 1]) & 0xC0) == 0x80)
        {
            start--;
        }
        if (start == 0)
        {
            return;
        }
        const uint8_t lead = uint8_t(chars[start - 1]);
        const uint32_t wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (length - (start - 1) < wanted)
        {
            length = start - 1;
            chars[length] = 0;
        }
    }
    const char *c_str() const { return chars.data(); }
    bool empty() const { return length == 0; }
};

// The first text between double quotes in an element's name; false when it has none.
bool quotedText(const Text &name, Text *out)
{
    out->clear();
    const char *open = std::strchr(name.c_str(), '"');
    const char *close = open ? std::strchr(open + 1, '"') : nullptr;
    if (!close)
    {
        return false;
    }
    for (const char *c = open + 1; c < close; c++)
    {
        out->push(uint8_t(*c));
    }
    return true;
}

// A decimal number with an optional sign, as far as its digits go; held within 32 bits.
int32_t decimal(const char *text)
{
    text = ZAVI_skipwhitespace(text);
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
    {
        text++;
    }
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; text++)
    {
        value = std::min<int64_t>(value * 10 + (*text - '0'), int64_t(INT32_MAX) + 1);
    }
    return int32_t(std::clamp<int64_t>(negative ? -value : value, INT32_MIN, INT32_MAX));
}

// Reads the codec's file byte by byte through a small window, so that every byte comes through
// one bounds-checked path and the last one can be handed back.
class TextReader
{
public:
    explicit TextReader(Codec *codec) : mCodec(codec) {}

    ZAVI_RESULT rewind()
    {
        mFill = mAt = 0;
        mPending = ZAVI_OK;
        mInsideTag = false;
        return mCodec->mState.functions->seek(mCodec->state(), 0, ZAVI_CODEC_SEEK_METHOD_SET);
    }

    // The next byte; ZAVI_ERR_FILE_EOF at the end, or the file's failure once the bytes before
    // it have been taken.
    ZAVI_RESULT next(uint8_t *c)
    {
        if (mAt >= mFill)
        {
            if (mPending != ZAVI_OK)
            {
                return mPending;
            }
            unsigned int got = 0;
            const ZAVI_RESULT result =
                mCodec->mState.functions->read(mCodec->state(), mWindow.data(), kWindowBytes, &got);
            mFill = std::min<uint32_t>(got, kWindowBytes);
            mAt = 0;
            if (mFill == 0)
            {
                return result == ZAVI_OK ? ZAVI_ERR_FILE_EOF : result;
            }
            mPending = result;
        }
        *c = mWindow[mAt++];
        return ZAVI_OK;
    }

    // Hands the byte that next() just gave back to the following call.
    void back()
    {
        if (mAt > 0)
        {
            mAt--;
        }
    }

    // Stops before the first byte that is not blank.
    ZAVI_RESULT skipBlanks()
    {
        uint8_t c = 0;
        do
        {
            ZAVI_CHECK(next(&c));
        } while (isBlank(c));
        back();
        return ZAVI_OK;
    }

    // A line up to its end (LF, CR LF or a lone CR, consumed and not stored). The end of the file
    // ends a line too; ZAVI_ERR_FILE_EOF only when no byte was left.
    ZAVI_RESULT readLine(Text *line)
    {
        line->clear();
        bool any = false;
        for (;;)
        {
            uint8_t c = 0;
            const ZAVI_RESULT result = next(&c);
            if (result == ZAVI_ERR_FILE_EOF && any)
            {
                return ZAVI_OK;
            }
            ZAVI_CHECK(result);
            any = true;
            if (c == '\n')
            {
                return ZAVI_OK;
            }
            if (c == '\r')
            {
                const ZAVI_RESULT after = next(&c);
                if (after == ZAVI_OK && c != '\n')
                {
                    back();
                }
                return after == ZAVI_ERR_FILE_EOF ? ZAVI_OK : after;
            }
            line->push(c);
        }
    }

    // One element: its name is everything between "<" and ">", its text everything up to the next
    // "<" (trailing blanks dropped). A closing tag right after the text is consumed; otherwise that
    // "<" already starts the next element. ZAVI_ERR_FILE_EOF when the file ends before a name is
    // complete.
    ZAVI_RESULT readElement(Text *name, Text *text)
    {
        name->clear();
        text->clear();
        uint8_t c = 0;
        if (!mInsideTag)
        {
            ZAVI_CHECK(skipBlanks());
            do
            {
                ZAVI_CHECK(next(&c));
            } while (c != '<');
        }
        mInsideTag = false;
        for (;;)
        {
            ZAVI_CHECK(next(&c));
            if (c == '>')
            {
                break;
            }
            name->push(c);
        }
        ZAVI_RESULT result = skipBlanks();
        while (result == ZAVI_OK)
        {
            result = next(&c);
            if (result != ZAVI_OK || c == '<')
            {
                break;
            }
            text->push(c);
        }
        text->trimTrailingBlanks();
        if (result == ZAVI_OK)
        {
            result = next(&c);
            if (result == ZAVI_OK && c == '/')
            {
                do
                {
                    result = next(&c);
                } while (result == ZAVI_OK && c != '>');
            }
            else if (result == ZAVI_OK)
            {
                back();
                mInsideTag = true;
            }
        }
        // The element is whole: the end of the file after its name shows at the next read.
        return result == ZAVI_ERR_FILE_EOF ? ZAVI_OK : result;
    }

private:
    Codec *mCodec;
    std::array<uint8_t, kWindowBytes> mWindow = {};
    uint32_t mFill = 0;
    uint32_t mAt = 0;
    ZAVI_RESULT mPending = ZAVI_OK; // what the read that filled the window answered
    bool mInsideTag = false;        // the "<" of the next element has been consumed
};

// Every tag is a playlist tag, never unique: entries repeat their names.
ZAVI_RESULT addText(Codec *codec, const char *name, const char *text, uint32_t length, ZAVI_TAGDATATYPE type)
{
    return codec->addMetaData(ZAVI_TAGTYPE_PLAYLIST, name, text, length, type, false);
}

ZAVI_RESULT addText(Codec *codec, const char *name, const Text &text, ZAVI_TAGDATATYPE type)
{
    return addText(codec, name, text.c_str(), text.length + 1, type);
}

ZAVI_RESULT addNumber(Codec *codec, const char *name, const char *text)
{
    const int32_t value = decimal(text);
    return codec->addMetaData(ZAVI_TAGTYPE_PLAYLIST, name, &value, sizeof(value), ZAVI_TAGDATATYPE_INT, false);
}

// An element with text becomes a tag named after the element in upper case.
ZAVI_RESULT addElementText(Codec *codec, const Text &name, const Text &text, ZAVI_TAGDATATYPE type)
{
    Text upper = name;
    ZAVI_strupr(upper.chars.data());
    return addText(codec, upper.c_str(), text, type);
}

// Ends a reader at the end of the file; any other failure is the reader's.
ZAVI_RESULT endOfList(ZAVI_RESULT result) { return result == ZAVI_ERR_FILE_EOF ? ZAVI_OK : result; }

ZAVI_RESULT readExtendedM3U(TextReader &reader, Codec *codec)
{
    ZAVI_CHECK(reader.rewind());
    Text line;
    if (reader.skipBlanks() != ZAVI_OK || reader.readLine(&line) != ZAVI_OK || line.cut ||
        !startsWith(line.c_str(), "#EXTM3U"))
    {
        return ZAVI_ERR_FORMAT;
    }
    for (;;)
    {
        ZAVI_RESULT result = reader.skipBlanks();
        if (result != ZAVI_OK)
        {
            return endOfList(result);
        }
        ZAVI_CHECK(reader.readLine(&line));
        // The colon is sought within the line, so a line without one never reaches into the next.
        const char *colon = std::strchr(line.c_str(), ':');
        if (!colon || !startsWith(line.c_str(), "#EXTINF"))
        {
            continue;
        }
        ZAVI_CHECK(addNumber(codec, "LENGTH", colon + 1));
        const char *comma = std::strchr(colon + 1, ',');
        const char *title = comma ? ZAVI_skipwhitespace(comma + 1) : "";
        if (*title)
        {
            ZAVI_CHECK(addText(codec, "TITLE", title, uint32_t(ZAVI_strlen(title) + 1), ZAVI_TAGDATATYPE_STRING));
        }
        else
        {
            ZAVI_CHECK(addText(codec, "TITLE", kNoTitle, sizeof(kNoTitle), ZAVI_TAGDATATYPE_STRING));
        }
        result = reader.skipBlanks();
        if (result != ZAVI_OK)
        {
            return endOfList(result);
        }
        ZAVI_CHECK(reader.readLine(&line));
        // Passed without its terminator; the tag list stores one.
        ZAVI_CHECK(addText(codec, "FILE", line.c_str(), line.length, ZAVI_TAGDATATYPE_STRING));
    }
}

ZAVI_RESULT readPLS(TextReader &reader, Codec *codec)
{
    ZAVI_CHECK(reader.rewind());
    Text line;
    if (reader.skipBlanks() != ZAVI_OK || reader.readLine(&line) != ZAVI_OK || !startsWith(line.c_str(), "[playlist]"))
    {
        return ZAVI_ERR_FORMAT;
    }
    for (;;)
    {
        const ZAVI_RESULT result = reader.skipBlanks();
        if (result != ZAVI_OK)
        {
            return endOfList(result);
        }
        ZAVI_CHECK(reader.readLine(&line));
        // Key and value come from the same line, so an empty value never takes the next line.
        char *equals = std::strchr(line.chars.data(), '=');
        if (!equals)
        {
            continue;
        }
        *equals = 0;
        const char *key = line.c_str();
        const char *value = ZAVI_skipwhitespace(equals + 1);
        if (startsWith(key, "File"))
        {
            ZAVI_CHECK(addText(codec, "FILE", value, uint32_t(ZAVI_strlen(value) + 1), ZAVI_TAGDATATYPE_STRING));
        }
        else if (startsWith(key, "Title"))
        {
            ZAVI_CHECK(addText(codec, "TITLE", value, uint32_t(ZAVI_strlen(value) + 1), ZAVI_TAGDATATYPE_STRING));
        }
        else if (startsWith(key, "Length"))
        {
            ZAVI_CHECK(addNumber(codec, "LENGTH", value));
        }
    }
}

ZAVI_RESULT readPlainList(TextReader &reader, Codec *codec)
{
    ZAVI_CHECK(reader.rewind());
    Text line;
    for (;;)
    {
        const ZAVI_RESULT result = reader.skipBlanks();
        if (result != ZAVI_OK)
        {
            return endOfList(result);
        }
        ZAVI_CHECK(reader.readLine(&line));
        if (line.chars[0] == '#' || line.chars[0] == '[')
        {
            continue;
        }
        if (line.cut)
        {
            line.trimPartialSequence();
        }
        // Without a header only text tells a list from any other file with the same ending.
        if (!ZAVI_validate_utf8(line.c_str()))
        {
            return ZAVI_ERR_FORMAT;
        }
        ZAVI_CHECK(addText(codec, "FILE", line, ZAVI_TAGDATATYPE_STRING));
    }
}

ZAVI_RESULT readASX(TextReader &reader, Codec *codec)
{
    // Empty elements whose quoted attribute is the tag's value.
    static constexpr struct
    {
        const char *element;
        const char *tag;
    } kReferences[] = {
        {"REF HREF", "FILE"},  {"MOREINFO HREF", "MOREINFO"}, {"DURATION VALUE", "DURATION"},
        {"LOGO HREF", "LOGO"}, {"BANNER HREF", "BANNER"},
    };
    ZAVI_CHECK(reader.rewind());
    Text name;
    Text text;
    if (reader.readElement(&name, &text) != ZAVI_OK || !startsWith(name.c_str(), "ASX VERSION"))
    {
        return ZAVI_ERR_FORMAT;
    }
    for (;;)
    {
        const ZAVI_RESULT result = reader.readElement(&name, &text);
        if (result != ZAVI_OK)
        {
            return endOfList(result);
        }
        if (startsWith(name.c_str(), "ENTRY"))
        {
            ZAVI_CHECK(addText(codec, "ENTRY", nullptr, 0, ZAVI_TAGDATATYPE_STRING_UTF8));
            continue;
        }
        if (!text.empty())
        {
            ZAVI_CHECK(addElementText(codec, name, text, ZAVI_TAGDATATYPE_STRING_UTF8));
            continue;
        }
        for (const auto &reference : kReferences)
        {
            Text quoted;
            if (startsWith(name.c_str(), reference.element) && quotedText(name, &quoted))
            {
                ZAVI_CHECK(addText(codec, reference.tag, quoted, ZAVI_TAGDATATYPE_STRING_UTF8));
                break;
            }
        }
    }
}

ZAVI_RESULT readWPL(TextReader &reader, Codec *codec)
{
    ZAVI_CHECK(reader.rewind());
    Text name;
    Text text;
    if (reader.readElement(&name, &text) != ZAVI_OK || !startsWith(name.c_str(), "?WPL VERSION"))
    {
        return ZAVI_ERR_FORMAT;
    }
    // The head of the list (title, author) is not entries: they follow the sequence element.
    do
    {
        ZAVI_CHECK(reader.readElement(&name, &text));
    } while (!startsWith(name.c_str(), "seq"));
    for (;;)
    {
        const ZAVI_RESULT result = reader.readElement(&name, &text);
        if (result != ZAVI_OK)
        {
            return endOfList(result);
        }
        Text quoted;
        if (!text.empty())
        {
            ZAVI_CHECK(addElementText(codec, name, text, ZAVI_TAGDATATYPE_STRING_UTF8));
        }
        else if (startsWith(name.c_str(), "MEDIA SR") && quotedText(name, &quoted))
        {
            ZAVI_CHECK(addText(codec, "FILE", quoted, ZAVI_TAGDATATYPE_STRING_UTF8));
        }
    }
}

ZAVI_RESULT readXML(TextReader &reader, Codec *codec)
{
    ZAVI_CHECK(reader.rewind());
    Text name;
    Text text;
    if (reader.readElement(&name, &text) != ZAVI_OK || !startsWith(name.c_str(), "?XML VERSION"))
    {
        return ZAVI_ERR_FORMAT;
    }
    // Other XML is not a playlist: it has no entry elements.
    do
    {
        if (reader.readElement(&name, &text) != ZAVI_OK)
        {
            return ZAVI_ERR_FORMAT;
        }
    } while (!startsWith(name.c_str(), "ENTRY PLAYSTRING"));
    for (;;)
    {
        Text quoted;
        if (!text.empty())
        {
            ZAVI_CHECK(addElementText(codec, name, text, ZAVI_TAGDATATYPE_STRING));
        }
        else if (startsWith(name.c_str(), "ENTRY PLAYSTRING=") && quotedText(name, &quoted))
        {
            const char *path = startsWith(quoted.c_str(), "FILE:") ? quoted.c_str() + 5 : quoted.c_str();
            ZAVI_CHECK(addText(codec, "FILE", path, uint32_t(ZAVI_strlen(path) + 1), ZAVI_TAGDATATYPE_STRING));
        }
        const ZAVI_RESULT result = reader.readElement(&name, &text);
        if (result != ZAVI_OK)
        {
            return endOfList(result);
        }
    }
}

// A list without a header is taken only from a file named as a playlist.
bool namedAsPlaylist(File *file)
{
    const char *name = nullptr;
    if (!file || file->getName(&name) != ZAVI_OK || !name)
    {
        return false;
    }
    const size_t length = ZAVI_strlen(name);
    for (const char *ending : {".pls", ".m3u", ".asx", ".wax"})
    {
        if (length >= 4 && std::strcmp(name + length - 4, ending) == 0)
        {
            return true;
        }
    }
    return false;
}

CodecDescriptionEx makeDescription()
{
    return builtInCodecDescription("ZAVI Playlist Reader Codec", ZAVI_SOUND_TYPE_PLAYLIST, sizeof(CodecPlaylist),
                                   CodecPlaylist::openInternal, CodecPlaylist::closeInternal,
                                   CodecPlaylist::readInternal, CodecPlaylist::setPositionInternal);
}

const CodecDescriptionEx gDescription = makeDescription();
} // namespace

const CodecDescriptionEx *CodecPlaylist::getDescriptionEx() { return &gDescription; }

ZAVI_RESULT ZAVI_CALL CodecPlaylist::openInternal(ZAVI_CODEC_STATE *state, ZAVI_MODE, ZAVI_CREATESOUNDEXINFO *)
{
    CodecPlaylist *codec = static_cast<CodecPlaylist *>(Codec::fromState(state));
    codec->mType = ZAVI_SOUND_TYPE_PLAYLIST;
    codec->mState.numsubsounds = 0;
    codec->mState.waveformat = nullptr;
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecPlaylist", "openInternal", "attempting to open playlist file\n");

    TextReader reader(codec);
    ZAVI_CHECK(reader.skipBlanks());
    std::array<char, kHeadBytes + 1> head = {};
    for (uint32_t i = 0; i < kHeadBytes; i++)
    {
        uint8_t c = 0;
        const ZAVI_RESULT result = reader.next(&c);
        if (result == ZAVI_ERR_FILE_EOF)
        {
            break;
        }
        ZAVI_CHECK(result);
        head[i] = char(c);
    }
    const char *start = head.data();
    ZAVI_RESULT result = ZAVI_OK;
    if (startsWith(start, "#EXTM3U"))
    {
        result = readExtendedM3U(reader, codec);
    }
    else if (startsWith(start, "[PLAYLIST]"))
    {
        result = readPLS(reader, codec);
    }
    else if (startsWith(start, "<ASX VERSION"))
    {
        result = readASX(reader, codec);
    }
    else if (startsWith(start, "<?WPL VERSIO"))
    {
        result = readWPL(reader, codec);
    }
    else if (startsWith(start, "<?XML VERSIO"))
    {
        result = readXML(reader, codec);
    }
    else if (namedAsPlaylist(codec->mFile))
    {
        result = readPlainList(reader, codec);
    }
    else
    {
        return ZAVI_ERR_FORMAT;
    }
    ZAVI_CHECK(result);

    codec->mState.waveformat = &codec->mWaveFormat;
    codec->mState.numsubsounds = 0;
    // Everything is read: the file goes now.
    ZAVI_CHECK(codec->closeFileAfterOpen());
    ZAVI_LOG(ZAVI_DEBUG_CODEC, "CodecPlaylist", "openInternal", "open successful\n");
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL CodecPlaylist::closeInternal(ZAVI_CODEC_STATE *) { return ZAVI_OK; }

ZAVI_RESULT ZAVI_CALL CodecPlaylist::readInternal(ZAVI_CODEC_STATE *, void *, unsigned int, unsigned int *)
{
    return ZAVI_OK;
}

ZAVI_RESULT ZAVI_CALL CodecPlaylist::setPositionInternal(ZAVI_CODEC_STATE *, int, unsigned int, ZAVI_TIMEUNIT)
{
    return ZAVI_OK;
}

} // namespace ZAVI
