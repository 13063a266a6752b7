/*
 * Reads and writes the fields of a byte stream through a cursor and a remaining count that move
 * together. The number fields share putLittle and getLittle, which fix the byte order whatever the
 * machine's own; text and raw blocks are copied directly. Nothing in the stream marks a field's
 * type, so a reader must ask for the fields in the order they were written.
 */
#include "server/core/text/StreamFields.h"

#include <bit>
#include <cstring>

namespace {

std::size_t putLittle(StreamWriter& stream, std::uint32_t value, std::size_t size) {
    if (stream.remaining < size) return 0;
    // The lowest byte goes first: 0x1234 in two bytes is stored as 34 12.
    for (std::size_t i = 0; i < size; ++i)
        stream.cursor[i] = static_cast<std::uint8_t>(value >> (8 * i));
    stream.cursor += size;
    stream.remaining -= size;
    return size;
}

std::size_t getLittle(StreamReader& stream, std::uint32_t& value, std::size_t size) {
    if (stream.remaining < size) return 0;
    value = 0;
    // Runs from the last byte down to the first, so the highest byte is shifted furthest: 34 12
    // gives 0x12, then 0x1234.
    for (std::size_t i = size; i-- > 0;) value = (value << 8) | stream.cursor[i];
    stream.cursor += size;
    stream.remaining -= size;
    return size;
}

}  // namespace

std::size_t textFieldSize(const char* text, std::size_t capacity) {
    // The 2 is the length prefix, which a null or empty text still takes. strnlen stops at
    // capacity, so a full field without a terminator is not read past its end.
    return (text != nullptr ? ::strnlen(text, capacity) : 0) + 2;
}

std::size_t writeTextField(StreamWriter& stream, const char* text, std::size_t capacity) {
    const std::size_t length = textFieldSize(text, capacity) - 2;
    // The length travels as a signed 16-bit number.
    if (length > 0x7FFF || stream.remaining < length + 2) return 0;
    // Room for prefix and characters was checked together above, so this write cannot fail and no
    // prefix is left without its text.
    putLittle(stream, static_cast<std::uint32_t>(length), 2);
    if (length > 0) std::memcpy(stream.cursor, text, length);
    stream.cursor += length;
    stream.remaining -= length;
    return length + 2;
}

std::size_t readTextField(StreamReader& stream, char* dest, std::size_t size) {
    if (stream.remaining < 2 || dest == nullptr) return 0;
    // The cast restores the sign: bytes FF FF make 65535, which becomes -1 and is refused below.
    const auto length = static_cast<std::int16_t>(stream.cursor[0] | (stream.cursor[1] << 8));
    if (length < 0) return 0;
    const auto count = static_cast<std::size_t>(length);
    // A count equal to size is refused too, because the terminator needs one more byte. The
    // subtraction cannot wrap, since at least 2 bytes are known to remain.
    if (count >= size || count > stream.remaining - 2) return 0;
    if (count > 0) std::memcpy(dest, stream.cursor + 2, count);
    dest[count] = '\0';
    stream.cursor += count + 2;
    stream.remaining -= count + 2;
    return count + 2;
}

std::size_t writeBytesField(StreamWriter& stream, const void* bytes, std::size_t n) {
    if (stream.remaining < n) return 0;
    if (n > 0) std::memcpy(stream.cursor, bytes, n);
    stream.cursor += n;
    stream.remaining -= n;
    return n;
}

std::size_t readBytesField(StreamReader& stream, void* dest, std::size_t n) {
    const std::size_t count = n < stream.remaining ? n : stream.remaining;
    if (count > 0) std::memcpy(dest, stream.cursor, count);
    stream.cursor += count;
    stream.remaining -= count;
    // The result is the size asked for, not the bytes copied; after a short read the end of dest
    // keeps its earlier content.
    return n;
}

std::size_t writeShortField(StreamWriter& stream, std::int16_t value) {
    // Going through the unsigned type keeps the 16-bit pattern: -2 is written as FE FF.
    return putLittle(stream, static_cast<std::uint16_t>(value), kShortFieldSize);
}

std::size_t readShortField(StreamReader& stream, std::int16_t& value) {
    std::uint32_t raw = 0;
    if (getLittle(stream, raw, kShortFieldSize) == 0) return 0;
    value = static_cast<std::int16_t>(raw);
    return kShortFieldSize;
}

std::size_t writeIntField(StreamWriter& stream, std::int32_t value) {
    return putLittle(stream, static_cast<std::uint32_t>(value), kIntFieldSize);
}

std::size_t readIntField(StreamReader& stream, std::int32_t& value) {
    std::uint32_t raw = 0;
    if (getLittle(stream, raw, kIntFieldSize) == 0) return 0;
    value = static_cast<std::int32_t>(raw);
    return kIntFieldSize;
}

std::size_t writeFloatField(StreamWriter& stream, float value) {
    // The float's bits travel unchanged as an integer, so the value is not rounded or converted.
    return putLittle(stream, std::bit_cast<std::uint32_t>(value), kFloatFieldSize);
}

std::size_t readFloatField(StreamReader& stream, float& value) {
    std::uint32_t raw = 0;
    if (getLittle(stream, raw, kFloatFieldSize) == 0) return 0;
    value = std::bit_cast<float>(raw);
    return kFloatFieldSize;
}

std::size_t writeByteField(StreamWriter& stream, std::uint8_t value) {
    return putLittle(stream, value, kByteFieldSize);
}

std::size_t readByteField(StreamReader& stream, std::uint8_t& value) {
    std::uint32_t raw = 0;
    if (getLittle(stream, raw, kByteFieldSize) == 0) return 0;
    value = static_cast<std::uint8_t>(raw);
    return kByteFieldSize;
}
