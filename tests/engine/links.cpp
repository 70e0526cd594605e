#include "tests/engine/links.h"

#include "tests/support/test_support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace ztest {

namespace {

#ifdef _WIN32
// Wine gives the host's name of a path; the result is freed with HeapFree.
typedef char*(__cdecl* UnixNameOf)(LPCWSTR);

UnixNameOf WineUnixName() {
  HMODULE k = GetModuleHandleW(L"kernel32");
  return k ? reinterpret_cast<UnixNameOf>(reinterpret_cast<void*>(GetProcAddress(k, "wine_get_unix_file_name")))
           : nullptr;
}

std::string HostPath(const CString& path, std::string& why) {
  UnixNameOf unixName = WineUnixName();
  if (!unixName) {
    why = "not under Wine: no host to ask";
    return "";
  }
  char* p = unixName(path);
  if (!p) {
    why = "Wine gives no host name for " + Utf8(path);
    return "";
  }
  std::string out(p);
  HeapFree(GetProcessHeap(), 0, p);
  return out;
}

#if defined(__i386__)
// A Linux system call from a Windows program under Wine, which runs as a Linux process: the
// kernel answers int 0x80 itself. Returns the result or -errno.
long LinuxCall(long number, long a, long b, long c) {
  long result;
  __asm__ volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c) : "memory");
  return result;
}
const long kLinuxSymlink = 83, kLinuxReadlink = 85;  // the i386 numbers
#endif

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

bool MakeHostFileLink(const CString& link, const std::string& target, std::string& why) {
#ifdef _WIN32
#if defined(__i386__)
  const std::string host = HostPath(link, why);
  if (host.empty()) return false;
  const long r = LinuxCall(kLinuxSymlink, long(target.c_str()), long(host.c_str()), 0);
  if (r == 0) return true;
  why = "the host made no link, errno " + std::to_string(-r);
  return false;
#else
  (void)link;
  (void)target;
  why = "a host link is made only by the 32-bit build under Wine";
  return false;
#endif
#else
  std::string l = Utf8(link);
  for (auto& c : l)
    if (c == '\\') c = '/';
  if (symlink(target.c_str(), l.c_str()) == 0) return true;
  why = "no link made";
  return false;
#endif
}

std::string HostLinkText(const CString& path, std::string& why) {
  char buf[4096];
  long n = -1;
#ifdef _WIN32
#if defined(__i386__)
  const std::string host = HostPath(path, why);
  if (host.empty()) return "";
  n = LinuxCall(kLinuxReadlink, long(host.c_str()), long(buf), long(sizeof buf));
#else
  (void)path;
  why = "the host is asked only by the 32-bit build under Wine";
#endif
#else
  std::string p = Utf8(path);
  for (auto& c : p)
    if (c == '\\') c = '/';
  n = long(readlink(p.c_str(), buf, sizeof buf));
#endif
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

}  // namespace ztest
