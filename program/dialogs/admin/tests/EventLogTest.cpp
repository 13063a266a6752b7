/*
 * Checks two dialogs and the plan behind one of them: the event log with its mask, download,
 * saving and printing, and the system checks with their results and time limit. Log tests put a
 * file where the form looks for it and then have the unit announce it. System check tests report
 * results over the link, wait until they show, and only then move the clock, because the status of
 * a run is judged after a tick. Reporting and ticking in the other order would test a different
 * run.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>

#include "program/dialogs/admin/SystemCheckPlan.h"
#include "program/dialogs/admin/TfrmEventLog.h"
#include "program/dialogs/admin/TfrmSystemDiags.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/LedRectangle.h"
#include "program/dialogs/shared/tests/UnitCareFixture.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace dialogs::test {
namespace {

using namespace TANDUServeLib;
using client::check;

void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT leaves only this helper, not the test that called it; it also needs a function
    // returning void.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so a missing file fails the content checks instead
// of stopping the test.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class EventLogTest : public UnitCareFixture {
  protected:
    std::unique_ptr<TfrmEventLog> Open() {
        auto form = std::make_unique<TfrmEventLog>(presenter_, chooser_);
        form->SetUnit(unit_);
        form->show();
        RunPendingEvents();
        return form;
    }
    std::int32_t Mask() {
        std::int32_t mask = 0;
        check(unit_.get_LogMask(&mask));
        return mask;
    }
    // The unit's log as the server leaves it for the dialog.
    // The log file is written and the unit tells of it; the form takes it once the news
    // arrives, and stops waiting.
    void LogArrives(TfrmEventLog& form, const QByteArray& text) {
        // The file has to be there before the news goes out, because the form turns to it when the
        // news arrives.
        WriteFile(TfrmEventLog::TempLogPath(), text);
        check(unit_.FireDataChanged(PRP_LOG));
        // The wait cursor is the visible sign that the form is still waiting for the log.
        EXPECT_TRUE(Until([&] { return form.cursor().shape() != Qt::WaitCursor; }))
            << "the log never arrived";
        RunPendingEvents();
    }
};

TEST_F(EventLogTest, AToggleChangesItsOwnBitOfTheMask) {
    OpenQ45();
    // 0x0201 has bits 0 and 9 set, which is why buttons 0 and 9 must start down and button 4 up.
    check(unit_.put_LogMask(0x0201));
    auto form = Open();
    EXPECT_EQ(form->windowTitle(), "Event Log");
    auto* dialing = Child<controls::ImageToggleButton>(*form, "btnEvent4");
    EXPECT_EQ(Child<QLabel>(*form, "lblEvent4")->text(), "Dialing");
    EXPECT_TRUE(Child<controls::ImageToggleButton>(*form, "btnEvent0")->Down());
    EXPECT_TRUE(Child<controls::ImageToggleButton>(*form, "btnEvent9")->Down());
    EXPECT_FALSE(dialing->Down());
    dialing->click();
    // Event 4 is bit 0x10, so 0x0201 becomes 0x0211 with the other bits kept; the second click
    // takes just that bit away again.
    EXPECT_EQ(Mask(), 0x0211);
    dialing->click();
    EXPECT_EQ(Mask(), 0x0201);
}

TEST_F(EventLogTest, PresetIsOfferedOnlyByTheQ45) {
    for (bool q45 : {true, false}) {
        // Names the unit variant in a failure message, as both rounds run the same checks.
        SCOPED_TRACE(q45);
        q45 ? OpenQ45() : OpenQ47();
        // The form lives for one round only and is gone before the next unit is opened.
        auto form = Open();
        EXPECT_EQ(Child<QLabel>(*form, "lblEvent7")->isVisible(), q45);
        EXPECT_EQ(Child<controls::ImageToggleButton>(*form, "btnEvent7")->isVisible(), q45);
    }
}

TEST_F(EventLogTest, AStaleLogIsNeverShownAsTheUnitsLog) {
    OpenQ45();
    // Leaves an old file behind, as an earlier session might have done.
    WriteFile(TfrmEventLog::TempLogPath(), "yesterday's log\n");
    // The unit never answers the download.
    q_.link->AnswerRequests(false);
    auto form = Open();
    // Opening the form must delete the old file; otherwise the news below would bring up
    // yesterday's text.
    EXPECT_FALSE(QFile::exists(TfrmEventLog::TempLogPath()));
    EXPECT_EQ(form->cursor().shape(), Qt::WaitCursor);
    // The news comes although no file was written. The form must stop waiting, show nothing and
    // still enable Save.
    check(unit_.FireDataChanged(PRP_LOG));
    EXPECT_TRUE(Until([&] { return form->cursor().shape() != Qt::WaitCursor; }))
        << "the news never arrived";
    RunPendingEvents();
    EXPECT_TRUE(Child<QPlainTextEdit>(*form, "memLog")->toPlainText().isEmpty());
    EXPECT_TRUE(Child<QPushButton>(*form, "btnSave")->isEnabled());
    EXPECT_NE(form->cursor().shape(), Qt::WaitCursor);
}

TEST_F(EventLogTest, TheLogIsShownSavedClearedAndPrinted) {
    OpenQ45();
    auto form = Open();
    LogArrives(*form, "01/02/2026 10:00:00 Reboot\n01/02/2026 10:05:00 Dialing 555\n");
    auto* view = Child<QPlainTextEdit>(*form, "memLog");
    EXPECT_TRUE(view->toPlainText().contains("Dialing 555"));

    const QString saved = QString::fromStdString((exe_.path() / "log.txt").string());
    // The answer is queued before the click, since the chooser is asked while the click is being
    // handled.
    chooser_.answers.push_back(saved);
    Child<QPushButton>(*form, "btnSave")->click();
    // The saved file must match the log byte for byte, line ends included.
    EXPECT_EQ(ReadFile(saved), "01/02/2026 10:00:00 Reboot\n01/02/2026 10:05:00 Dialing 555\n");
    ASSERT_EQ(chooser_.asked.size(), 1u);
    EXPECT_EQ(chooser_.asked[0].choice.defaultExtension, "txt");

    const QString pdf = QString::fromStdString((exe_.path() / "log.pdf").string());
    // Takes the place of the print dialog: it sends the output to a PDF file, and true means the
    // user agreed to print.
    form->ChoosePrinter = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    Child<QPushButton>(*form, "btnPrint")->click();
    const QByteArray printed = ReadFile(pdf);
    ASSERT_TRUE(printed.startsWith("%PDF"));
    // The title is kept as UTF-16 in the document's information.
    QByteArray title = "\xFE\xFF";
    // Each character follows a zero byte, high byte first, after the FE FF mark: "Z" becomes 00
    // 5A.
    for (char c : QByteArray("ZOL Event Log")) title.append('\0').append(c);
    // A PDF may hold the title as raw UTF-16, as plain text or as hex digits, so any of the three
    // will do.
    EXPECT_TRUE(printed.contains(title) || printed.contains("ZOL Event Log") ||
                printed.contains(title.toHex().toUpper()))
        << "no title in the PDF";

    // "No" must leave the log in view; only the "Yes" below empties it.
    presenter_.scriptAnswer(shell::kBoxResultNo);
    Child<QPushButton>(*form, "btnClear")->click();
    EXPECT_FALSE(view->toPlainText().isEmpty());
    presenter_.scriptAnswer(shell::kBoxResultYes);
    Child<QPushButton>(*form, "btnClear")->click();
    EXPECT_TRUE(view->toPlainText().isEmpty());
    // Two boxes in the whole test, one for each Clear: saving and printing must not bring up any.
    ASSERT_EQ(presenter_.boxes.size(), 2u);
    EXPECT_EQ(presenter_.boxes[1].text, "Clear the log?");
    EXPECT_EQ(presenter_.boxes[1].caption, "Confirm");
}

TEST_F(EventLogTest, OfflineNothingIsDownloadedAndTheButtonsStayOff) {
    // The false opens the unit offline.
    OpenQ45(false);
    auto form = Open();
    EXPECT_FALSE(Child<QPushButton>(*form, "btnSave")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(*form, "btnClear")->isEnabled());
    EXPECT_FALSE(Child<QLabel>(*form, "lblEventLog")->isEnabled());
}

TEST(SystemCheckPlanTest, MasksAndLabelsByUnit) {
    const SystemCheckPlan m4x = SystemCheckPlan::ForUnit(13, true);
    // Row n owns bit 1 << n, and a row left out loses its bit. 123 is 127 - 4, without row 2; 121
    // is 127 - 2 - 4, without rows 1 and 2; 127 has all seven.
    EXPECT_EQ(m4x.mask, 123);
    EXPECT_EQ(m4x.labels[0], "Mic's");
    EXPECT_EQ(m4x.labels[1], "M4X Mic's");
    EXPECT_FALSE(m4x.visible[2]);
    const SystemCheckPlan q45 = SystemCheckPlan::ForUnit(13, false);
    EXPECT_EQ(q45.mask, 121);
    EXPECT_FALSE(q45.visible[1]);
    EXPECT_FALSE(q45.visible[2]);
    EXPECT_TRUE(q45.visible[6]);
    const SystemCheckPlan q47 = SystemCheckPlan::ForUnit(2, false);
    EXPECT_EQ(q47.mask, 127);
    EXPECT_EQ(q47.labels[2], "MIC's C1 - C3");
    EXPECT_EQ(q47.labels[6], "ORVANTA DUVUZ");
    EXPECT_EQ(SystemCheckPlan::RowOf(64), 6);
    // 3 has two bits set and so names no single row.
    EXPECT_EQ(SystemCheckPlan::RowOf(3), -1);
}

// Widget names count rows from 1 and the plan counts from 0: check 64 is plan row 6 and appears in
// "lblResult7".
class SystemChecksTest : public UnitCareFixture {
  protected:
    std::unique_ptr<TfrmSystemDiags> Open() {
        auto form = std::make_unique<TfrmSystemDiags>(presenter_);
        form->SetUnit(unit_);
        form->show();
        RunPendingEvents();
        return form;
    }
    // One result as the unit reports it: check number and pass in the first word.
    void Result(int check, bool pass, const std::string& text) {
        // Ten words hold 40 characters; longer text is cut and shorter text is filled up with
        // zeros. The parameter check hides the helper of that name in here.
        std::vector<std::uint32_t> words(10, 0);
        // Four characters go into a word, the first in the highest byte: "OK" becomes 0x4F4B0000.
        for (std::size_t i = 0; i < text.size() && i < 40; ++i)
            words[i / 4] |= std::uint32_t{static_cast<std::uint8_t>(text[i])} << (24 - 8 * (i % 4));
        q_.link->Report(kdp::cmd::SYSRESULT, static_cast<std::uint8_t>(check >> 8),
                        static_cast<std::uint32_t>(check & 0xFF), pass ? 1 : 0, words);
    }
    QString Status(const TfrmSystemDiags& form) { return Child<QLabel>(form, "lblStatus")->text(); }
    // Reads the middle of the light as painted, so the test sees the colour a user would and not
    // just a stored state.
    QColor LedPixel(const TfrmSystemDiags& form, int row) {
        auto* led = Child<controls::LedRectangle>(form, QStringLiteral("ledCheck%1").arg(row));
        return led->grab().toImage().pixelColor(led->width() / 2, led->height() / 2);
    }
};

TEST_F(SystemChecksTest, TheM4XRunCompletesAfterItsSixResults) {
    OpenQ45();
    // Set before the form opens, so that the form picks the M4X rows.
    check(unit_.put_CorvadaM4XPresent(VariantBool(true)));
    auto form = Open();
    EXPECT_EQ(Child<QLabel>(*form, "lblCheck2")->text(), "M4X Mic's");
    EXPECT_FALSE(Child<QLabel>(*form, "lblCheck3")->isVisible());
    // Drops what opening the form sent, so only the commands caused by Start are counted.
    q_.link->ClearSent();
    Child<QPushButton>(*form, "btnStart")->click();
    EXPECT_EQ(Status(*form), "System check in progress");
    EXPECT_FALSE(Child<QPushButton>(*form, "btnStart")->isEnabled());
    ASSERT_TRUE(q_.link->Settle());
    const auto sent = q_.link->Sent(kdp::cmd::SYSCHECKS);
    ASSERT_EQ(sent.size(), 1u);
    // The unit is asked for the plan's parts only: 1 + 2 + 8 + 16 + 32 + 64 = 123, without 4 for
    // the hidden row.
    EXPECT_EQ(sent[0]->GetArg(0), 123u);
    // Five of the six results; 64 is held back to show that the run waits for it.
    for (int number : {1, 2, 8, 16, 32}) Result(number, true, "OK");
    // Every result in before the clock moves.
    EXPECT_TRUE(Until([&] {
        // Row 3 is left out, as its check is not part of this run.
        for (const int row : {1, 2, 4, 5, 6})
            if (Child<QLabel>(*form, QStringLiteral("lblResult%1").arg(row))->text() != "OK")
                return false;
        return true;
    })) << "the results never arrived";
    AdvanceSeconds(1);
    EXPECT_EQ(Status(*form), "System check in progress");
    // A failed part still counts as answered, so the run goes on to end as complete, not as timed
    // out.
    Result(64, false, "No answer from the radio");
    EXPECT_TRUE(Until(
        [&] { return Child<QLabel>(*form, "lblResult7")->text() == "No answer from the radio"; }));
    EXPECT_EQ(LedPixel(*form, 7), QColor(255, 0, 0));
    EXPECT_EQ(LedPixel(*form, 1), QColor(0, 255, 0));
    AdvanceSeconds(1);
    EXPECT_EQ(Status(*form), "System checks complete.");
    EXPECT_TRUE(Child<QPushButton>(*form, "btnStart")->isEnabled());
}

TEST_F(SystemChecksTest, MissingResultsTimeOutAndALateOneStillLightsItsRow) {
    OpenQ47();
    auto form = Open();
    EXPECT_EQ(Child<QLabel>(*form, "lblCheck1")->text(), "MIC's A1 - A3");
    Child<QPushButton>(*form, "btnStart")->click();
    Result(1, true, "Pod 1 OK");
    EXPECT_TRUE(Until([&] { return Child<QLabel>(*form, "lblResult1")->text() == "Pod 1 OK"; }));
    // Exactly ten seconds is still within the limit; the run times out only at the next second.
    AdvanceSeconds(10);
    EXPECT_EQ(Status(*form), "System check in progress");
    AdvanceSeconds(1);
    EXPECT_EQ(Status(*form), "System check timed out.");
    EXPECT_TRUE(Child<QPushButton>(*form, "btnStart")->isEnabled());
    // Results that came in time stay on show after the timeout.
    EXPECT_EQ(Child<QLabel>(*form, "lblResult1")->text(), "Pod 1 OK");
    // Check 8 is bit 3 and so lights the fourth row, although the run is already over.
    Result(8, false, "Speaker open");
    EXPECT_TRUE(
        Until([&] { return Child<QLabel>(*form, "lblResult4")->text() == "Speaker open"; }));
    EXPECT_EQ(LedPixel(*form, 4), QColor(255, 0, 0));

    // Starting again puts every light out first.
    Child<QPushButton>(*form, "btnStart")->click();
    // Row 1 had passed and row 4 had failed, so the two checks cover both a light and a text left
    // from the last run.
    EXPECT_FALSE(Child<controls::LedRectangle>(*form, "ledCheck1")->Active());
    EXPECT_TRUE(Child<QLabel>(*form, "lblResult4")->text().isEmpty());
}

}  // namespace
}  // namespace dialogs::test
