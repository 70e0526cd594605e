#include "engine/undo.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "engine/batch_job.h"
#include "engine/collect.h"
#include "engine/temp_name.h"
#include "engine/write_back.h"

namespace {

const int kNamedItems = 5;
// The pieces a restored file is read and written in.
const size_t kWindow = 1 << 20;
// How many temporary names after a journal's mark are taken for that run's or undo's own.
const unsigned kLeftoverSpan = 1u << 20;

bool Exists(const CString& path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

CString LastPart(const CString& path) { return path.Mid(path.ReverseFind(WCHAR('\\')) + 1); }

CString Folded(const CString& s) {
  CString out(s);
  out.MakeLower();
  return out;
}

// Size and hash of the file at `path` as it is now; false when it cannot be read. Another
// program that merely has the file open (an editor) does not make it unreadable.
bool MeasureFile(const CString& path, uint64_t& size, uint64_t& hash) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::unique_ptr<char[]> buffer(new char[1 << 16]);
  size = 0;
  hash = ContentHash(nullptr, 0);
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, buffer.get(), 1 << 16, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    hash = ContentHash(buffer.get(), got, hash);
    size += got;
  }
  CloseHandle(h);
  return ok;
}

bool SameContent(const CString& a, const CString& b) {
  uint64_t sa = 0, ha = 0, sb = 0, hb = 0;
  return MeasureFile(a, sa, ha) && MeasureFile(b, sb, hb) && sa == sb && ha == hb;
}

// One undo at work: the journal it holds, and what it has done so far.
struct CUndoing {
  CUndoing(const CString& folder, CUndoOutcome& out) : m_folder(folder), m_out(out) {}
  CString m_folder;
  HANDLE m_held = INVALID_HANDLE_VALUE;
  CUndoOutcome& m_out;
  bool m_bKeepJournal = false;  // something was not put back: its old content stays there
  std::set<CString> m_notKept;  // named already as changed without its old content kept

  void Failed(const CString& path, CUndoOutcome::Reason reason, const CString& kept = CString()) {
    m_out.m_failed.push_back({path, reason, kept});
    if (!kept.IsEmpty()) m_bKeepJournal = true;
  }
};

// `intentOnly`: the journal knows the rename was about to be made, not that it was.
void UndoRename(const CJournalRecord& r, bool intentOnly, CUndoing& u) {
  CUndoOutcome& out = u.m_out;
  // A change of letter case only: both names reach the one entry, so the old name is not taken.
  const bool caseOnly = Folded(r.m_path) == Folded(r.m_to);
  if (caseOnly) {
    const CString now = LastPart(OnDiskSpelling(r.m_to));
    // Already as it was: never renamed, or put back by an undo cut short.
    if (now == LastPart(r.m_path)) return;
    if (now != LastPart(r.m_to)) {
      if (!intentOnly) u.Failed(r.m_path, CUndoOutcome::kChangedSince);
      return;
    }
  } else if (!Exists(r.m_to)) {
    // Where the old name is there and the new one is not, the entry is where it was before.
    if (!Exists(r.m_path) && !intentOnly) u.Failed(r.m_path, CUndoOutcome::kChangedSince);
    return;
  } else if (Exists(r.m_path)) {
    // Both names there: a rename that never happened (the platform refuses a taken name), or
    // the old name taken since.
    if (!intentOnly) u.Failed(r.m_path, CUndoOutcome::kNameTaken);
    return;
  }
  if (MoveFileW(r.m_to, r.m_path)) {
    ++out.m_nNames;
  } else {
    // The platform checks the old name again as it moves: a name taken just now is refused.
    u.Failed(r.m_path, Exists(r.m_path) && !caseOnly ? CUndoOutcome::kNameTaken : CUndoOutcome::kCannotWrite);
  }
}

// What the restore's write-back takes off the name, kept beside it until the restore is over: the
// check that the file is still as the run left it came a moment before, and an edit made since
// must not be lost to the restore.
class CRestoreWitness : public CChangeJournal {
 public:
  CString m_kept;  // where the content the name held is; empty: not kept
  void Begin() override {}
  CString ContentBackupPath(const CString& path, uint64_t, uint64_t, bool, int) override { return TempPathBeside(path); }
  void BackupKept(const CString&) override {}
  void ContentReplaced(const CString&, const CString& backup, uint64_t, uint64_t) override { m_kept = backup; }
  void ContentNotKept(const CString&) override { m_kept.Empty(); }
  void RenameBegins(const CString&, const CString&) override {}
  void Renamed(const CString&, const CString&) override {}
};

// Puts the old content kept at `backup` in place of `path`, through the run's own write-back: a
// failure at any moment leaves the file with what it held or its old content, and a file with
// other names or reached through a link is written through, as the run wrote it.
void Restore(const CString& path, const CString& backup, uint64_t checkedSize, uint64_t checkedHash, CUndoing& u) {
  const CString target = OnDiskSpelling(path);
  const DWORD attributes = GetFileAttributesW(target);
  DWORD links = 1;
  uint64_t size = 0;
  HANDLE h = CreateFileW(target, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    u.Failed(path, CUndoOutcome::kCannotWrite, backup);
    return;
  }
  const bool measured = LinksAndLength(h, links, size);
  CloseHandle(h);
  if (!measured) {
    u.Failed(path, CUndoOutcome::kCannotWrite, backup);
    return;
  }
  const bool inPlace =
      links > 1 || (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT));
  // Written through, the file is torn for a moment: an undo that ends then must know that the
  // bytes it finds are its own, to be written again.
  CJournalRecord undoing;
  undoing.m_kind = CJournalRecord::kUndoing;
  undoing.m_backup = backup;
  if (inPlace && !AppendUndoRecord(u.m_held, undoing, u.m_folder)) {
    u.Failed(path, CUndoOutcome::kCannotWrite, backup);
    return;
  }
  CFile kept;
  if (!kept.Open(backup, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary)) {
    u.Failed(path, CUndoOutcome::kCannotWrite, backup);
    return;
  }
  CWriteBack writer(kWindow);
  CRestoreWitness witness;
  writer.Begin(target, size, &witness, inPlace);
  std::unique_ptr<BYTE[]> buffer(new BYTE[kWindow]);
  try {
    for (UINT n; (n = kept.Read(buffer.get(), UINT(kWindow))) > 0;) writer.Put(buffer.get(), n);
    kept.Close();
  } catch (...) {
    writer.Abandon();
    kept.Abort();
    u.Failed(path, CUndoOutcome::kCannotWrite, backup);
    return;
  }
  switch (writer.Finish()) {
    case WriteOutcome::Unchanged:
      ++u.m_out.m_nContents;
      break;
    case WriteOutcome::Replaced: {
      uint64_t wasSize = 0, wasHash = 0;
      if (!witness.m_kept.IsEmpty() && MeasureFile(witness.m_kept, wasSize, wasHash) &&
          (wasSize != checkedSize || wasHash != checkedHash) &&
          PlatformReplaceFile(target, witness.m_kept, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS)) {
        // Edited between the check and the swap: the edit goes back under the name, and the old
        // content stays in the journal.
        u.Failed(path, CUndoOutcome::kChangedSince, backup);
        break;
      }
      if (!witness.m_kept.IsEmpty()) DeleteFileW(witness.m_kept);
      ++u.m_out.m_nContents;
      break;
    }
    case WriteOutcome::KeptOld:
      u.Failed(path, CUndoOutcome::kCannotWrite, backup);
      break;
    case WriteOutcome::Stranded:
      // The name holds neither content: say where the restored content is.
      u.Failed(path + _T(" → ") + writer.StrandedAt(), CUndoOutcome::kCannotWrite, backup);
      break;
  }
}

// What the journal says of one kept old content: its records, in the order written.
struct CContentEntry {
  const CJournalRecord* m_backup = nullptr;   // about to be kept
  const CJournalRecord* m_content = nullptr;  // the new content went in
  bool m_bKept = false;                       // an in-place copy was complete
  bool m_bUndoing = false;                    // an undo was writing it back in place
};

void UndoContent(const CContentEntry& e, CUndoing& u) {
  const CString& backup = e.m_content ? e.m_content->m_backup : e.m_backup->m_backup;
  const CString& path = e.m_content ? e.m_content->m_path : e.m_backup->m_path;
  if (!Exists(backup)) {
    // Without a record of the new content, no kept copy means the file was not touched (the
    // journal's copy is made, or the old file moved there, before any change), unless it holds
    // the new content: then the copy could not be made and the run went on without it. With a
    // record, the copy is gone from under the journal.
    uint64_t size = 0, hash = 0;
    if (e.m_content)
      u.Failed(path, CUndoOutcome::kCannotWrite);
    else if (e.m_backup->m_bNewKnown && !u.m_notKept.count(path) && MeasureFile(path, size, hash) &&
             size == e.m_backup->m_size && hash == e.m_backup->m_hash)
      u.Failed(path, CUndoOutcome::kNotKept);
    return;
  }
  uint64_t size = 0, hash = 0;
  const bool readable = MeasureFile(path, size, hash);
  if (e.m_content) {
    if (readable && size == e.m_content->m_size && hash == e.m_content->m_hash)
      return Restore(path, backup, size, hash, u);
    // An undo cut short while writing it in place: the bytes there are that undo's.
    if (e.m_bUndoing && Exists(path)) return Restore(path, backup, size, hash, u);
    if (readable && SameContent(path, backup)) return;  // put back already, by an undo cut short
    u.Failed(path, readable ? CUndoOutcome::kChangedSince : CUndoOutcome::kCannotWrite, backup);
    return;
  }
  // Only the record that the old content was about to be kept: the run ended (or its
  // write-back failed) between keeping it and recording the new content.
  const CJournalRecord& b = *e.m_backup;
  if (!Exists(path)) {
    // The run ended inside the swap, after the old content went to the journal and before the
    // new one took the name: the backup is the file's only copy, and its name is free.
    if (PlatformMoveFile(backup, path, MOVEFILE_WRITE_THROUGH))
      ++u.m_out.m_nContents;
    else
      u.Failed(path, CUndoOutcome::kCannotWrite, backup);
    return;
  }
  if (b.m_bNewKnown && b.m_bInPlace) {
    // The copy may be incomplete until it is recorded complete; the file is untouched till then.
    if (!e.m_bKept) return;
    // Written through in place and cut off: the file holds its old, its new or a torn content,
    // and only the run can have made it so since the copy.
    if (readable && SameContent(path, backup)) return;
    return Restore(path, backup, size, hash, u);
  }
  if (b.m_bNewKnown) {
    // The swap gives the name the new content in one step: any other content there is not the
    // run's (the swap never happened, the copy for the journal was cut short, or the file was
    // edited since), and stays as it is.
    if (readable && size == b.m_size && hash == b.m_hash) Restore(path, backup, size, hash, u);
    return;
  }
  if (readable && SameContent(path, backup)) return;  // the swap never happened
  // Known by its name alone (its record was lost with the power): a whole old content that the
  // run took off the name, or copied before writing the file through.
  if (e.m_bKept) return Restore(path, backup, size, hash, u);
  u.Failed(path, readable ? CUndoOutcome::kChangedSince : CUndoOutcome::kCannotWrite, backup);
}

// Temporary files that a run or an undo cut short left in the user's folders: those whose
// names come from the marks the journal holds. The journal's own folder is not entered.
void RemoveLeftovers(const CString& folder, const std::vector<CJournalRecord>& marks, const CString& journal,
                     int depth = 0) {
  if (depth > 64 || Folded(folder) == Folded(journal)) return;
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(folder + _T("\\*"), &fd);
  if (find == INVALID_HANDLE_VALUE) return;
  CStringArray files, folders;
  do {
    const CString name(fd.cFileName);
    if (name == _T(".") || name == _T("..")) continue;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A link to a folder leads to what the run did not walk as its own.
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) folders.Add(name);
      continue;
    }
    // A copy cut short has the name it would have taken, and ".part".
    CString bare = name;
    if (bare.GetLength() > 5 && bare.Right(5) == _T(".part")) bare = bare.Left(bare.GetLength() - 5);
    for (const CJournalRecord& m : marks)
      if (IsTempNameFrom(bare, unsigned(m.m_size), unsigned(m.m_hash), kLeftoverSpan)) {
        files.Add(name);
        break;
      }
  } while (FindNextFileW(find, &fd));
  FindClose(find);
  for (int i = 0; i < files.GetSize(); ++i) DeleteFileW(folder + _T("\\") + files[i]);
  for (int i = 0; i < folders.GetSize(); ++i) RemoveLeftovers(folder + _T("\\") + folders[i], marks, journal, depth + 1);
}

// The backups in the journal's shelves whose names stand for a place in a list of `count`.
std::vector<std::pair<int, CString>> FindListedBackups(const CString& folder, size_t count) {
  std::vector<std::pair<int, CString>> out;
  if (count == 0) return out;
  WIN32_FIND_DATAW fd;
  HANDLE shelves = FindFirstFileW(folder + _T("\\*"), &fd);
  if (shelves == INVALID_HANDLE_VALUE) return out;
  CStringArray names;
  do {
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsTempName(fd.cFileName)) names.Add(CString(fd.cFileName));
  } while (FindNextFileW(shelves, &fd));
  FindClose(shelves);
  for (const CString& shelf : names) {
    HANDLE find = FindFirstFileW(folder + _T("\\") + shelf + _T("\\*"), &fd);
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const CString backup = folder + _T("\\") + shelf + _T("\\") + fd.cFileName;
      const int index = BackupIndexOf(folder, backup);
      if (index >= 0 && size_t(index) < count) out.push_back({index, backup});
    } while (FindNextFileW(find, &fd));
    FindClose(find);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

void UndoLastRun(CUndoOutcome& out, const CString& folder) {
  out = CUndoOutcome();
  std::vector<CJournalRecord> records;
  CUndoing u(folder, out);
  // Held to the end: a run of another instance cannot replace this journal under the undo.
  u.m_held = HoldUndoJournal(folder, records);
  if (u.m_held == INVALID_HANDLE_VALUE) return;
  // Where the temporary files of the run and of undos cut short come from; this undo's too,
  // for an undo that follows one cut short.
  std::vector<CJournalRecord> marks;
  bool cutShort = true;
  CString root;
  for (const CJournalRecord& r : records) {
    if (r.m_kind == CJournalRecord::kStart) root = r.m_path;
    if (r.m_kind == CJournalRecord::kStart || r.m_kind == CJournalRecord::kUndoStart) marks.push_back(r);
    if (r.m_kind == CJournalRecord::kEnd) cutShort = false;
    if (r.m_kind == CJournalRecord::kUndoStart) cutShort = true;
  }
  CJournalRecord mine;
  mine.m_kind = CJournalRecord::kUndoStart;
  unsigned seed = 0, counter = 0;
  TempNameMark(seed, counter);
  mine.m_size = seed;
  mine.m_hash = counter;
  marks.push_back(mine);
  AppendUndoRecord(u.m_held, mine, folder);

  // The run renamed files first and then folders from the deepest up, so in reverse the
  // outermost folder comes back first and every later path is valid again when its turn comes.
  std::set<std::pair<CString, CString>> done;
  for (const CJournalRecord& r : records)
    if (r.m_kind == CJournalRecord::kRenamed) done.insert({r.m_path, r.m_to});
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (it->m_kind == CJournalRecord::kRenamed) {
      UndoRename(*it, false, u);
    } else if (it->m_kind == CJournalRecord::kRenaming && !done.count({it->m_path, it->m_to})) {
      UndoRename(*it, true, u);
    } else {
      continue;
    }
    NotifyBatchStep();
  }
  std::vector<CString> order;
  std::map<CString, CContentEntry> entries;
  for (const CJournalRecord& r : records) {
    switch (r.m_kind) {
      case CJournalRecord::kBackup:
        if (!entries.count(r.m_backup)) order.push_back(r.m_backup);
        entries[r.m_backup].m_backup = &r;
        break;
      case CJournalRecord::kContent:
        if (!entries.count(r.m_backup)) order.push_back(r.m_backup);
        entries[r.m_backup].m_content = &r;
        break;
      case CJournalRecord::kKept:
        entries[r.m_backup].m_bKept = true;
        break;
      case CJournalRecord::kUndoing:
        entries[r.m_backup].m_bUndoing = true;
        break;
      case CJournalRecord::kNotKept:
        u.Failed(r.m_path, CUndoOutcome::kNotKept);
        u.m_notKept.insert(r.m_path);
        NotifyBatchStep();
        break;
      default:
        break;
    }
  }
  // Old contents that the journal names by the file's place in the list: complete by their name,
  // and found by it where the record of them did not reach the disk.
  std::vector<CString> listed;
  for (const CJournalRecord& r : records)
    if (r.m_kind == CJournalRecord::kListed) listed.push_back(r.m_path);
  const std::vector<std::pair<int, CString>> onShelves = FindListedBackups(folder, listed.size());
  std::vector<CJournalRecord> found;
  found.reserve(onShelves.size());  // pointers to these are kept below
  for (const auto& [index, backup] : onShelves) {
    auto known = entries.find(backup);
    if (known != entries.end() && (known->second.m_backup || known->second.m_content)) continue;
    CJournalRecord r;
    r.m_kind = CJournalRecord::kBackup;
    r.m_path = listed[size_t(index)];
    r.m_backup = backup;
    found.push_back(r);
  }
  for (const CJournalRecord& r : found) {
    if (std::find(order.begin(), order.end(), r.m_backup) == order.end()) order.push_back(r.m_backup);
    entries[r.m_backup].m_backup = &r;
  }
  for (auto& [backup, e] : entries) {
    const int index = BackupIndexOf(folder, backup);
    if (index >= 0 && size_t(index) < listed.size()) e.m_bKept = true;
  }
  for (const CString& backup : order) {
    const CContentEntry& e = entries[backup];
    if (e.m_backup || e.m_content) UndoContent(e, u);
    NotifyBatchStep();
  }
  if (cutShort && !root.IsEmpty()) {
    const DWORD a = GetFileAttributesW(root);
    const bool isFolder = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    RemoveLeftovers(isFolder ? root : root.Left(std::max(0, root.ReverseFind(WCHAR('\\')))), marks, folder,
                    isFolder ? 0 : 64);
  }
  CloseUndoJournal(u.m_held);
  // Nothing deletes an old content that was not put back: the journal then stays, and the box
  // says where each one is.
  if (!u.m_bKeepJournal) RemoveUndoJournal(folder);
  NotifyBatchDone();
}

CString UndoOutcomeMessage(const CUndoOutcome& outcome) {
  CString text;
  text.Format(_T("已撤销：%d 个文件内容，%d 个名称。"), outcome.m_nContents, outcome.m_nNames);
  if (outcome.m_failed.empty()) return text;
  CString head;
  head.Format(_T("\r\n有 %d 项未能撤销："), int(outcome.m_failed.size()));
  text += head;
  for (size_t i = 0; i < outcome.m_failed.size() && i < size_t(kNamedItems); ++i) {
    static const LPCWSTR kReasons[] = {_T("此后已被更改"), _T("原名称已被占用"), _T("无法写入"),
                                       _T("原内容未能保存")};
    text += CString(_T("\r\n")) + outcome.m_failed[i].m_path + _T("（") + kReasons[outcome.m_failed[i].m_reason] +
            _T("）");
    if (!outcome.m_failed[i].m_kept.IsEmpty()) text += CString(_T("原内容保存在：")) + outcome.m_failed[i].m_kept;
  }
  if (outcome.m_failed.size() > size_t(kNamedItems)) {
    CString more;
    more.Format(_T("\r\n……以及另外 %d 个"), int(outcome.m_failed.size()) - kNamedItems);
    text += more;
  }
  return text;
}
