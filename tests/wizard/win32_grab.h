// Pictures of windows as the screen shows them, for the Windows wizard's tests and the driver of
// the zip's upgrade.exe: the pixels are read from the screen, since Wine's PrintWindow draws a
// window's frame alone, not its controls.
#pragma once

#include "wizard/win32/win32_headers.h"

#include <string>

// The client area of `hwnd` in screen coordinates (what a toolkit's grab of a dialog shows: no
// caption, no frame).
RECT ClientOnScreen(HWND hwnd);

// Writes what the screen shows in `rect` (screen coordinates) to `path` as an RGB PNG file. The
// number of colours in it, counted up to 64; -1 when the rectangle is empty or the file could not
// be written. The caller brings the window to the top and lets it paint first.
int GrabScreen(const RECT& rect, const std::string& path);
