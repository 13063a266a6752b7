#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace sim {

class SimUnit;

// Sends a level report (LVL) for every meter a link asked for, `rate` times a second
// each, on its own thread; waits go through the process clock.
class SimMeters {
  public:
    explicit SimMeters(SimUnit& unit) : unit_(unit) {}
    ~SimMeters();
    SimMeters(const SimMeters&) = delete;
    SimMeters& operator=(const SimMeters&) = delete;

    void start(int rate);
    void stop();
    // One round: a report for each meter asked for; the number sent.
    std::size_t tick();

  private:
    void run(std::chrono::nanoseconds period);

    SimUnit& unit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::uint32_t round_ = 0;
    std::thread thread_;
};

}  // namespace sim
