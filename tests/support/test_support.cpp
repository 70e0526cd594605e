/*
 * Provides the helpers that tests share. These are UTF-8/UTF-16 conversion, scratch folders with
 * unique names, whole-file byte I/O, sorted folder listing with recursive removal and snapshots, a
 * window that logs messages, hooks that capture message boxes and shell opens, and a small tmpfs
 * mount. ListDir marks each folder with a trailing backslash. RemoveTree and SnapshotInto strip
 * that mark before they join a child path. ScratchDir names come from the process id and one
 * counter shared by the whole process. Its destructor hands the folder to RemoveTree.
 */
#include "tests/support/test_support.h"

#ifndef _WIN32
#include <sys/mount.h>
#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include "framework/file.h"

#ifndef _WIN32
#include <unistd.h>

#include "platform/posix_text.h"
#endif

namespace ztest {

namespace {
// Shared by every ScratchDir in the process. It is atomic so that constructions on different
// threads never draw the same number, and the pre-increment makes the first number 1.
std::atomic<int> g_counter{0};

void Check(bool ok, const char* what, const CString& path) {
  // Turns a failed file operation into an exception whose text is "what: path", with the path in
  // UTF-8, so the test stops and names the file.
  if (!ok) throw std::runtime_error(std::string(what) + ": " + Utf8(path));
}
}  // namespace

std::string Utf8(const CString& s) {
#ifdef _WIN32
  // The early return keeps a zero length away from the two conversion calls: the first call
  // measures the output size and the second fills a buffer of exactly that size.
  if (s.IsEmpty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, s, s.GetLength(), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s, s.GetLength(), &out[0], n, nullptr, nullptr);
  return out;
#else
  return zplat::Utf16ToUtf8Path(s.Str());
#endif
}

CString Wide(const std::string& utf8) {
#ifdef _WIN32
  if (utf8.empty()) return CString();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  CString out;
  LPWSTR p = out.GetBuffer(n);
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), p, n);
  // ReleaseBuffer(n) sets the length to the n units written, so no terminator search is needed.
  out.ReleaseBuffer(n);
  return out;
#else
  return CString(zplat::Utf8ToUtf16Path(utf8));
#endif
}

ScratchDir::ScratchDir() {
  CString base;
#ifdef _WIN32
  WCHAR tmp[MAX_PATH];
  // GetTempPathW ends its result with a backslash, and the next line removes it so the later
  // "%s\\zt…" formatting does not double the separator.
  DWORD n = GetTempPathW(MAX_PATH, tmp);
  base = CString(tmp, int(n));
  if (!base.IsEmpty() && base[base.GetLength() - 1] == '\\') base.Truncate(base.GetLength() - 1);
#else
  const char* t = getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  base = Wide(t && *t ? t : "/tmp");
#endif
  for (int attempt = 0; attempt < 1000; ++attempt) {
    CString p;
    // Names look like base\zt4321-3 for process 4321 and the third draw of the counter.
    // CreateDirectoryW fails on an existing folder, so a leftover name just moves on to the next
    // number, for up to 1000 tries.
    p.Format(_T("%s\\zt%u-%d"), (LPCWSTR)base, unsigned(GetCurrentProcessId()), ++g_counter);
#ifndef _WIN32
    // Every backslash in the path becomes '/', the base path's included.
    p.Replace(WCHAR('\\'), WCHAR('/'));
#endif
    if (CreateDirectoryW(p, nullptr)) {
      m_path = p;
      return;
    }
  }
  throw std::runtime_error("no scratch folder");
}

ScratchDir::~ScratchDir() {
  // Exceptions are swallowed because a destructor that throws during stack unwinding ends the
  // program.
  try {
    RemoveTree(m_path);
  } catch (...) {
  }
}

// Joins with a single backslash and neither checks nor changes separators inside `rel`.
CString ScratchDir::operator/(const CString& rel) const { return m_path + _T("\\") + rel; }

void WriteBytes(const CString& path, const Bytes& bytes) {
  CFile f;
  Check(f.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary), "cannot create", path);
  f.Write(bytes.data(), UINT(bytes.size()));
  f.Close();
}

Bytes ReadBytes(const CString& path) {
  CFile f;
  // shareDenyNone lets the file be read while another handle still holds it open.
  Check(f.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary), "cannot open", path);
  Bytes out(size_t(f.GetLength()), '\0');
  // An empty file skips the read. Resizing to the count actually read means a short read leaves no
  // trailing zero bytes.
  UINT got = out.empty() ? 0 : f.Read(&out[0], UINT(out.size()));
  out.resize(got);
  return out;
}

bool Exists(const CString& path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// Creates one level only, and fails (and so throws) when the folder already exists.
void MakeDir(const CString& path) { Check(CreateDirectoryW(path, nullptr) != 0, "cannot make folder", path); }

void RemoveTree(const CString& path) {
  DWORD a = GetFileAttributesW(path);
  if (a == INVALID_FILE_ATTRIBUTES) return;
  // The read-only flag is cleared first, because it would make the delete or remove below refuse.
  if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path, a & ~DWORD(FILE_ATTRIBUTE_READONLY));
  if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
    // Children are removed before their folder, because RemoveDirectoryW only removes empty
    // folders.
    for (const std::string& name : ListDir(path)) {
      std::string n = name;
      if (!n.empty() && n.back() == '\\') n.pop_back();
      RemoveTree(path + _T("\\") + Wide(n));
    }
    RemoveDirectoryW(path);
  } else if (a & FILE_ATTRIBUTE_DIRECTORY) {
    // A link to a folder: remove the link, never what it points to.
    if (!RemoveDirectoryW(path)) DeleteFileW(path);
  } else {
    DeleteFileW(path);
  }
}

std::vector<std::string> ListDir(const CString& path) {
  std::vector<std::string> out;
  WIN32_FIND_DATAW fd;
  CString pattern = path + _T("\\*");
  HANDLE h = FindFirstFileW(pattern, &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    CString name(fd.cFileName);
    // The "." and ".." entries are skipped so that recursion never climbs to the parent or loops
    // on the folder itself.
    if (name == _T(".") || name == _T("..")) continue;
    std::string n = Utf8(name);
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) n += '\\';
    out.push_back(n);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  // Sorting is bytewise on UTF-8, and the folder mark takes part in it. For example, "a.txt" sorts
  // before the folder "a\" because '.' is 0x2E and '\' is 0x5C.
  std::sort(out.begin(), out.end());
  return out;
}

namespace {
void SnapshotInto(const CString& dir, const std::string& rel, std::map<std::string, Bytes>& out) {
  for (const std::string& name : ListDir(dir)) {
    bool folder = !name.empty() && name.back() == '\\';
    std::string plain = folder ? name.substr(0, name.size() - 1) : name;
    CString full = dir + _T("\\") + Wide(plain);
    // A folder "sub" holding "x.txt" yields the key "sub\" with an empty value and the key
    // "sub\x.txt" with its bytes. The recursion is passed "sub" without the mark.
    std::string key = rel.empty() ? name : rel + "\\" + name;
    if (folder) {
      out[key] = "";
      // Linked folders are recorded but not entered, so a link cannot lead the walk outside the
      // tree or round in a loop.
      if (!(GetFileAttributesW(full) & FILE_ATTRIBUTE_REPARSE_POINT))
        SnapshotInto(full, rel.empty() ? plain : rel + "\\" + plain, out);
    } else {
      out[key] = ReadBytes(full);
    }
  }
}
}  // namespace

std::map<std::string, Bytes> Snapshot(const CString& root) {
  std::map<std::string, Bytes> out;
  // std::map keeps the keys ordered, so two snapshots can be compared with ==.
  SnapshotInto(root, "", out);
  return out;
}

// ---- MessageCounter ----

#ifdef _WIN32
namespace {
LRESULT CALLBACK CounterProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  // The user data is set only after CreateWindowExW returns, so creation-time messages find null
  // here and go to DefWindowProcW. Only WM_USER and above are logged, each answered with 1.
  auto* self = reinterpret_cast<MessageCounter*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && msg >= WM_USER) {
    self->Record(msg, w, l);
    return 1;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}
}  // namespace

MessageCounter::MessageCounter() {
  // The function-local static registers the window class once per process, and its initialization
  // is thread-safe in C++11.
  static ATOM atom = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = CounterProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZentrelTestCounter";
    return RegisterClassW(&wc);
  }();
  (void)atom;
  // HWND_MESSAGE gives a message-only window: it is never shown but still receives sent messages.
  m_hwnd = CreateWindowExW(0, L"ZentrelTestCounter", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  // The window holds this object's address, so the destructor must destroy the window before the
  // object goes away.
  SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MessageCounter::~MessageCounter() { DestroyWindow(m_hwnd); }
#else
MessageCounter::MessageCounter() {
  // Here every message is recorded and answered with 1, with no WM_USER threshold.
  m_hwnd = PosixCreateStandInWindow([this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    Record(msg, w, l);
    return 1;
  });
}

MessageCounter::~MessageCounter() { PosixDestroyStandInWindow(m_hwnd); }
#endif

int MessageCounter::Count(UINT msg, WPARAM w, LPARAM l) const {
  // All three values must match: with log entries (m,1,0) and (m,2,0), Count(m,1,0) is 1.
  return int(std::count_if(m_log.begin(), m_log.end(), [&](const auto& e) {
    return e.first == msg && e.second.first == w && e.second.second == l;
  }));
}

// ---- DialogCapture ----

DialogCapture::DialogCapture() {
  SetMessageBoxHook([this](HWND, LPCWSTR text, LPCWSTR caption, UINT) {
    boxes.push_back(CString(text));
    captions.push_back(CString(caption));
    // Answering IDOK makes the code under test continue as if OK had been chosen.
    return IDOK;
  });
  SetShellOpenHook([this](HWND, LPCWSTR, LPCWSTR file, INT) { opened.push_back(CString(file)); });
}

DialogCapture::~DialogCapture() {
  // The hooks capture `this`, so they are cleared here before the vectors they fill are destroyed.
  SetMessageBoxHook(nullptr);
  SetShellOpenHook(nullptr);
}

#ifndef _WIN32
SmallFileSystem::SmallFileSystem(const std::string& path) : m_path(path) {
  m_mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
  // The errno text is kept for the test's skip message, for example "(Operation not permitted)"
  // when the process is not root.
  if (!m_mounted) m_why = std::string("cannot mount a small tmpfs here (") + strerror(errno) + ")";
}

SmallFileSystem::~SmallFileSystem() {
  // MNT_DETACH detaches at once even if files under the mount are still open.
  if (m_mounted) umount2(m_path.c_str(), MNT_DETACH);
}
#endif

}  // namespace ztest
