/*
 * Saves a file whole by writing a new, uniquely named file beside the real target (symbolic links
 * followed), giving it the old file's permission bits, syncing it, then renaming it over the
 * target and syncing the directory, so the name always refers to either the old or the new
 * contents. A failure at any step removes the new file and leaves the target untouched. Reading is
 * a plain binary load.
 */
#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as failure, so the loop cannot spin forever.
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string ErrnoText(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// The file that a save replaces: the target of a symbolic link, so that the link survives.
std::string ResolveTarget(const std::string& path) {
    // realpath fails for a file that does not exist yet, so a first save uses the name as given.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string target(resolved);
    std::free(resolved);
    return target;
}

// Creates a new file beside `target` with a name nobody else uses; -1 on failure.
int CreateSibling(const std::string& target, std::string* siblingPath) {
    // The counter is shared by all threads and the pid tells processes apart, e.g.
    // "cfg.tmp-1234-0". Only EEXIST retries, at most 100 times; any other error is returned at
    // once.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        *siblingPath = target + ".tmp-" + std::to_string(getpid()) + "-" +
                       std::to_string(counter.fetch_add(1));
        int fd = open(siblingPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

void SyncDirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // Makes the rename itself durable; failures here are ignored since the new contents are
        // already in place.
        fsync(fd);
        close(fd);
    }
}

}  // namespace

ReplaceFileResult PlatformReplaceFile(const std::string& path, const void* data, size_t size,
                                      std::string* error) {
    std::string scratch;
    std::string& why = error != nullptr ? *error : scratch;
    const std::string target = ResolveTarget(path);
    struct stat info;
    const bool exists = stat(target.c_str(), &info) == 0;
    // A read-only file stays as it is, also for a user whom the system would let replace it.
    if (exists && (access(target.c_str(), W_OK) != 0 || (info.st_mode & 0222) == 0)) {
        why = ErrnoText(target, EACCES);
        return ReplaceFileResult::kCannotCreate;
    }
    std::string sibling;
    int fd = CreateSibling(target, &sibling);
    if (fd < 0) {
        why = ErrnoText(target, errno);
        return ReplaceFileResult::kCannotCreate;
    }
    // Short-circuiting leaves errno from the step that failed; the mask keeps the setuid, setgid
    // and sticky bits as well.
    bool ok = WriteAll(fd, static_cast<const char*>(data), size) &&
              (!exists || fchmod(fd, info.st_mode & 07777) == 0) && fsync(fd) == 0;
    int savedErrno = errno;
    // A close error is taken only when nothing failed before, so the first cause is the one
    // reported.
    if (close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && rename(sibling.c_str(), target.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        unlink(sibling.c_str());
        why = ErrnoText(target, savedErrno);
        return ReplaceFileResult::kCannotWrite;
    }
    SyncDirectoryOf(target);
    return ReplaceFileResult::kOk;
}

// contents is cleared first, so any failure leaves it empty; an empty file succeeds with empty
// contents.
bool PlatformReadFile(const std::string& path, std::string* contents) {
    contents->clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        return false;
    }
    *contents = content.str();
    return true;
}
