#include "engine/byte_search.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// How common a byte is in the text a run meets (source code, prose, UTF-16 with its zero
// bytes): higher is more common. Only the order matters, and only for speed: the search looks
// for the pattern's least common byte, so a pattern whose first byte is everywhere ("size_t")
// does not stop at every one of them.
struct ByteRanks {
  unsigned char rank[256];
  ByteRanks() {
    // Bytes above ASCII are everywhere in Chinese text; UTF-8 lead bytes of its characters
    // gather on a few values, where the bytes that follow them spread over 64.
    for (int c = 0; c < 256; ++c) rank[c] = c >= 0xC0 ? 180 : c >= 0x80 ? 150 : 50;
    // From the most common down; NUL first, as every other byte of UTF-16 text. The rest of
    // ASCII comes below these, and the rarest letters below that.
    const char* const tiers[] = {
        "\x00 etaoinsr\n",
        "hldcu\t\r",
        "mfpgwybv(),;.=*/\"-_0",
        "12kx{}[]<>#:&'",
        "3456789ABCDEFGHILMNOPRSTUW+!?|%\\@$~^`",
    };
    unsigned char r = 250;
    for (const char* tier : tiers) {
      for (const char* t = tier; t == tier || *t; ++t) rank[BYTE(*t)] = r;
      r = BYTE(r - 30);
    }
    for (const char* t = "jqzJKQVXYZ"; *t; ++t) rank[BYTE(*t)] = 40;
  }
};

size_t RarestByteAt(const std::string& pattern) {
  static const ByteRanks ranks;
  size_t best = 0;
  for (size_t i = 1; i < pattern.size(); ++i)
    if (ranks.rank[BYTE(pattern[i])] < ranks.rank[BYTE(pattern[best])]) best = i;
  return best;
}

}  // namespace

size_t FindFrom(const BYTE* data, size_t len, size_t from, const std::string& pattern) {
  const size_t m = pattern.size();
  if (m == 0 || len < m || from > len - m) return len;
  const size_t r = RarestByteAt(pattern);
  const BYTE rare = BYTE(pattern[r]);
  const BYTE* p = data + from + r;
  const BYTE* last = data + (len - m) + r;
  while (p <= last) {
    p = static_cast<const BYTE*>(memchr(p, rare, size_t(last - p) + 1));
    if (!p) return len;
    const BYTE* start = p - r;
    if (memcmp(start, pattern.data(), m) == 0) return size_t(start - data);
    ++p;
  }
  return len;
}

size_t FindFoldedFrom(const BYTE* data, size_t len, size_t from, const std::string& lowered) {
  const size_t m = lowered.size();
  if (m == 0 || len < m || from > len - m) return len;
  const BYTE a = BYTE(lowered[0]);
  const BYTE b = a >= 'a' && a <= 'z' ? BYTE(a - 32) : a;
  const BYTE* last = data + (len - m);
  const BYTE* none = last + 1;
  // Where each spelling of the first byte is next: kept between steps, so that one frequent
  // spelling does not make the other be searched for again and again.
  const BYTE* na = nullptr;
  const BYTE* nb = nullptr;
  for (const BYTE* p = data + from; p <= last;) {
    if (!na || na < p) {
      na = static_cast<const BYTE*>(memchr(p, a, size_t(none - p)));
      if (!na) na = none;
    }
    if (a == b) {
      nb = none;
    } else if (!nb || nb < p) {
      nb = static_cast<const BYTE*>(memchr(p, b, size_t(none - p)));
      if (!nb) nb = none;
    }
    const BYTE* c = std::min(na, nb);
    if (c > last) return len;
    size_t k = 1;
    while (k < m && AsciiLower(c[k]) == BYTE(lowered[k])) ++k;
    if (k == m) return size_t(c - data);
    p = c + 1;
  }
  return len;
}

size_t NextHighByte(const BYTE* d, size_t from, size_t len) {
  size_t i = from;
  for (; i + 8 <= len; i += 8) {
    uint64_t w;
    memcpy(&w, d + i, 8);
    if (w & 0x8080808080808080ull) break;
  }
  for (; i < len; ++i)
    if (d[i] >= 0x80) return i;
  return len;
}

bool IsAscii(const BYTE* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] >= 0x80) return false;
  return true;
}
