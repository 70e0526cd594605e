// The content pass: every file of the list is read line by line in its own encoding, every find
// (one line or a block of lines) becomes a result line and is replaced, and the new content is
// written back unless the run only finds.
#pragma once

#include <vector>

#include <string>

#include "engine/batch_job.h"
#include "engine/content_scan.h"

// Files the pass could not finish, besides those whose new content could not be put in place.
struct CUnfinishedFiles {
  // Not read to their end (a read error part way, no memory for a line, any failure inside the
  // file): each still holds exactly its old bytes.
  CStringArray m_unread;
  // The new content could be put neither in place nor back: "file" and, at the same index of
  // m_strandedAt, the temporary file that holds the new content.
  CStringArray m_stranded, m_strandedAt;
};

// Files whose new content could not be put in place are added to `unwritten` (when given); each
// of them still holds exactly its old bytes. The files are worked on by as many threads as the
// machine has cores (`threads` 0), or by the given number; results and notifications come in
// the list's order all the same. `allowFastPath` false sends every file line by line through
// the text file class (the reference the faster raw-byte path is checked against). A file
// reached twice (two names, two paths) is treated once, at its first place in the list; a link to
// a file whose target is listed as well is passed over for the target's own name.
// `window`: the size files are read in (0: the default). `attributes` and `spellings`, when
// given, hold each file's attributes and on-disk spelling as the walk that listed it read them,
// so they are not asked for again.
void ReplaceInFiles(const CBatchJob& job, const CStringArray& files, CStringArray* unwritten = nullptr,
                    int threads = 0, bool allowFastPath = true, CUnfinishedFiles* unfinished = nullptr,
                    size_t window = 0, const std::vector<DWORD>* attributes = nullptr,
                    const std::vector<CString>* spellings = nullptr);
