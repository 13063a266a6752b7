/*
 * Wires a UnitLifeCycle, an ImportMonitor and a UnitDocuments to one in-process server and puts
 * recorders in place of the dialogs, boxes, movie and window parts. The life cycle is built first,
 * because the other two are given a pointer to it. Units come from the server through createUnit,
 * which also keeps the link so that RunPendingEvents can settle it. A test scripts its answers,
 * runs a command, lets the events arrive and then reads the recorders, the open unit or the
 * temporary folder.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "platform/clock/ManualClock.h"
#include "platform/tests/TempFolder.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/MeterEnableList.h"
#include "program/shell/TDLLRes.h"
#include "program/main/DocumentDialogTexts.h"
#include "program/main/ImportMonitor.h"
#include "program/main/UnitDocuments.h"
#include "program/main/UnitLifeCycle.h"
#include "program/main/tests/RecordingParts.h"
#include "program/main/tests/UseRecordedParts.h"
#include "program/shell/tests/RecordingMovie.h"
#include "program/shell/tests/ScriptedFileChooser.h"
#include "program/shell/tests/ScriptedPresenter.h"
#include "program/testing/GuiTestSupport.h"
#include "program/testing/InProcessServer.h"

namespace shell::test {

// The document commands and the import on the in-process server: the life cycle's
// units are the server's own behind scripted links, the file dialogs and boxes are
// scripted, the clock manual, the dialog texts the resource library's, and the
// life cycle's posted calls run when the test says.
class DocumentsFixture : public ::testing::Test {
  protected:
    using Unit = UnitLifeCycle::Unit;

    DocumentsFixture() {
        TDLLRes::Failure failure{};
        const auto resources = TDLLRes::Create(QString::fromLatin1(QUORIL_LIBRARY), failure);
        // If the library cannot be loaded, texts_ stays as default-constructed and the fixture is
        // still built; the failure then shows in the tests that compare the texts.
        if (resources) texts_ = DocumentDialogTexts::FromResources(*resources);

        life_ = std::make_unique<UnitLifeCycle>(LifeDependencies());
        ImportMonitor::Dependencies importDeps;
        importDeps.life = life_.get();
        importDeps.presenter = &presenter_;
        importDeps.log = &log_;
        importDeps.showErrorLog = [this] { ++errorLogShown_; };
        import_ = std::make_unique<ImportMonitor>(importDeps);
        life_->setImportNotice([this](bool shown) { notices_.push_back(shown); });

        UnitDocuments::Dependencies deps;
        deps.life = life_.get();
        deps.locator = [this] { return Locator(); };
        deps.presenter = &presenter_;
        deps.log = &log_;
        deps.chooser = &chooser_;
        deps.parts = &parts_;
        deps.import = import_.get();
        deps.texts = texts_;
        deps.documentFolder = QString::fromStdString(folder_.path().string());
        // Makes a unit as createUnit does but leaves link_ alone, so link_ keeps belonging to the
        // unit the life cycle has open.
        deps.scratchUnit = [this](TANDUServeLib::eObjectType type) {
            const testing_support::InProcessServer::Unit made = type == TANDUServeLib::ID_TANDUQ47
                                                                    ? server_.CreateQ47(false)
                                                                    : server_.CreateQ45(false);
            return Unit(made.object);
        };
        documents_ = std::make_unique<UnitDocuments>(deps);
    }

    // Taken down in the reverse order of building: documents_ points to import_ and life_, and
    // import_ points to life_.
    ~DocumentsFixture() override {
        documents_.reset();
        import_.reset();
        life_.reset();
    }

    // Called from the constructor while life_ is still null, so it only fills in the structure;
    // its callbacks reach the members through this when they run later.
    UnitLifeCycle::Dependencies LifeDependencies() {
        UnitLifeCycle::Dependencies deps;
        deps.createUnit = [this](TANDUServeLib::eObjectType type) {
            const testing_support::InProcessServer::Unit made = type == TANDUServeLib::ID_TANDUQ47
                                                                    ? server_.CreateQ47(false)
                                                                    : server_.CreateQ45(false);
            link_ = made.link;
            return Unit(made.object);
        };
        deps.locator = [this] { return Locator(); };
        UseRecordedParts(deps, presenter_, clock_, movie_, parts_, log_, meters_);
        // Nothing posted runs by itself; it waits in posted_ until the test calls RunPosted.
        deps.post = [this](std::function<void()> call) { posted_.push_back(std::move(call)); };
        deps.productName = QStringLiteral("Orvanta");
        deps.productVersion = QStringLiteral("1.2.3");
        deps.unitTypeName = [](int unitType) {
            return unitType == TANDUServeLib::ID_TANDUQ45 ? QStringLiteral("Q45")
                                                          : QStringLiteral("Q47");
        };
        return deps;
    }

    // Each call creates a new locator object on the same server, so callers do not share one.
    TANDUServeLib::ITANDULocatorProxy Locator() {
        platform::com::ComPtr<platform::com::IDispatch> object;
        client::check(server_.Create(TANDUServeLib::CLSID_TANDULocator, &object));
        return TANDUServeLib::ITANDULocatorProxy(object);
    }

    // A connected unit of `type`, its data read.
    void GoOnline(TANDUServeLib::eObjectType type) {
        // Lists one connection, takes it from the locator and connects to it. The lock is held
        // only while the connection is read and is let go before ConnectTo. A failed ASSERT leaves
        // just this helper, so the calling test goes on unless it checks for a fatal failure.
        server_.Locator().List({"10.0.0.8:23", TANDUServeLib::CONN_TCP,
                                static_cast<std::uint32_t>(type), "Hall", false});
        const TANDUServeLib::ITANDULocatorProxy locator = Locator();
        client::check(locator.put_Lock(platform::com::VARIANT_TRUE));
        TANDUServeLib::ITANDUConnectionProxy connection;
        client::check(locator.get_GetFirstConnection(TANDUServeLib::CONN_TCP, &connection));
        client::check(locator.put_Lock(platform::com::VARIANT_FALSE));
        ASSERT_TRUE(life_->ConnectTo(connection)) << Boxes();
        ASSERT_TRUE(RunEventsUntil([&] { return life_->state() == UnitState::Online; }));
        RunPendingEvents();
        ASSERT_EQ(Quality(), TANDUServeLib::QUALITY_CURRENT);
    }

    // A document of `type` named "Boardroom", saved by a unit of the server's own.
    QString MakeDocument(const std::string& name, TANDUServeLib::eObjectType type) {
        // The saving unit is separate from the life cycle, so neither the open unit nor link_
        // changes. The tests read the name back in capitals: "Boardroom" comes out as "BOARDROOM".
        const QString file = Path(name);
        const testing_support::InProcessServer::Unit made = type == TANDUServeLib::ID_TANDUQ47
                                                                ? server_.CreateQ47(false)
                                                                : server_.CreateQ45(false);
        const TANDUServeLib::ITANDUUnitObjProxy unit(made.object);
        client::check(unit.put_Name(u"Boardroom"));
        client::check(unit.SaveDocument(file.toStdU16String(), platform::com::VARIANT_TRUE));
        return file;
    }

    // Only joins the name to the folder and creates nothing: for "rooms/room.q45" the test has to
    // make "rooms" first.
    QString Path(const std::string& name) const {
        return QString::fromStdString((folder_.path() / name).string());
    }

    // This and the two readers below ask the current unit, so one must be open. The value starts
    // as unknown, so that a current quality has to come from the unit.
    TANDUServeLib::EQuality Quality() const {
        TANDUServeLib::EQuality quality = TANDUServeLib::QUALITY_UNKNOWN;
        client::check(life_->currentUnit().get_Quality(&quality));
        return quality;
    }

    QString Name() const {
        platform::UString name;
        client::check(life_->currentUnit().get_Name(&name));
        return QString::fromStdU16String(name);
    }

    bool HasDocument() const {
        platform::com::VariantBool value{};
        client::check(life_->currentUnit().get_HasDocument(&value));
        return value.isTrue();
    }

    static bool RunEventsUntil(const std::function<bool()>& done) {
        return testing_support::RunEventsUntil(done);
    }

    // Lets the events already raised arrive. A closed unit's link goes with the unit,
    // which the server frees whenever its last reference is let go: only the open
    // unit's link is settled.
    void RunPendingEvents() {
        testing_support::RunPendingEvents(life_ && life_->hasUnit() ? link_ : nullptr);
    }

    void RunPosted() {
        std::vector<std::function<void()>> calls;
        // The queue is swapped out before it is run. A call that posts another one adds it to the
        // emptied posted_, where it waits for the next RunPosted, and does not disturb the loop.
        calls.swap(posted_);
        for (auto& call : calls) call();
    }

    // All boxes so far, one after the other, used as the message of a failed check so that the
    // program's own reason is seen.
    std::string Boxes() const {
        std::string text;
        for (const auto& box : presenter_.boxes)
            text += (box.caption + ": " + box.text + "\n").toStdString();
        return text;
    }

    // Members are destroyed from the bottom up, so the folder, clock, server and recorders
    // declared here outlive the three objects at the end that use them.
    platform::testing::TempFolder folder_;
    platform::ManualClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    client::QtExecutor executor_;
    testing_support::InProcessServer server_{executor_.executor()};
    DocumentDialogTexts texts_;
    ScriptedPresenter presenter_;
    ScriptedFileChooser chooser_;
    RecordingMovie movie_;
    RecordingParts parts_;
    ErrorLog log_;
    MeterEnableList meters_;
    std::shared_ptr<testing_support::ScriptedLink> link_;
    std::vector<std::function<void()>> posted_;
    std::vector<bool> notices_;
    int errorLogShown_ = 0;
    std::unique_ptr<UnitLifeCycle> life_;
    std::unique_ptr<ImportMonitor> import_;
    std::unique_ptr<UnitDocuments> documents_;
};

}  // namespace shell::test
