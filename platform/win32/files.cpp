#include "platform/files.h"

#include "platform/win32/wide.h"

// The wide functions take every name; the narrow ones only what the ANSI code page spells.
std::FILE* PlatformOpenFile(const std::string& path, const char* mode) {
    return _wfopen(Widen(path).c_str(), Widen(mode).c_str());
}

std::filesystem::path PlatformFilePath(const std::string& path) {
    return std::filesystem::path(Widen(path));
}
