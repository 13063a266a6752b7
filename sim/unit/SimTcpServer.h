#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/unit/SimSession.h"
#include "sim/unit/SimUnit.h"
#include "sim/unit/SimWaker.h"

namespace sim {

// Accepts TCP connections for a simulated unit; each one gets a session with the
// login dialogue.
class SimTcpServer {
  public:
    explicit SimTcpServer(SimUnit& unit);
    ~SimTcpServer();
    SimTcpServer(const SimTcpServer&) = delete;
    SimTcpServer& operator=(const SimTcpServer&) = delete;

    // Port 0 picks a free port; `port()` tells which.
    bool start(const std::string& address, std::uint16_t port);
    void stop();
    std::uint16_t port() const { return port_; }
    std::size_t sessionCount();
    // Closes every open session (the unit vanishing from the network).
    void dropAll();

  private:
    void run();
    void reap();

    SimUnit& unit_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    SimWaker waker_;
    std::thread thread_;
    std::mutex mutex_;
    std::list<std::shared_ptr<SimSession>> sessions_;
};

}  // namespace sim
