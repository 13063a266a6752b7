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

    // A Q45 of the server connected to the simulated unit and read; false when it never
    // got there.
    bool Connect(const client::testing::SimulatedUnit& sim) {
        if (!registered_ || sim.connection().empty()) return false;
        access_->start();
        unit_ = TANDUServeLib::ITANDUUnitObjProxy(access_->createQ45());
        unitWrapper_.bind(unit_);
        bool current = false;
        QObject::connect(&unitWrapper_, &client::TTANDUUnit::QualityChanged,
                         [&current](TANDUServeLib::EQuality quality) {
                             current = current || quality == TANDUServeLib::QUALITY_CURRENT;
                         });
        client::check(unit_.put_ConnectionType(TANDUServeLib::CONN_TCP));
        const std::string& connection = sim.connection();
        client::check(
            unit_.put_ConnectionString(platform::UString(connection.begin(), connection.end())));
        client::check(unit_.AsyncConnect());
        const bool reached =
            testing_support::RunEventsUntil([&] { return current; }, std::chrono::seconds(60));
        QObject::disconnect(&unitWrapper_, &client::TTANDUUnit::QualityChanged, nullptr, nullptr);
        return reached;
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

    static bool WaitFor(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return testing_support::RunEventsUntil(done, limit);
    }

    platform::testing::TempFolder exe_;
    TANDUServeLib::ITANDUUnitObjProxy unit_;
    client::TTANDUUnit unitWrapper_;
    shell::test::ScriptedPresenter presenter_;
};

}  // namespace dialogs::test
