// zavi_string.h: text in fixed-size buffers. Text is UTF-8 in zero-terminated byte strings; a
// bounded copy never cuts a UTF-8 sequence and always terminates, a bounded format always
// terminates and reports at most the buffer's size, and case folding touches only ASCII letters.
#ifndef ZAVI_STRING_H
#define ZAVI_STRING_H

#include "zavi_types.h"

#include <cstdarg>

// Copies source into a destination of size bytes, whole UTF-8 sequences only; the destination
// always ends with a zero byte (size 0 writes nothing). Returns the destination.
char *ZAVI_strcpy_safe(char *destination, const char *source, int size);
// Appends source to the text already in a destination of size bytes, as ZAVI_strcpy_safe does.
char *ZAVI_strcat_safe(char *destination, const char *source, int size);

// Formats into a buffer of size bytes, always terminated. Returns the length of the formatted
// text when it fitted, else (cut, or formatting failed) size itself, so that a chain of writes
// at the current end leaves no room after a cut; 0 when size is below 1.
int ZAVI_snprintf(char *buffer, int size, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
int ZAVI_vsnprintf(char *buffer, int size, const char *format, va_list args);

// Widens Latin-1 text (from tags) to UTF-8 in a destination of size bytes. Returns the destination.
char *ZAVI_strfromlatin1(char *destination, int size, const char *source);
// True when every sequence has a valid lead byte and exactly its continuation bytes.
bool ZAVI_validate_utf8(const char *text);

// A copy from the global pool, or null when the pool refuses or the text is longer than a
// bounded copy can take (INT_MAX bytes).
char *ZAVI_strdup(const char *text);
size_t ZAVI_strlen(const char *text);
// The length of a text, or limit when it runs to limit bytes or more: a bound on how far a text
// from outside is read.
size_t ZAVI_strnlen(const char *text, size_t limit);
// Byte-wise, bytes taken as signed: the difference of the first differing pair.
int ZAVI_strcmp(const char *a, const char *b);
int ZAVI_strncmp(const char *a, const char *b, int count);
// As ZAVI_strcmp after folding 'A' to 'Z' to lower case.
int ZAVI_stricmp(const char *a, const char *b);
int ZAVI_strnicmp(const char *a, const char *b, int count);
// 'a' to 'z' to upper case, in place.
void ZAVI_strupr(char *text);
// The last occurrence of a character, null when absent (the terminator is never found).
const char *ZAVI_strrchr(const char *text, int character);
// The first occurrence of needle; an empty needle gives the haystack.
const char *ZAVI_strstr(const char *haystack, const char *needle);
// Past leading blanks, tabs and line feeds.
const char *ZAVI_skipwhitespace(const char *text);
// Text for a log line or an error report: a name whose URL carries user information
// ("scheme://user:password@host/…") comes back copied into buffer (size bytes) with that
// information replaced by "***"; any other text comes back itself.
const char *ZAVI_strhideuserinfo(const char *text, char *buffer, int size);
constexpr int kLoggedNameBytes = 512; // room for a name shown that way

// 16-bit (UTF-16) strings.
int ZAVI_wcscmp(const char16_t *a, const char16_t *b);
// Copies units up to and including the terminator, at most count units (no terminator is added
// when count runs out).
void ZAVI_wcsncpy(char16_t *destination, const char16_t *source, int count);
char16_t *ZAVI_wcsdup(const char16_t *text);
// Narrows in place to 8-bit text by keeping the low byte of each unit, up to the first unit whose
// low byte is 0. Null does nothing.
void ZAVI_wcsnarrow(char16_t *text);
// Converts bytes of UTF-16 text (little-endian unless bigEndian or a byte-order mark says otherwise;
// the mark itself is dropped) to UTF-8 in destination, size bytes with the terminator, stopping at
// a zero unit or before a character that would not fit whole. Unpaired surrogates become U+FFFD.
char *ZAVI_strfromutf16(char *destination, int size, const void *source, uint32_t bytes, bool bigEndian);

#endif
