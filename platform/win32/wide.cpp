/*
 * Converts text between UTF-8 and UTF-16, reads environment variables and turns system error codes
 * into text. A failure gives an empty string, except that SystemErrorText falls back to "error N".
 */
#include "platform/win32/wide.h"

#include <vector>

std::wstring Widen(const std::string& utf8) {
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(utf8.size());
    // The first call, with a null buffer, returns the length needed, and the second call fills
    // exactly that many units. Passing the length explicitly means no terminator is counted or
    // added.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    if (wide.empty())
        return {};
    const int size = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::wstring EnvironmentValue(const wchar_t* name) {
    // With a zero size the call returns the length including the null. A result of n or more from
    // the second call means the value grew in between, and is treated as unset.
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0)
        return {};
    std::vector<wchar_t> buffer(n);
    const DWORD got = GetEnvironmentVariableW(name, buffer.data(), n);
    if (got == 0 || got >= n)
        return {};
    return std::wstring(buffer.data(), got);
}

std::string SystemErrorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
    if (text != nullptr)
        LocalFree(text);
    // System messages end in CR, LF and a full stop. Stripping these leaves one line.
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    if (message.empty())
        return "error " + std::to_string(code);
    return Narrow(message);
}
