// Putting a file's new content in place, for both ways of reading a file. The new content comes
// in pieces as it is produced; as long as it equals the old content byte for byte nothing is
// written at all, so a file whose bytes stay the same costs no temporary file. From the first
// difference on, the new content goes to a temporary file beside the old one (the equal part is
// copied from the old file first), which is then put in the old one's place.
//
// At every moment the file's name holds its old content or its new content. When the platform
// leaves the new content under the temporary name and neither it nor the old content can be put
// back under the file's name, the temporary file is kept and named to the user: it is never
// deleted unless the file's name holds old or new content.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/change_journal.h"
#include "framework/file.h"

// Which file an open handle is on: volume serial and file id, 128 bits where the platform gives
// them (ReFS's ids do not fit in 64), else the 64-bit index in `low` (device and inode in the
// stand-in). Two names or two paths of one file give the same identity; two files may too (a
// cloned disk repeats its serial, some network drives give a hash of the name), so an equal
// identity alone never proves one file.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t high = 0, low = 0;
  bool operator<(const FileIdentity& o) const {
    return volume != o.volume ? volume < o.volume : high != o.high ? high < o.high : low < o.low;
  }
  bool operator==(const FileIdentity& o) const { return volume == o.volume && high == o.high && low == o.low; }
};
// FALSE when the platform cannot tell, or tells an id that names no file in particular (zero,
// or the all-ones "no id" of a 64-bit index). `links` receives the number of names the file
// has, and `size` its length; both valid when TRUE.
bool IdentityOf(HANDLE file, FileIdentity& id, DWORD* links = nullptr, uint64_t* size = nullptr);
// Test seam: sees every identity the platform gave IdentityOf before it is judged, and may change
// it (to make two files collide, or an id zero). Null: none.
using IdentityHook = std::function<void(FileIdentity& id)>;
void SetIdentityHook(IdentityHook hook);
// The number of names and the length alone, without the identity: on some systems (Wine's
// drives) the identity costs a volume query hundreds of times dearer than this.
bool LinksAndLength(HANDLE file, DWORD& links, uint64_t& size);

enum class WriteOutcome {
  Unchanged,  // the new content equals the old: nothing was written
  Replaced,   // the new content is in place
  KeptOld,    // the new content could not be put in place; the file holds its old content
  Stranded,   // the file's name holds neither: the new content is at StrandedAt()
};

class CWriteBack {
 public:
  // `window`: the size of the pieces read and written; no buffer here grows beyond it.
  explicit CWriteBack(size_t window);
  ~CWriteBack();

  // Starts the new content of `path` (spelled as on disk), whose old content is `oldLength` bytes.
  // `inPlace`: the file has other names (hard links) or is reached through a link; its new content
  // is then copied into it, with a copy of the old content kept until that is complete, so every
  // name and the link itself stay as they are. `journal` may be null. `attributes`: the file's,
  // as its listing gave them; given back to the new content where the swap must fall back to a
  // plain rename and the old file cannot be asked any more.
  // `listIndex`: the file's place in the list the journal was given (-1: none).
  void Begin(const CString& path, uint64_t oldLength, CChangeJournal* journal, bool inPlace,
             DWORD attributes = INVALID_FILE_ATTRIBUTES, int listIndex = -1);
  // Old bytes [offset, offset + len) the caller holds in memory: compared without reading them
  // again. Valid until the next call of SetView or Begin.
  void SetView(const BYTE* data, uint64_t offset, size_t len);
  // The next piece of the new content. When it cannot be written the temporary file goes at
  // once, the rest is ignored and Finish tells KeptOld.
  void Put(const void* data, size_t n);
  // Whether the new content so far differs from the old.
  bool Differs() const { return m_diverged; }
  // Puts the new content in place. Never throws.
  WriteOutcome Finish();
  // Gives up the new content; the file keeps its old content. Never throws.
  void Abandon();
  // After Stranded: where the new content is, and where the old content is (empty if nowhere).
  const CString& StrandedAt() const { return m_temp; }
  const CString& OldContentAt() const { return m_oldAt; }
  // Frees what a long line made grow.
  void Trim();

  // Waits between tries when another program holds a file for a moment (milliseconds). A test
  // makes them short.
  static void SetRetryDelays(const std::vector<DWORD>& delays);

 private:
  void PutPiece(const BYTE* p, size_t n);
  size_t SameAs(const BYTE* p, size_t n);
  void Diverge();
  void WriteOut(const void* p, size_t n);
  void FlushOut();
  WriteOutcome SwapIn();
  WriteOutcome CopyIn();
  void Reset();

  const size_t m_window;
  CString m_target, m_temp, m_oldAt;
  uint64_t m_oldLength = 0;
  uint64_t m_pos = 0;  // bytes of new content so far
  uint64_t m_hash = 0;
  CChangeJournal* m_journal = nullptr;
  DWORD m_attributes = INVALID_FILE_ATTRIBUTES;
  int m_listIndex = -1;
  bool m_inPlace = false;
  bool m_active = false;
  bool m_diverged = false;
  bool m_failed = false;
  const BYTE* m_view = nullptr;
  uint64_t m_viewAt = 0;
  size_t m_viewLen = 0;
  CFile m_old;   // the old content, read where the caller holds none
  CFile m_new;   // the temporary file
  std::vector<BYTE> m_cmp;  // old bytes [m_cmpAt, m_cmpAt + m_cmpLen)
  uint64_t m_cmpAt = 0;
  size_t m_cmpLen = 0;
  std::vector<BYTE> m_out;  // new bytes not yet written
};

// Copies the file `from` to a new file `to` in pieces of `window` bytes, written through. FALSE
// (and no `to` left) when that fails.
bool CopyFileContent(const CString& from, const CString& to, size_t window);
// The same for a copy the journal keeps at `keep`: a file there is only ever a whole copy.
bool KeepCopyOf(const CString& from, const CString& keep, size_t window);
