/*
 * Collects what a unit fires at its site so a test can wait for it, and reads back the pending
 * error info as Windows-1252 bytes. Both callbacks append to a list under the mutex and then
 * notify; WaitFor sleeps on the same condition variable until a predicate over those lists holds.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "idl/TANDUServeLib.h"
#include "platform/com/ErrorInfo.h"
#include "platform/text/Utf.h"

// What the unit models' tests share: a sink of the unit's site events and the text of
// the last refusal.
namespace units_test {

using namespace TANDUServeLib;
using platform::com::HRESULT;
using platform::com::S_OK;

class SiteSink : public platform::com::ObjectRoot, public ITANDUSiteEventsSink {
  public:
    using Interfaces = platform::com::InterfaceList<ITANDUSiteEventsSink>;
    HRESULT AsyncError(std::int32_t code, const platform::UString& text) override {
        {
            std::lock_guard lock(mutex);
            errors.emplace_back(code, platform::encodeCp1252(text));
        }
        changed.notify_all();
        return S_OK;
    }
    HRESULT DataChanged(EPropertyOrd ordinal) override {
        {
            std::lock_guard lock(mutex);
            data.push_back(ordinal);
        }
        changed.notify_all();
        return S_OK;
    }
    // The predicate runs with the mutex held, so it may read errors and data directly but must not
    // lock the mutex or call Saw. The result is false if it still fails after ten seconds.
    bool WaitFor(const std::function<bool()>& done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), done);
    }
    // Nothing here empties the list, so an event that came before this call counts too.
    bool Saw(EPropertyOrd ordinal) {
        return WaitFor([&] { return std::find(data.begin(), data.end(), ordinal) != data.end(); });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::int32_t, std::string>> errors;
    std::vector<EPropertyOrd> data;
};

// Empty when no error info is pending.
inline std::string LastErrorText() {
    const auto info = platform::com::takeErrorInfo();
    if (!info) return {};
    return platform::encodeCp1252(info->description);
}

}  // namespace units_test
