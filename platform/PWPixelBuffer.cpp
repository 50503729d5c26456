/*
 * Owns one aligned heap block, passing it on by move and freeing it once.
 */
#include "PWPixelBuffer.h"

#include <cstdlib>
#include <unistd.h>
#include <utility>

PWPixelBuffer::~PWPixelBuffer() { free(data_); }

PWPixelBuffer::PWPixelBuffer(PWPixelBuffer &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PWPixelBuffer &PWPixelBuffer::operator=(PWPixelBuffer &&other) noexcept {
    // Moving onto itself would otherwise free the block and keep the dangling pointer.
    if (this != &other) {
        free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

PWPixelBuffer PWPixelBuffer::allocate(size_t bytes) {
    if (bytes == 0) return {};
    long page = sysconf(_SC_PAGESIZE);
    void *memory = nullptr;
    // Falls back to 4096 when sysconf reports no page size; free() accepts this memory.
    if (posix_memalign(&memory, page > 0 ? size_t(page) : 4096, bytes) != 0) return {};
    return PWPixelBuffer(static_cast<uint8_t *>(memory), bytes);
}
