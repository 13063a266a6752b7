#pragma once

#include <cstddef>
#include <cstdint>

// The fields of a settings stream (documents and clipboard blocks). A stream is a
// cursor and the count of bytes that remain; numbers are little-endian. Every read
// and write moves the cursor and lowers the count by the field's size and returns
// that size, or fails, returning 0 and leaving the stream and the destination as
// they were, when the field does not fit.

struct StreamReader {
    const std::uint8_t* cursor;
    std::size_t remaining;
};

struct StreamWriter {
    std::uint8_t* cursor;
    std::size_t remaining;
};

inline constexpr std::size_t kShortFieldSize = 2;
inline constexpr std::size_t kIntFieldSize = 4;  // plain integers and long values alike
inline constexpr std::size_t kFloatFieldSize = 4;
inline constexpr std::size_t kByteFieldSize = 1;

// A text: a 16-bit signed length, then the characters without a terminator. The
// text is the field's content up to its terminator, at most `capacity` bytes.
std::size_t textFieldSize(const char* text, std::size_t capacity);
std::size_t writeTextField(StreamWriter& stream, const char* text, std::size_t capacity);
// Fails also for a stored length that is negative or not less than `size`; the text
// read is terminated.
std::size_t readTextField(StreamReader& stream, char* dest, std::size_t size);

// A block of `n` bytes as they are. Reading always succeeds: when fewer bytes
// remain, those are copied and the remaining count becomes 0.
std::size_t writeBytesField(StreamWriter& stream, const void* bytes, std::size_t n);
std::size_t readBytesField(StreamReader& stream, void* dest, std::size_t n);

std::size_t writeShortField(StreamWriter& stream, std::int16_t value);
std::size_t readShortField(StreamReader& stream, std::int16_t& value);
std::size_t writeIntField(StreamWriter& stream, std::int32_t value);
std::size_t readIntField(StreamReader& stream, std::int32_t& value);
std::size_t writeFloatField(StreamWriter& stream, float value);
std::size_t readFloatField(StreamReader& stream, float& value);
std::size_t writeByteField(StreamWriter& stream, std::uint8_t value);
std::size_t readByteField(StreamReader& stream, std::uint8_t& value);
