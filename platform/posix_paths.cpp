// Windows path text to the kernel's path: drive letters mapped to folders, backslashes to slashes,
// and each name found in its folder whatever its letter case, as the Windows file system finds it.
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "platform/posix_text.h"

namespace {

std::mutex g_driveMutex;
std::map<char16_t, std::string> g_drives;

}  // namespace

namespace zplat::posix {

// Windows path text to the byte path the kernel sees, before any case matching.
std::string ToNativeSpelling(LPCWSTR path) {
  std::u16string p(path ? path : u"");
  std::string prefix;
  if (p.size() >= 2 && p[1] == u':') {
    char16_t letter = p[0] >= u'a' && p[0] <= u'z' ? char16_t(p[0] - 32) : p[0];
    std::lock_guard<std::mutex> lock(g_driveMutex);
    auto it = g_drives.find(letter);
    if (it != g_drives.end()) {
      prefix = it->second;
      p = p.substr(2);
      if (p.empty()) p = u"/";
    }
  }
  for (auto& c : p)
    if (c == u'\\') c = u'/';
  return prefix + zplat::Utf16ToUtf8Path(p);
}

// Resolves every component of the path that does not exist as spelled to the entry of that
// folder whose name differs only in letter case. Components that match nothing stay as given,
// so the result also serves to create a new entry.
// `seen`, when given, gets what the path's own entry is when it exists as spelled and is no
// link, and `*known` says whether it did: the caller need not ask for it again.
std::string Resolve(LPCWSTR path, struct stat* seen, bool* known) {
  if (known) *known = false;
  std::string spelled = ToNativeSpelling(path);
  struct stat st;
  if (spelled.empty()) return spelled;
  if (lstat(spelled.c_str(), &st) == 0) {
    if (seen && known && !S_ISLNK(st.st_mode)) {
      *seen = st;
      *known = true;
    }
    return spelled;
  }
  // Most often only the last name is missing (a new file) or spelled otherwise: one lookup in a
  // folder that exists as spelled.
  size_t slash = spelled.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && slash + 1 < spelled.size()) {
    std::string parent = spelled.substr(0, slash);
    std::string last = spelled.substr(slash + 1);
    if (last != "." && last != ".." && stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::string real = FindFolded(parent, last);
      return parent + "/" + (real.empty() ? last : real);
    }
  }
  std::string out;
  size_t pos = 0;
  if (spelled[0] == '/') {
    out = "/";
    pos = 1;
  }
  bool missing = false;
  while (pos <= spelled.size()) {
    size_t next = spelled.find('/', pos);
    if (next == std::string::npos) next = spelled.size();
    std::string comp = spelled.substr(pos, next - pos);
    pos = next + 1;
    if (comp.empty()) {
      if (next < spelled.size() && !out.empty() && out.back() != '/') out += '/';
      continue;
    }
    std::string candidate = out + (out.empty() || out.back() == '/' ? "" : "/") + comp;
    if (!missing && comp != "." && comp != ".." && lstat(candidate.c_str(), &st) != 0) {
      std::string dir = out.empty() ? "." : out;
      if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      std::string real = FindFolded(dir, comp);
      if (real.empty())
        missing = true;
      else
        candidate = out + (out.empty() || out.back() == '/' ? "" : "/") + real;
    }
    out = candidate;
    if (next == spelled.size()) break;
  }
  if (spelled.back() == '/' && (out.empty() || out.back() != '/')) out += '/';
  return out;
}

std::string ParentOf(const std::string& p) {
  size_t s = p.find_last_of('/');
  if (s == std::string::npos) return ".";
  if (s == 0) return "/";
  return p.substr(0, s);
}

std::string LastOf(const std::string& p) {
  size_t s = p.find_last_of('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

// A target of a new name: its folder resolved, its own name as given.
std::string ResolveNew(LPCWSTR path) {
  std::string spelled = ToNativeSpelling(path);
  while (spelled.size() > 1 && spelled.back() == '/') spelled.pop_back();
  std::string name = LastOf(spelled);
  std::string parent = spelled.find('/') == std::string::npos ? "" : ParentOf(spelled);
  if (parent.empty()) return name;
  std::u16string wparent = zplat::Utf8ToUtf16Path(parent);
  std::string rp = Resolve(wparent.c_str());
  return (rp == "/" ? "/" : rp + "/") + name;
}

char16_t VolumeOf(const std::string& native) {
  std::lock_guard<std::mutex> lock(g_driveMutex);
  char16_t best = 0;
  size_t longest = 0;
  for (const auto& [letter, folder] : g_drives) {
    const size_t n = folder.size();
    if (n > longest && native.compare(0, n, folder) == 0 && (native.size() == n || native[n] == '/')) {
      best = letter;
      longest = n;
    }
  }
  return best;
}

}  // namespace zplat::posix

void PosixMapDrive(WCHAR letter, const char* folder) {
  std::lock_guard<std::mutex> lock(g_driveMutex);
  if (letter >= u'a' && letter <= u'z') letter = WCHAR(letter - 32);
  if (folder)
    g_drives[letter] = folder;
  else
    g_drives.erase(letter);
}
