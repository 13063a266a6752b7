/*
 * Gives the hunter tests a locator that scans only on demand, together with the small helpers they
 * need: addresses, free ports and a bounded wait. A test changes the fixture's settings first and
 * then calls start(), which hands them to a new locator and routes its found-unit reports into a
 * recorder. The recorder may be filled from another thread and read by the test.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/core/locator/HunterSettings.h"
#include "server/core/locator/TANDULocator.h"
#include "server/core/tests/WaitableRecord.h"

namespace hunter_test {

// Stays in network byte order, as inet_pton() stores it: the bytes in memory are those of the
// dotted text from left to right. Compare it with other such values, not with numbers in host
// order.
inline std::uint32_t ip(const char* dotted) {
    in_addr address{};
    ::inet_pton(AF_INET, dotted, &address);
    return address.s_addr;
}

// A port that was free a moment ago (UDP or TCP).
inline std::uint16_t freePort(int type) {
    const int fd = ::socket(AF_INET, type, 0);
    // The port is left at 0, which makes the system pick a free one; getsockname() then tells
    // which.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    ::close(fd);
    return ntohs(local.sin_port);
}

// Waits in real time, bounded, for another thread's work.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so even a limit of zero gives it one chance.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The AsyncFoundNetworkUnit reports the locator lets out.
class FoundRecorder : public WaitableRecord {
  public:
    void record(const std::string& address, int type) {
        std::lock_guard lock(mutex_);
        found_.emplace_back(address, type);
        changed_.notify_all();
    }
    // Returns a copy made under the lock, so the test can look through it while reports still come
    // in.
    std::vector<std::pair<std::string, int>> found() {
        std::lock_guard lock(mutex_);
        return found_;
    }

  private:
    std::vector<std::pair<std::string, int>> found_;
};

// A settings store of its own and a locator whose hunters scan only when told to.
class HunterFixture {
  public:
    HunterFixture() {
        // mkdtemp() writes the final name over the X characters, so the pattern has to be a string
        // that can be changed.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vantorel-hunter-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        ::setenv("VANTOREL_HOME", folder_.c_str(), 1);
        // With threads and all three hunters off, a test turns on just what it needs before
        // start().
        settings.runThreads = false;
        settings.serial.enabled = false;
        settings.network.enabled = false;
        settings.usb.enabled = false;
        // Q47 and Q45 only, unless a test says otherwise.
        settings.acceptsDeviceType = [](int type) { return type == 19 || type == 20; };
    }
    ~HunterFixture() {
        // The locator goes first: its handler writes into this fixture, and the settings folder
        // should not vanish under it.
        locator.reset();
        ::unsetenv("VANTOREL_HOME");
        std::filesystem::remove_all(folder_);
    }

    // Settings and handler are set before Start(), so the locator has both from its first step. A
    // change to the settings member after this call is not passed on here.
    CTANDULocator& start() {
        locator = std::make_unique<CTANDULocator>();
        locator->SetHunterSettings(settings);
        locator->SetFoundNetworkUnitHandler(
            [this](const std::string& address, int type) { found.record(address, type); });
        locator->Start();
        return *locator;
    }
    const std::filesystem::path& folder() const { return folder_; }

    HunterSettings settings;
    FoundRecorder found;
    std::unique_ptr<CTANDULocator> locator;

  private:
    std::filesystem::path folder_;
};

}  // namespace hunter_test
