/*
 * Keeps the main window handle in an atomic so that boxes shown from any thread find their owner.
 * Starts detached worker threads that free their CWinThread record when the procedure returns.
 * Derives the program's name from the executable's path and uses it as the caption of each box.
 */
#include "framework/afx.h"

#include <atomic>
#include <thread>

namespace {
// Read by the worker thread's boxes while the user-interface thread sets it.
std::atomic<HWND> g_mainWindow{nullptr};
}  // namespace

void AfxSetMainWindowHandle(HWND hwnd) { g_mainWindow = hwnd; }

HWND AfxGetMainWindowHandle() { return g_mainWindow; }

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int, UINT, DWORD, void*) {
  if (!proc) return nullptr;
  // The record is owned by the thread from here on: the lambda deletes it after the procedure
  // returns.
  auto* t = new CWinThread;
  t->m_pfnThreadProc = proc;
  t->m_pThreadParams = param;
  try {
    std::thread([t] {
      t->m_pfnThreadProc(t->m_pThreadParams);
      delete t;
    }).detach();
  } catch (...) {
    // std::thread raises when no thread can be made; the record is freed here, since no thread
    // will free it.
    delete t;
    return nullptr;
  }
  return t;
}

CString AfxGetAppName() {
  WCHAR path[1024];
  DWORD n = GetModuleFileNameW(nullptr, path, 1024);
  // When the path fills the buffer the call returns 1024, so at most 1023 characters are taken.
  CString name(path, int(n < 1024 ? n : 1023));
  int slash = name.ReverseFind(WCHAR('\\'));
  int fwd = name.ReverseFind(WCHAR('/'));
  if (fwd > slash) slash = fwd;
  name = name.Mid(slash + 1);
  int dot = name.ReverseFind(WCHAR('.'));
  // A dot at index 0 keeps the name whole, so ".hidden" stays as it is.
  if (dot > 0) name = name.Left(dot);
  return name;
}

int AfxMessageBox(LPCWSTR text, UINT type, UINT) {
  // The icon bits lie in 0xF0; only a type with none of them set gets the exclamation icon.
  if ((type & 0xF0) == 0) type |= MB_ICONEXCLAMATION;
  CString caption = AfxGetAppName();
  HWND owner = g_mainWindow;
#ifdef _WIN32
  // A box whose owner has gone would not be shown at all.
  if (owner && !::IsWindow(owner)) owner = nullptr;
#endif
  return PlatformMessageBox(owner, text, caption, type);
}
