/*
 * Keeps received bytes in one malloc block as a contiguous run from read_ to write_. Append adds
 * at the end and slides the run to the front when the tail is too short; Consume and ReadLine take
 * from the front. There is no locking here, so calls from several threads need a lock of the
 * caller's.
 */
#include "server/core/transport/VTRingBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

CVTRingBuffer::CVTRingBuffer(std::size_t capacity) {
    Create(capacity);
}

CVTRingBuffer::~CVTRingBuffer() {
    std::free(storage_);
}

bool CVTRingBuffer::Create(std::size_t capacity) {
    std::free(storage_);
    storage_ = nullptr;
    capacity_ = 0;
    read_ = write_ = 0;
    if (capacity == 0) return false;
    storage_ = static_cast<std::uint8_t*>(std::malloc(capacity));
    if (storage_ == nullptr) return false;
    capacity_ = capacity;
    return true;
}

bool CVTRingBuffer::GetData(const std::uint8_t** data, std::size_t* length) const {
    if (storage_ == nullptr) {
        if (data != nullptr) *data = nullptr;
        if (length != nullptr) *length = 0;
        return false;
    }
    // Points into the storage itself: Create frees that block and Append may shift the bytes, so
    // use the pointer before either.
    if (data != nullptr) *data = storage_ + read_;
    if (length != nullptr) *length = GetCount();
    return true;
}

bool CVTRingBuffer::Append(const void* data, std::size_t n) {
    if (storage_ == nullptr) return false;
    if (n == 0) return true;
    if (data == nullptr) return false;
    const std::size_t stored = GetCount();
    const std::size_t take = n < capacity_ - stored ? n : capacity_ - stored;
    // With capacity 10, read_ 6 and write_ 9, appending 4 finds 1 byte of tail but 7 free in all:
    // the 3 stored bytes move to the front and write_ ends at 7.
    if (take > capacity_ - write_) {
        // Reclaim the room in front of the stored bytes.
        std::memmove(storage_, storage_ + read_, stored);
        read_ = 0;
        write_ = stored;
    }
    if (take > 0) std::memcpy(storage_ + write_, data, take);
    write_ += take;
    return take == n;
}

bool CVTRingBuffer::Consume(std::size_t n) {
    if (storage_ == nullptr || n > GetCount()) return false;
    read_ += n;
    // An emptied buffer starts again at 0, which gives the next Append the full capacity without a
    // move.
    if (read_ == write_) read_ = write_ = 0;
    return true;
}

void CVTRingBuffer::Reset() {
    read_ = write_ = 0;
}

const std::uint8_t* CVTRingBuffer::Find(const char* text, std::size_t length) const {
    if (storage_ == nullptr || text == nullptr) return nullptr;
    if (length == 0) length = std::strlen(text);
    const std::size_t count = GetCount();
    if (length == 0 || length > count) return nullptr;
    const std::uint8_t* begin = storage_ + read_;
    for (std::size_t i = 0; i + length <= count; ++i) {
        if (begin[i] == static_cast<std::uint8_t>(text[0]) &&
            std::memcmp(begin + i, text, length) == 0) {
            return begin + i;
        }
    }
    return nullptr;
}

std::size_t CVTRingBuffer::OffsetOf(const std::uint8_t* pointer) const {
    // Null gives 0, the same as a match on the first byte, so check the result of Find first.
    if (storage_ == nullptr || pointer == nullptr) return 0;
    return static_cast<std::size_t>(pointer - (storage_ + read_));
}

bool CVTRingBuffer::ReadLine(char* destination, std::size_t maximum) {
    if (storage_ == nullptr || destination == nullptr) return false;
    const std::size_t count = GetCount();
    const std::uint8_t* begin = storage_ + read_;
    const std::size_t limit = count < maximum ? count : maximum;
    std::size_t end = 0;
    while (end < limit && begin[end] != '\r' && begin[end] != '\n') ++end;
    // Nothing is consumed, so the call can be repeated once more bytes are stored.
    if (end == limit) return false;
    std::memcpy(destination, begin, end);
    destination[end] = '\0';
    std::size_t used = end + 1;
    // Only a different second character belongs to the same line end: CR LF is taken whole, while
    // LF LF leaves the second LF as an empty line.
    if (used < count && (begin[used] == '\r' || begin[used] == '\n') && begin[used] != begin[end]) {
        ++used;
    }
    Consume(used);
    return true;
}
