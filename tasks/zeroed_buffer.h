// The tasks' large buffers (a chunk's slot, a whole image, a flash read back) are taken with a
// check: a box's run reports a missing megabyte as its own failure instead of ending the program.
#pragma once

#include <cstddef>
#include <new>
#include <stdexcept>
#include <vector>

// Makes `buffer` hold `size` zero bytes. Returns true, or false when there is no memory for it
// (the buffer is then left as the allocator left it).
inline bool AllocateZeroed(std::vector<unsigned char>* buffer, size_t size) {
    try {
        buffer->assign(size, 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}
