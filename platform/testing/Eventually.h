#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace platform::testing {

// Polls `condition` until it holds or `limit` of real time has passed: for state that
// another thread or process changes where the test has nothing to wait on. Waits of
// the code under test go through the injectable clock instead.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace platform::testing
