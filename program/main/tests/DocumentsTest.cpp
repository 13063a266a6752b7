/*
 * Checks the save and open commands of UnitDocuments together with the life cycle that asks for
 * them on closing, on a command line document and after the server is lost. Most tests script the
 * chooser and the presenter, run one command, and compare its result with the files on disk, the
 * boxes, the caption and the calls recorded in parts_. A dialog without a scripted answer counts
 * as cancelled. Two tests near the top need no fixture: one covers the translation of filter
 * texts, the other the real Qt file dialog. Several open tests first damage a saved document on
 * purpose.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "program/main/tests/DocumentsFixture.h"
#include "program/shell/PathDisplay.h"
#include "program/shell/QtFileChooser.h"

namespace shell::test {
namespace {

using namespace TANDUServeLib;
using client::check;

// Adds readers for the open unit's changed flag and document name. Both ask the current unit, so a
// test calls them only while one is open.
class DocumentsTest : public DocumentsFixture {
  protected:
    bool Dirty() const {
        platform::com::VariantBool value{};
        check(life_->currentUnit().get_Dirty(&value));
        return value.isTrue();
    }
    QString DocumentName() const {
        platform::UString name;
        check(life_->currentUnit().get_DocumentName(&name));
        return QString::fromStdU16String(name);
    }
    QString Folder() const { return QString::fromStdString(folder_.path().string()); }
};

// ---- the dialog texts ----

TEST(DocumentDialogTextsTest, TurnsDescriptionAndPatternPairsIntoQtFilters) {
    struct Case {
        const char* pairs;
        const char* filter;
    };
    // The text is split at the bars into description and pattern by turns, and the entries are
    // joined with ";;". The first row has four parts and so gives two entries. A description that
    // already shows its pattern in parentheses does not get it twice, and a bar at the end adds no
    // empty entry.
    const Case cases[] = {
        {"Q45 documents (*.q45)|*.q45|All files (*)|*", "Q45 documents (*.q45);;All files (*)"},
        // Several patterns of one entry: Qt separates them by spaces.
        {"Orvanta documents (*.q45;*.q47)|*.q45;*.q47", "Orvanta documents (*.q45 *.q47)"},
        // A description without its own pattern list gets the pair's.
        {"Documents|*.q47", "Documents (*.q47)"},
        {"Documents|*.q47|", "Documents (*.q47)"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DocumentDialogTexts::QtFilter(QString::fromUtf8(c.pairs)),
                  QString::fromUtf8(c.filter))
            << c.pairs;
}

// The Open dialog's filter takes both kinds of document, yet its default extension is q45. Before
// any document is used, the last folder is the one the fixture handed over.
TEST_F(DocumentsTest, TheDialogTextsComeFromTheResourceLibrary) {
    EXPECT_EQ(texts_.openExtension, "q45");
    EXPECT_EQ(texts_.openFilter, "Orvanta documents (*.q45 *.q47);;All files (*)");
    EXPECT_EQ(texts_.q47Extension, "q47");
    EXPECT_EQ(texts_.q47Filter, "Q47 documents (*.q47);;All files (*)");
    EXPECT_EQ(texts_.q45Extension, "q45");
    EXPECT_EQ(texts_.q45Filter, "Q45 documents (*.q45);;All files (*)");
    EXPECT_EQ(documents_->lastDocumentFolder(), Folder());
}

// The program's chooser: a file dialog set up from the choice, answered here.
TEST(QtFileChooserTest, SetsUpTheDialogFromTheChoiceAndGivesTheChosenPath) {
    platform::testing::TempFolder folder;
    const QString start = QString::fromStdString(folder.path().string());
    FileChoice choice{start, QString(), QStringLiteral("q45"),
                      QStringLiteral("Q45 documents (*.q45);;All files (*)")};
    // What the dialog looked like while it was open, copied out because the dialog is gone once
    // the chooser returns.
    struct Seen {
        QFileDialog::AcceptMode mode{};
        QString directory;
        QString suffix;
        QStringList filters;
        bool confirmOverwrite = false;
        bool sizeGrip = false;
    };
    // Must be called before the chooser: the chooser blocks in a modal dialog, and the zero timer
    // fires inside that dialog's event loop. act is captured by value, since the function passed
    // in may be a temporary that is gone by then, while seen is a reference and has to outlive the
    // dialog.
    auto answer = [](Seen& seen, const std::function<void(QFileDialog&)>& act) {
        QTimer::singleShot(0, [&seen, act] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // Recorded before act runs, because act closes the dialog. The overwrite option is
            // worded as a negative in Qt, so it is turned round here.
            seen = {dialog->acceptMode(),
                    dialog->directory().absolutePath(),
                    dialog->defaultSuffix(),
                    dialog->nameFilters(),
                    !dialog->testOption(QFileDialog::DontConfirmOverwrite),
                    dialog->isSizeGripEnabled()};
            act(*dialog);
        });
    };
    QtFileChooser chooser;

    Seen save;
    answer(save, [&](QFileDialog& dialog) {
        dialog.selectFile(start + QStringLiteral("/new.q45"));
        // QFileDialog makes accept() protected. Through the QDialog base it is public, and being
        // virtual it still runs the file dialog's own version.
        static_cast<QDialog&>(dialog).accept();  // as the Save button does
    });
    EXPECT_EQ(chooser.saveFileName(choice), start + QStringLiteral("/new.q45"));
    EXPECT_EQ(save.mode, QFileDialog::AcceptSave);
    EXPECT_EQ(save.directory, start);
    EXPECT_EQ(save.suffix, "q45");
    EXPECT_EQ(save.filters, (QStringList{"Q45 documents (*.q45)", "All files (*)"}));
    EXPECT_TRUE(save.confirmOverwrite);
    EXPECT_TRUE(save.sizeGrip);

    Seen open;
    // Rejecting stands for Cancel, which the chooser reports as an empty path.
    answer(open, [](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_TRUE(chooser.openFileName(choice).isEmpty()) << "cancelled";
    EXPECT_EQ(open.mode, QFileDialog::AcceptOpen);
}

// ---- save ----

// A save that fails names the file and the system's reason. A path longer than a path
// can be says why first, and the box shows the path cut in its middle; the error log
// keeps the whole text. Nothing is written either way.
TEST_F(DocumentsTest, AFailedSaveSaysWhichFileAndWhy) {
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ45));
    const QString missing = Path("no folder/room.q45");
    // Joining an empty name leaves a separator at the end, so folders can be added directly. The
    // loop adds 7 bytes a turn and stops at 4088 or more; the 8 bytes of "room.q45" then bring the
    // path to at least 4096, over the limit of 4095.
    QString tooLong = Path("");
    while (tooLong.toUtf8().size() <= 4095 - 8) tooLong += QStringLiteral("folder/");
    tooLong += QStringLiteral("room.q45");
    ASSERT_GT(tooLong.toUtf8().size(), 4095);

    // The folder in this path was not created, so opening the file for writing fails with the
    // system's own message.
    chooser_.scriptAnswer(missing);
    EXPECT_FALSE(documents_->SaveDocumentAs());
    ASSERT_EQ(presenter_.boxes.size(), 1u) << Boxes();
    EXPECT_EQ(presenter_.boxes[0].text,
              "Failed to open file for writing: No such file or "
              "directory: \"" +
                  missing + "\"");

    chooser_.scriptAnswer(tooLong);
    EXPECT_FALSE(documents_->SaveDocumentAs());
    ASSERT_EQ(presenter_.boxes.size(), 2u) << Boxes();
    const QString shown = presenter_.boxes[1].text;
    // The number in the text counts UTF-8 bytes, not characters, in line with how the limit is
    // stated.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("A path can have at most 4095 bytes, and this one "
                                                "has %1: \"")
                                     .arg(tooLong.toUtf8().size())))
        << shown.toStdString();
    // The path alone has over 4095 bytes, so a text below 400 characters proves the cut. The
    // checks that follow want the first 60 characters, an ellipsis (U+2026) and the file name at
    // the end.
    EXPECT_LT(shown.size(), 400) << shown.toStdString();
    EXPECT_TRUE(shown.contains(tooLong.left(60))) << "the start of the path";
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("folder/room.q45\""))) << shown.toStdString();
    // An ASSERT, because last() may not be called on an empty list.
    ASSERT_FALSE(log_.lines().isEmpty());
    EXPECT_TRUE(log_.lines().last().endsWith("\"" + tooLong + "\"")) << "the whole text";
    // Neither failure left a partial file, and the missing folder was not created along the way.
    EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
}

// With no unit open there is nothing to name, so both commands give up before showing a dialog.
TEST_F(DocumentsTest, SaveWithoutAUnitReturnsFalse) {
    EXPECT_FALSE(documents_->SaveDocument());
    EXPECT_FALSE(documents_->SaveDocumentAs());
    EXPECT_TRUE(chooser_.asked.empty());
}

TEST_F(DocumentsTest, SaveOnACleanUnitWithADocumentDoesNothingAndReturnsTrue) {
    const QString file = MakeDocument("room.q47", ID_TANDUQ47);
    chooser_.scriptAnswer(file);
    ASSERT_TRUE(documents_->OpenDocumentFile()) << Boxes();
    ASSERT_FALSE(Dirty());
    // Gone from disk: a save would write it again.
    ASSERT_TRUE(QFile::remove(file));
    // Opening has already used the chooser once, so the count is compared with this value and not
    // with zero.
    const std::size_t asked = chooser_.asked.size();

    EXPECT_TRUE(documents_->SaveDocument());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(chooser_.asked.size(), asked);
    EXPECT_TRUE(presenter_.boxes.empty()) << Boxes();
}

TEST_F(DocumentsTest, SaveOnADirtyUnitWithADocumentWritesItsOwnDocument) {
    const QString file = MakeDocument("room.q47", ID_TANDUQ47);
    chooser_.scriptAnswer(file);
    ASSERT_TRUE(documents_->OpenDocumentFile()) << Boxes();
    // Written straight to the unit, which marks it as changed; without a change the save would
    // have nothing to do, as the test above shows.
    check(life_->currentUnit().put_Name(u"Lobby"));
    ASSERT_TRUE(Dirty());
    const std::size_t asked = chooser_.asked.size();

    EXPECT_TRUE(documents_->SaveDocument());
    EXPECT_EQ(chooser_.asked.size(), asked) << "no dialog: the unit has its document";
    EXPECT_FALSE(Dirty());
    EXPECT_EQ(DocumentName(), file);
}

// One row of the table below: a unit type with the extension and filter its first save must offer.
struct NewUnitCase {
    int unitType;
    const char* extension;
    const char* filter;
};

class SaveNewUnitTable : public DocumentsTest, public ::testing::WithParamInterface<NewUnitCase> {};

TEST_P(SaveNewUnitTable, SaveOnANewUnitAsksForANameWithTheTextsOfItsType) {
    const NewUnitCase& row = GetParam();
    // The answer lies in a subfolder, so the folder the dialog started in and the folder
    // remembered afterwards differ and can be told apart.
    ASSERT_TRUE(QDir(Folder()).mkpath(QStringLiteral("rooms")));
    const QString file = Folder() + QStringLiteral("/rooms/new.") + row.extension;
    ASSERT_TRUE(life_->OpenUnitOfType(row.unitType));
    chooser_.scriptAnswer(file);

    EXPECT_TRUE(documents_->SaveDocument()) << Boxes();

    ASSERT_EQ(chooser_.asked.size(), 1u);
    const ScriptedFileChooser::Asked& asked = chooser_.asked[0];
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.choice.defaultExtension, row.extension);
    EXPECT_EQ(asked.choice.filter, row.filter);
    // The dialog still starts in the fixture's folder; "rooms" is remembered only after the save.
    // The file name is empty because a new unit has no document yet.
    EXPECT_EQ(asked.choice.startFolder, Folder());
    EXPECT_TRUE(asked.choice.fileName.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_FALSE(Dirty());
    EXPECT_EQ(documents_->lastDocumentFolder(), Folder() + QStringLiteral("/rooms"));
    EXPECT_TRUE(parts_.caption.endsWith(QStringLiteral(" Offline - ") + file))
        << parts_.caption.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Types, SaveNewUnitTable,
    ::testing::Values(NewUnitCase{ID_TANDUQ45, "q45", "Q45 documents (*.q45);;All files (*)"},
                      NewUnitCase{ID_TANDUQ47, "q47", "Q47 documents (*.q47);;All files (*)"}));

TEST_F(DocumentsTest, SaveAsProposesTheUnitsDocumentName) {
    const QString file = MakeDocument("room.q45", ID_TANDUQ45);
    chooser_.scriptAnswer(file);
    ASSERT_TRUE(documents_->OpenDocumentFile()) << Boxes();
    const QString copy = Path("copy.q45");
    // Scripted only after the open has used up the first answer. In chooser_.asked, entry 0 is
    // therefore the Open dialog and entry 1 is Save As.
    chooser_.scriptAnswer(copy);

    EXPECT_TRUE(documents_->SaveDocumentAs());
    ASSERT_EQ(chooser_.asked.size(), 2u);
    EXPECT_EQ(chooser_.asked[1].choice.fileName, file);
    // After Save As the unit belongs to the copy, so a later plain save would go there and not to
    // the first file.
    EXPECT_EQ(DocumentName(), copy);
    EXPECT_TRUE(QFileInfo::exists(copy));
}

TEST_F(DocumentsTest, ACancelledDialogChangesNothing) {
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ45));
    // The new name gives the unit a change to lose. It has no document either, so the plain save
    // has to ask for a name just like Save As, which makes two dialogs.
    check(life_->currentUnit().put_Name(u"Boardroom"));
    const QString caption = parts_.caption;

    EXPECT_FALSE(documents_->SaveDocument());
    EXPECT_FALSE(documents_->SaveDocumentAs());
    EXPECT_EQ(chooser_.asked.size(), 2u);
    EXPECT_TRUE(Dirty());
    EXPECT_FALSE(HasDocument());
    EXPECT_EQ(parts_.caption, caption);
    EXPECT_EQ(documents_->lastDocumentFolder(), Folder());
    EXPECT_TRUE(QDir(Folder()).isEmpty());
    EXPECT_TRUE(presenter_.boxes.empty()) << Boxes();

    // Open closes the unit first, as ordered, then the cancel opens nothing.
    presenter_.scriptAnswer(kBoxResultNo);  // discard the changes
    // The No scripted above answers the question about the unsaved unit. The chooser has no answer
    // left, so the dialog is cancelled after the unit is already gone.
    EXPECT_FALSE(documents_->OpenDocumentFile());
    EXPECT_FALSE(life_->hasUnit());
    EXPECT_EQ(documents_->lastDocumentFolder(), Folder());
    EXPECT_TRUE(QDir(Folder()).isEmpty());
}

// The test calls only the life cycle. Yes to its question starts a save, and as the new unit has
// no document, that save asks the chooser for the path.
TEST_F(DocumentsTest, TheCloseSaveQuestionSavesThroughTheDialog) {
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ47));
    check(life_->currentUnit().put_Name(u"Boardroom"));
    const QString file = Path("closing.q47");
    chooser_.scriptAnswer(file);
    presenter_.scriptAnswer(kBoxResultYes);

    EXPECT_TRUE(life_->CloseCurrentUnit()) << Boxes();
    EXPECT_FALSE(life_->hasUnit());
    EXPECT_TRUE(QFileInfo::exists(file));
}

// Yes to saving, but no path is scripted, so the dialog is cancelled. The close has to stop there,
// or the change would be lost.
TEST_F(DocumentsTest, ACancelledSaveAtTheCloseKeepsTheUnit) {
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ47));
    check(life_->currentUnit().put_Name(u"Boardroom"));
    presenter_.scriptAnswer(kBoxResultYes);

    EXPECT_FALSE(life_->CloseCurrentUnit());
    EXPECT_TRUE(life_->hasUnit());
}

// ---- open ----

TEST_F(DocumentsTest, AQ47DocumentSavedClosedAndOpenedAgainShowsTheSameUnit) {
    // A subfolder again, so that the later Open dialog can be shown to start where the last save
    // went.
    ASSERT_TRUE(QDir(Folder()).mkpath(QStringLiteral("rooms")));
    const QString file = Folder() + QStringLiteral("/rooms/hall.q47");
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ47));
    check(life_->currentUnit().put_Name(u"GreatHall"));
    chooser_.scriptAnswer(file);
    ASSERT_TRUE(documents_->SaveDocumentAs()) << Boxes();
    ASSERT_TRUE(life_->CloseCurrentUnit()) << Boxes();
    ASSERT_FALSE(life_->hasUnit());
    // The unit is closed, so only events still waiting are run; they must not be counted among the
    // calls of the open that follows.
    RunPendingEvents();

    // parts_ records from the start of the test; since(mark) keeps only what the open causes.
    const qsizetype mark = parts_.calls.size();
    chooser_.scriptAnswer(file);
    ASSERT_TRUE(documents_->OpenDocumentFile()) << Boxes();
    RunPendingEvents();

    ASSERT_EQ(chooser_.asked.size(), 2u);
    const ScriptedFileChooser::Asked& asked = chooser_.asked[1];
    EXPECT_FALSE(asked.save);
    EXPECT_EQ(asked.choice.startFolder, Folder() + QStringLiteral("/rooms"));
    EXPECT_EQ(asked.choice.defaultExtension, "q45");
    EXPECT_EQ(asked.choice.filter, "Orvanta documents (*.q45 *.q47);;All files (*)");

    ASSERT_TRUE(life_->hasUnit());
    EXPECT_EQ(life_->unitType(), ID_TANDUQ47);
    EXPECT_EQ(life_->state(), UnitState::Offline);
    // The unit keeps its name in capitals, so "GreatHall" comes back as "GREATHALL" from the file.
    EXPECT_EQ(Name(), "GREATHALL");
    EXPECT_FALSE(Dirty());
    EXPECT_EQ(parts_.viewMode(), 2);
    EXPECT_TRUE(parts_.caption.endsWith(QStringLiteral(" Offline - ") + file))
        << parts_.caption.toStdString();
    EXPECT_EQ(documents_->lastDocumentFolder(), Folder() + QStringLiteral("/rooms"));
    const QStringList calls = parts_.since(mark);
    EXPECT_TRUE(calls.contains("selectDeviceToolboxPage")) << calls.join(", ").toStdString();
    EXPECT_TRUE(calls.contains("showUnitStatus"));
    // FireDataChanged(PRP_ALL) comes back as the unit's event after everything the load
    // itself raised: the window's views of the unit are all refreshed last.
    const QStringList all{"setCallState 0",   "updateMuteGatingLeds 2", "updateLastPresetLabel 2",
                          "updatePodIcons 2", "sendChannelLabels 9",    "refreshDeviceLabels"};
    // Compares just the last six calls, as many as the list holds, so what the load raised before
    // them may vary.
    EXPECT_EQ(calls.mid(calls.size() - all.size()), all) << calls.join(", ").toStdString();
    EXPECT_TRUE(presenter_.boxes.empty()) << Boxes();
}

// A document in a folder named in a right-to-left script, and one under a path of
// 300 characters, are saved and opened through the program's commands: the path
// reaches the file system whole, and the caption shows it in path order.
TEST_F(DocumentsTest, DocumentsUnderAHebrewFolderAndALongPathAreSavedAndOpened) {
    const QString hebrew = QString::fromUtf8("\xD7\x9E\xD7\xA1\xD7\x9E\xD7\x9B\xD7\x99\xD7\x9D");
    // Each turn adds a separator and 50 letters, 51 characters, as long as the path stays under
    // 280. Splitting the length over many folders keeps each single name short enough for usual
    // file systems.
    QString deep = Folder();
    while (deep.size() + 51 < 280) deep += u'/' + QString(50, u'd');
    // The second name fills the path up to exactly 300. With a folder path of 250 characters it
    // has 299 - 250 - 4 = 45 letters, and 250 + 1 + 45 + 4 makes 300.
    const QStringList files = {
        Folder() + u'/' + hebrew + u'/' + QString::fromUtf8("\xD7\x97\xD7\x93\xD7\xA8.q45"),
        deep + u'/' + QString(299 - deep.size() - 4, u'n') + QStringLiteral(".q45"),
    };
    ASSERT_EQ(files[1].size(), 300);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const QString folder = QFileInfo(file).absolutePath();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ45));
        check(life_->currentUnit().put_Name(u"Hall"));
        chooser_.scriptAnswer(file);
        ASSERT_TRUE(documents_->SaveDocumentAs()) << Boxes();
        EXPECT_TRUE(QFileInfo(file).isFile());
        // The saved document is the only file in its folder, so the save left no helper file
        // beside it.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(file).fileName()});
        ASSERT_TRUE(life_->CloseCurrentUnit()) << Boxes();

        chooser_.scriptAnswer(file);
        ASSERT_TRUE(documents_->OpenDocumentFile()) << Boxes();
        RunPendingEvents();
        ASSERT_TRUE(life_->hasUnit());
        EXPECT_EQ(Name(), "HALL");
        EXPECT_EQ(DocumentName(), file);
        EXPECT_EQ(documents_->lastDocumentFolder(), folder);
        // The caption is compared with the display form of the path, while the document name above
        // must equal the path as it was given.
        EXPECT_TRUE(parts_.caption.endsWith(QStringLiteral(" Offline - ") + DisplayPath(file)))
            << parts_.caption.toStdString();
        EXPECT_TRUE(presenter_.boxes.empty()) << Boxes();
        // The document was not changed since it was opened, so this close asks nothing and the
        // next round starts without a unit.
        ASSERT_TRUE(life_->CloseCurrentUnit()) << Boxes();
    }
}

TEST_F(DocumentsTest, AnEmptyFileIsNoUnitAndThePreviousUnitIsClosed) {
    // A unit is open beforehand to show that the open command closes it even when the chosen file
    // turns out to be unusable. It is unchanged, so the one box counted below is the error.
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ45));
    const QString file = Path("empty.q45");
    {
        // The block ends the QFile's life and so closes the file before the program opens it.
        QFile empty(file);
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    chooser_.scriptAnswer(file);

    EXPECT_FALSE(documents_->OpenDocumentFile());
    ASSERT_EQ(presenter_.boxes.size(), 1u) << Boxes();
    EXPECT_EQ(presenter_.boxes[0].text,
              "Cannot open \"" + file + "\".\nDid not recognize any unit.");
    EXPECT_EQ(presenter_.boxes[0].caption, "Error");
    EXPECT_EQ(presenter_.boxes[0].style, BoxStyle::fromFlags(kBoxFlagsError));
    EXPECT_FALSE(life_->hasUnit());
    EXPECT_EQ(documents_->lastDocumentFolder(), Folder());
}

TEST_F(DocumentsTest, ARefusedDocumentLeavesNoBlankUnitBehind) {
    // The header names a Q45, but the content is cut short: the unit refuses it.
    const QString file = MakeDocument("cut.q45", ID_TANDUQ45);
    // Twelve bytes still hold enough of the header for the locator to name the type, as the check
    // below confirms. The open therefore gets past recognition and fails on the content.
    ASSERT_TRUE(QFile::resize(file, 12));
    eObjectType type = ID_TANDUNone;
    check(Locator().get_GetUnitTypeByDocument(file.toStdU16String(), &type));
    ASSERT_EQ(type, ID_TANDUQ45);

    // Both ways of opening must end alike. The command line call is not checked for a result, so
    // it is judged by the box and the state it leaves.
    for (const bool fromCommandLine : {false, true}) {
        SCOPED_TRACE(fromCommandLine ? "command line" : "Open dialog");
        // The unit open beforehand is of the other type, so anything left of it could not be
        // mistaken for the refused document.
        ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ47));
        presenter_.boxes.clear();
        if (fromCommandLine) {
            life_->OpenCommandLineDocument({file});
        } else {
            chooser_.scriptAnswer(file);
            EXPECT_FALSE(documents_->OpenDocumentFile());
        }
        RunPendingEvents();
        ASSERT_EQ(presenter_.boxes.size(), 1u) << Boxes();
        EXPECT_EQ(presenter_.boxes[0].caption, "Error");
        EXPECT_FALSE(life_->hasUnit());
        EXPECT_EQ(life_->state(), UnitState::None);
        // "(Not Saved)" and "Offline" belong to the caption of an open unit without a document, so
        // either of them would betray a blank unit. View mode 1 is the one without a unit; an
        // opened document gives 2.
        EXPECT_FALSE(parts_.caption.contains("(Not Saved)")) << parts_.caption.toStdString();
        EXPECT_FALSE(parts_.caption.contains("Offline")) << parts_.caption.toStdString();
        EXPECT_EQ(parts_.viewMode(), 1);
    }
}

TEST_F(DocumentsTest, ARefusedDocumentIsNamedInItsBoxAndNoUnitShowsBeforeIt) {
    // Headers of a Q45 and a Q47 whose content is cut short or spoilt.
    const QString cut = MakeDocument("cut.q45", ID_TANDUQ45);
    ASSERT_TRUE(QFile::resize(cut, 12));
    const QString spoilt = MakeDocument("spoilt.q47", ID_TANDUQ47);
    {
        QFile document(spoilt);
        ASSERT_TRUE(document.open(QIODevice::ReadWrite));
        const qint64 size = document.size();
        // The first 20 bytes stay, and all after them become 0xFF with the size unchanged: a file
        // of 100 bytes would get 80. The type can still be read, but the content makes no sense.
        ASSERT_TRUE(document.seek(20));
        ASSERT_EQ(document.write(QByteArray(static_cast<int>(size - 20), '\xff')), size - 20);
    }
    struct Case {
        const char* name;
        QString file;
        const char* unitName;
        bool fromCommandLine;
    };
    const Case cases[] = {
        {"cut, Open dialog", cut, "Q45", false},
        {"cut, command line", cut, "Q45", true},
        {"spoilt, Open dialog", spoilt, "Q47", false},
        {"spoilt, command line", spoilt, "Q47", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also true when no unit is open, as in the first round. Closing before the caption and
        // the mark are taken keeps its effects out of the comparison.
        ASSERT_TRUE(life_->CloseCurrentUnit());
        presenter_.boxes.clear();
        const QString captionBefore = parts_.caption;
        const qsizetype mark = parts_.calls.size();
        if (c.fromCommandLine) {
            life_->OpenCommandLineDocument({c.file});
        } else {
            chooser_.scriptAnswer(c.file);
            EXPECT_FALSE(documents_->OpenDocumentFile());
        }
        RunPendingEvents();
        ASSERT_EQ(presenter_.boxes.size(), 1u) << Boxes();
        const QString text = presenter_.boxes[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot open \"") + c.file +
                                    QStringLiteral("\": the file is damaged or is not a ") +
                                    QString::fromLatin1(c.unitName) + QStringLiteral(" document.")))
            << text.toStdString();
        // The server's own reason follows.
        EXPECT_GT(text.count(u'\n'), 0) << text.toStdString();
        // Nothing of a unit was shown, so no blank unit stood behind the box.
        const QString calls = parts_.since(mark).join(u',');
        // loadSystemView is the call to look for: had the window shown the unit before the load
        // failed, it would be among the calls since the mark.
        EXPECT_FALSE(calls.contains("loadSystemView")) << calls.toStdString();
        EXPECT_EQ(parts_.caption, captionBefore);
        EXPECT_FALSE(life_->hasUnit());
        EXPECT_EQ(life_->state(), UnitState::None);
    }
}

TEST_F(DocumentsTest, AUnitLostWithItsServerShowsOfflineAndOpensAgainAsItWas) {
    const QString file = MakeDocument("hall.q45", ID_TANDUQ45);
    struct Case {
        const char* name;
        bool document;
        int unitType;
    };
    // Both kinds of unit must survive the loss: one that can be read again from its file, and one
    // that exists only as a type.
    for (const Case c :
         {Case{"from its document", true, ID_TANDUQ45}, Case{"a new unit", false, ID_TANDUQ47}}) {
        SCOPED_TRACE(c.name);
        if (c.document) {
            chooser_.scriptAnswer(file);
            ASSERT_TRUE(documents_->OpenDocumentFile()) << Boxes();
        } else {
            // Closes the unit reopened in the round before, so the new one starts without a
            // document.
            ASSERT_TRUE(life_->CloseCurrentUnit());
            ASSERT_TRUE(life_->OpenUnitOfType(c.unitType));
        }
        RunPendingEvents();
        presenter_.boxes.clear();

        // The loss is only announced; the in-process server goes on running, which is why the unit
        // can be opened again below.
        life_->ServerLost();
        ASSERT_EQ(presenter_.boxes.size(), 1u) << Boxes();
        EXPECT_EQ(presenter_.boxes[0].text, UnitLifeCycle::serverLostText());
        EXPECT_FALSE(life_->hasUnit()) << "nothing asks the server that has gone";
        EXPECT_TRUE(life_->reopenPending());
        // The caption goes on naming what was open although the unit object is gone, and it has to
        // read the same after the reopening.
        const QString shown = c.document ? file : QStringLiteral("(Not Saved)");
        EXPECT_TRUE(parts_.caption.endsWith(QStringLiteral(" Offline - ") + shown))
            << parts_.caption.toStdString();
        EXPECT_TRUE(movie_.commands.contains("ShowStatus|Offline|true"));

        const qsizetype mark = parts_.calls.size();
        life_->ReopenLostUnit();
        RunPendingEvents();
        EXPECT_FALSE(life_->reopenPending());
        ASSERT_TRUE(life_->hasUnit()) << Boxes();
        EXPECT_EQ(life_->unitType(), c.unitType);
        EXPECT_EQ(life_->state(), UnitState::Offline);
        EXPECT_TRUE(parts_.caption.endsWith(QStringLiteral(" Offline - ") + shown))
            << parts_.caption.toStdString();
        if (c.document) {
            // Only the file holds this name, so it shows that the document was read again and not
            // replaced by a blank unit.
            EXPECT_EQ(Name(), "BOARDROOM");
            EXPECT_TRUE(parts_.since(mark).contains("selectDeviceToolboxPage"));
        }
        // Still the single box about the loss: reopening adds no question and no error.
        EXPECT_EQ(presenter_.boxes.size(), 1u) << Boxes();
    }
}

TEST_F(DocumentsTest, ANimbraDocumentIsRefusedBeforeAnyUnitOpens) {
    // The file name ends in ".doc", so the type the locator gives below has to come from the
    // content and not from the extension.
    const QString file = MakeDocument("nimbra.doc", ID_TANDUQ47);
    {
        // The header's model byte names a Nimbra.
        QFile document(file);
        ASSERT_TRUE(document.open(QIODevice::ReadWrite));
        ASSERT_TRUE(document.seek(5));
        ASSERT_EQ(document.write("\x03", 1), 1);
    }
    eObjectType type = ID_TANDUNone;
    check(Locator().get_GetUnitTypeByDocument(file.toStdU16String(), &type));
    ASSERT_EQ(type, ID_TANDUNimbra);
    // This unit is closed although the document is then refused. The mark is taken after it
    // opened, so its own view calls are not counted below.
    ASSERT_TRUE(life_->OpenUnitOfType(ID_TANDUQ45));
    chooser_.scriptAnswer(file);
    const qsizetype mark = parts_.calls.size();

    EXPECT_FALSE(documents_->OpenDocumentFile());
    ASSERT_EQ(presenter_.boxes.size(), 1u) << Boxes();
    EXPECT_EQ(presenter_.boxes[0].text, "This unit type is not supported.");
    EXPECT_EQ(presenter_.boxes[0].style, BoxStyle::fromFlags(kBoxFlagsError));
    EXPECT_FALSE(life_->hasUnit());
    EXPECT_FALSE(parts_.since(mark).join(u' ').contains("loadSystemView"));
}

TEST_F(DocumentsTest, ADocumentFromTheCommandLineIsShownAsAnOpenedOne) {
    // The folder must exist before MakeDocument saves into it. Being a subfolder, it also shows
    // that a command line document changes the remembered folder just as the Open dialog does.
    ASSERT_TRUE(QDir(Folder()).mkpath(QStringLiteral("rooms")));
    const QString file = MakeDocument("rooms/room.q45", ID_TANDUQ45);
    const qsizetype mark = parts_.calls.size();

    life_->OpenCommandLineDocument({file});
    RunPendingEvents();

    ASSERT_TRUE(life_->hasUnit());
    EXPECT_EQ(Name(), "BOARDROOM");
    EXPECT_EQ(documents_->lastDocumentFolder(), Folder() + QStringLiteral("/rooms"));
    // The same page selection that an open through the dialog causes, so both ways end in the same
    // window state.
    EXPECT_TRUE(parts_.since(mark).contains("selectDeviceToolboxPage"));
    EXPECT_TRUE(parts_.since(mark).contains("updatePodIcons 13"));
    EXPECT_TRUE(parts_.caption.endsWith(QStringLiteral(" Offline - ") + file));
}

}  // namespace
}  // namespace shell::test
