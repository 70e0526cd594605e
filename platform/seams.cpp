/*
 * Sends message boxes, shell opens, file replaces and file moves through hooks a test can install,
 * and falls back to the platform call when none is set. Each setter stores a std::function under
 * one shared mutex. Each Platform call copies the current hook under that mutex and calls the copy
 * only after releasing it, so a hook may block or install hooks without deadlocking. A hook
 * replaced during a call leaves that call on the old one, and passing nullptr clears a hook.
 */
#include <mutex>

#include "platform/platform.h"

namespace {
// A single mutex guards all four hook variables.
std::mutex g_hookMutex;
MessageBoxHook g_messageBox;
ShellOpenHook g_shellOpen;
ReplaceFileHook g_replaceFile;
MoveFileHook g_moveFile;
}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_messageBox = std::move(hook);
}

void SetShellOpenHook(ShellOpenHook hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_shellOpen = std::move(hook);
}

int PlatformMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  MessageBoxHook hook;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    hook = g_messageBox;
  }
  // The hook's return value becomes the box's result, so a test decides which button was pressed.
  if (hook) return hook(owner, text, caption, type);
  return MessageBoxW(owner, text, caption, type);
}

void PlatformShellOpen(HWND owner, LPCWSTR verb, LPCWSTR file, INT show) {
  ShellOpenHook hook;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    hook = g_shellOpen;
  }
  if (hook) {
    // The hook returns nothing, and when one is set ShellExecuteW is not called.
    hook(owner, verb, file, show);
    return;
  }
  ShellExecuteW(owner, verb, file, nullptr, nullptr, show);
}

void SetReplaceFileHook(ReplaceFileHook hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_replaceFile = std::move(hook);
}

void SetMoveFileHook(MoveFileHook hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_moveFile = std::move(hook);
}

BOOL PlatformReplaceFile(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags) {
  ReplaceFileHook hook;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    hook = g_replaceFile;
  }
  // The hook's BOOL is returned as is; without a hook, ReplaceFileW is called with null exclude
  // and reserved arguments.
  if (hook) return hook(replaced, replacement, backup, flags);
  BOOL done = ReplaceFileW(replaced, replacement, backup, flags, nullptr, nullptr);
  // Wine's ReplaceFileW, given a path of about a thousand characters, has been seen to return
  // with registers its caller keeps values in overwritten. Naming them as used here makes this
  // frame save them before the call and restore them after.
#if defined(_WIN32) && defined(__x86_64__)
  asm volatile("" ::: "rbx", "rsi", "rdi", "r12", "r13", "r14", "r15", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
               "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory");
#elif defined(_WIN32) && defined(__i386__)
  asm volatile("" ::: "ebx", "esi", "edi", "memory");
#endif
  return done;
}

BOOL PlatformMoveFile(LPCWSTR from, LPCWSTR to, DWORD flags) {
  MoveFileHook hook;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    hook = g_moveFile;
  }
  if (hook) return hook(from, to, flags);
  return MoveFileExW(from, to, flags);
}
