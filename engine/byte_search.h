// Finding a pattern in raw bytes, exactly or ignoring the case of ASCII letters: how the fast
// path of the content pass picks out the few lines worth decoding.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

inline BYTE AsciiLower(BYTE c) { return c >= 'A' && c <= 'Z' ? BYTE(c + 32) : c; }

// Where `pattern` next occurs in [from, len), or len. Candidates come in the order of their
// start, so the first that matches is the first occurrence.
size_t FindFrom(const BYTE* data, size_t len, size_t from, const std::string& pattern);
// Where `lowered` (ASCII, A to Z already lowered) next occurs in [from, len) ignoring the case of
// ASCII letters only, or len.
size_t FindFoldedFrom(const BYTE* data, size_t len, size_t from, const std::string& lowered);
// The offset of the first byte of 0x80 or above in [from, len), or len.
size_t NextHighByte(const BYTE* d, size_t from, size_t len);
bool IsAscii(const BYTE* p, size_t n);
