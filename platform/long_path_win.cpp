// The Win32 calls that name files and folders, each given a long path in the \\?\ form.
#define ZENTREL_PLATFORM_OWN_NAMES
#include "platform/platform.h"

namespace {

// Below this a path needs no other form: 248 is the longest folder path CreateDirectoryW takes
// (room for an 8.3 name beneath it), and every other call takes up to MAX_PATH - 1.
const size_t kPlainLimit = MAX_PATH - 12;

bool StartsWith(const std::wstring& s, const wchar_t* prefix) { return s.compare(0, wcslen(prefix), prefix) == 0; }

// The path to hand to the platform: `path` itself, or `held` filled with its long form.
LPCWSTR Form(LPCWSTR path, std::wstring& held) {
  if (!path || wcslen(path) < kPlainLimit) return path;
  held = PlatformLongPathForm(path);
  return held.c_str();
}

}  // namespace

std::wstring PlatformLongPathForm(LPCWSTR path) {
  std::wstring given(path ? path : L"");
  if (StartsWith(given, L"\\\\?\\") || StartsWith(given, L"\\\\.\\")) return given;
  DWORD need = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (need == 0) return given;
  std::wstring full(need, L'\0');
  DWORD got = GetFullPathNameW(given.c_str(), need, &full[0], nullptr);
  if (got == 0 || got >= need) return given;
  full.resize(got);
  if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) return full;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return given;
}

HANDLE PlatformFindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  std::wstring held;
  return FindFirstFileW(Form(pattern, held), data);
}

DWORD PlatformGetFileAttributesW(LPCWSTR path) {
  std::wstring held;
  return GetFileAttributesW(Form(path, held));
}

BOOL PlatformSetFileAttributesW(LPCWSTR path, DWORD attributes) {
  std::wstring held;
  return SetFileAttributesW(Form(path, held), attributes);
}

BOOL PlatformCreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
  std::wstring held;
  return CreateDirectoryW(Form(path, held), security);
}

BOOL PlatformRemoveDirectoryW(LPCWSTR path) {
  std::wstring held;
  return RemoveDirectoryW(Form(path, held));
}

BOOL PlatformDeleteFileW(LPCWSTR path) {
  std::wstring held;
  return DeleteFileW(Form(path, held));
}

BOOL PlatformMoveFileW(LPCWSTR from, LPCWSTR to) {
  std::wstring a, b;
  return MoveFileW(Form(from, a), Form(to, b));
}

BOOL PlatformMoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  std::wstring a, b;
  return MoveFileExW(Form(from, a), Form(to, b), flags);
}

BOOL PlatformReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                          LPVOID reserved) {
  std::wstring a, b, c;
  return ReplaceFileW(Form(replaced, a), Form(replacement, b), Form(backup, c), flags, exclude, reserved);
}

HANDLE PlatformCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                           DWORD disposition, DWORD flags, HANDLE templ) {
  std::wstring held;
  return CreateFileW(Form(path, held), access, share, security, disposition, flags, templ);
}

// The shell's own check stops at MAX_PATH; beyond it the attributes say the same.
BOOL PlatformPathFileExistsW(LPCWSTR path) {
  if (!path || wcslen(path) < kPlainLimit) return PathFileExistsW(path);
  std::wstring held;
  return GetFileAttributesW(Form(path, held)) != INVALID_FILE_ATTRIBUTES;
}
