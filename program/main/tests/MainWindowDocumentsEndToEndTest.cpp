#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "program/main/ImportMonitor.h"
#include "program/main/PresetNameEdit.h"
#include "program/main/TfrmSavePresetDialog.h"
#include "program/main/tests/MainWindowEndToEndFixture.h"
#include "program/shell/tests/ScriptedFileChooser.h"

// Real processes as in the window's own end-to-end test: a live Q45 is kept in a file,
// switched by a preset and given its file back.
namespace shell {
namespace {

using namespace std::chrono_literals;
using namespace TANDUServeLib;
using test::WaitFor;
using MainWindowDocumentsEndToEndTest = test::MainWindowEndToEndTest;

// The frames of the simulator's wire log in one direction, as hex.
std::vector<std::string> Frames(const std::filesystem::path& log, const std::string& direction) {
    std::vector<std::string> frames;
    std::ifstream file(log);
    std::string line;
    while (std::getline(file, line)) {
        if (line.starts_with(direction + ' ')) frames.push_back(line.substr(direction.size() + 1));
    }
    return frames;
}
std::vector<std::string> Received(const std::filesystem::path& log) {
    return Frames(log, "recv");
}
std::vector<std::string> Answered(const std::filesystem::path& log) {
    return Frames(log, "sent");
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    return text;
}

// The pages of preset `number` the unit was given: block frames (command 0x12) that
// carry data (not the reads of the connect) for the preset group 25 on that channel. A frame's
// words after the header: channel and group, then the page count and the page.
std::vector<std::string> PresetPages(const std::vector<std::string>& frames, int number) {
    char address[8];
    std::snprintf(address, sizeof address, "%02x19", number);
    std::vector<std::string> pages;
    for (const std::string& frame : frames) {
        if (frame.size() > 28 && frame.starts_with("4000002014000012") &&
            frame.substr(24, 4) == address)
            pages.push_back(frame);
    }
    return pages;
}

TEST_F(MainWindowDocumentsEndToEndTest, ALiveUnitIsSavedSwitchedByAPresetAndImportedBack) {
    ASSERT_TRUE(registered_);
    TfrmMain& window = openWindow();
    ASSERT_TRUE(unit_->started());
    ASSERT_TRUE(connectListedUnit(window)) << boxes_.join('\n').toStdString();
    const MainWindowParts::Unit unit = window.lifeCycle().currentUnit();
    auto scripted = std::make_unique<test::ScriptedFileChooser>();
    test::ScriptedFileChooser& files = *scripted;
    window.setFileChooser(std::move(scripted));

    // Save As keeps the live unit in the file the chooser names.
    const QString document = QString::fromStdString((exe_.path() / "Training room.q45").string());
    files.scriptAnswer(document);
    window.action(TfrmMain::kSaveAs)->trigger();
    ASSERT_EQ(files.asked.size(), 1u);
    EXPECT_TRUE(files.asked[0].save);
    EXPECT_TRUE(QFileInfo(document).size() > 0) << boxes_.join('\n').toStdString();
    platform::UString savedName;
    client::check(unit.get_Name(&savedName));
    // Renamed after the save, so the import has something to bring back; the rename's
    // frame is answered long before the import.
    client::check(unit.put_Name(u"Renamed"));
    platform::UString renamed;
    client::check(unit.get_Name(&renamed));
    ASSERT_NE(renamed, savedName);

    // Preset 2 is saved under a name through its dialog, answered Yes to its question:
    // the unit gets the whole preset, 14 pages, the first with the name.
    ASSERT_TRUE(window.action(TfrmMain::kSavePreset)->isEnabled());
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<TfrmSavePresetDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->cmbPresets()->setCurrentIndex(1);
        dialog->edtName()->setText(QStringLiteral("Evening"));
        presenter_->scriptAnswer(kBoxResultYes);
        dialog->saveButton()->click();
    });
    window.action(TfrmMain::kSavePreset)->trigger();
    EXPECT_TRUE(
        boxes_.contains("Warning: Saving will overwrite existing preset.\r\nContinue saving?"))
        << boxes_.join('\n').toStdString();
    EXPECT_TRUE(WaitFor([&] { return PresetPages(Received(wireLog()), 2).size() == 14; }))
        << Joined(PresetPages(Received(wireLog()), 2));
    const std::vector<std::string> pages = PresetPages(Received(wireLog()), 2);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages[0].substr(28, 4), "0e01");
    EXPECT_NE(pages[0].find("4576656e696e67"), std::string::npos) << pages[0];  // "Evening"
    EXPECT_TRUE(PresetPages(Received(wireLog()), 1).empty());

    // Run Preset 2, answered Yes, has the unit recall it: CPRESET (127) with 2.
    Q_EMIT window.presetMenu()->aboutToShow();
    ASSERT_TRUE(window.action(TfrmMain::kRunPreset2)->isEnabled());
    presenter_->scriptAnswer(kBoxResultYes);
    window.action(TfrmMain::kRunPreset2)->trigger();
    const std::string recall = "400000201400007f000154a200000002";
    EXPECT_TRUE(WaitFor([&] {
        const std::vector<std::string> frames = Received(wireLog());
        return std::count(frames.begin(), frames.end(), recall) == 1;
    })) << Joined(Received(wireLog()));

    // The unit has answered the recall, its data current, before the file goes to it.
    EQuality recalled = QUALITY_UNKNOWN;
    EXPECT_TRUE(WaitFor([&] {
        client::check(unit.get_Quality(&recalled));
        return recalled >= QUALITY_CURRENT_ERROR;
    })) << "quality "
        << recalled;
    EXPECT_TRUE(WaitFor([&] {
        const std::vector<std::string> frames = Answered(wireLog());
        return std::count(frames.begin(), frames.end(), recall) == 1;
    }));

    // The file imported back brings the saved name again, with the unit's data current
    // and no time-out. Once current, the unit suggests a reboot: declined here, since a
    // reboot would take the unit off line again.
    ASSERT_TRUE(window.action(TfrmMain::kImport)->isEnabled());
    presenter_->scriptAnswer(kBoxResultYes);  // the unit takes the saved name again
    presenter_->scriptAnswer(kBoxResultNo);
    files.scriptAnswer(document);
    window.action(TfrmMain::kImport)->trigger();
    ASSERT_EQ(files.asked.size(), 2u);
    EXPECT_FALSE(files.asked[1].save);
    const QString rebootQuestion = QStringLiteral(
        "Confirm: Device must be rebooted for changes to take affect. Reboot device?");
    platform::UString name;
    EQuality quality = QUALITY_UNKNOWN;
    EXPECT_TRUE(WaitFor([&] {
        client::check(unit.get_Name(&name));
        client::check(unit.get_Quality(&quality));
        return !window.importMonitor().importBusy() && quality >= QUALITY_CURRENT_ERROR &&
               name == savedName && boxes_.contains(rebootQuestion);
    })) << "busy "
        << window.importMonitor().importBusy() << ", quality " << quality << ", name "
        << QString::fromStdU16String(name).toStdString() << "\n"
        << boxes_.join('\n').toStdString();
    EXPECT_EQ(boxes_.count(rebootQuestion), 1) << boxes_.join('\n').toStdString();
    EXPECT_EQ(
        boxes_.filter(QStringLiteral("will be named \"") + QString::fromStdU16String(savedName))
            .size(),
        1)
        << boxes_.join('\n').toStdString();
    EXPECT_FALSE(window.importMonitor().timeoutRunning());
    EXPECT_FALSE(log_.lines().contains(ImportMonitor::timedOutText()));
    EXPECT_TRUE(boxes_.filter(QStringLiteral("Error")).isEmpty())
        << boxes_.join('\n').toStdString();

    presenter_->scriptAnswer(kBoxResultNo);
    window.close();
    EXPECT_EQ(window.lifeCycle().state(), UnitState::None);
}

}  // namespace
}  // namespace shell
