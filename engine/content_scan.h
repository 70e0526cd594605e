// One file of the content pass, start to end: read, find, new content, write back. A scanner
// works on one file at a time and may run on any thread; the pass gives each thread its own.
// Files are read in windows of a fixed size and their new content goes out as it is made, so
// memory stays bounded by the window and the longest line, whatever the file's size.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/batch_job.h"
#include "engine/file_claims.h"
#include "engine/write_back.h"
#include "textfile/encoded_file.h"

// The window a file is read in when none is given.
const size_t kDefaultContentWindow = 2u << 20;

// What became of one file: the pass adds its results and its notification in list order.
struct CFileScan {
  bool m_bRead = false;       // a text file read to its end: it gets its notification
  bool m_bUnwritten = false;  // its new content could not be put in place; the old is kept
  bool m_bUnread = false;     // it could not be read to its end (or failed inside); unchanged
  bool m_bStranded = false;   // neither content is under its name: the new one is at m_strandedAt
  CString m_strandedAt;
  std::vector<CString> m_results;
};

// How one name of the list reaches its file. Windows lists a link to a file as a reparse point;
// Wine lists it as a plain file, and only the open handle's own name, which is its target's,
// tells it apart.
enum class Reach {
  Direct,      // the name is the file's own
  FileLink,    // the name is a link to the file: it is written through, never swapped
  FolderLink,  // a folder link lies on the way: the name is the file's own, at another path
};

// Test seam: called with a file's path and a buffer size before a scanner allocates a buffer for
// that file; may throw (std::bad_alloc) to stand for memory running out there.
using ScanAllocationHook = std::function<void(const CString& path, size_t bytes)>;
void SetScanAllocationHook(ScanAllocationHook hook);

class CContentScanner {
 public:
  // `allowFastPath` false makes every file go line by line through the text file class: the
  // reference the raw-byte path is checked against. `window` 0: kDefaultContentWindow.
  explicit CContentScanner(const CBatchJob& job, bool allowFastPath = true, size_t window = 0);
  // With `claims`, file `index` of the run's list: a file an earlier index already is gets only
  // its notification. `attributes`: the file's as its listing gave them, or
  // INVALID_FILE_ATTRIBUTES to have them asked for; `spelled`, the path as OnDiskSpelling
  // gives it, when its listing had it.
  void Scan(const CString& path, CFileScan& out, CFileClaims* claims = nullptr, int index = -1,
            DWORD attributes = INVALID_FILE_ATTRIBUTES, const CString* spelled = nullptr);

 private:
  enum class Way { Done, ByLines };
  // Line by line through CReadAUStdioFile: works for every job.
  void ScanLines(const CString& path, CFileScan& out);
  // The raw bytes, window by window, picking out first the lines that may start a find (the
  // find text in the bytes, empty lines for an empty find line, and ignoring case, for an ASCII
  // find line in 8-bit text, the text folded or any byte beyond ASCII): only those are decoded.
  // ByLines when the file must go line by line instead (nothing changed).
  Way ScanBytes(const CString& path, CFileScan& out);
  // A confirmed find on line `number` (a block's last line in `last`): its result line, and its
  // new lines appended to `lines`.
  void HandleFind(CString& line, CString& last, int number, CFileScan& out, CStringArray& lines);
  void Allocate(const CString& path, std::vector<BYTE>& buf, size_t bytes);
  // Puts the new content in place; its outcome goes into `out`.
  void Finish(CFileScan& out);
  // How m_src, opened as *m_openPath, reached its file; `name` gets the handle's own name.
  Reach HowReached(CString& name);
  void Release();

  const CBatchJob& m_job;
  const bool m_bFast;
  const size_t m_window;
  CString m_display;
  CString m_target;  // the file's path spelled as on disk
  bool m_inPlace = false;
  bool m_claimedById = false;  // this file's identity is among the claims
  Names m_names;
  CString m_folder, m_folderName;  // the last folder HowReached asked for, and its own name
  DWORD m_attributes = INVALID_FILE_ATTRIBUTES;  // the file's, when it was scanned
  CFileClaims* m_claims = nullptr;
  int m_index = -1;
  CFile m_src;
  uint64_t m_srcLength = 0;  // m_src's length when it was opened, if m_srcLengthKnown
  bool m_srcLengthKnown = false;
  CReadAUStdioFile m_file;
  CWriteBack m_writer;
  CStringArray m_lines;
  std::vector<BYTE> m_buf, m_head;
  const CString* m_openPath = nullptr;  // the file's name as opened: its listing's spelling when known
  std::string m_out;
  std::vector<std::string> m_patterns;  // the first find line in every form a file may hold it
  std::vector<std::string> m_patterns16le, m_patterns16be;
  CString m_line, m_last;
};

// Confirms a block find: the lines after the candidate must begin with find[1..n-1]. On a miss
// the file is put back just after the candidate line. `lastLine` receives the block's last line.
bool MatchFollowingLines(CReadAUStdioFile& file, const CStringArray& findList, CString& lastLine,
                         BOOL ignoreCase);
// The line rule both ways of reading a file share: whether `line` may start a find: it holds find[0] (for a block, exactly at its end); an empty
// line is a candidate for an empty find[0].
bool IsCandidate(const CString& line, const CString& find0, bool caseSensitive, bool block);
