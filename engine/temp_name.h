// The names of the program's own temporary files. A run never collects, reads or renames a file
// named this way, so what a killed run left behind is never taken for a user's file; nor is such a
// file ever deleted by its name alone.
#pragma once

#include "framework/cstring.h"

// A path beside `path` (in the same folder) that no entry has yet: "~zt" and a few hex digits,
// short so that a path near the length limit still has room for it.
CString TempPathBeside(const CString& path);
// The next name of that form beside `path`, not yet checked: for a caller whose create fails
// when the name is taken, which settles it in the same step.
CString NextTempPathBeside(const CString& path);
// Whether a file name (no folder part) has the form TempPathBeside gives.
bool IsTempName(LPCWSTR name);

// Where this process's temporary names go on from: a journal records it, so that an undo of a
// run cut short can tell the temporary files that run (and no other) left behind.
void TempNameMark(unsigned& seed, unsigned& counter);
// Whether `name` is one of the first `span` names a process with `seed` gives after `counter`.
bool IsTempNameFrom(LPCWSTR name, unsigned seed, unsigned counter, unsigned span);
