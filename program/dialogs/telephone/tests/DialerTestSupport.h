/*
 * Puts an in-process server with one unit and a filled phone book under each dialer test, and
 * reads back what the dialer did to that unit. State is asked through fresh proxies, while the
 * packets sent are taken from the unit's link. Events reach the dialer only when the Qt event loop
 * runs, so a test acts, calls RunPendingEvents and then checks. Dialer and recording movie are
 * left to the derived tests.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>

#include "idl/TANDUServeLibProxy.h"
#include "platform/clock/ManualClock.h"
#include "platform/tests/TempFolder.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/shell/tests/RecordingMovie.h"
#include "program/shell/tests/ScriptedPresenter.h"
#include "program/shell/tests/ShellTestSupport.h"
#include "program/testing/InProcessServer.h"

namespace dialogs::testing {

// A connected unit of the in-process server (a Q45 unless told) under a manual clock,
// which the server's call timing and the dialer's timer both go by, with a phone book
// of two entries.
class DialerFixture : public ::testing::Test {
  protected:
    static constexpr std::uint16_t kTelcoDial = 30;
    static constexpr std::uint16_t kTelcoEnable = 39;
    static constexpr std::uint16_t kUsbDial = 134;
    static constexpr std::uint8_t kGroupTelcoRx = TANDUServeLib::GRP_TELCORX;
    static constexpr std::uint8_t kGroupUsbIn = TANDUServeLib::GRP_USB_IN;

    // Runs before the derived fixture's constructor, so a dialer made there finds both entries.
    // The last call drains the events raised by the adds, which would otherwise reach that dialer.
    explicit DialerFixture(bool q47 = false) {
        shell::testing::application();
        shell::testing::installFolders(exe_.path());
        shell::testing::installBuiltResources();
        unitLink_ = q47 ? server_.CreateQ47() : server_.CreateQ45();
        unit_ = TANDUServeLib::ITANDUUnitObjProxy(unitLink_.object);
        TANDUServeLib::ITANDUPhoneBookProxy book;
        client::check(unit_.get_TANDUPhoneBook(&book));
        client::check(book.AddEntry(0, u"Front Desk", u"5551234"));
        client::check(book.AddEntry(0, u"Lobby", u"5559876"));
        RunPendingEvents();
    }

    // Lets the events already raised arrive, and what they make the dialer do.
    void RunPendingEvents() {
        using namespace std::chrono_literals;
        // Two rounds, because handling the first events can make the dialer call the unit again
        // and so raise more.
        for (int round = 0; round < 2; ++round) {
            EXPECT_TRUE(unitLink_.link->Settle());
            // Measured on the real steady clock, since the manual one would never reach the end.
            // The loop runs its full 60 ms even when idle, to catch events that are posted late.
            const auto end = std::chrono::steady_clock::now() + 60ms;
            while (std::chrono::steady_clock::now() < end)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    TANDUServeLib::ITANDUTelcoRxProxy TelcoRx() const {
        TANDUServeLib::ITANDUTelcoRxProxy receive;
        client::check(unit_.get_TANDUTelcoRx(&receive));
        return receive;
    }
    TANDUServeLib::ITANDUPhoneBookProxy Book() const {
        TANDUServeLib::ITANDUPhoneBookProxy book;
        client::check(unit_.get_TANDUPhoneBook(&book));
        return book;
    }
    // The unit's own view of the line, independent of DialerLogic::OffHook.
    bool TelcoOffHook() const {
        TANDUServeLib::EOnOffToggle on = TANDUServeLib::TGL_OFF;
        client::check(TelcoRx().get_TelcoEnable(&on));
        return on == TANDUServeLib::TGL_ON;
    }
    float Volume() const {
        float volume = 0;
        client::check(unit_.get_Volume(&volume));
        return volume;
    }
    // The packets of `command` that went to channels of `group`.
    std::size_t SentTo(std::uint16_t command, std::uint8_t group) const {
        std::size_t count = 0;
        for (const auto& packet : unitLink_.link->Sent(command))
            if (packet->GetGroup() == group) ++count;
        return count;
    }
    // Only the latest packet counts, and empty text also means that none was sent; call ClearSent
    // first to tie it to one action. 44 is the longest dial string.
    std::string DialledText(std::uint16_t command) const {
        const auto sent = unitLink_.link->Sent(command);
        return sent.empty() ? std::string() : sent.back()->GetArgText(1, 44);
    }

    // Order matters from here on: members are destroyed in reverse, so the unit and server go
    // before the executor they run on, and the clock goes last.
    platform::ManualClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    platform::testing::TempFolder exe_;
    client::QtExecutor executor_;
    testing_support::InProcessServer server_{executor_.executor()};
    testing_support::InProcessServer::Unit unitLink_;
    TANDUServeLib::ITANDUUnitObjProxy unit_;
    shell::test::ScriptedPresenter presenter_;
    shell::test::RecordingMovie movie_;
};

}  // namespace dialogs::testing
