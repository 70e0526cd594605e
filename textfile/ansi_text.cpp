#include "textfile/ansi_text.h"

#include <cstring>
#include <vector>

#include "framework/per_thread.h"
#include "textfile/utf8.h"

namespace {

bool HasEscapeUnit(const WCHAR* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (IsEscapeUnit(s[i])) return true;
  return false;
}

bool HasUnit(const WCHAR* s, size_t n, WCHAR unit) {
  for (size_t i = 0; i < n; ++i)
    if (s[i] == unit) return true;
  return false;
}

void EncodeSegment(const WCHAR* s, size_t n, std::string& out) {
  if (!n) return;
  int need = WideCharToMultiByte(CP_THREAD_ACP, 0, s, int(n), nullptr, 0, nullptr, nullptr);
  if (need <= 0) return;
  size_t base = out.size();
  out.resize(base + size_t(need));
  int got = WideCharToMultiByte(CP_THREAD_ACP, 0, s, int(n), &out[base], need, nullptr, nullptr);
  out.resize(base + size_t(got > 0 ? got : 0));
}

// What one character of the code page (a single byte, or a lead byte and the byte after it)
// decodes to, and whether it is taken: only if it re-encodes to exactly its own bytes.
struct CharDecode {
  WCHAR units[2];
  unsigned char count;  // 0: not taken, the bytes escape
  bool known;
};

CharDecode DecodeOne(const BYTE* p, int len) {
  CharDecode d{{0, 0}, 0, true};
  WCHAR w[4];
  int k = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(p), len, w, 4);
  if (k <= 0 || k > 2 || HasEscapeUnit(w, size_t(k))) return d;
  std::string check;
  EncodeSegment(w, size_t(k), check);
  if (check.size() != size_t(len) || memcmp(check.data(), p, size_t(len)) != 0) return d;
  d.units[0] = w[0];
  d.units[1] = k > 1 ? w[1] : 0;
  d.count = (unsigned char)k;
  return d;
}

// Each distinct character is asked of the platform once per thread, so a long line that does
// not decode as a whole costs one table look-up per character, not three conversion calls.
struct CharCache {
  UINT codePage = 0;
  CharDecode single[256];
  std::vector<CharDecode> pairs;  // lead << 8 | trail
  void Prepare() {
    UINT cp = GetACP();
    if (cp == codePage && !pairs.empty()) return;
    codePage = cp;
    for (CharDecode& d : single) d.known = false;
    pairs.assign(65536, CharDecode{{0, 0}, 0, false});
  }
};

// One character at a time: only where the whole line did not come back as itself. Each
// character is taken only if it re-encodes to exactly its own bytes; any other byte escapes.
void DecodeByCharacter(const BYTE* p, size_t n, CString::Buffer& out) {
  CharCache& cache = PerThread<CharCache>();
  cache.Prepare();
  size_t i = 0;
  while (i < n) {
    BYTE b = p[i];
    if (b < 0x80) {
      out += WCHAR(b);
      ++i;
      continue;
    }
    int len = (IsDBCSLeadByteEx(CP_ACP, b) && i + 1 < n) ? 2 : 1;
    CharDecode& d = len == 2 ? cache.pairs[size_t(b) << 8 | p[i + 1]] : cache.single[b];
    if (!d.known) d = DecodeOne(p + i, len);
    if (d.count) {
      out.append(d.units, d.count);
      i += size_t(len);
    } else {
      out += EscapeByte(b);
      ++i;
    }
  }
}

}  // namespace

void AppendAnsiAsUtf16(const BYTE* p, size_t n, CString::Buffer& out) {
  size_t base = out.size();
  size_t ascii = 0;
  while (ascii < n && p[ascii] < 0x80) ++ascii;
  if (ascii == n) {
    // Plain ASCII is the same in every code page we meet: no conversion call at all.
    out.resize(base + n);
    WCHAR* o = &out[0] + base;
    for (size_t i = 0; i < n; ++i) o[i] = p[i];
    return;
  }
  const char* s = reinterpret_cast<const char*>(p);
  int units = MultiByteToWideChar(CP_ACP, 0, s, int(n), nullptr, 0);
  if (units > 0) {
    out.resize(base + size_t(units));
    int got = MultiByteToWideChar(CP_ACP, 0, s, int(n), &out[base], units);
    if (got > 0) {
      out.resize(base + size_t(got));
      // A byte the code page cannot decode comes back as U+FFFD, which no code page character
      // encodes to: such a line goes character by character at once, without first asking the
      // platform to encode every one of those back (slow where each is an error to it).
      if (!HasEscapeUnit(out.data() + base, size_t(got)) && !HasUnit(out.data() + base, size_t(got), 0xFFFD)) {
        std::string back;
        EncodeSegment(out.data() + base, size_t(got), back);
        if (back.size() == n && memcmp(back.data(), p, n) == 0) return;
      }
    }
  }
  out.resize(base);
  DecodeByCharacter(p, n, out);
}

void AppendUtf16AsAnsi(const WCHAR* s, size_t n, std::string& out) {
  size_t i = 0;
  while (i < n) {
    size_t j = i;
    bool ascii = true;
    while (j < n && !IsEscapeUnit(s[j])) {
      if (s[j] >= 0x80) ascii = false;
      ++j;
    }
    if (ascii) {
      for (size_t k = i; k < j; ++k) out += char(s[k]);
    } else {
      EncodeSegment(s + i, j - i, out);
    }
    if (j < n) {
      out += char(s[j] & 0xFF);
      ++j;
    }
    i = j;
  }
}
