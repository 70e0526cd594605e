/*
 * Runs the application's main dialog on a thread of its own for tests and records what the dialog
 * asks of the user. DialogUnderTest starts that thread, shows the dialog modally and waits until
 * it has initialised or closed. Its helpers read and set controls with SendMessageW from the test
 * thread, and OnDialogThread runs a function on the dialog's thread through a private message.
 * SeamLog installs the message box, shell open and folder picker hooks, logs each call under its
 * mutex and answers from values the test set. The destructors open the shell-open gate first, so a
 * hook blocked on it cannot keep the dialog thread from ending.
 */
#include "tests/app/dialog_harness.h"

#include <chrono>

#include "app/folder_picker.h"

namespace ztest {

namespace {

// A private message that carries a function to run on the dialog's thread.
const UINT kRunOnDialogThread = WM_APP + 77;

// Calls m_ready with the window once the base class has initialised. It calls m_step for each
// WM_BATCH_PROGRESS with wParam 1 and lParam 1, before the base class handles that message.
class TestDlg : public CZentrelDlg {
 public:
  TestDlg(std::function<void(HWND)> ready, std::function<void()> step)
      : m_ready(std::move(ready)), m_step(std::move(step)) {}

  BOOL OnInitDialog() override {
    BOOL r = CZentrelDlg::OnInitDialog();
    m_ready(m_hWnd);
    return r;
  }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kRunOnDialogThread) {
      (*reinterpret_cast<const std::function<void(CZentrelDlg&)>*>(lParam))(*this);
      return 0;
    }
    if (message == WM_BATCH_PROGRESS && wParam == 1 && lParam == 1) m_step();
    return CZentrelDlg::WindowProc(message, wParam, lParam);
  }

 private:
  std::function<void(HWND)> m_ready;
  std::function<void()> m_step;
};

}  // namespace

// Polls every 10 ms and tests done before the deadline, so a condition that is already true
// returns true even when ms is 0.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ::Sleep(10);
  }
  return true;
}

SeamLog::SeamLog() {
  // Only the close question records its answer time and returns m_answer. Other boxes log their
  // text and caption; Yes/No boxes get m_yesNo and all others get IDOK.
  SetMessageBoxHook([this](HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The question on closing during a run is answered apart (AnswerStop and its timing); any
    // other question is a box like the rest, answered by AnswerYesNo.
    if ((type & 0xF) == MB_YESNO && ::lstrcmpW(text, L"批量操作正在进行。是否在当前文件完成后停止并退出？") == 0) {
      m_questions.push_back(CString(text));
      m_questionTypes.push_back(type);
      m_answeredAt = std::chrono::steady_clock::now();
      return m_answer;
    }
    m_boxes.push_back(CString(text));
    m_captions.push_back(CString(caption));
    return (type & MB_TYPEMASK) == MB_YESNO ? m_yesNo : IDOK;
  });
  // Logs and counts the open, then blocks the calling thread while the gate is closed. The wait
  // releases the mutex, so the test can still read OpensArrived meanwhile.
  SetShellOpenHook([this](HWND, LPCWSTR, LPCWSTR file, INT) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_opened.push_back(CString(file));
    ++m_opensArrived;
    m_cv.wait(lock, [this] { return !m_gateClosed; });
  });
  // Answers are used front first, one per call. An exhausted list or an empty optional means the
  // picker was cancelled (FALSE). A chosen path is copied and cut to MAX_PATH units, terminator
  // included.
  SetFolderPickerHook([this](WCHAR* path, HWND owner) -> BOOL {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pickerStarts.push_back(CString(path));
    m_pickerOwners.push_back(owner);
    if (m_answers.empty() || !m_answers.front()) {
      if (!m_answers.empty()) m_answers.erase(m_answers.begin());
      return FALSE;
    }
    CString chosen = *m_answers.front();
    m_answers.erase(m_answers.begin());
    ::lstrcpynW(path, chosen, MAX_PATH);
    return TRUE;
  });
}

SeamLog::~SeamLog() {
  // The gate is opened before the hooks are removed, so no thread stays blocked in the shell-open
  // hook on this object's condition variable.
  OpenOpenGate();
  SetMessageBoxHook(nullptr);
  SetShellOpenHook(nullptr);
  SetFolderPickerHook(nullptr);
}

std::vector<CString> SeamLog::Boxes() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_boxes;
}
std::vector<CString> SeamLog::Questions() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_questions;
}
std::vector<UINT> SeamLog::QuestionTypes() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_questionTypes;
}
void SeamLog::AnswerQuestions(int answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_answer = answer;
}
std::chrono::steady_clock::time_point SeamLog::AnsweredAt() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_answeredAt;
}
std::vector<CString> SeamLog::Captions() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_captions;
}
std::vector<CString> SeamLog::Opened() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_opened;
}
std::vector<CString> SeamLog::PickerStarts() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pickerStarts;
}
std::vector<HWND> SeamLog::PickerOwners() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pickerOwners;
}
void SeamLog::AnswerPicker(std::vector<std::optional<CString>> answers) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_answers = std::move(answers);
}
void SeamLog::AnswerYesNo(int answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_yesNo = answer;
}
// While the gate is closed, each shell open waits inside the hook until OpenOpenGate is called.
void SeamLog::CloseOpenGate() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_gateClosed = true;
}
void SeamLog::OpenOpenGate() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gateClosed = false;
  }
  // notify_all runs after the lock is released, so the woken hooks can take the mutex at once.
  m_cv.notify_all();
}
int SeamLog::OpensArrived() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_opensArrived;
}

// The dialog thread runs DoModal and signals readiness from OnInitDialog. If DoModal returns
// without initialising, the closing code also sets m_ready, so the wait here ends either way. The
// wait gives up after 30 seconds.
DialogUnderTest::DialogUnderTest(const CString& startPath) {
  g_hMainWnd = nullptr;
  m_thread = std::thread([this, startPath] {
    TestDlg dlg(
        [this](HWND hwnd) {
          std::lock_guard<std::mutex> lock(m_mutex);
          m_hwnd = hwnd;
          m_ready = true;
          m_cv.notify_all();
        },
        [this] {
          ++m_steps;
          // m_steps counts progress messages, and m_onStep is called on the dialog's thread with
          // the new count.
          if (m_onStep) m_onStep(m_steps);
        });
    dlg.m_strStartPath = startPath;
    INT_PTR result = dlg.DoModal();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closedAt = std::chrono::steady_clock::now();
    m_result = result;
    m_closed = true;
    m_ready = true;
    m_cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cv.wait_for(lock, std::chrono::seconds(30), [this] { return m_ready; });
}

DialogUnderTest::~DialogUnderTest() {
  seams.OpenOpenGate();
  // IDCANCEL is posted rather than sent, and join then waits until DoModal has returned on the
  // dialog thread.
  if (m_hwnd && ::IsWindow(m_hwnd)) ::PostMessageW(m_hwnd, WM_COMMAND, IDCANCEL, 0);
  if (m_thread.joinable()) m_thread.join();
}

CString DialogUnderTest::WindowText(HWND hwnd) const {
  // Asks for the length first and allocates one unit more for the terminator, then trims to the
  // count WM_GETTEXT returns.
  int n = int(::SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
  CString::Buffer buf(size_t(n) + 1, WCHAR(0));
  int got = int(::SendMessageW(hwnd, WM_GETTEXT, WPARAM(n + 1), reinterpret_cast<LPARAM>(&buf[0])));
  buf.resize(size_t(got > 0 ? got : 0));
  return CString(std::move(buf));
}

CString DialogUnderTest::Text(int id) const { return WindowText(Item(id)); }

void DialogUnderTest::SetText(int id, LPCWSTR text) {
  ::SendMessageW(Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

void DialogUnderTest::Command(int id, WORD code) {
  ::SendMessageW(m_hwnd, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(Item(id)));
}

// Blocks until fn has run on the dialog's thread; m_hwnd must be a live window.
void DialogUnderTest::OnDialogThread(const std::function<void(CZentrelDlg&)>& fn) {
  ::SendMessageW(m_hwnd, kRunOnDialogThread, 0, reinterpret_cast<LPARAM>(&fn));
}

bool DialogUnderTest::RunInProgress() {
  bool running = false;
  // running can be captured by reference because OnDialogThread returns only after the lambda has
  // run.
  OnDialogThread([&](CZentrelDlg& dlg) { running = dlg.IsRunInProgress() != FALSE; });
  return running;
}

std::chrono::steady_clock::time_point DialogUnderTest::ClosedAt() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_closedAt;
}

// Returns nullopt if the dialog has not closed within ms milliseconds, otherwise the value DoModal
// returned.
std::optional<INT_PTR> DialogUnderTest::WaitClosed(int ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_closed; })) return std::nullopt;
  return m_result;
}

}  // namespace ztest
