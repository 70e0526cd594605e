#include "engine/change_journal.h"

#include <cstring>
#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#include <wmmintrin.h>
#define ZENTREL_CLMUL 1
#endif

namespace {

// The XZ polynomial without its x^64 term: bit i is the coefficient of x^i.
const uint64_t kPoly = 0x42F0E1EBA9EA3693ull;

// Eight bytes a step through tables.
struct Tables {
  uint64_t t[8][256];
  Tables() {
    for (int i = 0; i < 256; ++i) {
      uint64_t c = uint64_t(i);
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xC96C5795D7870F42ull : c >> 1;
      t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};

const Tables& TablesOnce() {
  static const Tables tables;
  return tables;
}

uint64_t ByTables(const unsigned char* p, size_t n, uint64_t h) {
  const auto& t = TablesOnce().t;
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t v = uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24 |
                 uint64_t(p[4]) << 32 | uint64_t(p[5]) << 40 | uint64_t(p[6]) << 48 | uint64_t(p[7]) << 56;
    h ^= v;
    h = t[7][h & 0xFF] ^ t[6][(h >> 8) & 0xFF] ^ t[5][(h >> 16) & 0xFF] ^ t[4][(h >> 24) & 0xFF] ^
        t[3][(h >> 32) & 0xFF] ^ t[2][(h >> 40) & 0xFF] ^ t[1][(h >> 48) & 0xFF] ^ t[0][h >> 56];
  }
  for (; n; --n, ++p) h = t[0][(h ^ *p) & 0xFF] ^ (h >> 8);
  return h;
}

#if defined(ZENTREL_CLMUL)
// x^n mod P, in the register's bit order (bit i is the coefficient of x^(63-i)).
uint64_t XPowModP(int n) {
  uint64_t r = 1;  // x^0, bit i the coefficient of x^i
  for (int k = 0; k < n; ++k) r = (r & (1ull << 63)) ? (r << 1) ^ kPoly : r << 1;
  uint64_t out = 0;
  for (int i = 0; i < 64; ++i)
    if (r & (1ull << i)) out |= 1ull << (63 - i);
  return out;
}

// Sixteen bytes a step by carry-less multiplication. In the register's bit order, 16 bytes
// are L(x)·x^64 + H(x) (L the first eight), and a product of two 64-bit values comes out
// multiplied by x once more. Sixteen bytes further on, L counts as L·x^192 ≡ L·(x^191 mod P)·x
// and H as H·x^128 ≡ H·(x^127 mod P)·x: two products give a 16-byte value with the same
// remainder, to which the next 16 bytes are added. The last value left is fed to the tables
// from a register of zero (the start register went into the first 16 bytes, as the tables take
// it), then whatever bytes remain.
__attribute__((target("pclmul,sse2"))) uint64_t ByProducts(const unsigned char* p, size_t n, uint64_t h) {
  static const uint64_t k191 = XPowModP(191), k127 = XPowModP(127);
  const __m128i k = _mm_set_epi32(int(k127 >> 32), int(k127 & 0xFFFFFFFFu), int(k191 >> 32),
                                  int(k191 & 0xFFFFFFFFu));
  const __m128i start = _mm_set_epi32(0, 0, int(h >> 32), int(h & 0xFFFFFFFFu));
  __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), start);
  p += 16;
  n -= 16;
  for (; n >= 16; n -= 16, p += 16) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    x = _mm_xor_si128(_mm_xor_si128(lo, hi), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  unsigned char last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), x);
  return ByTables(p, n, ByTables(last, 16, 0));
}

bool HasProducts() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return has;
}
#endif

}  // namespace

uint64_t ContentHash(const void* data, size_t n, uint64_t h) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
#if defined(ZENTREL_CLMUL)
  // Below a few blocks the tables are as fast.
  if (n >= 64 && HasProducts()) return ByProducts(p, n, h);
#endif
  return ByTables(p, n, h);
}
