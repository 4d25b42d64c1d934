// zavi_string.cpp: the byte-string helpers.
#include "zavi_string.h"

#include "zavi_memory.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{
// Bytes of the UTF-8 sequence that starts with this lead byte: 1 to 4, and 1 for a byte that
// cannot lead one (a stray continuation byte, 0xF8 and above).
int sequenceLength(uint8_t lead)
{
    if (lead < 0x80)
    {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0)
    {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0)
    {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0)
    {
        return 4;
    }
    return 1;
}

bool isLead(uint8_t byte)
{
    return byte < 0x80 || (byte & 0xE0) == 0xC0 || (byte & 0xF0) == 0xE0 || (byte & 0xF8) == 0xF0;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares at most count bytes (count < 0: no limit), folding case when asked.
int compare(const char *a, const char *b, int count, bool fold)
{
    for (int i = 0; count < 0 || i < count; i++)
    {
        const signed char x = static_cast<signed char>(fold ? lower(a[i]) : a[i]);
        const signed char y = static_cast<signed char>(fold ? lower(b[i]) : b[i]);
        if (x != y || x == 0)
        {
            return x - y;
        }
    }
    return 0;
}
} // namespace

char *ZAVI_strcpy_safe(char *destination, const char *source, int size)
{
    ZAVI_ASSERT(ZAVI_validate_utf8(source));
    if (size < 1)
    {
        return destination;
    }
    int written = 0;
    const uint8_t *in = reinterpret_cast<const uint8_t *>(source);
    while (*in)
    {
        // A sequence is copied whole or not at all; it may be shorter than its lead byte says
        // when the source is malformed.
        int length = sequenceLength(*in);
        for (int i = 1; i < length; i++)
        {
            if (in[i] == 0)
            {
                length = i;
                break;
            }
        }
        if (written + length + 1 > size)
        {
            break;
        }
        for (int i = 0; i < length; i++)
        {
            destination[written++] = static_cast<char>(in[i]);
        }
        in += length;
    }
    destination[written] = 0;
    return destination;
}

char *ZAVI_strcat_safe(char *destination, const char *source, int size)
{
    ZAVI_ASSERT(ZAVI_validate_utf8(destination));
    int end = 0;
    while (end < size && destination[end])
    {
        end++;
    }
    ZAVI_strcpy_safe(destination + end, source, size - end);
    return destination;
}

int ZAVI_vsnprintf(char *buffer, int size, const char *format, va_list args)
{
    if (size < 1)
    {
        return 0;
    }
    buffer[0] = 0;
    const int length = vsnprintf(buffer, static_cast<size_t>(size), format, args);
    buffer[size - 1] = 0;
    return (length < 0 || length >= size) ? size : length;
}

int ZAVI_snprintf(char *buffer, int size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = ZAVI_vsnprintf(buffer, size, format, args);
    va_end(args);
    return length;
}

char *ZAVI_strfromlatin1(char *destination, int size, const char *source)
{
    int written = 0;
    for (const uint8_t *in = reinterpret_cast<const uint8_t *>(source); *in && written < size - 2; in++)
    {
        if (*in < 0x80)
        {
            destination[written++] = static_cast<char>(*in);
        }
        else
        {
            destination[written++] = static_cast<char>(0xC0 | (*in >> 6));
            destination[written++] = static_cast<char>(0x80 | (*in & 0x3F));
        }
    }
    if (size > 0)
    {
        destination[written] = 0;
        ZAVI_ASSERT(ZAVI_validate_utf8(destination));
    }
    return destination;
}

bool ZAVI_validate_utf8(const char *text)
{
    for (const uint8_t *in = reinterpret_cast<const uint8_t *>(text); *in;)
    {
        if (!isLead(*in))
        {
            return false;
        }
        const int length = sequenceLength(*in++);
        for (int i = 1; i < length; i++, in++)
        {
            if ((*in & 0xC0) != 0x80) // the terminator fails here too
            {
                return false;
            }
        }
    }
    return true;
}

char *ZAVI_strdup(const char *text)
{
    // The copy is bounded by an int: a longer text is refused rather than copied short.
    const size_t length = ZAVI_strnlen(text, size_t(INT_MAX));
    if (length >= size_t(INT_MAX))
    {
        return nullptr;
    }
    const int size = int(length) + 1;
    char *copy = static_cast<char *>(ZAVI_Memory_Alloc(uint32_t(size)));
    return copy ? ZAVI_strcpy_safe(copy, text, size) : nullptr;
}

size_t ZAVI_strlen(const char *text) { return ZAVI_strnlen(text, SIZE_MAX); }

size_t ZAVI_strnlen(const char *text, size_t limit)
{
    size_t length = 0;
    while (length < limit && text[length])
    {
        length++;
    }
    return length;
}

int ZAVI_strcmp(const char *a, const char *b) { return compare(a, b, -1, false); }

int ZAVI_strncmp(const char *a, const char *b, int count) { return compare(a, b, count < 1 ? 1 : count, false); }

int ZAVI_stricmp(const char *a, const char *b) { return compare(a, b, -1, true); }

int ZAVI_strnicmp(const char *a, const char *b, int count) { return compare(a, b, count < 1 ? 1 : count, true); }

void ZAVI_strupr(char *text)
{
    for (; *text; text++)
    {
        if (*text >= 'a' && *text <= 'z')
        {
            *text = static_cast<char>(*text - 'a' + 'A');
        }
    }
}

const char *ZAVI_strrchr(const char *text, int character)
{
    const char *found = nullptr;
    for (; *text; text++)
    {
        if (*text == static_cast<char>(character))
        {
            found = text;
        }
    }
    return found;
}

const char *ZAVI_strstr(const char *haystack, const char *needle)
{
    const size_t needleLength = ZAVI_strlen(needle);
    const size_t haystackLength = ZAVI_strlen(haystack);
    if (needleLength > haystackLength)
    {
        return nullptr;
    }
    for (size_t start = 0; start + needleLength <= haystackLength; start++)
    {
        if (memcmp(haystack + start, needle, needleLength) == 0)
        {
            return haystack + start;
        }
    }
    return nullptr;
}

const char *ZAVI_skipwhitespace(const char *text)
{
    while (*text == ' ' || *text == '\t' || *text == '\n')
    {
        text++;
    }
    return text;
}

const char *ZAVI_strhideuserinfo(const char *text, char *buffer, int size)
{
    constexpr int kLongestScheme = 8;
    if (!text || !buffer || size <= 0)
    {
        return text;
    }
    // The scheme: letters, then "://" or ":\\".
    int scheme = 0;
    while (scheme <= kLongestScheme &&
           ((text[scheme] >= 'a' && text[scheme] <= 'z') || (text[scheme] >= 'A' && text[scheme] <= 'Z')))
    {
        scheme++;
    }
    const bool separator = scheme > 0 && scheme <= kLongestScheme && text[scheme] == ':' &&
                           ((text[scheme + 1] == '/' && text[scheme + 2] == '/') ||
                            (text[scheme + 1] == '\\' && text[scheme + 2] == '\\'));
    if (!separator)
    {
        return text;
    }
    const char *authority = text + scheme + 3;
    const char *at = nullptr;
    for (const char *c = authority; *c && *c != '/' && *c != '\\'; c++)
    {
        if (*c == '@')
        {
            at = c;
        }
    }
    if (!at)
    {
        return text;
    }
    ZAVI_snprintf(buffer, size, "%.*s***%s", int(authority - text), text, at);
    return buffer;
}
