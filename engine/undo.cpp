#include "engine/undo.h"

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

bool Exists(const CString& path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

CString LastPart(const CString& path) { return path.Mid(path.ReverseFind(WCHAR('\\')) + 1); }

CString Folded(const CString& s) {
  CString out(s);
  out.MakeLower();
  return out;
}

// Size and hash of the file at `path` as it is now; false when it cannot be read.
bool MeasureFile(const CString& path, uint64_t& size, uint64_t& hash) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

void UndoRename(const CJournalRecord& r, CUndoOutcome& out) {
  // A change of letter case only: both names reach the one entry, so the old name is not taken.
  const bool caseOnly = Folded(r.m_path) == Folded(r.m_to);
  if (!Exists(r.m_to)) {
    out.m_failed.push_back({r.m_path, CUndoOutcome::kChangedSince});
  } else if (!caseOnly && Exists(r.m_path)) {
    out.m_failed.push_back({r.m_path, CUndoOutcome::kNameTaken});
  } else if (caseOnly && LastPart(OnDiskSpelling(r.m_to)) != LastPart(r.m_to)) {
    out.m_failed.push_back({r.m_path, CUndoOutcome::kChangedSince});
  } else if (MoveFileW(r.m_to, r.m_path)) {
    ++out.m_nNames;
  } else {
    // The platform checks the old name again as it moves: a name taken just now is refused.
    out.m_failed.push_back({r.m_path, Exists(r.m_path) && !caseOnly ? CUndoOutcome::kNameTaken
                                                                     : CUndoOutcome::kCannotWrite});
  }
}

void UndoContent(const CJournalRecord& r, CUndoOutcome& out) {
  uint64_t size = 0, hash = 0;
  if (!MeasureFile(r.m_path, size, hash) || size != r.m_size || hash != r.m_hash) {
    out.m_failed.push_back({r.m_path, CUndoOutcome::kChangedSince});
    return;
  }
  // Through the run's own write-back: a failure at any moment leaves the file with the run's
  // content or its old content, and a file with other names or reached through a link is
  // written through, as the run wrote it.
  const CString target = OnDiskSpelling(r.m_path);
  const DWORD attributes = GetFileAttributesW(target);
  DWORD links = 1;
  HANDLE h = CreateFileW(target, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    FileIdentity id;
    IdentityOf(h, id, &links);
    CloseHandle(h);
  }
  const bool inPlace =
      links > 1 || (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT));
  CFile backup;
  if (!backup.Open(r.m_backup, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary)) {
    out.m_failed.push_back({r.m_path, CUndoOutcome::kCannotWrite});
    return;
  }
  CWriteBack writer(kWindow);
  writer.Begin(target, size, nullptr, inPlace);
  std::unique_ptr<BYTE[]> buffer(new BYTE[kWindow]);
  try {
    for (UINT n; (n = backup.Read(buffer.get(), UINT(kWindow))) > 0;) writer.Put(buffer.get(), n);
    backup.Close();
  } catch (...) {
    writer.Abandon();
    backup.Abort();
    out.m_failed.push_back({r.m_path, CUndoOutcome::kCannotWrite});
    return;
  }
  switch (writer.Finish()) {
    case WriteOutcome::Unchanged:
    case WriteOutcome::Replaced:
      ++out.m_nContents;
      break;
    case WriteOutcome::KeptOld:
      out.m_failed.push_back({r.m_path, CUndoOutcome::kCannotWrite});
      break;
    case WriteOutcome::Stranded:
      // The name holds neither content: say where the restored content is.
      out.m_failed.push_back({r.m_path + _T(" → ") + writer.StrandedAt(), CUndoOutcome::kCannotWrite});
      break;
  }
}

// A backup begun but never completed: the run ended (or its write-back failed) between keeping
// the old content and recording the new. Silent when the file plainly was not changed. Returns
// false when the backup must outlive the journal.
bool CheckUnfinished(const CJournalRecord& r, CUndoOutcome& out) {
  if (!Exists(r.m_backup)) return true;
  if (!Exists(r.m_path)) {
    // The run ended inside the swap, after the old content went to the journal and before the
    // new one took the name: the backup is the file's only copy, and its name is free.
    if (PlatformMoveFile(r.m_backup, r.m_path, MOVEFILE_WRITE_THROUGH)) {
      ++out.m_nContents;
      return true;
    }
    out.m_failed.push_back({r.m_path, CUndoOutcome::kCannotWrite});
    return false;
  }
  uint64_t size = 0, hash = 0, oldSize = 0, oldHash = 0;
  if (MeasureFile(r.m_path, size, hash) && MeasureFile(r.m_backup, oldSize, oldHash) && size == oldSize &&
      hash == oldHash)
    return true;
  out.m_failed.push_back({r.m_path, CUndoOutcome::kChangedSince});
  return true;
}

}  // namespace

void UndoLastRun(CUndoOutcome& out, const CString& folder) {
  out = CUndoOutcome();
  std::vector<CJournalRecord> records;
  if (!ReadUndoJournal(folder, records)) return;
  // The run renamed files first and then folders from the deepest up, so in reverse the
  // outermost folder comes back first and every later path is valid again when its turn comes.
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (it->m_kind != CJournalRecord::kRenamed) continue;
    UndoRename(*it, out);
    NotifyBatchStep();
  }
  bool removable = true;  // false while the journal holds a file's only copy
  std::set<CString> completed;
  for (const CJournalRecord& r : records)
    if (r.m_kind == CJournalRecord::kContent) completed.insert(r.m_backup);
  for (const CJournalRecord& r : records) {
    if (r.m_kind == CJournalRecord::kContent) {
      UndoContent(r, out);
    } else if (r.m_kind == CJournalRecord::kNotKept) {
      out.m_failed.push_back({r.m_path, CUndoOutcome::kNotKept});
    } else if (r.m_kind == CJournalRecord::kBackup && !completed.count(r.m_backup)) {
      removable = CheckUnfinished(r, out) && removable;
    } else {
      continue;
    }
    NotifyBatchStep();
  }
  if (removable) RemoveUndoJournal(folder);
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
  }
  if (outcome.m_failed.size() > size_t(kNamedItems)) {
    CString more;
    more.Format(_T("\r\n……以及另外 %d 个"), int(outcome.m_failed.size()) - kNamedItems);
    text += more;
  }
  return text;
}
