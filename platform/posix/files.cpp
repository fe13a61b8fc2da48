#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Names are bytes here, passed on as they stand.
std::FILE* PlatformOpenFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

const char* PlatformLineEnd() {
    return "\n";
}

std::string PlatformTextFileLines(std::string_view text) {
    return std::string(text);
}

std::FILE* PlatformCreateNewFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

std::filesystem::path PlatformFilePath(const std::string& path) {
    return std::filesystem::path(path);
}

bool PlatformAppendDurably(const std::string& path, std::string_view text, std::string* error) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            *error = std::strerror(n < 0 ? errno : EIO);
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The data and the file's new length, not just the system's cache.
    if (fsync(fd) != 0) {
        *error = std::strerror(errno);
        close(fd);
        return false;
    }
    if (close(fd) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

// flock: a lock of the open file description, let go when it is closed, which the system does
// for a process that ends. Another descriptor of the same file in this process does not hold
// it, so two objects here exclude each other as two processes do.
bool PlatformFileLock::TryLock(const std::string& path) {
    Unlock();
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    int result;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        close(fd);
        return false;
    }
    m_handle = fd;
    m_path = path;
    return true;
}

void PlatformFileLock::UnlockAndRemove() {
    if (m_handle != kNone) {
        unlink(m_path.c_str());
    }
    Unlock();
}

void PlatformFileLock::Unlock() {
    if (m_handle != kNone) {
        close(static_cast<int>(m_handle));
        m_handle = kNone;
    }
}

PlatformFileLock::~PlatformFileLock() {
    Unlock();
}
