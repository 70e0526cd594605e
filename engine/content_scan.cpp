#include "engine/content_scan.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/collect.h"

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

// How common a byte is in the text a run meets (source code, prose, UTF-16 with its zero
// bytes): higher is more common. Only the order matters, and only for speed: the search looks
// for the pattern's least common byte, so a pattern whose first byte is everywhere ("size_t")
// does not stop at every one of them.
struct ByteRanks {
  unsigned char rank[256];
  ByteRanks() {
    // Bytes above ASCII are everywhere in Chinese text; UTF-8 lead bytes of its characters
    // gather on a few values, where the bytes that follow them spread over 64.
    for (int c = 0; c < 256; ++c) rank[c] = c >= 0xC0 ? 180 : c >= 0x80 ? 150 : 50;
    // From the most common down; NUL first, as every other byte of UTF-16 text. The rest of
    // ASCII comes below these, and the rarest letters below that.
    const char* const tiers[] = {
        "\x00 etaoinsr\n",
        "hldcu\t\r",
        "mfpgwybv(),;.=*/\"-_0",
        "12kx{}[]<>#:&'",
        "3456789ABCDEFGHILMNOPRSTUW+!?|%\\@$~^`",
    };
    unsigned char r = 250;
    for (const char* tier : tiers) {
      for (const char* t = tier; t == tier || *t; ++t) rank[BYTE(*t)] = r;
      r = BYTE(r - 30);
    }
    for (const char* t = "jqzJKQVXYZ"; *t; ++t) rank[BYTE(*t)] = 40;
  }
};

size_t RarestByteAt(const std::string& pattern) {
  static const ByteRanks ranks;
  size_t best = 0;
  for (size_t i = 1; i < pattern.size(); ++i)
    if (ranks.rank[BYTE(pattern[i])] < ranks.rank[BYTE(pattern[best])]) best = i;
  return best;
}

// Where `pattern` next occurs in [from, len), or len. Candidates come in the order of their
// start, so the first that matches is the first occurrence.
size_t FindFrom(const BYTE* data, size_t len, size_t from, const std::string& pattern) {
  const size_t m = pattern.size();
  if (m == 0 || len < m || from > len - m) return len;
  const size_t r = RarestByteAt(pattern);
  const BYTE rare = BYTE(pattern[r]);
  const BYTE* p = data + from + r;
  const BYTE* last = data + (len - m) + r;
  while (p <= last) {
    p = static_cast<const BYTE*>(memchr(p, rare, size_t(last - p) + 1));
    if (!p) return len;
    const BYTE* start = p - r;
    if (memcmp(start, pattern.data(), m) == 0) return size_t(start - data);
    ++p;
  }
  return len;
}

BYTE AsciiLower(BYTE c) { return c >= 'A' && c <= 'Z' ? BYTE(c + 32) : c; }

// Where `lowered` (ASCII, A to Z already lowered) next occurs in [from, len) ignoring the case of
// ASCII letters only, or len.
size_t FindFoldedFrom(const BYTE* data, size_t len, size_t from, const std::string& lowered) {
  const size_t m = lowered.size();
  if (m == 0 || len < m || from > len - m) return len;
  const BYTE a = BYTE(lowered[0]);
  const BYTE b = a >= 'a' && a <= 'z' ? BYTE(a - 32) : a;
  const BYTE* last = data + (len - m);
  const BYTE* none = last + 1;
  // Where each spelling of the first byte is next: kept between steps, so that one frequent
  // spelling does not make the other be searched for again and again.
  const BYTE* na = nullptr;
  const BYTE* nb = nullptr;
  for (const BYTE* p = data + from; p <= last;) {
    if (!na || na < p) {
      na = static_cast<const BYTE*>(memchr(p, a, size_t(none - p)));
      if (!na) na = none;
    }
    if (a == b) {
      nb = none;
    } else if (!nb || nb < p) {
      nb = static_cast<const BYTE*>(memchr(p, b, size_t(none - p)));
      if (!nb) nb = none;
    }
    const BYTE* c = std::min(na, nb);
    if (c > last) return len;
    size_t k = 1;
    while (k < m && AsciiLower(c[k]) == BYTE(lowered[k])) ++k;
    if (k == m) return size_t(c - data);
    p = c + 1;
  }
  return len;
}

// The offset of the first byte of 0x80 or above in [from, len), or len.
size_t NextHighByte(const BYTE* d, size_t from, size_t len) {
  size_t i = from;
  for (; i + 8 <= len; i += 8) {
    uint64_t w;
    memcpy(&w, d + i, 8);
    if (w & 0x8080808080808080ull) break;
  }
  for (; i < len; ++i)
    if (d[i] >= 0x80) return i;
  return len;
}

// Whether every unit of `s` is printable ASCII (space to tilde).
bool IsPrintableAscii(const CString& s) {
  for (WCHAR c : s.Str())
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// The unit layout of a file's lines: bytes, or 16-bit units in either order.
struct Layout {
  size_t unit;      // 1 or 2
  bool bigEndian;   // for 2
  bool IsLf(const BYTE* p) const {
    return unit == 1 ? p[0] == 0x0A : (bigEndian ? (p[0] == 0 && p[1] == 0x0A) : (p[0] == 0x0A && p[1] == 0));
  }
  bool IsCr(const BYTE* p) const {
    return unit == 1 ? p[0] == 0x0D : (bigEndian ? (p[0] == 0 && p[1] == 0x0D) : (p[0] == 0x0D && p[1] == 0));
  }
  // The offset of the next line feed at or after `from` (a multiple of the unit), or len.
  size_t NextLf(const BYTE* d, size_t from, size_t len) const {
    if (unit == 1) {
      const void* hit = memchr(d + from, 0x0A, len - from);
      return hit ? size_t(static_cast<const BYTE*>(hit) - d) : len;
    }
    const size_t at = bigEndian ? 1 : 0;  // where the 0A byte of a line feed unit stands
    // `from` and `len` are even: the units start at the data's first byte.
    for (size_t i = from; i < len;) {
      const void* hit = memchr(d + i + at, 0x0A, len - i - at);
      if (!hit) return len;
      size_t b = size_t(static_cast<const BYTE*>(hit) - d) - at;
      if (b % 2 == 0 && IsLf(d + b)) return b;
      i = b % 2 == 0 ? b + 2 : b + 1;
    }
    return len;
  }
  // Offset just after the last line feed before `to` and at or after `from`, or `from`.
  size_t LineStart(const BYTE* d, size_t from, size_t to) const {
    for (size_t i = to; i > from;) {
      i -= unit;
      if (IsLf(d + i)) return i + unit;
    }
    return from;
  }
  // The start of the first line at or after `from` (a line start) that holds nothing but
  // carriage returns: the lines that read as empty. len when there is none.
  size_t NextEmptyLine(const BYTE* d, size_t from, size_t len) const {
    while (from < len) {
      size_t lf = NextLf(d, from, len);
      size_t end = lf;
      while (end > from && IsCr(d + end - unit)) end -= unit;
      if (end == from) return from;
      from = lf < len ? lf + unit : len;
    }
    return len;
  }
  // Line ends in [from, to), as the number of lines they close.
  size_t CountLf(const BYTE* d, size_t from, size_t to) const {
    if (unit == 1) return size_t(std::count(d + from, d + to, BYTE(0x0A)));
    size_t n = 0;
    for (size_t i = NextLf(d, from, to); i < to; i = NextLf(d, i + 2, to)) ++n;
    return n;
  }
};

#if defined(__SSE2__)
int PopCount16(unsigned v) {
  v = v - ((v >> 1) & 0x5555u);
  v = (v & 0x3333u) + ((v >> 2) & 0x3333u);
  v = (v + (v >> 4)) & 0x0F0Fu;
  return int((v + (v >> 8)) & 0x1Fu);
}
#endif

bool IsAscii(const BYTE* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] >= 0x80) return false;
  return true;
}

bool IsAscii(const CString& s) {
  for (WCHAR c : s.Str())
    if (c >= 0x80) return false;
  return true;
}

// Byte text from a line start `from` up to `to` (a line start, or the end of the data): counts
// the line feeds and, with `out`, appends the lines with CR LF ends. A line already ending in
// exactly one CR before its LF is copied as it stands, so a file of CR LF lines is one copy.
size_t CopyByteLines(const BYTE* d, size_t from, size_t to, bool atEnd, std::string* out) {
  size_t count = 0;
  size_t chunk = from;      // start of what is still to be copied
  size_t lineStart = from;  // start of the current line
  auto atLf = [&](size_t lf) {
    ++count;
    if (out) {
      size_t end = lf;
      while (end > lineStart && d[end - 1] == 0x0D) --end;
      if (end + 1 != lf) {
        out->append(reinterpret_cast<const char*>(d + chunk), end - chunk);
        out->append("\r\n", 2);
        chunk = lf + 1;
      }
    }
    lineStart = lf + 1;
  };
  size_t i = from;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8(0x0A);
  if (!out) {
    // Counting only: each matching byte adds one to its lane, and the lanes are summed before
    // they could overflow.
    while (i + 16 <= to) {
      __m128i acc = _mm_setzero_si128();
      for (int k = 0; k < 255 && i + 16 <= to; ++k, i += 16)
        acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)), lf));
      __m128i sums = _mm_sad_epu8(acc, _mm_setzero_si128());
      count += size_t(_mm_cvtsi128_si32(sums)) + size_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
  } else {
    const __m128i cr = _mm_set1_epi8(0x0D);
    for (; i < from + 2 && i < to; ++i)
      if (d[i] == 0x0A) atLf(i);
    for (; i + 16 <= to; i += 16) {
      unsigned m = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)), lf)));
      if (!m) continue;
      // Line feeds with exactly one carriage return before them need no change: such a block is
      // only counted.
      unsigned cr1 = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i - 1)), cr)));
      unsigned cr2 = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i - 2)), cr)));
      if ((m & cr1 & ~cr2) == m) {
        count += size_t(PopCount16(m));
        lineStart = i + 32 - size_t(__builtin_clz(m));
        continue;
      }
      while (m) {
        atLf(i + size_t(__builtin_ctz(m)));
        m &= m - 1;
      }
    }
  }
#endif
  for (; i < to; ++i)
    if (d[i] == 0x0A) atLf(i);
  if (out) {
    if (atEnd && lineStart < to) {
      // The last line has no line feed: it gets CR LF, without the carriage returns it ends in.
      size_t end = to;
      while (end > lineStart && d[end - 1] == 0x0D) --end;
      out->append(reinterpret_cast<const char*>(d + chunk), end - chunk);
      out->append("\r\n", 2);
    } else {
      out->append(reinterpret_cast<const char*>(d + chunk), to - chunk);
    }
  }
  return count;
}

CString Lowered(const CString& s) {
  CString out(s);
  out.MakeLower();
  return out;
}

CString Uppered(const CString& s) {
  CString out(s);
  out.MakeUpper();
  return out;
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

// Other mixed-case spellings are found but stay as they are. Each spelling is replaced only in
// text the line had: a replacement that itself holds a spelling of the find ("old" by "older")
// is never replaced again by the next spelling.
void ReplaceVariants(CString& s, const CString& find, const CString& with, bool caseSensitive) {
  if (caseSensitive || find.IsEmpty()) {
    s.Replace(find, with);
    return;
  }
  const CString::Buffer forms[3] = {find.Str(), Lowered(find).Str(), Uppered(find).Str()};
  const CString::Buffer& w = with.Str();
  // The line as pieces: the line's own text, and the replacement text put in so far.
  struct Piece {
    CString::Buffer text;
    bool inserted;
  };
  std::vector<Piece> pieces{{s.Str(), false}};
  bool any = false;
  for (int k = 0; k < 3; ++k) {
    const CString::Buffer& f = forms[k];
    if ((k > 0 && f == forms[0]) || (k > 1 && f == forms[1])) continue;  // already replaced
    std::vector<Piece> next;
    for (Piece& piece : pieces) {
      size_t at = piece.inserted ? CString::Buffer::npos : piece.text.find(f);
      if (at == CString::Buffer::npos) {
        next.push_back(std::move(piece));
        continue;
      }
      any = true;
      size_t from = 0;
      for (; at != CString::Buffer::npos; at = piece.text.find(f, from)) {
        if (at > from) next.push_back({piece.text.substr(from, at - from), false});
        next.push_back({w, true});
        from = at + f.size();
      }
      if (from < piece.text.size()) next.push_back({piece.text.substr(from), false});
    }
    pieces.swap(next);
  }
  if (!any) return;
  CString::Buffer out;
  for (const Piece& piece : pieces) out += piece.text;
  s = CString(std::move(out));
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

namespace {

// A path as a key to compare by: one kind of separator, none doubled or at the end, A to Z
// folded (the walk lowers names so, and the platform's own names may differ from the listing's
// in nothing else).
CString PathKey(const CString& path) {
  CString key;
  key.Str().reserve(path.Str().size());
  for (WCHAR c : path.Str()) {
    if (c == WCHAR('/')) c = WCHAR('\\');
    if (c == WCHAR('\\') && !key.Str().empty() && key.Str().back() == WCHAR('\\')) continue;
    key.Str().push_back(c >= WCHAR('A') && c <= WCHAR('Z') ? WCHAR(c + 32) : c);
  }
  if (!key.Str().empty() && key.Str().back() == WCHAR('\\')) key.Str().pop_back();
  return key;
}

// `key` is `prefix` or lies below it.
bool Below(const CString& key, const CString& prefix) {
  const size_t n = prefix.Str().size();
  return key.Str().size() >= n && key.Str().compare(0, n, prefix.Str()) == 0 &&
         (key.Str().size() == n || key.Str()[n] == WCHAR('\\'));
}

// Equal identities alone prove nothing (cloned disks repeat them, ReFS and network drives too):
// two entries are one file when both are among its several names, or one is a link that the
// platform resolves to the other's own name.
bool ProvablyOne(const Names& a, const Names& b) {
  if (a.several && b.several) return true;
  if (a.link || b.link) return !a.resolved || !b.resolved || a.resolved == b.resolved;
  return false;
}

uint64_t KeyHash(const CString& key) {
  uint64_t h = 1469598103934665603ull;
  for (WCHAR c : key.Str()) h = (h ^ uint64_t(c)) * 1099511628211ull;
  return h | 1;  // never 0, which stands for "not known"
}

}  // namespace

bool HandleName(HANDLE handle, CString& name) {
  union {
    FILE_NAME_INFO info;
    BYTE bytes[sizeof(FILE_NAME_INFO) + 1024];
  } small;
  if (GetFileInformationByHandleEx(handle, FileNameInfo, &small, sizeof small)) {
    name = CString(small.info.FileName, int(small.info.FileNameLength / sizeof(WCHAR)));
    return true;
  }
  if (GetLastError() != ERROR_MORE_DATA) return false;
  std::vector<DWORD> big((sizeof(FILE_NAME_INFO) + small.info.FileNameLength) / sizeof(DWORD) + 1);
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(big.data());
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, info, DWORD(big.size() * sizeof(DWORD)))) return false;
  name = CString(info->FileName, int(info->FileNameLength / sizeof(WCHAR)));
  return true;
}

CFileClaims::CFileClaims(int count, const std::vector<CListedFile>* files)
    : m_state(size_t(count), 0), m_ids(size_t(count)), m_names(size_t(count)), m_files(files) {}

void CFileClaims::SetRoot(const CString& root) {
  CString folder = root;
  if (!IsDirectory(folder)) {
    int cut = std::max(folder.ReverseFind(WCHAR('\\')), folder.ReverseFind(WCHAR('/')));
    if (cut < 0) return;
    folder = folder.Left(cut + 1);
  }
  HANDLE h = CreateFileW(folder, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  CString name;
  m_rootKnown = HandleName(h, name);
  CloseHandle(h);
  m_rootKey = PathKey(folder);
  m_rootNameKey = PathKey(name);
}

bool CFileClaims::NamedAsListed(const CString& opened, const CString& handleName, bool& same) const {
  if (!m_rootKnown) return false;
  const CString key = PathKey(opened);
  if (!Below(key, m_rootKey)) return false;
  const CString expected = m_rootNameKey + key.Mid(m_rootKey.GetLength());
  same = expected == PathKey(handleName);
  return true;
}

int CFileClaims::ListedAt(const CString& handleName) {
  if (!m_rootKnown || !m_files) return -1;
  const CString key = PathKey(handleName);
  if (!Below(key, m_rootNameKey)) return -1;
  // Built once a link is met: a tree without links never pays for it.
  std::call_once(m_byNameOnce, [&] {
    for (size_t i = 0; i < m_files->size(); ++i) m_byName.emplace(PathKey((*m_files)[i].m_strPath), int(i));
  });
  auto it = m_byName.find(m_rootKey + key.Mid(m_rootNameKey.GetLength()));
  return it == m_byName.end() ? -1 : it->second;
}

bool CFileClaims::Claim(int index, const FileIdentity* id, Names names) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (index < 0 || size_t(index) >= m_state.size()) return true;
  if (m_state[size_t(index)] == 0) {
    m_state[size_t(index)] = id ? 2 : 1;
    if (id) {
      m_ids[size_t(index)] = *id;
      m_names[size_t(index)] = names;
    }
    const int before = m_prefix;
    while (size_t(m_prefix) < m_state.size() && m_state[size_t(m_prefix)] != 0) {
      if (m_state[size_t(m_prefix)] == 2)
        m_first.emplace(m_ids[size_t(m_prefix)], Entry{m_prefix, m_names[size_t(m_prefix)]});
      ++m_prefix;
    }
    // A wake-up nobody waits for still costs a round trip to the server under Wine.
    if (m_prefix != before && m_waiting > 0) m_ready.notify_all();
  }
  if (!id) return true;
  // A run asked to stop may leave earlier files unclaimed: this one is then not started.
  ++m_waiting;
  while (!m_ready.wait_for(lock, std::chrono::milliseconds(50), [&] { return m_prefix > index; })) {
    if (BatchStopRequested()) {
      --m_waiting;
      return false;
    }
  }
  --m_waiting;
  lock.unlock();
  // A file swapped just now has a new identity; it is known once the swap is done.
  std::lock_guard<std::mutex> swap(m_swap);
  std::lock_guard<std::mutex> again(m_mutex);
  auto range = m_first.equal_range(*id);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second.index < index && ProvablyOne(it->second.names, names)) return false;
  return true;
}

void CFileClaims::Also(int index, const FileIdentity& id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_first.emplace(id, Entry{index, m_names[size_t(index)]});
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
  const Layout layout{codec.m_bUnicode ? size_t(2) : size_t(1), codec.m_bBigEndian};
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
