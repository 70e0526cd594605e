// The program's own message boxes come up for real here (not through the test seam's answer), so
// the platform does what it does to a box's owner: the dialog behind must take no input while a
// box is up, whether the box comes from the dialog's thread or from the worker's.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/resource.h"
#include "engine/data_folder.h"
#include "tests/app/dialog_harness.h"
#include "tests/support/test_support.h"

using ztest::DialogUnderTest;
using ztest::WaitUntil;

namespace {

// Shows every box the program asks for as a real box on the asking thread, and notes which
// thread that was, so the test can find the box's window.
class LiveBoxes {
 public:
  explicit LiveBoxes(HWND dialog) : m_dialog(dialog) {
    SetMessageBoxHook([this](HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shown.push_back(Shown{CString(text), ::GetCurrentThreadId()});
      }
      return ::MessageBoxW(owner, text, caption, type);
    });
  }
  // A box a failed check left up would keep its thread, and so the test, waiting.
  ~LiveBoxes() {
    SetMessageBoxHook([](HWND, LPCWSTR, LPCWSTR, UINT) { return IDOK; });
    std::vector<DWORD> threads;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (const Shown& s : m_shown) threads.push_back(s.thread);
    }
    for (DWORD thread : threads) {
      for (;;) {
        Search s{m_dialog, nullptr};
        ::EnumThreadWindows(thread, &FindBox, reinterpret_cast<LPARAM>(&s));
        if (!s.found) break;
        ::SendMessageW(s.found, WM_COMMAND, IDOK, 0);
        ::Sleep(50);
      }
    }
  }

  std::string Texts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out;
    for (const Shown& s : m_shown) out += "[" + ztest::Utf8(s.text) + "] ";
    return out;
  }

  int Count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_shown.size());
  }

  // The window of the latest box once it is up and its text begins with `text`; null if none
  // came in time.
  HWND WaitFor(const CString& text, HWND dialog, int ms = 20000) {
    HWND box = nullptr;
    WaitUntil([&] {
      DWORD thread = 0;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_shown.empty() || m_shown.back().text.Left(text.GetLength()) != text) return false;
        thread = m_shown.back().thread;
      }
      Search s{dialog, nullptr};
      ::EnumThreadWindows(thread, &FindBox, reinterpret_cast<LPARAM>(&s));
      box = s.found;
      return box != nullptr;
    }, ms);
    return box;
  }

 private:
  struct Shown {
    CString text;
    DWORD thread;
  };
  struct Search {
    HWND dialog;
    HWND found;
  };
  static BOOL CALLBACK FindBox(HWND hwnd, LPARAM param) {
    auto* s = reinterpret_cast<Search*>(param);
    WCHAR cls[16] = {};
    ::GetClassNameW(hwnd, cls, 16);
    if (hwnd != s->dialog && ::IsWindowVisible(hwnd) && std::wstring(cls) == L"#32770") {
      s->found = hwnd;
      return FALSE;
    }
    return TRUE;
  }

  HWND m_dialog;
  std::mutex m_mutex;
  std::vector<Shown> m_shown;
};

POINT CentreOf(HWND hwnd) {
  RECT r;
  ::GetWindowRect(hwnd, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A press as the user makes it: the mouse at the button, down and up, through the system's
// input queue, which is what a disabled window does not get.
void ClickAt(POINT at) {
  ::SetCursorPos(at.x, at.y);
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ::SendInput(2, in, sizeof(INPUT));
}

// Moves the box off the dialog, so a click at one of the dialog's buttons lands on that button
// and not on the box.
void MoveAside(HWND box, HWND dialog) {
  RECT d, b;
  ::GetWindowRect(dialog, &d);
  ::GetWindowRect(box, &b);
  const int screenW = ::GetSystemMetrics(SM_CXSCREEN);
  const int x = d.right + (b.right - b.left) < screenW ? d.right : 0;
  const int y = x == 0 ? d.bottom : d.top;
  ::SetWindowPos(box, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool Contains(HWND hwnd, POINT p) {
  RECT r;
  ::GetWindowRect(hwnd, &r);
  return ::PtInRect(&r, p) != FALSE;
}

void CloseBox(HWND box) { ::PostMessageW(box, WM_COMMAND, IDOK, 0); }

// While the box is up the dialog is its owner and is disabled, and presses of 执行 and 退出
// at the dialog do nothing: no second box, no close.
void ExpectDialogHeldByBox(DialogUnderTest& d, LiveBoxes& boxes, HWND box) {
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(::GetWindow(box, GW_OWNER), d.Hwnd()) << "the box has no owner, or another";
  EXPECT_FALSE(::IsWindowEnabled(d.Hwnd())) << "the dialog takes input behind its box";
  MoveAside(box, d.Hwnd());
  const int before = boxes.Count();
  for (int id : {IDOK, IDCANCEL}) {
    POINT at = CentreOf(d.Item(id));
    ASSERT_FALSE(Contains(box, at));
    ClickAt(at);
  }
  ::Sleep(500);
  EXPECT_EQ(boxes.Count(), before) << "a press behind the box stacked another";
  EXPECT_TRUE(::IsWindow(d.Hwnd()) && ::IsWindowVisible(box)) << "a press behind the box closed something";
}

}  // namespace

TEST(MessageBoxes, DialogThreadBoxHoldsTheDialog) {
  DialogUnderTest d;
  LiveBoxes boxes(d.Hwnd());
  ASSERT_TRUE(::IsWindow(d.Hwnd()));
  ::SetForegroundWindow(d.Hwnd());
  d.SetText(IDC_FOLDER, L"Q:\\no such folder");
  // The first press is a real click too: with the dialog live it reaches 执行, which shows that
  // the clicks below would reach it as well if the box let them.
  // A dialog just created may not be on the display yet, and a click before it is goes to
  // whatever is there: the click waits for the button to be what lies under it, and is made
  // again while no box came of it.
  const POINT ok = CentreOf(d.Item(IDOK));
  EXPECT_TRUE(WaitUntil([&] { return ::WindowFromPoint(ok) == d.Item(IDOK); }, 5000));
  HWND box = nullptr;
  for (int tries = 0; tries < 3 && !box; ++tries) {
    ClickAt(ok);
    box = boxes.WaitFor(L"请先选择你要查找的文件夹！", d.Hwnd(), 5000);
  }
  ASSERT_NE(box, nullptr) << "a click at 执行 did not press it";
  ExpectDialogHeldByBox(d, boxes, box);
  CloseBox(box);
  // The picker follows the box (cancelled by the seam), and the dialog is live again.
  EXPECT_TRUE(WaitUntil([&] { return d.seams.PickerStarts().size() == 1 && ::IsWindowEnabled(d.Hwnd()); }));
  EXPECT_EQ(boxes.Count(), 1);
}

TEST(MessageBoxes, WorkerBoxesHoldTheDialog) {
  ztest::ScratchDir empty, held;
  ztest::WriteBytes(held / L"held.txt", "foo\r\n");
  const CString summary = GetDataFilePath(L"findresult.txt");
  struct Case {
    const char* what;
    CString folder;
    BOOL findOnly;
    CString expected;
    bool holdSummary;
  } cases[] = {
      {"nothing found", empty.Path(), TRUE, L"没找到任何符合条件的文件！", false},
      {"summary cannot be made", held.Path(), TRUE, L"无法创建查找结果汇总文件！", true},
  };
  DialogUnderTest d;
  LiveBoxes boxes(d.Hwnd());
  ASSERT_TRUE(::IsWindow(d.Hwnd()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.SetText(IDC_FOLDER, c.folder);
    d.SetText(IDC_FIND, L"foo");
    d.SetText(IDC_REPLACE, L"bar");
    ::SendMessageW(d.Item(IDC_FIND_ONLY), BM_SETCHECK, c.findOnly, 0);
    // Held by "another program", without sharing. (The box naming unwritten files comes from
    // the same call on the same thread; Wine gave no way here to make a write-back fail after a
    // read succeeded.)
    HANDLE h = INVALID_HANDLE_VALUE;
    if (c.holdSummary)
      h = ::CreateFileW(summary, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (c.holdSummary) {
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
    }
    const int before = boxes.Count();
    d.Command(IDOK);
    HWND box = boxes.WaitFor(c.expected, d.Hwnd());
    if (!box) ADD_FAILURE() << "boxes shown: " << boxes.Texts();
    ExpectDialogHeldByBox(d, boxes, box);
    EXPECT_TRUE(d.RunInProgress()) << "the run waits for its box";
    if (box) CloseBox(box);
    EXPECT_TRUE(WaitUntil([&] { return !d.RunInProgress() && ::IsWindowEnabled(d.Hwnd()); }));
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    EXPECT_EQ(boxes.Count(), before + 1);
  }
  EXPECT_EQ(ztest::ReadBytes(held / L"held.txt"), "foo\r\n");
}
