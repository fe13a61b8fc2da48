// Files named by UTF-8 paths, whatever the system's code page, so that a firmware file, a dump
// or a settings file whose name holds any character opens alike on every system. (The Windows C
// runtime's narrow functions take names in the ANSI code page, which on Windows 7 and 8, and
// under Wine, cannot be UTF-8.)
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

// std::fopen for a file named by a UTF-8 path; `mode` as fopen's. Null when it fails (errno
// says why).
std::FILE* PlatformOpenFile(const std::string& path, const char* mode);
// A new file at `path` opened for writing in binary mode; null when something is there already
// (or it cannot be made), so that two processes that pick the same name never share the file.
std::FILE* PlatformCreateNewFile(const std::string& path);
// A UTF-8 path as the standard library's file-system functions and file streams take it.
std::filesystem::path PlatformFilePath(const std::string& path);

// The line ending of the text files this program writes, as the system's own programs expect
// it: "\r\n" on Windows, "\n" elsewhere.
const char* PlatformLineEnd();
// `text` with each "\n" made PlatformLineEnd() (a "\r\n" already there stays one).
std::string PlatformTextFileLines(std::string_view text);

// Appends `text` to the file at `path` (made when it is not there) and has the system put it on
// the disk before this returns, so that a crash or a power cut afterwards loses none of it.
// False, with the reason in *error, when any of that failed.
bool PlatformAppendDurably(const std::string& path, std::string_view text, std::string* error);

// A lock that one process at a time holds on a file, for work that several processes would
// otherwise all do at once: held until Unlock, the destructor, or the end of the holder in any
// way (a crash too), so that a lock is never left behind. Not copyable.
class PlatformFileLock {
  public:
    PlatformFileLock() = default;
    ~PlatformFileLock();
    PlatformFileLock(const PlatformFileLock&) = delete;
    PlatformFileLock& operator=(const PlatformFileLock&) = delete;

    // Takes the lock on the file at `path` (made, empty, when it is not there) if no other holder
    // has it; returns at once. True when this object holds it afterwards.
    bool TryLock(const std::string& path);
    void Unlock();
    // Removes the lock's file while still holding it, then lets go; the next TryLock on the path
    // makes a new file. A holder that waited on the old file while it went still gets its lock,
    // so use it only where two holders cost no more than time (a store that checks what it finds).
    void UnlockAndRemove();
    bool Held() const { return m_handle != kNone; }

  private:
    static constexpr intptr_t kNone = -1;
    intptr_t m_handle = kNone;  // the system's descriptor or handle of the open file
    std::string m_path;         // the file held
};
