#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <map>

#include "program/dialogs/controls/ClockTimer.h"
#include "program/main/ImportNotice.h"
#include "program/main/TfrmImportMessage.h"
#include "program/main/tests/DocumentsFixture.h"

namespace shell::test {
namespace {

using namespace TANDUServeLib;
using namespace std::chrono_literals;
using client::check;

class ImportTest : public DocumentsFixture {
  protected:
    void AdvanceClock(std::chrono::milliseconds step) {
        clock_.advance(step);
        controls::ClockTimer::FireDue();
    }
};

TEST_F(ImportTest, ADocumentOfAnotherTypeIsRefusedAndNothingIsSent) {
    GoOnline(ID_TANDUQ47);
    const QString file = MakeDocument("room.q45", ID_TANDUQ45);
    link_->ClearSent();
    chooser_.scriptAnswer(file);

    documents_->ImportDocument();

    ASSERT_EQ(chooser_.asked.size(), 1u);
    EXPECT_FALSE(chooser_.asked[0].save);
    EXPECT_EQ(chooser_.asked[0].choice.defaultExtension, "q47");
    EXPECT_EQ(chooser_.asked[0].choice.filter, "Q47 documents (*.q47);;All files (*)");
    ASSERT_EQ(presenter_.boxes.size(), 1u) << Boxes();
    EXPECT_EQ(presenter_.boxes[0].text, "Document type does not match device type.");
    EXPECT_EQ(presenter_.boxes[0].caption, "Error");
    EXPECT_EQ(presenter_.boxes[0].style, BoxStyle::fromFlags(kBoxFlagsError));
    // OpenDocument never ran: the unit has no document and went nowhere.
    EXPECT_FALSE(HasDocument());
    EXPECT_FALSE(life_->importPending());
    EXPECT_FALSE(import_->importBusy());
    ASSERT_TRUE(link_->Settle());
    EXPECT_TRUE(link_->Sent().empty());
    RunPosted();
    EXPECT_TRUE(notices_.empty());
}

TEST_F(ImportTest, NothingIsAskedWithoutAConnectedUnit) {
    documents_->ImportDocument();
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ47));
    documents_->ImportDocument();
    EXPECT_TRUE(chooser_.asked.empty());
    EXPECT_TRUE(presenter_.boxes.empty()) << Boxes();
}

TEST_F(ImportTest, ACancelledDialogImportsNothing) {
    GoOnline(ID_TANDUQ45);
    link_->ClearSent();
    documents_->ImportDocument();
    EXPECT_EQ(chooser_.asked.size(), 1u);
    EXPECT_FALSE(life_->importPending());
    EXPECT_FALSE(import_->importBusy());
    ASSERT_TRUE(link_->Settle());
    EXPECT_TRUE(link_->Sent().empty());
}

TEST_F(ImportTest, ADocumentOfTheUnitsTypeIsLoadedIntoTheUnitUntilItsDataIsCurrent) {
    GoOnline(ID_TANDUQ47);
    const QString file = MakeDocument("room.q47", ID_TANDUQ47);
    link_->ClearSent();
    chooser_.scriptAnswer(file);
    presenter_.scriptAnswer(kBoxResultYes);  // the unit takes the document's name
    presenter_.scriptAnswer(kBoxResultNo);   // a reboot question, should the unit ask

    documents_->ImportDocument();
    EXPECT_TRUE(life_->importPending());
    ASSERT_TRUE(RunEventsUntil([&] { return !life_->importPending(); })) << "quality current again";
    RunPendingEvents();

    EXPECT_EQ(Name(), "BOARDROOM");
    EXPECT_FALSE(link_->Sent().empty());
    EXPECT_FALSE(import_->importBusy());
    EXPECT_FALSE(import_->timeoutRunning());
    AdvanceClock(61s);
    EXPECT_FALSE(log_.lines().contains(ImportMonitor::timedOutText()));
    EXPECT_EQ(errorLogShown_, 0);
}

// The unit takes the document's name with its settings: the import first says which
// name, and a No sends nothing. A document of the unit's own name asks nothing.
TEST_F(ImportTest, TheImportSaysTheNameTheUnitWillTake) {
    GoOnline(ID_TANDUQ47);
    const QString before = Name();
    ASSERT_NE(before, "BOARDROOM");
    const QString file = MakeDocument("other room.q47", ID_TANDUQ47);
    link_->ClearSent();
    chooser_.scriptAnswer(file);
    presenter_.scriptAnswer(kBoxResultNo);
    documents_->ImportDocument();
    // An import that went ahead without asking is let finish before the test ends.
    const bool sent = life_->importPending();
    if (sent) RunEventsUntil([&] { return !life_->importPending(); });
    EXPECT_FALSE(sent) << "a No sends nothing";
    ASSERT_EQ(presenter_.boxes.size(), 1u) << Boxes();
    const MessageBoxRequest& asked = presenter_.boxes[0];
    EXPECT_TRUE(asked.text.contains("\"BOARDROOM\"")) << asked.text.toStdString();
    EXPECT_TRUE(asked.text.contains("\"" + before + "\"")) << asked.text.toStdString();
    EXPECT_TRUE(asked.text.contains("other room.q47")) << asked.text.toStdString();
    EXPECT_EQ(asked.style, BoxStyle::fromFlags(kBoxFlagsQuestion | kBoxFlagsYesNo));
    EXPECT_FALSE(life_->importPending());
    EXPECT_FALSE(HasDocument());
    ASSERT_TRUE(link_->Settle());
    EXPECT_TRUE(link_->Sent().empty());
    EXPECT_EQ(Name(), before);

    chooser_.scriptAnswer(file);
    presenter_.scriptAnswer(kBoxResultYes);
    presenter_.scriptAnswer(kBoxResultNo);  // a reboot question, should the unit ask
    documents_->ImportDocument();
    ASSERT_TRUE(RunEventsUntil([&] { return !life_->importPending(); })) << Boxes();
    RunPendingEvents();
    EXPECT_EQ(Name(), "BOARDROOM");

    // The same document again: the name stays, nothing to ask.
    presenter_.boxes.clear();
    presenter_.answers.clear();
    chooser_.scriptAnswer(file);
    documents_->ImportDocument();
    EXPECT_TRUE(life_->importPending()) << "imported without a question";
    EXPECT_TRUE(presenter_.boxes.empty()) << Boxes();
}

// An import gives the unit the document's settings, never the document (a Q47: a Q45's
// presets pause on the test's clock as they are sent): the caption
// and Save agree on the unit's own document (a name is asked for without one), and the
// imported file stays as it was, as does every other file.
TEST_F(ImportTest, AnImportLeavesTheUnitsDocumentAndTheImportedFileAsTheyWere) {
    GoOnline(ID_TANDUQ47);
    const QString file = MakeDocument("first room.q47", ID_TANDUQ47);
    auto files = [&] {
        std::map<std::string, QByteArray> read;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
            QFile each(QString::fromStdString(entry.path().string()));
            if (each.open(QIODevice::ReadOnly)) read[entry.path().string()] = each.readAll();
        }
        return read;
    };
    auto importFile = [&](const QString& name) {
        chooser_.scriptAnswer(name);
        presenter_.scriptAnswer(kBoxResultYes);  // the unit takes the document's name
        presenter_.scriptAnswer(kBoxResultNo);   // a reboot question, should the unit ask
        documents_->ImportDocument();
        ASSERT_TRUE(RunEventsUntil([&] { return !life_->importPending(); })) << Boxes();
        RunPendingEvents();
        presenter_.answers.clear();
    };
    const auto before = files();
    importFile(file);
    EXPECT_EQ(Name(), "BOARDROOM");
    EXPECT_FALSE(HasDocument());
    life_->UpdateCaption();
    EXPECT_TRUE(parts_.caption.endsWith(" - (Not Saved)")) << parts_.caption.toStdString();
    // Save asks for a name; cancelled, nothing is written.
    chooser_.asked.clear();
    EXPECT_FALSE(documents_->SaveDocument());
    ASSERT_EQ(chooser_.asked.size(), 1u);
    EXPECT_TRUE(chooser_.asked[0].save);
    EXPECT_EQ(files(), before);

    // With a document of its own, Save writes there after an import, and only there.
    const QString own = Path("own.q47");
    chooser_.scriptAnswer(own);
    ASSERT_TRUE(documents_->SaveDocumentAs()) << Boxes();
    // Another room's document, which the unit does not hold yet.
    const QString second = Path("second room.q47");
    {
        const testing_support::InProcessServer::Unit made = server_.CreateQ47(false);
        const ITANDUUnitObjProxy unit(made.object);
        check(unit.put_Name(u"Second"));
        check(unit.SaveDocument(second.toStdU16String(), platform::com::VARIANT_TRUE));
    }
    const auto saved = files();
    importFile(second);
    life_->UpdateCaption();
    EXPECT_TRUE(parts_.caption.endsWith(" - " + own)) << parts_.caption.toStdString();
    chooser_.asked.clear();
    EXPECT_TRUE(documents_->SaveDocument()) << Boxes();
    EXPECT_TRUE(chooser_.asked.empty());
    auto after = files();
    EXPECT_EQ(after.erase(own.toStdString()), 1u) << "the unit's own document, saved";
    auto others = saved;
    others.erase(own.toStdString());
    EXPECT_EQ(after, others);
}

// A damaged document is refused, and the unit keeps its own: Save goes there, and the
// damaged file stays as it was.
TEST_F(ImportTest, AFailedImportThenSaveLeavesTheFailedFileAsItWas) {
    GoOnline(ID_TANDUQ47);
    const QString own = Path("own.q47");
    chooser_.scriptAnswer(own);
    ASSERT_TRUE(documents_->SaveDocumentAs()) << Boxes();
    const QString damaged = MakeDocument("damaged.q47", ID_TANDUQ47);
    QByteArray bytes;
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        bytes = file.readAll();
        bytes[bytes.size() - 1] = static_cast<char>(bytes.back() ^ 1);  // a bad sum
        file.seek(0);
        file.write(bytes);
    }
    chooser_.scriptAnswer(damaged);
    presenter_.scriptAnswer(kBoxResultYes);
    documents_->ImportDocument();
    RunPendingEvents();
    presenter_.answers.clear();
    EXPECT_TRUE(presenter_.boxes.back().caption == "Error") << Boxes();
    check(life_->currentUnit().put_Name(u"Foyer"));
    RunPendingEvents();
    EXPECT_TRUE(documents_->SaveDocument()) << Boxes();
    QFile after(damaged);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
    platform::UString name;
    check(life_->currentUnit().get_DocumentName(&name));
    EXPECT_EQ(QString::fromStdU16String(name), own);
}

// The question reads the name the document would give the unit without relabelling
// the unit listed at the document's address in every client's Connections list.
TEST_F(ImportTest, ReadingTheDocumentsUnitNameRelabelsNoListedUnit) {
    // A document of a unit at the address the unit goes online at, under another name.
    const QString file = Path("hall.q45");
    {
        const testing_support::InProcessServer::Unit made = server_.CreateQ45(false);
        const ITANDUUnitObjProxy unit(made.object);
        check(unit.put_ConnectionType(CONN_TCP));
        check(unit.put_ConnectionString(u"10.0.0.8:23"));
        check(unit.put_Name(u"Boardroom"));
        check(unit.SaveDocument(file.toStdU16String(), platform::com::VARIANT_TRUE));
    }
    GoOnline(ID_TANDUQ45);
    auto label = [&] {
        for (const CTANDUConnection& each : server_.Locator().GetConnections())
            if (each.GetConnectionString() == "10.0.0.8:23") return each.GetLabel();
        return std::string("(not listed)");
    };
    const std::string before = label();
    ASSERT_NE(before, "BOARDROOM");
    chooser_.scriptAnswer(file);
    presenter_.scriptAnswer(kBoxResultNo);
    documents_->ImportDocument();
    ASSERT_EQ(presenter_.boxes.size(), 1u) << Boxes();
    EXPECT_TRUE(presenter_.boxes[0].text.contains("\"BOARDROOM\"")) << Boxes();
    EXPECT_FALSE(life_->importPending());
    EXPECT_EQ(label(), before);
}

TEST_F(ImportTest, AnImportWhileTheQualityIsCurrentShowsNoNotice) {
    GoOnline(ID_TANDUQ45);
    import_->SetImportBusy(true);
    EXPECT_FALSE(import_->importBusy());
    EXPECT_FALSE(import_->timeoutRunning());
    RunPosted();
    EXPECT_EQ(notices_, std::vector<bool>{false});
}

TEST_F(ImportTest, BelowCurrentQualityTheNoticeShowsUntilTheDataIsCurrent) {
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ47));
    ASSERT_LT(Quality(), QUALITY_CURRENT_ERROR);

    import_->SetImportBusy(true);
    EXPECT_TRUE(import_->importBusy());
    EXPECT_TRUE(import_->timeoutRunning());
    EXPECT_TRUE(notices_.empty()) << "shown from a posted call";
    RunPosted();
    EXPECT_EQ(notices_, std::vector<bool>{true});

    // Already on: nothing happens.
    import_->SetImportBusy(true);
    EXPECT_TRUE(posted_.empty());

    life_->QualityChanged(QUALITY_PENDING_DOWN);
    EXPECT_TRUE(import_->importBusy());
    RunPosted();
    EXPECT_EQ(notices_, std::vector<bool>{true});

    life_->QualityChanged(QUALITY_CURRENT);
    EXPECT_FALSE(import_->importBusy());
    EXPECT_FALSE(import_->timeoutRunning());
    RunPosted();
    EXPECT_EQ(notices_, (std::vector<bool>{true, false}));

    AdvanceClock(60s);
    EXPECT_TRUE(log_.lines().isEmpty());
}

TEST_F(ImportTest, AnImportWhileTheDataAreCurrentWithErrorShowsNoNotice) {
    // Quality 5 (current with error) is current data as much as 6 is.
    GoOnline(ID_TANDUQ47);
    link_->SetUnitQuality(QUALITY_CURRENT_ERROR);
    ASSERT_TRUE(RunEventsUntil([&] { return Quality() == QUALITY_CURRENT_ERROR; }));
    RunPosted();
    notices_.clear();
    import_->SetImportBusy(true);
    EXPECT_FALSE(import_->importBusy());
    EXPECT_FALSE(import_->timeoutRunning());
    RunPosted();
    EXPECT_EQ(notices_, std::vector<bool>{false});
}

TEST_F(ImportTest, TheNoticeGoesWhenTheDataComeBackCurrentWithError) {
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ47));
    import_->SetImportBusy(true);
    RunPosted();
    ASSERT_EQ(notices_, std::vector<bool>{true});
    for (const EQuality pending : {QUALITY_PENDING_UP, QUALITY_PENDING_DOWN}) {
        life_->QualityChanged(pending);
        EXPECT_TRUE(import_->importBusy()) << pending;
    }
    life_->QualityChanged(QUALITY_CURRENT_ERROR);
    EXPECT_FALSE(import_->importBusy());
    EXPECT_FALSE(import_->timeoutRunning());
    RunPosted();
    EXPECT_EQ(notices_, (std::vector<bool>{true, false}));
}

TEST_F(ImportTest, SixtySecondsWithoutCurrentDataLogTheTimeOutAndShowTheLog) {
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ47));
    import_->SetImportBusy(true);
    RunPosted();

    AdvanceClock(59999ms);
    EXPECT_TRUE(import_->importBusy());
    EXPECT_TRUE(log_.lines().isEmpty());
    EXPECT_EQ(errorLogShown_, 0);

    AdvanceClock(1ms);
    EXPECT_EQ(log_.lines(), QStringList{"Import timed out."});
    EXPECT_EQ(errorLogShown_, 1);
    EXPECT_FALSE(import_->importBusy());
    EXPECT_FALSE(import_->timeoutRunning());
    RunPosted();
    EXPECT_EQ(notices_, (std::vector<bool>{true, false}));

    // Current data later on ends nothing more; the time-out does not come again.
    life_->QualityChanged(QUALITY_CURRENT);
    EXPECT_TRUE(posted_.empty());
    AdvanceClock(120s);
    EXPECT_EQ(log_.lines().size(), 1);
    EXPECT_TRUE(life_->hasUnit()) << "the document stays loaded";
}

TEST_F(ImportTest, TheTimeOutClosesTheNoticeAtOnceThroughItsHook) {
    int hidden = 0;
    ImportMonitor::Dependencies deps;
    deps.life = life_.get();
    deps.presenter = &presenter_;
    deps.log = &log_;
    deps.hideNotice = [&] { ++hidden; };
    ImportMonitor monitor(deps);
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ47));
    monitor.SetImportBusy(true);
    RunPosted();

    AdvanceClock(60s);
    EXPECT_EQ(hidden, 1);
    EXPECT_TRUE(posted_.empty());
    EXPECT_EQ(log_.lines(), QStringList{"Import timed out."});
}

// ---- the notice window ----

TEST(ImportNoticeTest, ShowsItsTextInTheDialogColourCentredOnTheWindow) {
    QWidget mainWindow;
    mainWindow.setGeometry(100, 80, 800, 600);
    mainWindow.show();
    ImportNotice notice(&mainWindow);

    notice.Show();
    QPointer<TfrmImportMessage> window = notice.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(260, 115));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(window->lblMessage()->text(), "Importing file...");
    EXPECT_TRUE(window->lblMessage()->isVisible());
    EXPECT_EQ(window->geometry().center(), mainWindow.frameGeometry().center());
    const QImage image = window->grab().toImage();
    EXPECT_EQ(QColor(image.pixel(2, 2)), QColor(205, 215, 227));
    EXPECT_EQ(QColor(image.pixel(257, 112)), QColor(205, 215, 227));

    // A second show keeps the one notice.
    notice.Show();
    EXPECT_EQ(notice.window(), window.data());

    notice.Hide();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "closing frees it";
    EXPECT_EQ(notice.window(), nullptr);
    notice.Hide();  // nothing up: nothing to do
}

}  // namespace
}  // namespace shell::test
