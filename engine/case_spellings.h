// The spellings of a find that a run ignoring case replaces.
#pragma once

#include "framework/cstring.h"

// Replaces `find` as written and, ignoring case, its lower- and upper-case forms, in that order.
// Other mixed-case spellings are found but stay as they are. Each spelling is replaced only in
// text the line had: a replacement that itself holds a spelling of the find ("old" by "older")
// is never replaced again by the next spelling.
void ReplaceVariants(CString& s, const CString& find, const CString& with, bool caseSensitive);
