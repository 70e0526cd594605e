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

// Under Wine: the host's own ln, run on the host paths of both names.
bool MakeOnHost(LinkKind kind, const CString& link, const CString& target, std::string& why) {
  typedef char*(CDECL * UnixName)(LPCWSTR);
  auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return false;
  char* t = unixName(target);
  // The link does not exist yet: its folder's host path, then its name.
  int slash = link.ReverseFind(WCHAR('\\'));
  char* folder = unixName(link.Left(slash));
  if (!t || !folder) {
    why = "no host path";
    return false;
  }
  // Wine hands a host program its words split at spaces, quotes and all: the paths must have none.
  std::string l = std::string(folder) + "/" + Utf8(link.Mid(slash + 1));
  if (std::string(t).find_first_of(" \"'") != std::string::npos || l.find_first_of(" \"'") != std::string::npos) {
    why = "a host path with a space or quote";
    return false;
  }
  std::string cmd = std::string("/bin/ln ") + (kind == LinkKind::Hard ? "" : "-s ") + t + " " + l;
  HeapFree(GetProcessHeap(), 0, t);
  HeapFree(GetProcessHeap(), 0, folder);
  CString wide = Wide(cmd);
  CString::Buffer line(wide.Str());
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    why = "could not run the host's ln";
    return false;
  }
  WaitForSingleObject(pi.hProcess, 20000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (code != 0) why = "the host's ln failed: " + cmd;
  return code == 0;
}
#endif

}  // namespace

bool MakeLink(LinkKind kind, const CString& link, const CString& target, std::string& why) {
#ifdef _WIN32
  BOOL made = kind == LinkKind::Hard
                  ? CreateHardLinkW(link, target, nullptr)
                  : CreateSymbolicLinkW(link, target, kind == LinkKind::Folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  if (made && Exists(link, kind)) return true;
  if (MakeOnHost(kind, link, target, why)) {
    if (Exists(link, kind)) return true;
    why = "the host made a link the platform does not show as one";
  }
  if (why.empty()) why = "the platform made no link, error " + std::to_string(GetLastError());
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
