#include "uikit/fit_texts.h"

#include <algorithm>
#include <vector>

namespace {

enum class Kind { kOther, kText, kCheck, kPush, kGroup };

Kind KindOf(HWND control) {
  WCHAR cls[16] = {0};
  ::GetClassNameW(control, cls, 16);
  DWORD style = DWORD(::GetWindowLongW(control, GWL_STYLE));
  if (::lstrcmpiW(cls, L"Static") == 0) {
    switch (style & SS_TYPEMASK) {
      case SS_LEFT: case SS_CENTER: case SS_RIGHT: case SS_SIMPLE: case SS_LEFTNOWORDWRAP:
        return Kind::kText;
      default:
        return Kind::kOther;  // icons, bitmaps, frames: no text to fit
    }
  }
  if (::lstrcmpiW(cls, L"Button") != 0) return Kind::kOther;
  switch (style & BS_TYPEMASK) {
    case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_3STATE: case BS_AUTO3STATE:
    case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON:
      return Kind::kCheck;
    case BS_PUSHBUTTON: case BS_DEFPUSHBUTTON:
      return Kind::kPush;
    case BS_GROUPBOX:
      return Kind::kGroup;
    default:
      return Kind::kOther;  // owner-drawn and the like paint their own way
  }
}

RECT RectInParent(HWND control, HWND parent) {
  RECT r;
  ::GetWindowRect(control, &r);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool Holds(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

int HorizontalDialogUnits(HWND dialog, int units) {
  RECT r = {0, 0, units, 0};
  ::MapDialogRect(dialog, &r);
  return r.right;
}

}  // namespace

int TextWidthNeeded(HWND control) {
  Kind kind = KindOf(control);
  if (kind == Kind::kOther) return 0;
  int length = ::GetWindowTextLengthW(control);
  if (length <= 0) return 0;
  std::vector<WCHAR> text(size_t(length) + 1, WCHAR(0));
  length = ::GetWindowTextW(control, text.data(), length + 1);

  // The control paints with its own font; without one, with the default font of the device
  // context it is handed, which is what GetDC gives here too.
  HDC dc = ::GetDC(control);
  HFONT font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
  SIZE extent = {0, 0}, digit = {0, 0};
  ::GetTextExtentPoint32W(dc, text.data(), length, &extent);
  ::GetTextExtentPoint32W(dc, L"0", 1, &digit);
  if (old) ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);

  // Two pixels of slack against rounding in the control's own drawing.
  int need = extent.cx + 2;
  switch (kind) {
    case Kind::kCheck:
      // The glyph, then the gap of about half a character that the button leaves before the text.
      need += ::GetSystemMetrics(SM_CXMENUCHECK) + digit.cx / 2 + 1;
      break;
    case Kind::kPush:
      need += 2 * ::GetSystemMetrics(SM_CXEDGE) + digit.cx;
      break;
    case Kind::kGroup:
      // The caption starts about one character in from the frame's corner.
      need += 2 * digit.cx;
      break;
    default:
      break;
  }
  return need;
}

int WidenControlsToFitTexts(HWND dialog) {
  std::vector<HWND> controls;
  for (HWND c = ::GetWindow(dialog, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) controls.push_back(c);
  RECT client;
  ::GetClientRect(dialog, &client);
  // Kept between a widened control and whatever bounds it, so texts never touch.
  const int gap = HorizontalDialogUnits(dialog, 2);

  int widened = 0;
  for (HWND control : controls) {
    int need = TextWidthNeeded(control);
    RECT r = RectInParent(control, dialog);
    if (need <= r.right - r.left) continue;

    bool growLeft = KindOf(control) == Kind::kText &&
                    (DWORD(::GetWindowLongW(control, GWL_STYLE)) & SS_TYPEMASK) == SS_RIGHT;
    // How far the control may reach: the dialog's edge, the frame of a group box that holds it,
    // and the nearest control beside it on the side it grows to that shares any of its rows.
    LONG limit = growLeft ? client.left + gap : client.right - gap;
    for (HWND other : controls) {
      if (other == control) continue;
      RECT o = RectInParent(other, dialog);
      if (KindOf(other) == Kind::kGroup && Holds(o, r)) {
        limit = growLeft ? std::max(limit, o.left + gap) : std::min(limit, o.right - gap);
        continue;
      }
      if (o.top >= r.bottom || o.bottom <= r.top) continue;
      if (growLeft && o.right <= r.left) limit = std::max(limit, o.right + gap);
      if (!growLeft && o.left >= r.right) limit = std::min(limit, o.left - gap);
    }
    if (growLeft) {
      LONG left = std::max(r.right - need, limit);
      if (left >= r.left) continue;
      r.left = left;
    } else {
      LONG right = std::min(r.left + need, limit);
      if (right <= r.right) continue;
      r.right = right;
    }
    ::SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ++widened;
  }
  return widened;
}
