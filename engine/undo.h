// Undoing the last run from its journal: its renames in reverse, then the old contents of the
// files it rewrote, each only where the run's work is still as it left it.
#pragma once

#include <vector>

#include "engine/undo_journal.h"

struct CUndoOutcome {
  enum Reason {
    kChangedSince,  // the entry is no longer as the run left it (edited, moved, deleted)
    kNameTaken,     // the old name has been taken by another entry since
    kCannotWrite,   // the platform refused the rename or the write
    kNotKept,       // the run could not keep the old content
  };
  struct Item {
    CString m_path;
    Reason m_reason;
    CString m_kept;  // where its old content stays, in the journal; empty: nowhere
  };
  int m_nContents = 0;  // files given back their old content
  int m_nNames = 0;     // renames undone
  std::vector<Item> m_failed;
};

// Undoes the run journalled in `folder`, one progress step per item, then removes the journal,
// unless it holds the old content of something that could not be put back: that stays, and an
// undo can be tried again. An undo after one cut short finishes its work.
void UndoLastRun(CUndoOutcome& out, const CString& folder = UndoJournalFolder());
// The box the user sees at the end of an undo.
CString UndoOutcomeMessage(const CUndoOutcome& outcome);
