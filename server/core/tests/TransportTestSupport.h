/*
 * Gives transport tests a listener that records what a transport reports, and helpers for IPv4
 * socket addresses. The callbacks write their records under the lock and then signal a change,
 * because reports can come from another thread. The accessors return copies made under the same
 * lock, and the wait methods look at the records through those accessors.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/core/transport/VTComm.h"
#include "server/core/tests/WaitableRecord.h"

namespace transport_test {

using Status = std::pair<int, int>;

// Records what a transport reports. Waits are bounded in real time: they wait for
// another thread's report, they do not stand in for protocol time.
class RecordingListener : public CVTCommCallback, public WaitableRecord {
  public:
    // How many of the offered bytes to consume; default all.
    std::function<int(const std::string& offered)> consume;

    int OnData(CVTComm* comm, const std::uint8_t* data, int length) override {
        return OnReceive(comm, data, length);
    }
    int OnReceive(CVTComm*, const std::uint8_t* data, int length) override {
        const std::string offered(reinterpret_cast<const char*>(data),
                                  static_cast<std::size_t>(length));
        // The hook runs before the lock is taken, so it may itself call the accessors, which lock
        // mutex_.
        const int taken = consume ? consume(offered) : length;
        std::lock_guard lock(mutex_);
        deliveries_.push_back(offered);
        // If the hook takes 3 of "abcdef", deliveries_ gets all six bytes but received_ grows by
        // "abc" only. A negative result adds nothing here, yet goes back to the transport
        // unchanged.
        received_ += offered.substr(0, static_cast<std::size_t>(std::max(0, taken)));
        changed_.notify_all();
        return taken;
    }
    void OnError(CVTComm*, int code) override {
        std::lock_guard lock(mutex_);
        errors_.push_back(code);
        changed_.notify_all();
    }
    void OnStatus(CVTComm*, int state, int code) override {
        std::lock_guard lock(mutex_);
        statuses_.emplace_back(state, code);
        changed_.notify_all();
    }

    std::vector<Status> statuses() {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    std::vector<std::string> deliveries() {
        std::lock_guard lock(mutex_);
        return deliveries_;
    }
    std::string received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::vector<int> errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }
    void clearStatuses() {
        std::lock_guard lock(mutex_);
        statuses_.clear();
    }
    bool waitReceived(const std::string& text) {
        // Waits for the length and compares afterwards, so wrong or surplus bytes fail without
        // using up the whole wait.
        return waitFor([&] { return received().size() >= text.size(); }) && received() == text;
    }
    bool waitStatus(Status status) {
        // A status recorded before this call matches too; call clearStatuses first to wait for a
        // fresh one.
        return waitFor([&] {
            for (const auto& seen : statuses()) {
                if (seen == status) return true;
            }
            return false;
        });
    }

  private:
    std::vector<Status> statuses_;
    std::vector<std::string> deliveries_;
    std::vector<int> errors_;
    std::string received_;
};

inline sockaddr_in loopback(std::uint16_t port, const char* address = "127.0.0.1") {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &where.sin_addr);
    return where;
}

// Tells which port the kernel picked for a socket bound to port 0, in host byte order.
inline std::uint16_t portOf(int fd) {
    sockaddr_in where{};
    socklen_t length = sizeof where;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
    return ntohs(where.sin_port);
}

}  // namespace transport_test
