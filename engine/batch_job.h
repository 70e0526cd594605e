// The job record of one run and the state the passes share with the dialog.
#pragma once

#include "framework/collections.h"

class CChangeJournal;

// The parameters of one run: filled by the dialog, owned and destroyed by the worker.
class CBatchJob {
 public:
  CBatchJob() = default;

  BOOL m_bCaseSensitive = FALSE;
  BOOL m_bFindOnly = FALSE;
  BOOL m_bSubFolders = FALSE;
  BOOL m_bRenameOnly = FALSE;
  BOOL m_bKeepName = FALSE;
  BOOL m_bNumberFiles = FALSE;
  CString m_strFolder;
  // Never empty: one entry per line of the dialog's boxes, entries may be empty.
  CStringArray m_findList;
  CStringArray m_replaceList;
  CString m_strFileTypes;
  // Where the run records what it changes so that it can be undone; none when null. Not owned.
  CChangeJournal* m_pJournal = nullptr;
  // Whether a run that may change something keeps the undo journal of its own when it is given
  // none (off only to measure what the journal costs).
  BOOL m_bKeepJournal = TRUE;
  // How many threads the content pass uses; 0, the default: one per core, up to four. One makes
  // the order of platform calls the same in every run, which a test that counts them needs.
  int m_nThreads = 0;
};

// One result line per find, in the order the passes find them; emptied by the dialog before each
// run, sorted and written by the summary step, kept until the next run.
extern CStringArray g_findResults;
// The dialog every notification goes to; set once before any run.
extern HWND g_hMainWnd;

#define WM_BATCH_PROGRESS 1234

// A request from the dialog that the run stop at the next boundary between two files or two
// renames. The passes look at it before each item; a run starts with it cleared.
void RequestBatchStop();
void ClearBatchStop();
bool BatchStopRequested();

// One step of work done (a file collected, read or renamed; a folder recorded or renamed).
void NotifyBatchStep();
// The run is complete: the summary has been written.
void NotifyBatchDone();
