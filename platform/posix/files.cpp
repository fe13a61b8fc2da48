#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Names are bytes here, passed on as they stand.
std::FILE* PlatformOpenFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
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
