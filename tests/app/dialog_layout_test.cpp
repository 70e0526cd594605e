// The main dialog at the display scalings users run: every text is measured in the font it is
// really drawn in and must fit its control, and no two controls may overlap. Windows and Wine
// fix the system DPI when a process starts, so the test at each scaling runs this program again
// as a child after setting the scaling in the registry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/app/dialog_harness.h"
#include "tests/support/test_support.h"

using ztest::DialogUnderTest;
using ztest::Utf8;

namespace {

const WCHAR kDesktopKey[] = L"Control Panel\\Desktop";
const WCHAR kDpiVariable[] = L"ZENTREL_EXPECT_DPI";
const WCHAR kShotsVariable[] = L"ZENTREL_SHOTS";

struct Control {
  HWND hwnd;
  int id;
  CString cls;
  CString text;
  DWORD style;
  RECT rect;  // in the dialog's client coordinates
};

CString ClassOf(HWND hwnd) {
  WCHAR cls[64] = {0};
  ::GetClassNameW(hwnd, cls, 64);
  CString s(cls);
  s.MakeLower();
  return s;
}

CString TextOf(HWND hwnd) {
  WCHAR buf[512] = {0};
  ::GetWindowTextW(hwnd, buf, 512);
  return CString(buf);
}

std::vector<Control> ControlsOf(HWND dialog) {
  std::vector<Control> out;
  for (HWND c = ::GetWindow(dialog, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    Control k{c, ::GetDlgCtrlID(c), ClassOf(c), TextOf(c), DWORD(::GetWindowLongW(c, GWL_STYLE)), {}};
    ::GetWindowRect(c, &k.rect);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&k.rect), 2);
    out.push_back(k);
  }
  return out;
}

bool IsGroupBox(const Control& c) { return c.cls == L"button" && (c.style & BS_TYPEMASK) == BS_GROUPBOX; }

bool IsCheckBox(const Control& c) {
  if (c.cls != L"button") return false;
  switch (c.style & BS_TYPEMASK) {
    case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_3STATE: case BS_AUTO3STATE:
    case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON:
      return true;
    default:
      return false;
  }
}

// A control whose text the test holds to its width: static texts, check boxes and buttons.
bool HasTextToFit(const Control& c) {
  if (c.text.IsEmpty()) return false;
  if (c.cls == L"button") return true;
  if (c.cls != L"static") return false;
  DWORD type = c.style & SS_TYPEMASK;
  return type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP;
}

// The text's extent in the font the control draws with: its own font when it has one, otherwise
// the device context's default, which is what it paints with then.
SIZE TextExtent(const Control& c) {
  HDC dc = ::GetDC(c.hwnd);
  HFONT font = reinterpret_cast<HFONT>(::SendMessageW(c.hwnd, WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
  SIZE size = {0, 0};
  ::GetTextExtentPoint32W(dc, c.text, c.text.GetLength(), &size);
  if (old) ::SelectObject(dc, old);
  ::ReleaseDC(c.hwnd, dc);
  return size;
}

// The width a control's text may take: the client width, less the check box's glyph (the
// system's check mark size) for a check box or radio button.
int RoomFor(const Control& c) {
  RECT client;
  ::GetClientRect(c.hwnd, &client);
  int room = client.right - client.left;
  if (IsCheckBox(c)) room -= ::GetSystemMetrics(SM_CXMENUCHECK);
  return room;
}

std::string Describe(const Control& c) {
  char buf[160];
  std::snprintf(buf, sizeof buf, " (id %d, %ld,%ld-%ld,%ld)", c.id, c.rect.left, c.rect.top, c.rect.right,
                c.rect.bottom);
  return Utf8(c.text.IsEmpty() ? c.cls : c.text) + buf;
}

bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Saves the dialog as the screen shows it, as a 24-bit BMP, for a look by eye.
void SaveShot(HWND dialog, const CString& path) {
  RECT r;
  ::GetWindowRect(dialog, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = ::GetDC(nullptr);
  HDC mem = ::CreateCompatibleDC(screen);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bmp = ::CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(mem, bmp);
  ::BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  ::GdiFlush();
  DWORD stride = DWORD((w * 3 + 3) & ~3), size = stride * DWORD(h);
  BITMAPFILEHEADER fh = {};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof(fh) + sizeof(bi.bmiHeader);
  fh.bfSize = fh.bfOffBits + size;
  HANDLE f = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n;
  ::WriteFile(f, &fh, sizeof(fh), &n, nullptr);
  ::WriteFile(f, &bi.bmiHeader, sizeof(bi.bmiHeader), &n, nullptr);
  ::WriteFile(f, bits, size, &n, nullptr);
  ::CloseHandle(f);
  ::SelectObject(mem, old);
  ::DeleteObject(bmp);
  ::DeleteDC(mem);
  ::ReleaseDC(nullptr, screen);
}

int SystemDpi() {
  HDC screen = ::GetDC(nullptr);
  int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
  ::ReleaseDC(nullptr, screen);
  return dpi;
}

CString Variable(LPCWSTR name) {
  WCHAR buf[1024] = {0};
  DWORD n = ::GetEnvironmentVariableW(name, buf, 1024);
  return n > 0 && n < 1024 ? CString(buf) : CString();
}

}  // namespace

// Runs at whatever scaling this process was started with (96 DPI in a plain run); the test
// below starts it again at each of the others.
TEST(DialogLayoutAtThisScaling, TextsFitTheirControlsAndNoControlsOverlap) {
  int dpi = SystemDpi();
  CString expected = Variable(kDpiVariable);
  if (!expected.IsEmpty()) {
    ASSERT_EQ(dpi, _wtoi(expected)) << "the scaling set in the registry did not reach this process";
  }
  DialogUnderTest d;
  ASSERT_TRUE(::IsWindow(d.Hwnd()));
  std::vector<Control> controls = ControlsOf(d.Hwnd());
  ASSERT_GE(controls.size(), 20u);
  RECT client;
  ::GetClientRect(d.Hwnd(), &client);

  int measured = 0;
  for (const Control& c : controls) {
    EXPECT_TRUE(Inside(c.rect, client)) << Describe(c) << " leaves the dialog at " << dpi << " DPI";
    if (!HasTextToFit(c)) continue;
    ++measured;
    SIZE extent = TextExtent(c);
    int room = RoomFor(c);
    std::printf("%3d DPI  %-40s text %4ld x %3ld  room %4d  height %3ld\n", dpi, Describe(c).c_str(), extent.cx,
                extent.cy, room, c.rect.bottom - c.rect.top);
    EXPECT_LE(extent.cx, room) << Describe(c) << ": its text is cut at " << dpi << " DPI";
  }
  EXPECT_EQ(measured, 16) << "static texts, check boxes and buttons of the template";

  for (size_t i = 0; i < controls.size(); ++i) {
    for (size_t j = i + 1; j < controls.size(); ++j) {
      const Control& a = controls[i];
      const Control& b = controls[j];
      RECT common;
      if (!::IntersectRect(&common, &a.rect, &b.rect)) continue;
      // A group box frames the controls inside it; it may hold them whole, never cut across one.
      if (IsGroupBox(a) != IsGroupBox(b)) {
        const Control& box = IsGroupBox(a) ? a : b;
        const Control& other = IsGroupBox(a) ? b : a;
        EXPECT_TRUE(Inside(other.rect, box.rect))
            << Describe(other) << " crosses the frame of " << Describe(box) << " at " << dpi << " DPI";
        continue;
      }
      ADD_FAILURE() << Describe(a) << " and " << Describe(b) << " overlap at " << dpi << " DPI";
    }
  }

  CString shots = Variable(kShotsVariable);
  if (!shots.IsEmpty()) {
    ::RedrawWindow(d.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ::Sleep(500);
    wchar_t name[64];
    std::swprintf(name, 64, L"\\dialog-%d.bmp", dpi);
    SaveShot(d.Hwnd(), shots + name);
  }
}

// 100 %, 125 %, 150 % and 200 %: the scaling goes into the user's desktop settings, a child run
// of this program checks the dialog there, and the old setting is put back.
TEST(DialogLayout, TextsFitAndNothingOverlapsAtEveryScaling) {
  if (!Variable(kDpiVariable).IsEmpty()) GTEST_SKIP() << "already a child run";
  HKEY key;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                              nullptr),
            ERROR_SUCCESS);
  DWORD oldValue = 0, oldType = 0, oldSize = sizeof(oldValue);
  bool hadValue = ::RegQueryValueExW(key, L"LogPixels", nullptr, &oldType, reinterpret_cast<BYTE*>(&oldValue),
                                     &oldSize) == ERROR_SUCCESS;
  WCHAR self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);

  for (DWORD dpi : {96u, 120u, 144u, 192u}) {
    SCOPED_TRACE(testing::Message() << dpi << " DPI");
    ASSERT_EQ(::RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi)),
              ERROR_SUCCESS);
    wchar_t value[16];
    std::swprintf(value, 16, L"%lu", static_cast<unsigned long>(dpi));
    ::SetEnvironmentVariableW(kDpiVariable, value);
    CString command = CString(L"\"") + self + L"\" --gtest_color=no --gtest_filter=DialogLayoutAtThisScaling.*";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    CString::Buffer line(command.GetString(), command.GetString() + command.GetLength() + 1);
    ASSERT_TRUE(::CreateProcessW(self, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ::WaitForSingleObject(pi.hProcess, 120000);
    DWORD code = 99;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u) << "the dialog's layout check failed at this scaling (its output is above)";
  }
  ::SetEnvironmentVariableW(kDpiVariable, nullptr);
  if (hadValue) {
    ::RegSetValueExW(key, L"LogPixels", 0, oldType, reinterpret_cast<const BYTE*>(&oldValue), oldSize);
  } else {
    ::RegDeleteValueW(key, L"LogPixels");
  }
  ::RegCloseKey(key);
}
