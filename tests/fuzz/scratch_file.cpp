/*
 * Writes each input to one file per name, inside a private directory created on the first call.
 * Later calls with the same name reuse that path. Any failure to create the directory or to write
 * the file aborts the run.
 */
#include "tests/fuzz/scratch_file.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/paths.h"

const std::string& WriteScratchFile(const uint8_t* data, size_t size, const char* name) {
    static PlatformPrivateDir dir;
    static std::map<std::string, std::string> paths;
    if (dir.Path().empty() && !dir.Create("upgrade-fuzz-"))
        std::abort();
    std::string& path = paths[name];
    if (path.empty())
        path = dir.File(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
    return path;
}
