// The Win32 backend's logs: read-only multi-line edits that take the pages' texts at their end
// and offer "Save Log..." in their context menu.
#pragma once

#include "wizard/win32/win32_headers.h"

#include <string>

// Appends `text` ("\r\n" line ends) at the end of the log without moving its view or its
// selection.
void AppendToLog(HWND log, const std::wstring& text);
// Scrolls the log down so that its last line is in view.
void ScrollLogToEnd(HWND log);
// Gives the log a context menu of Copy and Select All, then "Save Log...".
void AddSaveLogMenu(HWND log);
