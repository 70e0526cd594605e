/*
 * CFile turns the open flags into the access, sharing and creation arguments of CreateFileW and
 * raises CFileException for each failed call after Open. CStdioFile keeps one buffer that either
 * holds read-ahead, described by m_bufStart, m_bufLen and m_bufPos while m_reading is set, or
 * holds bytes waiting to be written, counted by m_pending. The first read after a write flushes
 * the pending bytes. A write or seek after reading moves the handle back to the reader's position.
 * The line reads go through ReadRawLine, and the ReadString forms convert those bytes from the
 * ANSI code page.
 */
#include "framework/file.h"

#include <algorithm>
#include <cstring>

// Codes with no case of their own fall to genericException; zero means no error.
int CFileException::OsErrorToException(LONG osError) {
  switch (osError) {
    case 0: return none;
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE: return badPath;
    case 4: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED: return accessDenied;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_SHARING_VIOLATION: return sharingViolation;
    case 33: return lockViolation;
    case ERROR_DISK_FULL: return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT: return hardIO;
    default: return genericException;
  }
}

void CFileException::ThrowOsError(LONG osError, LPCWSTR fileName) {
  throw CFileException(OsErrorToException(osError), osError, fileName);
}

void AfxThrowFileException(int cause, LONG osError, LPCWSTR fileName) {
  throw CFileException(cause, osError, fileName);
}
void AfxThrowMemoryException() { throw CMemoryException(); }
void AfxThrowInvalidArgException() { throw CInvalidArgException(); }

// ---- CFile ----

CFile::CFile() : m_hFile(INVALID_HANDLE_VALUE) {}

// Abort rather than Close, so that a failed close cannot raise out of a destructor.
CFile::~CFile() {
  if (IsOpen()) Abort();
}

// The name and flags are stored before the attempt, so they describe the failed file too.
BOOL CFile::Open(LPCWSTR fileName, UINT openFlags, CFileException* error) {
  if (IsOpen()) Abort();
  m_strFileName = fileName;
  m_nOpenFlags = openFlags;
  DWORD access = 0;
  // The low two bits select access; a value of 3 leaves the access at zero.
  switch (openFlags & 3) {
    case modeRead: access = GENERIC_READ; break;
    case modeWrite: access = GENERIC_WRITE; break;
    case modeReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    default: break;
  }
  DWORD share = 0;
  // For example, shareDenyWrite (0x20) lets other handles read but not write.
  switch (openFlags & 0x70) {
    case shareCompat:
    case shareExclusive: share = 0; break;
    case shareDenyWrite: share = FILE_SHARE_READ; break;
    case shareDenyRead: share = FILE_SHARE_WRITE; break;
    case shareDenyNone: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default: break;
  }
  // Without modeCreate the file must already exist. With it, modeCreateNew wins, and
  // modeNoTruncate keeps the contents: modeWrite|modeCreate|modeNoTruncate (0x3001) opens or
  // creates the file without cutting it.
  DWORD disposition = OPEN_EXISTING;
  if (openFlags & modeCreate)
    disposition = (openFlags & modeCreateNew) ? CREATE_NEW : (openFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
  const DWORD attributes = FILE_ATTRIBUTE_NORMAL | ((openFlags & osWriteThrough) ? FILE_FLAG_WRITE_THROUGH : 0);
  HANDLE h = CreateFileW(fileName, access, share, nullptr, disposition, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) {
      // Read before any other call, so the code still belongs to CreateFileW.
      DWORD os = GetLastError();
      error->m_lOsError = LONG(os);
      error->m_cause = CFileException::OsErrorToException(LONG(os));
      error->m_strFileName = fileName;
    }
    return FALSE;
  }
  m_hFile = h;
  return TRUE;
}

UINT CFile::Read(void* buffer, UINT count) {
  if (!IsOpen()) AfxThrowFileException(CFileException::invalidFile, -1, m_strFileName);
  DWORD got = 0;
  // A zero count makes no call and returns 0; at end of file fewer bytes, or none, come back
  // without an error.
  if (count && !ReadFile(m_hFile, buffer, count, &got, nullptr))
    CFileException::ThrowOsError(LONG(GetLastError()), m_strFileName);
  return got;
}

void CFile::Write(const void* buffer, UINT count) {
  if (!IsOpen()) AfxThrowFileException(CFileException::invalidFile, -1, m_strFileName);
  if (!count) return;
  DWORD put = 0;
  if (!WriteFile(m_hFile, buffer, count, &put, nullptr))
    CFileException::ThrowOsError(LONG(GetLastError()), m_strFileName);
  // A write that stores fewer bytes than asked is reported as diskFull.
  if (put != count) AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, m_strFileName);
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  if (!IsOpen()) AfxThrowFileException(CFileException::invalidFile, -1, m_strFileName);
  LARGE_INTEGER d, out;
  d.QuadPart = offset;
  // Any value other than begin and current is taken as end.
  DWORD method = from == begin ? FILE_BEGIN : from == current ? FILE_CURRENT : FILE_END;
  if (!SetFilePointerEx(m_hFile, d, &out, method))
    AfxThrowFileException(CFileException::badSeek, LONG(GetLastError()), m_strFileName);
  return ULONGLONG(out.QuadPart);
}

ULONGLONG CFile::GetPosition() const {
  if (!IsOpen()) AfxThrowFileException(CFileException::invalidFile, -1, m_strFileName);
  LARGE_INTEGER d, out;
  d.QuadPart = 0;
  // Moving by zero from the current place reports the position without changing it.
  if (!SetFilePointerEx(m_hFile, d, &out, FILE_CURRENT))
    AfxThrowFileException(CFileException::badSeek, LONG(GetLastError()), m_strFileName);
  return ULONGLONG(out.QuadPart);
}

ULONGLONG CFile::GetLength() const {
  if (!IsOpen()) AfxThrowFileException(CFileException::invalidFile, -1, m_strFileName);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(m_hFile, &size)) CFileException::ThrowOsError(LONG(GetLastError()), m_strFileName);
  return ULONGLONG(size.QuadPart);
}

void CFile::SetLength(ULONGLONG newLength) {
  // The qualified call keeps a derived Seek, and its buffering, out of this step.
  CFile::Seek(LONGLONG(newLength), begin);
  if (!SetEndOfFile(m_hFile)) CFileException::ThrowOsError(LONG(GetLastError()), m_strFileName);
}

void CFile::Flush() {
  if (IsOpen() && !FlushFileBuffers(m_hFile))
    CFileException::ThrowOsError(LONG(GetLastError()), m_strFileName);
}

void CFile::Close() {
  if (!IsOpen()) return;
  HANDLE h = m_hFile;
  // The handle is marked closed first, so even when CloseHandle fails and raises, the destructor
  // does not close it again.
  m_hFile = INVALID_HANDLE_VALUE;
  if (!CloseHandle(h)) CFileException::ThrowOsError(LONG(GetLastError()), m_strFileName);
}

void CFile::Abort() {
  if (!IsOpen()) return;
  // The result is ignored, which keeps Abort from raising.
  CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
}

// ---- CStdioFile ----

CStdioFile::CStdioFile() = default;

CStdioFile::~CStdioFile() {
  if (IsOpen()) Abort();
}

BOOL CStdioFile::Open(LPCWSTR fileName, UINT openFlags, CFileException* error) {
  // The buffer state is reset before the attempt, so a reused object never carries positions from
  // the previous file.
  m_bufStart = m_bufLen = m_bufPos = m_pending = 0;
  m_reading = false;
  if (!CFile::Open(fileName, openFlags, error)) return FALSE;
  // The buffer is sized only on success, with the size that is in force at this Open.
  m_buf.resize(m_nBufferSize);
  return TRUE;
}

void CStdioFile::DiscardReadBuffer() {
  // When the read-ahead is used up, the handle already stands where the reader is. Otherwise, with
  // m_bufStart 1000 and m_bufPos 10, the seek goes to 1010.
  if (m_reading && m_bufPos != m_bufLen) {
    // The handle stands at the end of what was read ahead; put it back where the reader is.
    CFile::Seek(LONGLONG(m_bufStart + m_bufPos), begin);
  }
  m_reading = false;
  m_bufStart = m_bufLen = m_bufPos = 0;
}

void CStdioFile::FlushWrites() {
  if (m_pending) {
    size_t n = m_pending;
    // The count is cleared before the write, so a write that raises leaves nothing pending to be
    // written again.
    m_pending = 0;
    CFile::Write(m_buf.data(), UINT(n));
  }
}

size_t CStdioFile::Fill(size_t need) {
  if (!m_reading) {
    // The pending bytes go to the file first, so the read sees them, and the handle's position
    // after that is the start of the buffer.
    FlushWrites();
    m_reading = true;
    m_bufStart = CFile::GetPosition();
    m_bufLen = m_bufPos = 0;
  }
  size_t have = m_bufLen - m_bufPos;
  if (have >= need) return have;
  // Compaction: the unread tail moves to the front and m_bufStart advances by the bytes dropped.
  // With m_bufStart 0, m_bufLen 16 and m_bufPos 15, one byte moves and m_bufStart becomes 15.
  if (m_bufPos) {
    memmove(m_buf.data(), m_buf.data() + m_bufPos, have);
    m_bufStart += m_bufPos;
    m_bufLen = have;
    m_bufPos = 0;
  }
  if (m_buf.size() < need) m_buf.resize(need);
  // Each read fills all the free room, which may be more than `need`; a read of zero bytes means
  // end of file and ends the loop.
  while (m_bufLen < need) {
    DWORD got = 0;
    if (!ReadFile(m_hFile, m_buf.data() + m_bufLen, DWORD(m_buf.size() - m_bufLen), &got, nullptr))
      AfxThrowFileException(CFileException::genericException, LONG(GetLastError()), m_strFileName);
    if (got == 0) break;
    m_bufLen += got;
  }
  return m_bufLen - m_bufPos;
}

UINT CStdioFile::Read(void* buffer, UINT count) {
  if (!IsOpen()) AfxThrowFileException(CFileException::invalidFile, -1, m_strFileName);
  BYTE* out = static_cast<BYTE*>(buffer);
  size_t done = 0;
  // The bytes are copied one buffered chunk at a time, with a refill between chunks; at end of
  // file the count returned is short.
  while (done < count) {
    size_t have = Fill(1);
    if (!have) break;
    size_t n = std::min(have, size_t(count) - done);
    memcpy(out + done, m_buf.data() + m_bufPos, n);
    m_bufPos += n;
    done += n;
  }
  return UINT(done);
}

void CStdioFile::Write(const void* buffer, UINT count) {
  if (!IsOpen()) AfxThrowFileException(CFileException::invalidFile, -1, m_strFileName);
  // Dropping the read-ahead puts the handle at the reader's position, so the bytes land where
  // reading stopped.
  if (m_reading) DiscardReadBuffer();
  const BYTE* in = static_cast<const BYTE*>(buffer);
  // A block at least as large as the buffer bypasses it. A smaller one accumulates: with a 64 KiB
  // buffer, 60 KiB pending plus an 8 KiB write flushes the 60 KiB, then holds the 8 KiB.
  if (count >= m_buf.size()) {
    FlushWrites();
    CFile::Write(in, count);
    return;
  }
  if (m_pending + count > m_buf.size()) FlushWrites();
  memcpy(m_buf.data() + m_pending, in, count);
  m_pending += count;
}

void CStdioFile::WriteDirect(const void* buffer, UINT count) {
  if (m_reading) DiscardReadBuffer();
  FlushWrites();
  CFile::Write(buffer, count);
}

ULONGLONG CStdioFile::Seek(LONGLONG offset, UINT from) {
  if (!IsOpen()) AfxThrowFileException(CFileException::invalidFile, -1, m_strFileName);
  if (m_reading && from == begin && offset >= 0 && ULONGLONG(offset) >= m_bufStart &&
      ULONGLONG(offset) <= m_bufStart + m_bufLen) {
    // Going back to a line already in the buffer costs no read.
    m_bufPos = size_t(ULONGLONG(offset) - m_bufStart);
    return ULONGLONG(offset);
  }
  // The handle is ahead of the reader, so a relative seek is first made absolute from the reader's
  // position.
  if (m_reading && from == current) {
    offset += LONGLONG(m_bufStart + m_bufPos);
    from = begin;
  }
  DiscardReadBuffer();
  FlushWrites();
  return CFile::Seek(offset, from);
}

ULONGLONG CStdioFile::GetPosition() const {
  // While writing, the handle lags by the pending bytes.
  if (m_reading) return m_bufStart + m_bufPos;
  return CFile::GetPosition() + m_pending;
}

ULONGLONG CStdioFile::GetLength() const {
  ULONGLONG len = CFile::GetLength();
  // Pending bytes may reach past the file's end: a 100-byte file with the handle at 100 and 20
  // bytes pending reports 120.
  if (!m_reading && m_pending) len = std::max(len, CFile::GetPosition() + m_pending);
  return len;
}

void CStdioFile::SetLength(ULONGLONG newLength) {
  DiscardReadBuffer();
  FlushWrites();
  CFile::SetLength(newLength);
}

void CStdioFile::Flush() {
  if (!IsOpen()) return;
  if (m_reading) DiscardReadBuffer();
  FlushWrites();
}

void CStdioFile::Close() {
  if (!IsOpen()) return;
  try {
    if (m_reading) DiscardReadBuffer();
    FlushWrites();
  } catch (...) {
    CFile::Abort();
    throw;
  }
  CFile::Close();
}

void CStdioFile::Abort() {
  // The pending bytes are dropped unwritten.
  m_pending = 0;
  m_reading = false;
  m_bufStart = m_bufLen = m_bufPos = 0;
  CFile::Abort();
}

// It may fill the buffer, which flushes any pending writes first.
BOOL CStdioFile::AtEnd() { return Fill(1) == 0; }

BOOL CStdioFile::ReadRawLine(std::string& out, int unitSize, bool bigEndian, size_t limit) {
  if (!IsOpen()) AfxThrowFileException(CFileException::invalidFile, -1, m_strFileName);
  size_t startLen = out.size();
  size_t taken = 0;  // units taken for this line
  if (unitSize == 1) {
    while (taken < limit) {
      size_t have = Fill(1);
      if (!have) break;
      // The search is bounded by the units left in the limit: with limit 5 on "abcdefg\n", "abcde"
      // is taken and the rest stays unread.
      size_t room = std::min(have, limit - taken);
      const BYTE* p = m_buf.data() + m_bufPos;
      const void* lf = memchr(p, 0x0A, room);
      size_t n = lf ? size_t(static_cast<const BYTE*>(lf) - p) + 1 : room;
      out.append(reinterpret_cast<const char*>(p), n);
      m_bufPos += n;
      taken += n;
      if (lf) break;
    }
  } else {
    // lo and hi are the bytes at the even and odd offsets of a line feed unit.
    const BYTE lo = bigEndian ? 0x00 : 0x0A;
    const BYTE hi = bigEndian ? 0x0A : 0x00;
    while (taken < limit) {
      size_t have = Fill(2);
      if (have < 2) {
        // A single byte left at the very end is no unit; it stays unread for the caller.
        break;
      }
      size_t units = std::min(have / 2, limit - taken);
      const BYTE* p = m_buf.data() + m_bufPos;
      size_t i = 0;
      bool found = false;
      // When the line feed unit is found, i is stepped past it, so the unit is taken with the
      // line.
      for (; i < units; ++i) {
        if (p[2 * i] == lo && p[2 * i + 1] == hi) {
          found = true;
          ++i;
          break;
        }
      }
      out.append(reinterpret_cast<const char*>(p), 2 * i);
      m_bufPos += 2 * i;
      taken += i;
      if (found) break;
    }
  }
  // A line that holds only its line feed still counts as read.
  return out.size() > startLen;
}

BOOL CStdioFile::ReadString(CString& line) {
  line.Empty();
  std::string raw;
  if (!ReadRawLine(raw, 1)) return FALSE;
  // The line feed goes first, then a carriage return, so "abc\r\n" gives "abc".
  if (!raw.empty() && raw.back() == '\n') raw.pop_back();
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  if (raw.empty()) return TRUE;
  // The first call measures the UTF-16 length; the second converts into the string's storage.
  int n = MultiByteToWideChar(CP_ACP, 0, raw.data(), int(raw.size()), nullptr, 0);
  CString::Buffer& s = line.Str();
  s.resize(size_t(n));
  MultiByteToWideChar(CP_ACP, 0, raw.data(), int(raw.size()), &s[0], n);
  return TRUE;
}

LPWSTR CStdioFile::ReadString(LPWSTR buffer, UINT capacity) {
  if (!buffer) AfxThrowInvalidArgException();
  if (capacity == 0) return buffer;
  std::string raw;
  // At most capacity-1 bytes are read, and the line feed is kept, unlike in the CString form. Null
  // means end of file.
  if (!ReadRawLine(raw, 1, false, capacity - 1)) return nullptr;
  // The conversion is limited to capacity-1 characters, which leaves room for the terminator.
  int n = raw.empty() ? 0 : MultiByteToWideChar(CP_ACP, 0, raw.data(), int(raw.size()), buffer, int(capacity - 1));
  buffer[n] = 0;
  return buffer;
}

void CStdioFile::WriteString(LPCWSTR text) {
  // A null or empty text writes nothing, and no line feed is added.
  if (!text || !*text) return;
  int len = lstrlenW(text);
  // The thread's ANSI code page is used here, while the reads use the process's, CP_ACP.
  int n = WideCharToMultiByte(CP_THREAD_ACP, 0, text, len, nullptr, 0, nullptr, nullptr);
  std::string bytes(size_t(n), '\0');
  WideCharToMultiByte(CP_THREAD_ACP, 0, text, len, &bytes[0], n, nullptr, nullptr);
  Write(bytes.data(), UINT(bytes.size()));
}
