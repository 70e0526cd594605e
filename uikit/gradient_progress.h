// A progress bar that paints a banded colour gradient itself. It keeps its own range, step
// and position, and only that copy decides the picture; every change is also sent to the
// native control, whose repaint request then runs OnPaint. Drawing goes through CmyMemDC and
// erasing does nothing, so the bar does not flicker.
#pragma once

#include "framework/win/controls.h"

class CGradientProgressCtrl : public CProgressCtrl {
 public:
  CGradientProgressCtrl();
  ~CGradientProgressCtrl() override;

  // Moves the position to nLower. The native control gets each end cut to 16 bits.
  int SetRange(int nLower, int nUpper);
  int SetPos(int nPos);
  // Neither wraps nor clamps: keeping the position in range is the owner's business. A step
  // that leaves every pixel as the screen already shows it is not painted again.
  int StepIt();

  int GetLower() const { return m_nLower; }
  int GetUpper() const { return m_nUpper; }
  int GetStep() const { return m_nStep; }
  int GetPosition() const { return m_nPos; }
  // Paints that drew on the window itself (WM_PRINTCLIENT is not counted).
  int GetPaintCount() const { return m_nPaintCount; }

  // Written by the owner before the first paint.
  COLORREF m_clrStart;
  COLORREF m_clrEnd;
  COLORREF m_clrBarBackground;

 protected:
  BOOL OnEraseBkgnd(CDC* pDC);
  void OnPaint();
  // WM_PRINTCLIENT: the same picture as a paint, into the given context.
  LRESULT OnPrintClient(WPARAM wParam, LPARAM lParam);
  void PaintBar(CDC* pDC);
  void DrawGradient(CDC* pDC, const RECT& rcClient, int nMaxWidth);

  int m_nLower;
  int m_nUpper;
  int m_nStep;
  int m_nPos;

 private:
  // Everything a paint's pixels depend on: two states with equal pictures paint the same.
  struct Picture {
    bool bGradient;   // position strictly inside the range
    int nBandsShown;  // bands drawn before the background starts (gradient only)
    int nWidth, nHeight;
    COLORREF clrStart, clrEnd, clrBack, clrFace;
    bool operator==(const Picture& o) const;
  };
  Picture CurrentPicture() const;
  // The native control repaints for its own position, which is not ours; the message goes to
  // it with either the whole bar invalidated or, when nothing would change, its paint skipped.
  LRESULT SendPositionMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL bMaySkip);

  int m_nPaintCount;
  // What the whole window shows, once a paint has covered it all.
  BOOL m_bScreenKnown;
  Picture m_onScreen;
  // Set only while the native control handles a step whose picture is already on screen.
  BOOL m_bSkipPaint;

  DECLARE_MESSAGE_MAP()
};
