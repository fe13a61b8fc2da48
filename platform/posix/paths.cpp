// The places of a Linux system: the program's folder (its path is Linux's own:
// platform/linux/program_path.cpp), TMPDIR, the XDG base directory rules for the user's
// settings, /etc for every user's.
#include "platform/paths.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

// Cuts the program's path at its last slash: "/usr/bin/tool" gives "/usr/bin", "/tool" gives "/"
// rather than an empty string, and a path with no slash at all (including the empty one) gives "".
std::string PlatformProgramDirectory() {
    const std::string path = PlatformProgramPath();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A non-empty TMPDIR is returned as it stands, without checking that it is absolute or exists;
// otherwise "/tmp".
std::string PlatformTempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    if (dir != nullptr && dir[0] != '\0') {
        return dir;
    }
    return "/tmp";
}

// Tries an absolute XDG_CONFIG_HOME, then a non-empty HOME, then the password entry of the
// effective user, and appends ".config" to whichever home was found. A failed lookup, or one whose
// entry does not fit the buffer, leaves home empty and so the result empty.
std::string PlatformUserConfigDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return config;  // a relative value is ignored, as the base directory rules ask
    }
    std::string home;
    if (const char* value = std::getenv("HOME"); value != nullptr && value[0] != '\0') {
        home = value;
    } else {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr) {
            home = found->pw_dir;
        }
    }
    return home.empty() ? std::string() : PlatformJoinPath(home, ".config");
}

// Unlike the settings directory there is no password-database fallback: without HOME the result is
// empty. HOME=/home/u gives "/home/u/.local/state".
std::string PlatformUserStateDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return state;  // a relative value is ignored, as the base directory rules ask
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        return {};
    }
    return PlatformJoinPath(PlatformJoinPath(home, ".local"), "state");
}

std::string PlatformUnknownConfigDirectoryText() {
    return "neither HOME nor XDG_CONFIG_HOME is set";
}

std::string PlatformSystemConfigDirectory() {
    return "/etc";
}

// Only a trailing slash is stripped, keeping a lone "/", so "/usr/bin//" matches "/usr/bin". The
// comparison is exact text: no links are resolved and "/usr//bin" does not match.
bool PlatformIsSystemProgramDirectory(const std::string& dir) {
    static constexpr const char* kSystemProgramDirectories[] = {
        "/bin",       "/sbin",          "/usr/bin",        "/usr/sbin",
        "/usr/games", "/usr/local/bin", "/usr/local/sbin", "/usr/local/games"};
    std::string directory = dir;
    while (directory.size() > 1 && directory.back() == '/') {
        directory.pop_back();
    }
    for (const char* system : kSystemProgramDirectories) {
        if (directory == system) {
            return true;
        }
    }
    return false;
}

// stat follows symbolic links, so a link whose target is gone counts as absent; an empty path is
// false without a call.
bool PlatformPathExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

bool PlatformIsDirectory(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PlatformEndsWithSeparator(const std::string& path) {
    return !path.empty() && path.back() == '/';
}

std::string PlatformDirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Needs both write and search permission; access checks them for the real user, not the effective
// one.
bool PlatformCanWriteDirectory(const std::string& dir) {
    struct stat info {};
    return !dir.empty() && stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           access(dir.c_str(), W_OK | X_OK) == 0;
}

// Starting the search at index 1 keeps the leading slash of an absolute path from making an empty
// first part. For "/a/b/c" the parts are "/a", "/a/b", then the whole path. An existing part is
// skipped, and EEXIST is tolerated for a part another process makes between stat and mkdir. The
// 0700 mode is further narrowed by the umask.
bool PlatformMakeDirectories(const std::string& dir, std::string* error) {
    // Each prefix that ends before a separator, then the whole path.
    for (size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
        const std::string part = dir.substr(0, end);
        struct stat info {};
        if (!part.empty() && stat(part.c_str(), &info) != 0 && mkdir(part.c_str(), 0700) != 0 &&
            errno != EEXIST) {
            if (error != nullptr) {
                *error = "cannot create " + part + ": " + std::strerror(errno);
            }
            return false;
        }
        if (end == std::string::npos) {
            break;
        }
    }
    struct stat info {};
    // The loop skips any part that exists, even a file, so this check is what rejects a final
    // component that is not a directory; an empty dir also ends here.
    if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        if (error != nullptr) {
            *error = dir + " is not a directory";
        }
        return false;
    }
    return true;
}

// "/tmp" and "x" give "/tmp/x"; "/" and "x" give "/x", adding no second slash.
std::string PlatformJoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) {
        return name;
    }
    if (dir.back() == '/') {
        return dir + name;
    }
    return dir + "/" + name;
}

PlatformPrivateDir::~PlatformPrivateDir() {
    Remove();
}

bool PlatformPrivateDir::Create(const std::string& prefix) {
    Remove();
    // mkdtemp replaces the six X's in place, so the pattern is copied into a writable, terminated
    // buffer.
    std::string pattern = PlatformJoinPath(PlatformTempDirectory(), prefix + "XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        return false;
    }
    m_path = name.data();
    return true;
}

// Errors are ignored: a subdirectory inside cannot be unlinked, so rmdir then fails and the
// directory stays. m_path is cleared either way, so neither a later Create nor the destructor
// tries again.
void PlatformPrivateDir::Remove() {
    if (m_path.empty()) {
        return;
    }
    if (DIR* dir = opendir(m_path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                unlink(File(name).c_str());
            }
        }
        closedir(dir);
    }
    rmdir(m_path.c_str());
    m_path.clear();
}
