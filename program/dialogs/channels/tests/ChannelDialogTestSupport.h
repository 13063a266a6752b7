#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "platform/tests/TempFolder.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/dialogs/shared/tests/RecordingLauncher.h"
#include "program/shell/MeterEnableList.h"
#include "program/shell/SettingsFiles.h"
#include "program/shell/tests/ScriptedPresenter.h"
#include "program/shell/tests/ShellTestSupport.h"
#include "program/testing/GuiTestSupport.h"
#include "program/testing/InProcessServer.h"

namespace dialogs::channeltest {

using namespace TANDUServeLib;
using client::check;
using testing_support::InProcessServer;

// What a meter switch puts on the wire (LVLREPORT).

// A connected Q45 (or Q47) of the in-process server, its boxes scripted, an empty
// meter-enable list and a fresh "TempSettings.ini".
class ChannelDialogFixture : public ::testing::Test {
  protected:
    explicit ChannelDialogFixture(bool q47 = false) {
        shell::testing::application();
        shell::testing::installFolders(exe_.path());
        shell::testing::installBuiltResources();
        shell::DeleteTempSettings();
        shell::MeterEnableList::instance().ClearMeterEnables();
        unitLink_ = q47 ? server_.CreateQ47() : server_.CreateQ45();
        unit_ = ITANDUUnitObjProxy(unitLink_.object);
    }
    ~ChannelDialogFixture() override { shell::MeterEnableList::instance().ClearMeterEnables(); }

    // Lets the events already raised arrive, and what they make the dialog do.
    void RunPendingEvents() {
        using namespace std::chrono_literals;
        for (int round = 0; round < 2; ++round)
            testing_support::RunPendingEvents(unitLink_.link, 60ms);
    }
    // Runs the event loop until `shown` holds: what the server sends reaches the dialog
    // as events, which a loaded machine may deliver late.
    static bool Until(const std::function<bool()>& shown) {
        return testing_support::RunEventsUntil(shown, std::chrono::seconds(30));
    }
    // The packets of `command` sent since the log was last cleared.
    std::size_t SentCount(std::uint16_t command) const {
        return unitLink_.link->Sent(command).size();
    }
    std::size_t SentCount() const { return unitLink_.link->Sent().size(); }

    ITANDUMicProxy Mic(int channel) const {
        ITANDUMicProxy mic;
        check(unit_.get_TANDUMic(static_cast<std::int16_t>(channel), &mic));
        return mic;
    }
    ITANDUInputProxy Input(int channel) const {
        ITANDUInputProxy input;
        check(unit_.get_TANDUInput(static_cast<std::int16_t>(channel), &input));
        return input;
    }
    ITANDUOutputProxy Output(int channel) const {
        ITANDUOutputProxy output;
        check(unit_.get_TANDUOutput(static_cast<std::int16_t>(channel), &output));
        return output;
    }
    ITANDUProcBlockProxy ProcBlock(int channel) const {
        ITANDUProcBlockProxy block;
        check(unit_.get_TANDUProcBlock(static_cast<std::int16_t>(channel), &block));
        return block;
    }
    static QString NameOf(const ITANDUChannelProxy& channel) {
        platform::UString name;
        check(channel.get_Name(&name));
        return QString::fromStdU16String(name);
    }
    static float GainOf(const ITANDUChannelProxy& channel) {
        float gain = 0;
        check(channel.get_Gain(&gain));
        return gain;
    }
    static EOnOffToggle MuteOf(const ITANDUChannelProxy& channel) {
        EOnOffToggle mute = TGL_OFF;
        check(channel.get_Mute(&mute));
        return mute;
    }
    static EOnOffToggle MeterOf(const ITANDUChannelProxy& channel, EMeterType type) {
        EOnOffToggle status = TGL_OFF;
        check(channel.get_MeterStatus(type, &status));
        return status;
    }

    platform::testing::TempFolder exe_;
    client::QtExecutor executor_;
    InProcessServer server_{executor_.executor()};
    InProcessServer::Unit unitLink_;
    ITANDUUnitObjProxy unit_;
    shell::test::ScriptedPresenter presenter_;
    test::RecordingLauncher recording_;
};

// The child of `parent` named `name`, of type Widget; a failure when there is none.
template <class Widget>
Widget* Find(const QObject& parent, const QString& name) {
    auto* widget = parent.findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

}  // namespace dialogs::channeltest
