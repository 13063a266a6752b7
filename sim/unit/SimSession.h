#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/unit/SimFrame.h"
#include "sim/unit/SimUnit.h"
#include "sim/unit/SimWaker.h"

namespace sim {

// One byte-stream link of a simulated unit: a TCP session (login dialogue, then binary
// frames) or a serial line (binary frames and text probes). Runs on its own thread.
//
// Held through a shared pointer: the unit's report sink holds the session for as long
// as a report to it is on its way, so dropping the session meanwhile cannot free it
// under the report; the last holder ends it.
class SimSession : public std::enable_shared_from_this<SimSession> {
  public:
    enum class Kind { kNetwork, kSerial };

    // Takes ownership of `fd`.
    SimSession(SimUnit& unit, int fd, Kind kind);
    ~SimSession();
    SimSession(const SimSession&) = delete;
    SimSession& operator=(const SimSession&) = delete;

    void start();
    void stop();
    // The session ends by itself once it has read and handled everything before the
    // end of its input, as a network session always does.
    void endWithInput() { endWithInput_ = true; }
    bool finished() const { return finished_; }
    void send(const Bytes& bytes);
    void send(const std::string& text);

  private:
    enum class Phase { kUser, kPassword, kText, kBinary };

    void run();
    // The unit's way to this session; it holds the session while it sends.
    SimUnit::LinkSink sink();
    void process();
    bool processLine(const std::string& line);
    void processFrames(bool mixedWithText);
    void perform(const SimAction& action);
    void dropLink();
    // Whether the serial line is set to the unit's own speed; bytes sent at another
    // speed are noise to the unit.
    bool atUnitSpeed() const;

    SimUnit& unit_;
    int fd_;
    Kind kind_;
    Phase phase_;
    std::string user_;
    int failedLogins_ = 0;
    bool afterCr_ = false;
    Bytes pending_;
    int linkId_ = 0;
    SimWaker waker_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> endWithInput_{false};
    std::mutex writeMutex_;
    std::mutex delayMutex_;
    std::condition_variable delayWake_;
};

}  // namespace sim
