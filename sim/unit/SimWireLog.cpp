/*
 * Turns frames into lines of hex text and writes them to a file, with a mutex guarding the file
 * handle.
 */
#include "sim/unit/SimWireLog.h"

namespace sim {

SimWireLog::~SimWireLog() {
    if (file_ != nullptr) std::fclose(file_);
}

bool SimWireLog::open(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "we");
    return file_ != nullptr;
}

std::string SimWireLog::line(const char* direction, const std::uint8_t* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = direction;
    text += ' ';
    for (std::size_t i = 0; i < size; ++i) {
        // High half first, so the byte 0x4F becomes "4f".
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
    }
    return text;
}

void SimWireLog::write(const char* direction, const std::uint8_t* data, std::size_t size) {
    // Formatted before the lock is taken, which keeps the locked part short, and written whole so
    // lines from different threads do not mix.
    const std::string text = line(direction, data, size) + "\n";
    std::lock_guard lock(mutex_);
    if (file_ == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
}

}  // namespace sim
