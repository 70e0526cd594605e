// Turning a target folder and a type filter into the list of files, and the set of folders.
#pragma once

#include <vector>

#include "engine/listed_file.h"
#include "framework/collections.h"

// Cuts `text` at each `separator` into the type list, dropping empty pieces; no token at all
// gives one empty entry, which no file matches.
void SplitToList(LPCWSTR text, WCHAR separator, CStringArray& list);
BOOL IsDirectory(LPCWSTR path);
// `path` with its last part spelled as the entry is on disk (the collected paths are lowered, and
// a rewritten or renamed entry must keep, or give back, the name exactly); `path` itself when
// there is no such entry.
CString OnDiskSpelling(const CString& path);
// Appends every file below `folder` whose lowered extension is in `types` (any extension when
// `types` is empty; never a name without a dot), depth first in the platform's order. Paths are
// the folder text as given, then the entries' names lowered (A to Z). Folder links are descended
// into once the rest of the tree is walked; a real folder is walked once, by the first path that
// reaches it, and a link to a folder already walked (or to one that holds `folder`) ends there.
// The program's own temporary files are never listed.
void CollectFiles(LPCWSTR folder, const CStringArray& types, CStringArray& files, BOOL recurse);
// Inserts the folder itself (through its dot entries) and the folders below it.
void CollectFolders(LPCWSTR folder, CStringSet& folders, BOOL recurse);
// One walk giving what CollectFiles and CollectFolders give, for a run that needs both: the
// files with CollectFiles' notifications, each with its attributes and its path as
// OnDiskSpelling gives it, as the listing had them; the folders without their notifications.
// CollectFolders sends one per folder entry it meets, dot entries included; `folderSteps` gets
// that count, for the renaming of folders to send when it takes the set.
void CollectFilesAndFolders(LPCWSTR folder, const CStringArray& types, std::vector<CListedFile>& files,
                            CStringSet& folders, int& folderSteps, BOOL recurse);
// Cuts `text` at the (last, with `last`) occurrence of the one-character `separator`. FALSE and
// the outputs untouched when there is none.
BOOL SplitAtSeparator(LPCWSTR text, CString* left, CString* right, LPCWSTR separator, BOOL last);
