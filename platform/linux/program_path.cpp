// The program's own path, as Linux gives it: the link /proc/self/exe.
#include <unistd.h>

#include <vector>

#include "platform/paths.h"

std::string PlatformProgramPath() {
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) {
        return std::string();
    }
    return std::string(buffer.data(), static_cast<size_t>(n));
}
