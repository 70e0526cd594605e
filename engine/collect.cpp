#include "engine/collect.h"

#include <deque>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/batch_job.h"
#include "engine/temp_name.h"

namespace {

struct Entry {
  CString name;
  DWORD attributes;
};

struct Frame {
  CString path;
  // The same folder as its listings spell it: where the platform matches names by their exact
  // spelling first, a folder is found at once under this name.
  CString spelled;
  std::vector<Entry> entries;
  size_t next = 0;
  bool childDone = false;  // the entry at `next` has had its sub-folder walked
};

bool IsDotEntry(const CString& name) { return lstrcmpW(name, _T(".")) == 0 || lstrcmpW(name, _T("..")) == 0; }

CString Lowered(const CString& s) {
  CString out(s);
  out.MakeLower();
  return out;
}

// Reads a whole folder before any of it is used, so that a walk holds no open enumeration per
// level: a deep tree then costs memory for its names, not one handle per level.
bool ReadFolder(const CString& folder, std::vector<Entry>& out) {
  if (folder.GetLength() < 2) return false;
  CString pattern(folder);
  if (pattern.GetLength() != 3 && pattern[pattern.GetLength() - 1] != WCHAR('\\')) pattern += WCHAR('\\');
  pattern += WCHAR('*');
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(pattern, &fd);
  if (h == INVALID_HANDLE_VALUE) return false;
  do out.push_back(Entry{CString(fd.cFileName), fd.dwFileAttributes});
  while (FindNextFileW(h, &fd));
  FindClose(h);
  return true;
}

bool IsSubFolder(const Entry& e) { return (e.attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsDotEntry(e.name); }

bool IsLink(const Entry& e) { return (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// A real folder, whatever path or link leads to it: the volume and the file index the file
// system gives the folder itself (a link is opened through to its target).
struct FolderId {
  DWORD volume, high, low;
  bool operator<(const FolderId& o) const { return std::tie(volume, high, low) < std::tie(o.volume, o.high, o.low); }
};

bool QueryFolderId(const CString& path, FolderId& id) {
  HANDLE h = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) != FALSE;
  CloseHandle(h);
  if (ok) id = FolderId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return ok;
}

// The real folders one walk has entered. The folders that hold the walk's own folder count as
// entered too, so a link back to any of them ends there instead of walking their other contents.
class FolderGuard {
 public:
  void EnterRoot(const CString& root) {
    FolderId id;
    if (QueryFolderId(root, id)) m_seen.insert(id);
    for (int i = root.GetLength() - 1; i >= 2; --i) {
      if (root[i] != WCHAR('\\') && root[i] != WCHAR('/')) continue;
      CString holder = root.Left(i);
      // "D:" alone names the current folder of drive D, not its root.
      if (holder.GetLength() == 2 && holder[1] == WCHAR(':')) holder += WCHAR('\\');
      if (QueryFolderId(holder, id)) m_seen.insert(id);
    }
  }
  // Whether the walk goes into the folder at `path`. A real folder whose identity cannot be had
  // is walked as it always was; a link whose target cannot be named is not, since nothing would
  // then bound where it leads.
  bool Enter(const CString& path, bool link) {
    FolderId id;
    if (!QueryFolderId(path, id)) return !link;
    return m_seen.insert(id).second;
  }

 private:
  std::set<FolderId> m_seen;
};

CString ChildPath(const CString& folder, const CString& name) { return folder + _T("\\") + Lowered(name); }

// Depth first in enumeration order, without recursion: `onEntry` sees every entry of a folder
// after the walk of the sub-folder that entry names (when it is walked), as a recursive walk
// would, however deep the tree. Folder links (junctions, symbolic links, mount points) are walked
// after everything else, in the order they were met: a folder the tree holds is then walked under
// its own path, a link only adds what the walk has not yet seen, and no real folder is walked
// twice, so every walk ends. Identities are asked for only once there is a link to follow: a
// tree without links can reach no folder twice, and an open per folder would cost about as much
// as listing it.
template <class OnEntry>
void Walk(LPCWSTR folder, BOOL recurse, OnEntry onEntry) {
  std::vector<Frame> stack(1);
  stack[0].path = stack[0].spelled = folder;
  if (!ReadFolder(stack[0].spelled, stack[0].entries)) return;
  FolderGuard guard;
  bool guarded = false;
  std::vector<CString> walked;  // until guarded: the folders entered, for the guard to learn
  if (recurse) walked.push_back(stack[0].spelled);
  std::deque<std::pair<CString, CString>> links;  // path and spelling
  for (;;) {
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next >= top.entries.size()) {
        stack.pop_back();
        if (!stack.empty()) stack.back().childDone = true;
        continue;
      }
      const Entry& e = top.entries[top.next];
      if (recurse && !top.childDone && IsSubFolder(e)) {
        // A stopped run ends its walk here rather than list the rest of a huge tree first.
        if (BatchStopRequested()) return;
        top.childDone = true;
        CString childPath = ChildPath(top.path, e.name);
        CString childSpelled = top.spelled + _T("\\") + e.name;
        if (IsLink(e)) {
          links.emplace_back(childPath, childSpelled);
        } else if (!guarded || guard.Enter(childSpelled, false)) {
          Frame child;
          child.path = childPath;
          child.spelled = childSpelled;
          if (ReadFolder(child.spelled, child.entries)) {
            if (!guarded) walked.push_back(child.spelled);
            stack.push_back(std::move(child));
            continue;
          }
        }
      }
      onEntry(top.path, e, top.spelled);
      top.childDone = false;
      ++top.next;
    }
    if (!links.empty() && !guarded) {
      guarded = true;
      guard.EnterRoot(walked[0]);
      for (const CString& path : walked) guard.Enter(path, false);
      walked = std::vector<CString>();
    }
    while (stack.empty() && !links.empty()) {
      if (BatchStopRequested()) return;
      Frame linked;
      linked.path = links.front().first;
      linked.spelled = links.front().second;
      links.pop_front();
      if (guard.Enter(linked.spelled, true) && ReadFolder(linked.spelled, linked.entries))
        stack.push_back(std::move(linked));
    }
    if (stack.empty()) return;
  }
}

}  // namespace

void SplitToList(LPCWSTR text, WCHAR separator, CStringArray& list) {
  list.RemoveAll();
  CString token;
  for (const WCHAR* p = text ? text : _T(""); ; ++p) {
    if (*p == separator || *p == 0) {
      if (!token.IsEmpty()) list.Add(token);
      token.Empty();
      if (*p == 0) break;
    } else {
      token += *p;
    }
  }
  if (list.IsEmpty()) list.Add(CString());
}

BOOL IsDirectory(LPCWSTR path) {
  DWORD a = GetFileAttributesW(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// What CollectFiles takes of an entry: `full` set, and true, for a file it lists.
bool ListedFile(const CString& path, const Entry& e, const CStringArray& types, CString& full) {
  if (e.attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  // What a cut-off run left behind is ours, not the user's: never read, renamed or reported.
  if (IsTempName(e.name)) return false;
  int dot = e.name.ReverseFind(WCHAR('.'));
  if (dot < 0) return false;
  CString ext = Lowered(e.name.Mid(dot));
  bool match = types.IsEmpty();
  for (int i = 0; !match && i < types.GetSize(); ++i) match = types[i] == ext;
  if (!match) return false;
  full = ChildPath(path, e.name);
  return true;
}

// What CollectFolders takes of an entry: `full` set, and true, for a folder (a dot entry names
// the folder it is in).
bool ListedFolder(const CString& path, const Entry& e, CString& full) {
  if (!(e.attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  full = ChildPath(path, e.name);
  int n = full.GetLength();
  while (n > 0 && (full[n - 1] == WCHAR('\\') || full[n - 1] == WCHAR('.'))) --n;
  full.Truncate(n);
  return true;
}

}  // namespace

void CollectFiles(LPCWSTR folder, const CStringArray& types, CStringArray& files, BOOL recurse) {
  Walk(folder, recurse, [&](const CString& path, const Entry& e, const CString&) {
    CString full;
    if (!ListedFile(path, e, types, full)) return;
    NotifyBatchStep();
    files.Add(full);
  });
}

void CollectFolders(LPCWSTR folder, CStringSet& folders, BOOL recurse) {
  Walk(folder, recurse, [&](const CString& path, const Entry& e, const CString&) {
    CString full;
    if (!ListedFolder(path, e, full)) return;
    NotifyBatchStep();
    folders.insert(full);
  });
}

void CollectFilesAndFolders(LPCWSTR folder, const CStringArray& types, std::vector<CListedFile>& files,
                            CStringSet& folders, int& folderSteps, BOOL recurse) {
  folderSteps = 0;
  Walk(folder, recurse, [&](const CString& path, const Entry& e, const CString& spelled) {
    CString full;
    if (ListedFolder(path, e, full)) {
      ++folderSteps;
      folders.insert(full);
    } else if (ListedFile(path, e, types, full)) {
      NotifyBatchStep();
      CListedFile listed;
      listed.m_strPath = std::move(full);
      listed.m_dwAttributes = e.attributes;
      listed.m_strSpelling = spelled + _T("\\") + e.name;
      files.push_back(std::move(listed));
    }
  });
}

BOOL SplitAtSeparator(LPCWSTR text, CString* left, CString* right, LPCWSTR separator, BOOL last) {
  if (!text) return FALSE;
  LPCWSTR hit = StrStrW(text, separator);
  if (!hit) return FALSE;
  if (last) {
    const WCHAR* end = text + lstrlenW(text);
    for (const WCHAR* from = hit + 1; from < end;) {
      LPCWSTR again = StrStrW(from, separator);
      if (!again) break;
      hit = again;
      from = again + 1;
    }
  }
  if (left) *left = CString(text, int(hit - text));
  if (right) *right = hit[1] ? CString(hit + 1) : CString();
  return TRUE;
}

CString OnDiskSpelling(const CString& path) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(path, &fd);
  if (h == INVALID_HANDLE_VALUE) return path;
  FindClose(h);
  int slash = path.ReverseFind(WCHAR('\\'));
  return (slash >= 0 ? path.Left(slash + 1) : CString()) + fd.cFileName;
}
