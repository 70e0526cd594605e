// The cached folder listings behind case-insensitive lookups, and their upkeep as this process
// changes a folder's entries.
#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "platform/posix_text.h"

namespace {

// The directory listings that case-insensitive lookups need, kept while the folder is unchanged
// so that a run over many capitalised names in one folder reads that folder once.
struct FolderNames {
  struct timespec mtime;
  ino_t inode;
  std::map<std::u16string, std::string> byFold;
};
std::mutex g_cacheMutex;
std::map<std::string, FolderNames> g_cache;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

namespace zplat::posix {

// The real name in folder `dir` of the entry spelled `name` up to letter case, or "" if none.
std::string FindFolded(const std::string& dir, const std::string& name) {
  struct stat st;
  if (stat(dir.empty() ? "/" : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  std::u16string key = zplat::FoldCase(zplat::Utf8ToUtf16Path(name));
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  auto it = g_cache.find(dir);
  if (it == g_cache.end() || !SameTime(it->second.mtime, st.st_mtim) ||
      it->second.inode != st.st_ino) {
    DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
    if (!d) return "";
    if (g_cache.size() > 64) g_cache.clear();
    FolderNames names{st.st_mtim, st.st_ino, {}};
    while (struct dirent* e = readdir(d)) {
      std::string n(e->d_name);
      if (n == "." || n == "..") continue;
      names.byFold.emplace(zplat::FoldCase(zplat::Utf8ToUtf16Path(n)), n);
    }
    closedir(d);
    it = g_cache.insert_or_assign(dir, std::move(names)).first;
  }
  auto hit = it->second.byFold.find(key);
  return hit == it->second.byFold.end() ? "" : hit->second;
}

// Changes this process makes to a folder's entries keep its cached listing current instead of
// making the next lookup read the folder again: without that, a run that creates, swaps or
// renames one file after another in a folder of many thousand re-reads it at every step. One
// change at a time, so that "current before" and "the change" cannot interleave across threads.
std::mutex g_changeMutex;

bool ListingCurrent(const std::string& dir) {
  struct stat st;
  if (stat(dir.empty() ? "/" : dir.c_str(), &st) != 0) return false;
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  auto it = g_cache.find(dir);
  return it != g_cache.end() && SameTime(it->second.mtime, st.st_mtim) && it->second.inode == st.st_ino;
}

// After a change made while the listing of `dir` was current: takes `removed` out of it and puts
// `added` in (either may be empty), and marks it current again.
void ListingFollows(const std::string& dir, bool wasCurrent, const std::string& removed, const std::string& added) {
  if (!wasCurrent) return;
  struct stat st;
  bool ok = stat(dir.empty() ? "/" : dir.c_str(), &st) == 0;
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  auto it = g_cache.find(dir);
  if (it == g_cache.end()) return;
  if (!ok) {
    g_cache.erase(it);
    return;
  }
  auto& byFold = it->second.byFold;
  if (!removed.empty()) {
    auto hit = byFold.find(zplat::FoldCase(zplat::Utf8ToUtf16Path(removed)));
    if (hit != byFold.end() && hit->second == removed) byFold.erase(hit);
  }
  if (!added.empty()) byFold.emplace(zplat::FoldCase(zplat::Utf8ToUtf16Path(added)), added);
  it->second.mtime = st.st_mtim;
  it->second.inode = st.st_ino;
}

}  // namespace zplat::posix
