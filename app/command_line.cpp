#include "app/command_line.h"

#include <windows.h>

CString StartPathFromCommandLine(LPCWSTR arguments) {
  if (!arguments) return CString();
  CString text(arguments);
  auto blank = [](WCHAR c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; };
  int first = 0, end = text.GetLength();
  while (first < end && blank(text[first])) ++first;
  while (end > first && blank(text[end - 1])) --end;
  // Read by hand rather than by the C run-time's rules, which take the backslash before a closing
  // quote as an escape: Explorer passes a drive's root as "D:\" and it must stay D:\.
  if (end - first >= 2 && text[first] == L'"' && text[end - 1] == L'"') {
    ++first;
    --end;
  }
  return text.Mid(first, end - first);
}

BOOL LoadDllsFromSystemFolderOnly() {
  // Asked for by name: Windows 7 without its 2011 loader update lacks it, and then taking the
  // current folder out of the search is the best it offers.
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return TRUE;
  return ::SetDllDirectoryW(L"");
}
