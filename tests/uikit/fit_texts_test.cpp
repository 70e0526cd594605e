// The widening of controls whose texts do not fit, on dialogs laid out by the test in pixels:
// which controls grow, how far, and what stops them.
#include "uikit/fit_texts.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <vector>

namespace {

// Answers FALSE to every message, so default dialog handling applies throughout.
INT_PTR CALLBACK NoHandling(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// An empty dialog, 400 by 200 dialog units in the 9-point dialog font the program's template uses.
HWND MakeDialog() {
  // Lays out a DLGTEMPLATE in WORDs. The order is style, extended style, item count 0, x 0, y 0,
  // width 400 and height 200. Then come empty menu, class and title, the point size 9 and the
  // zero-terminated face name. DS_SETFONT is what makes the size and face be read.
  std::vector<WORD> t;
  // The low word is pushed first, matching the little-endian layout of the template's DWORD
  // fields.
  auto dword = [&](DWORD v) { t.push_back(LOWORD(v)); t.push_back(HIWORD(v)); };
  dword(WS_POPUP | WS_CAPTION | DS_SETFONT);
  dword(0);
  for (WORD w : {WORD(0), WORD(0), WORD(0), WORD(400), WORD(200), WORD(0), WORD(0), WORD(0), WORD(9)}) t.push_back(w);
  for (const WCHAR* p = L"MS Shell Dlg"; *p; ++p) t.push_back(WORD(*p));
  t.push_back(0);
  // The dialog is modeless and has no owner. Each test destroys the handle it gets.
  return ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE*>(t.data()), nullptr,
                                      &NoHandling, 0);
}

HWND Add(HWND dialog, const WCHAR* cls, DWORD style, const WCHAR* text, int x, int y, int w, int h) {
  // Children have pixel coordinates and no id.
  HWND c = ::CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, dialog, nullptr, nullptr, nullptr);
  ::SendMessageW(c, WM_SETFONT, ::SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
  return c;
}

RECT RectIn(HWND dialog, HWND c) {
  RECT r;
  ::GetWindowRect(c, &r);
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

int Gap(HWND dialog) {
  RECT r = {0, 0, 2, 0};
  ::MapDialogRect(dialog, &r);
  return r.right;
}

// A text long enough that a 20-pixel control starting at x 10 would have to reach past x 120.
const WCHAR kLong[] = L"仅重命名文件，不包括文件内容";

}  // namespace

TEST(FitTexts, ATextThatFitsKeepsItsRectangleExactly) {
  HWND dlg = MakeDialog();
  // Each control is 300 pixels wide for a two-character text, so nothing needs to grow and the
  // count returned is 0.
  HWND label = Add(dlg, L"Static", SS_LEFT, L"目标", 10, 10, 300, 20);
  HWND check = Add(dlg, L"Button", BS_AUTOCHECKBOX, L"区分", 10, 40, 300, 20);
  HWND push = Add(dlg, L"Button", BS_PUSHBUTTON, L"执行", 10, 70, 300, 30);
  RECT before[] = {RectIn(dlg, label), RectIn(dlg, check), RectIn(dlg, push)};
  EXPECT_EQ(WidenControlsToFitTexts(dlg), 0);
  HWND all[] = {label, check, push};
  for (int i = 0; i < 3; ++i) {
    RECT after = RectIn(dlg, all[i]);
    EXPECT_TRUE(::EqualRect(&before[i], &after)) << i;
  }
  ::DestroyWindow(dlg);
}

TEST(FitTexts, ATextThatDoesNotFitGrowsToWhatItNeedsAndNoFurther) {
  const struct {
    const WCHAR* cls;
    DWORD style;
    const char* what;
  } kinds[] = {
      {L"Static", SS_LEFT, "static text"},
      {L"Button", BS_AUTOCHECKBOX, "check box"},
      {L"Button", BS_AUTORADIOBUTTON, "radio button"},
      {L"Button", BS_PUSHBUTTON, "push button"},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.what);
    HWND dlg = MakeDialog();
    // Each control starts 20 by 24 at (10, 10). After widening, only the width changes: the left
    // edge stays at 10, the top at 10 and the bottom at 34.
    HWND c = Add(dlg, k.cls, k.style, kLong, 10, 10, 20, 24);
    // Measured before widening, from the control as it stands.
    int need = TextWidthNeeded(c);
    // The text alone, measured here in the control's font, is less than what the control needs.
    HDC dc = ::GetDC(c);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(c, WM_GETFONT, 0, 0)));
    SIZE extent;
    ::GetTextExtentPoint32W(dc, kLong, int(wcslen(kLong)), &extent);
    ::SelectObject(dc, old);
    ::ReleaseDC(c, dc);
    // The control needs more than the bare text extent. Check boxes and radio buttons need at
    // least the check mark's width on top of it.
    EXPECT_GT(need, extent.cx);
    if (k.style == BS_AUTOCHECKBOX || k.style == BS_AUTORADIOBUTTON) {
      EXPECT_GE(need, extent.cx + ::GetSystemMetrics(SM_CXMENUCHECK));
    }

    EXPECT_EQ(WidenControlsToFitTexts(dlg), 1);
    RECT r = RectIn(dlg, c);
    EXPECT_EQ(r.left, 10);
    // The control grows exactly to its need, which is also why the function reports 1.
    EXPECT_EQ(r.right - r.left, need);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.bottom, 34);
    ::DestroyWindow(dlg);
  }
}

// The check box covers rows 10 to 33. An edit box whose top is 33 shares row 33 and so stops the
// growth, while one at 34 shares no row and lets the control grow fully. A group box from 0 to 100
// that holds the check box stops it at its frame.
TEST(FitTexts, GrowthStopsBeforeWhatIsBesideIt) {
  const struct {
    const char* what;
    int otherTop;       // of an edit box at x 120 (-1: none)
    bool inGroup;       // inside a group box whose frame ends at x 100
    bool limited;       // expected: stopped short of the text's need
    int limit;          // the right edge it stops at, less the gap
  } cases[] = {
      {"a control on its row", 10, false, true, 120},
      {"a control sharing one pixel row", 33, false, true, 120},
      {"a control on another row", 34, false, false, 0},
      {"the frame of a group box holding it", -1, true, true, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HWND dlg = MakeDialog();
    if (c.inGroup) Add(dlg, L"Button", BS_GROUPBOX, L"设置", 0, 0, 100, 60);
    HWND check = Add(dlg, L"Button", BS_AUTOCHECKBOX, kLong, 10, 10, 20, 24);
    HWND other = c.otherTop >= 0 ? Add(dlg, L"Edit", WS_BORDER, L"", 120, c.otherTop, 100, 24) : nullptr;
    int need = TextWidthNeeded(check);
    // Without this, a text that fell short of x 120 would make the limited cases pass without
    // testing anything.
    ASSERT_GT(10 + need, 120) << "the text must be long enough to reach what is beside it";
    WidenControlsToFitTexts(dlg);
    RECT r = RectIn(dlg, check);
    if (c.limited) {
      // The right edge stops at the obstacle less the gap, for example 120 − Gap for the edit box.
      EXPECT_EQ(r.right, c.limit - Gap(dlg));
    } else {
      EXPECT_EQ(r.right, 10 + need);
    }
    if (other) {
      RECT o = RectIn(dlg, other);
      EXPECT_EQ(o.left, 120) << "what is beside it is not moved";
    }
    ::DestroyWindow(dlg);
  }
}

TEST(FitTexts, RightAlignedTextGrowsLeftAndNothingLeavesTheDialog) {
  HWND dlg = MakeDialog();
  RECT client;
  ::GetClientRect(dlg, &client);
  // A right-aligned control keeps its right edge at 300 + 20 = 320 and grows leftwards by its
  // need.
  HWND right = Add(dlg, L"Static", SS_RIGHT, kLong, 300, 10, 20, 20);
  // This one starts 40 pixels from the client edge and can only reach the edge less the gap. It
  // still counts as widened, so the total is 2.
  HWND atEdge = Add(dlg, L"Static", SS_LEFT, kLong, client.right - 40, 50, 20, 20);
  int need = TextWidthNeeded(right);
  EXPECT_EQ(WidenControlsToFitTexts(dlg), 2);
  RECT r = RectIn(dlg, right);
  EXPECT_EQ(r.right, 320);
  EXPECT_EQ(r.left, 320 - need);
  RECT e = RectIn(dlg, atEdge);
  EXPECT_EQ(e.left, client.right - 40);
  EXPECT_EQ(e.right, client.right - Gap(dlg));
  ::DestroyWindow(dlg);
}
