// Reading a file whole, and writing one whole in one step: the settings file and dump files.
#pragma once

#include <cstddef>
#include <string>

// Reads the whole file at `path` into *contents. False when it cannot be read (*contents is then
// empty).
bool PlatformReadFile(const std::string& path, std::string* contents);

// Replaces the file at `path` (a symbolic link's target) with `size` bytes of `data`, atomically:
// the bytes go into a new file beside it, which is then renamed over it, so that a failure or
// crash part-way leaves the old file (or no file) as it was. An existing file keeps its mode; a
// read-only one is left alone. Used for the settings file and for dump files.
enum class ReplaceFileResult {
    kOk,
    kCannotCreate,  // the file is read-only, or no file can be created beside it
    kCannotWrite,   // writing, flushing or renaming failed; nothing was changed
};
ReplaceFileResult PlatformReplaceFile(const std::string& path, const void* data, size_t size,
                                      std::string* error = nullptr);
