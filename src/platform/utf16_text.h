// UTF-8 and UTF-16 text for the dialog record, converted without loss.
//
// Characters beyond 16 bits travel as surrogate pairs. Bytes that are not part of valid UTF-8
// (file names on Unix are bytes, and need not be UTF-8) travel as the lone surrogates
// U+DC80-U+DCFF, one per byte, and turn back into the same bytes, so that any byte string comes
// back byte for byte. Other lone surrogates become three bytes each, in UTF-8's pattern.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes text as UTF-16 into at most max_units units, the NUL included, cut behind the last
// whole character that fits. Returns the units written, NUL not counted.
int utf8_to_utf16(const char *text, uint16_t *out, int max_units);

// The units utf8_to_utf16 needs for the whole of text, NUL not counted.
size_t utf16_length(const char *text);

// Writes NUL-terminated UTF-16 (null counts as empty) into at most size bytes, the NUL included,
// cut behind the last whole character that fits. Returns the bytes written, NUL not counted.
int utf16_to_utf8(const uint16_t *text, char *out, int size);
