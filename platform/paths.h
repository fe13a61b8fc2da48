// Where things live on this system: the running program's own directory, the temporary
// directory, the directories that hold settings files, and a private scratch directory that
// cleans up after itself. Paths are UTF-8 text in the system's own spelling; the backends say in
// their sources which of the system's places each function gives.
#pragma once

#include <string>

// The path of the running program's own file; empty when it cannot be found out.
std::string PlatformProgramPath();

// The directory that holds the running program, absolute, without a trailing separator.
// Empty when the program's path cannot be found out.
std::string PlatformProgramDirectory();

// The system's directory for temporary files, as the system names it for this user.
std::string PlatformTempDirectory();

// The directory where this user's settings files live, each program's in a subdirectory of its
// own. Empty when it is not known.
std::string PlatformUserConfigDirectory();

// The directory where this user's programs keep their logs, each program's in a subdirectory of
// its own: %LOCALAPPDATA% on Windows, $XDG_STATE_HOME (by default ~/.local/state) on Linux.
// Empty when it is not known.
std::string PlatformUserStateDirectory();

// Why PlatformUserConfigDirectory is empty, for an error message: what the system did not say.
std::string PlatformUnknownConfigDirectoryText();

// The directory where the settings that every user of the machine shares live (their defaults),
// each program's in a subdirectory of its own. Empty when it is not known.
std::string PlatformSystemConfigDirectory();

// Whether `dir` is one of the directories where the system keeps installed programs: a program
// there that finds no settings file beside it never makes one, even when it may (a run with the
// rights of the administrator), so that no other user trips over it.
bool PlatformIsSystemProgramDirectory(const std::string& dir);

// Whether `dir` is a directory in which this process may create files.
bool PlatformCanWriteDirectory(const std::string& dir);

// Creates `dir` and any missing parents, each new one accessible to its owner only where the
// system lets a directory say so. True when the directory is there afterwards; otherwise false,
// with the reason in *error.
bool PlatformMakeDirectories(const std::string& dir, std::string* error = nullptr);

// Whether something (a file, a directory) is at `path`.
bool PlatformPathExists(const std::string& path);
// Whether `path` is a directory.
bool PlatformIsDirectory(const std::string& path);
// Whether `path` ends in a separator (it names a directory, whether or not one is there).
bool PlatformEndsWithSeparator(const std::string& path);
// The directory part of `path`, without the separator after it: "" for a bare file name.
std::string PlatformDirectoryOf(const std::string& path);

// `dir` and `name` joined by one separator; `name` alone when `dir` is empty.
std::string PlatformJoinPath(const std::string& dir, const std::string& name);

// A directory of its own under the temporary directory, created with owner-only rights and a
// name nobody can guess beforehand, so that fixed file names inside it cannot be planted or
// redirected by another user. The destructor removes the files directly inside it and then
// the directory itself (it does not descend into subdirectories). Not copyable.
class PlatformPrivateDir {
  public:
    PlatformPrivateDir() = default;
    ~PlatformPrivateDir();
    PlatformPrivateDir(const PlatformPrivateDir&) = delete;
    PlatformPrivateDir& operator=(const PlatformPrivateDir&) = delete;

    // Creates the directory under PlatformTempDirectory(), its name beginning with `prefix`.
    // Returns false (and stays empty) when it cannot be created. Calling it again first
    // removes the directory made before.
    bool Create(const std::string& prefix);
    // The directory's path; empty before a successful Create.
    const std::string& Path() const { return m_path; }
    // The path of `name` inside the directory.
    std::string File(const std::string& name) const { return PlatformJoinPath(m_path, name); }

  private:
    void Remove();
    std::string m_path;
};
