#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "sim/unit/SimUnit.h"
#include "sim/unit/SimWaker.h"

namespace sim {

// Answers the discovery probe "TANDU?\r\n" with the unit's 131-byte answer, sent back
// to the prober. Binds with address reuse so several simulated units can share the
// discovery port.
class SimUdpResponder {
  public:
    explicit SimUdpResponder(SimUnit& unit);
    ~SimUdpResponder();
    SimUdpResponder(const SimUdpResponder&) = delete;
    SimUdpResponder& operator=(const SimUdpResponder&) = delete;

    bool start(const std::string& address, std::uint16_t port);
    void stop();
    std::uint16_t port() const { return port_; }

  private:
    void run();

    SimUnit& unit_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    SimWaker waker_;
    std::thread thread_;
};

}  // namespace sim
