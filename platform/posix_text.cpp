// Text in the stand-in: names between UTF-16 and the kernel's UTF-8, letter case folded as Windows
// folds it, code page 936 through iconv, and the string calls of platform.h.
#include "platform/posix_text.h"

#include <errno.h>
#include <iconv.h>
#include <string.h>

#include <string>

#include "platform/platform.h"
#include "platform/posix_internal.h"

using namespace zplat::posix;

namespace zplat {

// A high surrogate followed by a low one is joined first, e.g. D83D DE00 gives 0x1F600, which is
// written as the four bytes F0 9F 98 80. A surrogate without its partner is encoded as three bytes
// of its own value.
std::string Utf16ToUtf8Path(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The lead byte's high bits give the length, 1 to 4, and its remaining bits start the code point;
// each continuation byte then shifts in six more bits. A bad lead byte, a sequence cut off by the
// end of the string, or a continuation byte without the 10 prefix gives one U+FFFD and advances a
// single byte, so decoding resumes at the next byte.
std::u16string Utf8ToUtf16Path(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = s[i];
    uint32_t c;
    size_t n;
    if (b < 0x80) { c = b; n = 1; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; n = 2; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; n = 3; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; n = 4; }
    else { out += u'\xFFFD'; ++i; continue; }
    if (i + n > s.size()) { out += u'\xFFFD'; ++i; continue; }
    bool ok = true;
    for (size_t k = 1; k < n; ++k) {
      unsigned char t = s[i + k];
      if ((t & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (t & 0x3F);
    }
    if (!ok) { out += u'\xFFFD'; ++i; continue; }
    // Code points above the BMP become a surrogate pair: 0x1F600 - 0x10000 = 0xF600, high unit
    // 0xD800 + 0x3D = 0xD83D, low unit 0xDC00 + 0x200 = 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
    i += n;
  }
  return out;
}

// Maps one UTF-16 unit to its capital for a fixed set of ranges and returns any other unit
// unchanged. Surrogates pass through alone, so callers compare folded units one by one to match
// without regard to case.
char16_t FoldUnit(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
  // Latin-1 small letters sit 32 above their capitals; 0xF7, which lies inside that range, is left
  // alone.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);  // Latin-1
  // 0xFF has its capital outside Latin-1, at 0x178.
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {  // Latin Extended-A pairs
    // Most Latin Extended-A pairs put the capital on the even code, so an odd unit steps down one
    // (0x101 to 0x100). In 0x139–0x148 and 0x179–0x17E the capital is odd, so an even unit steps
    // down instead (0x13A to 0x139).
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : char16_t(c - 1);
    // These four units are returned as they are rather than paired with a neighbour.
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? char16_t(c - 1) : c;
  }
  // Greek small letters sit 32 above their capitals. 0x3C2 is excluded from that shift and folds
  // to 0x3A3, the same capital that 0x3C3 gets.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return char16_t(c - 32);  // Greek
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 32);  // Cyrillic
  // 0x450–0x45F sit 80 above their capitals at 0x400–0x40F, unlike the main Cyrillic block, which
  // is 32 apart.
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 80);
  // Full-width a to z, 0xFF41–0xFF5A, fold to 0xFF21–0xFF3A.
  if (c >= 0xFF41 && c <= 0xFF5A) return char16_t(c - 32);  // full-width Latin
  return c;
}

// Folding keeps the length, so an index into the folded copy points at the same unit in the
// original.
std::u16string FoldCase(const std::u16string& s) {
  std::u16string out(s);
  for (auto& c : out) c = FoldUnit(c);
  return out;
}

}  // namespace zplat

namespace {

// Code page 936 through iconv, one descriptor pair per thread: opening one per call would cost
// more than converting a line.
struct Converters {
  // -1 is iconv_open's failure value, used here to mean not opened yet; the destructor closes only
  // the descriptors that were opened, when the thread ends.
  iconv_t toWide = (iconv_t)-1;
  iconv_t toAnsi = (iconv_t)-1;
  ~Converters() {
    if (toWide != (iconv_t)-1) iconv_close(toWide);
    if (toAnsi != (iconv_t)-1) iconv_close(toAnsi);
  }
};
// Because it is thread_local, each thread opens its own descriptors on first use, and two threads
// never share one descriptor's conversion state.
thread_local Converters t_conv;

// CP_ACP and CP_THREAD_ACP are treated as 936, the value GetACP reports. Any other code page makes
// the conversions fail with ERROR_INVALID_PARAMETER.
bool KnownCodePage(UINT cp) { return cp == CP_ACP || cp == CP_THREAD_ACP || cp == 936; }

}  // namespace

UINT GetACP() { return 936; }

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE byte) {
  if (!KnownCodePage(codePage)) return FALSE;
  // For a known code page, any byte from 0x81 to 0xFE counts as a lead byte.
  return byte >= 0x81 && byte <= 0xFE;
}

// A negative srcLen means the text is null-terminated, and the terminator is converted and counted
// as well. A dstLen of zero asks only for the number of units needed.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
  if (!KnownCodePage(codePage) || !src) return Fail(ERROR_INVALID_PARAMETER), 0;
  size_t inLen = srcLen < 0 ? strlen(src) + 1 : size_t(srcLen);
  if (inLen == 0) return Fail(ERROR_INVALID_PARAMETER), 0;
  if (t_conv.toWide == (iconv_t)-1) t_conv.toWide = iconv_open("UTF-16LE", "CP936");
  // Calling iconv with null arguments resets the shift state an earlier call on this thread may
  // have left.
  iconv(t_conv.toWide, nullptr, nullptr, nullptr, nullptr);
  std::u16string out;
  // Each input byte yields at most one UTF-16 unit, so inLen plus slack usually fits. On E2BIG the
  // buffer doubles and the loop resumes where iconv stopped.
  out.resize(inLen + 4);
  char* in = const_cast<char*>(src);
  size_t inLeft = inLen;
  size_t produced = 0;
  while (inLeft > 0) {
    char* o = reinterpret_cast<char*>(&out[produced]);
    size_t outLeft = (out.size() - produced) * 2;
    size_t r = iconv(t_conv.toWide, &in, &inLeft, &o, &outLeft);
    // outLeft counts bytes, so halving it turns the space left into units.
    produced = out.size() - outLeft / 2;
    if (r != (size_t)-1) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // A byte the code page cannot decode: Windows gives U+FFFD for it (or fails on request).
    if (flags & MB_ERR_INVALID_CHARS) return Fail(ERROR_NO_UNICODE_TRANSLATION), 0;
    // For any other iconv error, the byte at the stop point becomes one U+FFFD. The input then
    // moves past that single byte and the state is reset before the loop goes on.
    if (produced >= out.size()) out.resize(out.size() * 2);
    out[produced++] = u'\xFFFD';
    ++in;
    --inLeft;
    iconv(t_conv.toWide, nullptr, nullptr, nullptr, nullptr);
  }
  if (dstLen == 0) return int(produced);
  // If the result is longer than dstLen, the call fails with error 122 and writes nothing to dst.
  if (int(produced) > dstLen) return Fail(122), 0;
  memcpy(dst, out.data(), produced * sizeof(WCHAR));
  return int(produced);
}

// Lengths are in UTF-16 units, and inLeft counts bytes, two per unit. A negative srcLen measures
// the text with lstrlenW and adds its terminator.
int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, BOOL* usedDefault) {
  if (!KnownCodePage(codePage) || !src) return Fail(ERROR_INVALID_PARAMETER), 0;
  size_t inUnits = srcLen < 0 ? size_t(lstrlenW(src)) + 1 : size_t(srcLen);
  if (usedDefault) *usedDefault = FALSE;
  if (inUnits == 0) return Fail(ERROR_INVALID_PARAMETER), 0;
  if (t_conv.toAnsi == (iconv_t)-1) t_conv.toAnsi = iconv_open("CP936", "UTF-16LE");
  iconv(t_conv.toAnsi, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  // Starts at two bytes per unit plus slack; on E2BIG the buffer doubles and the loop resumes
  // where iconv stopped.
  out.resize(inUnits * 2 + 8);
  char* in = reinterpret_cast<char*>(const_cast<WCHAR*>(src));
  size_t inLeft = inUnits * 2;
  size_t produced = 0;
  // Only the first byte of defaultChar is used; a null or empty defaultChar gives '?'.
  const char fallback = defaultChar && *defaultChar ? *defaultChar : '?';
  while (inLeft > 0) {
    char* o = &out[produced];
    size_t outLeft = out.size() - produced;
    size_t r = iconv(t_conv.toAnsi, &in, &inLeft, &o, &outLeft);
    produced = out.size() - outLeft;
    if (r != (size_t)-1) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // A character the code page lacks (or half a surrogate pair) becomes the default character.
    if (produced >= out.size()) out.resize(out.size() * 2);
    out[produced++] = fallback;
    if (usedDefault) *usedDefault = TRUE;
    char16_t c;
    memcpy(&c, in, 2);
    // A high surrogate followed by a low one counts as one character: four input bytes are skipped
    // for one fallback byte. Any other unit skips two bytes.
    size_t skip = (c >= 0xD800 && c <= 0xDBFF && inLeft >= 4) ? 4 : 2;
    if (skip == 4) {
      char16_t c2;
      memcpy(&c2, in + 2, 2);
      if (!(c2 >= 0xDC00 && c2 <= 0xDFFF)) skip = 2;
    }
    in += skip;
    inLeft -= skip;
    iconv(t_conv.toAnsi, nullptr, nullptr, nullptr, nullptr);
  }
  if (dstLen == 0) return int(produced);
  // If the result is longer than dstLen, the call fails with error 122 and nothing is copied.
  if (int(produced) > dstLen) return Fail(122), 0;
  memcpy(dst, out.data(), produced);
  return int(produced);
}

// A null string counts as length zero.
int lstrlenW(LPCWSTR s) {
  if (!s) return 0;
  const WCHAR* p = s;
  while (*p) ++p;
  return int(p - s);
}

// Null is compared as empty. Units are compared by raw value with no locale, and the result is
// only -1, 0 or 1.
int lstrcmpW(LPCWSTR a, LPCWSTR b) {
  if (!a) a = u"";
  if (!b) b = u"";
  while (*a && *a == *b) ++a, ++b;
  return *a == *b ? 0 : (*a < *b ? -1 : 1);
}

// Tries each position of text in turn and returns the first one where all of find matches; a null
// text, a null find or an empty find gives nullptr.
LPWSTR StrStrW(LPCWSTR text, LPCWSTR find) {
  if (!text || !find || !*find) return nullptr;
  for (const WCHAR* t = text; *t; ++t) {
    const WCHAR* a = t;
    const WCHAR* b = find;
    while (*a && *a == *b) ++a, ++b;
    if (!*b) return const_cast<LPWSTR>(t);
  }
  return nullptr;
}

// Same search as StrStrW, except that both sides go through FoldUnit, so L"ABC" is found in
// L"xabc" at index 1.
LPWSTR StrStrIW(LPCWSTR text, LPCWSTR find) {
  if (!text || !find || !*find) return nullptr;
  for (const WCHAR* t = text; *t; ++t) {
    const WCHAR* a = t;
    const WCHAR* b = find;
    while (*a && zplat::FoldUnit(*a) == zplat::FoldUnit(*b)) ++a, ++b;
    if (!*b) return const_cast<LPWSTR>(t);
  }
  return nullptr;
}

// Compares at most n units and stops at the first difference or at a terminator both share; an n
// of zero or less gives 0. Neither pointer may be null.
int StrCmpNW(LPCWSTR a, LPCWSTR b, int n) {
  for (int i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (!a[i]) return 0;
  }
  return 0;
}

// Each pair of units is compared after FoldUnit, so L"abc" and L"ABD" differ only at the third
// unit and give -1.
int StrCmpNIW(LPCWSTR a, LPCWSTR b, int n) {
  for (int i = 0; i < n; ++i) {
    WCHAR x = zplat::FoldUnit(a[i]);
    WCHAR y = zplat::FoldUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
  return 0;
}
