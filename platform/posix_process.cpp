// The process and the thread as the program sees them: the last error of each call, the program
// file's own path, where its data goes, the process id and sleeping.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "platform/posix_text.h"

using namespace zplat::posix;

namespace zplat::posix {

// Per-thread last error: a failure on one thread cannot overwrite the code another thread is about
// to read through GetLastError.
thread_local DWORD t_lastError = 0;

namespace {

// Several errno values share one Windows code (EACCES, EPERM and EROFS all give
// ERROR_ACCESS_DENIED), and any errno not listed here becomes ERROR_WRITE_FAULT.
DWORD ErrnoToWin(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_WRITE_FAULT;
  }
}

}  // namespace

// Must run right after the failing POSIX call, before anything else can change errno; returning
// FALSE lets a BOOL function end with return FailErrno().
BOOL FailErrno() {
  t_lastError = ErrnoToWin(errno);
  return FALSE;
}

// Functions that return a count use it as Fail(code), 0, which records the code and returns zero
// instead of FALSE.
BOOL Fail(DWORD code) {
  t_lastError = code;
  return FALSE;
}

}  // namespace zplat::posix

namespace {

// Guards g_moduleName, which PosixSetModuleFileName may write while GetModuleFileNameW reads it on
// another thread.
std::mutex g_moduleMutex;
std::u16string g_moduleName;

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void PosixSetModuleFileName(LPCWSTR path) {
  std::lock_guard<std::mutex> lock(g_moduleMutex);
  // A null path clears the name, so GetModuleFileNameW falls back to the /proc/self/exe link.
  g_moduleName = path ? path : u"";
}

// A name set through PosixSetModuleFileName wins, and it is returned as given. The name is copied
// under the lock, so the lock is not held during readlink or the conversion.
DWORD GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
  std::u16string name;
  {
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    name = g_moduleName;
  }
  if (name.empty()) {
    char buf[4096];
    // readlink does not write a terminator, so one byte is kept free for the one written below; a
    // result of 0 or -1 is reported as file not found.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return Fail(ERROR_FILE_NOT_FOUND), 0;
    buf[n] = 0;
    name = zplat::Utf8ToUtf16Path(buf);
    // Reported in Windows form, so callers that cut at the last backslash find the folder.
    for (auto& c : name)
      if (c == u'/') c = u'\\';
  }
  if (size == 0) return 0;
  DWORD n = DWORD(name.size());
  // Truncates the way Windows does: a 10-unit name with size 8 copies 7 units plus a terminator,
  // sets error 122 and returns 8, the buffer size, not the name's length.
  if (n >= size) {
    memcpy(buffer, name.data(), (size - 1) * sizeof(WCHAR));
    buffer[size - 1] = 0;
    t_lastError = 122;  // ERROR_INSUFFICIENT_BUFFER
    return size;
  }
  // When the name fits, the terminator is copied too and the length without it is returned.
  memcpy(buffer, name.c_str(), (n + 1) * sizeof(WCHAR));
  return n;
}

DWORD GetCurrentProcessId() { return DWORD(getpid()); }

// Only CSIDL_LOCAL_APPDATA is answered, from XDG_DATA_HOME or else HOME plus /.local/share; an
// empty variable counts as unset. The path and its terminator must fit in MAX_PATH units.
BOOL SHGetSpecialFolderPathW(HWND, LPWSTR path, int csidl, BOOL) {
  if (csidl != CSIDL_LOCAL_APPDATA) return Fail(ERROR_INVALID_PARAMETER);
  std::string dir;
  if (const char* x = getenv("XDG_DATA_HOME"); x && *x)
    dir = x;
  else if (const char* h = getenv("HOME"); h && *h)
    dir = std::string(h) + "/.local/share";
  else
    return Fail(ERROR_PATH_NOT_FOUND);
  std::u16string w = zplat::Utf8ToUtf16Path(dir);
  if (w.size() >= MAX_PATH) return Fail(ERROR_FILENAME_EXCED_RANGE);
  memcpy(path, w.c_str(), (w.size() + 1) * sizeof(WCHAR));
  return TRUE;
}
