// A progress bar that paints a banded colour gradient itself. It keeps its own range, step
// and position, and only that copy decides the picture; every change that is shown is also
// sent to the native control, whose repaint request then runs OnPaint. Drawing goes through CmyMemDC and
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
  // that leaves every pixel as the screen already shows it is not painted again, and steps
  // within one paint interval of the last paint are shown together at its end. Answers the
  // position before the step; the native control is given the position when it is shown.
  int StepIt();
  // The shortest time between two paints of steps, in milliseconds; 0 paints every step that
  // changes the picture at once.
  void SetPaintInterval(DWORD ms) { m_nPaintInterval = ms; }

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
  // The end of a paint interval with a step still to show.
  LRESULT OnTimerMessage(WPARAM wParam, LPARAM lParam);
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
  // Sends a position message to the native control with the whole bar invalidated, so its
  // repaint shows our picture; a deferred paint is then no longer due.
  LRESULT ShowPosition(UINT message, WPARAM wParam, LPARAM lParam = 0);

  int m_nPaintCount;
  // What the whole window shows, once a paint has covered it all.
  BOOL m_bScreenKnown;
  Picture m_onScreen;
  DWORD m_nPaintInterval;
  DWORD m_lastPaint;  // GetTickCount of the last paint
  BOOL m_bPaintDue;   // a step waits for the paint timer

  DECLARE_MESSAGE_MAP()
};
