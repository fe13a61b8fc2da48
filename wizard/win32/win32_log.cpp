/*
 * Gives the Win32 backend's multi-line edit logs their behaviour. Appending puts text at the end
 * without disturbing what the user is looking at. A window subclass adds a context menu whose Save
 * Log command passes the log's text, with "\r\n" turned back into "\n", to the save dialog of the
 * sheet that holds the log.
 */
#include "wizard/win32/win32_log.h"

#include "platform/win32/wide.h"
#include "wizard/win32/win32_wizard.h"
#include "wizard/wizard_dialogs.h"

namespace {

constexpr UINT_PTR kLogSubclass = 1;
enum : UINT { kCopy = 1, kSelectAll, kSaveLog };

std::string LogText(HWND log) {
    const int length = GetWindowTextLengthW(log);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(log, text.data(), length + 1)));
    std::string out = Narrow(text);
    std::string::size_type at = 0;
    // Removes only the '\r' of each "\r\n", so "a\r\nb" becomes "a\nb"; the search goes on from
    // the same index because the '\n' has moved into it.
    while ((at = out.find("\r\n", at)) != std::string::npos)
        out.erase(at, 1);
    return out;
}

void ShowLogMenu(HWND log, LPARAM where) {
    POINT at{GET_X_LPARAM(where), GET_Y_LPARAM(where)};
    // A context menu opened from the keyboard arrives with an lParam of -1, which carries no
    // position, so the menu opens at the log's corner instead.
    if (where == -1) {
        // From the keyboard: at the log's top left corner.
        at = {0, 0};
        ClientToScreen(log, &at);
    }
    DWORD begin = 0;
    DWORD end = 0;
    SendMessageW(log, EM_GETSEL, reinterpret_cast<WPARAM>(&begin), reinterpret_cast<LPARAM>(&end));
    HMENU menu = CreatePopupMenu();
    // Copy is greyed when the selection is empty, that is, when its start and end are the same.
    AppendMenuW(menu, MF_STRING | (begin == end ? MF_GRAYED : 0), kCopy, L"&Copy");
    AppendMenuW(menu, MF_STRING, kSelectAll, L"Select &All");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kSaveLog, L"Save Log...");
    SetFocus(log);
    // With TPM_RETURNCMD the chosen command comes back as the return value, not as WM_COMMAND; a
    // dismissed menu gives 0, which the switch ignores.
    const UINT command = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, log, nullptr));
    DestroyMenu(menu);
    switch (command) {
        case kCopy:
            SendMessageW(log, WM_COPY, 0, 0);
            break;
        case kSelectAll:
            SendMessageW(log, EM_SETSEL, 0, -1);
            break;
        case kSaveLog:
            SaveLogText(Win32SheetOf(log), LogText(log));
            break;
        default:
            break;
    }
}

LRESULT CALLBACK LogProc(HWND log, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                         DWORD_PTR) {
    if (message == WM_CONTEXTMENU) {
        ShowLogMenu(log, lParam);
        return 0;
    }
    // WM_NCDESTROY is the window's last message, so the subclass is removed here before the handle
    // becomes invalid.
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(log, &LogProc, kLogSubclass);
    return DefSubclassProc(log, message, wParam, lParam);
}

}  // namespace

void AppendToLog(HWND log, const std::wstring& text) {
    DWORD begin = 0;
    DWORD end = 0;
    SendMessageW(log, EM_GETSEL, reinterpret_cast<WPARAM>(&begin), reinterpret_cast<LPARAM>(&end));
    // The selection and the first visible line are saved first because moving the caret to the end
    // to insert would scroll the view and change the selection.
    const auto firstLine = SendMessageW(log, EM_GETFIRSTVISIBLELINE, 0, 0);
    SendMessageW(log, WM_SETREDRAW, FALSE, 0);
    const int length = GetWindowTextLengthW(log);
    SendMessageW(log, EM_SETSEL, static_cast<WPARAM>(length), length);
    SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(log, EM_SETSEL, begin, static_cast<LPARAM>(end));
    const auto nowFirst = SendMessageW(log, EM_GETFIRSTVISIBLELINE, 0, 0);
    SendMessageW(log, EM_LINESCROLL, 0, firstLine - nowFirst);
    SendMessageW(log, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(log, nullptr, TRUE);
}

void ScrollLogToEnd(HWND log) {
    SendMessageW(log, EM_LINESCROLL, 0, SendMessageW(log, EM_GETLINECOUNT, 0, 0));
}

void AddSaveLogMenu(HWND log) {
    SetWindowSubclass(log, &LogProc, kLogSubclass, 0);
}
