#pragma once

// What the tests of the unit's maintenance dialogs share: a unit of the in-process
// server under a manual clock, scripted boxes and file dialogs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "platform/clock/ManualClock.h"
#include "platform/tests/TempFolder.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/dialogs/controls/ClockTimer.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/FileChooser.h"
#include "program/shell/tests/ScriptedFileChooser.h"
#include "program/shell/tests/ScriptedPresenter.h"
#include "program/shell/tests/ShellTestSupport.h"
#include "program/testing/GuiTestSupport.h"
#include "program/testing/InProcessServer.h"

namespace dialogs::test {

using shell::test::ScriptedFileChooser;

template <class Widget>
Widget* Child(const QObject& form, const QString& name) {
    auto* widget = form.findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

class UnitCareFixture : public ::testing::Test {
  protected:
    UnitCareFixture() {
        shell::testing::application();
        shell::testing::installFolders(exe_.path());
        shell::testing::installBuiltResources();
        shell::ErrorLog::instance().clear();
    }
    ~UnitCareFixture() override { shell::ErrorLog::instance().clear(); }

    void OpenQ45(bool connect = true) {
        q_ = server_.CreateQ45(connect);
        unit_ = TANDUServeLib::ITANDUUnitObjProxy(q_.object);
    }
    void OpenQ47(bool connect = true) {
        q_ = server_.CreateQ47(connect);
        unit_ = TANDUServeLib::ITANDUUnitObjProxy(q_.object);
    }

    void RunPendingEvents() { testing_support::RunPendingEvents(q_.link); }
    // Runs the event loop until `shown` holds: what the server sends reaches the form as
    // events, which a loaded machine may deliver late.
    static bool Until(const std::function<bool()>& shown) {
        return testing_support::RunEventsUntil(shown, std::chrono::seconds(30));
    }

    // Moves the clock by whole seconds, letting each second's timers fire.
    void AdvanceSeconds(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock_.advance(std::chrono::seconds(1));
            controls::ClockTimer::FireDue();
        }
    }

    platform::ManualClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    platform::testing::TempFolder exe_;
    client::QtExecutor executor_;
    testing_support::InProcessServer server_{executor_.executor()};
    testing_support::InProcessServer::Unit q_;
    TANDUServeLib::ITANDUUnitObjProxy unit_;
    shell::test::ScriptedPresenter presenter_;
    ScriptedFileChooser chooser_;
};

}  // namespace dialogs::test
