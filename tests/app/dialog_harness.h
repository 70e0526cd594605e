// Runs the real main dialog, from the program's own template, modally on a thread of its own,
// so a test can drive it with window messages the way the user and the worker do. The seams
// of message boxes, shell opens and the folder picker are taken over for the dialog's life.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/zentrel_dlg.h"

namespace ztest {

// Waits until `done` holds, polling; false when `ms` passed first.
bool WaitUntil(const std::function<bool()>& done, int ms = 20000);

// What the dialog and its runs showed, and how the seams answer.
class SeamLog {
 public:
  SeamLog();
  ~SeamLog();

  // The run's and the dialog's messages; the yes/no questions are kept apart.
  std::vector<CString> Boxes();
  std::vector<CString> Questions();
  std::vector<UINT> QuestionTypes();
  // How yes/no questions are answered from now on (IDNO until told).
  void AnswerQuestions(int answer);
  // When the last question was answered.
  std::chrono::steady_clock::time_point AnsweredAt();
  std::vector<CString> Captions();
  std::vector<CString> Opened();
  // The start text the picker was handed each time, and its owner windows.
  std::vector<CString> PickerStarts();
  std::vector<HWND> PickerOwners();

  // The picker's next answers: a path is a choice, nullopt a cancel. Once they run out the
  // picker cancels.
  void AnswerPicker(std::vector<std::optional<CString>> answers);
  // How a box with Yes and No is answered (IDYES unless told).
  void AnswerYesNo(int answer);
  // While closed, a shell open waits (the run then stands still just after its summary).
  void CloseOpenGate();
  void OpenOpenGate();
  // Shell opens that have reached the gate so far.
  int OpensArrived();

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<CString> m_boxes, m_captions, m_opened, m_pickerStarts, m_questions;
  std::vector<UINT> m_questionTypes;
  int m_answer = IDNO;
  std::chrono::steady_clock::time_point m_answeredAt;
  std::vector<HWND> m_pickerOwners;
  std::vector<std::optional<CString>> m_answers;
  bool m_gateClosed = false;
  int m_yesNo = IDYES;
  int m_opensArrived = 0;
};

class DialogUnderTest {
 public:
  // `startPath` is handed to the dialog before it opens, as the program hands it the command
  // line's argument.
  explicit DialogUnderTest(const CString& startPath = CString());
  // Cancels the dialog if it is still open and waits for its thread.
  ~DialogUnderTest();

  HWND Hwnd() const { return m_hwnd; }
  HWND Item(int id) const { return ::GetDlgItem(m_hwnd, id); }
  CString Text(int id) const;
  CString WindowText(HWND hwnd) const;
  void SetText(int id, LPCWSTR text);
  int Check(int id) const { return int(::SendMessageW(Item(id), BM_GETCHECK, 0, 0)); }
  void Command(int id, WORD code = BN_CLICKED);
  // Runs `fn` on the dialog's thread, with the dialog object, and waits for it.
  void OnDialogThread(const std::function<void(CZentrelDlg&)>& fn);
  bool RunInProgress();

  // Waits for DoModal to return; its result, or nullopt if it did not within `ms`.
  std::optional<INT_PTR> WaitClosed(int ms = 20000);
  // When DoModal returned (valid once WaitClosed has a result).
  std::chrono::steady_clock::time_point ClosedAt();
  // Called on the dialog's thread with the running count of progress steps each time the run
  // sends one, while the run waits for it; set before the run starts.
  void OnProgressStep(std::function<void(int)> fn) { m_onStep = std::move(fn); }

  SeamLog seams;

 private:
  std::thread m_thread;
  HWND m_hwnd = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_ready = false;
  bool m_closed = false;
  INT_PTR m_result = 0;
  std::chrono::steady_clock::time_point m_closedAt;
  std::function<void(int)> m_onStep;
  int m_steps = 0;  // touched on the dialog's thread only
};

}  // namespace ztest
