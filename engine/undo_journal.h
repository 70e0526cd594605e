// The journal that lets the last run that changed something be undone: a folder in the data
// folder holding an index of what the run did, in order, and the old content of every file it
// rewrote. Only one journal is kept; a run replaces it when it makes its first change.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "engine/change_journal.h"
#include "framework/collections.h"

// Where the journal lives: "undo" in the data folder.
CString UndoJournalFolder();
// Whether `folder` holds a journal that an undo can be run from: not while a run still writes it.
bool UndoJournalExists(const CString& folder = UndoJournalFolder());
// Where a journal is moved out of the way of the next one, to be removed after that run.
CString SetAsideFolder(const CString& folder = UndoJournalFolder());
// Deletes the journal in `folder`, index first, so a journal cut short by a failure here is no
// journal rather than a partial one. False, with nothing deleted, where the index is there and
// cannot be deleted (a run of another instance of the program holds it).
bool RemoveUndoJournal(const CString& folder = UndoJournalFolder());

// One record of the index, as the run (or an undo of it) wrote it.
struct CJournalRecord {
  enum Kind {
    kBackup,    // the old content of m_path is about to be kept at m_backup
    kContent,   // m_path now holds m_size bytes with hash m_hash; its old content is at m_backup
    kNotKept,   // m_path was rewritten without its old content kept
    kRenamed,   // m_path was renamed to m_to
    kStart,     // the run over m_path began; its temporary names follow from m_size and m_hash
    kKept,      // in-place writes: the copy at m_backup is complete; overwriting may have begun
    kRenaming,  // m_path is about to be renamed to m_to
    kEnd,       // the run ended by itself
    kUndoStart, // an undo began; its temporary names follow from m_size and m_hash
    kUndoing,   // an undo is about to write the old content of m_path (at m_backup) in place
    kListed,    // m_path is the next file of the content pass's list (see CUndoJournal::Files)
  };
  Kind m_kind = kRenamed;
  CString m_path, m_to, m_backup;
  uint64_t m_size = 0, m_hash = 0;
  // kBackup: the new content's size and hash are known (m_size, m_hash), and whether the file is
  // overwritten in place. Journals of earlier versions of the program have neither.
  bool m_bNewKnown = false;
  bool m_bInPlace = false;
};

// The records of the journal in `folder`, in the order they were written; a record cut short
// by an end of the program is left out. False when there is no journal, or a run still writes it.
bool ReadUndoJournal(const CString& folder, std::vector<CJournalRecord>& records);
// The same for an undo: the index is held, shared with nobody, until CloseUndoJournal, so that
// a run of another instance cannot replace the journal while the undo works from it; records
// can be added (`AppendUndoRecord`). INVALID_HANDLE_VALUE when it cannot be had.
HANDLE HoldUndoJournal(const CString& folder, std::vector<CJournalRecord>& records);
// Adds a record (kUndoStart or kUndoing) to a held index, durably. False when that fails.
bool AppendUndoRecord(HANDLE held, const CJournalRecord& record, const CString& folder);
void CloseUndoJournal(HANDLE held);

// The journal of one run. Nothing is touched on disk until the run reports its first change;
// the previous journal is then replaced. Records go to the index one by one, unbuffered, so a
// run that ends abruptly still leaves a journal of what it did. Called from the content pass's
// threads at once: every call is serialised.
class CUndoJournal : public CChangeJournal {
 public:
  explicit CUndoJournal(const CString& folder = UndoJournalFolder());
  ~CUndoJournal() override;

  // The run's target (folder or file): an undo of a run cut short looks there for the
  // temporary files it left.
  void SetRunRoot(const CString& root) { m_root = root; }

  void Begin() override;
  // Kept, and written with the journal's start: the old content of the list's file number i is
  // then kept under a name made from i alone, so a name there says whose it is and the record
  // before each change need not wait for the disk.
  void Files(const CStringArray& files) override;
  CString ContentBackupPath(const CString& path, uint64_t newSize, uint64_t newHash, bool inPlace,
                            int listIndex = -1) override;
  void BackupKept(const CString& backup) override;
  void ContentReplaced(const CString& path, const CString& backup, uint64_t newSize, uint64_t newHash) override;
  void ContentNotKept(const CString& path) override;
  void RenameBegins(const CString& from, const CString& to) override;
  void Flush() override;
  void Renamed(const CString& from, const CString& to) override;

  // The run is over: the index is closed, and a journal that failed part way is removed, so
  // that no undo is offered that would put back only part of the run.
  void Finish();
  // The line the run's closing message adds: that the run cannot be undone, or which files
  // cannot be; empty when everything the run did can be undone.
  CString ClosingLine() const;
  bool Failed() const { return m_bFailed; }

 private:
  bool StartLocked();
  // `durable`: on disk before the call returns, because what the run does next relies on it.
  bool AppendLocked(const CString& record, bool durable = false);

  std::mutex m_mutex;
  const CString m_folder;
  CString m_root;
  CString m_aside;  // the previous journal, moved out of the way; removed when the run is over
  HANDLE m_hIndex = INVALID_HANDLE_VALUE;
  bool m_bStarted = false;
  bool m_bFailed = false;
  bool m_bLeftAlone = false;
  bool m_bNoFolder = false;   // the data folder refused the journal: not a full disk
  bool m_bChanges = false;    // the run came to change something (a journal begun is not yet that)  // the journal there could not be replaced: never removed by this run
  CStringArray m_notKept;
  CStringArray m_list;          // the content pass's files, once given
  bool m_bListWritten = false;
  int m_unlisted = 0;           // backups of files outside the list so far; numbered after it
  std::set<int> m_shelvesMade;
  std::set<CString> m_unlistedBackups;
};

// Test seam: the journal's own writes (its index) fail as on a full disk once this many more
// bytes have been written; -1, the default, never.
void FailUndoJournalWritesAfter(long long bytes);

// Where the journal in `folder` keeps the old content of the file numbered `index` (of its list
// first, then of the files outside it): shelf and name both made from the number, so that the
// name alone says whose it is. A file there is complete: copies are made under another name
// and given this one when whole.
CString BackupPathOf(const CString& folder, int index);
// The number a backup path of that form stands for; -1 for any other path.
int BackupIndexOf(const CString& folder, const CString& path);
