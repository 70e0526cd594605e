#include "tests/engine/links.h"

#include "tests/support/test_support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace ztest {

namespace {

#ifdef _WIN32
bool Exists(const CString& path, LinkKind kind) {
  DWORD a = GetFileAttributesW(path);
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  return kind != LinkKind::Folder || (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

#endif

}  // namespace

bool MakeLink(LinkKind kind, const CString& link, const CString& target, std::string& why) {
#ifdef _WIN32
  BOOL made = kind == LinkKind::Hard
                  ? CreateHardLinkW(link, target, nullptr)
                  : CreateSymbolicLinkW(link, target, kind == LinkKind::Folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  if (made && Exists(link, kind)) return true;
  // Wine 8 answers TRUE and makes nothing. Making the link with the host's own ln instead (run
  // through CreateProcessW) left later tests of the same process without their notifications,
  // so such tests are skipped there and run natively.
  why = "the platform made no link, error " + std::to_string(GetLastError());
  return false;
#else
  std::string t = Utf8(target), l = Utf8(link);
  for (auto& c : t)
    if (c == '\\') c = '/';
  for (auto& c : l)
    if (c == '\\') c = '/';
  if ((kind == LinkKind::Hard ? ::link(t.c_str(), l.c_str()) : symlink(t.c_str(), l.c_str())) == 0) return true;
  why = "no link made";
  return false;
#endif
}

}  // namespace ztest
