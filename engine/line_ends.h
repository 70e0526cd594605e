// Lines in a file's raw bytes: where they end, in 8-bit or 16-bit units, and their copy with
// CR LF ends, the one rewrite of line ends the content pass makes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/platform.h"

// The unit layout of a file's lines: bytes, or 16-bit units in either order.
struct LineLayout {
  size_t unit;      // 1 or 2
  bool bigEndian;   // for 2
  bool IsLf(const BYTE* p) const {
    return unit == 1 ? p[0] == 0x0A : (bigEndian ? (p[0] == 0 && p[1] == 0x0A) : (p[0] == 0x0A && p[1] == 0));
  }
  bool IsCr(const BYTE* p) const {
    return unit == 1 ? p[0] == 0x0D : (bigEndian ? (p[0] == 0 && p[1] == 0x0D) : (p[0] == 0x0D && p[1] == 0));
  }
  // The offset of the next line feed at or after `from` (a multiple of the unit), or len.
  size_t NextLf(const BYTE* d, size_t from, size_t len) const {
    if (unit == 1) {
      const void* hit = memchr(d + from, 0x0A, len - from);
      return hit ? size_t(static_cast<const BYTE*>(hit) - d) : len;
    }
    const size_t at = bigEndian ? 1 : 0;  // where the 0A byte of a line feed unit stands
    // `from` and `len` are even: the units start at the data's first byte.
    for (size_t i = from; i < len;) {
      const void* hit = memchr(d + i + at, 0x0A, len - i - at);
      if (!hit) return len;
      size_t b = size_t(static_cast<const BYTE*>(hit) - d) - at;
      if (b % 2 == 0 && IsLf(d + b)) return b;
      i = b % 2 == 0 ? b + 2 : b + 1;
    }
    return len;
  }
  // Offset just after the last line feed before `to` and at or after `from`, or `from`.
  size_t LineStart(const BYTE* d, size_t from, size_t to) const {
    for (size_t i = to; i > from;) {
      i -= unit;
      if (IsLf(d + i)) return i + unit;
    }
    return from;
  }
  // The start of the first line at or after `from` (a line start) that holds nothing but
  // carriage returns: the lines that read as empty. len when there is none.
  size_t NextEmptyLine(const BYTE* d, size_t from, size_t len) const {
    while (from < len) {
      size_t lf = NextLf(d, from, len);
      size_t end = lf;
      while (end > from && IsCr(d + end - unit)) end -= unit;
      if (end == from) return from;
      from = lf < len ? lf + unit : len;
    }
    return len;
  }
  // Line ends in [from, to), as the number of lines they close.
  size_t CountLf(const BYTE* d, size_t from, size_t to) const {
    if (unit == 1) return size_t(std::count(d + from, d + to, BYTE(0x0A)));
    size_t n = 0;
    for (size_t i = NextLf(d, from, to); i < to; i = NextLf(d, i + 2, to)) ++n;
    return n;
  }
};

// Byte text from a line start `from` up to `to` (a line start, or the end of the data): counts
// the line feeds and, with `out`, appends the lines with CR LF ends. A line already ending in
// exactly one CR before its LF is copied as it stands, so a file of CR LF lines is one copy.
size_t CopyByteLines(const BYTE* d, size_t from, size_t to, bool atEnd, std::string* out);
