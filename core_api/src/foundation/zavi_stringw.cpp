// zavi_stringw.cpp: the few helpers for 16-bit (UTF-16) strings.
#include "zavi_string.h"

#include "zavi_memory.h"

#include <cstring>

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

char16_t *ZAVI_wcsdup(const char16_t *text)
{
    uint32_t units = 0;
    while (text[units])
    {
        units++;
    }
    const uint32_t size = (units + 1) * sizeof(char16_t);
    char16_t *copy = static_cast<char16_t *>(ZAVI_Memory_Alloc(size));
    if (copy)
    {
        memcpy(copy, text, size);
    }
    return copy;
}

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
