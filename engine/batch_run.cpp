#include "engine/batch_run.h"

#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "engine/collect.h"
#include "engine/rename.h"
#include "engine/replace.h"
#include "engine/summary.h"
#include "engine/undo_journal.h"
#include "framework/afx.h"

namespace {
// How many of the unfinished files are named in the message; the rest are counted.
const int kNamedFiles = 5;

// The count in `head`, the first names, and how many more.
CString NamedFiles(LPCWSTR head, const CStringArray& files, const CStringArray* besides = nullptr) {
  if (files.IsEmpty()) return CString();
  CString text;
  text.Format(head, files.GetSize());
  for (int i = 0; i < files.GetSize() && i < kNamedFiles; ++i) {
    text += CString(_T("\r\n")) + files[i];
    if (besides) text += CString(_T(" → ")) + (*besides)[i];
  }
  if (files.GetSize() > kNamedFiles) {
    CString more;
    more.Format(_T("\r\n……以及另外 %d 个文件"), files.GetSize() - kNamedFiles);
    text += more;
  }
  return text;
}

}  // namespace

CString UnwrittenFilesMessage(const CStringArray& unwritten) {
  return NamedFiles(_T("有 %d 个文件无法写回，已保持原内容不变："), unwritten);
}

CString UnfinishedFilesMessage(const CStringArray& unwritten, const CUnfinishedFiles& more) {
  CString parts[3] = {
      NamedFiles(_T("有 %d 个文件读取失败，已保持原内容不变："), more.m_unread),
      UnwrittenFilesMessage(unwritten),
      NamedFiles(_T("有 %d 个文件未能换上新内容，原文件名下已无内容，新内容保存在临时文件中（文件 → 临时文件）："),
                 more.m_stranded, &more.m_strandedAt),
  };
  CString text;
  for (const CString& p : parts) {
    if (p.IsEmpty()) continue;
    if (!text.IsEmpty()) text += _T("\r\n\r\n");
    text += p;
  }
  return text;
}

UINT BatchThreadProc(LPVOID pParam) {
  std::unique_ptr<CBatchJob> job(static_cast<CBatchJob*>(pParam));
  if (!job) return 0;
  CStringArray types, files, unwritten;
  CUnfinishedFiles unfinished;
  CStringSet folders;
  // Only a run that may change something touches the journal; the last one's stays otherwise.
  std::unique_ptr<CUndoJournal> journal;
  const bool mayChange = !job->m_bFindOnly || job->m_bRenameOnly;
  if (mayChange && !job->m_pJournal && job->m_bKeepJournal) {
    journal.reset(new CUndoJournal());
    journal->SetRunRoot(job->m_strFolder);
    job->m_pJournal = journal.get();
  }
  try {
    if (job->m_strFileTypes != _T("*.*")) SplitToList(job->m_strFileTypes, WCHAR('|'), types);
    // A folder is walked once for all three passes: the content pass changes no name (its
    // temporary files are never listed), and the renaming of files no folder name, so the
    // walks the renaming passes would make list exactly what this one did. They still send
    // the notifications of their walks, so the bar moves as it always has.
    const bool folderRun = IsDirectory(job->m_strFolder) != FALSE;
    std::vector<CListedFile> walked;
    int folderSteps = -1;
    if (folderRun) CollectFilesAndFolders(job->m_strFolder, types, walked, folders, folderSteps, job->m_bSubFolders);
    if (!job->m_bRenameOnly) {
      if (!folderRun) files.Add(job->m_strFolder);
      CContentPassOptions pass;
      pass.m_nThreads = job->m_nThreads;
      pass.m_pUnwritten = &unwritten;
      pass.m_pUnfinished = &unfinished;
      if (!BatchStopRequested()) {
        if (folderRun)
          ReplaceInFiles(*job, walked, pass);
        else
          ReplaceInFiles(*job, files, pass);
      }
    }
    // The renaming of files needs only the paths: moved out, so the list is never held twice.
    CStringArray listed;
    listed.SetSize(int(walked.size()));
    for (size_t i = 0; i < walked.size(); ++i) listed[int(i)] = std::move(walked[i].m_strPath);
    std::vector<CListedFile>().swap(walked);
    // A single file's run renames through the walks of its path, which list nothing.
    if (!BatchStopRequested()) RenameFiles(*job, types, files, folderRun ? &listed : nullptr, job->m_bRenameOnly != FALSE);
    if (!BatchStopRequested()) RenameFolders(*job, folders, folderSteps);
    if (BatchStopRequested())
      // The user asked to stop and quit: the summary says what was done up to here, even when
      // that is nothing (an older summary would mislead), and nothing is opened on the way out.
      WriteFindResults(false);
    // "Nothing found" would be untrue of a file that could not be read: that file is named below.
    else if (g_findResults.IsEmpty() && unfinished.m_unread.IsEmpty())
      AfxMessageBox(_T("没找到任何符合条件的文件！"), MB_OK);
    else if (!g_findResults.IsEmpty())
      WriteFindResults();
  } catch (...) {
    // Nothing outside one file's reading is expected to fail; if something does (memory ran
    // out in a pass), the run stops here and says so instead of ending the program.
    AfxMessageBox(_T("处理过程中出错，批量操作未能全部完成！"), MB_OK);
  }
  CString undoLine;
  if (journal) {
    journal->Finish();
    undoLine = journal->ClosingLine();
    job->m_pJournal = nullptr;
  }
  CString unfinishedText = UnfinishedFilesMessage(unwritten, unfinished);
  if (!undoLine.IsEmpty()) unfinishedText += (unfinishedText.IsEmpty() ? CString() : CString(_T("\r\n"))) + undoLine;
  if (!unfinishedText.IsEmpty()) AfxMessageBox(unfinishedText, MB_OK);
  return 0;
}
