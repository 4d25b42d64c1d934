// zavi_stringw.cpp: the few helpers for 16-bit (UTF-16) strings.
#include "zavi_string.h"

#include "zavi_memory.h"

#include <cstring>

// Compares 16-bit units, not whole characters, and gives the difference of the first pair that
// differs: "a" against "c" gives -2. A shorter string ends in 0 and so sorts first. Neither
// pointer may be null.
int ZAVI_wcscmp(const char16_t *a, const char16_t *b)
{
    for (;; a++, b++)
    {
        if (*a != *b || *a == 0)
        {
            return static_cast<int>(*a) - static_cast<int>(*b);
        }
    }
}

// count is in units, not bytes. The terminator is copied only when it lies within the first count
// units, so "abc" needs a count of 4; units behind it stay untouched.
void ZAVI_wcsncpy(char16_t *destination, const char16_t *source, int count)
{
    for (int i = 0; i < count; i++)
    {
        destination[i] = source[i];
        if (source[i] == 0)
        {
            return;
        }
    }
}

// The copy comes from ZAVI_Memory_Alloc and belongs to the caller; a failed allocation gives null.
char16_t *ZAVI_wcsdup(const char16_t *text)
{
    uint32_t units = 0;
    while (text[units])
    {
        units++;
    }
    // Bytes including the terminator: "abc" takes (3 + 1) * 2 = 8.
    const uint32_t size = (units + 1) * sizeof(char16_t);
    char16_t *copy = static_cast<char16_t *>(ZAVI_Memory_Alloc(size));
    if (copy)
    {
        memcpy(copy, text, size);
    }
    return copy;
}

// Keeps the low byte of each unit, so 0x0141 becomes 0x41, and ends at the first unit whose low
// byte is 0.
void ZAVI_wcsnarrow(char16_t *text)
{
    if (!text)
    {
        return;
    }
    // Each byte is written at or before the unit it comes from, so reading stays ahead of writing.
    char *narrow = reinterpret_cast<char *>(text);
    int i = 0;
    for (; static_cast<uint8_t>(text[i]) != 0; i++)
    {
        narrow[i] = static_cast<char>(text[i] & 0xFF);
    }
    narrow[i] = 0;
}

// Writes UTF-8 and terminates it whenever size is positive. bytes counts the source's bytes, an
// odd last one is ignored, and a null source gives an empty string.
char *ZAVI_strfromutf16(char *destination, int size, const void *source, uint32_t bytes, bool bigEndian)
{
    if (size <= 0)
    {
        return destination;
    }
    const uint8_t *in = static_cast<const uint8_t *>(source);
    const uint32_t units = in ? bytes / 2 : 0;
    // Captures bigEndian by reference, so the switch made by a byte order mark below applies to
    // every later read.
    auto unitAt = [&](uint32_t i) -> uint32_t {
        const uint32_t a = in[2 * i], b = in[2 * i + 1];
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    uint32_t i = 0;
    if (units > 0 && (unitAt(0) == 0xFEFF || unitAt(0) == 0xFFFE))
    {
        // The mark names the order of the rest and is no part of the text.
        bigEndian = bigEndian == (unitAt(0) == 0xFEFF);
        i = 1;
    }
    int written = 0;
    for (; i < units; i++)
    {
        uint32_t code = unitAt(i);
        if (code == 0)
        {
            break;
        }
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < units && unitAt(i + 1) >= 0xDC00 && unitAt(i + 1) < 0xE000)
        {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of i skips the
            // second half.
            code = 0x10000 + ((code - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00);
            i++;
        }
        else if (code >= 0xD800 && code < 0xE000)
        {
            // Half a surrogate pair has no UTF-8 form, so the replacement character stands in for
            // it.
            code = 0xFFFD;
        }
        uint8_t encoded[4];
        int length = 0;
        if (code < 0x80)
        {
            encoded[length++] = uint8_t(code);
        }
        else if (code < 0x800)
        {
            encoded[length++] = uint8_t(0xC0 | (code >> 6));
            encoded[length++] = uint8_t(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000)
        {
            encoded[length++] = uint8_t(0xE0 | (code >> 12));
            encoded[length++] = uint8_t(0x80 | ((code >> 6) & 0x3F));
            encoded[length++] = uint8_t(0x80 | (code & 0x3F));
        }
        else
        {
            encoded[length++] = uint8_t(0xF0 | (code >> 18));
            encoded[length++] = uint8_t(0x80 | ((code >> 12) & 0x3F));
            encoded[length++] = uint8_t(0x80 | ((code >> 6) & 0x3F));
            encoded[length++] = uint8_t(0x80 | (code & 0x3F));
        }
        // One byte is kept for the terminator, and a character that does not fit whole ends the
        // text instead of being cut.
        if (written + length > size - 1)
        {
            break;
        }
        std::memcpy(destination + written, encoded, size_t(length));
        written += length;
    }
    destination[written] = 0;
    return destination;
}
