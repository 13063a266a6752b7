#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "sim/unit/SimUnit.h"
#include "sim/unit/SimWaker.h"

namespace sim {

// Answers the discovery probe "TANDU?\r\n" with the unit's 131-byte answer, sent back
// to the prober. Binds with address reuse so several simulated units can share the
// discovery port, each on an address of its own, as units on other hosts would.
//
// It joins the port as the server's network hunter does: on every address (0.0.0.0)
// or on 127.0.0.1, where the answers to a prober on this host arrive, it would take
// the units' answers from a hunter already there, so it refuses a port that another
// program holds on either.
class SimUdpResponder {
  public:
    explicit SimUdpResponder(SimUnit& unit);
    ~SimUdpResponder();
    SimUdpResponder(const SimUdpResponder&) = delete;
    SimUdpResponder& operator=(const SimUdpResponder&) = delete;

    bool start(const std::string& address, std::uint16_t port);
    // start, and while another program holds the port, start again every `every` (as
    // the server's network hunter asks for its port at each of its cycles) until the
    // port is free or stop is called; `answering` runs once a start that had to wait
    // has taken the port. False when the first start failed (failure() says why).
    bool startOrWait(const std::string& address, std::uint16_t port,
                     std::chrono::milliseconds every, std::function<void()> answering);
    void stop();
    std::uint16_t port() const { return port_; }
    // Why the last start failed, in words for the user; empty when it did not.
    const std::string& failure() const { return failure_; }
    // Whether a start that failed is asked again (startOrWait on a held port).
    bool waitingForPort() const { return retryThread_.joinable(); }

  private:
    void run();
    void retry(std::string address, std::uint16_t port, std::chrono::milliseconds every,
               std::function<void()> answering);

    SimUnit& unit_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::string failure_;
    bool held_ = false;  // the last start failed because another program holds the port
    SimWaker waker_;
    std::thread thread_;
    std::mutex retryMutex_;
    std::condition_variable retryWake_;
    bool stopping_ = false;
    std::thread retryThread_;
};

}  // namespace sim
