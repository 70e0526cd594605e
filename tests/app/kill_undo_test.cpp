// The shipped program ended hard in the middle of a replace run, then started again and told to
// undo, as a user's machine meets a crash: zentrel.exe runs as a process of its own under the
// same prefix and is driven through its windows only, the way a user's clicks reach it. After
// each undo the tree must be byte for byte what it was, the two names of the hard-linked file
// still one file, and no temporary file of ours left among the user's files.
//
// ZENTREL_LONG=1 runs more rounds; ZENTREL_KILL_SEED=N repeats the kill moments of an earlier
// run (its seed is printed).
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/resource.h"
#include "engine/data_folder.h"
#include "engine/undo_journal.h"
#include "tests/support/test_support.h"

using ztest::Bytes;
using ztest::Utf8;
using ztest::Wide;

namespace {

typedef std::map<std::string, Bytes> Tree;
typedef std::chrono::steady_clock Clock;

const WCHAR kConfirm[] = L"确定要撤销上次的替换和重命名吗？";
const WCHAR kUndone[] = L"已撤销：";
const WCHAR kNotUndone[] = L"未能撤销";

// Every wait is bounded, so a program that hangs fails the round instead of the whole test run.
const int kStartMs = 30000;
const int kRunMs = 120000;
const int kBoxMs = 60000;
const int kExitMs = 10000;
const UINT kMessageMs = 5000;

// ---- the tree ----

// The find text, "旧词", and its replacement, "新的词", longer so that every rewritten file
// changes size, in each encoding the tree holds.
const Bytes kFindU8 = "\xE6\x97\xA7\xE8\xAF\x8D";
const Bytes kFindGbk = "\xBE\xC9\xB4\xCA";
const Bytes kReplaceU8 = "\xE6\x96\xB0\xE7\x9A\x84\xE8\xAF\x8D";
const WCHAR kFind[] = L"\x65E7\x8BCD";
const WCHAR kReplace[] = L"\x65B0\x7684\x8BCD";

Bytes Utf16(const Bytes& utf8, bool bigEndian) {
  CString w = Wide(utf8);
  Bytes out;
  for (int i = 0; i < w.GetLength(); ++i) {
    const unsigned c = unsigned(w[i]);
    const char lo = char(c & 0xFF), hi = char(c >> 8);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

// One small file's bytes: a few lines, the find text on some of them (none in every eleventh
// file, so files the run must leave alone are there too), in the file's own encoding.
Bytes SmallFile(int i) {
  const bool withFind = i % 11 != 0;
  const char* eol = i % 2 ? "\r\n" : "\n";
  switch (i % 5) {
    case 0: {  // the ANSI code page of a Chinese Windows: "中文" and the find text in GBK
      Bytes b;
      for (int line = 0; line < 3 + i % 4; ++line) {
        b += "\xD6\xD0\xCE\xC4 " + std::to_string(i) + " line " + std::to_string(line);
        if (withFind && line % 2 == 0) b += " " + kFindGbk + "!";
        b += eol;
      }
      return b;
    }
    default: {
      Bytes text;
      for (int line = 0; line < 3 + i % 4; ++line) {
        text += "\xE4\xB8\xAD\xE6\x96\x87 " + std::to_string(i) + " line " + std::to_string(line);
        if (withFind && line % 2 == 0) text += " " + kFindU8 + kFindU8 + " x";
        text += eol;
      }
      if (i % 5 == 1) return text;                                       // UTF-8 without a mark
      if (i % 5 == 2) return "\xEF\xBB\xBF" + text;                      // UTF-8 with its mark
      if (i % 5 == 3) return Bytes("\xFF\xFE", 2) + Utf16(text, false);  // UTF-16 LE
      return Bytes("\xFE\xFF", 2) + Utf16(text, true);                   // UTF-16 BE
    }
  }
}

// About 8 MB of UTF-8 lines, the find text on every 40th: the file whose rewrite takes long
// enough for a kill to land inside it.
Bytes LargeFile() {
  Bytes b;
  b.reserve(8u << 20);
  for (int line = 0; b.size() < (8u << 20); ++line) {
    b += "\xE7\xAC\xAC" + std::to_string(line) + " some text of the large file, line by line";
    if (line % 40 == 0) b += " " + kFindU8;
    b += "\r\n";
  }
  return b;
}

Bytes Replaced(Bytes text, const Bytes& find, const Bytes& with) {
  for (size_t at = text.find(find); at != Bytes::npos; at = text.find(find, at + with.size()))
    text.replace(at, find.size(), with);
  return text;
}

const char* const kFolders[] = {"docs",
                                "src",
                                "src\\lib",
                                "\xE6\x97\xA7\xE8\xAF\x8D\xE7\x9B\xAE\xE5\xBD\x95",  // 旧词目录: renamed
                                "a\\b",
                                "a\\b\\\xE6\x97\xA7\xE8\xAF\x8D-sub",  // 旧词-sub: renamed
                                "mixed"};
const int kSmallFiles = 300;
// The large file's two names: the first is renamed by the run, the second is not.
const char kLargeName[] = "big\\large-\xE6\x97\xA7\xE8\xAF\x8D.txt";
const char kLinkName[] = "links\\large-link.txt";

void BuildTree(const CString& root) {
  ztest::MakeDir(root + L"\\a");
  for (const char* folder : kFolders) {
    if (!ztest::Exists(root + L"\\" + Wide(folder))) ztest::MakeDir(root + L"\\" + Wide(folder));
  }
  ztest::MakeDir(root + L"\\big");
  ztest::MakeDir(root + L"\\links");
  const int folders = int(sizeof(kFolders) / sizeof(kFolders[0]));
  for (int i = 0; i < kSmallFiles; ++i) {
    std::string name = std::string(kFolders[i % folders]) + "\\";
    // Every seventh name holds the find text, so the run renames files too.
    name += i % 7 == 0 ? "f" + std::to_string(i) + "-" + kFindU8 : "f" + std::to_string(i);
    name += i % 3 == 0 ? ".txt" : i % 3 == 1 ? ".htm" : ".cpp";
    ztest::WriteBytes(root + L"\\" + Wide(name), SmallFile(i));
  }
  ztest::WriteBytes(root + L"\\" + Wide(kLargeName), LargeFile());
  if (!::CreateHardLinkW(root + L"\\" + Wide(kLinkName), root + L"\\" + Wide(kLargeName), nullptr))
    throw std::runtime_error("CreateHardLinkW failed: " + std::to_string(::GetLastError()));
}

// Whether the two names are still one file, and it has no other name.
bool OneFile(const CString& a, const CString& b, std::string& why) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  for (int k = 0; k < 2; ++k) {
    const CString& path = k ? b : a;
    HANDLE h = ::CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      why = "cannot open " + Utf8(path);
      return false;
    }
    const BOOL ok = ::GetFileInformationByHandle(h, k ? &ib : &ia);
    ::CloseHandle(h);
    if (!ok) {
      why = "no file information for " + Utf8(path);
      return false;
    }
  }
  if (ia.dwVolumeSerialNumber != ib.dwVolumeSerialNumber || ia.nFileIndexHigh != ib.nFileIndexHigh ||
      ia.nFileIndexLow != ib.nFileIndexLow) {
    why = "the two names are now two files";
    return false;
  }
  if (ia.nNumberOfLinks != 2) {
    why = "the file has " + std::to_string(ia.nNumberOfLinks) + " names, not 2";
    return false;
  }
  return true;
}

// How many names the file at `path` has; 0 when it cannot be told.
DWORD NameCount(const CString& path) {
  HANDLE h = ::CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = ::GetFileInformationByHandle(h, &info);
  ::CloseHandle(h);
  return ok ? info.nNumberOfLinks : 0;
}

bool IsOurTempName(const CString& name) {
  CString lower = name;
  lower.MakeLower();
  return lower.GetLength() > 7 && lower.Left(3) == L"~zt" && lower.Right(4) == L".tmp";
}

void FindTempFiles(const CString& dir, const std::string& rel, std::vector<std::string>& out) {
  WIN32_FIND_DATAW fd;
  HANDLE h = ::FindFirstFileW(dir + L"\\*", &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const CString name(fd.cFileName);
    if (name == L"." || name == L"..") continue;
    const std::string relName = rel.empty() ? Utf8(name) : rel + "\\" + Utf8(name);
    if (IsOurTempName(name)) out.push_back(relName);
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      FindTempFiles(dir + L"\\" + name, relName, out);
  } while (::FindNextFileW(h, &fd));
  ::FindClose(h);
}

// How `after` differs from `before`, one line per entry, and how many entries differ.
int Differences(const Tree& before, const Tree& after, std::string& lines) {
  std::set<std::string> names;
  for (const auto& e : before) names.insert(e.first);
  for (const auto& e : after) names.insert(e.first);
  int n = 0;
  for (const std::string& name : names) {
    auto b = before.find(name), a = after.find(name);
    std::string line;
    if (a == after.end()) {
      line = "missing";
    } else if (b == before.end()) {
      line = "not there before (" + std::to_string(a->second.size()) + " bytes)";
    } else if (a->second != b->second) {
      size_t at = 0;
      while (at < a->second.size() && at < b->second.size() && a->second[at] == b->second[at]) ++at;
      line = "bytes differ: " + std::to_string(b->second.size()) + " before, " + std::to_string(a->second.size()) +
             " now, first difference at byte " + std::to_string(at);
    } else {
      continue;
    }
    ++n;
    if (n <= 40) lines += "  " + name + ": " + line + "\n";
  }
  if (n > 40) lines += "  ... and " + std::to_string(n - 40) + " more\n";
  return n;
}

// ---- the program, from outside ----

CString ProgramPath() {
  // The build gives the host's path; Wine's drive Z: is the host's root.
  CString path = Wide(ZENTREL_EXE);
  if (!path.IsEmpty() && path[0] == '/') path = CString(L"Z:") + path;
  path.Replace(WCHAR('/'), WCHAR('\\'));
  return path;
}

bool WaitUntil(const std::function<bool()>& done, int ms, int pollMs = 5) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    ::Sleep(DWORD(pollMs));
  }
  return true;
}

// A message to another process's window that gives up rather than wait on a hung program.
LRESULT Send(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  DWORD_PTR result = 0;
  if (!::SendMessageTimeoutW(hwnd, msg, w, l, SMTO_ABORTIFHUNG, kMessageMs, &result)) return 0;
  return LRESULT(result);
}

CString TextOf(HWND hwnd) {
  const int n = int(Send(hwnd, WM_GETTEXTLENGTH, 0, 0));
  if (n <= 0) return CString();
  std::vector<WCHAR> buf(size_t(n) + 1, WCHAR(0));
  const int got = int(Send(hwnd, WM_GETTEXT, WPARAM(n + 1), reinterpret_cast<LPARAM>(buf.data())));
  return CString(buf.data(), got > 0 && got <= n ? got : 0);
}

CString ClassOf(HWND hwnd) {
  WCHAR name[64] = {0};
  ::GetClassNameW(hwnd, name, 64);
  return CString(name);
}

struct DialogSearch {
  DWORD pid;
  std::vector<HWND> found;
};

// 32-bit callbacks are __stdcall, which no lambda is.
BOOL CALLBACK CollectDialog(HWND hwnd, LPARAM l) {
  DialogSearch* c = reinterpret_cast<DialogSearch*>(l);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(hwnd, &owner);
  if (owner == c->pid && ::IsWindowVisible(hwnd) && ClassOf(hwnd) == L"#32770") c->found.push_back(hwnd);
  return TRUE;
}

// The visible dialog-class windows of one process: the main dialog and any message box.
std::vector<HWND> DialogsOf(DWORD pid) {
  DialogSearch ctx{pid, {}};
  ::EnumWindows(&CollectDialog, reinterpret_cast<LPARAM>(&ctx));
  return ctx.found;
}

bool IsMainDialog(HWND hwnd) { return ::GetDlgItem(hwnd, IDC_UNDO) && ::GetDlgItem(hwnd, IDC_FOLDER); }

BOOL CALLBACK LongestStatic(HWND child, LPARAM l) {
  CString* text = reinterpret_cast<CString*>(l);
  if (::lstrcmpiW(ClassOf(child), L"Static") == 0) {
    const CString t = TextOf(child);
    if (t.GetLength() > text->GetLength()) *text = t;
  }
  return TRUE;
}

// A box's message: the longest text of its static controls (the icon's static has none).
CString BoxText(HWND box) {
  CString text;
  ::EnumChildWindows(box, &LongestStatic, reinterpret_cast<LPARAM>(&text));
  return text;
}

// Ends the processes `pid` started, and theirs: the report a finished run opens in the shell
// starts a viewer that outlives the program.
void EndDescendants(DWORD pid) {
  std::set<DWORD> family{pid}, ended;
  for (bool more = true; more;) {
    more = false;
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof(pe);
    for (BOOL ok = ::Process32FirstW(snap, &pe); ok; ok = ::Process32NextW(snap, &pe)) {
      if (!family.count(pe.th32ParentProcessID) || family.count(pe.th32ProcessID)) continue;
      family.insert(pe.th32ProcessID);
      more = true;
    }
    ::CloseHandle(snap);
  }
  for (DWORD child : family) {
    if (child == pid) continue;
    HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, child);
    if (!h) continue;
    ::TerminateProcess(h, 1);
    ::WaitForSingleObject(h, kExitMs);
    ::CloseHandle(h);
  }
}

class Program {
 public:
  Program() {
    const CString exe = ProgramPath();
    std::vector<WCHAR> command;
    const CString quoted = CString(L"\"") + exe + L"\"";
    command.assign(quoted.GetString(), quoted.GetString() + quoted.GetLength() + 1);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    if (!::CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi)) {
      m_why = "cannot start " + Utf8(exe) + ": error " + std::to_string(::GetLastError());
      m_pi = PROCESS_INFORMATION{};
      return;
    }
    if (!WaitUntil([this] { return FindDialog() || Exited(); }, kStartMs, 20))
      m_why = "no main dialog within " + std::to_string(kStartMs) + " ms";
    else if (!m_dialog)
      m_why = "the program ended before its dialog showed";
  }

  // Whatever the test's outcome, no program of this test outlives it.
  ~Program() {
    if (!m_pi.hProcess) return;
    if (!Exited()) ::TerminateProcess(m_pi.hProcess, 1);
    ::WaitForSingleObject(m_pi.hProcess, kExitMs);
    EndDescendants(m_pi.dwProcessId);
    ::CloseHandle(m_pi.hThread);
    ::CloseHandle(m_pi.hProcess);
  }

  bool Ready() const { return m_dialog != nullptr; }
  const std::string& Why() const { return m_why; }
  HWND Item(int id) const { return ::GetDlgItem(m_dialog, id); }
  bool Enabled(int id) const { return ::IsWindowEnabled(Item(id)) != FALSE; }
  bool Exited() const { return ::WaitForSingleObject(m_pi.hProcess, 0) == WAIT_OBJECT_0; }

  void SetText(int id, const CString& text) {
    Send(Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.GetString()));
  }
  CString Text(int id) const { return TextOf(Item(id)); }
  void SetCheck(int id, bool on) { Send(Item(id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }
  // A click as the button itself takes it; posted, because a button whose handler shows a box
  // answers only when the box is closed.
  void Click(int id) { ::PostMessageW(Item(id), BM_CLICK, 0, 0); }

  // The message boxes the program shows now.
  std::vector<HWND> Boxes() {
    std::vector<HWND> boxes;
    for (HWND h : DialogsOf(m_pi.dwProcessId))
      if (h != m_dialog) boxes.push_back(h);
    return boxes;
  }

  // The end a crash or a power cut gives: no handler of the program runs.
  void Kill() {
    ::TerminateProcess(m_pi.hProcess, 9);
    ::WaitForSingleObject(m_pi.hProcess, kExitMs);
    EndDescendants(m_pi.dwProcessId);
  }

  // The exit button; a program that does not end in time is ended.
  bool Close() {
    ::PostMessageW(m_dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(Item(IDCANCEL)));
    const bool ended = ::WaitForSingleObject(m_pi.hProcess, kExitMs) == WAIT_OBJECT_0;
    if (!ended) Kill();
    EndDescendants(m_pi.dwProcessId);
    return ended;
  }

 private:
  bool FindDialog() {
    for (HWND h : DialogsOf(m_pi.dwProcessId))
      if (IsMainDialog(h) && ::IsWindowEnabled(::GetDlgItem(h, IDOK))) m_dialog = h;
    return m_dialog != nullptr;
  }

  PROCESS_INFORMATION m_pi{};
  HWND m_dialog = nullptr;
  std::string m_why;
};

// ---- one round ----

CString IndexFile() { return UndoJournalFolder() + L"\\~zt0.tmp"; }

Bytes ReadIfThere(const CString& path) { return ztest::Exists(path) ? ztest::ReadBytes(path) : Bytes(); }

const WCHAR kCopies[] = L"kill_undo_round*_index_after_*.tmp";

// Copies from an earlier failing run would be taken for this run's.
void RemoveOldCopies() {
  WIN32_FIND_DATAW fd;
  HANDLE h = ::FindFirstFileW(kCopies, &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  std::vector<CString> names;
  do names.push_back(CString(fd.cFileName));
  while (::FindNextFileW(h, &fd));
  ::FindClose(h);
  for (const CString& name : names) ::DeleteFileW(name);
}

// A failing round's journal index, kept beside the test program (CTest runs it in its build
// folder) for whoever fixes the engine; its full path, for the failure message.
std::string KeepCopy(const Bytes& bytes, const std::string& name) {
  if (bytes.empty()) return "(none)";
  ztest::WriteBytes(Wide(name), bytes);
  WCHAR full[MAX_PATH] = {0};
  ::GetFullPathNameW(Wide(name), MAX_PATH, full, nullptr);
  return Utf8(full);
}

struct RoundResult {
  bool inside = false;  // the kill came before the run had written its report
  bool undone = false;  // an undo was offered and run
  int notRestored = 0;  // entries of the tree that differ from before
  int tempFiles = 0;    // our temporary files left in the tree
  bool linkBroken = false;
  bool boxNamesFailures = false;
  // What the kill left, before the undo: shows where in the run it landed.
  int changedAtKill = 0;
  int tempFilesAtKill = 0;
  bool linkKeptAtKill = true;
  const char* largeAtKill = "";  // old, new, or neither: a kill inside its rewrite
  std::string failure;           // why the round failed, with what was seen; empty: it passed
};

// What the run that was left to finish showed of its timing, in ms from its start.
struct RunTiming {
  int report = 0;  // when its report appeared: its changes were all made by then
  // When the large file's second name (never renamed, so its write time shows the in-place
  // rewrite) first and last changed; -1: not seen.
  int largeFrom = -1, largeTo = -1;
};

ULONGLONG WriteTime(const CString& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return 0;
  return (ULONGLONG(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// How a round ends the program besides a time into the run.
const int kAfterReport = -1;   // once the run has written its report, timing the run
const int kAtLargeWrite = -2;  // the moment the large file's write time changes

// Starts a run, ends the program `killAfterMs` after the run began (or as the constants above
// say), then undoes after a restart and compares.
RoundResult Round(const CString& root, const Tree& before, int killAfterMs, int round, RunTiming& timing) {
  RoundResult r;
  const CString report = GetDataFilePath(L"findresult.txt");
  ::DeleteFileW(report);
  if (ztest::Exists(report)) {
    r.failure = "the last report " + Utf8(report) + " cannot be deleted, so the run's end cannot be told";
    return r;
  }
  Bytes indexAfterKill;
  {
    Program p;
    if (!p.Ready()) {
      r.failure = "first start: " + p.Why();
      return r;
    }
    p.SetText(IDC_FOLDER, root);
    p.SetText(IDC_FIND, kFind);
    p.SetText(IDC_REPLACE, kReplace);
    p.SetCheck(IDC_FIND_ONLY, false);
    p.SetCheck(IDC_RENAME_ONLY, false);
    p.SetCheck(IDC_SUB_FOLDERS, true);
    p.SetCheck(IDC_CASE_SENSITIVE, true);
    p.SetCheck(IDC_KEEP_NAME, true);
    p.SetCheck(IDC_NUMBER_FILES, false);
    if (p.Text(IDC_FOLDER) != root || p.Text(IDC_FIND) != kFind) {
      r.failure = "the dialog's boxes did not take the texts";
      return r;
    }
    p.Click(IDOK);
    if (!WaitUntil([&] { return !p.Enabled(IDOK) || ztest::Exists(report); }, kStartMs, 1)) {
      r.failure = "the run did not start";
      return r;
    }
    const auto started = Clock::now();
    if (killAfterMs == kAtLargeWrite) {
      // The rewrite in place takes a few ms, far less than a run's start varies by: a kill aimed
      // by time would almost never land in it. So the test watches for it and kills at once.
      const CString link = root + L"\\" + Wide(kLinkName);
      const ULONGLONG written = WriteTime(link);
      if (!WaitUntil([&] { return WriteTime(link) != written || ztest::Exists(report); }, kRunMs, 0)) {
        r.failure = "the run neither wrote the large file nor a report within " + std::to_string(kRunMs) + " ms";
        return r;
      }
    } else if (killAfterMs == kAfterReport) {
      const CString link = root + L"\\" + Wide(kLinkName);
      ULONGLONG written = WriteTime(link);
      auto sinceStart = [&] {
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
      };
      auto watch = [&] {
        const ULONGLONG now = WriteTime(link);
        if (now && now != written) {
          written = now;
          if (timing.largeFrom < 0) timing.largeFrom = sinceStart();
          timing.largeTo = sinceStart();
        }
        return ztest::Exists(report);
      };
      if (!WaitUntil(watch, kRunMs, 1)) {
        r.failure = "the run wrote no report within " + std::to_string(kRunMs) + " ms";
        return r;
      }
      timing.report = sinceStart();
      // The program is ended only once it is idle again: the run's own end is then behind it.
      if (!WaitUntil([&] { return p.Enabled(IDOK); }, kRunMs, 5)) {
        r.failure = "the run did not return after its report";
        return r;
      }
    } else {
      ::Sleep(DWORD(killAfterMs));
    }
    p.Kill();
    r.inside = !ztest::Exists(report);
    indexAfterKill = ReadIfThere(IndexFile());
  }
  {
    std::string ignored;
    r.changedAtKill = Differences(before, ztest::Snapshot(root), ignored);
    std::vector<std::string> temps;
    FindTempFiles(root, "", temps);
    r.tempFilesAtKill = int(temps.size());
    // The first name may be renamed by then; the second is never renamed.
    const CString link = root + L"\\" + Wide(kLinkName);
    r.linkKeptAtKill = NameCount(link) == 2;
    const Bytes large = ReadIfThere(link);
    static const Bytes replaced = Replaced(LargeFile(), kFindU8, kReplaceU8);
    r.largeAtKill = large == before.at(kLinkName) ? "old" : large == replaced ? "new" : "neither old nor new";
  }

  CString box;
  bool offered = false;
  {
    Program p;
    if (!p.Ready()) {
      r.failure = "second start: " + p.Why();
      return r;
    }
    offered = p.Enabled(IDC_UNDO);
    if (offered) {
      p.Click(IDC_UNDO);
      HWND confirm = nullptr;
      if (!WaitUntil(
              [&] {
                std::vector<HWND> boxes = p.Boxes();
                confirm = boxes.empty() ? nullptr : boxes[0];
                return confirm != nullptr;
              },
              kBoxMs, 10)) {
        r.failure = "no confirmation box after pressing the undo button";
        return r;
      }
      const CString question = BoxText(confirm);
      if (question != kConfirm) {
        r.failure = "the confirmation box says \"" + Utf8(question) + "\"";
        return r;
      }
      ::PostMessageW(confirm, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                     reinterpret_cast<LPARAM>(::GetDlgItem(confirm, IDYES)));
      HWND closing = nullptr;
      if (!WaitUntil(
              [&] {
                for (HWND h : p.Boxes()) {
                  const CString t = BoxText(h);
                  if (!t.IsEmpty() && t != kConfirm) {
                    closing = h;
                    box = t;
                  }
                }
                return closing != nullptr;
              },
              kBoxMs, 20)) {
        r.failure = "no closing box within " + std::to_string(kBoxMs) + " ms of the confirmation";
        return r;
      }
      r.undone = true;
      ::PostMessageW(closing, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(::GetDlgItem(closing, IDOK)));
      if (!WaitUntil([&] { return p.Enabled(IDOK); }, kBoxMs, 10)) {
        r.failure = "the dialog did not come back after the closing box";
        return r;
      }
    }
    const bool stillOffered = p.Enabled(IDC_UNDO);
    p.Close();
    if (offered && stillOffered && r.failure.empty() && box.Find(kNotUndone) == -1)
      r.failure = "after an undo that named nothing as not undone, the undo is still offered";
  }

  const Tree after = ztest::Snapshot(root);
  std::string diff;
  r.notRestored = Differences(before, after, diff);
  std::vector<std::string> temps;
  FindTempFiles(root, "", temps);
  r.tempFiles = int(temps.size());
  std::string why;
  r.linkBroken = !OneFile(root + L"\\" + Wide(kLargeName), root + L"\\" + Wide(kLinkName), why);
  r.boxNamesFailures = r.undone && (box.Find(kUndone) != 0 || box.Find(kNotUndone) != -1);

  std::string seen;
  if (r.notRestored) seen += std::to_string(r.notRestored) + " entries not as before:\n" + diff;
  if (r.tempFiles) {
    seen += "temporary files left:\n";
    for (const std::string& t : temps) seen += "  " + t + "\n";
  }
  if (r.linkBroken) seen += "hard link: " + why + "\n";
  if (r.boxNamesFailures) seen += "the closing box says: " + Utf8(box) + "\n";
  if (!offered && (r.notRestored || r.tempFiles)) seen += "the restarted program offered no undo\n";
  if (!seen.empty() || !r.failure.empty()) {
    const std::string stem = "kill_undo_round" + std::to_string(round);
    seen += "journal index after the kill: " + KeepCopy(indexAfterKill, stem + "_index_after_kill.tmp") + "\n";
    seen +=
        "journal index after the undo: " + KeepCopy(ReadIfThere(IndexFile()), stem + "_index_after_undo.tmp") + "\n";
    if (r.undone) seen += "closing box: " + Utf8(box) + "\n";
    r.failure = r.failure.empty() ? seen : r.failure + "\n" + seen;
  }
  return r;
}

int Rounds() {
  const char* longRun = std::getenv("ZENTREL_LONG");
  return longRun && *longRun && std::string(longRun) != "0" ? 30 : 6;
}

TEST(KilledRun, UndoneAfterARestartLeavesTheTreeAsBefore) {
  RemoveOldCopies();
  ztest::ScratchDir dir;
  const CString root = dir.Path();
  ASSERT_NO_THROW(BuildTree(root));
  const Tree before = ztest::Snapshot(root);
  ASSERT_GT(before.size(), size_t(kSmallFiles));
  RemoveUndoJournal();

  const char* seedText = std::getenv("ZENTREL_KILL_SEED");
  const unsigned seed = seedText && *seedText ? unsigned(std::strtoul(seedText, nullptr, 10))
                                              : unsigned(::GetTickCount() ^ ::GetCurrentProcessId());
  std::mt19937 random(seed);
  const int rounds = Rounds();
  // A third of the kills aim at the large file's rewrite in place, the short stretch of the run
  // where a kill leaves the one file of two names neither old nor new.
  const int aimed = rounds / 3, spread = rounds - 1 - aimed;
  const auto began = Clock::now();

  int inside = 0, notRestored = 0, tempFiles = 0, linksBroken = 0, boxes = 0, failed = 0;
  int partWritten = 0;
  RunTiming timing;
  for (int round = 0; round < rounds; ++round) {
    // The first round lets the run finish, which times it; the spread rounds end it each at a
    // moment of its own slice of that time, so early, middle and late kills all come.
    int killAfter = kAfterReport;
    if (round > 0 && round <= spread) {
      const double lo = double(round - 1) / spread, hi = double(round) / spread;
      const double at = 0.02 + 0.96 * std::uniform_real_distribution<double>(lo, hi)(random);
      killAfter = int(at * timing.report);
    } else if (round > spread) {
      killAfter = kAtLargeWrite;
    }
    const RoundResult r = Round(root, before, killAfter, round, timing);
    inside += r.inside;
    partWritten += r.largeAtKill == std::string("neither old nor new");
    notRestored += r.notRestored;
    tempFiles += r.tempFiles;
    linksBroken += r.linkBroken;
    boxes += r.boxNamesFailures;
    std::string how;
    if (killAfter == kAtLargeWrite)
      how = "killed as the large file's write time changed";
    else if (killAfter == kAfterReport)
      how = "run left to finish (report at " + std::to_string(timing.report) + " ms, the large file written from " +
            std::to_string(timing.largeFrom) + " to " + std::to_string(timing.largeTo) + " ms)";
    else
      how = "killed " + std::to_string(killAfter) + " ms into the run";
    std::printf(
        "round %d: %s, %s; the kill left %d entries changed, %d temp files, the large file %s, its hard link "
        "%s; %s%s\n",
        round, how.c_str(), r.inside ? "inside the run" : "after the run's report", r.changedAtKill, r.tempFilesAtKill,
        r.largeAtKill, r.linkKeptAtKill ? "kept" : "broken", r.undone ? "undone" : "no undo offered",
        r.failure.empty() ? "" : ": FAILED");
    std::fflush(stdout);
    EXPECT_TRUE(r.failure.empty()) << "round " << round << " (seed " << seed << "): " << r.failure;
    if (round == 0 && timing.report <= 0) break;  // nothing to time the kills by
    if (!r.failure.empty()) {
      ++failed;
      // The next round starts from the tree as it was, not from what this one left.
      ztest::RemoveTree(root);
      ztest::MakeDir(root);
      ASSERT_NO_THROW(BuildTree(root));
      RemoveUndoJournal();
    }
  }
  const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count();
  std::printf(
      "kill and undo through zentrel.exe: %d rounds, %d kills inside the run (%d caught the hard-linked file "
      "part-written), %d files not restored, %d temp files left, %d hard links broken, %d closing boxes naming "
      "what was not undone, %d rounds failed (seed %u, run %d ms, %lld s)\n",
      rounds, inside, partWritten, notRestored, tempFiles, linksBroken, boxes, failed, seed, timing.report, seconds);
  EXPECT_EQ(notRestored, 0);
  EXPECT_EQ(tempFiles, 0);
  EXPECT_EQ(linksBroken, 0);
  EXPECT_EQ(boxes, 0);
  // Rounds that all missed the run would show nothing about a kill.
  EXPECT_GE(inside, 1) << "no kill landed inside the run";
  RemoveUndoJournal();
}

}  // namespace
