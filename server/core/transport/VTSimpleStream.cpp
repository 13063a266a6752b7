/*
 * Stores bytes in one contiguous buffer and moves through it with two cursors, position_ for bytes
 * and bitPosition_ for bits. Typed writes funnel into WriteBytes, which has growTo extend the
 * zero-filled size before it copies; typed reads funnel into readRaw, which checks what remains
 * first. Byte reads and writes leave the bit cursor alone, so code that mixes both kinds must line
 * them up with SeekBits or AlignBits. The owned_ flag decides whether the buffer may be
 * reallocated and freed or is only borrowed.
 */
#include "server/core/transport/VTSimpleStream.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "server/core/threads/VTErrors.h"
#include "server/core/threads/VTLibrary.h"

namespace {

constexpr std::size_t kGrowthStep = 1024;
constexpr std::size_t kFileChunk = 10240;

}  // namespace

CVTSimpleStream::CVTSimpleStream(void* buffer, std::size_t size) {
    Attach(buffer, size);
}

// The copy has its own heap buffer even when the source borrows one, and starts at position 0:
// cursors are not copied.
CVTSimpleStream::CVTSimpleStream(const CVTSimpleStream& other) {
    other.CopyTo(*this);
}

CVTSimpleStream& CVTSimpleStream::operator=(const CVTSimpleStream& other) {
    if (this != &other) other.CopyTo(*this);
    return *this;
}

CVTSimpleStream::~CVTSimpleStream() {
    Release();
}

// Returns false so that callers can record and leave in one statement. A later success does not
// clear the code, so it tells something only right after a failure.
bool CVTSimpleStream::fail(std::uint16_t code) {
    lastError_ = code;
    vtSetLastError(code);
    return false;
}

void CVTSimpleStream::Attach(void* buffer, std::size_t size) {
    Release();
    buffer_ = static_cast<std::uint8_t*>(buffer);
    // The pointer may later go to realloc and free, so with size 0 it must be null or come from
    // malloc.
    if (size == 0) {
        // An empty caller buffer can only be written by growing it, so the stream
        // takes it over as a heap buffer.
        owned_ = true;
        capacity_ = 0;
    } else {
        owned_ = false;
        size_ = size;
        capacity_ = size;
    }
}

// From here on Release frees the pointer with std::free, so it must come from the malloc family.
void CVTSimpleStream::Adopt(void* buffer, std::size_t size) {
    Release();
    buffer_ = static_cast<std::uint8_t*>(buffer);
    owned_ = true;
    size_ = size;
    capacity_ = size;
}

void CVTSimpleStream::TakeOwnership() {
    // A null or empty borrowed buffer stays borrowed. The capacity is set to the current size,
    // which DropFront or EndBits may have made smaller than the block.
    if (!owned_ && buffer_ != nullptr && size_ > 0) {
        owned_ = true;
        capacity_ = size_;
    }
}

void CVTSimpleStream::Release() {
    if (owned_) std::free(buffer_);
    buffer_ = nullptr;
    size_ = capacity_ = position_ = bitPosition_ = 0;
    // An empty stream counts as owner, which lets the next write allocate; freeing its null buffer
    // does nothing.
    owned_ = true;
}

// Unlike Release this frees nothing. The stream ends up empty and can be written again, starting a
// new buffer.
void* CVTSimpleStream::Detach() {
    void* buffer = buffer_;
    buffer_ = nullptr;
    size_ = capacity_ = position_ = bitPosition_ = 0;
    owned_ = true;
    return buffer;
}

bool CVTSimpleStream::Assign(const void* data, std::size_t n) {
    if (data == nullptr) return fail(kVTErrorInvalidSource);
    // The copy is made before Release, so data may point into this stream's own buffer, and a
    // failed allocation leaves the old content in place. Asking for at least 1 byte keeps a null
    // result meaning failure.
    auto* fresh = static_cast<std::uint8_t*>(std::malloc(n > 0 ? n : 1));
    if (fresh == nullptr) return fail(kVTErrorWriteTooFar);
    if (n > 0) std::memcpy(fresh, data, n);
    Release();
    buffer_ = fresh;
    size_ = capacity_ = n;
    return true;
}

bool CVTSimpleStream::CopyTo(CVTSimpleStream& other) const {
    if (&other == this) return true;
    other.position_ = 0;
    // Assign rejects a null source, which is what an empty stream may hold.
    if (size_ == 0) return other.Empty();
    return other.Assign(buffer_, size_);
}

// Copies the whole content whatever the position, and does not move it.
bool CVTSimpleStream::CopyOut(void* destination, std::size_t room) {
    if (destination == nullptr || room < size_) return fail(kVTErrorInvalidDestination);
    if (size_ > 0) std::memcpy(destination, buffer_, size_);
    return true;
}

bool CVTSimpleStream::Empty() {
    Release();
    return true;
}

// Both cursors keep pointing at the same data: after dropping 4 bytes, position 10 becomes 6 and
// bit position 80 becomes 48. A cursor inside the dropped part goes to 0. Dropping everything
// releases the buffer, and an empty stream returns false without recording a code.
bool CVTSimpleStream::DropFront(std::size_t n) {
    if (size_ == 0) return false;
    if (n >= size_) return Empty();
    std::memmove(buffer_, buffer_ + n, size_ - n);
    size_ -= n;
    position_ = position_ > n ? position_ - n : 0;
    bitPosition_ = bitPosition_ > n * 8 ? bitPosition_ - n * 8 : 0;
    return true;
}

bool CVTSimpleStream::growTo(std::size_t needed) {
    if (needed <= size_) return true;
    // A borrowed buffer can still regain size up to its capacity after DropFront or EndBits has
    // shortened it.
    if (!owned_ && needed > capacity_) return fail(kVTErrorWriteTooFar);
    // An owned buffer always keeps room above its size: capacity is the next multiple
    // of the step strictly above what is needed.
    if (owned_ && (needed >= capacity_ || buffer_ == nullptr)) {
        // For example, 1000 needed bytes give a capacity of 1024, and 1024 give 2048.
        const std::size_t capacity = (needed / kGrowthStep + 1) * kGrowthStep;
        auto* grown = static_cast<std::uint8_t*>(std::realloc(buffer_, capacity));
        // A failed realloc leaves the old block valid, so buffer_ is replaced only after this
        // check.
        if (grown == nullptr) return fail(kVTErrorWriteTooFar);
        if (buffer_ != nullptr) reallocated_ = true;
        buffer_ = grown;
        capacity_ = capacity;
    }
    // WriteBits relies on these zeros, since it only ever sets bits.
    std::memset(buffer_ + size_, 0, needed - size_);
    size_ = needed;
    return true;
}

bool CVTSimpleStream::reserveWrite(std::size_t n) {
    // Without this check position_ + n could wrap round to a small number and pass growTo as
    // already present.
    if (n > SIZE_MAX - position_) return fail(kVTErrorWriteTooFar);
    return growTo(position_ + n);
}

// This raises the size, not just the capacity: at position 4 of 6 bytes, room for 10 makes the
// size 14, with zeros in the new part. The position stays.
bool CVTSimpleStream::EnsureRoom(std::size_t n) {
    return reserveWrite(n);
}

bool CVTSimpleStream::WriteBytes(const void* data, std::size_t n) {
    if (data == nullptr) return fail(kVTErrorInvalidSource);
    if (n == 0) return true;
    // Bytes of this stream itself (WriteStream(*this)) must survive the growth below,
    // which may move the buffer: keep their offset, not their address.
    const auto* source = static_cast<const std::uint8_t*>(data);
    // std::less_equal and std::less give a defined order even for pointers into unrelated blocks,
    // which the plain operators do not promise.
    const bool own = buffer_ != nullptr && std::less_equal<>()(buffer_, source) &&
                     std::less<>()(source, buffer_ + capacity_);
    const std::size_t ownOffset = own ? static_cast<std::size_t>(source - buffer_) : 0;
    if (!reserveWrite(n)) return false;
    if (own) source = buffer_ + ownOffset;
    // Overwrites what lies at the position and extends the stream only past its end. The source
    // may overlap the target when it is this stream's own data, hence memmove.
    std::memmove(buffer_ + position_, source, n);
    position_ += n;
    return true;
}

bool CVTSimpleStream::WriteByte(std::uint8_t value) {
    return WriteBytes(&value, 1);
}

// Shifting makes the high byte come first on any host: 0x1234 is stored as 12 34.
bool CVTSimpleStream::WriteShort(std::uint16_t value) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value)};
    return WriteBytes(bytes, sizeof bytes);
}

bool CVTSimpleStream::WriteLong(std::uint32_t value) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    return WriteBytes(bytes, sizeof bytes);
}

bool CVTSimpleStream::WriteInt(std::int32_t value) {
    return WriteLong(static_cast<std::uint32_t>(value));
}

// The bytes are stored in the host's memory order, not swapped as the integers are; ReadFloat
// takes them back the same way.
bool CVTSimpleStream::WriteFloat(float value) {
    return WriteBytes(&value, sizeof value);
}

bool CVTSimpleStream::WriteDouble(double value) {
    return WriteBytes(&value, sizeof value);
}

// Neither a count nor a terminator is written, so the reader must know the length by other means.
bool CVTSimpleStream::WriteText(const char* text) {
    if (text == nullptr) return fail(kVTErrorInvalidSource);
    return WriteBytes(text, std::strlen(text));
}

bool CVTSimpleStream::WriteString(const char* text) {
    if (text == nullptr) return fail(kVTErrorInvalidSource);
    const std::size_t length = std::strlen(text);
    // The count field holds 16 bits; a longer text could not be read back.
    if (length > 0xFFFF) return fail(kVTErrorInvalidParams);
    const std::size_t start = position_;
    // Reserving count and text together means a lack of room is found before the count is written.
    // "hi" becomes 00 02 68 69.
    if (!reserveWrite(2 + length)) return false;
    WriteShort(static_cast<std::uint16_t>(length));
    if (length > 0 && !WriteBytes(text, length)) {
        position_ = start;
        return false;
    }
    return true;
}

bool CVTSimpleStream::WriteStream(const CVTSimpleStream& other) {
    // An empty stream may have a null buffer, which WriteBytes would refuse.
    if (other.size_ == 0) return true;
    return WriteBytes(other.buffer_, other.size_);
}

// Stores the low n bits of value, highest first. Writing 5 in 3 bits at bit 6 needs (6 + 3 + 7) /
// 8 = 2 bytes: it sets bit 6, leaves bit 7, sets bit 8, and ends with bit position 9 and position
// 1. Zero bits are skipped, so a one already stored there stays.
bool CVTSimpleStream::WriteBits(std::uint32_t value, unsigned n) {
    if (n > 32) return fail(kVTErrorInvalidParams);
    if (n == 0) return true;
    const std::size_t endByte = (bitPosition_ + n + 7) / 8;
    if (!growTo(endByte)) return false;
    for (unsigned i = 0; i < n; ++i) {
        if ((value >> (n - 1 - i)) & 1U) {
            const std::size_t bit = bitPosition_ + i;
            buffer_[bit / 8] |= static_cast<std::uint8_t>(0x80U >> (bit % 8));
        }
    }
    bitPosition_ += n;
    position_ = bitPosition_ / 8;
    return true;
}

// After 11 bits the byte cursor is at 1; this moves it to 2 and the bit cursor to 16. When the bit
// cursor is already on a byte boundary, the byte cursor decides and the bit cursor is set to match
// it.
bool CVTSimpleStream::AlignBits() {
    std::size_t position = position_;
    if (bitPosition_ % 8 != 0) {
        position = bitPosition_ / 8 + 1;
        if (!growTo(position)) return false;
    }
    position_ = position;
    bitPosition_ = position_ * 8;
    return true;
}

bool CVTSimpleStream::readRaw(void* destination, std::size_t n) {
    // Checking before copying keeps the position unchanged when too little is left.
    if (Remaining() < n) return fail(kVTErrorReadTooFar);
    if (n > 0) std::memcpy(destination, buffer_ + position_, n);
    position_ += n;
    return true;
}

bool CVTSimpleStream::ReadByte(std::uint8_t& value) {
    return readRaw(&value, 1);
}

bool CVTSimpleStream::ReadShort(std::uint16_t& value) {
    std::uint8_t bytes[2];
    if (!readRaw(bytes, sizeof bytes)) return false;
    value = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
    return true;
}

bool CVTSimpleStream::ReadLong(std::uint32_t& value) {
    std::uint8_t bytes[4];
    if (!readRaw(bytes, sizeof bytes)) return false;
    // Each byte is widened first, because shifting a promoted int by 24 would reach the sign bit
    // for values from 0x80.
    value = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
            (std::uint32_t{bytes[2]} << 8) | bytes[3];
    return true;
}

bool CVTSimpleStream::ReadInt(std::int32_t& value) {
    std::uint32_t raw = 0;
    if (!ReadLong(raw)) return false;
    value = static_cast<std::int32_t>(raw);
    return true;
}

bool CVTSimpleStream::ReadFloat(float& value) {
    return readRaw(&value, sizeof value);
}

bool CVTSimpleStream::ReadDouble(double& value) {
    return readRaw(&value, sizeof value);
}

bool CVTSimpleStream::ReadString(char* destination, std::size_t maximum) {
    if (destination == nullptr) return fail(kVTErrorInvalidDestination);
    std::uint16_t count = 0;
    if (!ReadShort(count)) return false;
    // A count larger than what is left is cut down rather than refused.
    const std::size_t present = count < Remaining() ? count : Remaining();
    if (maximum > 0) {
        // Room for the terminator always stays.
        const std::size_t copy = present < maximum - 1 ? present : maximum - 1;
        std::memcpy(destination, buffer_ + position_, copy);
        destination[copy] = '\0';
    }
    // Moves past the whole text even if only part was copied: with count 10, 6 bytes left and a
    // maximum of 4, three characters and the terminator are stored and the position advances by 6.
    position_ += present;
    return true;
}

// Takes what is there, up to maximum. At the end of the data it returns 0 without recording a
// code.
std::size_t CVTSimpleStream::ReadBytes(void* destination, std::size_t maximum) {
    if (destination == nullptr) {
        fail(kVTErrorInvalidDestination);
        return 0;
    }
    if (buffer_ == nullptr) {
        fail(kVTErrorInvalidSource);
        return 0;
    }
    const std::size_t copy = maximum < Remaining() ? maximum : Remaining();
    readRaw(destination, copy);
    return copy;
}

bool CVTSimpleStream::ReadExact(void* destination, std::size_t n) {
    if (destination == nullptr || Remaining() < n) return fail(kVTErrorInvalidDestination);
    return readRaw(destination, n);
}

// Reads highest bit first, mirroring WriteBits, but moves only the bit cursor; position_ stays.
// The value is untouched on failure.
bool CVTSimpleStream::ReadBits(std::uint32_t& value, unsigned n) {
    if (n > 32) return fail(kVTErrorInvalidParams);
    if ((bitPosition_ + n + 7) / 8 > size_) return fail(kVTErrorReadTooFar);
    std::uint32_t result = 0;
    for (unsigned i = 0; i < n; ++i) {
        const std::size_t bit = bitPosition_ + i;
        result = (result << 1) | ((buffer_[bit / 8] >> (7 - bit % 8)) & 1U);
    }
    value = result;
    bitPosition_ += n;
    return true;
}

bool CVTSimpleStream::Seek(std::size_t position) {
    // The end itself is a valid position, where the next write appends.
    if (position > size_) return fail(kVTErrorSeekTooFar);
    position_ = position;
    return true;
}

bool CVTSimpleStream::SeekRelative(std::ptrdiff_t offset) {
    const auto target = static_cast<std::ptrdiff_t>(position_) + offset;
    if (target < 0 || static_cast<std::size_t>(target) > size_) return fail(kVTErrorSeekTooFar);
    position_ = static_cast<std::size_t>(target);
    return true;
}

bool CVTSimpleStream::SeekBits(std::size_t bits) {
    if (bits > size_ * 8) return fail(kVTErrorSeekTooFar);
    bitPosition_ = bits;
    position_ = bits / 8;
    return true;
}

void CVTSimpleStream::Skip(std::size_t n) {
    position_ = n < Remaining() ? position_ + n : size_;
}

// Makes the size just cover the bits up to the bit cursor, so 11 bits give 2 bytes. This may cut
// off later bytes, or extend with zeros, but only within the present capacity, as nothing is
// allocated.
void CVTSimpleStream::EndBits() {
    std::size_t size = (bitPosition_ + 7) / 8;
    const std::size_t room = buffer_ == nullptr ? 0 : capacity_;
    if (size > room) size = room;
    if (size > size_) std::memset(buffer_ + size_, 0, size - size_);
    size_ = size;
    if (position_ > size_) position_ = size_;
}

// Both ends are included, so 0 and 3 add four bytes. An index outside the data, or first above
// last, gives 0.
std::uint32_t CVTSimpleStream::Checksum(std::size_t first, std::size_t last) const {
    if (first >= size_ || last >= size_) return 0;
    std::uint32_t sum = 0;
    for (std::size_t i = first; i <= last; ++i) sum += buffer_[i];
    return sum;
}

bool CVTSimpleStream::SaveToFile(const std::string& path) {
    ::unlink(path.c_str());
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         &std::fclose);
    if (!file) return fail(kVTErrorCannotOpenFile);
    // The whole stream is saved, not just the rest, and the position ends up at its end.
    Rewind();
    while (position_ < size_) {
        const std::size_t chunk = Remaining() < kFileChunk ? Remaining() : kFileChunk;
        if (std::fwrite(buffer_ + position_, 1, chunk, file.get()) != chunk) {
            return fail(kVTErrorFileWrite);
        }
        position_ += chunk;
    }
    // Buffered data may fail to reach the file only now, and the result of the closing fclose is
    // discarded.
    if (std::fflush(file.get()) != 0) return fail(kVTErrorFileWrite);
    return true;
}

// The content goes in at the current position and earlier data is not cleared; call Empty first to
// replace it.
bool CVTSimpleStream::LoadFromFile(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) return fail(kVTErrorCannotOpenFile);
    std::uint8_t chunk[kFileChunk];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        if (got > 0 && !WriteBytes(chunk, got)) return false;
        // A short read means end of file or an error, and ferror tells which. A file of exactly
        // 20480 bytes takes a third read that returns 0.
        if (got < sizeof chunk) return std::ferror(file.get()) == 0 || fail(kVTErrorFileRead);
    }
}

std::size_t VTApplyBackspaces(char* text) {
    if (text == nullptr) return 0;
    const std::size_t length = std::strlen(text);
    std::size_t out = 0;
    for (std::size_t in = 0; in < length; ++in) {
        if (text[in] == '\b') {
            if (out > 0) --out;
        } else {
            // The write index never passes the read index, so editing in place is sound: "ab",
            // backspace, "c" becomes "ac" and 4 is returned.
            text[out++] = text[in];
        }
    }
    text[out] = '\0';
    return length;
}
