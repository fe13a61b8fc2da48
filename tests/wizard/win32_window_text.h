// A window's text as UTF-8, for the Windows wizard's tests that run in the wizard's own process
// (the driver of the zip's upgrade.exe asks another process's windows, which takes a time-out).
#pragma once

#include "wizard/win32/win32_headers.h"

#include <string>

#include "platform/win32/wide.h"

inline std::string TextOf(HWND hwnd) {
    if (hwnd == nullptr)
        return {};
    const int length = GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), length + 1)));
    return Narrow(text);
}
