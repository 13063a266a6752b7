#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/core/locator/TANDULocator.h"

namespace testing_support {

// The server's locator with a scripted list in place of its hunters: a test lists
// connections of any type, lets a hunt for a network unit answer, and holds the list
// so that a client's Lock is refused ("Lock Failed", code 7).
class ScriptedLocator : public CTANDULocator {
  public:
    ScriptedLocator();
    ~ScriptedLocator() override;

    struct Listing {
        std::string connectionString;
        std::uint32_t connectionType = 1;  // CONN_TCP
        std::uint32_t typeId = 13;         // the unit's object type (ID_TANDUQ45)
        std::string name;
        bool inUse = false;
    };
    // Adds (or updates) a listing and announces the change.
    void List(const Listing& listing);
    bool Unlist(const std::string& connectionString);

    // Hunts asked for through AsyncFindNetworkUnit, oldest first.
    std::vector<std::string> Hunts() const;
    // The answer to a hunt: AsyncFoundNetworkUnit(address, unitType), 0 for none found.
    void AnswerHunt(const std::string& address, int unitType);

    // Another holder takes the list and keeps it until ReleaseList: a Lock meanwhile
    // waits its time on the process clock and is refused.
    void HoldList();
    void ReleaseList();

  protected:
    void StartHunters() override {}
    void StopHunters() override {}
    void WakeHunters() override {}
    bool HuntNetworkAddress(const std::string& address, bool report) override;
    void ForgetNetworkAddress(std::uint32_t) override {}
    void HuntNetworkUnit(const std::string&, std::uint32_t) override {}

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> hunts_;
    bool holdWanted_ = false;
    bool held_ = false;
    std::thread holder_;
};

}  // namespace testing_support
