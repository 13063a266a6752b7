/*
 * Holds the library's shared values as separate atomics, so each is read and changed without a
 * lock, but two of them read together need not match.
 */
#include "server/core/threads/VTLibrary.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<std::uint16_t> lastError{0};
std::atomic<std::size_t> liveThreads{0};
std::atomic<std::size_t> liveTransports{0};
std::atomic<VTLogSink> logSink{nullptr};

void logToStderr(std::string_view text) {
    // The explicit length is needed because a string_view need not end in a zero.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace

std::uint16_t vtLastError() {
    return lastError.load();
}
void vtSetLastError(std::uint16_t code) {
    lastError.store(code);
}

std::size_t vtLiveThreads() {
    return liveThreads.load();
}
std::size_t vtLiveTransports() {
    return liveTransports.load();
}
void vtThreadCreated() {
    ++liveThreads;
}
void vtThreadDestroyed() {
    --liveThreads;
}
void vtTransportCreated() {
    ++liveTransports;
}
void vtTransportDestroyed() {
    --liveTransports;
}

void vtSetLogSink(VTLogSink sink) {
    logSink.store(sink);
}

void vtLog(std::string_view text) {
    // Loaded once, so a sink reset to nullptr meanwhile cannot slip in between the test and the
    // call.
    VTLogSink sink = logSink.load();
    (sink ? sink : logToStderr)(text);
}
