// One run of the real main dialog, timed from the click on 执行 until the dialog has taken the
// end report (the bar at 999, the summary written before it), with what the run cost on the
// user-interface thread: how many progress messages arrived, the time spent handling them and
// how many of them reached the screen as a paint. bench/dialog_bench.sh calls it, alternating
// with the floor program, and turns the figures into ratios.
//
//   dialog_bench tree DIR                        make the 1x tree (kept if it exists)
//   dialog_bench dialog DIR find|replace         a run through the dialog
//   dialog_bench engine DIR find|replace [--no-notify] [--no-journal]
//                                                the same run with no dialog: the progress goes
//                                                to a bare window that only answers, or nowhere
//   dialog_bench messages N [--bare]             no run: N step messages and the end message,
//                                                sent from a worker to the dialog (or the bare
//                                                window), so the cost of one message shows alone
//
// Prints one line of name-value pairs; exit code 1 when the run did not end as expected.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/resource.h"
#include "app/zentrel_dlg.h"
#include "bench/bench_tree.h"
#include "engine/batch_run.h"
#include "tests/support/test_support.h"
#include "uikit/mem_dc.h"

#include <commctrl.h>

namespace {

double Now() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  ::QueryPerformanceCounter(&t);
  return double(t.QuadPart) * 1000.0 / double(freq.QuadPart);
}

// What the user-interface thread saw of the run. Written on that thread, read after the run.
struct RunLog {
  HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND dialog = nullptr;
  double endMs = 0;
  double handlerMs = 0;
  double paintedMs = 0;  // of handlerMs, the messages whose step reached the screen
  long steps = 0;
  int endPosition = 0;
  int paints = 0;
  int blits = 0;
};
RunLog g_log;
std::mutex g_boxMutex;
std::vector<std::string> g_boxes;

class BenchDlg : public CZentrelDlg {
 public:
  BOOL OnInitDialog() override {
    BOOL r = CZentrelDlg::OnInitDialog();
    g_log.dialog = m_hWnd;
    ::SetEvent(g_log.ready);
    return r;
  }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_RUN_FINISHED) ::SetEvent(g_log.finished);
    if (message != WM_BATCH_PROGRESS) return CZentrelDlg::WindowProc(message, wParam, lParam);
    int paints = m_progress.GetPaintCount(), blits = CmyMemDC::s_nBlitCount;
    double t = Now();
    LRESULT r = CZentrelDlg::WindowProc(message, wParam, lParam);
    double after = Now();
    g_log.handlerMs += after - t;
    if (m_progress.GetPaintCount() != paints) g_log.paintedMs += after - t;
    g_log.paints += m_progress.GetPaintCount() - paints;
    g_log.blits += CmyMemDC::s_nBlitCount - blits;
    if (wParam == 0 && lParam == 0) {
      g_log.endMs = after;
      g_log.endPosition = m_progress.GetPosition();
      ::SetEvent(g_log.ended);
    } else {
      ++g_log.steps;
    }
    return r;
  }
};

CString WinPath(const std::string& path) {
  CString w = ztest::Wide(path);
  w.Replace(L"/", L"\\");
  return w;
}

void HookSeams() {
  SetMessageBoxHook([](HWND, LPCWSTR text, LPCWSTR, UINT) {
    std::lock_guard<std::mutex> lock(g_boxMutex);
    g_boxes.push_back(ztest::Utf8(CString(text)));
    return IDOK;
  });
  // The summary is not shown: the run is over for the user once the bar is at 999.
  SetShellOpenHook([](HWND, LPCWSTR, LPCWSTR, INT) {});
}

bool ReportBoxes() {
  std::lock_guard<std::mutex> lock(g_boxMutex);
  for (const std::string& b : g_boxes) fprintf(stderr, "message box: %s\n", b.c_str());
  return g_boxes.empty();
}

// messages > 0: no click, the worker's messages only.
int RunDialog(const CString& folder, bool findOnly, long messages = 0) {
  std::thread ui([] {
    BenchDlg dlg;
    dlg.DoModal();
  });
  if (::WaitForSingleObject(g_log.ready, 60000) != WAIT_OBJECT_0) {
    fprintf(stderr, "the dialog did not open\n");
    return 1;
  }
  HWND dlg = g_log.dialog;
  ::SendMessageW(::GetDlgItem(dlg, IDC_FOLDER), WM_SETTEXT, 0, LPARAM(LPCWSTR(folder)));
  CString find = ztest::Wide(zbench::kNeedle), repl = ztest::Wide(zbench::kNew);
  ::SendMessageW(::GetDlgItem(dlg, IDC_FIND), WM_SETTEXT, 0, LPARAM(LPCWSTR(find)));
  ::SendMessageW(::GetDlgItem(dlg, IDC_REPLACE), WM_SETTEXT, 0, LPARAM(LPCWSTR(repl)));
  ::SendMessageW(::GetDlgItem(dlg, IDC_FIND_ONLY), BM_SETCHECK, findOnly ? BST_CHECKED : BST_UNCHECKED, 0);
  // Let the dialog settle on the screen before the clock starts.
  ::RedrawWindow(dlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  ::Sleep(300);

  double t0 = Now();
  std::thread sender;
  if (messages > 0) {
    sender = std::thread([dlg, messages] {
      for (long i = 0; i < messages; ++i) ::SendMessageW(dlg, WM_BATCH_PROGRESS, 1, 1);
      ::SendMessageW(dlg, WM_BATCH_PROGRESS, 0, 0);
    });
  } else {
    ::SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(::GetDlgItem(dlg, IDOK)));
  }
  bool ended = ::WaitForSingleObject(g_log.ended, 30 * 60 * 1000) == WAIT_OBJECT_0;
  if (sender.joinable()) sender.join();
  bool finished = messages > 0 || ::WaitForSingleObject(g_log.finished, 60000) == WAIT_OBJECT_0;
  ::PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  ui.join();

  bool ok = ReportBoxes() && ended && finished && g_log.endPosition == 999;
  printf("kind %s ms %.1f steps %ld handler_ms %.1f painted_handler_ms %.1f paints %d blits %d results %d "
         "end_position %d ok %d\n",
         messages > 0 ? "dialog-messages" : "dialog", g_log.endMs - t0, g_log.steps, g_log.handlerMs, g_log.paintedMs, g_log.paints, g_log.blits,
         int(g_findResults.GetSize()), g_log.endPosition, ok ? 1 : 0);
  return ok ? 0 : 1;
}

// The engine's notifications with nothing behind them: a window of the main thread that only
// answers, as the floor program's does.
std::atomic<long> g_bareSteps{0};
LRESULT CALLBACK BareProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_BATCH_PROGRESS) {
    ++g_bareSteps;
    return 1;
  }
  return ::DefWindowProcW(h, m, w, l);
}

HWND MakeBareWindow() {
  WNDCLASSW c{};
  c.lpfnWndProc = BareProc;
  c.lpszClassName = L"zentrel_bench_bare";
  ::RegisterClassW(&c);
  return ::CreateWindowW(L"zentrel_bench_bare", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                         nullptr, nullptr);
}

// Runs `work` on a worker while the main thread answers the bare window's messages; its time.
double OnWorkerWithBareWindow(HWND bare, const std::function<void()>& work) {
  std::atomic<bool> done{false};
  double t0 = Now(), t1 = 0;
  std::thread worker([&] {
    work();
    t1 = Now();
    done = true;
    ::PostMessageW(bare, WM_NULL, 0, 0);
  });
  MSG m;
  while (!done && ::GetMessageW(&m, nullptr, 0, 0)) ::DispatchMessageW(&m);
  worker.join();
  return t1 - t0;
}

int RunBareMessages(long messages) {
  HWND bare = MakeBareWindow();
  double ms = OnWorkerWithBareWindow(bare, [&] {
    for (long i = 0; i < messages; ++i) ::SendMessageW(bare, WM_BATCH_PROGRESS, 1, 1);
  });
  printf("kind bare-messages ms %.1f steps %ld ok 1\n", ms, long(g_bareSteps));
  return 0;
}

int RunEngine(const CString& folder, bool findOnly, bool notify, bool journal) {
  HWND bare = MakeBareWindow();
  g_hMainWnd = notify ? bare : nullptr;
  auto* job = new CBatchJob;
  job->m_strFolder = folder;
  job->m_findList.Add(ztest::Wide(zbench::kNeedle));
  job->m_replaceList.Add(ztest::Wide(zbench::kNew));
  job->m_bCaseSensitive = TRUE;
  job->m_bFindOnly = findOnly;
  job->m_bSubFolders = TRUE;
  job->m_bKeepName = TRUE;
  job->m_strFileTypes = L"*.*";
  job->m_bKeepJournal = journal;
  double ms = OnWorkerWithBareWindow(bare, [job] { BatchThreadProc(job); });
  bool ok = ReportBoxes() && g_findResults.GetSize() > 0;
  printf("kind %s ms %.1f steps %ld results %d ok %d\n", notify ? "engine" : "engine-no-notify", ms,
         long(g_bareSteps), int(g_findResults.GetSize()), ok ? 1 : 0);
  return ok ? 0 : 1;
}

int Usage() {
  fprintf(stderr,
          "usage: dialog_bench tree DIR | dialog DIR find|replace | engine DIR find|replace [--no-notify] [--no-journal] | "
          "messages N [--bare]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string what = argv[1], dir = argv[2];
  if (what == "tree") return zbench::MakePlainTree(dir, true) ? 0 : 1;
  if (what == "messages") {
    long n = atol(argv[2]);
    if (n <= 0) return Usage();
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    HookSeams();
    if (argc > 3 && !strcmp(argv[3], "--bare")) return RunBareMessages(n);
    int r = RunDialog(CString(), true, n);
    return r;
  }
  if (argc < 4) return Usage();
  bool findOnly = !strcmp(argv[3], "find");
  if (!findOnly && strcmp(argv[3], "replace")) return Usage();
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&icc);
  HookSeams();
  CString folder = WinPath(dir);
  if (what == "dialog") return RunDialog(folder, findOnly);
  if (what == "engine") {
    bool notify = true, journal = true;
    for (int i = 4; i < argc; ++i) {
      if (!strcmp(argv[i], "--no-notify")) notify = false;
      else if (!strcmp(argv[i], "--no-journal")) journal = false;
      else return Usage();
    }
    return RunEngine(folder, findOnly, notify, journal);
  }
  return Usage();
}
