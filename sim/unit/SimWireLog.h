#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace sim {

// Writes frames as lines "<direction> <hex bytes>" ("recv 40..." or "sent 40..."),
// flushed at once, so a test can read the bytes on the wire while the unit runs.
class SimWireLog {
  public:
    SimWireLog() = default;
    ~SimWireLog();
    SimWireLog(const SimWireLog&) = delete;
    SimWireLog& operator=(const SimWireLog&) = delete;

    // Creates or empties the file; false when it cannot be written.
    bool open(const std::string& path);
    void write(const char* direction, const std::uint8_t* data, std::size_t size);

    static std::string line(const char* direction, const std::uint8_t* data, std::size_t size);

  private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

}  // namespace sim
