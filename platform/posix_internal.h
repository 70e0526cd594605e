// What the files of the POSIX stand-in share among themselves; nothing outside platform/ includes
// it. The stand-in behaves like Windows in what the program relies on: backslash paths, names
// reached without regard to letter case, renames that never replace, read-only files that refuse
// writing (even to root), code page 936.
//
// One file per concern: posix_process.cpp (last error, program path, special folders),
// posix_paths.cpp (Windows paths to the kernel's, names found whatever their case),
// posix_listing.cpp (cached folder listings), posix_entries.cpp (enumeration, attributes,
// create, remove, delete, move, replace, hard link), posix_files.cpp (file handles),
// posix_faults.cpp (faults a test injects), posix_text.cpp (UTF-16 names, case folding, code page
// 936, string calls), posix_windows.cpp (stand-in windows, message box, shell).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace zplat::posix {

// posix_process.cpp
extern thread_local DWORD t_lastError;
BOOL FailErrno();
BOOL Fail(DWORD code);

// posix_paths.cpp
std::string ToNativeSpelling(LPCWSTR path);
std::string Resolve(LPCWSTR path, struct stat* seen = nullptr, bool* known = nullptr);
std::string ParentOf(const std::string& p);
std::string LastOf(const std::string& p);
std::string ResolveNew(LPCWSTR path);

// posix_listing.cpp
std::string FindFolded(const std::string& dir, const std::string& name);
extern std::mutex g_changeMutex;
bool ListingCurrent(const std::string& dir);
void ListingFollows(const std::string& dir, bool wasCurrent, const std::string& removed, const std::string& added);

// posix_entries.cpp
bool IsReadOnlyMode(mode_t m);
DWORD AttributesOf(const std::string& p, const struct stat& lst);

// posix_faults.cpp: how many of the bytes one read or write call asks for go through before the
// fault a test set up (all of them when none is set); the budget shrinks by that many. The file
// call moves that many and fails as the fault would make it fail when it got fewer than it asked.
size_t WritableBeforeFault(size_t bytes);
size_t ReadableBeforeFault(size_t bytes);

// posix_faults.cpp: every call that changes what is on disk passes CallPoint first, so a test
// can end the process there. BeforeChange: `fd` is about to be written or cut (`created`: made
// just now, nothing of it on disk yet); AfterFlush: all of it is on disk. Both cost nothing
// unless a power cut is armed. DurabilityModelled: flushes need not reach the real disk.
void CallPoint();
void BeforeChange(int fd, bool created = false);
void AfterFlush(int fd);
bool DurabilityModelled();

// posix_paths.cpp: the drive letter whose mapped folder holds the native path (0: none). Each
// mapped drive is a volume of its own, which nothing is renamed or linked across.
char16_t VolumeOf(const std::string& native);

}  // namespace zplat::posix
