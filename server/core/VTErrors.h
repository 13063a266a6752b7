#pragma once

#include <cstdint>

// Codes of the library's last error (see VTLibrary.h). Only the codes the thread and
// queue classes raise live here so far; the transport and stream codes join them
// with their error texts.
inline constexpr std::uint16_t kVTErrorNone = 0;
inline constexpr std::uint16_t kVTErrorMemoryLeak = 1014;        // "Memory Leak Detected"
inline constexpr std::uint16_t kVTErrorMultiThreadQueue = 1049;  // "MultiThread Queue Error"
