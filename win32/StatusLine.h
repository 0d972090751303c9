#pragma once

#include "window/StatusShown.h"
#include "win32/Win32Handles.h"

namespace obrindel::win32 {

// The status line: a control of its own kind that holds its text as its window text (which is
// what screen readers and other programs read), drawn with a ridge border in one font family, in
// the size, colour and alignment the last updates named; until then the window's font size, the
// system's text colour and left alignment. Long text wraps within the border, and a tooltip shows
// the whole text.
void RegisterStatusLineClass(InstanceHandle instance);
extern const wchar_t* const kStatusLineClass;

// Changes the text and what `status` names of the rest.
void UpdateStatusLine(WindowHandle line, const StatusShown& status);
// The window's dots per inch, and the size its font has until an update names one, in pixels.
void ScaleStatusLine(WindowHandle line, unsigned dpi, int defaultPixels);

// Sent to the status line by a program that checks how it looks (the tests' probe): the answer
// holds the colour as 0xRRGGBB in bits 0 to 23, bit 24 set when an update named one, bit 25 set
// for centred text, and the size in points from bit 32 (0 until an update named one).
inline constexpr unsigned kStatusStyleQuery = 0x8000 + 0x51;  // WM_APP + 0x51

}  // namespace obrindel::win32
