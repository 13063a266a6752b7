#pragma once

#include <cstddef>
#include <cstdint>

// Collects the bytes a transport's reader delivers until the protocol parser has taken
// whole packets or lines out of them. The stored bytes always lie contiguously between
// the read and the write position, so a parser can look at them in place.
class CVTRingBuffer {
  public:
    CVTRingBuffer() = default;
    explicit CVTRingBuffer(std::size_t capacity);
    virtual ~CVTRingBuffer();

    CVTRingBuffer(const CVTRingBuffer&) = delete;
    CVTRingBuffer& operator=(const CVTRingBuffer&) = delete;

    bool Create(std::size_t capacity);
    bool GetData(const std::uint8_t** data, std::size_t* length) const;
    // Stores what fits; true only when all `n` bytes were stored.
    bool Append(const void* data, std::size_t n);
    bool Consume(std::size_t n);
    void Reset();
    std::size_t GetCount() const { return write_ - read_; }
    std::size_t GetCapacity() const { return capacity_; }

    // First occurrence of `text` lying wholly within the stored bytes; `length` 0 means
    // the text's own length.
    const std::uint8_t* Find(const char* text, std::size_t length = 0) const;
    std::size_t OffsetOf(const std::uint8_t* pointer) const;

    // Takes one line (ended by CR, LF, CR LF or LF CR) into `destination` with a NUL.
    // The line end must lie within the first `maximum` bytes, else nothing is taken.
    bool ReadLine(char* destination, std::size_t maximum);

  private:
    std::uint8_t* storage_ = nullptr;
    std::size_t read_ = 0;
    std::size_t write_ = 0;
    std::size_t capacity_ = 0;
};
