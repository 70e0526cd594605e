// Looks at the shipped program from outside, as Windows and its user see it, for the package
// tests' scripts: the version information Explorer shows, registry values the installer wrote,
// and the program started the way Explorer's context menu starts it. Prints UTF-8; exits 0 when
// what it was asked to check holds.
//
//   app_probe version EXE MAJOR.MINOR.PATCH
//   app_probe reg KEY [VALUE]            KEY under HKEY_CURRENT_USER; prints the value (or the
//                                        default value); exits 2 if the key is absent, 3 if the value is
//   app_probe launch VERB_KEY TARGET     runs the command of HKCU\VERB_KEY\command on TARGET and
//                                        checks what the dialog shows in 1001 and 1002
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Converts in two passes, first for the byte count and then into the buffer, and writes the bytes
// straight to the standard output handle as one line.
void Print(const std::wstring& text) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(size_t(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &bytes[0], n, nullptr, nullptr);
  bytes += '\n';
  DWORD written;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

// Returns 1, so a caller can add the result to a failure count and keep checking.
int Fail(const std::wstring& why) {
  Print(L"FAIL: " + why);
  return 1;
}

// Each mismatch prints a FAIL line and checking goes on, so one run reports every wrong field. A
// missing translation table ends the check at once; otherwise the result is 1 if anything failed.
int CheckVersion(const std::wstring& exe, const std::wstring& version) {
  unsigned major = 0, minor = 0, patch = 0;
  if (std::swscanf(version.c_str(), L"%u.%u.%u", &major, &minor, &patch) != 3) return Fail(L"bad version " + version);
  DWORD ignored = 0;
  DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  if (size == 0) return Fail(L"no version information in " + exe);
  std::vector<BYTE> block(size);
  if (!::GetFileVersionInfoW(exe.c_str(), 0, size, block.data())) return Fail(L"GetFileVersionInfoW failed");

  int failures = 0;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed) {
    failures += Fail(L"no fixed file information");
  } else {
    // The fixed version packs two 16-bit parts into each DWORD, and the fourth part must be zero:
    // 2.5.3 expects MS 0x00020005 and LS 0x00030000.
    DWORD ms = (major << 16) | minor, ls = patch << 16;
    wchar_t line[160];
    std::swprintf(line, 160, L"fixed: file %u.%u.%u.%u product %u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS),
                  LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS),
                  HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                  HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
    Print(line);
    if (fixed->dwFileVersionMS != ms || fixed->dwFileVersionLS != ls) failures += Fail(L"fixed file version");
    if (fixed->dwProductVersionMS != ms || fixed->dwProductVersionLS != ls) failures += Fail(L"fixed product version");
    if (fixed->dwFileType != VFT_APP) failures += Fail(L"file type is not an application");
  }

  // The strings are read in the language the block's translation table names, as Explorer does.
  struct Translation {
    WORD language, codePage;
  }* translations = nullptr;
  // length is in bytes, so at least one language and code-page pair must be present; only the
  // first pair is used.
  if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                        &length) ||
      length < sizeof(Translation)) {
    return Fail(L"no translation table");
  }
  wchar_t prefix[64];
  std::swprintf(prefix, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].language, translations[0].codePage);
  const struct {
    const wchar_t* name;
    std::wstring want;  // empty: present and not empty
  } fields[] = {
      {L"ProductName", L"Zentrel"},     {L"CompanyName", L"Morlix"},     {L"FileVersion", version},
      {L"ProductVersion", version},     {L"FileDescription", L""},       {L"LegalCopyright", L""},
      {L"OriginalFilename", L"zentrel.exe"},
  };
  for (const auto& f : fields) {
    wchar_t* value = nullptr;
    std::wstring path = std::wstring(prefix) + f.name;
    if (!::VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value) {
      failures += Fail(std::wstring(L"missing ") + f.name);
      continue;
    }
    std::wstring got(value);
    Print(std::wstring(f.name) + L"=" + got);
    // With an empty want, the field only has to be non-empty; otherwise it must equal want
    // exactly, so FileVersion must match the command-line text character for character.
    if (f.want.empty() ? got.empty() : got != f.want) failures += Fail(std::wstring(f.name) + L" is not " + f.want);
  }
  return failures ? 1 : 0;
}

// Returns 0 with the value as text, 2 if the key cannot be opened, and 3 if the value is absent;
// an empty name reads the key's default value. The first query learns only the size.
int ReadValue(const std::wstring& key, const wchar_t* name, std::wstring& out) {
  HKEY h;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return 2;
  DWORD type = 0, size = 0;
  if (::RegQueryValueExW(h, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    ::RegCloseKey(h);
    return 3;
  }
  // Two extra zeroed wide characters end a string that was stored without its terminator.
  std::vector<BYTE> data(size + sizeof(wchar_t) * 2, 0);
  ::RegQueryValueExW(h, name, nullptr, &type, data.data(), &size);
  ::RegCloseKey(h);
  // REG_DWORD values are printed in decimal; any other type is read as a wide string.
  if (type == REG_DWORD) {
    DWORD v;
    std::memcpy(&v, data.data(), sizeof(v));
    out = std::to_wstring(v);
  } else {
    out = reinterpret_cast<const wchar_t*>(data.data());
  }
  return 0;
}

// The text goes into a zeroed 2048-unit buffer, so longer text is cut.
std::wstring DialogText(HWND dialog, int id) {
  HWND item = ::GetDlgItem(dialog, id);
  wchar_t buf[2048] = {0};
  ::SendMessageW(item, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buf));
  return buf;
}

// pid is the launched process to look for; found stays null until FindDialogOf matches a window.
struct Search {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK FindDialogOf(HWND hwnd, LPARAM param) {
  Search* s = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  wchar_t cls[16] = {0};
  ::GetClassNameW(hwnd, cls, 16);
  // A match is a visible top-level window of that process with the standard dialog class #32770
  // and a control 1001; returning FALSE stops EnumWindows.
  if (pid == s->pid && std::wcscmp(cls, L"#32770") == 0 && ::GetDlgItem(hwnd, 1001) && ::IsWindowVisible(hwnd)) {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

// The command is the default value of HKCU\VERB_KEY\command; each placeholder is replaced with
// target before the process starts.
int Launch(const std::wstring& verbKey, const std::wstring& target) {
  std::wstring command;
  if (ReadValue(verbKey + L"\\command", L"", command) != 0) return Fail(L"no command under " + verbKey);
  Print(L"command=" + command);
  // Explorer puts the item's path where the command has %1 or %V.
  for (const wchar_t* token : {L"%V", L"%v", L"%1", L"%L", L"%l"}) {
    // Each placeholder is two characters long, and every occurrence is replaced, searching again
    // from the start after each replacement.
    for (size_t at; (at = command.find(token)) != std::wstring::npos;) command.replace(at, 2, target);
  }
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may modify its command-line buffer, so it gets a writable, null-terminated
  // copy.
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(0);
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return Fail(L"the command did not start");
  }
  Search s = {pi.dwProcessId, nullptr};
  // Polls every 100 ms for at most 300 tries, about 30 seconds.
  for (int i = 0; i < 300 && !s.found; ++i) {
    ::Sleep(100);
    ::EnumWindows(&FindDialogOf, reinterpret_cast<LPARAM>(&s));
  }
  int failures = 0;
  if (!s.found) {
    failures += Fail(L"no dialog appeared");
  } else {
    ::Sleep(300);
    std::wstring folder = DialogText(s.found, 1001), find = DialogText(s.found, 1002);
    Print(L"1001=" + folder);
    Print(L"1002=" + find);
    // Takes the part after the last backslash, e.g. C:\data\logs gives logs. With no backslash,
    // npos + 1 wraps to 0 and the whole target is used.
    std::wstring lastPart = target.substr(target.find_last_of(L'\\') + 1);
    if (folder != target) failures += Fail(L"1001 does not hold the path");
    if (find != lastPart) failures += Fail(L"1002 does not hold the path's last part " + lastPart);
    ::PostMessageW(s.found, WM_CLOSE, 0, 0);
  }
  // The program is given 20 seconds to exit after WM_CLOSE; if it is still running it is
  // terminated, and that counts as a failure.
  if (::WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) {
    ::TerminateProcess(pi.hProcess, 1);
    failures += Fail(L"the program did not end when its dialog was closed");
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return failures ? 1 : 0;
}

}  // namespace

// A known command with the wrong argument count falls through to the usage line and exit code 64.
// For reg, the value is printed only when ReadValue returns 0.
int wmain(int argc, wchar_t** argv) {
  std::wstring what = argc > 1 ? argv[1] : L"";
  if (what == L"version" && argc == 4) return CheckVersion(argv[2], argv[3]);
  if (what == L"reg" && (argc == 3 || argc == 4)) {
    std::wstring value;
    int r = ReadValue(argv[2], argc == 4 ? argv[3] : L"", value);
    if (r == 0) Print(value);
    return r;
  }
  if (what == L"launch" && argc == 4) return Launch(argv[2], argv[3]);
  Print(L"usage: app_probe version EXE VERSION | reg KEY [VALUE] | launch VERB_KEY TARGET");
  return 64;
}
