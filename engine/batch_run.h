// The worker of one run: collection, content pass, file and folder renaming, summary.
#pragma once

#include "engine/batch_job.h"
#include "engine/replace.h"

// pParam is a CBatchJob*, which the run owns and destroys. Returns 0.
UINT BatchThreadProc(LPVOID pParam);
// What the user is told about files whose new content could not be written (empty when none).
CString UnwrittenFilesMessage(const CStringArray& unwritten);
// The closing message about every file the run could not finish (empty when none): unread
// files, files whose new content could not be written, files whose new content stays under a
// temporary name.
CString UnfinishedFilesMessage(const CStringArray& unwritten, const CUnfinishedFiles& more);
