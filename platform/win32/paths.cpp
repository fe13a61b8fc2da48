// The places of a Windows system: the program's own path (GetModuleFileNameW), the user's
// temporary directory (GetTempPathW), %APPDATA% for the user's settings and %ProgramData% for
// every user's, and the program folders (%ProgramFiles% and the like) where no settings file is
// made.
#include "platform/paths.h"

#include <windows.h>

#include <cwctype>
#include <random>
#include <vector>

#include "platform/win32/wide.h"

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The path with every separator a backslash and no trailing one (a drive's root keeps its own),
// in lower case: the form two spellings of one directory share.
std::wstring Comparable(const std::wstring& path) {
    std::wstring result;
    for (wchar_t c : path)
        result += c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
    while (result.size() > 3 && result.back() == L'\\')
        result.pop_back();
    return result;
}

// Whether `path` is `dir` or inside it.
bool IsWithin(const std::wstring& path, const std::wstring& dir) {
    if (dir.empty())
        return false;
    const std::wstring p = Comparable(path), d = Comparable(dir);
    return p == d || (p.size() > d.size() && p.compare(0, d.size(), d) == 0 &&
                      (d.back() == L'\\' || p[d.size()] == L'\\'));
}

}  // namespace

std::string PlatformProgramPath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size())
            return Narrow(std::wstring(buffer.data(), n));
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string PlatformProgramDirectory() {
    const std::string path = PlatformProgramPath();
    return path.empty() ? path : PlatformDirectoryOf(path);
}

std::string PlatformTempDirectory() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
    if (n == 0 || n > MAX_PATH + 1)
        return "C:\\Windows\\Temp";
    std::string dir = Narrow(std::wstring(buffer, n));
    while (dir.size() > 3 && IsSeparator(dir.back()))
        dir.pop_back();
    return dir;
}

std::string PlatformUserConfigDirectory() {
    return Narrow(EnvironmentValue(L"APPDATA"));
}

std::string PlatformUserStateDirectory() {
    return Narrow(EnvironmentValue(L"LOCALAPPDATA"));
}

std::string PlatformUnknownConfigDirectoryText() {
    return "APPDATA is not set";
}

std::string PlatformSystemConfigDirectory() {
    return Narrow(EnvironmentValue(L"ProgramData"));
}

bool PlatformIsSystemProgramDirectory(const std::string& dir) {
    const std::wstring path = Widen(dir);
    for (const wchar_t* name :
         {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432", L"SystemRoot"}) {
        if (IsWithin(path, EnvironmentValue(name)))
            return true;
    }
    return false;
}

bool PlatformCanWriteDirectory(const std::string& dir) {
    if (!PlatformIsDirectory(dir))
        return false;
    // Windows says through the directory's access list, which only trying reads right.
    std::random_device random;
    const std::string probe =
        PlatformJoinPath(dir, ".upgrade-write-" + std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(random()));
    HANDLE file = CreateFileW(Widen(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

bool PlatformMakeDirectories(const std::string& dir, std::string* error) {
    // Each prefix that ends before a separator, then the whole path; a drive ("C:") or the
    // server and share of a network path are there or not, never made.
    for (size_t end = 0; end != std::string::npos;) {
        end = dir.find_first_of("\\/", end + 1);
        const std::string part = dir.substr(0, end);
        if (part.empty() || part.back() == ':' || part.size() <= 2 || PlatformIsDirectory(part))
            continue;
        if (!CreateDirectoryW(Widen(part).c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS && part.compare(0, 2, "\\\\") != 0) {
            if (error != nullptr)
                *error = "cannot create " + part + ": " + SystemErrorText(GetLastError());
            return false;
        }
    }
    if (!PlatformIsDirectory(dir)) {
        if (error != nullptr)
            *error = dir + " is not a directory";
        return false;
    }
    return true;
}

bool PlatformPathExists(const std::string& path) {
    return !path.empty() && GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool PlatformIsDirectory(const std::string& path) {
    if (path.empty())
        return false;
    const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool PlatformEndsWithSeparator(const std::string& path) {
    return !path.empty() && IsSeparator(path.back());
}

std::string PlatformDirectoryOf(const std::string& path) {
    const size_t at = path.find_last_of("\\/");
    if (at == std::string::npos)
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
    // A drive's root keeps its separator: "C:\" for "C:\file".
    if (at == 0 || (at == 2 && path[1] == ':'))
        return path.substr(0, at + 1);
    return path.substr(0, at);
}

std::string PlatformJoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty())
        return name;
    if (IsSeparator(dir.back()))
        return dir + name;
    return dir + "\\" + name;
}

PlatformPrivateDir::~PlatformPrivateDir() {
    Remove();
}

bool PlatformPrivateDir::Create(const std::string& prefix) {
    Remove();
    // The directory inherits the access list of the user's temporary directory, which is the
    // user's own.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = PlatformJoinPath(
            PlatformTempDirectory(), prefix + std::to_string(random()) + std::to_string(random()));
        if (CreateDirectoryW(Widen(path).c_str(), nullptr)) {
            m_path = path;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

void PlatformPrivateDir::Remove() {
    if (m_path.empty())
        return;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(Widen(File("*")).c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..") {
                const std::wstring path = Widen(File(Narrow(name)));
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);  // a read-only file too
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(Widen(m_path).c_str());
    m_path.clear();
}
