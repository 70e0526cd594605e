// What a run changes on disk, as the passes report it to whoever keeps the record that lets the
// run be undone. The passes know only this face of it.
#pragma once

#include <cstdint>

#include "framework/cstring.h"

class CChangeJournal {
 public:
  virtual ~CChangeJournal() = default;

  // Before new content is put in place of `path`: a path (in the journal's keeping) where the
  // file's old content is to be kept. Empty when it cannot be kept; the file is then changed all
  // the same and the journal remembers that it cannot be undone.
  virtual CString ContentBackupPath(const CString& path) = 0;
  // The new content is in place of `path`, and its old content is at `backup` (moved or copied
  // there by the write-back). `newSize` and `newHash` (ContentHash of the bytes written) let an
  // undo tell whether the file is still as the run left it.
  virtual void ContentReplaced(const CString& path, const CString& backup, uint64_t newSize,
                               uint64_t newHash) = 0;
  // The old content of `path` could not be kept (backup failed); its change cannot be undone.
  virtual void ContentNotKept(const CString& path) = 0;
  // An entry was renamed from `from` to `to` (full paths), in the order the run did it.
  virtual void Renamed(const CString& from, const CString& to) = 0;
};

// The hash the journal compares contents by: the CRC-64 register (polynomial of XZ, all ones
// at the start, no final inversion), fed in pieces of any size with the same result. Eight
// bytes a step through tables, several times faster than a byte-serial multiply; any change
// of a few bytes, and all but 2^-64 of the rest, changes it.
namespace content_hash_detail {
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
inline const Tables& Get() {
  static const Tables tables;
  return tables;
}
}  // namespace content_hash_detail

inline uint64_t ContentHash(const void* data, size_t n, uint64_t h = ~0ull) {
  const auto& t = content_hash_detail::Get().t;
  const unsigned char* p = static_cast<const unsigned char*>(data);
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
