/*
 * Runs the Firmware Loader window against a real server process and a simulated unit, then checks
 * what reached the unit, what the window showed and what was logged. StartUpload writes an
 * archive, opens the window, hooks its change callback and presses the buttons; a test has to
 * connect to the simulator before calling it, then pumps events until the window closes or reports
 * a failure. ReceivedUpload rebuilds the sent data from the simulator's frames so that it can be
 * compared with the archive.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "program/client/TTANDUUnit.h"
#include "program/dialogs/admin/FirmwareBusy.h"
#include "program/dialogs/admin/TfrmEZFirmware.h"
#include "program/dialogs/admin/tests/FirmwareArchiveBytes.h"
#include "program/dialogs/shared/tests/ServedUnitTest.h"
#include "program/dialogs/shared/tests/UnitCareFixture.h"
#include "program/shell/ErrorLog.h"
#include "sim/unit/SimFirmwareUpload.h"
#include "sim/unit/SimFrame.h"

// Real processes: the server as built with unitsim playing a Q45, the Firmware Loader on
// the program's ServerAccess.
namespace dialogs::test {
namespace {

using namespace std::chrono_literals;
using namespace TANDUServeLib;
using client::check;

class FirmwareEndToEndTest : public ServedUnitTest {
  protected:
    // The error log and the busy flag are shared by the whole process, so both are reset before
    // and after each test; a leftover flag or log line would otherwise reach the next one.
    FirmwareEndToEndTest() {
        shell::ErrorLog::instance().clear();
        FirmwareBusy::Clear();
    }
    ~FirmwareEndToEndTest() override {
        FirmwareBusy::Clear();
        shell::ErrorLog::instance().clear();
    }

    // The data of every upload block the unit received, in order.
    Bytes ReceivedUpload() const {
        Bytes data;
        for (const sim::SimFrame& frame : Received()) {
            // The first four bytes of a frame's body are not archive data, so a frame with nothing
            // after them is skipped and the others are joined from offset 4.
            if (!sim::SimFirmwareUpload::Takes(frame) || frame.body.size() <= 4) continue;
            data.insert(data.end(), frame.body.begin() + 4, frame.body.end());
        }
        return data;
    }

    // The loader with a five-block archive chosen and its upload started.
    std::unique_ptr<TfrmEZFirmware> StartUpload() {
        Bytes os = Image({5, 0, 1, 2});
        os.resize(45000, 0x5A);
        archive_ = Archive({{"OrvantaM9Xos.xrw", os}, {"config.xrw", Image({1})}});
        const std::string path = (exe_.path() / "Firmware.rb").string();
        WriteBytes(path, archive_);
        auto form = std::make_unique<TfrmEZFirmware>(presenter_, chooser_);
        form->SetUnit(unit_);
        form->show();
        // The handler already in place is kept and run first, so that lblPercent holds the new
        // text when it is read here.
        auto render = form->Loader().OnChanged;
        form->Loader().OnChanged = [this, render, form = form.get()] {
            render();
            const QString percent = form->findChild<QLabel*>("lblPercent")->text();
            if (percents_.isEmpty() || percents_.back() != percent) percents_ << percent;
        };
        // Answers are queued before each click, since the click itself asks for them.
        chooser_.answers.push_back(QString::fromStdString(path));
        form->findChild<QPushButton*>("btnFile")->click();
        presenter_.scriptAnswer(shell::kBoxResultContinue);
        form->findChild<QPushButton*>("btnUpdate")->click();
        return form;
    }

    ScriptedFileChooser chooser_;
    Bytes archive_;
    QStringList percents_;
};

TEST_F(FirmwareEndToEndTest, AnUploadShowsRisingProgressAndEndsWithBothLogLines) {
    client::testing::SimulatedUnit sim("Q45", WireLogArguments());
    ASSERT_TRUE(Connect(sim));
    auto form = StartUpload();
    ASSERT_TRUE(FirmwareBusy::IsSet());
    EXPECT_TRUE(testing_support::RunEventsUntil([&] { return !form->isVisible(); }, 60s));
    // Rising percentages, the last one whole. How many steps the window shows depends on
    // how soon it handles the unit's reports (a loaded machine may show only the last):
    // each is the unit's state when read, so they never fall.
    QList<int> values;
    for (const QString& text : percents_)
        if (text.endsWith('%')) values << text.chopped(1).toInt();
    ASSERT_FALSE(values.isEmpty()) << percents_.join(", ").toStdString();
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(values.back(), 100);
    const Bytes received = ReceivedUpload();
    // The size is asserted first because std::equal would read past the end of a shorter upload.
    ASSERT_GE(received.size(), archive_.size());
    EXPECT_TRUE(std::equal(archive_.begin(), archive_.end(), received.begin()));
    EXPECT_TRUE(std::all_of(received.begin() + static_cast<std::ptrdiff_t>(archive_.size()),
                            received.end(), [](std::uint8_t byte) { return byte == 0; }));
    const QStringList lines = shell::ErrorLog::instance().lines();
    ASSERT_EQ(lines.size(), 2) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines[0].startsWith("Firmware updated from version "));
    // Only the minutes are matched, as the seconds depend on the machine's speed.
    EXPECT_TRUE(lines[0].contains(" to version 5.0.1.2. Elasped Time 00:"));
    EXPECT_TRUE(lines[1].startsWith(
        "Firmware file " + QString::fromStdString((exe_.path() / "Firmware.rb").string()) + "  "));
    EXPECT_FALSE(FirmwareBusy::IsSet());
}

TEST_F(FirmwareEndToEndTest, ALinkDroppedHalfwayFailsTheUploadAndCloseWorks) {
    client::testing::SimulatedUnit sim("Q45", {"--fault", "dropupload"});
    ASSERT_TRUE(Connect(sim));
    auto form = StartUpload();
    auto* percent = form->findChild<QLabel*>("lblPercent");
    // A failed upload leaves the window open, so the wait is for the label's text and not for the
    // window to hide.
    EXPECT_TRUE(testing_support::RunEventsUntil(
        [&] { return percent->text() == "Firmware upload Failed"; }, 60s))
        << percents_.join(", ").toStdString();
    EXPECT_TRUE(form->findChild<QPushButton*>("btnClose")->isEnabled());
    EXPECT_TRUE(shell::ErrorLog::instance().lines().contains("Firmware upload Failed"));
    form->findChild<QPushButton*>("btnClose")->click();
    EXPECT_FALSE(form->isVisible());
}

}  // namespace
}  // namespace dialogs::test
