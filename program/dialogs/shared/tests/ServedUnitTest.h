#pragma once

// Real processes for the dialogs' end-to-end tests: the device server as built,
// registered in a world of its own and activated by the program's ServerAccess, and
// unitsim playing a unit whose wire log shows what reaches it.

#include <gtest/gtest.h>

#include <QString>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "platform/tests/TempFolder.h"
#include "program/client/ServerError.h"
#include "program/client/TTANDUUnit.h"
#include "program/client/tests/ClientProcessWorld.h"
#include "program/shell/MeterEnableList.h"
#include "program/shell/tests/ScriptedPresenter.h"
#include "program/shell/tests/ShellTestSupport.h"
#include "program/testing/GuiTestSupport.h"
#include "sim/unit/SimFrame.h"

namespace dialogs::test {

class ServedUnitTest : public client::testing::ClientProcessTest {
  protected:
    ServedUnitTest() {
        ::setenv("VANTOREL_HUNTERS", "off", 1);
        shell::testing::application();
        shell::testing::installFolders(exe_.path());
        shell::testing::installBuiltResources();
        shell::MeterEnableList::instance().ClearMeterEnables();
    }
    ~ServedUnitTest() override {
        unitWrapper_.unbind();
        unit_ = TANDUServeLib::ITANDUUnitObjProxy();
        shell::MeterEnableList::instance().ClearMeterEnables();
        ::unsetenv("VANTOREL_HUNTERS");
    }

    std::filesystem::path WireLog() const { return exe_.path() / "wire.log"; }

    // The arguments that have the simulated unit write its wire log.
    std::vector<std::string> WireLogArguments() const { return {"--wire-log", WireLog().string()}; }

    // A new Q45 of the server connected to the simulated unit and read (and `ready` once
    // it holds); false when it never got there. Called again, it connects a fresh unit
    // object that knows nothing of the last.
    bool Connect(const client::testing::SimulatedUnit& sim,
                 const std::function<bool()>& ready = {}) {
        if (!registered_ || sim.connection().empty()) return false;
        if (!started_) {
            access_->start();
            started_ = true;
        }
        unitWrapper_.unbind();
        unit_ = TANDUServeLib::ITANDUUnitObjProxy(access_->createQ45());
        unitWrapper_.bind(unit_);
        bool current = false;
        const QMetaObject::Connection watch =
            QObject::connect(&unitWrapper_, &client::TTANDUUnit::QualityChanged,
                             [&current](TANDUServeLib::EQuality quality) {
                                 current = current || quality == TANDUServeLib::QUALITY_CURRENT;
                             });
        client::check(unit_.put_ConnectionType(TANDUServeLib::CONN_TCP));
        const std::string& connection = sim.connection();
        client::check(
            unit_.put_ConnectionString(platform::UString(connection.begin(), connection.end())));
        client::check(unit_.AsyncConnect());
        const bool reached = testing_support::RunEventsUntil(
            [&] { return current && (!ready || ready()); }, std::chrono::seconds(60));
        QObject::disconnect(watch);
        return reached;
    }

    // How many entries the unit's phone book holds; -1 when it cannot be read.
    int PhoneBookEntries() const {
        TANDUServeLib::ITANDUPhoneBookProxy book;
        std::int16_t count = 0;
        if (unit_.get_TANDUPhoneBook(&book) != 0 || book.get_EntryCount(&count) != 0) return -1;
        return count;
    }

    // The frames the unit received so far, from its wire log.
    std::vector<sim::SimFrame> Received() const {
        std::vector<sim::SimFrame> frames;
        std::ifstream log(WireLog());
        std::string direction;
        std::string hex;
        while (log >> direction >> hex) {
            if (direction != "recv") continue;
            const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(hex));
            if (auto frame =
                    sim::SimFrame::decode(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                          static_cast<std::size_t>(bytes.size())))
                frames.push_back(*frame);
        }
        return frames;
    }

    // How many frames of `command` that `also` accepts the unit received.
    std::size_t ReceivedOf(std::uint16_t command,
                           const std::function<bool(const sim::SimFrame&)>& also) const {
        std::size_t count = 0;
        for (const sim::SimFrame& frame : Received())
            if (frame.command == command && also(frame)) ++count;
        return count;
    }

    // The frames of `command` the unit received, each as the hex of its bytes.
    std::vector<std::string> ReceivedHex(std::uint16_t command) const {
        std::vector<std::string> frames;
        for (const sim::SimFrame& frame : Received()) {
            if (frame.command != command) continue;
            const sim::Bytes bytes = frame.encode();
            frames.push_back(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                        static_cast<qsizetype>(bytes.size()))
                                 .toHex()
                                 .toStdString());
        }
        return frames;
    }

    static bool WaitFor(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return testing_support::RunEventsUntil(done, limit);
    }

    platform::testing::TempFolder exe_;
    TANDUServeLib::ITANDUUnitObjProxy unit_;
    client::TTANDUUnit unitWrapper_;
    shell::test::ScriptedPresenter presenter_;

  private:
    bool started_ = false;
};

}  // namespace dialogs::test
