// Windows and messages without a desktop: a stand-in window is a callback a test registers, a
// message box and the shell's opening of a file are written out and answered at once.
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <utility>

#include "platform/platform.h"
#include "platform/posix_text.h"

namespace {

struct StandInWindow {
  std::function<LRESULT(UINT, WPARAM, LPARAM)> proc;
};

}  // namespace

HWND PosixCreateStandInWindow(std::function<LRESULT(UINT, WPARAM, LPARAM)> proc) {
  return reinterpret_cast<HWND>(new StandInWindow{std::move(proc)});
}

void PosixDestroyStandInWindow(HWND wnd) { delete reinterpret_cast<StandInWindow*>(wnd); }

LRESULT SendMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!wnd) return 0;
  auto* w = reinterpret_cast<StandInWindow*>(wnd);
  return w->proc ? w->proc(msg, wParam, lParam) : 0;
}

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT) {
  // No desktop here: the box is written out and answered at once.
  fprintf(stderr, "[%s] %s\n", zplat::Utf16ToUtf8Path(caption ? caption : u"").c_str(),
          zplat::Utf16ToUtf8Path(text ? text : u"").c_str());
  return IDOK;
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR, LPCWSTR file, LPCWSTR, LPCWSTR, INT) {
  fprintf(stderr, "[open] %s\n", zplat::Utf16ToUtf8Path(file ? file : u"").c_str());
  return reinterpret_cast<HINSTANCE>(intptr_t(42));
}
