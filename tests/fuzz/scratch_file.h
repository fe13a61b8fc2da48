// A file of the fuzz target's own, rewritten with each input, for the parsers that read a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes `size` bytes to the target's scratch file (the same path for the whole run, in a
// private directory under the temporary directory, removed at exit) and returns its path.
const std::string& WriteScratchFile(const uint8_t* data, size_t size,
                                    const char* name = "input.bin");
