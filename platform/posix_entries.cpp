// Folder entries: enumerating a folder, attributes, and the changes to a folder's entries (create,
// remove, delete, move, replace, hard link), each keeping the cached listing current.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "platform/posix_text.h"

using namespace zplat::posix;

namespace zplat::posix {

// A mode counts as read-only only when no write bit is set for owner, group or others: 0444 is
// read-only, while 0644 and 0464 are not.
bool IsReadOnlyMode(mode_t m) { return (m & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Takes an lstat result, so a symbolic link is reported with the reparse-point bit plus the
// folder, archive and read-only bits of whatever it points to, read through a second, following
// stat.
DWORD AttributesOf(const std::string& p, const struct stat& lst) {
  DWORD a = 0;
  struct stat st = lst;
  if (S_ISLNK(lst.st_mode)) {
    a |= FILE_ATTRIBUTE_REPARSE_POINT;
    // A link whose target cannot be stat'ed reports only the reparse-point bit.
    if (stat(p.c_str(), &st) != 0) return a;
  }
  if (S_ISDIR(st.st_mode))
    a |= FILE_ATTRIBUTE_DIRECTORY;
  else
    a |= FILE_ATTRIBUTE_ARCHIVE;
  if (IsReadOnlyMode(st.st_mode)) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

}  // namespace zplat::posix

namespace {

// A null dir marks a handle from the single-entry, no-wildcard lookup, which has nothing more to
// return; glob is folded by FoldCase so it compares against folded names.
struct FindState {
  DIR* dir;
  std::string folder;
  std::u16string glob;  // folded
};

// Backtracking match: star remembers the last '*' seen and mark the spot in s it began covering.
// On a mismatch the '*' takes one more character and matching resumes after it. For "a*c" against
// "abc", 'a' matches, '*' records mark at 'b', 'c' fails against 'b', then '*' covers 'b' and 'c'
// matches 'c'.
bool GlobMatch(const char16_t* g, const char16_t* s) {
  // Iterative '*' and '?' matching, both texts already folded.
  const char16_t* star = nullptr;
  const char16_t* mark = nullptr;
  while (*s) {
    if (*g == u'?' || *g == *s) {
      ++g;
      ++s;
    } else if (*g == u'*') {
      star = g++;
      mark = s;
    } else if (star) {
      g = star + 1;
      s = ++mark;
    } else {
      return false;
    }
  }
  while (*g == u'*') ++g;
  // Once s is used up, only trailing '*'s may remain in the pattern, each matching nothing.
  return *g == 0;
}

// Reads entries until one passes the name filters, fills data and returns true; returns false at
// the end of the folder or for a single-entry handle.
bool NextMatch(FindState* f, WIN32_FIND_DATAW* data) {
  if (!f->dir) return false;
  while (struct dirent* e = readdir(f->dir)) {
    std::u16string name = zplat::Utf8ToUtf16Path(e->d_name);
    // Names of MAX_PATH UTF-16 units or more are skipped, because cFileName must also hold the
    // terminator.
    if (name.size() >= MAX_PATH) continue;
    // A bare "*" pattern matches everything, so folding and matching are skipped for it.
    if (!(f->glob.size() == 1 && f->glob[0] == u'*') &&
        !GlobMatch(f->glob.c_str(), zplat::FoldCase(name).c_str()))
      continue;
    memset(data, 0, sizeof *data);
    // The entry's kind comes with the listing: a walk over a big tree needs no stat for plain
    // files and folders. Enumeration reports the folder and link attributes, which is what a
    // walk looks at; GetFileAttributesW gives the rest (read-only) of one entry.
    if (e->d_type == DT_REG || e->d_type == DT_DIR) {
      // On this path the size stays zero and no read-only bit is set.
      data->dwFileAttributes = e->d_type == DT_DIR ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
      memcpy(data->cFileName, name.c_str(), (name.size() + 1) * sizeof(char16_t));
      return true;
    }
    // Anything else (a link, or a file system that does not say) is looked at: one stat relative
    // to the open folder, and for a link a second one at what it points to.
    struct stat lst;
    if (fstatat(dirfd(f->dir), e->d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0) {
      struct stat st = lst;
      DWORD a = 0;
      if (S_ISLNK(lst.st_mode)) {
        a |= FILE_ATTRIBUTE_REPARSE_POINT;
        // For a dangling link the link's own stat is kept, so it is reported as a file with the
        // link's size.
        if (fstatat(dirfd(f->dir), e->d_name, &st, 0) != 0) st = lst;
      }
      a |= S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
      // The read-only bit is left off while st still describes the link itself.
      if (IsReadOnlyMode(st.st_mode) && !S_ISLNK(st.st_mode)) a |= FILE_ATTRIBUTE_READONLY;
      data->dwFileAttributes = a;
      if (!S_ISDIR(st.st_mode)) {
        data->nFileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
        data->nFileSizeLow = DWORD(st.st_size);
      }
    } else {
      // If the entry cannot be stat'ed (for example, it was removed meanwhile), it is still
      // listed, as a plain file with size zero.
      data->dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    }
    memcpy(data->cFileName, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    return true;
  }
  return false;
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
  std::u16string text(pattern ? pattern : u"");
  // An empty or null pattern takes the folder path below, not this one.
  if (!text.empty() && text.find_first_of(u"*?") == std::u16string::npos) {
    // No wildcard: the one entry of that name, as the folder spells it.
    std::string p = Resolve(pattern);
    std::string real = LastOf(p);
    struct stat lst;
    // An empty last name or a failed lstat both report file-not-found.
    if (real.empty() || lstat(p.c_str(), &lst) != 0) {
      Fail(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    std::u16string name = zplat::Utf8ToUtf16Path(real);
    if (name.size() >= MAX_PATH) {
      Fail(ERROR_FILENAME_EXCED_RANGE);
      return INVALID_HANDLE_VALUE;
    }
    memset(data, 0, sizeof *data);
    data->dwFileAttributes = AttributesOf(p, lst);
    if (!S_ISDIR(lst.st_mode)) {
      data->nFileSizeHigh = DWORD(uint64_t(lst.st_size) >> 32);
      data->nFileSizeLow = DWORD(lst.st_size);
    }
    memcpy(data->cFileName, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    // The handle carries no open folder, so a later FindNextFileW reports no more files.
    return new FindState{nullptr, ParentOf(p), u""};
  }
  std::string spelled = ToNativeSpelling(pattern);
  size_t slash = spelled.find_last_of('/');
  std::string folderSpelled = slash == std::string::npos ? "." : spelled.substr(0, slash + 1);
  std::u16string glob = zplat::Utf8ToUtf16Path(
      slash == std::string::npos ? spelled : spelled.substr(slash + 1));
  std::u16string wfolder = zplat::Utf8ToUtf16Path(folderSpelled);
  // The folder part goes back to UTF-16 so it is resolved like any other path given to these
  // calls.
  std::string folder = Resolve(wfolder.c_str());
  DIR* d = opendir(folder.c_str());
  if (!d) {
    FailErrno();
    return INVALID_HANDLE_VALUE;
  }
  auto* f = new FindState{d, folder, zplat::FoldCase(glob)};
  // A folder with no matching entry yields no handle: the folder is closed, the state is freed and
  // file-not-found is reported.
  if (!NextMatch(f, data)) {
    closedir(d);
    delete f;
    Fail(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return f;
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) {
  if (!find || find == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
  if (!NextMatch(static_cast<FindState*>(find), data)) return Fail(18 /* no more files */);
  return TRUE;
}

// Frees any handle from FindFirstFileW and closes its folder when it has one.
BOOL FindClose(HANDLE find) {
  if (!find || find == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
  auto* f = static_cast<FindState*>(find);
  if (f->dir) closedir(f->dir);
  delete f;
  return TRUE;
}

// Uses lstat, so a link reports the reparse-point bit together with its target's attributes.
DWORD GetFileAttributesW(LPCWSTR path) {
  std::string p = Resolve(path);
  struct stat lst;
  if (p.empty() || lstat(p.c_str(), &lst) != 0) {
    FailErrno();
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(p, lst);
}

// Only the read-only bit of attributes is applied. stat follows links, so the mode of the link's
// target is changed.
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
  CallPoint();
  std::string p = Resolve(path);
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return FailErrno();
  // Keeps the permission and special bits. Setting read-only clears all write bits (0664 becomes
  // 0444). Clearing it adds only owner write, and only when no write bit was set (0444 becomes
  // 0644).
  mode_t m = st.st_mode & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY)
    m &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
  else if (IsReadOnlyMode(m))
    m |= S_IWUSR;
  if (chmod(p.c_str(), m) != 0) return FailErrno();
  return TRUE;
}

namespace {
// Strips trailing slashes but never the lone root: "a/b//" becomes "a/b" and "/" stays "/".
std::string WithoutTrailingSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}
}  // namespace

BOOL CreateDirectoryW(LPCWSTR path, void*) {
  CallPoint();
  // Held from the listing check to the listing update, so no other change guarded by this mutex
  // falls between them.
  std::lock_guard<std::mutex> change(g_changeMutex);
  std::string p = ResolveNew(path);
  // An existing entry of that name, folder or file, fails before mkdir is tried.
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return Fail(ERROR_ALREADY_EXISTS);
  // Sampled before mkdir so it reflects the folder as it was before this change.
  const bool current = ListingCurrent(ParentOf(p));
  if (mkdir(p.c_str(), 0777) != 0) return FailErrno();
  // As every call here passes them, the third argument is the name leaving the folder and the
  // fourth the name arriving.
  ListingFollows(ParentOf(p), current, "", LastOf(p));
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  CallPoint();
  std::lock_guard<std::mutex> change(g_changeMutex);
  // Trailing slashes are stripped so the parent and last name come from the folder's own name.
  std::string p = WithoutTrailingSlash(Resolve(path));
  const bool current = ListingCurrent(ParentOf(p));
  if (rmdir(p.c_str()) != 0) return FailErrno();
  ListingFollows(ParentOf(p), current, LastOf(p), "");
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
  CallPoint();
  std::lock_guard<std::mutex> change(g_changeMutex);
  std::string p = Resolve(path);
  struct stat st;
  // Folders are refused with access-denied. lstat means a link to a folder is removed as a link,
  // and a failed lstat leaves the error to unlink.
  if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  const bool current = ListingCurrent(ParentOf(p));
  if (unlink(p.c_str()) != 0) return FailErrno();
  ListingFollows(ParentOf(p), current, LastOf(p), "");
  return TRUE;
}

// Without flags, an existing target is an error.
BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveFileExW(from, to, 0); }

static BOOL MoveEntry(LPCWSTR from, LPCWSTR to, DWORD flags);

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  CallPoint();
  std::lock_guard<std::mutex> change(g_changeMutex);
  const std::string src = WithoutTrailingSlash(Resolve(from)), dst = ResolveNew(to);
  const std::string srcDir = ParentOf(src), dstDir = ParentOf(dst);
  const bool same = srcDir == dstDir;
  // Both folders are sampled before the move. A move within one folder is passed to the listing as
  // a single update that both removes and adds a name.
  const bool srcCurrent = ListingCurrent(srcDir), dstCurrent = same ? srcCurrent : ListingCurrent(dstDir);
  // A failed move leaves both listings untouched.
  if (!MoveEntry(from, to, flags)) return FALSE;
  ListingFollows(srcDir, srcCurrent, LastOf(src), same ? LastOf(dst) : "");
  if (!same) ListingFollows(dstDir, dstCurrent, "", LastOf(dst));
  return TRUE;
}

static BOOL MoveEntry(LPCWSTR from, LPCWSTR to, DWORD flags) {
  std::string src = Resolve(from);
  struct stat sst;
  if (lstat(src.c_str(), &sst) != 0) return FailErrno();
  std::string dst = ResolveNew(to);
  // The target may already exist under another letter case; Windows treats it as the same name.
  std::string existing = Resolve(to);
  struct stat dst_st;
  bool exists = lstat(existing.c_str(), &dst_st) == 0;
  // Same inode and device means the target name already names the source.
  bool sameEntry = exists && dst_st.st_ino == sst.st_ino && dst_st.st_dev == sst.st_dev;
  // Replacing is allowed only with the flag, and only over a writable non-folder on the same
  // volume; rename then swaps in the source under the spelling already on disk.
  if (exists && !sameEntry) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(dst_st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (IsReadOnlyMode(dst_st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (VolumeOf(src) != VolumeOf(existing)) return Fail(ERROR_NOT_SAME_DEVICE);
    if (rename(src.c_str(), existing.c_str()) != 0) return FailErrno();
    return TRUE;
  }
  if (!exists && VolumeOf(src) != VolumeOf(dst)) return Fail(ERROR_NOT_SAME_DEVICE);
  if (sameEntry && existing == dst) return TRUE;
  if (sameEntry) {
    // A change of letter case only: the one entry takes the new spelling.
    if (rename(src.c_str(), dst.c_str()) != 0) return FailErrno();
    return TRUE;
  }
  // RENAME_NOREPLACE fails with EEXIST rather than overwriting a target created since the check
  // above.
  if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
  // EINVAL or ENOSYS means the flag is unsupported here; any other error is reported as is.
  if (errno != EINVAL && errno != ENOSYS) return FailErrno();
  // File systems without the no-replace rename: a hard link fails on an existing target.
  if (S_ISDIR(sst.st_mode)) return FailErrno();
  // link fails on an existing target, so link then unlink moves the file without overwriting.
  if (link(src.c_str(), dst.c_str()) != 0) return FailErrno();
  unlink(src.c_str());
  return TRUE;
}

// The replacement takes the target's name and permission bits; backup, if given, becomes a second
// hard link to the old file. The flags and the two pointers are not used.
BOOL ReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD, void*, void*) {
  CallPoint();
  std::lock_guard<std::mutex> change(g_changeMutex);
  std::string target = Resolve(replaced);
  std::string source = Resolve(replacement);
  struct stat tst, sst;
  if (stat(target.c_str(), &tst) != 0) return FailErrno();
  if (S_ISDIR(tst.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (lstat(source.c_str(), &sst) != 0) return FailErrno();
  // Copies the target's permission bits onto the replacement before it takes the name; a failure
  // here does not stop the replace.
  chmod(source.c_str(), tst.st_mode & 07777);
  const std::string srcDir = ParentOf(source), dstDir = ParentOf(target);
  // When both are in one folder dstCurrent is never read, so the second check is skipped.
  const bool srcCurrent = ListingCurrent(srcDir), dstCurrent = srcDir == dstDir || ListingCurrent(dstDir);
  if (backup && *backup) {
    // The old file gets its second name first and loses the first one in the same step the new
    // file takes it, so a program killed at any moment leaves the name with old or new content.
    const std::string keep = ResolveNew(backup), keepDir = ParentOf(keep);
    const bool keepCurrent = keepDir == dstDir ? dstCurrent : ListingCurrent(keepDir);
    // The old file keeps its second name only on its own volume.
    if (VolumeOf(keep) != VolumeOf(target) || VolumeOf(source) != VolumeOf(target))
      return Fail(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
    // Any earlier backup is removed first, since link fails on an existing name.
    unlink(keep.c_str());
    if (link(target.c_str(), keep.c_str()) != 0) {
      // Nothing moved: both keep their names.
      return errno == EXDEV ? Fail(ERROR_UNABLE_TO_MOVE_REPLACEMENT) : FailErrno();
    }
    // The backup folder is updated at once, since the new link stays even if the rename below
    // fails.
    ListingFollows(keepDir, keepCurrent, "", LastOf(keep));
    // Sampled again after the link, which may have changed the source or target folder.
    const bool srcNow = ListingCurrent(srcDir), dstNow = srcDir == dstDir ? srcNow : ListingCurrent(dstDir);
    if (rename(source.c_str(), target.c_str()) != 0) {
      // On failure the backup link is removed and the target keeps its old content.
      unlink(keep.c_str());
      return Fail(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
    }
    ListingFollows(srcDir, srcNow, LastOf(source), srcDir == dstDir ? LastOf(target) : "");
    if (srcDir != dstDir) ListingFollows(dstDir, dstNow, "", LastOf(target));
    return TRUE;
  }
  if (rename(source.c_str(), target.c_str()) != 0) return FailErrno();
  ListingFollows(srcDir, srcCurrent, LastOf(source), "");
  // The target's name existed already, so no name arrives in its folder.
  if (srcDir != dstDir) ListingFollows(dstDir, dstCurrent, "", "");
  return TRUE;
}

// The new name comes first and the existing file second; both must be on one volume.
BOOL CreateHardLinkW(LPCWSTR newName, LPCWSTR existing, void*) {
  CallPoint();
  std::lock_guard<std::mutex> change(g_changeMutex);
  const std::string from = Resolve(existing), to = ResolveNew(newName);
  if (VolumeOf(from) != VolumeOf(to)) return Fail(ERROR_NOT_SAME_DEVICE);
  const bool current = ListingCurrent(ParentOf(to));
  if (link(from.c_str(), to.c_str()) != 0) return FailErrno();
  ListingFollows(ParentOf(to), current, "", LastOf(to));
  return TRUE;
}

// stat follows links, so a dangling link counts as absent, unlike in GetFileAttributesW; an empty
// resolved path is absent too.
BOOL PathFileExistsW(LPCWSTR path) {
  std::string p = Resolve(path);
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0;
}
