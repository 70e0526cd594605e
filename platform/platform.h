// The one door to the platform. On Windows it pulls in the real headers; elsewhere it declares
// only the types and calls the portable code uses, implemented over POSIX in the stand-in's
// platform/posix_*.cpp files (one per concern, listed in posix_internal.h), so anything else the
// portable code reaches for fails to compile on Linux.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#ifdef _WIN32

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <tchar.h>

#include <string>

// Windows refuses a path of MAX_PATH characters or more (248 for a new folder) unless it takes
// the \\?\ form, and that form is taken literally: no "." or "..", no doubled or forward
// separators. So a path of that length is made whole (GetFullPathNameW) and given the form
// here, once, for every call of the program that names a file or folder; shorter paths go as
// they are. UNC paths become \\?\UNC\server\share\...
std::wstring PlatformLongPathForm(LPCWSTR path);
HANDLE PlatformFindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
DWORD PlatformGetFileAttributesW(LPCWSTR path);
BOOL PlatformSetFileAttributesW(LPCWSTR path, DWORD attributes);
BOOL PlatformCreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
BOOL PlatformRemoveDirectoryW(LPCWSTR path);
BOOL PlatformDeleteFileW(LPCWSTR path);
BOOL PlatformMoveFileW(LPCWSTR from, LPCWSTR to);
BOOL PlatformMoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
BOOL PlatformReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                          LPVOID reserved);
HANDLE PlatformCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                           DWORD disposition, DWORD flags, HANDLE templ);
BOOL PlatformPathFileExistsW(LPCWSTR path);
#ifndef ZENTREL_PLATFORM_OWN_NAMES
#define FindFirstFileW PlatformFindFirstFileW
#define GetFileAttributesW PlatformGetFileAttributesW
#define SetFileAttributesW PlatformSetFileAttributesW
#define CreateDirectoryW PlatformCreateDirectoryW
#define RemoveDirectoryW PlatformRemoveDirectoryW
#define DeleteFileW PlatformDeleteFileW
#define MoveFileW PlatformMoveFileW
#define MoveFileExW PlatformMoveFileExW
#define ReplaceFileW PlatformReplaceFileW
#define CreateFileW PlatformCreateFileW
#define PathFileExistsW PlatformPathFileExistsW
#endif

#else  // the POSIX stand-in

typedef int BOOL;
typedef int INT;
typedef unsigned int UINT;
typedef uint8_t BYTE;
typedef uint8_t BOOLEAN;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef DWORD COLORREF;

// UTF-16 code unit. wchar_t is 32 bits here, so it never carries UTF-16 text on Linux.
typedef char16_t WCHAR;
typedef WCHAR TCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPTSTR;
typedef const WCHAR* LPCTSTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef void* HANDLE;
struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;

#define TRUE 1
#define FALSE 0
#define _T(x) u##x
#define TEXT(x) u##x
#define MAX_PATH 260
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INVALID_FILE_ATTRIBUTES ((DWORD)0xFFFFFFFF)
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400

#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_WRITE_FAULT 29
#define ERROR_READ_FAULT 30
#define ERROR_SHARING_VIOLATION 32
#define ERROR_NOT_SAME_DEVICE 17
#define ERROR_HANDLE_EOF 38
#define ERROR_FILE_EXISTS 80
#define ERROR_INVALID_PARAMETER 87
#define ERROR_DISK_FULL 112
#define ERROR_INVALID_NAME 123
#define ERROR_DIR_NOT_EMPTY 145
#define ERROR_ALREADY_EXISTS 183
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_MORE_DATA 234
#define ERROR_NO_UNICODE_TRANSLATION 1113
#define ERROR_LOCK_VIOLATION 33
#define ERROR_NOT_SAME_DEVICE 17
#define ERROR_UNABLE_TO_REMOVE_REPLACED 1175
#define ERROR_UNABLE_TO_MOVE_REPLACEMENT 1176
#define ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 1177

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};

DWORD GetLastError();
void SetLastError(DWORD code);

// Files and folders. Paths are Windows paths: backslashes work as separators, and a name that
// differs from the one on disk only in letter case still reaches it (exact name first).
// A pattern with a wildcard lists a folder: each entry's name and its folder and link
// attributes (no sizes, no read-only mark). Without a wildcard: that one entry, in full.
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);
DWORD GetFileAttributesW(LPCWSTR path);
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);
BOOL CreateDirectoryW(LPCWSTR path, void* security);
BOOL RemoveDirectoryW(LPCWSTR path);
BOOL DeleteFileW(LPCWSTR path);
// Never replaces an existing file or folder, as on Windows.
BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_WRITE_THROUGH 0x00000008
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
// Puts the replacement in the replaced file's place in one step; the result keeps the replaced
// file's attributes (here: its permission bits). With a backup name the replaced file ends
// under that name (replacing what is there); when that cannot be, both keep their names and the
// result is ERROR_UNABLE_TO_MOVE_REPLACEMENT.
#define REPLACEFILE_IGNORE_MERGE_ERRORS 0x00000002
BOOL ReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, void*, void*);
// A second name for an existing file.
BOOL CreateHardLinkW(LPCWSTR newName, LPCWSTR existing, void* security);
void Sleep(DWORD milliseconds);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
DWORD GetCurrentProcessId();
BOOL PathFileExistsW(LPCWSTR path);
#define CSIDL_LOCAL_APPDATA 0x001c
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);

// Handle-based file I/O, the part of it CFile needs.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
// Opens a folder too (for GetFileInformationByHandle); with no access asked, the entry is only
// looked at, so no read permission is needed.
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
// Every write through the handle reaches the disk before it returns.
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flags, HANDLE templ);
// The identity of what the handle names: device and inode here, volume serial and file index on
// Windows.
struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
};
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info);
// The standard class: the length and the number of names, without the identity, which costs a
// volume query. The name class: the file's path as the handle reached it, links resolved, without
// the drive (here: the real path, in backslashes). Class 18: see PlatformFileIdInfo.
enum FILE_INFO_BY_HANDLE_CLASS { FileStandardInfo = 1, FileNameInfo = 2, FileIdInfo = 18 };
struct FILE_STANDARD_INFO {
  LARGE_INTEGER AllocationSize;
  LARGE_INTEGER EndOfFile;
  DWORD NumberOfLinks;
  BOOLEAN DeletePending;
  BOOLEAN Directory;
};
struct FILE_NAME_INFO {
  DWORD FileNameLength;  // in bytes
  WCHAR FileName[1];
};
BOOL GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS type, void* info, DWORD size);
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPos, DWORD method);
BOOL SetEndOfFile(HANDLE file);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
BOOL FlushFileBuffers(HANDLE file);
BOOL CloseHandle(HANDLE handle);

// Code pages. CP_ACP and CP_THREAD_ACP are both 936 (GBK) here, as on a Chinese Windows.
#define CP_ACP 0
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400
UINT GetACP();
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE byte);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, BOOL* usedDefault);

// Strings.
int lstrlenW(LPCWSTR s);
int lstrcmpW(LPCWSTR a, LPCWSTR b);
LPWSTR StrStrW(LPCWSTR text, LPCWSTR find);
// Ignore case the way Windows does: simple Unicode case folding, not only A to Z.
LPWSTR StrStrIW(LPCWSTR text, LPCWSTR find);
int StrCmpNW(LPCWSTR a, LPCWSTR b, int n);
int StrCmpNIW(LPCWSTR a, LPCWSTR b, int n);

// Windows and messages: a stand-in window is a callback a test registers.
#define WM_USER 0x0400
LRESULT SendMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
HWND PosixCreateStandInWindow(std::function<LRESULT(UINT, WPARAM, LPARAM)> proc);
void PosixDestroyStandInWindow(HWND wnd);

#define MB_OK 0x00000000
#define MB_ICONEXCLAMATION 0x00000030
#define IDOK 1
#define SW_SHOWNORMAL 1
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir, INT show);

// Test seams of the stand-in.
// The program file's path that GetModuleFileNameW reports (null: the real one).
void PosixSetModuleFileName(LPCWSTR path);
// Lets a path that starts with the letter and a colon ("T:") name a folder of this machine. The
// drive is a volume of its own: nothing is renamed or linked between it and elsewhere.
void PosixMapDrive(WCHAR letter, const char* folder);
// Makes writes fail with ERROR_DISK_FULL once this many more bytes have been written (-1: never).
void PosixFailWritesAfter(long long bytes);
// Makes reads fail with ERROR_READ_FAULT once this many more bytes have been read (-1: never).
void PosixFailReadsAfter(long long bytes);
// Ends the process with kPosixCrashExitCode at the start of the k-th call, counted from now,
// that can change what is on disk (creates and opens to write, writes, truncations, flushes,
// renames, replaces, deletes, folder creates and removes, attribute changes, links); 0: never.
// Calls that only look change nothing, so a crash before one is a crash after the call before.
// `powerCut`: the crash also loses every byte written to a file since its last flush (a file
// made since and never flushed is left empty), while creates, renames and deletes stand.
void PosixCrashAtCall(long long k, bool powerCut = false);
const int kPosixCrashExitCode = 86;
// How many such calls were made since PosixCrashAtCall.
long long PosixCallsMade();

#endif  // _WIN32

// The identity Windows 8 and later give a file: a 64-bit volume serial and a 128-bit id. Asked
// for by its class number, since the program also runs on Windows 7, whose headers lack it.
struct PlatformFileIdInfo {
  ULONGLONG volumeSerial;
  BYTE fileId[16];
};
const FILE_INFO_BY_HANDLE_CLASS kPlatformFileIdInfo = FILE_INFO_BY_HANDLE_CLASS(18);

// Calls that leave the program: a message box that blocks, and the shell opening a file in
// another program. Both pass through these seams so a test (natively and under Wine) sees them
// without a box waiting for a click or a viewer starting. No hook: the real call.
using MessageBoxHook = std::function<int(HWND, LPCWSTR text, LPCWSTR caption, UINT type)>;
using ShellOpenHook = std::function<void(HWND, LPCWSTR verb, LPCWSTR file, INT show)>;
void SetMessageBoxHook(MessageBoxHook hook);
void SetShellOpenHook(ShellOpenHook hook);
int PlatformMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
void PlatformShellOpen(HWND owner, LPCWSTR verb, LPCWSTR file, INT show);

// The two calls that put new content in a file's place. A test hook stands in for the real call
// so that every documented outcome can be made to happen on any platform; it may call
// ReplaceFileW and MoveFileExW itself to leave the files as that outcome leaves them, and it sets
// the last error it reports. No hook: the real call.
using ReplaceFileHook = std::function<BOOL(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags)>;
using MoveFileHook = std::function<BOOL(LPCWSTR from, LPCWSTR to, DWORD flags)>;
void SetReplaceFileHook(ReplaceFileHook hook);
void SetMoveFileHook(MoveFileHook hook);
BOOL PlatformReplaceFile(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags);
BOOL PlatformMoveFile(LPCWSTR from, LPCWSTR to, DWORD flags);
