#include "engine/undo_journal.h"

#include <atomic>

#include "engine/batch_job.h"
#include "engine/data_folder.h"
#include "engine/temp_name.h"

namespace {

// A fixed name of the temporary form, so that a run over a tree that holds the data folder
// never reads, rewrites or renames the journal it is writing.
const WCHAR kIndexName[] = {'~', 'z', 't', '0', '.', 't', 'm', 'p', 0};
// The index starts with this line; a file without it is not a journal.
const WCHAR kHeader[] = {'Z', 'T', 'U', 'N', 'D', 'O', '1', 0};

std::atomic<long long> g_writeBudget{-1};

CString IndexPath(const CString& folder) { return folder + _T("\\") + kIndexName; }

// Fields are kept in UTF-16 as the platform gives them, so any name survives; the separators
// and the escape are escaped themselves.
void AppendField(CString& out, const CString& field) {
  for (int i = 0; i < field.GetLength(); ++i) {
    WCHAR c = field[i];
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      static const char kHex[] = "0123456789ABCDEF";
      out += WCHAR('%');
      out += WCHAR(kHex[(c >> 4) & 0xF]);
      out += WCHAR(kHex[c & 0xF]);
    } else {
      out += c;
    }
  }
}

int HexValue(WCHAR c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

CString Unescaped(const CString& field) {
  CString out;
  for (int i = 0; i < field.GetLength(); ++i) {
    if (field[i] == '%' && i + 2 < field.GetLength() && HexValue(field[i + 1]) >= 0 && HexValue(field[i + 2]) >= 0) {
      out += WCHAR(HexValue(field[i + 1]) * 16 + HexValue(field[i + 2]));
      i += 2;
    } else {
      out += field[i];
    }
  }
  return out;
}

CString HexNumber(uint64_t v) {
  static const char kHex[] = "0123456789ABCDEF";
  CString out;
  for (int shift = 60; shift >= 0; shift -= 4) out += WCHAR(kHex[(v >> shift) & 0xF]);
  return out;
}

bool ParseHex(const CString& s, uint64_t& v) {
  if (s.IsEmpty() || s.GetLength() > 16) return false;
  v = 0;
  for (int i = 0; i < s.GetLength(); ++i) {
    int d = HexValue(s[i]);
    if (d < 0) return false;
    v = (v << 4) | uint64_t(d);
  }
  return true;
}

bool WriteAll(HANDLE h, const void* data, DWORD n) {
  long long budget = g_writeBudget.load();
  if (budget >= 0) {
    if (budget < (long long)n) {
      g_writeBudget = 0;
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    g_writeBudget = budget - n;
  }
  DWORD written = 0;
  return WriteFile(h, data, n, &written, nullptr) && written == n;
}

bool WriteRecord(HANDLE h, const CString& record) {
  CString line(record);
  line += WCHAR('\n');
  // One write per record: a record is either whole in the index or, cut off by the end of
  // the program, recognisably short of its line end.
  return WriteAll(h, line.GetString(), DWORD(line.GetLength()) * sizeof(WCHAR));
}

void Split(const CString& line, std::vector<CString>& fields) {
  fields.clear();
  int start = 0;
  for (int i = 0; i <= line.GetLength(); ++i) {
    if (i == line.GetLength() || line[i] == '\t') {
      fields.push_back(Unescaped(line.Mid(start, i - start)));
      start = i + 1;
    }
  }
}

// Deletes the files in `folder` and, with `shelves`, the shelves of backups in it, then the
// folder itself. Everything there is the journal's own: backups, and a cut-off index's leftovers.
void RemoveJournalFiles(const CString& folder, bool shelves) {
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(folder + _T("\\*"), &fd);
  if (find != INVALID_HANDLE_VALUE) {
    CStringArray names, subfolders;
    do {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        names.Add(CString(fd.cFileName));
      else if (shelves && IsTempName(fd.cFileName))
        subfolders.Add(CString(fd.cFileName));
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    for (int i = 0; i < names.GetSize(); ++i) DeleteFileW(folder + _T("\\") + names[i]);
    for (int i = 0; i < subfolders.GetSize(); ++i) RemoveJournalFiles(folder + _T("\\") + subfolders[i], false);
  }
  RemoveDirectoryW(folder);
}

}  // namespace

void FailUndoJournalWritesAfter(long long bytes) { g_writeBudget = bytes; }

CString UndoJournalFolder() { return GetDataFilePath(_T("undo")); }

CString SetAsideFolder(const CString& folder) { return folder + _T(".old"); }

namespace {
// Wine looks for a name that is not there by reading the whole folder, and every backup is such
// a name when it is made: in one folder of every backup of a big run each backup would be
// slower than the last (0.8 ms a name at 2,000 backups). Hence shelves of at most this many.
const int kBackupsPerShelf = 64;

bool HexOf(const CString& s, int from, int to, unsigned& v) {
  if (to <= from || to - from > 8) return false;
  v = 0;
  for (int i = from; i < to; ++i) {
    const int d = HexValue(s[i]);
    if (d < 0) return false;
    v = v * 16 + unsigned(d);
  }
  return true;
}
}  // namespace

CString BackupPathOf(const CString& folder, int index) {
  CString path;
  path.Format(_T("%s\\~zt%X.tmp\\~zt%X.tmp"), folder.GetString(), unsigned(index / kBackupsPerShelf + 1),
              unsigned(index + 1));
  return path;
}

int BackupIndexOf(const CString& folder, const CString& path) {
  // "<folder>\~zt<shelf>.tmp\~zt<index + 1>.tmp", in the letter case this program writes.
  const int n = folder.GetLength();
  if (path.GetLength() <= n + 1 || path.Left(n) != folder || path[n] != '\\') return -1;
  const int slash = path.Find(WCHAR('\\'), n + 1);
  if (slash < 0 || path.Find(WCHAR('\\'), slash + 1) >= 0) return -1;
  unsigned shelf = 0, number = 0;
  if (path.Mid(n + 1, 3) != _T("~zt") || path.Mid(slash - 4, 4) != _T(".tmp") || !HexOf(path, n + 4, slash - 4, shelf))
    return -1;
  if (path.Mid(slash + 1, 3) != _T("~zt") || path.Right(4) != _T(".tmp") ||
      !HexOf(path, slash + 4, path.GetLength() - 4, number))
    return -1;
  if (number == 0 || number > 0x7FFFFFFFu || shelf != (number - 1) / kBackupsPerShelf + 1) return -1;
  return int(number - 1);
}

bool UndoJournalExists(const CString& folder) {
  std::vector<CJournalRecord> records;
  return ReadUndoJournal(folder, records);
}

bool RemoveUndoJournal(const CString& folder) {
  // An index that is there but cannot go is held by a run still going (another instance of the
  // program writes it): its journal stays whole, or that run could not be undone.
  if (!DeleteFileW(IndexPath(folder))) {
    const DWORD e = GetLastError();
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) return false;
  }
  RemoveJournalFiles(folder, true);
  return true;
}

namespace {

bool ReadRecords(HANDLE h, const CString& folder, std::vector<CJournalRecord>& records);

}  // namespace

bool ReadUndoJournal(const CString& folder, std::vector<CJournalRecord>& records) {
  records.clear();
  // Writers are not shared with: the index of a run still going (in another instance of the
  // program) does not open, and that run is not offered for undoing half way.
  HANDLE h = CreateFileW(IndexPath(folder), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = ReadRecords(h, folder, records);
  CloseHandle(h);
  return ok;
}

HANDLE HoldUndoJournal(const CString& folder, std::vector<CJournalRecord>& records) {
  records.clear();
  HANDLE h = CreateFileW(IndexPath(folder), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  if (!ReadRecords(h, folder, records)) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

bool AppendUndoRecord(HANDLE held, const CJournalRecord& r, const CString& folder) {
  CString record;
  if (r.m_kind == CJournalRecord::kUndoStart) {
    record = CString(_T("U\t")) + HexNumber(r.m_size) + _T("\t") + HexNumber(r.m_hash);
  } else if (r.m_kind == CJournalRecord::kUndoing) {
    record = _T("u\t");
    AppendField(record, r.m_backup.Mid(folder.GetLength() + 1));
  } else {
    return false;
  }
  LARGE_INTEGER zero, end;
  zero.QuadPart = 0;
  return SetFilePointerEx(held, zero, &end, FILE_END) && WriteRecord(held, record) && FlushFileBuffers(held);
}

void CloseUndoJournal(HANDLE held) {
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
}

namespace {

bool ReadRecords(HANDLE h, const CString& folder, std::vector<CJournalRecord>& records) {
  CString::Buffer units;
  char buffer[65536];
  std::string bytes;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, buffer, sizeof buffer, &got, nullptr)) return false;
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  units.resize(bytes.size() / 2);
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = WCHAR(BYTE(bytes[2 * i]) | (BYTE(bytes[2 * i + 1]) << 8));
  const CString text(std::move(units));
  std::vector<CString> fields;
  bool header = false;
  for (int start = 0; start < text.GetLength();) {
    int end = start;
    while (end < text.GetLength() && text[end] != '\n') ++end;
    if (end == text.GetLength()) break;  // the program ended in the middle of this record
    CString line = text.Mid(start, end - start);
    start = end + 1;
    if (!header) {
      if (line != CString(kHeader)) return false;
      header = true;
      continue;
    }
    Split(line, fields);
    CJournalRecord r;
    const CString& kind = fields[0];
    const size_t n = fields.size();
    if (kind == _T("B") && n == 3) {
      r.m_kind = CJournalRecord::kBackup;
      r.m_backup = folder + _T("\\") + fields[1];
      r.m_path = fields[2];
    } else if (kind == _T("B") && n == 6 && ParseHex(fields[2], r.m_size) && ParseHex(fields[3], r.m_hash)) {
      r.m_kind = CJournalRecord::kBackup;
      r.m_backup = folder + _T("\\") + fields[1];
      r.m_bNewKnown = true;
      r.m_bInPlace = fields[4] == _T("I");
      r.m_path = fields[5];
    } else if (kind == _T("C") && n == 5 && ParseHex(fields[2], r.m_size) && ParseHex(fields[3], r.m_hash)) {
      r.m_kind = CJournalRecord::kContent;
      r.m_backup = folder + _T("\\") + fields[1];
      r.m_path = fields[4];
    } else if (kind == _T("K") && n == 2) {
      r.m_kind = CJournalRecord::kKept;
      r.m_backup = folder + _T("\\") + fields[1];
    } else if (kind == _T("u") && n == 2) {
      r.m_kind = CJournalRecord::kUndoing;
      r.m_backup = folder + _T("\\") + fields[1];
    } else if (kind == _T("N") && n == 2) {
      r.m_kind = CJournalRecord::kNotKept;
      r.m_path = fields[1];
    } else if ((kind == _T("R") || kind == _T("r")) && n == 3) {
      r.m_kind = kind == _T("R") ? CJournalRecord::kRenamed : CJournalRecord::kRenaming;
      r.m_path = fields[1];
      r.m_to = fields[2];
    } else if ((kind == _T("S") || kind == _T("U")) && n >= 3 && ParseHex(fields[1], r.m_size) &&
               ParseHex(fields[2], r.m_hash)) {
      r.m_kind = kind == _T("S") ? CJournalRecord::kStart : CJournalRecord::kUndoStart;
      if (n == 4) r.m_path = fields[3];
    } else if (kind == _T("L") && n == 2) {
      r.m_kind = CJournalRecord::kListed;
      r.m_path = fields[1];
    } else if (kind == _T("E") && n == 1) {
      r.m_kind = CJournalRecord::kEnd;
    } else {
      continue;  // not a record this program writes: nothing to undo by it
    }
    records.push_back(r);
  }
  return header;
}

}  // namespace

CUndoJournal::CUndoJournal(const CString& folder) : m_folder(folder) {}

CUndoJournal::~CUndoJournal() { Finish(); }

bool CUndoJournal::StartLocked() {
  if (m_bFailed) return false;
  if (m_bStarted) return true;
  m_bStarted = true;
  // The last run's journal goes out of the way in one step and is removed once this run is
  // over: removing hundreds of old contents here would hold up the run's first change. Its
  // index goes first, so it is no journal from here on, and an index that cannot go is held by
  // a run of another instance that still writes it.
  const CString aside = SetAsideFolder(m_folder);
  if (!DeleteFileW(IndexPath(m_folder))) {
    const DWORD e = GetLastError();
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) {
      // The journal there is not ours to replace: this run keeps none, and says so at its end.
      m_bFailed = m_bLeftAlone = true;
      return false;
    }
  }
  if (GetFileAttributesW(m_folder) != INVALID_FILE_ATTRIBUTES) {
    // What an earlier run could not remove is removed first; rare, so its cost is no matter.
    if (GetFileAttributesW(aside) != INVALID_FILE_ATTRIBUTES) RemoveUndoJournal(aside);
    if (MoveFileW(m_folder, aside))
      m_aside = aside;
    else
      RemoveUndoJournal(m_folder);
  }
  if (!CreateDirectoryW(m_folder, nullptr) && GetFileAttributesW(m_folder) == INVALID_FILE_ATTRIBUTES) {
    m_bFailed = true;
    m_bNoFolder = true;
    return false;
  }
  m_hIndex = CreateFileW(IndexPath(m_folder), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_hIndex == INVALID_HANDLE_VALUE) {
    m_bFailed = true;
    m_bNoFolder = GetLastError() == ERROR_ACCESS_DENIED;
    return false;
  }
  unsigned seed = 0, counter = 0;
  TempNameMark(seed, counter);
  CString start = CString(_T("S\t")) + HexNumber(seed) + _T("\t") + HexNumber(counter) + _T("\t");
  AppendField(start, m_root);
  // The list goes in one write with the start: a run of many files pays one wait for the disk.
  CString head = CString(kHeader) + _T("\n") + start;
  for (int i = 0; i < m_list.GetSize(); ++i) {
    head += _T("\nL\t");
    AppendField(head, m_list[i]);
  }
  if (!WriteRecord(m_hIndex, head) || !FlushFileBuffers(m_hIndex)) {
    m_bFailed = true;
    return false;
  }
  m_bListWritten = true;
  return true;
}

bool CUndoJournal::AppendLocked(const CString& record, bool durable) {
  if (!StartLocked()) return false;
  if (!WriteRecord(m_hIndex, record) || (durable && !FlushFileBuffers(m_hIndex))) m_bFailed = true;
  return !m_bFailed;
}

void CUndoJournal::Begin() {
  std::lock_guard<std::mutex> lock(m_mutex);
  StartLocked();
}

void CUndoJournal::Files(const CStringArray& files) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_bStarted) return;  // too late to be written with the start: backups are then recorded
  m_list.Copy(files);
}

CString CUndoJournal::ContentBackupPath(const CString& path, uint64_t newSize, uint64_t newHash, bool inPlace,
                                       int listIndex) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bChanges = true;
  if (!StartLocked()) return CString();
  const bool listed = m_bListWritten && listIndex >= 0 && listIndex < m_list.GetSize();
  const int index = listed ? listIndex : m_list.GetSize() + m_unlisted++;
  const int shelfNo = index / kBackupsPerShelf + 1;
  if (!m_shelvesMade.count(shelfNo)) {
    const CString shelf = BackupPathOf(m_folder, index).Left(BackupPathOf(m_folder, index).ReverseFind(WCHAR('\\')));
    if (!CreateDirectoryW(shelf, nullptr)) {
      const DWORD a = GetFileAttributesW(shelf);
      if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
        m_bFailed = true;
        return CString();
      }
    }
    m_shelvesMade.insert(shelfNo);
  }
  const CString backup = BackupPathOf(m_folder, index);
  // A backup of an earlier journal that could not be removed; never one of this run's.
  if (GetFileAttributesW(backup) != INVALID_FILE_ATTRIBUTES && !DeleteFileW(backup)) return CString();
  if (!listed) m_unlistedBackups.insert(backup);
  CString record(_T("B\t"));
  AppendField(record, backup.Mid(m_folder.GetLength() + 1));
  record += CString(_T("\t")) + HexNumber(newSize) + _T("\t") + HexNumber(newHash) + (inPlace ? _T("\tI\t") : _T("\tS\t"));
  AppendField(record, path);
  // A listed file's backup says by its name whose it is: the record may follow the change to
  // the disk. Any other must be on disk before the file changes.
  return AppendLocked(record, !listed) ? backup : CString();
}

void CUndoJournal::BackupKept(const CString& backup) {
  std::lock_guard<std::mutex> lock(m_mutex);
  CString record(_T("K\t"));
  AppendField(record, backup.Mid(m_folder.GetLength() + 1));
  AppendLocked(record, m_unlistedBackups.count(backup) != 0);
}

void CUndoJournal::ContentReplaced(const CString& path, const CString& backup, uint64_t newSize, uint64_t newHash) {
  std::lock_guard<std::mutex> lock(m_mutex);
  CString record(_T("C\t"));
  AppendField(record, backup.Mid(m_folder.GetLength() + 1));
  record += CString(_T("\t")) + HexNumber(newSize) + _T("\t") + HexNumber(newHash) + _T("\t");
  AppendField(record, path);
  AppendLocked(record);
}

void CUndoJournal::ContentNotKept(const CString& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bChanges = true;
  m_notKept.Add(path);
  CString record(_T("N\t"));
  AppendField(record, path);
  AppendLocked(record);
}

void CUndoJournal::RenameBegins(const CString& from, const CString& to) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bChanges = true;
  CString record(_T("r\t"));
  AppendField(record, from);
  record += WCHAR('\t');
  AppendField(record, to);
  AppendLocked(record);
}

void CUndoJournal::Flush() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_hIndex != INVALID_HANDLE_VALUE && !m_bFailed && !FlushFileBuffers(m_hIndex)) m_bFailed = true;
}

void CUndoJournal::Renamed(const CString& from, const CString& to) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bChanges = true;
  CString record(_T("R\t"));
  AppendField(record, from);
  record += WCHAR('\t');
  AppendField(record, to);
  AppendLocked(record);
}

void CUndoJournal::Finish() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_hIndex != INVALID_HANDLE_VALUE) {
    // The run ended by itself: an undo need not look for what a run cut short leaves behind.
    if (!m_bFailed && (!WriteRecord(m_hIndex, CString(_T("E"))) || !FlushFileBuffers(m_hIndex))) m_bFailed = true;
    CloseHandle(m_hIndex);
    m_hIndex = INVALID_HANDLE_VALUE;
  }
  if (m_bFailed && m_bStarted && !m_bLeftAlone) RemoveUndoJournal(m_folder);
  // The last run's journal goes now, unless the user waits for the program to close: then the
  // next run removes it before its own.
  if (!m_aside.IsEmpty() && !BatchStopRequested()) {
    RemoveUndoJournal(m_aside);
    m_aside.Empty();
  }
}

CString CUndoJournal::ClosingLine() const {
  // A run that changed nothing has nothing to undo, whatever became of its journal.
  if (!m_bChanges) return CString();
  if (m_bFailed && m_bNoFolder)
    return CString(_T("撤销记录无法写入（数据文件夹不可写），本次操作无法撤销。"));
  if (m_bFailed) return CString(_T("撤销记录无法写入（磁盘可能已满），本次操作无法撤销。"));
  if (m_notKept.IsEmpty()) return CString();
  const int kNamed = 5;
  CString line(_T("以下文件的原内容未能保存，其修改无法撤销："));
  for (int i = 0; i < m_notKept.GetSize() && i < kNamed; ++i) {
    if (i) line += _T("、");
    line += m_notKept[i];
  }
  if (m_notKept.GetSize() > kNamed) {
    CString more;
    more.Format(_T("……以及另外 %d 个"), m_notKept.GetSize() - kNamed);
    line += more;
  }
  return line;
}
