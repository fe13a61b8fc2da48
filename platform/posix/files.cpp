#include "platform/files.h"

// Names are bytes here, passed on as they stand.
std::FILE* PlatformOpenFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

std::filesystem::path PlatformFilePath(const std::string& path) {
    return std::filesystem::path(path);
}
