// Replacing a file whole on Windows: the new contents go into a new file beside the old one,
// flushed to the disk, which then takes the old one's place in one step: ReplaceFileW where a
// file is there (it keeps that file's permissions and attributes), else MoveFileExW
// (MOVEFILE_WRITE_THROUGH, so that it returns only once the move is on the disk). A virus
// scanner, the search indexer or a synchronised folder may hold either file for a moment; the
// step is tried again for a while before the save fails.
#include "platform/replace_file.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/win32/wide.h"

namespace {

// The file that a save replaces: the target of a symbolic link, so that the link survives.
std::wstring ResolveTarget(const std::wstring& path) {
    HANDLE file =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return path;
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetFinalPathNameByHandleW(
        file, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    CloseHandle(file);
    if (n == 0 || n >= buffer.size())
        return path;
    std::wstring target(buffer.data(), n);
    // "\\?\C:\dir\file" for a local file: the plain form serves every function used here.
    if (target.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        return L"\\\\" + target.substr(8);
    if (target.compare(0, 4, L"\\\\?\\") == 0)
        return target.substr(4);
    return target;
}

bool WriteAll(HANDLE file, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 20));
        DWORD wrote = 0;
        if (!WriteFile(file, data + done, chunk, &wrote, nullptr) || wrote == 0)
            return false;
        done += wrote;
    }
    return true;
}

// How long a file that another program holds is waited for, and the first pause between tries
// (doubled after each, up to the last).
constexpr DWORD kHeldForMs = 2000;
constexpr DWORD kFirstPauseMs = 20;
constexpr DWORD kLongestPauseMs = 250;

// Whether `error` is another program holding the file for a moment.
bool HeldByAnother(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
           error == ERROR_LOCK_VIOLATION || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// Puts `sibling` in `target`'s place; 0, or the system's error code.
DWORD PutInPlace(const std::wstring& sibling, const std::wstring& target, bool exists) {
    const DWORD start = GetTickCount();
    DWORD pause = kFirstPauseMs;
    for (;;) {
        bool ok;
        if (exists) {
            ok = ReplaceFileW(target.c_str(), sibling.c_str(), nullptr,
                              REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                              nullptr, nullptr);
            // The old file went but the new one kept its name: the plain move finishes the step.
            if (!ok && GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT)
                exists = false;
        } else {
            ok = MoveFileExW(sibling.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        }
        if (ok)
            return 0;
        const DWORD error = GetLastError();
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT)
            continue;
        if (!HeldByAnother(error) || GetTickCount() - start >= kHeldForMs)
            return error;
        Sleep(pause);
        pause = std::min(pause * 2, kLongestPauseMs);
    }
}

}  // namespace

ReplaceFileResult PlatformReplaceFile(const std::string& path, const void* data, size_t size,
                                      std::string* error) {
    std::string scratch;
    std::string& why = error != nullptr ? *error : scratch;
    const std::wstring target = ResolveTarget(Widen(path));
    const std::string targetText = Narrow(target);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // A read-only file stays as it is, also for a user whom the system would let replace it.
    if (exists && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        why = targetText + ": " + SystemErrorText(ERROR_ACCESS_DENIED);
        return ReplaceFileResult::kCannotCreate;
    }
    static std::atomic<unsigned> counter{0};
    std::wstring sibling;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        sibling = target + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::to_wstring(counter.fetch_add(1));
        file = CreateFileW(sibling.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        why = targetText + ": " + SystemErrorText(GetLastError());
        return ReplaceFileResult::kCannotCreate;
    }
    bool ok = WriteAll(file, static_cast<const char*>(data), size) && FlushFileBuffers(file);
    DWORD savedError = GetLastError();
    if (!CloseHandle(file) && ok) {
        ok = false;
        savedError = GetLastError();
    }
    // The old file's attributes (hidden, archive and the like) stay the file's.
    if (ok && exists)
        SetFileAttributesW(sibling.c_str(), attributes);
    if (ok) {
        savedError = PutInPlace(sibling, target, exists);
        ok = savedError == 0;
    }
    if (!ok) {
        DeleteFileW(sibling.c_str());
        why = targetText + ": " + SystemErrorText(savedError);
        return ReplaceFileResult::kCannotWrite;
    }
    return ReplaceFileResult::kOk;
}

bool PlatformReadFile(const std::string& path, std::string* contents) {
    contents->clear();
    HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        contents->append(buffer, got);
    }
    CloseHandle(file);
    if (!ok)
        contents->clear();
    return ok;
}
