#pragma once
// A page-aligned block of pixel memory with one owner.
//
// Slides keep their pixels in one of these: the CPU renderer reads them in
// place, row by row, and the buffer stays unchanged and alive for as long as
// its owner. Move-only; the
// memory is freed with the object. Any thread may allocate and free.

#include <cstddef>
#include <cstdint>

class PWPixelBuffer {
public:
    PWPixelBuffer() = default;
    ~PWPixelBuffer();
    PWPixelBuffer(PWPixelBuffer &&other) noexcept;
    PWPixelBuffer &operator=(PWPixelBuffer &&other) noexcept;
    PWPixelBuffer(const PWPixelBuffer &) = delete;
    PWPixelBuffer &operator=(const PWPixelBuffer &) = delete;

    // A buffer of `bytes` bytes (more than 0), its start on a page boundary
    // and its contents undefined. An empty buffer when memory cannot be had.
    static PWPixelBuffer allocate(size_t bytes);

    uint8_t *data() { return data_; }
    const uint8_t *data() const { return data_; }
    size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    PWPixelBuffer(uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
};
