// The main dialog: the job entry form, its reactions to the user, and the progress display
// the worker drives.
#pragma once

#include "app/resource.h"
#include "engine/batch_job.h"
#include "framework/win/controls.h"
#include "uikit/bgc_dialog.h"
#include "uikit/gradient_progress.h"

// Posted by the run's own thread once the engine has returned: only then may another run start
// or the dialog close.
#define WM_RUN_FINISHED (WM_APP + 1)

// The texts the dialog starts with. The two prompt-dependent reactions compare 1002 with
// kFindPrompt, so it lives in one place.
extern const WCHAR kFolderPrompt[];
extern const WCHAR kFindPrompt[];
extern const WCHAR kReplacePrompt[];
// Asked when the user closes the dialog while a run is in progress.
extern const WCHAR kStopQuestion[];

// The About box's text: the version, the data folder's path and the licence.
CString AboutText();
extern const WCHAR kAboutCaption[];
extern const WCHAR kAboutMenuText[];

// Where a minimised window's icon goes: centred, with the rounding of signed integer division
// (toward zero), so a client area smaller than the icon gives a negative origin.
POINT MinimizedIconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight);

// The lines of a multi-line edit box, one entry per line as the box itself counts them, each
// taken whole whatever its length. An empty box gives one empty entry.
void ReadEditLines(HWND edit, CStringArray& lines);

class CZentrelDlg : public CMyBGCDlg {
 public:
  explicit CZentrelDlg(CWnd* pParent = nullptr);
  ~CZentrelDlg() override;

  HICON m_hIcon;
  CButton m_checkCaseSensitive;
  CButton m_checkFindOnly;
  CButton m_checkSubFolders;
  CButton m_checkRenameOnly;
  CButton m_checkKeepName;
  CButton m_checkNumberFiles;
  CGradientProgressCtrl m_progress;
  CComboBox m_comboFileTypes;
  // A path to start with, set before the dialog opens (the command line's argument): it goes into
  // 1001 after the start state, as a drop of it would. Empty for the plain start state.
  CString m_strStartPath;

  // Copies the controls into `job` as a run reads them; the folder text is whatever 1001
  // holds (its existence is checked by the execute handler, not here).
  void FillJobFromControls(CBatchJob* job);
  // TRUE from an accepted execute until the run's thread has reported back.
  BOOL IsRunInProgress() const { return m_bRunning; }

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  // Closing while a run is in progress asks first. Yes asks the run to stop at its next boundary
  // between two files or two renames, and the dialog closes when the run's thread reports back,
  // so no file is cut off half-written; No leaves the run and the dialog as they are.
  void OnCancel() override;
  // The program's boxes lose their owner with the dialog.
  void PostNcDestroy() override;

  void OnPaint();
  // The About entry of the system menu; every other command goes on to the system.
  void OnSysCommand(UINT nID, LPARAM lParam);
  HCURSOR OnQueryDragIcon();
  void OnDropFiles(HDROP hDropInfo);
  void OnBnClickedOk();
  void OnBnClickedBrowse();
  void OnEnChangeFolder();
  void OnBnClickedRenameOnly();
  // Asks, then undoes the last run from its journal on a worker, as a run is done.
  void OnBnClickedUndo();
  // The undo button is usable only while no run or undo is in progress and a journal exists.
  void UpdateUndoButton();
  LRESULT OnBatchProgress(WPARAM wParam, LPARAM lParam);
  LRESULT OnRunFinished(WPARAM wParam, LPARAM lParam);
  // Shutdown or logoff during a run is taken as Yes to the stop question: the session is held,
  // with the reason on the system's screen, until the current file is done and the journal is
  // closed; then the dialog closes and lets it go.
  LRESULT OnQueryEndSession(WPARAM wParam, LPARAM lParam);
  // The session ends whatever was answered: the run is brought to its next boundary before the
  // process is ended.
  LRESULT OnEndSession(WPARAM wParam, LPARAM lParam);
  void StopAndCloseWhenDone();

  BOOL m_bRunning = FALSE;
  BOOL m_bCloseWhenDone = FALSE;
  // The stop question is on screen: a second close request waits for its answer.
  BOOL m_bAskingToStop = FALSE;
  // A shutdown is held until the run is over.
  BOOL m_bHoldingShutdown = FALSE;

  DECLARE_MESSAGE_MAP()
};
