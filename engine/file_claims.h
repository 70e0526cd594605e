// Which files of one run's list are one file, however many names or paths lead to it: the
// content pass treats each file once, and a file's own name before a link to it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "engine/listed_file.h"
#include "engine/write_back.h"

// The names of one file as a claim knows them.
struct Names {
  bool several = false;    // the file has more than one name (hard links)
  bool link = false;       // this name is a link to the file
  uint64_t resolved = 0;   // a hash of the name the platform gives the open file; 0: not known
};

// Which files of one run were already given to a scanner, by identity, so that one file reached
// by two names or two paths is treated once: by the first of them in the list, or by its own
// name where a link to it and the file itself are both listed.
class CFileClaims {
 public:
  // `files`, when given, is the run's list, kept for the life of the claims.
  explicit CFileClaims(int count, const std::vector<CListedFile>* files = nullptr);
  // Learns how the platform names `root`, the run's folder (a file: its folder), so that a name
  // that reaches its file through a link can be told by its handle's name at one question per
  // file. Without it (or where the platform does not say), every name is taken as listed.
  void SetRoot(const CString& root);
  // File `index` is `id` (null: not known, or not to be treated). Waits until every earlier file
  // of the list has been claimed or passed; false when one of them is the same file, or when
  // the run is asked to stop while this one waits.
  bool Claim(int index, const FileIdentity* id, Names names = Names());
  // Held while a claimed file gets new content: a swap gives the name a new identity, which is
  // added (Also) before anyone else compares.
  std::mutex& SwapMutex() { return m_swap; }
  void Also(int index, const FileIdentity& id);
  // Whether every file needs its identity. Not when the list came from one walk and holds no
  // link to a file: a folder is walked once whatever leads to it, so only a file with several
  // names can then be listed twice, and only such files need theirs.
  bool AllNeedIdentity() const { return m_allNeedIdentity; }
  void SetAllNeedIdentity(bool all) { m_allNeedIdentity = all; }

  // How the name `opened` (a path of the list, as opened) reached the file whose handle calls
  // itself `handleName`: Direct when that is the name the root's own name gives it.
  // Unknown (false) when `opened` is not below the root or the root's name is not known.
  bool NamedAsListed(const CString& opened, const CString& handleName, bool& same) const;
  // The index of the list's entry that names the file the handle calls `handleName`, or -1.
  int ListedAt(const CString& handleName);

 private:
  struct Entry {
    int index;
    Names names;
  };
  std::mutex m_mutex, m_swap;
  std::condition_variable m_ready;
  std::vector<signed char> m_state;  // 0 pending, 1 no identity, 2 identity in m_ids
  std::vector<FileIdentity> m_ids;
  std::vector<Names> m_names;
  std::multimap<FileIdentity, Entry> m_first;
  int m_prefix = 0;   // files [0, m_prefix) have all been claimed or passed
  int m_waiting = 0;  // threads waiting for m_prefix to pass their file
  bool m_allNeedIdentity = true;
  const std::vector<CListedFile>* m_files;
  CString m_rootKey, m_rootNameKey;  // the root as the list spells it, and as the platform names it
  bool m_rootKnown = false;
  std::once_flag m_byNameOnce;
  std::map<CString, int> m_byName;  // the list's entries by their key (see file_claims.cpp)
};

// The name the platform gives the file or folder an open handle reached, links resolved and
// without the drive; false where it does not say.
bool HandleName(HANDLE handle, CString& name);

// A path as a key to compare by: one kind of separator, none doubled or at the end, A to Z
// folded (the walk lowers names so, and the platform's own names may differ from the listing's
// in nothing else).
CString PathKey(const CString& path);
// A hash of a path key for Names::resolved; never 0, which stands for "not known".
uint64_t KeyHash(const CString& key);
