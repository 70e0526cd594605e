#include "engine/rename.h"

#include <utility>
#include <vector>

#include "engine/change_journal.h"
#include "engine/collect.h"

namespace {

CString DisplayPath(const CString& path, const CString& folder) {
  return path.GetLength() > folder.GetLength() ? path.Mid(folder.GetLength()) : CString();
}

CString Lowered(const CString& s) {
  CString out(s);
  out.MakeLower();
  return out;
}

// Renames in groups. The journal holds each rename before it is made, so that a run ended just
// after it can still be undone; a group's records wait for the disk once, not once a rename.
// The names are worked out before the group is carried out: a later rename of the group never
// depends on an earlier one (files keep their folders, folders go deepest first).
class CRenameGroup {
 public:
  explicit CRenameGroup(const CBatchJob& job) : m_job(job) {}
  ~CRenameGroup() { CarryOut(); }
  void Add(const CString& path, const CString& to) {
    m_items.push_back({path, to, CString()});
    if (m_items.size() >= kGroup) CarryOut();
  }
  // Renames under the name the entry had on disk are told to the journal: the collected path
  // is lowered, and an undo must give back the name exactly.
  void CarryOut() {
    CChangeJournal* journal = m_job.m_pJournal;
    if (journal) {
      for (Item& item : m_items) {
        item.m_from = OnDiskSpelling(item.m_path);
        journal->RenameBegins(item.m_from, item.m_to);
      }
      if (!m_items.empty()) journal->Flush();
    }
    for (const Item& item : m_items) {
      if (!MoveFileW(item.m_path, item.m_to) || !journal) continue;
      // A new name that differs only in letter case may leave the entry as it was (the platform
      // takes it for the same name): nothing to undo then. Only the last parts compare: the new
      // path's folders are spelled lowered.
      const CString now = OnDiskSpelling(item.m_to);
      if (now.Mid(now.ReverseFind(WCHAR('\\')) + 1) != item.m_from.Mid(item.m_from.ReverseFind(WCHAR('\\')) + 1))
        journal->Renamed(item.m_from, item.m_to);
    }
    m_items.clear();
  }

 private:
  static const size_t kGroup = 64;
  struct Item {
    CString m_path, m_to, m_from;
  };
  const CBatchJob& m_job;
  std::vector<Item> m_items;
};

void Report(const CString& display) {
  CString line;
  line.Format(_T("File:%s"), (LPCWSTR)display);
  g_findResults.Add(line);
}

}  // namespace

BOOL NameContains(LPCWSTR path, LPCWSTR text) {
  if (!text || !*text) return TRUE;
  CString name;
  if (!SplitAtSeparator(path, nullptr, &name, _T("\\"), TRUE)) name.Empty();
  return StrStrIW(name, text) != nullptr;
}

LPCWSTR NumberFormatFor(int count) {
  if (count < 10) return _T("%02d");
  if (count < 100) return _T("%03d");
  if (count < 1000) return _T("%04d");
  return _T("%05d");
}

BOOL IsSafeNewName(const CString& name) {
  if (name.IsEmpty() || name == _T(".") || name == _T("..")) return FALSE;
  return name.Find(WCHAR('\\')) < 0 && name.Find(WCHAR('/')) < 0;
}

void RenameFiles(const CBatchJob& job, const CStringArray& types, CStringArray& files, CStringArray* listed,
                 bool listedNotified) {
  const CString f = Lowered(job.m_findList[0]);
  const CString r = Lowered(job.m_replaceList[0]);
  files.RemoveAll();
  if (!listed) {
    CollectFiles(job.m_strFolder, types, files, job.m_bSubFolders);
  } else {
    // Taken over, not copied: a tree of many files would otherwise hold its list twice.
    files = std::move(*listed);
    listed->RemoveAll();
    for (int i = 0; i < files.GetSize() && !listedNotified; ++i) {
      if (BatchStopRequested()) return;
      NotifyBatchStep();
    }
  }
  LPCWSTR format = NumberFormatFor(files.GetSize());
  int counter = 0;
  CRenameGroup group(job);
  const bool renames = !job.m_bFindOnly || job.m_bRenameOnly;
  for (int i = 0; i < files.GetSize(); ++i) {
    if (BatchStopRequested()) return;
    const CString& path = files[i];
    if (NameContains(path, f)) {
      ++counter;
      CString number;
      number.Format(format, counter);
      Report(DisplayPath(path, job.m_strFolder));
      CString lowered = Lowered(path);
      CString folder, name;
      SplitAtSeparator(lowered, &folder, &name, _T("\\"), TRUE);
      if (renames) {
        if (!f.IsEmpty()) name.Replace(f, r);
        CString base(name), ext;
        bool hasExt = SplitAtSeparator(name, &base, &ext, _T("."), TRUE) != FALSE;
        if (!job.m_bKeepName) base.Empty();
        CString newName(base);
        if (f.IsEmpty()) newName += r;
        if (job.m_bNumberFiles) newName += number;
        if (hasExt) newName += _T(".") + ext;
        // A failed rename (target exists, access denied, in use) keeps the entry as it is.
        if (IsSafeNewName(newName)) group.Add(path, folder + _T("\\") + newName);
      }
    }
    NotifyBatchStep();
  }
}

void RenameFolders(const CBatchJob& job, CStringSet& folders, int listedSteps) {
  const CString f = Lowered(job.m_findList[0]);
  const CString r = Lowered(job.m_replaceList[0]);
  if (listedSteps < 0) {
    CollectFolders(job.m_strFolder, folders, job.m_bSubFolders);
  } else {
    for (int i = 0; i < listedSteps; ++i) {
      if (BatchStopRequested()) return;
      NotifyBatchStep();
    }
  }
  // Descending order: a folder's path is a prefix of its contents' paths, so every folder is
  // renamed before the folder that holds it still has its old name.
  CRenameGroup group(job);
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (BatchStopRequested()) return;
    const CString& path = *it;
    if (!f.IsEmpty() && NameContains(path, f)) {
      Report(path == job.m_strFolder ? path : DisplayPath(path, job.m_strFolder));
      CString lowered = Lowered(path);
      CString parent, name;
      if (SplitAtSeparator(lowered, &parent, &name, _T("\\"), TRUE)) {
        name.Replace(f, r);
        if (!job.m_bFindOnly && IsSafeNewName(name)) group.Add(path, parent + _T("\\") + name);
      }
    }
    NotifyBatchStep();
  }
}
