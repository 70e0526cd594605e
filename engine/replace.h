// The content pass: every file of the list is read line by line in its own encoding, every find
// (one line or a block of lines) becomes a result line and is replaced, and the new content is
// written back unless the run only finds.
#pragma once

#include <string>
#include <vector>

#include "engine/batch_job.h"
#include "engine/content_scan.h"
#include "engine/listed_file.h"

// Files the pass could not finish, besides those whose new content could not be put in place.
struct CUnfinishedFiles {
  // Not read to their end (a read error part way, no memory for a line, any failure inside the
  // file): each still holds exactly its old bytes.
  CStringArray m_unread;
  // The new content could be put neither in place nor back: "file" and, at the same index of
  // m_strandedAt, the temporary file that holds the new content.
  CStringArray m_stranded, m_strandedAt;
};

// How the pass runs, and where it names the files it could not finish. The defaults are the run's.
struct CContentPassOptions {
  // Threads the files are worked on by: 0, as many as the machine has cores (up to four).
  // Results and notifications come in the list's order all the same.
  int m_nThreads = 0;
  // false sends every file line by line through the text file class: the reference the faster
  // raw-byte path is checked against.
  bool m_bFastPath = true;
  // The size files are read in; 0: kDefaultContentWindow.
  size_t m_nWindow = 0;
  // Gets the files whose new content could not be put in place (when given); each of them still
  // holds exactly its old bytes.
  CStringArray* m_pUnwritten = nullptr;
  // Gets the files not read to their end and those left without either content (when given).
  CUnfinishedFiles* m_pUnfinished = nullptr;
};

// A file reached twice (two names, two paths) is treated once, at its first place in the list; a
// link to a file whose target is listed as well is passed over for the target's own name.
// `files` as a walk listed them: their attributes and spellings are not asked for again.
void ReplaceInFiles(const CBatchJob& job, const std::vector<CListedFile>& files, const CContentPassOptions& options);
// Files known by their paths only: each is asked for what a walk would have read.
void ReplaceInFiles(const CBatchJob& job, const CStringArray& files, const CContentPassOptions& options);
void ReplaceInFiles(const CBatchJob& job, const CStringArray& files);
