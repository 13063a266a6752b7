/*
 * Checks the scan of a firmware archive on its own, then the loader window on a scripted link
 * whose simulated unit stores what it is sent. The window tests write an archive to disk, queue
 * its path and the warning's answer, and click the same buttons a user would; ReportUpload then
 * plays the unit's progress reports, and the tests pump events until the window reacts. The bytes
 * last written are kept in the fixture, so that the unit's stored block can be compared with them.
 * The busy flag is shared by the whole process and therefore cleared around each window test.
 */
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTreeWidget>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "program/data/TArchive.h"
#include "program/dialogs/admin/FirmwareArchiveScan.h"
#include "program/dialogs/admin/FirmwareBusy.h"
#include "program/dialogs/admin/TfrmEZFirmware.h"
#include "program/dialogs/admin/tests/FirmwareArchiveBytes.h"
#include "program/dialogs/filter/tests/ServerStandIns.h"
#include "program/dialogs/shared/tests/UnitCareFixture.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/PathDisplay.h"
#include "program/shell/ProgramFolders.h"
#include "program/shell/TfrmMessageLog.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace dialogs::test {
namespace {

using namespace TANDUServeLib;
using client::check;

// The simulated unit files a block under its channel and this group, so an upload sent to the
// wrong channel shows up as an empty block on the right one.
constexpr std::uint8_t kUploadGroup = 15;
constexpr std::uint8_t kFirmwareChannel = 3;
constexpr std::uint8_t kFirmwareM4XChannel = 6;

const Bytes kOsImage = Image({4, 2, 0, 17, 0xAA, 0xBB});
// The version stands after a marker inside the image: twelve filler bytes, the marker, one
// separator byte, then 1, 9, 3, 7, which the list shows as 1.9.3.7.
const Bytes kMonitorImage = Image(Join({Bytes(12, 0x11), Text("[MONVERSION]"), {'=', 1, 9, 3, 7}}));
// These modules carry no version that the list can show, so their rows read "n/a". The tests take
// them by index, so the order matters.
const std::vector<Item> kRest = {
    {"config.xrw", Image({1})}, {"filesystem.xrw", Image({2})}, {"HTML.X", Text("<html/>")}};

// Joins module and version with a space, in the scan's own order, so a case can compare its rows
// as plain strings and a change of order fails too.
std::vector<std::string> Modules(const FirmwareScan& scan) {
    std::vector<std::string> modules;
    for (const FirmwareRow& row : scan.rows) modules.push_back(row.module + " " + row.version);
    return modules;
}

// Feeds each archive to the scan without a window. A module that does not fit the unit is left out
// silently, while a broken image also calls the invalid callback; the table tells the two apart by
// its last column.
TEST(FirmwareArchiveScanTest, ListsWhatFitsTheUnitAndRefusesBrokenImages) {
    // One archive with the unit it is offered to: the unit type, whether the M4X extension is
    // attached, the rows expected and how often the scan must call its invalid callback.
    struct Case {
        const char* what;
        std::vector<Item> items;
        int unitType;
        bool m4x;
        std::vector<std::string> rows;
        int invalidBoxes;
    };
    // Spelled out entry by entry, so that the first case covers all five modules at once.
    const std::vector<Item> full = {{"OrvantaM9Xos.xrw", kOsImage},
                                    {"monitor.xrw", kMonitorImage},
                                    kRest[0],
                                    kRest[1],
                                    kRest[2]};
    const std::vector<Case> cases = {
        {"every image",
         full,
         13,
         false,
         {"Application 4.2.0.17", "Monitor 1.9.3.7", "Configuration n/a", "File system n/a",
          "HTML Skin n/a"},
         0},
        {"the Q47's image on a Q47",
         {{"orvantam7xos.XRW", kOsImage}},
         2,
         false,
         {"Application 4.2.0.17"},
         0},
        {"the Q45's image offered to a Q47", {{"OrvantaM9Xos.xrw", kOsImage}}, 2, false, {}, 0},
        {"only the M4X image, extension attached",
         {{"OrvantaM9XM4Xos.xrw", kOsImage}},
         13,
         true,
         {"M4X Firmware 4.2.0.17"},
         0},
        {"only the M4X image, no extension", {{"OrvantaM9XM4Xos.xrw", kOsImage}}, 13, false, {}, 0},
        {"no monitor",
         {{"OrvantaM9Xos.xrw", kOsImage}, kRest[0], kRest[1], kRest[2]},
         13,
         false,
         {"Application 4.2.0.17", "Configuration n/a", "File system n/a", "HTML Skin n/a"},
         0},
        {"a monitor without the marker",
         {{"OrvantaM9Xos.xrw", kOsImage}, {"monitor.xrw", Image(Bytes(40, '['))}},
         13,
         false,
         {"Application 4.2.0.17"},
         0},
        {"the marker after a partial one",
         {{"OrvantaM9Xos.xrw", kOsImage},
          {"monitor.xrw", Image(Join({Bytes(10, 0), Text("[[MONVERSION]"), {' ', 2, 0, 0, 5}}))}},
         13,
         false,
         {"Application 4.2.0.17", "Monitor 2.0.0.5"},
         0},
        {"the marker without five bytes after it",
         {{"OrvantaM9Xos.xrw", kOsImage},
          {"monitor.xrw", Image(Join({Bytes(10, 0), Text("[MONVERSION]"), {' ', 2, 0, 0}}))}},
         13,
         false,
         {"Application 4.2.0.17"},
         0},
        {"a bad magic", {{"OrvantaM9Xos.xrw", Text("ZMBX\x04\x02\x00\x11")}}, 13, false, {}, 1},
        {"a three-byte image", {{"OrvantaM9Xos.xrw", Text("ZMB")}}, 13, false, {}, 1},
        {"a magic without a version", {{"OrvantaM9Xos.xrw", Image({4, 2})}}, 13, false, {}, 1},
        {"a bad configuration image",
         {{"OrvantaM9Xos.xrw", kOsImage}, {"config.xrw", Text("ZZZZ")}, kRest[1]},
         13,
         false,
         {"Application 4.2.0.17", "File system n/a"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data::TArchive archive;
        const Bytes bytes = Archive(c.items);
        // An archive that does not open ends the whole test here, since a scan of it would say
        // nothing about the case.
        ASSERT_TRUE(archive.OpenData(bytes));
        int invalid = 0;
        const FirmwareScan scan =
            FirmwareArchiveScan::Scan(archive, c.unitType, c.m4x, [&] { ++invalid; });
        EXPECT_EQ(Modules(scan), c.rows);
        // A scan is accepted exactly when it has rows, even if an image in it was refused: the bad
        // configuration case is accepted with one callback.
        EXPECT_EQ(scan.accepted, !c.rows.empty());
        EXPECT_EQ(invalid, c.invalidBoxes);
    }
}

// Percent and status as a Q45 reports an upload's progress.
void ReportUpload(testing_support::ScriptedLink& link, std::uint8_t channel, int status,
                  int percent, const std::string& text) {
    // The text is packed four characters to a word, the first in the highest byte: "SUCCESS"
    // becomes 0x53554343 and 0x45535300. Fifteen words hold 60 characters, so longer text is cut
    // there, and unused bytes stay zero. The cast to an unsigned byte keeps a negative char from
    // setting the bits above its own. Status and percent share 16 bits below: status 1 with 37
    // percent gives 0x0125.
    std::vector<std::uint32_t> words(15, 0);
    for (std::size_t i = 0; i < text.size() && i < 60; ++i)
        words[i / 4] |= std::uint32_t{static_cast<std::uint8_t>(text[i])} << (24 - 8 * (i % 4));
    // The report's first word is group, channel, status and percent, byte by byte.
    link.Report(kdp::cmd::DUPDATE, kUploadGroup, channel,
                static_cast<std::uint16_t>((status << 8) | percent), words);
}

// Drives the window through its child widgets, found by name. Chooser and presenter belong to the
// fixture and so outlive the forms, which are locals of the test bodies.
class FirmwareLoaderTest : public UnitCareFixture {
  protected:
    FirmwareLoaderTest() { FirmwareBusy::Clear(); }
    ~FirmwareLoaderTest() override { FirmwareBusy::Clear(); }

    // The path is the same on each call, so a second archive overwrites the first on disk. The
    // bytes are remembered because Received compares the unit's block with the archive written
    // last.
    QString WriteArchive(const std::vector<Item>& items) {
        const QString path = QString::fromStdString((exe_.path() / "Firmware.rb").string());
        const Bytes bytes = Archive(items);
        WriteBytes(path.toStdString(), bytes);
        archiveBytes_ = bytes;
        return path;
    }

    // Pending events run before the form is handed over, so that a test reads the window after its
    // opening work and not halfway through it.
    std::unique_ptr<TfrmEZFirmware> Open() {
        auto form = std::make_unique<TfrmEZFirmware>(presenter_, chooser_);
        form->SetUnit(unit_);
        form->show();
        RunPendingEvents();
        return form;
    }

    // Picks `items` as the archive.
    void Pick(TfrmEZFirmware& form, const std::vector<Item>& items) {
        // The path is queued before the click, because the click asks the chooser for it at once.
        chooser_.answers.push_back(WriteArchive(items));
        Child<QPushButton>(form, "btnFile")->click();
    }

    // Picks a full archive and starts its upload.
    std::unique_ptr<TfrmEZFirmware> Uploading() {
        // The unit must be open beforehand. The warning's answer is queued ahead of the click on
        // btnUpdate, and on return the data has been sent but no progress has been reported: the
        // upload stays unfinished until a test reports its end or makes it fail.
        auto form = Open();
        Pick(*form, {{"OrvantaM9Xos.xrw", kOsImage}, kRest[0]});
        presenter_.scriptAnswer(shell::kBoxResultContinue);
        Child<QPushButton>(*form, "btnUpdate")->click();
        RunPendingEvents();
        return form;
    }

    // Gives only the first two columns, module and version; the file's date is left out, so
    // expectations need not name it.
    QStringList Rows(const TfrmEZFirmware& form) {
        QStringList rows;
        auto* list = Child<QTreeWidget>(form, "lstImages");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows << list->topLevelItem(i)->text(0) + " " + list->topLevelItem(i)->text(1);
        return rows;
    }

    // This label also carries the failure message, so the result is not always a number with a
    // percent sign.
    QString Percent(const TfrmEZFirmware& form) {
        return Child<QLabel>(form, "lblPercent")->text();
    }

    // Whether the unit holds the archive's bytes on `channel` (a block padded with zeros).
    bool Received(std::uint8_t channel) {
        // A block shorter than the archive is refused first, as std::equal would otherwise read
        // past its end. An empty block, meaning nothing was uploaded, fails the same way.
        const Bytes block = q_.link->Simulated().block(channel, kUploadGroup);
        if (block.size() < archiveBytes_.size()) return false;
        return std::equal(archiveBytes_.begin(), archiveBytes_.end(), block.begin()) &&
               std::all_of(block.begin() + static_cast<std::ptrdiff_t>(archiveBytes_.size()),
                           block.end(), [](std::uint8_t byte) { return byte == 0; });
    }

    // The archive last written, set by WriteArchive or by tests that write to a path of their own;
    // if it is not set, Received compares with old bytes.
    Bytes archiveBytes_;
};

TEST_F(FirmwareLoaderTest, ShowsTheVersionsAndTheM4XPanelOnlyWithTheExtension) {
    OpenQ45();
    for (bool m4x : {false, true}) {
        SCOPED_TRACE(m4x);
        // The extension is switched before the form opens, so that each round shows a window
        // opened with that setting.
        check(unit_.put_CorvadaM4XPresent(VariantBool(m4x)));
        auto form = Open();
        EXPECT_EQ(form->windowTitle(), "Firmware Loader");
        EXPECT_EQ(form->property("helpContext").toInt(), 7);
        const QString versions = Child<QLabel>(*form, "lblUnitVersions")->text();
        EXPECT_TRUE(versions.startsWith("Firmware: ")) << versions.toStdString();
        EXPECT_TRUE(versions.contains("\nFPGA: "));
        EXPECT_EQ(Child<QGroupBox>(*form, "grpM4X")->isVisible(), m4x);
        if (m4x) {
            EXPECT_EQ(Child<QGroupBox>(*form, "grpM4X")->title(), "Orvanta M4X");
        }
        // No archive has been picked yet, so there is nothing to upload.
        EXPECT_FALSE(Child<QPushButton>(*form, "btnUpdate")->isEnabled());
        form->reject();
    }
}

TEST_F(FirmwareLoaderTest, AnM4XImageUploadsToTheExtensionOnlyWhenItIsAttached) {
    // Offers the same archive twice, without the extension and with it, so the attached extension
    // is the one thing that decides between a refusal and an upload.
    OpenQ45();
    check(unit_.put_CorvadaM4XPresent(VariantBool(false)));
    auto without = Open();
    Pick(*without, {{"OrvantaM9XM4Xos.xrw", kOsImage}});
    EXPECT_TRUE(Rows(*without).isEmpty());
    EXPECT_FALSE(Child<QPushButton>(*without, "btnUpdate")->isEnabled());
    // The image itself is sound, and the scan calls no invalid callback for such an archive; the
    // box appears because nothing in it fits this unit.
    ASSERT_FALSE(presenter_.boxes.empty());
    EXPECT_EQ(presenter_.boxes.back().text, "Invalid file");
    EXPECT_EQ(presenter_.boxes.back().caption, "Error");
    ASSERT_EQ(chooser_.asked.size(), 1u);
    EXPECT_EQ(chooser_.asked[0].choice.startFolder, shell::FirmwareFolder());
    EXPECT_EQ(chooser_.asked[0].choice.filter, "Binary Firmware File (*.rb)");
    EXPECT_EQ(chooser_.asked[0].choice.defaultExtension, "rb");
    without->reject();

    check(unit_.put_CorvadaM4XPresent(VariantBool(true)));
    // Drops the box of the first half, so that the checks below count only what the second window
    // raises.
    presenter_.boxes.clear();
    auto with = Open();
    Pick(*with, {{"OrvantaM9XM4Xos.xrw", kOsImage}});
    EXPECT_EQ(Rows(*with), QStringList{"M4X Firmware 4.2.0.17"});
    EXPECT_TRUE(presenter_.boxes.empty());
    presenter_.scriptAnswer(shell::kBoxResultContinue);
    Child<QPushButton>(*with, "btnUpdate")->click();
    RunPendingEvents();
    // Exactly one box, the warning before the upload; the size is asserted because the next lines
    // index into the list.
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].caption, "Warning");
    EXPECT_TRUE(presenter_.boxes[0].text.endsWith(
        QString::fromUtf8("or \u201CCancel\u201D to cancel the firmware update procedure.")));
    EXPECT_EQ(presenter_.boxes[0].style.buttons, shell::BoxButtons::ContinueCancel);
    // The whole archive went to the extension's channel, none to the unit's own.
    EXPECT_TRUE(Received(kFirmwareM4XChannel));
    // The unit's own channel must stay empty, since the archive holds firmware for the extension
    // alone.
    EXPECT_TRUE(q_.link->Simulated().block(kFirmwareChannel, kUploadGroup).empty());
    EXPECT_TRUE(FirmwareBusy::IsSet());
    ReportUpload(*q_.link, kFirmwareM4XChannel, 255, 0, "SUCCESS");
    RunPendingEvents();
}

TEST_F(FirmwareLoaderTest, ASecondArchiveReplacesTheFirstAndABadOneLeavesNothingToUpload) {
    OpenQ45();
    auto form = Open();
    Pick(*form, {{"OrvantaM9Xos.xrw", kOsImage}});
    EXPECT_EQ(Rows(*form), QStringList{"Application 4.2.0.17"});
    // Only the version differs from the first archive, so a list that added rows instead of
    // replacing them would show two.
    Pick(*form, {{"OrvantaM9Xos.xrw", Image({4, 3, 0, 1})}});
    EXPECT_EQ(Rows(*form), QStringList{"Application 4.3.0.1"});
    EXPECT_TRUE(Child<QPushButton>(*form, "btnUpdate")->isEnabled());
    // Three bytes are too short for an image. The rows of the previous archive must go as well, or
    // the old firmware could still be uploaded under the new file's name.
    Pick(*form, {{"OrvantaM9Xos.xrw", Text("ZMB")}});
    EXPECT_TRUE(Rows(*form).isEmpty());
    EXPECT_FALSE(Child<QPushButton>(*form, "btnUpdate")->isEnabled());
    ASSERT_FALSE(presenter_.boxes.empty());
    EXPECT_EQ(presenter_.boxes.back().text, "Invalid file");
    // Cancelling the file dialog leaves everything as it is.
    Child<QPushButton>(*form, "btnFile")->click();
    // No answer was queued for the last click, so the chooser acts as if cancelled. The label
    // still names the file picked last, even though that file was refused.
    EXPECT_TRUE(Child<QLabel>(*form, "lblFile")->text().endsWith("Firmware.rb"));
}

// A long path, in any script, neither widens the window nor is lost: the label shows
// what fits with the file's end in view, its tip the whole path, and the upload reads
// the file that path names.
TEST_F(FirmwareLoaderTest, ALongPathKeepsTheWindowsWidthAndIsUploadedWhole) {
    OpenQ45();
    auto form = Open();
    // Taken before a file is picked, as the measure that the window must still have afterwards.
    const int width = form->width();
    ASSERT_LE(width, 1346);
    std::filesystem::path folder = exe_.path() / "\xD7\xA7\xD7\x95\xD7\xA9\xD7\x97\xD7\x94";
    std::filesystem::create_directory(folder);
    // Each turn adds a separator and 40 characters, so the folder's path ends between 240 and 280
    // characters while each name stays short enough for the file system.
    while (QString::fromStdString(folder.string()).size() < 240) {
        folder /= std::string(40, 'v');
        std::filesystem::create_directory(folder);
    }
    const QString path = QString::fromStdString((folder / "Firmware.rb").string());
    const Bytes bytes = Archive({{"OrvantaM9Xos.xrw", kOsImage}});
    WriteBytes(path.toStdString(), bytes);
    // WriteArchive is tied to a fixed path, so the file is written by hand here and its bytes must
    // be remembered by hand for Received.
    archiveBytes_ = bytes;
    chooser_.answers.push_back(path);
    Child<QPushButton>(*form, "btnFile")->click();
    RunPendingEvents();

    EXPECT_EQ(Rows(*form), QStringList{"Application 4.2.0.17"});
    EXPECT_EQ(form->width(), width);
    // The minimum is checked as well, because a label asking for its full text would force the
    // window wider at a later layout even if the width has not changed yet.
    EXPECT_LE(form->minimumSizeHint().width(), width);
    auto* label = Child<QLabel>(*form, "lblFile");
    EXPECT_EQ(label->toolTip(), shell::DisplayPath(path));
    // Compares the text's drawn width with the space inside the label, so text that is merely
    // clipped at the edge fails.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
    EXPECT_TRUE(label->text().contains("Firmware.rb")) << label->text().toStdString();

    presenter_.scriptAnswer(shell::kBoxResultContinue);
    Child<QPushButton>(*form, "btnUpdate")->click();
    RunPendingEvents();
    // The label's text is shortened, so an upload that took its path from there would not find the
    // file; a full block proves that the real path was used.
    EXPECT_TRUE(Received(kFirmwareChannel));
    ReportUpload(*q_.link, kFirmwareChannel, 255, 0, "SUCCESS");
    EXPECT_TRUE(Until([&] { return !form->isVisible(); }));
}

// "Firmware Module" and "Version" stand whole above their columns.
TEST_F(FirmwareLoaderTest, TheListsHeadersReadWhole) {
    OpenQ45();
    auto form = Open();
    Pick(*form, {{"OrvantaM9Xos.xrw", kOsImage}});
    auto* list = Child<QTreeWidget>(*form, "lstImages");
    // Measured in the header's own font, which may differ from the list's; the 8 extra pixels
    // leave room around the title.
    const QFontMetrics metrics(list->header()->font());
    for (int column : {0, 1}) {
        const QString title = list->headerItem()->text(column);
        EXPECT_GE(list->header()->sectionSize(column), metrics.horizontalAdvance(title) + 8)
            << title.toStdString();
    }
}

// Every header, "File Date/Time (GMT)" too, and every row stand whole in the window as
// it opens, with no sideways scrolling of the list.
TEST_F(FirmwareLoaderTest, EveryColumnReadsWholeWithoutScrollingSideways) {
    OpenQ45();
    auto form = Open();
    Pick(*form, {{"OrvantaM9Xos.xrw", kOsImage},
                 {"monitor.xrw", kMonitorImage},
                 kRest[0],
                 kRest[1],
                 kRest[2]});
    RunPendingEvents();
    // Layout requests still waiting are delivered now, so that the columns have their final widths
    // before they are measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* list = Child<QTreeWidget>(*form, "lstImages");
    ASSERT_EQ(list->topLevelItemCount(), 5);
    // Collects each cell that is too narrow instead of stopping at the first, so that one failing
    // run names them all with the room they have and need.
    QStringList cut;
    for (int column = 0; column < 3; ++column) {
        const int room = list->header()->sectionSize(column);
        const QString title = list->headerItem()->text(column);
        if (room < list->header()->sectionSizeHint(column))
            cut << QStringLiteral("header \"%1\": %2 of %3")
                       .arg(title)
                       .arg(room)
                       .arg(list->header()->sectionSizeHint(column));
        // What the list's delegate asks for each row's text in this column.
        QStyleOptionViewItem option;
        // initFrom fills in palette, state and font metrics but not the view item's own font,
        // which is therefore set separately; the size asked for below depends on it.
        option.initFrom(list);
        option.font = list->font();
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            const QModelIndex index = list->model()->index(row, column);
            const int needed = list->itemDelegate()->sizeHint(option, index).width();
            if (room < needed)
                cut << QStringLiteral("\"%1\" under \"%2\": %3 of %4")
                           .arg(index.data().toString(), title)
                           .arg(room)
                           .arg(needed);
        }
    }
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible())
        << "the list scrolls sideways in a window " << form->width() << " pixels wide";
    // A list whose scroll bar is switched off would pass the check above, so the columns' sum is
    // also held against the visible width.
    const int columns = list->header()->sectionSize(0) + list->header()->sectionSize(1) +
                        list->header()->sectionSize(2);
    EXPECT_LE(columns, list->viewport()->width());
}

TEST_F(FirmwareLoaderTest, CancellingTheWarningUploadsNothing) {
    OpenQ45();
    auto form = Open();
    Pick(*form, {{"OrvantaM9Xos.xrw", kOsImage}});
    presenter_.scriptAnswer(shell::kBoxResultCancel);
    Child<QPushButton>(*form, "btnUpdate")->click();
    RunPendingEvents();
    // The busy flag must not stay set after a cancel, since a loader opened later would then only
    // watch for an upload that never started.
    EXPECT_FALSE(FirmwareBusy::IsSet());
    EXPECT_TRUE(q_.link->Simulated().block(kFirmwareChannel, kUploadGroup).empty());
    EXPECT_TRUE(Child<QPushButton>(*form, "btnClose")->isEnabled());
}

TEST_F(FirmwareLoaderTest, TheUploadCountsTimeAndCannotBeClosed) {
    OpenQ45();
    auto form = Uploading();
    EXPECT_TRUE(Received(kFirmwareChannel));
    // The clock starts at zero with the upload and moves only when the test advances it.
    EXPECT_EQ(Child<QLabel>(*form, "lblElapsed")->text(), "00:00");
    for (const char* name : {"btnClose", "btnUpdate", "btnFile"})
        EXPECT_FALSE(Child<QPushButton>(*form, name)->isEnabled()) << name;
    // 65 seconds are one minute and five seconds, shown as 01:05; this proves the carry into
    // minutes.
    AdvanceSeconds(65);
    EXPECT_EQ(Child<QLabel>(*form, "lblElapsed")->text(), "01:05");

    // Rejecting the dialog and closing the window are separate ways out, and both must be refused
    // while the upload runs.
    form->reject();
    form->close();
    RunPendingEvents();
    EXPECT_TRUE(form->isVisible());

    // The status here is not the finishing one, so the window shows the 37 percent and stays open.
    ReportUpload(*q_.link, kFirmwareChannel, 1, 37, "Writing");
    EXPECT_TRUE(Until([&] { return Percent(*form) == "37%"; })) << Percent(*form).toStdString();
    EXPECT_EQ(Child<QProgressBar>(*form, "prgUpload")->value(), 37);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(FirmwareLoaderTest, TheFinishLogsBothLinesAndCloses) {
    OpenQ45();
    platform::UString version;
    // Read before the upload, because the log must name the version that the unit had when the
    // update began.
    check(unit_.get_Version(&version));
    auto form = Uploading();
    AdvanceSeconds(3);
    ReportUpload(*q_.link, kFirmwareChannel, 255, 0, "SUCCESS");
    EXPECT_TRUE(Until([&] { return !form->isVisible(); }));
    EXPECT_FALSE(FirmwareBusy::IsSet());
    // The expected date is made with the loader's own formatter, so this test settles where the
    // date stands in the line and not how it is written.
    const QString date = FirmwareLoader::DateText({2026, 3, 14, 9, 26});
    const QString file = QString::fromStdString((exe_.path() / "Firmware.rb").string());
    // Comparing the whole list also proves the order and that nothing else was logged. The word
    // "Elasped" is spelled as the program writes it.
    EXPECT_EQ(shell::ErrorLog::instance().lines(),
              (QStringList{"Firmware updated from version " + QString::fromStdU16String(version) +
                               " to version 4.2.0.17. Elasped Time 00:03",
                           "Firmware file " + file + "  " + date}));
}

// The Error Log shows the firmware file's path as the rest of the program shows paths:
// folders and a file named in a right-to-left script still stand in path order, each
// folder left of the next and of the file, on the line the finish logs.
TEST_F(FirmwareLoaderTest, TheLogShowsTheFilesPathInPathOrder) {
    OpenQ45();
    const QString outer = QString::fromUtf8("\xD7\x9E\xD7\xA1\xD7\x9E\xD7\x9B\xD7\x99\xD7\x9D");
    const QString inner = QString::fromUtf8("\xD7\x97\xD7\x93\xD7\xA8\xD7\x99\xD7\x9D");
    const QString stem = QString::fromUtf8("\xD7\xA7\xD7\x95\xD7\xA9\xD7\x97\xD7\x94");
    // Two nested folders and the file give three names in a row, enough to catch a display that
    // swaps neighbours.
    const std::filesystem::path folder = exe_.path() / outer.toStdString() / inner.toStdString();
    std::filesystem::create_directories(folder);
    const QString path = QString::fromStdString((folder / (stem.toStdString() + ".rb")).string());
    const Bytes bytes = Archive({{"OrvantaM9Xos.xrw", kOsImage}});
    WriteBytes(path.toStdString(), bytes);
    archiveBytes_ = bytes;
    auto form = Open();
    chooser_.answers.push_back(path);
    Child<QPushButton>(*form, "btnFile")->click();
    presenter_.scriptAnswer(shell::kBoxResultContinue);
    Child<QPushButton>(*form, "btnUpdate")->click();
    RunPendingEvents();
    ReportUpload(*q_.link, kFirmwareChannel, 255, 0, "SUCCESS");
    ASSERT_TRUE(Until([&] { return !form->isVisible(); }));

    shell::TfrmMessageLog log(shell::ErrorLog::instance());
    log.show();
    RunPendingEvents();
    QTextBlock line = log.memo()->document()->begin();
    // Each log entry is a block of the memo's document; the walk stops at the file's line, or at
    // an invalid block if there is none.
    while (line.isValid() && !line.text().startsWith(QStringLiteral("Firmware file ")))
        line = line.next();
    ASSERT_TRUE(line.isValid());
    const QString text = line.text();
    const QTextLine shown = line.layout()->lineAt(0);
    ASSERT_TRUE(shown.isValid());
    // Positions can be compared only within one visual line; if the entry wrapped, a later name
    // could stand further left and still be in order.
    ASSERT_EQ(line.layout()->lineCount(), 1);
    // Where a name stands on the line: its leftmost and rightmost edges.
    const auto span = [&](const QString& name, qsizetype from) {
        // The search starts at `from`, behind the name found before, so that an earlier match is
        // not measured by mistake.
        const qsizetype at = text.indexOf(name, from);
        double least = 1e9;
        double most = -1e9;
        // In right-to-left text the first letter stands furthest right, so start and end alone do
        // not tell left from right. All cursor positions are tried, including the one after the
        // last letter: a name of five letters has six.
        for (qsizetype i = at; i <= at + name.size(); ++i) {
            least = std::min(least, shown.cursorToX(static_cast<int>(i)));
            most = std::max(most, shown.cursorToX(static_cast<int>(i)));
        }
        return std::pair{least, most};
    };
    // Checked before use, as a missing name gives -1 and the positions built on it would mean
    // nothing.
    const qsizetype outerAt = text.indexOf(outer);
    ASSERT_GE(outerAt, 0);
    const auto [outerLeft, outerRight] = span(outer, 0);
    const auto [innerLeft, innerRight] = span(inner, outerAt + outer.size());
    const auto [stemLeft, stemRight] = span(stem, text.indexOf(inner, outerAt) + inner.size());
    // Each name's right edge must lie left of the next name's left edge, so overlapping names fail
    // as well as swapped ones.
    EXPECT_LT(outerRight, innerLeft) << text.toStdString();
    EXPECT_LT(innerRight, stemLeft) << text.toStdString();
    // The path's own text is all there.
    QString bare = text;
    // These are invisible Unicode characters that steer text direction: the left-to-right isolate,
    // the end of an isolate and the left-to-right mark. With them removed, the log must contain
    // the path letter for letter.
    bare.remove(QChar(0x2066)).remove(QChar(0x2069)).remove(QChar(0x200E));
    EXPECT_TRUE(bare.contains(path)) << bare.toStdString();
}

TEST_F(FirmwareLoaderTest, AnyErrorOfTheUploadFailsItAndLetsTheWindowClose) {
    OpenQ45();
    // Each entry breaks a running upload in another way, through the loader's callbacks or the
    // link itself. The third sends a finish before the error, and the window must still end up as
    // failed.
    const std::vector<std::pair<const char*, std::function<void(TfrmEZFirmware&)>>> failures = {
        {"time-out", [](TfrmEZFirmware& form) { form.Loader().AsyncError(-106, "Timed out"); }},
        {"quality error",
         [](TfrmEZFirmware& form) { form.Loader().QualityChanged(QUALITY_CURRENT_ERROR); }},
        // The server raises both, the loss first, on different threads: either may come first.
        {"the link's close before its loss",
         [](TfrmEZFirmware& form) {
             form.Loader().AsyncFinish(true, "Connection Closed.");
             form.Loader().AsyncError(-111, "Remote Disconnect");
         }},
        // Last: the unit has no link afterwards.
        {"lost link", [this](TfrmEZFirmware&) { q_.link->LoseLink(); }},
    };
    for (const auto& [what, fail] : failures) {
        SCOPED_TRACE(what);
        // Cleared each round, as the message left by the round before would satisfy the check for
        // this one.
        shell::ErrorLog::instance().clear();
        auto form = Uploading();
        ASSERT_TRUE(FirmwareBusy::IsSet());
        fail(*form);
        EXPECT_TRUE(Until([&] { return Percent(*form) == "Firmware upload Failed"; }))
            << Percent(*form).toStdString();
        EXPECT_TRUE(shell::ErrorLog::instance().lines().contains("Firmware upload Failed"));
        EXPECT_FALSE(FirmwareBusy::IsSet());
        // A timer left running would go on counting the time of an upload that has ended.
        EXPECT_FALSE(form->Loader().TimerActive());
        for (const char* name : {"btnClose", "btnUpdate", "btnFile"})
            EXPECT_TRUE(Child<QPushButton>(*form, name)->isEnabled()) << name;
        // The same call is refused during an upload; it works again once the failure has released
        // the window.
        form->reject();
        EXPECT_FALSE(form->isVisible());
    }
}

TEST_F(FirmwareLoaderTest, ALoaderOpenedDuringAnUploadOnlyWatchesIt) {
    OpenQ45();
    // The flag alone stands for an upload begun in another window; it must be set before this form
    // opens.
    FirmwareBusy::Set();
    auto form = Open();
    EXPECT_EQ(Child<QLabel>(*form, "lblFile")->text(), "Firmware update in progress");
    EXPECT_FALSE(Child<QLabel>(*form, "lblFileCaption")->isVisible());
    EXPECT_FALSE(Child<QLabel>(*form, "lblElapsedCaption")->isVisible());
    EXPECT_FALSE(Child<QPushButton>(*form, "btnFile")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(*form, "btnUpdate")->isEnabled());
    // A watching window cannot be dismissed either; it goes away when the upload ends.
    form->reject();
    EXPECT_TRUE(form->isVisible());
    // The upload of another window ends: this one closes and logs nothing.
    ReportUpload(*q_.link, kFirmwareChannel, 255, 0, "SUCCESS");
    EXPECT_TRUE(Until([&] { return !form->isVisible(); }));
    // Only the window that started an upload logs it, otherwise each watcher would add the same
    // lines again.
    EXPECT_TRUE(shell::ErrorLog::instance().lines().isEmpty());
}

// A unit whose upload finishes while the loader reads its upload state: the finish lands
// just before the first read of UploadFinished once armed, as a report can between two
// calls of the program.
class FinishLandsWhileReading final : public ::filter::testing::Forwarder {
  public:
    using Forwarder::Forwarder;

    // Holds the callback until the first matching read; nothing happens to the calls forwarded
    // before it is armed.
    void Arm(std::function<void()> finish) { finish_ = std::move(finish); }
    bool Landed() const { return landed_; }

    platform::com::HRESULT Invoke(platform::com::DispId dispId, platform::com::InvokeKind kind,
                                  std::span<platform::com::Variant> args,
                                  platform::com::Variant* result) override {
        // Only a read of the UploadFinished property sets it off; other calls, and a bare wrapper
        // without a callback, pass straight through.
        if (finish_ && dispId == ITANDUUnitObj::Dispid::UploadFinished &&
            platform::com::hasKind(kind, platform::com::InvokeKind::PropertyGet)) {
            // The callback is taken out before it runs, so that it fires once, even if it reads
            // the same property again through this object.
            std::exchange(finish_, nullptr)();
            landed_ = true;
        }
        // Forwarded after the callback, so the answer to this very read already comes from a unit
        // that has finished.
        return Forwarder::Invoke(dispId, kind, args, result);
    }

  private:
    std::function<void()> finish_;
    bool landed_ = false;
};

TEST_F(FirmwareLoaderTest, AFinishLandingWhileTheStateIsReadClosesOnTheWholeUpload) {
    OpenQ45();
    platform::com::ComPtr<FinishLandsWhileReading> racing(new FinishLandsWhileReading(q_.object));
    // The wrapper has to replace the fixture's unit before the form is made, as the form is given
    // unit_ when it opens.
    unit_ = ITANDUUnitObjProxy(platform::com::ComPtr<platform::com::IDispatch>(racing.get()));
    auto form = Uploading();
    // What the window shows when the loader closes it.
    QStringList shownAtClose;
    // The loader's own handler is kept and called after the label is recorded, so the list holds
    // what a user would see at the moment of closing.
    auto close = form->Loader().OnClose;
    form->Loader().OnClose = [&shownAtClose, close, &form, this] {
        shownAtClose << Percent(*form);
        close();
    };
    // Armed only after the upload has started, so that reads made while the window opens cannot
    // use it up. Settling the link lets the finish arrive before the read goes on.
    racing->Arm([this] {
        ReportUpload(*q_.link, kFirmwareChannel, 255, 0, "SUCCESS");
        ASSERT_TRUE(q_.link->Settle());
    });
    // This report makes the loader read the unit's state. The finish lands during that reading, so
    // a percent fetched too early would still be 37 when the window closes.
    ReportUpload(*q_.link, kFirmwareChannel, 1, 37, "Writing");
    EXPECT_TRUE(Until([&] { return !form->isVisible(); }));
    // Without this check the test could pass on a loader that never read the property, and so
    // never met the race.
    ASSERT_TRUE(racing->Landed());
    // The finish and its percent are one state of the unit: the window never closes on
    // a percent read before the finish.
    ASSERT_FALSE(shownAtClose.isEmpty());
    // The finishing report itself carries 0 percent, so the 100% comes from the finished state and
    // not from the number sent.
    EXPECT_EQ(shownAtClose.front().toStdString(), "100%");
    EXPECT_FALSE(FirmwareBusy::IsSet());
    // Two lines mean that the finish was handled once, although it arrived in the middle of
    // another report.
    EXPECT_EQ(shell::ErrorLog::instance().lines().size(), 2);
}

}  // namespace
}  // namespace dialogs::test
