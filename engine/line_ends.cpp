#include "engine/line_ends.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
int PopCount16(unsigned v) {
  v = v - ((v >> 1) & 0x5555u);
  v = (v & 0x3333u) + ((v >> 2) & 0x3333u);
  v = (v + (v >> 4)) & 0x0F0Fu;
  return int((v + (v >> 8)) & 0x1Fu);
}
#endif

}  // namespace

size_t CopyByteLines(const BYTE* d, size_t from, size_t to, bool atEnd, std::string* out) {
  size_t count = 0;
  size_t chunk = from;      // start of what is still to be copied
  size_t lineStart = from;  // start of the current line
  auto atLf = [&](size_t lf) {
    ++count;
    if (out) {
      size_t end = lf;
      while (end > lineStart && d[end - 1] == 0x0D) --end;
      if (end + 1 != lf) {
        out->append(reinterpret_cast<const char*>(d + chunk), end - chunk);
        out->append("\r\n", 2);
        chunk = lf + 1;
      }
    }
    lineStart = lf + 1;
  };
  size_t i = from;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8(0x0A);
  if (!out) {
    // Counting only: each matching byte adds one to its lane, and the lanes are summed before
    // they could overflow.
    while (i + 16 <= to) {
      __m128i acc = _mm_setzero_si128();
      for (int k = 0; k < 255 && i + 16 <= to; ++k, i += 16)
        acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)), lf));
      __m128i sums = _mm_sad_epu8(acc, _mm_setzero_si128());
      count += size_t(_mm_cvtsi128_si32(sums)) + size_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
  } else {
    const __m128i cr = _mm_set1_epi8(0x0D);
    for (; i < from + 2 && i < to; ++i)
      if (d[i] == 0x0A) atLf(i);
    for (; i + 16 <= to; i += 16) {
      unsigned m = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)), lf)));
      if (!m) continue;
      // Line feeds with exactly one carriage return before them need no change: such a block is
      // only counted.
      unsigned cr1 = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i - 1)), cr)));
      unsigned cr2 = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i - 2)), cr)));
      if ((m & cr1 & ~cr2) == m) {
        count += size_t(PopCount16(m));
        lineStart = i + 32 - size_t(__builtin_clz(m));
        continue;
      }
      while (m) {
        atLf(i + size_t(__builtin_ctz(m)));
        m &= m - 1;
      }
    }
  }
#endif
  for (; i < to; ++i)
    if (d[i] == 0x0A) atLf(i);
  if (out) {
    if (atEnd && lineStart < to) {
      // The last line has no line feed: it gets CR LF, without the carriage returns it ends in.
      size_t end = to;
      while (end > lineStart && d[end - 1] == 0x0D) --end;
      out->append(reinterpret_cast<const char*>(d + chunk), end - chunk);
      out->append("\r\n", 2);
    } else {
      out->append(reinterpret_cast<const char*>(d + chunk), to - chunk);
    }
  }
  return count;
}
