#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "platform/tests/TempFolder.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/client/TTANDUBlock.h"
#include "program/client/TTANDUUnit.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/shell/MeterEnableList.h"
#include "program/shell/SettingsFiles.h"
#include "program/shell/tests/QStringPrinting.h"
#include "program/shell/tests/ScriptedPresenter.h"
#include "program/shell/tests/ShellTestSupport.h"
#include "program/testing/GuiTestSupport.h"
#include "program/testing/InProcessServer.h"

namespace dialogs::testing {

using namespace TANDUServeLib;
using client::check;

using testing_support::WhenShown;

// Takes the focus from `widget`, as a click elsewhere would.
inline void LeaveField(QWidget* widget) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(widget, &out);
}

// A connected unit of the in-process server (a Q45 unless told), its boxes scripted,
// and a second wrapper on each channel of the box that counts the DataChanged events
// every client hears.
class HeadsetUsbFixture : public ::testing::Test {
  protected:
    explicit HeadsetUsbFixture(bool q47 = false) {
        shell::testing::application();
        shell::testing::installFolders(exe_.path());
        shell::testing::installBuiltResources();
        shell::DeleteTempSettings();
        unitLink_ = q47 ? server_.CreateQ47() : server_.CreateQ45();
        unit_ = ITANDUUnitObjProxy(unitLink_.object);
        shell::MeterEnableList::instance().ClearMeterEnables();
        for (const EGroup group :
             {GRP_USB_OUT, GRP_USB_IN, GRP_HEADSET_OUT, GRP_HEADSET_IN, GRP_TELCORX, GRP_TELCOTX})
            shell::MeterEnableList::instance().AddMeterEnable(group, 1, MT_POSTGAIN, false);
    }
    ~HeadsetUsbFixture() override { shell::MeterEnableList::instance().ClearMeterEnables(); }

    // Lets the events already raised arrive, and what they make the dialog do.
    void RunPendingEvents() {
        using namespace std::chrono_literals;
        for (int round = 0; round < 2; ++round) {
            EXPECT_TRUE(unitLink_.link->Settle());
            const auto end = std::chrono::steady_clock::now() + 60ms;
            while (std::chrono::steady_clock::now() < end)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    // Runs the event loop until `shown` holds: what the server sends reaches the dialog
    // as events, which a loaded machine may deliver late.
    static bool Until(const std::function<bool()>& shown) {
        return testing_support::RunEventsUntil(shown, std::chrono::seconds(30));
    }

    ITANDUUsbOutProxy UsbOut() const { return Block(&ITANDUUnitObjProxy::get_TANDUUsbOut); }
    ITANDUUsbInProxy UsbIn() const { return Block(&ITANDUUnitObjProxy::get_TANDUUsbIn); }
    ITANDUHeadsetOutProxy HeadsetOut() const {
        return Block(&ITANDUUnitObjProxy::get_TANDUHeadsetOut);
    }
    ITANDUHeadsetInProxy HeadsetIn() const {
        return Block(&ITANDUUnitObjProxy::get_TANDUHeadsetIn);
    }
    ITANDUTelcoRxProxy TelcoRx() const { return Block(&ITANDUUnitObjProxy::get_TANDUTelcoRx); }
    ITANDUTelcoTxProxy TelcoTx() const { return Block(&ITANDUUnitObjProxy::get_TANDUTelcoTx); }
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
    static EOnOffToggle MeterOf(const ITANDUChannelProxy& channel) {
        EOnOffToggle status = TGL_OFF;
        check(channel.get_MeterStatus(MT_POSTGAIN, &status));
        return status;
    }
    std::int16_t Short(platform::com::HRESULT (ITANDUUnitObjProxy::*getter)(std::int16_t*)
                           const) const {
        std::int16_t value = 0;
        check((unit_.*getter)(&value));
        return value;
    }

    // The unit's block that `get` reads: channel 1 of the box's channels.
    template <class Proxy>
    Proxy Block(platform::com::HRESULT (ITANDUUnitObjProxy::*get)(std::int16_t, Proxy*)
                    const) const {
        Proxy object;
        check((unit_.*get)(1, &object));
        return object;
    }
    template <class Proxy>
    Proxy Block(platform::com::HRESULT (ITANDUUnitObjProxy::*get)(Proxy*) const) const {
        Proxy object;
        check((unit_.*get)(&object));
        return object;
    }

    platform::testing::TempFolder exe_;
    client::QtExecutor executor_;
    testing_support::InProcessServer server_{executor_.executor()};
    testing_support::InProcessServer::Unit unitLink_;
    ITANDUUnitObjProxy unit_;
    shell::test::ScriptedPresenter presenter_;
};

// The modal dialog of a fixture's `show` with its widgets found by name.
template <class Form>
class HeadsetDialogFixture : public HeadsetUsbFixture {
  protected:
    explicit HeadsetDialogFixture(bool q47 = false) : HeadsetUsbFixture(q47) {}

    template <class Widget>
    Widget* Find(const QString& name) const {
        auto* widget = form_->template findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    controls::ImageToggleButton* Button(const QString& name) const {
        return Find<controls::ImageToggleButton>(name);
    }

    // Every slider of the form has its range band off, and the arrow keys on the slider
    // `name` step the gain that `gain` reads from the server by one decibel.
    void ExpectNoRangeBandAndArrowKeysStepTheGain(const QString& name,
                                                  const std::function<float()>& gain) {
        int sliders = 0;
        for (const QWidget* widget : form_->template findChildren<QWidget*>()) {
            const auto* slider = dynamic_cast<const controls::TbsMinMaxSlider*>(widget);
            if (slider == nullptr) continue;
            ++sliders;
            EXPECT_FALSE(slider->ShowMinMax()) << slider->objectName().toStdString();
        }
        EXPECT_GE(sliders, 2);
        auto* slider = Find<controls::TbsMinMaxSlider>(name);
        const float before = gain();
        ASSERT_TRUE(testing_support::RunEventsUntil(
            [&] { return slider->isEnabled() && slider->Position() == before; },
            std::chrono::seconds(30)));
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Right);
        EXPECT_TRUE(testing_support::RunEventsUntil([&] { return gain() == before + 1; },
                                                    std::chrono::seconds(30)))
            << gain();
        QTest::keyClick(slider, Qt::Key_Left);
        QTest::keyClick(slider, Qt::Key_Left);
        EXPECT_TRUE(testing_support::RunEventsUntil([&] { return gain() == before - 1; },
                                                    std::chrono::seconds(30)))
            << gain();
    }

    std::unique_ptr<Form> form_;
};

// Whether `show` put up a modal dialog; one that did is closed at once.
inline bool OpensADialog(const std::function<void()>& show) {
    bool opened = false;
    QTimer::singleShot(0, [&] {
        if (QApplication::activeModalWidget() != nullptr) {
            opened = true;
            QApplication::activeModalWidget()->close();
        }
    });
    show();
    QCoreApplication::processEvents();
    return opened;
}

// The ordinals the unit's DataChanged events carried, as another client hears them.
class HeardUnitChanges {
  public:
    explicit HeardUnitChanges(const ITANDUUnitObjProxy& unit) {
        wrapper_.bind(unit);
        QObject::connect(&wrapper_, &client::TTANDUUnit::DataChanged,
                         [this](EPropertyOrd ordinal) { ordinals.push_back(ordinal); });
    }
    std::vector<EPropertyOrd> ordinals;

  private:
    client::TTANDUUnit wrapper_;
};

// The ordinals one block's DataChanged events carried, as another client hears them.
class HeardChanges {
  public:
    template <class Proxy>
    explicit HeardChanges(const Proxy& block) {
        wrapper_.bindObject(block);
        QObject::connect(&wrapper_, &client::TTANDUBlock::DataChanged,
                         [this](EPropertyOrd ordinal) { ordinals.push_back(ordinal); });
    }
    std::vector<EPropertyOrd> ordinals;

  private:
    client::TTANDUBlock wrapper_;
};

}  // namespace dialogs::testing
