// One file of a run's list, as the walk that listed it saw it: the passes take what the walk
// already read instead of asking the platform again for each file.
#pragma once

#include "framework/cstring.h"

struct CListedFile {
  // The folder text as given, then the entries' names lowered: the name results and the journal
  // know the file by.
  CString m_strPath;
  // As the listing read them; INVALID_FILE_ATTRIBUTES when not known (the file is then asked).
  DWORD m_dwAttributes = INVALID_FILE_ATTRIBUTES;
  // The path as OnDiskSpelling gives it, the name spelled as the entry is on disk; empty when not
  // known.
  CString m_strSpelling;
};
