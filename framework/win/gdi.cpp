/*
 * Lends wrappers for GDI handles owned elsewhere through TempFor, which keeps one map per thread
 * from handle to wrapper. The same handle on the same thread always gets the same pointer until
 * the thread ends. The SelectObject forms return such a wrapper for the object they replaced. The
 * paint and client device contexts pair BeginPaint with EndPaint and GetDC with ReleaseDC across
 * their lifetimes.
 */
#include "framework/win/gdi.h"

#include <map>
#include <memory>

#include "framework/per_thread.h"

#include "framework/win/wnd.h"

namespace {

// Temporary wrappers of handles owned elsewhere, one per handle and thread; detached before
// deletion so the handle survives them.
template <class T, class H>
T* TempFor(H h) {
  struct Release {
    void operator()(T* p) const {
      p->Detach();
      delete p;
    }
  };
  // A null handle gives null and adds no entry to the map.
  if (!h) return nullptr;
  // The first lookup of a handle makes an empty entry; the wrapper lives until this thread's map
  // is freed at thread exit.
  auto& slot = PerThread<std::map<H, std::unique_ptr<T, Release>>>()[h];
  if (!slot) {
    slot.reset(new T);
    slot->Attach(h);
  }
  return slot.get();
}

}  // namespace

CBrush* CBrush::FromHandle(HBRUSH h) { return TempFor<CBrush>(h); }
CBitmap* CBitmap::FromHandle(HBITMAP h) { return TempFor<CBitmap>(h); }
CDC* CDC::FromHandle(HDC h) { return TempFor<CDC>(h); }

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int width, int height) {
  return Attach(::CreateCompatibleBitmap(pDC ? pDC->m_hDC : nullptr, width, height));
}

CBitmap* CDC::SelectObject(CBitmap* pBitmap) {
  // A null bitmap passes a null handle to SelectObject.
  HGDIOBJ old = ::SelectObject(m_hDC, pBitmap ? pBitmap->m_hObject : nullptr);
  return CBitmap::FromHandle(static_cast<HBITMAP>(old));
}

CBrush* CDC::SelectObject(CBrush* pBrush) {
  HGDIOBJ old = ::SelectObject(m_hDC, pBrush ? pBrush->m_hObject : nullptr);
  return CBrush::FromHandle(static_cast<HBRUSH>(old));
}

void CDC::FillSolidRect(LPCRECT rc, COLORREF color) {
  // A brush is made and deleted on each call; if it cannot be made, nothing is drawn.
  HBRUSH brush = ::CreateSolidBrush(color);
  if (!brush) return;
  ::FillRect(m_hDC, rc, brush);
  ::DeleteObject(brush);
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd) { Attach(::BeginPaint(m_hWnd, &m_ps)); }

CPaintDC::~CPaintDC() {
  ::EndPaint(m_hWnd, &m_ps);
  // Detach comes after EndPaint, which still needs m_ps.
  Detach();
}

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) { Attach(::GetDC(m_hWnd)); }

// Detach hands back the device context that GetDC gave, so the same handle is released.
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }
