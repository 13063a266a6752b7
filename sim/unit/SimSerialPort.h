#pragma once

#include <memory>
#include <string>

#include "sim/unit/SimSession.h"
#include "sim/unit/SimUnit.h"

namespace sim {

// A simulated unit on a serial line: a pseudo-terminal whose slave side a client opens
// as its port.
class SimSerialPort {
  public:
    explicit SimSerialPort(SimUnit& unit);
    ~SimSerialPort();
    SimSerialPort(const SimSerialPort&) = delete;
    SimSerialPort& operator=(const SimSerialPort&) = delete;

    bool start();
    void stop();
    const std::string& path() const { return path_; }

  private:
    SimUnit& unit_;
    std::string path_;
    // Held open so the line never hangs up between the client's opens.
    int slaveFd_ = -1;
    std::shared_ptr<SimSession> session_;
};

}  // namespace sim
