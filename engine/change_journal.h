// What a run changes on disk, as the passes report it to whoever keeps the record that lets the
// run be undone. The passes know only this face of it.
#pragma once

#include <cstdint>

#include "framework/collections.h"

class CChangeJournal {
 public:
  virtual ~CChangeJournal() = default;

  // The run is about to make its first temporary file or change: the journal is begun, so that
  // an undo of a run that ends at any later moment finds what it left behind.
  virtual void Begin() = 0;
  // The files the content pass may change, in its order, before it starts; none by default.
  virtual void Files(const CStringArray& files) { (void)files; }
  // Before new content is put in place of `path`, once the new content (`newSize` bytes with
  // hash `newHash`) is complete and on disk: a path (in the journal's keeping) where the file's
  // old content is to be kept. The journal holds this durably before it answers, so a run that
  // ends at any later moment leaves enough to tell the file's old, new or torn content apart.
  // `inPlace`: the old content will be copied there and the file then overwritten through its
  // own name. Empty when it cannot be kept; the file is then changed all the same and the
  // journal remembers that it cannot be undone.
  // `listIndex`: the file's place in the list given to Files (-1: none), which lets the journal
  // name the place by it and so hold less on disk before each change.
  virtual CString ContentBackupPath(const CString& path, uint64_t newSize, uint64_t newHash, bool inPlace,
                                    int listIndex = -1) = 0;
  // In-place writes only: the copy at `backup` is complete and durable; overwriting may start.
  virtual void BackupKept(const CString& backup) = 0;
  // The new content is in place of `path`, and its old content is at `backup` (moved or copied
  // there by the write-back). `newSize` and `newHash` (ContentHash of the bytes written) let an
  // undo tell whether the file is still as the run left it.
  virtual void ContentReplaced(const CString& path, const CString& backup, uint64_t newSize,
                               uint64_t newHash) = 0;
  // The old content of `path` could not be kept (backup failed); its change cannot be undone.
  virtual void ContentNotKept(const CString& path) = 0;
  // An entry is about to be renamed from `from` to `to`; on disk once Flush returns, which the
  // caller waits for before the rename, so that a run ended right after it still knows of it.
  virtual void RenameBegins(const CString& from, const CString& to) = 0;
  // What was recorded so far is on disk when this returns.
  virtual void Flush() {}
  // An entry was renamed from `from` to `to` (full paths), in the order the run did it.
  virtual void Renamed(const CString& from, const CString& to) = 0;
};

// The hash the journal compares contents by: the CRC-64 register (polynomial of XZ, all ones
// at the start, no final inversion), fed in pieces of any size with the same result. Journals on
// disk hold its values, so every way of computing it gives exactly these.
uint64_t ContentHash(const void* data, size_t n, uint64_t h = ~0ull);
