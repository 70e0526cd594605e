#include "engine/content_scan.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "engine/byte_search.h"
#include "engine/case_spellings.h"
#include "engine/collect.h"
#include "engine/line_ends.h"

namespace {

std::mutex g_hookMutex;
ScanAllocationHook g_allocationHook;

void CloseQuietly(CFile& file) {
  try {
    file.Close();
  } catch (...) {
    file.Abort();
  }
}

// Whether every unit of `s` is printable ASCII (space to tilde).
bool IsPrintableAscii(const CString& s) {
  for (WCHAR c : s.Str())
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

bool IsAscii(const CString& s) {
  for (WCHAR c : s.Str())
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

bool IsCandidate(const CString& line, const CString& find0, bool caseSensitive, bool block) {
  if (line.IsEmpty() && find0.IsEmpty()) return true;
  if (find0.IsEmpty()) return false;
  // The platform's search ends at a zero unit; a line may hold one, and a find after it is a
  // find all the same, so each zero-free stretch of the line is searched in turn.
  LPCWSTR begin = line.GetString();
  LPCWSTR end = begin + line.GetLength();
  for (LPCWSTR seg = begin; seg <= end; seg += lstrlenW(seg) + 1) {
    LPCWSTR hit = caseSensitive ? StrStrW(seg, find0) : StrStrIW(seg, find0);
    if (hit) return !block || end - hit == find0.GetLength();
    if (seg + lstrlenW(seg) >= end) break;
  }
  return false;
}

bool MatchFollowingLines(CReadAUStdioFile& file, const CStringArray& findList, CString& lastLine,
                         BOOL ignoreCase) {
  ULONGLONG mark = file.GetPosition();
  if (findList.GetSize() <= 1) return true;
  for (int k = 1; k < findList.GetSize(); ++k) {
    const CString& find = findList[k];
    if (!file.ReadString(lastLine)) {
      file.Seek(LONGLONG(mark), CFile::begin);
      return false;
    }
    int n = find.GetLength();
    int cmp = ignoreCase ? StrCmpNIW(lastLine, find, n) : StrCmpNW(lastLine, find, n);
    if (cmp != 0) {
      file.Seek(LONGLONG(mark), CFile::begin);
      return false;
    }
  }
  return true;
}

void SetScanAllocationHook(ScanAllocationHook hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_allocationHook = std::move(hook);
}

CContentScanner::CContentScanner(const CBatchJob& job, bool allowFastPath, size_t window)
    : m_job(job),
      m_bFast(allowFastPath),
      m_window(window ? window : kDefaultContentWindow),
      m_writer(window ? window : kDefaultContentWindow) {
  // The line reader's buffer is the window too, so that tests reach its ends with small files.
  m_file.SetBufferSize(std::min<size_t>(m_window, 256 * 1024));
  // The first find line as bytes of every encoding a file may be in: a line holding it must hold
  // one of these. Text the code page lacks gives a pattern with its default character, which
  // only makes more lines be looked at closely.
  const CString& f = job.m_findList[0];
  const CString::Buffer& units = f.Str();
  CTextCodec utf8, ansi, le, be;
  utf8.m_bUtf8 = true;
  le.m_nEncoding = 1;
  be.m_nEncoding = 2;
  std::string a, b;
  utf8.Encode(units.data(), units.size(), a);
  ansi.Encode(units.data(), units.size(), b);
  m_patterns.push_back(a);
  if (b != a) m_patterns.push_back(b);
  std::string l, h;
  le.Encode(units.data(), units.size(), l);
  be.Encode(units.data(), units.size(), h);
  m_patterns16le.push_back(l);
  m_patterns16be.push_back(h);
}

void CContentScanner::Allocate(const CString& path, std::vector<BYTE>& buf, size_t bytes) {
  ScanAllocationHook hook;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    hook = g_allocationHook;
  }
  if (hook) hook(path, bytes);
  buf.resize(bytes);
}

// What a long line made grow goes back to the window's size.
void CContentScanner::Release() {
  if (m_buf.capacity() > m_window) std::vector<BYTE>().swap(m_buf);
  if (m_out.capacity() > m_window) std::string().swap(m_out);
  m_lines.RemoveAll();
  m_line.Empty();
  m_last.Empty();
  if (m_line.Str().capacity() > m_window) CString().Str().swap(m_line.Str());
  if (m_last.Str().capacity() > m_window) CString().Str().swap(m_last.Str());
  m_writer.Trim();
}

void CContentScanner::Finish(CFileScan& out) {
  WriteOutcome outcome;
  if (m_claims && !m_inPlace && (m_claimedById || m_claims->AllNeedIdentity())) {
    // Nobody compares identities while the name changes its own. A file written through in
    // place keeps its identity, and another name of it, open meanwhile in a worker that waits
    // to compare, would hold up that write; where only such files compare, nobody needs to
    // wait for a swap.
    std::lock_guard<std::mutex> lock(m_claims->SwapMutex());
    outcome = m_writer.Finish();
    if (outcome == WriteOutcome::Replaced) {
      CFile now;
      FileIdentity id;
      if (now.Open(m_target, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) {
        if (IdentityOf(now.m_hFile, id)) m_claims->Also(m_index, id);
        CloseQuietly(now);
      }
    }
  } else {
    outcome = m_writer.Finish();
  }
  switch (outcome) {
    case WriteOutcome::Unchanged:
      break;
    case WriteOutcome::Replaced:
      break;
    case WriteOutcome::KeptOld:
      out.m_bUnwritten = true;
      break;
    case WriteOutcome::Stranded:
      out.m_bStranded = true;
      out.m_strandedAt = m_writer.StrandedAt();
      break;
  }
}

Reach CContentScanner::HowReached(CString& name) {
  if (!HandleName(m_src.m_hFile, name)) return Reach::Direct;
  bool same = false;
  if (m_claims->NamedAsListed(*m_openPath, name, same) && same) return Reach::Direct;
  // The name differs from what the root's name makes of the path: the file's folder, asked once
  // for all the files of it that come in a row, tells a folder link on the way from a link to
  // the file itself.
  const CString& opened = *m_openPath;
  const int cut = std::max(opened.ReverseFind(WCHAR('\\')), opened.ReverseFind(WCHAR('/')));
  if (cut < 0) return Reach::FileLink;
  const CString folder = opened.Left(cut);
  if (folder != m_folder) {
    m_folder = folder;
    m_folderName.Empty();
    HANDLE h = CreateFileW(cut == 2 ? folder + _T("\\") : folder, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      if (!HandleName(h, m_folderName)) m_folderName.Empty();
      CloseHandle(h);
    }
  }
  if (!m_folderName.IsEmpty() && PathKey(m_folderName + _T("\\") + opened.Mid(cut + 1)) == PathKey(name))
    return Reach::FolderLink;
  return Reach::FileLink;
}

void CContentScanner::Scan(const CString& path, CFileScan& out, CFileClaims* claims, int index, DWORD attributes,
                           const CString* spelled) {
  out = CFileScan();
  m_claims = claims;
  m_index = index;
  // Every file of the list is claimed or passed exactly once, so that later files never wait
  // for it in vain.
  struct Pass {
    CFileClaims* claims;
    int index;
    ~Pass() {
      if (claims) claims->Claim(index, nullptr);
    }
  } pass{claims, index};
  const int k = m_job.m_strFolder.GetLength();
  m_display = path.GetLength() > k ? path.Mid(k) : CString();
  // Read-only files are never opened for writing, even where the platform would let us. A
  // file that became read-only since its listing cannot be opened for writing either.
  if (attributes == INVALID_FILE_ATTRIBUTES) attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
    return;
  // The listing's own spelling names the same file; where the platform matches names by their
  // exact spelling first, it is also found without a second look.
  m_openPath = spelled ? spelled : &path;
  if (!m_src.Open(*m_openPath, CFile::modeReadWrite | CFile::shareDenyNone | CFile::typeBinary)) return;
  DWORD links = 1;
  m_srcLengthKnown = LinksAndLength(m_src.m_hFile, links, m_srcLength);
  Reach reach = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? Reach::FileLink : Reach::Direct;
  m_claimedById = false;
  if (claims) {
    CString handleName;
    // Where the listing shows no link, the handle's own name tells one (Wine lists a link to a
    // file as a plain file).
    if (reach == Reach::Direct)
      reach = HowReached(handleName);
    else if (!HandleName(m_src.m_hFile, handleName))
      handleName.Empty();
    // A link to a file the list also names is passed over: the file has its treatment under
    // its own name, in whatever order the two come.
    const int own = reach == Reach::FileLink && !handleName.IsEmpty() ? claims->ListedAt(handleName) : -1;
    FileIdentity id;
    const bool needed = claims->AllNeedIdentity() || links > 1 || reach != Reach::Direct;
    m_names = Names{links > 1, reach == Reach::FileLink,
                    needed && !handleName.IsEmpty() ? KeyHash(PathKey(handleName)) : 0};
    const bool known = own < 0 && needed && IdentityOf(m_src.m_hFile, id);
    const bool elsewhere = own >= 0 && own != index;
    pass.claims = nullptr;
    if (elsewhere) claims->Claim(index, nullptr);
    if (elsewhere || !claims->Claim(index, known ? &id : nullptr, m_names)) {
      // The same file under another name of the list: it has its treatment there.
      CloseQuietly(m_src);
      out.m_bRead = !BatchStopRequested();
      return;
    }
    m_claimedById = known;
  }
  // A file with other names, or reached through a link, keeps them: it is written through.
  m_inPlace = links > 1 || reach == Reach::FileLink;
  m_attributes = attributes;
  m_target = m_job.m_bFindOnly ? path : spelled ? *spelled : OnDiskSpelling(path);
  try {
    Way way = m_bFast ? ScanBytes(path, out) : Way::ByLines;
    if (m_src.IsOpen()) CloseQuietly(m_src);
    if (way == Way::ByLines) {
      out = CFileScan();
      ScanLines(path, out);
    }
  } catch (...) {
    // Whatever failed inside the file (a read, memory for a long line), it keeps its bytes and
    // is named at the end of the run.
    m_writer.Abandon();
    if (m_src.IsOpen()) m_src.Abort();
    if (m_file.IsOpen()) m_file.Abort();
    out = CFileScan();
    out.m_bUnread = true;
  }
  try {
    Release();
  } catch (...) {
  }
}

void CContentScanner::HandleFind(CString& line, CString& last, int number, CFileScan& out, CStringArray& lines) {
  const CStringArray& find = m_job.m_findList;
  const CStringArray& repl = m_job.m_replaceList;
  const int n = find.GetSize();
  const int m = repl.GetSize();
  const bool cs = m_job.m_bCaseSensitive != 0;
  CString result;
  result.Format(_T("File:%s Line:%d"), (LPCWSTR)m_display, number);
  out.m_results.push_back(result);
  if (find[0].IsEmpty())
    line = repl[0];
  else
    ReplaceVariants(line, find[0], repl[0], cs);
  lines.Add(line);
  if (m > 1) {
    for (int j = 1; j < m - 1; ++j) lines.Add(repl[j]);
    if (n == 1) {
      lines.Add(repl[m - 1]);
    } else {
      ReplaceVariants(last, find[n - 1], repl[m - 1], cs);
      lines.Add(last);
    }
  } else if (n > 1) {
    // A block with a single replacement line: the block's last line stays a line of its own
    // with its part of the find taken out, so no line of the file is lost.
    ReplaceVariants(last, find[n - 1], CString(), cs);
    lines.Add(last);
  }
}

CContentScanner::Way CContentScanner::ScanBytes(const CString& path, CFileScan& out) {
  const CStringArray& find = m_job.m_findList;
  const bool cs = m_job.m_bCaseSensitive != 0;
  // How lines that may start a find are picked out of the raw bytes; each picked line is still
  // decoded and put to the same candidate test as reading line by line puts it, so picking too
  // many costs only time, and picking too few is what must never happen.
  //  Exact: the first find line in one of its encodings.
  //  EmptyLine: an empty first find line; only empty lines are candidates, whatever the case rule.
  //  Folded: ignoring case, a find line of printable ASCII in 8-bit text. A line of ASCII bytes
  //    decodes to the same ASCII characters, and among those the platform's comparison ignoring
  //    case equates only A-Z with a-z, so the line holds the find text exactly when its bytes do
  //    with ASCII letters folded. Any line with a byte of 0x80 or above is picked whole: what the
  //    platform's rule makes of characters beyond ASCII (signs and letters that fold or compare
  //    like ASCII letters, characters it ignores) is left to the candidate test itself.
  // Anything else goes line by line.
  enum class Pick { Exact, EmptyLine, Folded } pick;
  if (find[0].IsEmpty())
    pick = Pick::EmptyLine;
  else if (cs)
    pick = Pick::Exact;
  else if (IsPrintableAscii(find[0]))
    pick = Pick::Folded;
  else
    return Way::ByLines;
  CFile& file = m_src;
  // The length was asked for when the file was opened: no second question.
  const unsigned long long length = m_srcLengthKnown ? m_srcLength : file.GetLength();
  // An empty file has no line: the line reader's rules for it apply.
  if (length == 0) return Way::ByLines;
  const size_t want = size_t(std::min<unsigned long long>(length, CTextCodec::SampleSize()));
  // The longest pattern and a line end fit in every window, so a window always ends in a line
  // end or holds at least the start of a line.
  size_t window = std::max<size_t>(m_window, 4);
  window += window % 2;
  // Where the window holds the sample, the sample is read into it and becomes the first window:
  // nothing is read or copied twice (under Wine every read is a round trip to the server, and
  // most files of a tree are smaller than the sample).
  const bool direct = window >= want;
  std::vector<BYTE>& sample = direct ? m_buf : m_head;
  Allocate(path, sample, direct ? window : want);
  size_t head = 0;
  while (head < want) {
    UINT n = file.Read(sample.data() + head, UINT(want - head));
    if (n == 0) break;
    head += n;
  }
  CTextCodec codec;
  size_t start = 0;
  if (!CTextCodec::Detect(sample.data(), head, length, codec, start, false, false)) return Way::Done;
  // Whether unmarked 8-bit text is UTF-8 matters only to a line that is decoded.
  bool utf8Known = codec.m_bUnicode || codec.m_nEncoding == 3;
  // A file with no line, or a UTF-16 file ending in half a unit, is left to the line reader's
  // own rules for such files.
  if (length <= start || (codec.m_bUnicode && (length - start) % 2)) return Way::ByLines;
  if (pick == Pick::Folded && codec.m_bUnicode) return Way::ByLines;
  const LineLayout layout{codec.m_bUnicode ? size_t(2) : size_t(1), codec.m_bBigEndian};
  const size_t u = layout.unit;
  const std::vector<std::string>& patterns =
      !codec.m_bUnicode ? m_patterns : codec.m_bBigEndian ? m_patterns16be : m_patterns16le;
  const bool block = find.GetSize() > 1;
  const bool write = !m_job.m_bFindOnly;
  std::string lineEnd;
  codec.AppendLineEnd(lineEnd);
  if (!direct) Allocate(path, m_buf, window);
  if (write) {
    m_writer.Begin(m_target, length, m_job.m_pJournal, m_inPlace, m_attributes, m_index);
    m_writer.SetView(sample.data(), 0, head);
    m_writer.Put(sample.data(), start);
  }
  m_out.clear();
  auto flush = [&] {
    if (write && !m_out.empty()) m_writer.Put(m_out.data(), m_out.size());
    m_out.clear();
  };
  // Lines without the find text keep their bytes; only their line ends are made CR LF (every
  // carriage return before a line feed goes, and the last line gets a line end).
  auto copyLines = [&](const BYTE* d, size_t from, size_t to) {
    size_t chunk = from;
    for (size_t lf = layout.NextLf(d, from, to); from < to; lf = layout.NextLf(d, from, to)) {
      size_t end = lf;
      while (end > from && layout.IsCr(d + end - u)) end -= u;
      if (lf < to && end + u == lf) {
        from = lf + u;  // already CR LF
        continue;
      }
      m_out.append(reinterpret_cast<const char*>(d + chunk), end - chunk);
      m_out += lineEnd;
      from = chunk = lf < to ? lf + u : to;
    }
    m_out.append(reinterpret_cast<const char*>(d + chunk), from - chunk);
  };
  // ASCII reads and writes alike as ANSI and as UTF-8: the sample is tested only for a line
  // that holds, or gets, anything else.
  // The sample is at the start of m_head, or of m_buf until its first window moves on.
  auto needCodePage = [&] {
    if (!utf8Known) {
      codec.m_bUtf8 = CTextCodec::SampleIsUtf8(direct ? m_buf.data() : m_head.data(), head, length);
      utf8Known = true;
    }
  };
  std::string folded;
  if (pick == Pick::Folded)
    for (WCHAR c : find[0].Str()) folded += char(AsciiLower(BYTE(c)));
  std::vector<size_t> nextHit(pick == Pick::Exact ? patterns.size() : pick == Pick::Folded ? 2 : 1);
  int number = 0;
  unsigned long long base = start;  // the file offset of m_buf[0]
  size_t have = 0;
  bool eof = false;
  if (direct) {
    // Reading goes on where the sample ended. A mark is not part of the text.
    if (start > 0) {
      if (!utf8Known) needCodePage();
      std::memmove(m_buf.data(), m_buf.data() + start, head - start);
    }
    have = head - start;
  } else if (head - start <= m_buf.size()) {
    std::memcpy(m_buf.data(), m_head.data() + start, head - start);
    have = head - start;
  } else {
    file.Seek(LONGLONG(start), CFile::begin);
  }
  for (;;) {
    while (!eof && have < m_buf.size()) {
      UINT n = file.Read(m_buf.data() + have, UINT(m_buf.size() - have));
      if (n == 0) eof = true;
      have += n;
    }
    if (eof && base + have != length) {
      // The file changed its length under us: the careful way reads it as it is now.
      m_writer.Abandon();
      return Way::ByLines;
    }
    BYTE* d = m_buf.data();
    // The part of the window that ends in a line end; at the file's end, all of it.
    size_t len = eof ? have : layout.LineStart(d, 0, have - have % u);
    if (len == 0 && !eof) {
      // A line longer than the window: the window grows to hold it.
      Allocate(path, m_buf, m_buf.size() * 2);
      continue;
    }
    if (write) m_writer.SetView(d, base, have);
    // `from` is always a line start.
    auto next = [&](size_t i, size_t from) {
      switch (pick) {
        case Pick::Exact:
          return FindFrom(d, len, from, patterns[i]);
        case Pick::EmptyLine:
          return layout.NextEmptyLine(d, from, len);
        case Pick::Folded:
          break;
      }
      return i == 0 ? FindFoldedFrom(d, len, from, folded) : NextHighByte(d, from, len);
    };
    for (size_t i = 0; i < nextHit.size(); ++i) nextHit[i] = next(i, 0);
    auto firstHit = [&](size_t from) {
      size_t best = len;
      for (size_t i = 0; i < nextHit.size(); ++i) {
        if (nextHit[i] < from) nextHit[i] = next(i, from);
        best = std::min(best, nextHit[i]);
      }
      return best;
    };
    // A block find may be here: line by line, from the start.
    if (block && firstHit(0) < len) {
      m_writer.Abandon();
      return Way::ByLines;
    }
    size_t pos = 0;
    while (pos < len) {
      size_t hit = firstHit(pos);
      size_t ls = hit < len ? layout.LineStart(d, pos, hit - hit % u) : len;
      // Line numbers are wanted only at finds: a find-only run does not count the lines after
      // the file's last one.
      const bool counted = write || ls < len || !eof;
      if (u == 1) {
        if (counted) number += int(CopyByteLines(d, pos, ls, eof && ls >= len, write ? &m_out : nullptr));
      } else {
        if (counted) number += int(layout.CountLf(d, pos, ls));
        if (write) copyLines(d, pos, ls);
      }
      if (m_out.size() >= m_window) flush();
      if (ls >= len) break;
      size_t le = layout.NextLf(d, ls, len);
      size_t end = le;
      while (end > ls && layout.IsCr(d + end - u)) end -= u;
      ++number;
      if (!utf8Known && !IsAscii(d + ls, end - ls)) needCodePage();
      m_line.Empty();
      codec.Decode(d + ls, end - ls, m_line.Str());
      m_lines.RemoveAll();
      if (IsCandidate(m_line, find[0], cs, false)) {
        HandleFind(m_line, m_last, number, out, m_lines);
        if (write && !utf8Known)
          for (const CString& l : m_lines)
            if (!IsAscii(l)) needCodePage();
        if (write)
          for (const CString& l : m_lines) {
            codec.Encode(l.Str().data(), l.Str().size(), m_out);
            m_out += lineEnd;
            if (m_out.size() >= m_window) flush();
          }
      } else if (write) {
        m_out.append(reinterpret_cast<const char*>(d + ls), end - ls);
        m_out += lineEnd;
      }
      if (m_out.size() >= m_window) flush();
      pos = le < len ? le + u : len;
    }
    flush();
    if (eof && len == have) break;
    // The sample goes with the window's first part.
    if (direct && !utf8Known && base == start) needCodePage();
    // The unfinished line moves to the window's start.
    memmove(d, d + len, have - len);
    base += len;
    have -= len;
  }
  out.m_bRead = true;
  CloseQuietly(file);
  if (write) Finish(out);
  return Way::Done;
}

void CContentScanner::ScanLines(const CString& path, CFileScan& out) {
  const CStringArray& find = m_job.m_findList;
  const int n = find.GetSize();
  const bool cs = m_job.m_bCaseSensitive != 0;
  const bool write = !m_job.m_bFindOnly;
  m_lines.RemoveAll();
  if (!m_file.Open(*m_openPath, CFile::modeReadWrite | CFile::shareDenyNone)) return;
  if (!m_file.m_bIsText) {
    CloseQuietly(m_file);
    return;
  }
  // The reader's buffers stand for this file's allocations.
  Allocate(path, m_head, 0);
  const CTextCodec codec = m_file.Codec();
  BYTE oddByte = 0;
  const bool hasOdd = m_file.OddByte(oddByte);
  std::string lineEnd;
  codec.AppendLineEnd(lineEnd);
  bool any = false;  // a line went out
  if (write) m_writer.Begin(m_target, m_file.GetLength(), m_job.m_pJournal, m_inPlace, m_attributes, m_index);
  // The new content goes out line by line as it is made.
  auto emit = [&](const CString& line) {
    if (!write) return;
    m_out.clear();
    if (!any) m_out = codec.Mark();
    any = true;
    codec.Encode(line.Str().data(), line.Str().size(), m_out);
    m_out += lineEnd;
    m_writer.Put(m_out.data(), m_out.size());
  };
  int counter = 0;
  while (m_file.ReadString(m_line)) {
    ++counter;
    if (!IsCandidate(m_line, find[0], cs, n > 1) || !MatchFollowingLines(m_file, find, m_last, !cs)) {
      emit(m_line);
      continue;
    }
    m_lines.RemoveAll();
    HandleFind(m_line, m_last, counter, out, m_lines);
    for (const CString& l : m_lines) emit(l);
    counter += n - 1;
  }
  if (any && hasOdd) m_writer.Put(&oddByte, 1);
  out.m_bRead = true;
  CloseQuietly(m_file);
  // A file without a single line (empty, a mark alone, a mark and half a unit) has nothing to
  // rewrite: writing no line would drop its mark and its last byte.
  if (write && any)
    Finish(out);
  else
    m_writer.Abandon();
}
