#pragma once
// One object of type T per thread, made on first use and destroyed when the thread ends.
//
// Not a thread_local with a destructor: the mingw-w64 runtimes of both Windows builds free a
// thread_local's storage before they run its destructor at thread exit, so the destructor
// works on freed memory, and the heap is corrupted or the program faults when a thread that
// used it ends. A fiber-local slot's callback runs at thread exit with the object intact.

#include "platform/platform.h"

template <class T>
T& PerThread() {
#ifdef _WIN32
  struct Slot {
    static void WINAPI Free(void* p) { delete static_cast<T*>(p); }
    DWORD index = ::FlsAlloc(&Free);
  };
  static const Slot slot;
  if (slot.index == FLS_OUT_OF_INDEXES) {
    // No slot left in the process: the object outlives its thread rather than be freed early.
    thread_local T* leaked = nullptr;
    if (!leaked) leaked = new T;
    return *leaked;
  }
  T* p = static_cast<T*>(::FlsGetValue(slot.index));
  if (!p) {
    p = new T;
    ::FlsSetValue(slot.index, p);
  }
  return *p;
#else
  thread_local T object;
  return object;
#endif
}
