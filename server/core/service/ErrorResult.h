#pragma once

#include <cstdint>

// The server's error results: 0x80040000 with the code's bits set (1 the operation
// failed, 2 an argument was refused, ...).
constexpr std::int32_t MakeErrorResult(std::uint32_t code) {
    return static_cast<std::int32_t>(0x80040000u | code);
}

// Takes a printf-style trace line and drops it: the server writes no trace output.
[[gnu::format(printf, 1, 2)]] inline void DebugTrace(const char* /*format*/, ...) {}
