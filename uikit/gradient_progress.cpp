#include "uikit/gradient_progress.h"

#include <cstdlib>

#include "uikit/mem_dc.h"

BEGIN_MESSAGE_MAP(CGradientProgressCtrl, CProgressCtrl)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_MESSAGE(WM_PRINTCLIENT, &CGradientProgressCtrl::OnPrintClient)
  ON_MESSAGE(WM_TIMER, &CGradientProgressCtrl::OnTimerMessage)
END_MESSAGE_MAP()

namespace {

// The timer of a deferred paint; the native control's own timers keep their ids.
const UINT_PTR kPaintTimer = 0x5A17;

// One band per step of the colour component that changes most.
int BandCount(COLORREF start, COLORREF end) {
  int n = std::abs(GetRValue(end) - GetRValue(start));
  if (std::abs(GetGValue(end) - GetGValue(start)) > n) n = std::abs(GetGValue(end) - GetGValue(start));
  if (std::abs(GetBValue(end) - GetBValue(start)) > n) n = std::abs(GetBValue(end) - GetBValue(start));
  return n;
}

// Left edge of band i, the right edge of band i - 1. The product is formed in double from the
// single-precision width; drawing and the picture test share it so they cannot disagree.
int BandEdge(int i, float w) { return int(i * double(w)); }

// The lower end does not enter the fraction; the single-precision store is deliberate, it
// decides which pixel the background starts at.
int FilledWidth(int nPos, int nUpper, const RECT& rc) {
  float fMax = float(double(nPos) / double(nUpper) * double(rc.right));
  return int(fMax);
}

}  // namespace

bool CGradientProgressCtrl::Picture::operator==(const Picture& o) const {
  return bGradient == o.bGradient && nBandsShown == o.nBandsShown && nWidth == o.nWidth &&
         nHeight == o.nHeight && clrStart == o.clrStart && clrEnd == o.clrEnd && clrBack == o.clrBack &&
         clrFace == o.clrFace;
}

CGradientProgressCtrl::CGradientProgressCtrl()
    : m_clrStart(0x000000FF),
      m_clrEnd(0x00FF0000),
      m_clrBarBackground(::GetSysColor(COLOR_BTNFACE)),
      m_nLower(0),
      m_nUpper(100),
      m_nStep(1),
      m_nPos(0),
      m_nPaintCount(0),
      m_bScreenKnown(FALSE),
      m_onScreen{},
      m_nPaintInterval(16),
      m_lastPaint(0),
      m_bPaintDue(FALSE) {}

CGradientProgressCtrl::~CGradientProgressCtrl() = default;

int CGradientProgressCtrl::SetRange(int nLower, int nUpper) {
  m_nUpper = nUpper;
  m_nLower = nLower;
  m_nPos = nLower;
  LPARAM range = MAKELPARAM(WORD(nLower & 0xFFFF), WORD(nUpper & 0xFFFF));
  return int(ShowPosition(PBM_SETRANGE, WPARAM(0), range));
}

// Rare (the wrap and the end of a run): always repainted whole at once, so whatever the screen
// holds after a run is the picture of its last position.
int CGradientProgressCtrl::SetPos(int nPos) {
  m_nPos = nPos;
  return int(ShowPosition(PBM_SETPOS, WPARAM(nPos)));
}

// A run steps the bar once per file and per name, thousands of times a second on small files,
// and under Wine every message to the native control and every paint costs a round trip to the
// display. So a step that leaves every pixel as the screen shows it sends nothing, and a step
// that changes the picture within one display frame of the last paint is shown by a paint at
// the end of that frame: the eye sees every frame, the run pays for one paint per frame.
int CGradientProgressCtrl::StepIt() {
  const int before = m_nPos;
  m_nPos += m_nStep;
  if (!m_hWnd) return int(::SendMessageW(m_hWnd, PBM_STEPIT, 0, 0));
  if (m_bScreenKnown && CurrentPicture() == m_onScreen) return before;
  const DWORD since = ::GetTickCount() - m_lastPaint;
  if (m_nPaintCount > 0 && since < m_nPaintInterval) {
    if (!m_bPaintDue) m_bPaintDue = ::SetTimer(m_hWnd, kPaintTimer, m_nPaintInterval - since, nullptr) != 0;
    // Without a timer the step is shown at once rather than left behind.
    if (m_bPaintDue) return before;
  }
  ShowPosition(PBM_SETPOS, WPARAM(m_nPos));
  return before;
}

LRESULT CGradientProgressCtrl::ShowPosition(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_bPaintDue) {
    ::KillTimer(m_hWnd, kPaintTimer);
    m_bPaintDue = FALSE;
  }
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
  return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

LRESULT CGradientProgressCtrl::OnTimerMessage(WPARAM wParam, LPARAM) {
  if (wParam != kPaintTimer) return Default();
  ::KillTimer(m_hWnd, kPaintTimer);
  m_bPaintDue = FALSE;
  if (!(m_bScreenKnown && CurrentPicture() == m_onScreen)) ShowPosition(PBM_SETPOS, WPARAM(m_nPos));
  return 0;
}

CGradientProgressCtrl::Picture CGradientProgressCtrl::CurrentPicture() const {
  Picture p{};
  RECT rc{0, 0, 0, 0};
  if (m_hWnd) ::GetClientRect(m_hWnd, &rc);
  p.nWidth = rc.right;
  p.nHeight = rc.bottom;
  p.clrFace = ::GetSysColor(COLOR_BTNFACE);
  p.bGradient = m_nLower < m_nPos && m_nPos < m_nUpper;
  if (!p.bGradient) return p;  // a plain fill of the button face, whatever else is set
  p.clrStart = m_clrStart;
  p.clrEnd = m_clrEnd;
  p.clrBack = m_clrBarBackground;
  int n = BandCount(m_clrStart, m_clrEnd);
  if (n == 0) return p;
  // As DrawGradient's loop: bands up to and including the first whose right edge passes the
  // filled width.
  float w = float(double(rc.right) / n);
  int nMaxWidth = FilledWidth(m_nPos, m_nUpper, rc);
  int i = 0;
  while (i < n && BandEdge(i + 1, w) <= nMaxWidth) ++i;
  p.nBandsShown = i < n ? i + 1 : n;
  return p;
}

BOOL CGradientProgressCtrl::OnEraseBkgnd(CDC*) { return TRUE; }

void CGradientProgressCtrl::OnPaint() {
  CPaintDC dc(this);
  PaintBar(&dc);
  ++m_nPaintCount;
  m_lastPaint = ::GetTickCount();
  // Only a paint that reached every pixel makes the screen's picture known; a partial one of a
  // different picture leaves a mixture.
  Picture now = CurrentPicture();
  RECT clip;
  bool whole = dc.GetClipBox(&clip) == SIMPLEREGION && clip.left <= 0 && clip.top <= 0 &&
               clip.right >= now.nWidth && clip.bottom >= now.nHeight;
  if (whole) {
    m_onScreen = now;
    m_bScreenKnown = TRUE;
  } else if (!(m_bScreenKnown && now == m_onScreen)) {
    m_bScreenKnown = FALSE;
  }
}

LRESULT CGradientProgressCtrl::OnPrintClient(WPARAM wParam, LPARAM) {
  PaintBar(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));
  return 0;
}

void CGradientProgressCtrl::PaintBar(CDC* pDC) {
  RECT rc;
  GetClientRect(&rc);
  if (m_nLower < m_nPos && m_nPos < m_nUpper) {
    DrawGradient(pDC, rc, FilledWidth(m_nPos, m_nUpper, rc));
  } else {
    CBrush face;
    face.CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
    pDC->FillRect(&rc, &face);
  }
}

void CGradientProgressCtrl::DrawGradient(CDC* pDC, const RECT& rcClient, int nMaxWidth) {
  CmyMemDC memDC(pDC);
  // The bitmap starts uninitialised, and no band covers it when the two colours are equal or
  // when the last single-precision band ends a pixel short of the edge: the background goes
  // under the whole clip box first, so those pixels show the bar's background colour.
  memDC.FillSolidRect(&memDC.ClipRect(), m_clrBarBackground);

  int r1 = GetRValue(m_clrStart), g1 = GetGValue(m_clrStart), b1 = GetBValue(m_clrStart);
  int dR = GetRValue(m_clrEnd) - r1, dG = GetGValue(m_clrEnd) - g1, dB = GetBValue(m_clrEnd) - b1;
  int n = BandCount(m_clrStart, m_clrEnd);
  if (n == 0) return;  // equal colours: no band

  float w = float(double(rcClient.right) / n);
  float sR = float(double(dR) / n), sG = float(double(dG) / n), sB = float(double(dB) / n);
  for (int i = 0; i < n; ++i) {
    RECT band;
    ::SetRect(&band, BandEdge(i, w), 0, BandEdge(i + 1, w), rcClient.bottom + 1);
    int red = int(r1 + i * double(sR)) & 0xFF;
    int green = int(g1 + i * double(sG)) & 0xFF;
    int blue = int(b1 + i * double(sB)) & 0xFF;
    memDC.FillSolidRect(&band, RGB(red, green, blue));
    if (band.right > nMaxWidth) {
      RECT rest;
      ::SetRect(&rest, band.right, 0, rcClient.right, rcClient.bottom);
      memDC.FillSolidRect(&rest, m_clrBarBackground);
      break;
    }
  }
}
