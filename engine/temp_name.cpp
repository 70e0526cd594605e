#include "engine/temp_name.h"

#include <atomic>

namespace {

const WCHAR kPrefix[] = {'~', 'z', 't', 0};
const WCHAR kSuffix[] = {'.', 't', 'm', 'p', 0};

std::atomic<unsigned> g_tempCounter{0};

bool IsHexDigit(WCHAR c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Process and counter mixed, so two instances of the program rarely try the same name; the
// caller's check settles the rest.
unsigned Seed() { return unsigned(GetCurrentProcessId()) * 2654435761u; }

const unsigned kNameMask = 0xFFFFFFu;

}  // namespace

CString NextTempPathBeside(const CString& path) {
  int slash = path.ReverseFind(WCHAR('\\'));
  CString folder = slash >= 0 ? path.Left(slash + 1) : CString();
  CString name;
  name.Format(_T("%s%X%s"), kPrefix, (Seed() + ++g_tempCounter) & kNameMask, kSuffix);
  return folder + name;
}

void TempNameMark(unsigned& seed, unsigned& counter) {
  seed = Seed();
  counter = g_tempCounter.load();
}

bool IsTempNameFrom(LPCWSTR name, unsigned seed, unsigned counter, unsigned span) {
  if (!IsTempName(name)) return false;
  unsigned v = 0;
  for (int i = 3; name[i] != '.'; ++i) {
    const WCHAR c = name[i];
    v = v * 16 + unsigned(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  // The n-th name after `counter` has the value seed + counter + n.
  const unsigned n = (v - seed - counter) & kNameMask;
  return n >= 1 && n <= span;
}

CString TempPathBeside(const CString& path) {
  for (;;) {
    CString candidate = NextTempPathBeside(path);
    if (GetFileAttributesW(candidate) == INVALID_FILE_ATTRIBUTES) return candidate;
  }
}

bool IsTempName(LPCWSTR name) {
  if (!name) return false;
  int n = lstrlenW(name);
  // "~zt", one to eight hex digits, ".tmp"; letter case ignored, as the file system does.
  if (n < 3 + 1 + 4 || n > 3 + 8 + 4) return false;
  if (StrCmpNIW(name, kPrefix, 3) != 0 || StrCmpNIW(name + n - 4, kSuffix, 4) != 0) return false;
  for (int i = 3; i < n - 4; ++i)
    if (!IsHexDigit(name[i])) return false;
  return true;
}
