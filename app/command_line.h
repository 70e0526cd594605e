// What the program takes from the command line, and how it keeps DLLs from being planted beside it.
#pragma once

#include "framework/cstring.h"

// The one optional argument: a path, as Explorer's context menu or a shortcut passes it. Blanks
// around it and one pair of surrounding quotes go; everything else is the path, blanks inside
// included, so an unquoted path with a blank still arrives whole. Empty when there is none.
CString StartPathFromCommandLine(LPCWSTR arguments);

// Makes every later DLL load search the system folder only, never the program's own folder or
// the current one: a program unpacked into Downloads must not pick up a DLL that happens to lie
// there. Returns FALSE if the system offers neither way (then nothing changed).
BOOL LoadDllsFromSystemFolderOnly();
