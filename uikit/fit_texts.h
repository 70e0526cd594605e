// Dialog templates are laid out in dialog units at one scaling and one font; at another scaling
// the font the controls draw with grows by whole pixels while the units grow smoothly, and a text
// that fitted its control is cut. This widens such controls into the room beside them at run time.
#pragma once

#include <windows.h>

// The width, in pixels, that the control's text needs in the font the control draws with (its
// own font, or the device context's default when it has none), with the check box's glyph or
// the button's edges added; 0 for a control whose text is not ours to fit.
int TextWidthNeeded(HWND control);

// Widens each static text, check box, radio button, push button and group box of `dialog` whose
// text does not fit, into the free space to its right (to its left for text aligned right). A
// control whose text fits keeps its rectangle exactly, so a layout that fits stays as it is; none
// is made narrower, none grows over another control, across the frame of a group box holding it
// or out of the dialog's client area. Returns how many controls were widened.
int WidenControlsToFitTexts(HWND dialog);
