// The Database sub-page over a temporary hardware.xml: its rows and marks, the
// buttons by selection, Delete with its question and failures, and what opens the
// details dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "platform/text/Utf.h"
#include "updater/controls/ACaptionButton.h"
#include "updater/core/HeadlessMessagePresenter.h"
#include "updater/core/MessageBoxStyle.h"
#include "updater/device/ADeviceManager.h"
#include "updater/device/GuiThreadCaller.h"
#include "updater/device/IMainWindowTarget.h"
#include "updater/pages/ADatabaseDialog.h"
#include "updater/pages/CDetailsDialog.h"
#include "updater/pages/tests/ControlTable.h"
#include "updater/pages/tests/TempDatabase.h"
#include "updater/skin/SkinPictures.h"

namespace {

using pages_testing::Model;
using pages_testing::TempDatabase;
using updater::pages::ADatabaseDialog;
using updater::pages::CDetailsDialog;

// Builds three models in two device types. The list shows them in file order, so CH-200 is row 0,
// CH-310 row 1 and MT-40 row 2. The tests below pick rows by these indexes, so a model inserted
// ahead of another shifts what they select.
std::string Sample() {
    return "<?xml version=\"1.0\"?>\n<HardwareList><HardwareType Name=\"Headset\">"
           "<Manufacturer Name=\"Corvell\">" +
           Model("CH-200", 4, 9, false, false, true, true, false) +
           Model("CH-310", 5, 8, true, false, false, false, true) +
           "</Manufacturer></HardwareType><HardwareType Name=\"Telephone\">"
           "<Manufacturer Name=\"Marlow\">" +
           Model("MT-40", 8, 3, true, true, true, false, false) +
           "</Manufacturer></HardwareType></HardwareList>\n";
}

// The main window's part: a changed database reloads the page.
class ReloadOnChange : public updater::IMainWindowTarget {
  public:
    explicit ReloadOnChange(std::function<void()> reload) : reload_(std::move(reload)) {
        // Messages flow as in a running program, whatever an earlier test unloaded.
        updater::GuiThreadCaller::Open();
        // The device manager keeps a raw pointer to this object. The destructor takes it back, so
        // the object must live as long as changes are expected and no longer.
        ADeviceManager::SetMainWindow(this);
    }
    ~ReloadOnChange() override { ADeviceManager::SetMainWindow(nullptr); }
    // The argument is ignored: whatever record changed, the page rebuilds its whole list through
    // the callback.
    void OnDatabaseChanged(std::uint64_t) override { reload_(); }
    void OnDeviceChanged() override {}
    void OnDeviceFound(std::uint64_t) override {}
    void OnUpdateStatus(const platform::UString&) override {}
    void OnUpdateResult(std::int64_t) override {}

  private:
    std::function<void()> reload_;
};

class DatabasePageTest : public ::testing::Test {
  protected:
    // The presenter is a fixture member, so a new test starts with no shown boxes and no scripted
    // answers left from the one before.
    void SetUp() override { updater::MessagePresenter::Install(boxes); }
    void TearDown() override { updater::MessagePresenter::Install(nullptr); }

    // Runs `action`; a details dialog it opens is closed at once, its mode recorded.
    std::vector<int> DialogsOpenedBy(const std::function<void()>& action) {
        std::vector<int> modes;
        // With an interval of 0 the timer fires whenever an event loop runs. A details dialog runs
        // its own loop inside `action`, and that is where the timer finds it. If `action` opens
        // nothing, the result stays empty.
        QTimer closer;
        closer.setInterval(0);
        // The lambda holds references to `modes` and other locals. That works because `closer` is
        // declared after `modes` and so is destroyed, and disconnected, before it.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* details = qobject_cast<CDetailsDialog*>(top);
                // A dialog that was already cancelled may still exist as a hidden top-level
                // widget. Skipping hidden ones keeps a single opening from being recorded twice.
                if (details == nullptr || !details->isVisible()) continue;
                modes.push_back(details->Mode());
                // Cancelling ends the dialog's loop, so `action` can return; without it the test
                // would hang here.
                details->OnCancel();
            }
        });
        closer.start();
        action();
        return modes;
    }
    // Compares all three buttons at once, so a failed check tells that the combination is wrong
    // but not which button caused it.
    static bool Enabled(const ADatabaseDialog& page, bool newOn, bool viewOn, bool deleteOn) {
        return page.NewButton()->isEnabled() == newOn && page.ViewButton()->isEnabled() == viewOn &&
               page.DeleteButton()->isEnabled() == deleteOn;
    }

    std::shared_ptr<updater::HeadlessMessagePresenter> boxes =
        std::make_shared<updater::HeadlessMessagePresenter>(nullptr);
};

TEST_F(DatabasePageTest, AnEmptyDatabaseListsNothingAndDisablesEveryButton) {
    TempDatabase file("<?xml version=\"1.0\"?>\n<HardwareList/>\n");
    // The page keeps using the database it is given, so `file` is declared first and outlives it.
    // The other tests keep the same order.
    ADatabaseDialog page(nullptr, &file.database());
    EXPECT_EQ(page.List()->topLevelItemCount(), 0);
    EXPECT_TRUE(Enabled(page, false, false, false));
    EXPECT_TRUE(DialogsOpenedBy([&] { page.OnListDblClk(); }).empty());
}

TEST_F(DatabasePageTest, RowsCarryTheirMarksAndTheSelectionDecidesTheButtons) {
    TempDatabase file(Sample());
    ADatabaseDialog page(nullptr, &file.database());
    QTreeWidget* list = page.List();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Device Type"));
    EXPECT_EQ(list->columnWidth(3), 18);
    // The expected marks cover three of the combinations: row 0 has both, row 1 has none and row 2
    // has only the one for My Devices. A swap of the two columns would show up in row 2.
    const struct {
        const char* type;
        const char* model;
        bool core, mine;
    } rows[] = {{"Headset", "CH-200", true, true},
                {"Headset", "CH-310", false, false},
                {"Telephone", "MT-40", false, true}};
    for (int i = 0; i < 3; ++i) {
        const QTreeWidgetItem* row = list->topLevelItem(i);
        EXPECT_EQ(row->text(0), QString::fromLatin1(rows[i].type));
        EXPECT_EQ(row->text(2), QString::fromLatin1(rows[i].model));
        // A mark is an icon in its column, so a null icon means that the row does not carry it.
        // The row number is printed on failure.
        EXPECT_EQ(!row->icon(ADatabaseDialog::kCoreColumn).isNull(), rows[i].core) << i;
        EXPECT_EQ(!row->icon(ADatabaseDialog::kMyColumn).isNull(), rows[i].mine) << i;
    }
    EXPECT_TRUE(Enabled(page, false, false, false));
    // With nothing selected since the refresh a double-click opens nothing.
    EXPECT_TRUE(DialogsOpenedBy([&] { page.OnListDblClk(); }).empty());

    // Making a row current also selects it, and the page then sets its buttons. Row 0 has the core
    // mark, so the record can be viewed but not deleted, and the double-click opens the dialog in
    // view mode.
    list->setCurrentItem(list->topLevelItem(0));
    EXPECT_EQ(page.ViewButton()->text(), QStringLiteral("Vie&w"));
    EXPECT_TRUE(Enabled(page, true, true, false));
    EXPECT_EQ(DialogsOpenedBy([&] { page.OnListDblClk(); }),
              std::vector<int>{CDetailsDialog::kView});

    // Row 1 has no core mark: the same button now reads Edit, Delete becomes usable, and the
    // dialog opens in edit mode.
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_EQ(page.ViewButton()->text(), QStringLiteral("&Edit"));
    EXPECT_TRUE(Enabled(page, true, true, true));
    EXPECT_EQ(DialogsOpenedBy([&] { page.ViewButton()->click(); }),
              std::vector<int>{CDetailsDialog::kEdit});
    // New opens the dialog in add mode even though an existing row is selected.
    EXPECT_EQ(DialogsOpenedBy([&] { page.NewButton()->click(); }),
              std::vector<int>{CDetailsDialog::kAdd});
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(DatabasePageTest, ListColumnsAndButtonsHaveTheirTitlesAndPlaces) {
    TempDatabase file(Sample());
    ADatabaseDialog page(nullptr, &file.database());
    // An entry gives the control's number, its caption and its place as x, y, width and height.
    // The list has no caption, hence the null pointer. The buttons stand 7 pixels apart: New ends
    // at 10 + 128 = 138 and the next begins at 145.
    pages_testing::ExpectControls(&page, {
                                             {1105, nullptr, {10, 10, 400, 275}},
                                             {1102, "&New", {10, 290, 128, 28}},
                                             {1064, "Vie&w", {145, 290, 128, 28}},
                                             {1065, "&Delete", {280, 290, 128, 28}},
                                         });
    QTreeWidget* list = page.List();
    EXPECT_EQ(pages_testing::Control(&page, 1105), list);
    // The widths add up to 3 * 115 + 2 * 18 = 381, which fits into the list's 400 pixels. The two
    // narrow columns hold the marks and have no title.
    const struct {
        const char* title;
        int width;
    } columns[] = {{"Device Type", 115}, {"Manufacturer", 115}, {"Model", 115}, {"", 18}, {"", 18}};
    ASSERT_EQ(list->columnCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list->headerItem()->text(i), QString::fromLatin1(columns[i].title)) << i;
        EXPECT_EQ(list->columnWidth(i), columns[i].width) << i;
    }
    // The rows' names: type, manufacturer, model.
    EXPECT_EQ(list->topLevelItem(2)->text(1), QStringLiteral("Marlow"));
    // Image 0 of the strip marks a core item, image 1 a model of My Devices.
    const QImage strip = updater::skin::SkinPictures::Image(208);
    // Row 0 is the one row with both marks, so both pictures can be taken from it.
    const QImage core =
        list->topLevelItem(0)->icon(ADatabaseDialog::kCoreColumn).pixmap(16, 16).toImage();
    const QImage mine =
        list->topLevelItem(0)->icon(ADatabaseDialog::kMyColumn).pixmap(16, 16).toImage();
    // Counts the places where the two halves of the strip differ. Were they alike, the comparisons
    // below would pass even with the marks exchanged.
    int differing = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QRgb left = strip.pixel(x, y);
            // The second image starts 16 pixels to the right of the first in the same strip.
            const QRgb right = strip.pixel(16 + x, y);
            // Magenta is transparent.
            EXPECT_EQ(qAlpha(core.pixel(x, y)), left == qRgb(255, 0, 255) ? 0 : 255);
            // The colour behind a transparent pixel has no meaning, so colours are compared only
            // where the strip is not magenta.
            if (left != qRgb(255, 0, 255)) {
                EXPECT_EQ(core.pixel(x, y), left);
            }
            if (right != qRgb(255, 0, 255)) {
                EXPECT_EQ(mine.pixel(x, y), right);
            }
            differing += left != right ? 1 : 0;
        }
    }
    EXPECT_GT(differing, 0);
}

// No magenta of the image strip's key colour shows around the marks, at any scale of
// the screen (CTest runs this once more at 1.25), nor a purple mixed from it: judged on
// the screen's own pixels of the rows.
TEST_F(DatabasePageTest, TheMarksShowNoKeyColourAroundThem) {
    TempDatabase file(Sample());
    ADatabaseDialog page(nullptr, &file.database());
    page.resize(450, 340);
    page.Show(1);
    QCoreApplication::processEvents();
    QTreeWidget* list = page.List();
    ASSERT_GT(list->topLevelItemCount(), 0);
    // Without a mark in the first row the scan below would find no magenta and pass without having
    // tested anything.
    ASSERT_FALSE(list->topLevelItem(0)->icon(ADatabaseDialog::kCoreColumn).isNull());
    // Grabbing the viewport gives the rows as painted, after any scaling and blending, without the
    // header. RGB32 drops the alpha channel, so the channels can be read directly.
    const QImage rows = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QStringList found;
    for (int y = 0; y < rows.height(); ++y) {
        for (int x = 0; x < rows.width(); ++x) {
            const QRgb pixel = rows.pixel(x, y);
            const int r = qRed(pixel);
            const int g = qGreen(pixel);
            const int b = qBlue(pixel);
            // Counts a pixel as purple when red and blue are both at least 96 and green is below
            // half of the smaller one. Magenta darkened to (128, 0, 128) is caught, while grey
            // (128, 128, 128) is not, as 256 is not below 128. The limit of 10 keeps the failure
            // text short.
            if (r >= 96 && b >= 96 && g * 2 < std::min(r, b) && found.size() < 10)
                found << QStringLiteral("(%1, %2) %3").arg(x).arg(y).arg(QColor(pixel).name());
        }
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(u' ').toStdString();
}

TEST_F(DatabasePageTest, DeleteAsksAndYesRemovesTheRowLeavingNoSelection) {
    TempDatabase file(Sample());
    ADatabaseDialog page(nullptr, &file.database());
    // Declared after the page, so it is destroyed first and the callback can't reach a page that
    // is gone.
    ReloadOnChange mainWindow([&] { page.Refresh(); });
    QTreeWidget* list = page.List();
    list->setCurrentItem(list->topLevelItem(1));

    const std::string before = file.Read();
    // Answering No must leave the file's bytes, the rows and the selection as they were.
    boxes->ScriptAnswers({updater::kAnswerNo});
    page.DeleteButton()->click();
    EXPECT_EQ(file.Read(), before);
    EXPECT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(page.SelectedIndex(), 1);

    boxes->ScriptAnswers({updater::kAnswerYes});
    page.DeleteButton()->click();
    EXPECT_FALSE(file.HasModel(u"CH-310"));
    // The test runs no event loop of its own, so the change notice must have reached the page by
    // the time the click returns.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(2), QStringLiteral("MT-40"));
    EXPECT_TRUE(list->selectedItems().isEmpty());
    // MT-40 has moved up to index 1, the place of the deleted row. The selection must not pass to
    // it, or a second click on Delete would aim at another record.
    EXPECT_EQ(page.SelectedIndex(), -1);
    EXPECT_TRUE(Enabled(page, false, false, false));

    const auto shown = boxes->Shown();
    // There is one question for each click, and the second of them is looked at here.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].caption, u"Confirm");
    EXPECT_EQ(shown[1].text, u"Delete Record?");
    EXPECT_EQ(shown[1].style, 0x44);
}

TEST_F(DatabasePageTest, AFailedDeleteShowsTheDatabaseErrorAndKeepsTheList) {
    TempDatabase file(Sample());
    ADatabaseDialog page(nullptr, &file.database());
    page.List()->setCurrentItem(page.List()->topLevelItem(2));
    // The model went from the file behind the program's back.
    std::string changed = Sample();
    // The arguments must match those in `Sample` exactly. Otherwise `find` returns npos and
    // `erase` throws.
    const std::string gone = Model("MT-40", 8, 3, true, true, true, false, false);
    changed.erase(changed.find(gone), gone.size());
    // The page still lists MT-40 from its earlier load while the file no longer holds it, so the
    // delete fails after the question is answered.
    file.Write(changed);

    boxes->ScriptAnswers({updater::kAnswerYes});
    page.DeleteButton()->click();
    const auto shown = boxes->Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].caption, u"Error");
    EXPECT_EQ(shown[1].text, u"Database Error.");
    EXPECT_EQ(shown[1].style, updater::kBoxIconError);
    EXPECT_EQ(file.Read(), changed);
    // No main window is registered in this test, so nothing asks for a reload and the page keeps
    // the rows it had, including the one missing from the file.
    EXPECT_EQ(page.List()->topLevelItemCount(), 3);
}

// A read-only file stays as it is, and the box says why the change was not saved
// and which file it is.
TEST_F(DatabasePageTest, AReadOnlyFileKeepsTheRecordAndTheBoxSaysWhy) {
    TempDatabase file(Sample());
    ADatabaseDialog page(nullptr, &file.database());
    // The mode is changed after the page has loaded its rows, so the failure can come only from
    // saving.
    ASSERT_EQ(::chmod(file.File().c_str(), 0444), 0);
    page.List()->setCurrentItem(page.List()->topLevelItem(2));
    boxes->ScriptAnswers({updater::kAnswerYes});
    page.DeleteButton()->click();
    const auto shown = boxes->Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].caption, u"Error");
    const std::string text = platform::utf16ToUtf8(shown[1].text);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // text begins with the usual error. The reason and the file name may follow in any order.
    EXPECT_EQ(text.rfind("Database Error.", 0), 0u) << text;
    EXPECT_NE(text.find("read-only"), std::string::npos) << text;
    EXPECT_NE(text.find("hardware.xml"), std::string::npos) << text;
    EXPECT_EQ(file.Read(), Sample());
    EXPECT_EQ(page.List()->topLevelItemCount(), 3);
    ::chmod(file.File().c_str(), 0644);
}

}  // namespace
