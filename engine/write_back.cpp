#include "engine/write_back.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "engine/temp_name.h"

namespace {

std::mutex g_delayMutex;
// About three quarters of a second in all: long enough for a virus scanner's look at a new file.
std::vector<DWORD> g_delays = {10, 30, 60, 120, 250, 300};

std::vector<DWORD> Delays() {
  std::lock_guard<std::mutex> lock(g_delayMutex);
  return g_delays;
}

bool Exists(const CString& path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// Errors after which both files keep their names and another try may succeed: someone holds
// one of them for a moment. A refused access is the file's or the folder's permissions, which
// waiting does not change.
bool Transient(DWORD e) {
  return e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION || e == ERROR_UNABLE_TO_REMOVE_REPLACED || e == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

// Makes `attempt` until it succeeds, or until its error is not one of a file held for a moment,
// the waits are used up, or `worthAnother` (asked after a failure) says no. `error` gets the
// last failure's error.
template <class Attempt, class WorthAnother>
bool WithRetries(Attempt attempt, WorthAnother worthAnother, DWORD* error = nullptr) {
  std::vector<DWORD> delays = Delays();
  for (size_t tried = 0;; ++tried) {
    if (attempt()) return true;
    const DWORD e = GetLastError();
    if (error) *error = e;
    if (!Transient(e) || tried >= delays.size() || !worthAnother()) return false;
    Sleep(delays[tried]);
  }
}

// `faraway`: the backup is not beside the file, and the platform may be unable to move the old
// file there at all (another volume): that is no passing hold-up, and the caller copies instead.
bool ReplaceWithRetries(const CString& target, const CString& temp, const CString& backup, DWORD& error,
                        bool faraway = false) {
  return WithRetries([&] { return PlatformReplaceFile(target, temp, backup, REPLACEFILE_IGNORE_MERGE_ERRORS) != FALSE; },
                     // Another try only while the platform left both names as they were.
                     [&] {
                       return !(faraway && error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) && Exists(target) &&
                              Exists(temp) && !Exists(backup);
                     },
                     &error);
}

bool MoveWithRetries(const CString& from, const CString& to, DWORD flags) {
  return WithRetries([&] { return PlatformMoveFile(from, to, flags) != FALSE; }, [&] { return Exists(from); });
}

// Opens `path` to be written through, trying again for a while where someone holds it.
bool OpenToWriteThrough(CFile& out, const CString& path) {
  return WithRetries(
      [&] {
        return out.Open(path, CFile::modeWrite | CFile::modeNoTruncate | CFile::shareDenyWrite | CFile::typeBinary) !=
               FALSE;
      },
      [] { return true; });
}

// The volume a path is on, as far as its text tells: "X:" or "\\server\share", letter case
// ignored. A folder mounted from another volume is not seen; the swap's own failure covers it.
CString VolumeRoot(const CString& path) {
  CString p(path);
  p.MakeLower();
  if (p.Left(8) == _T("\\\\?\\unc\\"))
    p = CString(_T("\\\\")) + p.Mid(8);
  else if (p.Left(4) == _T("\\\\?\\"))
    p = p.Mid(4);
  CString root;
  if (p.GetLength() >= 2 && p[1] == ':') {
    root = p.Left(2);
  } else if (p.Left(2) == _T("\\\\")) {
    int server = p.Find(WCHAR('\\'), 2);
    int share = server < 0 ? -1 : p.Find(WCHAR('\\'), server + 1);
    root = share < 0 ? p : p.Left(share);
  }
  return root;
}

bool SameVolume(const CString& a, const CString& b) { return VolumeRoot(a) == VolumeRoot(b); }

void AbortQuietly(CFile& f) {
  if (f.IsOpen()) f.Abort();
}

}  // namespace

bool LinksAndLength(HANDLE file, DWORD& links, uint64_t& size) {
  FILE_STANDARD_INFO info;
  if (!file || file == INVALID_HANDLE_VALUE || !GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info))
    return false;
  links = info.NumberOfLinks;
  size = uint64_t(info.EndOfFile.QuadPart);
  return true;
}

namespace {
std::mutex g_identityHookMutex;
IdentityHook g_identityHook;
}  // namespace

void SetIdentityHook(IdentityHook hook) {
  std::lock_guard<std::mutex> lock(g_identityHookMutex);
  g_identityHook = std::move(hook);
}

bool IdentityOf(HANDLE file, FileIdentity& id, DWORD* links, uint64_t* size) {
  if (!file || file == INVALID_HANDLE_VALUE) return false;
  PlatformFileIdInfo full;
  if (GetFileInformationByHandleEx(file, kPlatformFileIdInfo, &full, sizeof full)) {
    id.volume = full.volumeSerial;
    std::memcpy(&id.low, full.fileId, 8);
    std::memcpy(&id.high, full.fileId + 8, 8);
    if (links || size) {
      DWORD n;
      uint64_t length;
      if (!LinksAndLength(file, n, length)) return false;
      if (links) *links = n;
      if (size) *size = length;
    }
  } else {
    // Windows 7 and some file systems refuse the class: the 32-bit serial and 64-bit index.
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    id.volume = info.dwVolumeSerialNumber;
    id.high = 0;
    id.low = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    if (links) *links = info.nNumberOfLinks;
    if (size) *size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  }
  {
    std::lock_guard<std::mutex> lock(g_identityHookMutex);
    if (g_identityHook) g_identityHook(id);
  }
  // Zero is what some network drives give every file, and all ones in 64 bits is ReFS's
  // "the id does not fit": neither names one file.
  const bool none = (id.high == 0 && (id.low == 0 || id.low == ~uint64_t(0))) || (id.high == ~uint64_t(0) && id.low == ~uint64_t(0));
  return !none;
}

bool CopyFileContent(const CString& from, const CString& to, size_t window) {
  CFile in, out;
  if (!in.Open(from, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) return false;
  if (!out.Open(to, CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite | CFile::typeBinary |
                        CFile::osWriteThrough))
    return false;
  try {
    std::vector<BYTE> buf(std::max<size_t>(window, 4096));
    for (UINT n; (n = in.Read(buf.data(), UINT(buf.size()))) > 0;) out.Write(buf.data(), n);
    out.Close();
    in.Close();
    return true;
  } catch (...) {
    AbortQuietly(out);
    AbortQuietly(in);
    DeleteFileW(to);
    return false;
  }
}

bool KeepCopyOf(const CString& from, const CString& keep, size_t window) {
  // Made under another name and given its own when whole: a file under the journal's name is
  // always a complete old content, whenever the program ends.
  const CString part = keep + _T(".part");
  if (!CopyFileContent(from, part, window)) return false;
  if (MoveFileExW(part, keep, MOVEFILE_WRITE_THROUGH)) return true;
  DeleteFileW(part);
  return false;
}

void CWriteBack::SetRetryDelays(const std::vector<DWORD>& delays) {
  std::lock_guard<std::mutex> lock(g_delayMutex);
  g_delays = delays;
}

CWriteBack::CWriteBack(size_t window) : m_window(std::max<size_t>(window, 1)) {}

CWriteBack::~CWriteBack() {
  if (m_active) Abandon();
}

void CWriteBack::Reset() {
  AbortQuietly(m_old);
  AbortQuietly(m_new);
  m_active = m_diverged = m_failed = false;
  m_view = nullptr;
  m_viewLen = 0;
  m_cmpLen = 0;
  m_out.clear();
}

void CWriteBack::Trim() {
  if (m_out.capacity() > m_window) std::vector<BYTE>().swap(m_out);
}

void CWriteBack::Begin(const CString& path, uint64_t oldLength, CChangeJournal* journal, bool inPlace,
                       DWORD attributes, int listIndex) {
  if (m_active) Abandon();
  Reset();
  m_target = path;
  m_temp.Empty();
  m_oldAt.Empty();
  m_oldLength = oldLength;
  m_pos = 0;
  m_hash = ContentHash(nullptr, 0);
  m_journal = journal;
  m_inPlace = inPlace;
  m_attributes = attributes;
  m_listIndex = listIndex;
  m_active = true;
}

void CWriteBack::SetView(const BYTE* data, uint64_t offset, size_t len) {
  m_view = data;
  m_viewAt = offset;
  m_viewLen = len;
}

// How many of the n bytes equal the old content from m_pos on.
size_t CWriteBack::SameAs(const BYTE* p, size_t n) {
  size_t same = 0;
  while (same < n) {
    const uint64_t at = m_pos + same;
    if (at >= m_oldLength) break;
    const BYTE* old = nullptr;
    size_t avail = 0;
    if (m_view && at >= m_viewAt && at < m_viewAt + m_viewLen) {
      old = m_view + (at - m_viewAt);
      avail = size_t(m_viewAt + m_viewLen - at);
    } else {
      if (!(at >= m_cmpAt && at < m_cmpAt + m_cmpLen)) {
        if (!m_old.IsOpen() && !m_old.Open(m_target, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary))
          AfxThrowFileException(CFileException::genericException, LONG(GetLastError()), m_target);
        m_cmp.resize(m_window);
        m_old.Seek(LONGLONG(at), CFile::begin);
        m_cmpAt = at;
        m_cmpLen = m_old.Read(m_cmp.data(), UINT(m_cmp.size()));
        if (m_cmpLen == 0) break;  // shorter than it was: the rest differs
      }
      old = m_cmp.data() + (at - m_cmpAt);
      avail = size_t(m_cmpAt + m_cmpLen - at);
    }
    size_t k = std::min(avail, n - same);
    if (memcmp(old, p + same, k) != 0) {
      while (old[0] == p[same]) ++old, ++same;
      break;
    }
    same += k;
  }
  return same;
}

// The first differing byte is at m_pos: the temporary file starts with the old bytes before it.
void CWriteBack::Diverge() {
  m_diverged = true;
  if (m_journal) m_journal->Begin();
  // The create fails where the name is taken, and the next name is tried: no separate look
  // first, which on the real platform is a call of its own for every file written.
  for (int tries = 1;; ++tries) {
    m_temp = NextTempPathBeside(m_target);
    // Written through: on disk before any name points at it, so that after a power cut the
    // name holds these bytes, not a file the system never wrote out. Cheaper than a flush of
    // its own afterwards, which also waits for what the system keeps of the file's entry.
    const UINT flags = CFile::modeCreate | CFile::modeCreateNew | CFile::modeWrite | CFile::shareDenyWrite |
                       CFile::typeBinary | CFile::osWriteThrough;
    if (m_new.Open(m_temp, flags)) break;
    const DWORD e = GetLastError();
    const bool taken = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS || Exists(m_temp);
    m_temp.Empty();
    if (!taken || tries >= 1000) AfxThrowFileException(CFileException::genericException, LONG(e), m_target);
  }
  if (m_pos == 0) return;
  if (m_view && m_viewAt == 0 && m_viewLen >= m_pos) {
    // The old bytes before the difference are in hand: no second open and read of the file.
    // A short run of them waits for what follows, so a small file is written in one piece.
    if (m_pos < m_window)
      m_out.assign(m_view, m_view + m_pos);
    else
      m_new.Write(m_view, UINT(m_pos));
    return;
  }
  if (!m_old.IsOpen() && !m_old.Open(m_target, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary))
    AfxThrowFileException(CFileException::genericException, LONG(GetLastError()), m_target);
  m_old.Seek(0, CFile::begin);
  m_cmp.resize(m_window);
  m_cmpLen = 0;
  for (uint64_t done = 0; done < m_pos;) {
    UINT n = m_old.Read(m_cmp.data(), UINT(std::min<uint64_t>(m_cmp.size(), m_pos - done)));
    if (n == 0) AfxThrowFileException(CFileException::endOfFile, ERROR_HANDLE_EOF, m_target);
    m_new.Write(m_cmp.data(), n);
    done += n;
  }
}

void CWriteBack::Put(const void* data, size_t n) {
  if (!m_active || m_failed) return;
  try {
    PutPiece(static_cast<const BYTE*>(data), n);
  } catch (...) {
    Abandon();
    m_active = true;
    m_failed = true;
  }
}

void CWriteBack::PutPiece(const BYTE* p, size_t n) {
  if (!m_diverged) {
    size_t same = SameAs(p, n);
    m_hash = ContentHash(p, same, m_hash);
    m_pos += same;
    if (same == n) return;
    Diverge();
    p += same;
    n -= same;
  }
  WriteOut(p, n);
}

void CWriteBack::WriteOut(const void* data, size_t n) {
  const BYTE* p = static_cast<const BYTE*>(data);
  m_hash = ContentHash(p, n, m_hash);
  m_pos += n;
  if (m_out.size() + n < m_window) {
    m_out.insert(m_out.end(), p, p + n);
    return;
  }
  FlushOut();
  m_new.Write(p, UINT(n));
}

void CWriteBack::FlushOut() {
  if (!m_out.empty()) m_new.Write(m_out.data(), UINT(m_out.size()));
  m_out.clear();
}

void CWriteBack::Abandon() {
  if (!m_active) return;
  const bool hadTemp = m_new.IsOpen() || !m_temp.IsEmpty();
  Reset();
  // Only ours, never put in place: the file still holds its old content.
  if (hadTemp && !m_temp.IsEmpty()) DeleteFileW(m_temp);
  m_temp.Empty();
}

WriteOutcome CWriteBack::Finish() {
  if (!m_active) return WriteOutcome::Unchanged;
  if (m_failed) {
    Reset();
    return WriteOutcome::KeptOld;
  }
  try {
    if (!m_diverged) {
      if (m_pos == m_oldLength) {
        Reset();
        return WriteOutcome::Unchanged;
      }
      // Shorter than the old content, equal up to its end.
      const uint64_t pos = m_pos;
      Diverge();
      m_pos = pos;
    }
    FlushOut();
    m_new.Close();
    AbortQuietly(m_old);
  } catch (...) {
    Abandon();
    return WriteOutcome::KeptOld;
  }
  m_active = false;
  WriteOutcome result = m_inPlace ? CopyIn() : SwapIn();
  Trim();
  return result;
}

WriteOutcome CWriteBack::SwapIn() {
  // Where the journal keeps the old content (empty: nowhere), and how it gets there: by the
  // swap itself, which renames the old file there, or by a copy made first where a rename
  // cannot reach (another volume).
  CString keep;
  if (m_journal) keep = m_journal->ContentBackupPath(m_target, m_pos, m_hash, false, m_listIndex);
  bool copied = false, copyFailed = false;
  auto copyToJournal = [&] {
    if (!copied && !copyFailed) (copied = KeepCopyOf(m_target, keep, m_window)) || (copyFailed = true);
    return copied;
  };
  // Nothing changed after all: a copy made for the journal is not needed.
  auto keptOld = [&] {
    if (copied) DeleteFileW(keep);
    DeleteFileW(m_temp);
    m_temp.Empty();
    return WriteOutcome::KeptOld;
  };
  if (!keep.IsEmpty() && !SameVolume(m_target, keep)) copyToJournal();
  CString backup = !keep.IsEmpty() && !copied && !copyFailed ? keep : TempPathBeside(m_target);
  // The old file's attributes, for a plain rename to give the new content: asked of whichever
  // name holds the old file only then, since the platform's swap keeps them itself.
  auto attributesAt = [&](const CString& holder) {
    const DWORD a = GetFileAttributesW(holder);
    return a != INVALID_FILE_ATTRIBUTES ? a : m_attributes;
  };
  DWORD error = 0;
  bool swapped = ReplaceWithRetries(m_target, m_temp, backup, error, backup == keep);
  if (!swapped && backup == keep && Exists(m_target) && !Exists(keep) && error != ERROR_ACCESS_DENIED) {
    // The journal's place could not take the old file by a rename after all (a folder mounted
    // from another volume, say): it gets a copy, and the swap goes through a backup of our own.
    copyToJournal();
    backup = TempPathBeside(m_target);
    swapped = ReplaceWithRetries(m_target, m_temp, backup, error);
  }
  const bool ownBackup = backup != keep;
  // The new content is in place; `oldAtBackup`: the old file is now under `backup`. The record
  // says what the journal really holds: the platform may have dropped a backup it was asked
  // for, and then the change cannot be undone, which the user is told.
  auto done = [&](bool oldAtBackup) {
    if (m_journal) {
      const bool kept = copied || (!ownBackup && oldAtBackup && Exists(keep));
      if (kept)
        m_journal->ContentReplaced(m_target, keep, m_pos, m_hash);
      else
        m_journal->ContentNotKept(m_target);
    }
    if (ownBackup && oldAtBackup) DeleteFileW(backup);  // the new content is in place
    m_temp.Empty();
    return WriteOutcome::Replaced;
  };
  if (swapped) return done(true);
  const bool backupHolds = Exists(backup);
  if (Exists(m_target)) {
    // Both names as they were (the platform documents it for every outcome but one): the file
    // holds its old content. Where the platform refuses us the file, a plain rename is refused
    // too; otherwise, last resort, a plain rename over it, once the old content is kept where
    // the journal wants it (where that cannot be, the change cannot be undone, and says so).
    if (error == ERROR_ACCESS_DENIED) return keptOld();
    if (!keep.IsEmpty()) copyToJournal();
    const DWORD attributes = attributesAt(m_target);
    if (!MoveWithRetries(m_temp, m_target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return keptOld();
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(m_target, attributes);
    return done(false);
  }
  // The file's name is gone: its old content is under the backup name (or nowhere, when the
  // platform removed it), the new one under the temporary name.
  const DWORD attributes = backupHolds ? attributesAt(backup) : m_attributes;
  if (MoveWithRetries(m_temp, m_target, MOVEFILE_WRITE_THROUGH)) {
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(m_target, attributes);
    return done(backupHolds);
  }
  if (backupHolds && MoveWithRetries(backup, m_target, MOVEFILE_WRITE_THROUGH)) return keptOld();
  m_oldAt = backupHolds ? backup : copied ? keep : CString();
  return WriteOutcome::Stranded;
}

WriteOutcome CWriteBack::CopyIn() {
  CString keep;
  bool journalKeeps = false;
  if (m_journal) keep = m_journal->ContentBackupPath(m_target, m_pos, m_hash, true, m_listIndex);
  if (!keep.IsEmpty()) {
    // Where the journal meant to keep the old content and cannot, the file is not changed: a
    // copy of our own beside it would be the only one while the file is torn, and an undo
    // would not know of it.
    if (!KeepCopyOf(m_target, keep, m_window)) {
      DeleteFileW(m_temp);
      m_temp.Empty();
      return WriteOutcome::KeptOld;
    }
    // Only now may the file's bytes be touched: an undo finds a complete copy behind this.
    m_journal->BackupKept(keep);
    journalKeeps = true;
  }
  if (!journalKeeps) {
    keep = TempPathBeside(m_target);
    if (!CopyFileContent(m_target, keep, m_window)) {
      DeleteFileW(m_temp);
      m_temp.Empty();
      return WriteOutcome::KeptOld;
    }
  }
  auto keptOld = [&] {
    DeleteFileW(m_temp);
    m_temp.Empty();
    DeleteFileW(keep);  // the file holds exactly these bytes
    return WriteOutcome::KeptOld;
  };
  // Copies `from` over the file's content through its own name, so links and other names stay.
  auto overwrite = [&](CFile& out, const CString& from, uint64_t length) {
    CFile in;
    if (!in.Open(from, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) return false;
    try {
      std::vector<BYTE> buf(m_window);
      out.Seek(0, CFile::begin);
      for (UINT n; (n = in.Read(buf.data(), UINT(buf.size()))) > 0;) out.Write(buf.data(), n);
      out.SetLength(length);
      out.Flush();
      out.Close();
      return true;
    } catch (...) {
      return false;
    }
  };
  // Opened before anything is written: where it cannot be (locked, made read-only meanwhile),
  // the file has not been touched and keeps its old content.
  CFile out;
  if (!OpenToWriteThrough(out, m_target)) return keptOld();
  if (overwrite(out, m_temp, m_pos)) {
    DeleteFileW(m_temp);
    m_temp.Empty();
    if (journalKeeps) {
      m_journal->ContentReplaced(m_target, keep, m_pos, m_hash);
    } else {
      if (m_journal) m_journal->ContentNotKept(m_target);
      DeleteFileW(keep);
    }
    return WriteOutcome::Replaced;
  }
  // Part of the new content may be in: the old one goes back through the same handle, or a new
  // one where that was lost.
  if ((out.IsOpen() || OpenToWriteThrough(out, m_target)) && overwrite(out, keep, m_oldLength)) return keptOld();
  AbortQuietly(out);
  m_oldAt = keep;
  return WriteOutcome::Stranded;
}
