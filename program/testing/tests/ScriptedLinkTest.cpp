#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "program/testing/ScriptedLink.h"
#include "sim/unit/SimUnit.h"

namespace testing_support {
namespace {

using namespace std::chrono_literals;

// A unit that owns its link and lets go of it inside one chosen report, as a unit
// object whose last client went away during an event does.
class UnitLettingGo : public kdp::CKDPProtocolCallback {
  public:
    enum class Inside { LoginRequest, CommUp, CommDown };
    explicit UnitLettingGo(Inside inside) : inside_(inside) {}

    std::unique_ptr<ScriptedLink> link;
    std::atomic<bool> letGo{false};
    std::atomic<int> finishes{0};

    void OnAsyncUpdate(int, const std::string&) override {}
    void OnAsyncError(int, const std::string&) override {}
    void OnAnimateComm() override {}
    void OnAsyncFinish(bool, const std::string&) override { ++finishes; }
    void OnRequestUserPassword() override { LetGoIf(Inside::LoginRequest); }
    void OnConnectionLost(const std::string&) override {}
    void GetUserPassword(std::string& user, std::string& password) override {
        user = "wrong";
        password = "wrong";
    }
    void OnCommStateChanged(int state) override {
        LetGoIf(state == 1 ? Inside::CommUp : Inside::CommDown);
    }
    void OnPacket(std::shared_ptr<kdp::CKDPBinPacket>) override {}

  private:
    void LetGoIf(Inside now) {
        if (now != inside_ || letGo) return;
        link.reset();
        letGo = true;
    }
    Inside inside_;
};

bool WaitUntil(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!flag && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return flag;
}

// The link's worker goes on after each report: a link let go of inside one must end
// its job without touching what it was (the address sanitizer sees any such touch).
TEST(ScriptedLink, AUnitLettingGoOfItsLinkInsideAReportEndsTheJobCleanly) {
    for (auto inside : {UnitLettingGo::Inside::LoginRequest, UnitLettingGo::Inside::CommUp,
                        UnitLettingGo::Inside::CommDown}) {
        UnitLettingGo unit(inside);
        sim::SimUnitConfig config;
        unit.link = std::make_unique<ScriptedLink>(&unit, std::make_shared<sim::SimUnit>(config));
        if (inside == UnitLettingGo::Inside::LoginRequest)
            unit.link->ConnectAsksLogin("admin", "secret");
        ASSERT_EQ(unit.link->Connect(0, "10.0.0.1"), 0);
        if (inside == UnitLettingGo::Inside::CommDown) {
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (unit.finishes == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            ASSERT_EQ(unit.finishes, 1);
            unit.link->Disconnect();
        }
        ASSERT_TRUE(WaitUntil(unit.letGo));
        // The job ends by itself; no finish follows a link that is gone.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(unit.finishes, inside == UnitLettingGo::Inside::CommDown ? 1 : 0);
    }
}

}  // namespace
}  // namespace testing_support
