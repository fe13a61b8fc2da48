#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/win32/wide.h"

// The wide functions take every name; the narrow ones only what the ANSI code page spells.
std::FILE* PlatformOpenFile(const std::string& path, const char* mode) {
    return _wfopen(Widen(path).c_str(), Widen(mode).c_str());
}

std::FILE* PlatformCreateNewFile(const std::string& path) {
    const int fd = _wopen(Widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr)
        _close(fd);
    return file;
}

const char* PlatformLineEnd() {
    return "\r\n";
}

std::string PlatformTextFileLines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

std::filesystem::path PlatformFilePath(const std::string& path) {
    return std::filesystem::path(Widen(path));
}

bool PlatformAppendDurably(const std::string& path, std::string_view text, std::string* error) {
    const HANDLE file = CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = SystemErrorText(GetLastError());
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        DWORD wrote = 0;
        if (!WriteFile(file, text.data() + done, static_cast<DWORD>(text.size() - done), &wrote,
                       nullptr) ||
            wrote == 0) {
            *error = SystemErrorText(GetLastError());
            CloseHandle(file);
            return false;
        }
        done += wrote;
    }
    // The data and the file's new length, not just the system's cache.
    if (!FlushFileBuffers(file)) {
        *error = SystemErrorText(GetLastError());
        CloseHandle(file);
        return false;
    }
    CloseHandle(file);
    return true;
}

// LockFileEx on the first byte: the system lets it go when the handle is closed, which it does
// for a process that ends. Another handle of the same file in this process does not hold it.
bool PlatformFileLock::TryLock(const std::string& path) {
    Unlock();
    const HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    OVERLAPPED at{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        CloseHandle(file);
        return false;
    }
    m_handle = reinterpret_cast<intptr_t>(file);
    m_path = path;
    return true;
}

void PlatformFileLock::UnlockAndRemove() {
    if (m_handle != kNone) {
        // Every holder opens with delete sharing, so the file goes when the last handle closes;
        // until then a new TryLock fails and its caller looks again.
        DeleteFileW(Widen(m_path).c_str());
    }
    Unlock();
}

void PlatformFileLock::Unlock() {
    if (m_handle != kNone) {
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
        m_handle = kNone;
    }
}

PlatformFileLock::~PlatformFileLock() {
    Unlock();
}
