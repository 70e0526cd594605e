#include "app/zentrel_app.h"

#include <commctrl.h>

#include "app/command_line.h"
#include "app/zentrel_dlg.h"

namespace {
// Before theApp and everything else of this program: no DLL is to be loaded by the old search
// order, which looks in the program's own folder first.
const BOOL g_dllSearchHardened = LoadDllsFromSystemFolderOnly();
}  // namespace

BEGIN_MESSAGE_MAP(CZentrelApp, CWinApp)
  ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

// No name: the framework takes the executable's file name, which then captions the message
// boxes.
CZentrelApp theApp;

BOOL CZentrelApp::InitInstance() {
  INITCOMMONCONTROLSEX icc;
  icc.dwSize = sizeof(icc);
  icc.dwICC = ICC_WIN95_CLASSES;
  ::InitCommonControlsEx(&icc);

  CWinApp::InitInstance();
  AfxEnableControlContainer();
  // Kept for the framework's sake; nothing is ever stored under it.
  SetRegistryKey(L"应用程序向导生成的本地应用程序");

  {
    CZentrelDlg dlg;
    // A path given on the command line (Explorer's context menu) arrives as a drop would.
    dlg.m_strStartPath = StartPathFromCommandLine(m_lpCmdLine);
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
  }
  return FALSE;
}
