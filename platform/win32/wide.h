// The Win32 backend's boundary: paths and texts travel as UTF-8 above platform/ and as UTF-16
// in the wide Win32 functions, so that a file name with any character works whatever the ANSI
// code page (under Wine it is 1252 whatever the locale).
#pragma once

#include <windows.h>

#include <string>

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);
// The value of environment variable `name`; empty when it is not set.
std::wstring EnvironmentValue(const wchar_t* name);
// What Windows says about error `code`, in one line without the final full stop.
std::string SystemErrorText(DWORD code);
