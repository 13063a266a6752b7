// The dialogs as this platform's fonts draw them, offscreen, every page of every one: no
// caption is wider than the control that shows it, no painted label leaves its control,
// no text is drawn under a readable size, no visible control lies over another and no
// caption over its own picture.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTextDocument>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "platform/widgets/testing/DesktopFrame.h"
#include "platform/widgets/testing/LayoutAudit.h"
#include "program/dialogs/admin/TfrmCameraControls.h"
#include "program/dialogs/admin/TfrmEZFirmware.h"
#include "program/dialogs/admin/TfrmEventLog.h"
#include "program/dialogs/admin/TfrmNetworkSettings.h"
#include "program/dialogs/admin/TfrmPreferences.h"
#include "program/dialogs/admin/TfrmSetUserPassword.h"
#include "program/dialogs/admin/TfrmSystemDiags.h"
#include "program/dialogs/channels/TfrmCompressor.h"
#include "program/dialogs/channels/TfrmInput.h"
#include "program/dialogs/channels/TfrmInputSettings.h"
#include "program/dialogs/channels/TfrmLoudspeaker.h"
#include "program/dialogs/channels/TfrmMicSettings.h"
#include "program/dialogs/channels/TfrmOutput.h"
#include "program/dialogs/channels/TfrmOutputSettings.h"
#include "program/dialogs/channels/TfrmProcessing.h"
#include "program/dialogs/channels/TfrmTANDUMicSettings.h"
#include "program/dialogs/channels/tests/ChannelDialogTestSupport.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/filter/TTANDUFilterControl.h"
#include "program/dialogs/filter/TTANDUFilterNode.h"
#include "program/dialogs/filter/TfrmFilter.h"
#include "program/dialogs/filter/tests/ServerStandIns.h"
#include "program/dialogs/routing/TfrmMatrix.h"
#include "program/dialogs/routing/TfrmTANDUAudioMixer.h"
#include "program/dialogs/telephone/TfrmDialer.h"
#include "program/dialogs/telephone/TfrmEditPhonebookEntry.h"
#include "program/dialogs/telephone/TfrmHeadsetUSB.h"
#include "program/dialogs/telephone/TfrmHeadsetUSBBOB.h"
#include "program/dialogs/telephone/TfrmPhonebook.h"
#include "program/dialogs/telephone/TfrmTelephoneSettings.h"
#include "program/shell/FormPositionStore.h"
#include "program/shell/SettingsFiles.h"
#include "program/shell/tests/ScriptedFileChooser.h"

namespace dialogs::channeltest {
namespace {

// The text a caption shows: "&&" is an ampersand, a single "&" marks a mnemonic.
QString Shown(QString text) {
    // The doubled ampersands are parked as \x01 before single ones are dropped; removing first
    // would lose both. "Save && &Close" becomes "Save \x01 &Close", then "Save \x01 Close", and
    // ends as "Save & Close".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

// Measures line by line, because a caption with line breaks needs only the room of its longest
// line. Mnemonic marks are dropped first, as they take no width on the screen; an empty text gives
// 0.
int Width(const QFont& font, const QString& text) {
    int widest = 0;
    for (const QString& line : Shown(text).split(u'\n'))
        widest = std::max(widest, QFontMetrics(font).horizontalAdvance(line));
    return widest;
}

// The captions of `top`, painted first as a user would see them, that do not fit.
QStringList CutCaptions(const QString& where, QWidget& top) {
    // The picture itself is thrown away. Grabbing settles pending layouts and runs the paint code,
    // so the sizes read below are those a painted window has.
    top.grab();
    QStringList cut;
    // The figures are in pixels: heights for a label that wraps its words, widths for the rest. A
    // caption 120 wide in a place of 100 reads "needs 120 of 100".
    const auto note = [&](const QWidget* control, const QString& text, int needed, int room) {
        cut << where + ": " + control->objectName() + " \"" + text + "\" needs " +
                   QString::number(needed) + " of " + QString::number(room);
    };
    // The search goes down through nested children, and a control is measured by the first branch
    // that matches its type. The toggle comes ahead of the general button branch, so that its own
    // caption room is used and not the style's.
    for (QWidget* widget : top.findChildren<QWidget*>()) {
        // Asked relative to `top`, so this also works while `top` itself is not on the screen.
        // Controls on a page that is not chosen are passed over here, which is why EveryPage has
        // to turn the pages.
        if (!widget->isVisibleTo(&top)) continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            const QString text = label->text();
            // Rich text is skipped, since plain font metrics would count its tags as visible
            // letters.
            if (text.isEmpty() || Qt::mightBeRichText(text)) continue;
            // A label keeps its margin inside the contents rectangle, on each side: 100 pixels of
            // contents with a margin of 4 leave 92 for the text.
            const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                              -label->margin(), -label->margin());
            if (label->wordWrap()) {
                // The width is held to the label's own and the height (1 << 20) is as good as
                // unlimited, so the result tells how tall the text grows once wrapped. Three lines
                // of 16 pixels need 48, which is a fault in a label with 40 to give.
                const QRect wrapped = QFontMetrics(label->font())
                                          .boundingRect(QRect(0, 0, room.width(), 1 << 20),
                                                        Qt::TextWordWrap, Shown(text));
                if (wrapped.height() > room.height())
                    note(label, text, wrapped.height(), room.height());
            } else if (Width(label->font(), text) > room.width()) {
                note(label, text, Width(label->font(), text), room.width());
            }
        } else if (auto* toggle = dynamic_cast<controls::ImageToggleButton*>(widget)) {
            if (toggle->text().isEmpty()) continue;
            // Room, font and flags come from the toggle itself, so a change in how it places its
            // caption is followed here. The height is left open again, to learn what the text
            // would take.
            const QRect room = toggle->CaptionRoom();
            const QRect drawn = QFontMetrics(toggle->CaptionFont())
                                    .boundingRect(QRect(0, 0, room.width(), 1 << 20),
                                                  toggle->CaptionFlags(), toggle->text());
            if (drawn.width() > room.width() || drawn.height() > room.height())
                note(toggle, toggle->text(), drawn.width(), room.width());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (button->text().isEmpty()) continue;
            // The style is asked for the room, because borders and padding differ from one style
            // to another. The option has to be filled from the button first, as the style works
            // from its rectangle and state.
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            QStyle::SubElement contents = QStyle::SE_PushButtonContents;
            // The contents of a check box or radio button leave out the indicator beside the
            // caption. Measured as a push button, such a control would seem to have more room than
            // its text gets.
            if (qobject_cast<QCheckBox*>(button) != nullptr) contents = QStyle::SE_CheckBoxContents;
            if (qobject_cast<QRadioButton*>(button) != nullptr)
                contents = QStyle::SE_RadioButtonContents;
            const int room = button->style()->subElementRect(contents, &option, button).width();
            const int needed = Width(button->font(), button->text());
            if (needed > room) note(button, button->text(), needed, room);
        } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
            // The edit field is what remains beside the arrow, and its size depends on whether the
            // list is editable, so that is passed on too.
            QStyleOptionComboBox option;
            option.initFrom(list);
            option.editable = list->isEditable();
            const int room = list->style()
                                 ->subControlRect(QStyle::CC_ComboBox, &option,
                                                  QStyle::SC_ComboBoxEditField, list)
                                 .width();
            // Each item is measured and not just the current one, as the user may choose another.
            // The texts go in without Shown, because a combo box draws an ampersand as it stands.
            for (int i = 0; i < list->count(); ++i) {
                const int needed = QFontMetrics(list->font()).horizontalAdvance(list->itemText(i));
                if (needed > room) note(list, list->itemText(i), needed, room);
            }
        } else if (auto* slider = dynamic_cast<controls::TbsMinMaxSlider*>(widget)) {
            // The slider paints its labels itself, so there are no child labels for the branch
            // above to find. A label is reported as soon as part of its box lies outside the
            // slider, whether sideways or up and down.
            for (const auto& [text, box] : slider->LabelBoxes())
                if (!slider->rect().contains(box)) note(slider, text, box.width(), slider->width());
        } else if (auto* plot = dynamic_cast<filter::TTANDUFilterControl*>(widget)) {
            // The plot's axis texts are painted as well, and are held to the same rule as the
            // slider's labels.
            for (const auto& axis : plot->Labels())
                if (!plot->rect().contains(axis.rect))
                    note(plot, axis.text, axis.rect.width(), plot->width());
        }
    }
    return cut;
}

// What a person finds wrong with a window as it stands: texts under the readable
// size, controls over one another, captions over their pictures, captions cut.
QStringList Faults(const QString& where, QWidget& top) {
    // Handed to LayoutFaults so that it can ask a widget where its caption and picture lie. The
    // empty pair stands for a widget that lacks one of the two, where nothing can overlap.
    const auto probe = [](const QWidget& widget) -> platform::widgets::testing::CaptionAndPicture {
        const auto* toggle = dynamic_cast<const controls::ImageToggleButton*>(&widget);
        if (toggle == nullptr || toggle->text().isEmpty() || toggle->PictureBeside().isEmpty())
            return {};
        const QRect room = toggle->CaptionRoom();
        // Here the place of the text matters and not just its size, so it is laid out in the real
        // room, left and centred in height. CutCaptions can measure from (0, 0), since it compares
        // sizes alone.
        const QRect drawn =
            QFontMetrics(toggle->CaptionFont())
                .boundingRect(room, Qt::AlignLeft | Qt::AlignVCenter | toggle->CaptionFlags(),
                              toggle->text());
        return {QRectF(drawn), QRectF(toggle->PictureBeside())};
    };
    return platform::widgets::testing::LayoutFaults(where, top, probe) + CutCaptions(where, top);
}

// Every page of `form` in turn (the page buttons of each page group, the tabs of each
// tab set), its faults.
QStringList EveryPage(const QString& where, QWidget& form) {
    // Layout requests wait in the event queue. Sending them now, for all receivers, lets the form
    // take its final sizes before it is measured, without running other events.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The form is judged first as it opened, which also covers forms that have neither page
    // buttons nor tabs.
    QStringList found = Faults(where, form);
    platform::widgets::testing::SavePicture(where, form);
    for (QWidget* widget : form.findChildren<QWidget*>()) {
        // The group has no meta-object of its own: found by its C++ type.
        auto* pages = dynamic_cast<controls::PageButtonGroup*>(widget);
        // Visibility is asked when the group's turn comes, so a group that sits on a page not
        // chosen at that moment is passed over.
        if (pages == nullptr || !pages->isVisibleTo(&form)) continue;
        // Remembered so that the page can be put back below; a negative index means that no button
        // was chosen.
        const int chosen = pages->ItemIndex();
        for (int page = 0; page < pages->ButtonCount(); ++page) {
            // A click is used and not a direct change of page, so that whatever the form has tied
            // to the button runs as it does for a user.
            pages->Button(page)->click();
            // The page as it stands once the layouts have taken what it asks.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            // The page's caption, without its mnemonic mark, joins the dialog's name, so a line in
            // the failure text tells which page to open.
            found << Faults(where + " " + Shown(pages->Button(page)->text()), form);
            platform::widgets::testing::SavePicture(
                where + " " + Shown(pages->Button(page)->text()), form);
        }
        // Puts the opening page back, so that the groups and tab sets still to come are looked at
        // from the form's first state. With no page chosen at the start, the last one clicked
        // stays.
        if (chosen >= 0) pages->Button(chosen)->click();
    }
    for (auto* tabs : form.findChildren<QTabWidget*>()) {
        if (!tabs->isVisibleTo(&form)) continue;
        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            found << Faults(where + " " + Shown(tabs->tabText(page)), form);
            platform::widgets::testing::SavePicture(where + " " + Shown(tabs->tabText(page)), form);
        }
        // The set is left on its first tab, whichever one was chosen when the form opened.
        tabs->setCurrentIndex(0);
    }
    // Lines carry their page's name, so a control cut on two pages is still listed twice. Only
    // word-for-word repeats go, such as those of two equal items in one list.
    found.removeDuplicates();
    return found;
}

// Walks through the dialogs of one unit. The group methods build each form, give it the unit and
// hand it to Opened, which shows it and runs `inspect_`; Q45Dialogs and Q47Dialogs join the groups
// into one list of faults. An empty list means that nothing was found. Derived fixtures keep the
// walk and change just `inspect_`, `fromALargerScreen_` and `suffix_`.
class CaptionsFitTest : public ChannelDialogFixture {
  protected:
    // The flag goes to the base, which is given the kind of unit, and also picks the name that
    // starts the lines Opened reports.
    explicit CaptionsFitTest(bool q47 = false)
        : ChannelDialogFixture(q47), unitName_(q47 ? "Q47" : "Q45") {}

    template <class Form>
    QStringList Opened(const QString& where, Form& form) {
        // The stored position has to be in place before show(), so that the form comes up with it.
        // Pending events run before the inspection, and the form is closed after it so that the
        // next dialog does not share the screen with it.
        if (fromALargerScreen_) RestoreFromALargerScreen(form);
        form.show();
        RunPendingEvents();
        // The pieces make names such as "Q45 Mic Settings" or, on a second round, "Q45 Mic
        // Settings (from a larger screen)".
        QStringList found = inspect_(unitName_ + " " + where + suffix_, form);
        form.close();
        return found;
    }
    // As if the dialog had last been shown on a larger screen, far right and down on it.
    static void RestoreFromALargerScreen(QWidget& form) {
        // The four values are written under the form's object name and then read back by the
        // restore. They put the right edge at 1700 + 1800 = 3500 and the bottom at 900 + 1000 =
        // 1900, far outside a screen of 1920 by 1080.
        const QString section = form.objectName();
        for (const auto& [key, value] :
             {std::pair{"Left", "1700"}, {"Top", "900"}, {"Width", "1800"}, {"Height", "1000"}})
            shell::WriteTempSetting(section, QString::fromLatin1(key), QString::fromLatin1(value));
        shell::RestoreFormTempPosition(form, true);
    }

    // The first microphone is chosen before the unit is given, the order used wherever this form
    // is built here.
    QStringList MicSettings() {
        TfrmMicSettings form(presenter_, recording_.launcher);
        form.SetFirstMic(1);
        form.SetUnit(unit_);
        return Opened(QStringLiteral("Mic Settings"), form);
    }
    // Each form lives in a block of its own, so it is destroyed before the next one is built and
    // the dialogs are looked at one at a time. The other groups are laid out the same way.
    QStringList ChannelSettings() {
        QStringList found;
        {
            TfrmInputSettings form(presenter_);
            form.SetUnit(unit_);
            found << Opened(QStringLiteral("Input Settings"), form);
        }
        {
            TfrmOutputSettings form(presenter_);
            form.SetUnit(unit_);
            found << Opened(QStringLiteral("Output Settings"), form);
        }
        {
            TfrmProcessing form(presenter_, recording_.launcher);
            form.SetUnit(unit_);
            found << Opened(QStringLiteral("Processing Settings"), form);
        }
        return found;
    }
    QStringList LineDialogs() {
        QStringList found;
        // Inputs and outputs count from 1 here, and the index goes into the name: "Input 1",
        // "Output 2".
        for (const int index : {1, 2}) {
            {
                TfrmInput form(presenter_);
                form.SetUnit(unit_, index);
                found << Opened(QStringLiteral("Input %1").arg(index), form);
            }
            {
                TfrmOutput form(presenter_);
                form.SetUnit(unit_, index);
                found << Opened(QStringLiteral("Output %1").arg(index), form);
            }
        }
        return found;
    }
    QStringList Telephone() {
        QStringList found;
        {
            TfrmTelephoneSettings form(presenter_);
            // EXPECT and not ASSERT: the fatal kind returns without a value and so does not
            // compile in a method that returns a list. A refused unit fails the test, and the walk
            // goes on.
            EXPECT_TRUE(form.SetUnit(unit_));
            found << Opened(QStringLiteral("Telephone"), form);
        }
        {
            TfrmDialer form(presenter_);
            EXPECT_TRUE(form.SetUnit(unit_));
            found << Opened(QStringLiteral("Dialer"), form);
        }
        {
            TfrmPhonebook form(presenter_);
            form.SetUnit(unit_);
            found << Opened(QStringLiteral("Phone Book"), form);
        }
        {
            // This form is bound to the phone book and not to the unit, so the book is fetched
            // first. Being declared before the form, the proxy also outlives it.
            ITANDUPhoneBookProxy book;
            check(unit_.get_TANDUPhoneBook(&book));
            TfrmEditPhonebookEntry form(presenter_);
            form.Bind(book, {});
            found << Opened(QStringLiteral("Phone Book Entry"), form);
        }
        return found;
    }
    QStringList UnitCare() {
        QStringList found;
        {
            TfrmNetworkSettings form(presenter_);
            form.SetUnit(unit_);
            found << Opened(QStringLiteral("Network"), form);
        }
        {
            TfrmPreferences form(presenter_);
            form.SetUnit(unit_);
            found << Opened(QStringLiteral("Preferences"), form);
        }
        {
            TfrmSystemDiags form(presenter_);
            form.SetUnit(unit_);
            found << Opened(QStringLiteral("System Checks"), form);
        }
        {
            TfrmEventLog form(presenter_, chooser_);
            form.SetUnit(unit_);
            found << Opened(QStringLiteral("Event Log"), form);
        }
        {
            TfrmEZFirmware form(presenter_, chooser_);
            form.SetUnit(unit_);
            found << Opened(QStringLiteral("Firmware"), form);
        }
        {
            // The one dialog of this group that is shown without a unit.
            TfrmSetUserPassword form(presenter_);
            found << Opened(QStringLiteral("User Password"), form);
        }
        return found;
    }
    // Holds what both units share. The mixer is left to Q47Dialogs, as it is opened for that unit
    // alone.
    QStringList Routing() {
        QStringList found;
        {
            TfrmMatrix form(presenter_, recording_.launcher);
            form.SetUnit(unit_);
            found << Opened(QStringLiteral("Matrix"), form);
        }
        return found;
    }

    // Every dialog of the unit that the main window opens, each in turn, with
    // `inspect_` run on it.
    QStringList Q45Dialogs();
    QStringList Q47Dialogs();

    // Starts the name of each dialog that goes through Opened, "Q45" or "Q47", so that failures of
    // the two units can be told apart.
    const QString unitName_;
    shell::test::ScriptedFileChooser chooser_;
    // What is found wrong with a dialog once shown; every page's texts and controls
    // unless a test asks otherwise.
    std::function<QStringList(const QString&, QWidget&)> inspect_ = EveryPage;
    // Each dialog opened as if it had last been shown on a larger screen.
    bool fromALargerScreen_ = false;
    QString suffix_;  // after each dialog's name in what is found
};

// The test framework builds a fixture without arguments, so the choice of unit has to lie in the
// type. The dialog lists stay in the base class; this one only makes sure that a Q47 stands behind
// them.
class CaptionsFitQ47Test : public CaptionsFitTest {
  protected:
    CaptionsFitQ47Test() : CaptionsFitTest(true) {}
};

// The groups shared with the Q47 come first, then the dialogs opened for the Q45 alone. The filter
// editor does not go through Opened, because nodes have to be added between showing it and
// inspecting it.
QStringList CaptionsFitTest::Q45Dialogs() {
    QStringList found;
    found << MicSettings() << ChannelSettings() << LineDialogs() << Telephone() << UnitCare()
          << Routing();
    {
        TfrmCompressor form(presenter_);
        EXPECT_TRUE(form.SetBlock(ProcBlock(1)));
        found << Opened(QStringLiteral("Compressor"), form);
    }
    {
        TfrmHeadsetUSB form(presenter_);
        EXPECT_TRUE(form.SetUnit(unit_));
        found << Opened(QStringLiteral("Headset USB"), form);
    }
    {
        TfrmHeadsetUSBBOB form(presenter_);
        EXPECT_TRUE(form.SetUnit(unit_));
        found << Opened(QStringLiteral("USB Box"), form);
    }
    {
        // The filter editor with a node of each kind the list names, the longest among
        // them.
        ITANDUProcBlockProxy block = ProcBlock(1);
        // Declared ahead of the form that is given this object, so the form is destroyed first and
        // does not outlast the reference held here.
        platform::com::ComPtr<filter::testing::ChannelStandIn> channel(
            new filter::testing::ChannelStandIn(block.dispatchPtr(),
                                                ITANDUProcBlock::Dispid::GetFilter));
        filter::TfrmFilter form(presenter_);
        EXPECT_TRUE(form.SetObject(filter::TfrmFilter::Object(channel.get()),
                                   QStringLiteral("Processing A"), 13));
        // The same opening steps as in Opened, done by hand.
        if (fromALargerScreen_) RestoreFromALargerScreen(form);
        form.show();
        RunPendingEvents();
        // Each round adds a node with the form's own button and then changes the type of the node
        // that became active, so three nodes of different types are in the plot when it is
        // inspected. Events run after each step so that the form has caught up before the next.
        for (const int type : {7, 10, 6}) {
            form.findChild<QPushButton*>(QStringLiteral("btnAdd"))->click();
            RunPendingEvents();
            // Without an active node the next line would go through a null pointer. The walk stops
            // here with a finding of its own, so the test fails with a reason and keeps the faults
            // found so far.
            if (form.FilterPlot().ActiveNode() == nullptr) return found << "Filter: no node added";
            form.FilterPlot().ActiveNode()->SetType(type);
            RunPendingEvents();
        }
        found << inspect_(QStringLiteral("Filter") + suffix_, form);
        // The form is looked at a second time after the click, under another name, so that both
        // states of this button are covered.
        form.findChild<controls::ImageToggleButton*>(QStringLiteral("btnPhase"))->click();
        RunPendingEvents();
        found << inspect_(QStringLiteral("Filter phase") + suffix_, form);
    }
    return found;
}

// The faults are gathered over the whole walk and printed one to a line, so a single run shows
// them together instead of stopping at the first.
TEST_F(CaptionsFitTest, EveryDialogOfTheQ45ShowsItsTextsWholeReadableAndApart) {
    const QStringList found = Q45Dialogs();
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

// Needs a fixture built for the Q47, although the method belongs to the common base: the groups it
// shares with Q45Dialogs work on whatever unit the fixture holds.
QStringList CaptionsFitTest::Q47Dialogs() {
    QStringList found;
    found << MicSettings() << ChannelSettings() << LineDialogs() << Telephone() << UnitCare()
          << Routing();
    // Only pods 1 and 2 are opened, as the third is reported as absent. The report goes out and
    // its events run before the form is built, so the form meets a unit whose pods are already
    // known.
    for (const int pod : {1, 2}) {
        // A microphone pod and a break-out box: the two kinds a pod may be.
        InProcessServer::ReportQ47Pods(unitLink_, POD_TYPE_POD, POD_TYPE_BOB, POD_TYPE_NONE);
        RunPendingEvents();
        TfrmTANDUMicSettings form(presenter_, recording_.launcher);
        form.SetPod(pod);
        form.SetUnit(unit_);
        found << Opened(QStringLiteral("Pod %1").arg(pod), form);
    }
    {
        TfrmTANDUAudioMixer form(presenter_);
        EXPECT_TRUE(form.SetUnit(unit_));
        found << Opened(QStringLiteral("Mixer"), form);
    }
    {
        TfrmLoudspeaker form(presenter_);
        EXPECT_TRUE(form.SetUnit(unit_));
        found << Opened(QStringLiteral("Loudspeaker"), form);
    }
    {
        TfrmCameraControls form(presenter_);
        // This form takes its unit through Bind, where most others here have SetUnit.
        form.Bind(unit_);
        found << Opened(QStringLiteral("Camera"), form);
    }
    return found;
}

TEST_F(CaptionsFitQ47Test, EveryDialogOfTheQ47ShowsItsTextsWholeReadableAndApart) {
    const QStringList found = Q47Dialogs();
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

// On a laptop's screen at its own scale the microphone pages need no sideways
// scrolling: their rows end well inside it.
QStringList ScrolledSideways(const QString& where, QWidget& form) {
    // Turns the pages as EveryPage does, but asks one question of each: does a visible scroll area
    // show its horizontal bar? An area that shows the bar only when needed does so once its
    // contents are wider than its viewport.
    QStringList found;
    form.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    controls::PageButtonGroup* pages = nullptr;
    // Looks for the group by its C++ type. Should a form hold more than one, the last one found is
    // used.
    for (QWidget* widget : form.findChildren<QWidget*>())
        if (auto* group = dynamic_cast<controls::PageButtonGroup*>(widget)) pages = group;
    // Reported as a finding, so that a form whose page buttons cannot be found does not pass with
    // nothing looked at.
    if (pages == nullptr) return {where + ": no pages"};
    for (int page = 0; page < pages->ButtonCount(); ++page) {
        pages->Button(page)->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Areas on the pages not chosen are left out. A finding gives the width asked for and then
        // the width there is, as in "of 980 pixels wide shown in 940".
        for (auto* area : form.findChildren<QScrollArea*>())
            if (area->isVisibleTo(&form) && area->horizontalScrollBar()->isVisibleTo(&form))
                found << QStringLiteral("%1 %2: %3 of %4 pixels wide shown in %5")
                             .arg(where, Shown(pages->Button(page)->text()), area->objectName())
                             .arg(area->widget()->minimumSizeHint().width())
                             .arg(area->viewport()->width());
    }
    form.close();
    return found;
}

// Nothing is added to the fixtures; the separate suite names let these tests be selected apart
// from the rest.
class MicPagesOnALaptopTest : public CaptionsFitTest {};
class PodPagesOnALaptopTest : public CaptionsFitQ47Test {};

TEST_F(MicPagesOnALaptopTest, TheQ45sMicrophonePagesFitWithoutScrollingSideways) {
    TfrmMicSettings form(presenter_, recording_.launcher);
    form.SetFirstMic(1);
    form.SetUnit(unit_);
    // Compared as text and not by a count, so that a failure prints the pages and widths
    // concerned.
    EXPECT_EQ(ScrolledSideways(QStringLiteral("Q45 Mic Settings"), form).join(u'\n').toStdString(),
              "");
}

TEST_F(PodPagesOnALaptopTest, TheQ47sMicrophoneAndPodPagesFitWithoutScrollingSideways) {
    QStringList found;
    {
        TfrmMicSettings form(presenter_, recording_.launcher);
        form.SetFirstMic(1);
        form.SetUnit(unit_);
        found << ScrolledSideways(QStringLiteral("Q47 Mic Settings"), form);
    }
    InProcessServer::ReportQ47Pods(unitLink_, POD_TYPE_POD, POD_TYPE_BOB, POD_TYPE_NONE);
    RunPendingEvents();
    // Pods 1 and 2 are the two reported as present just above, one of each kind, so both layouts
    // are checked.
    for (const int pod : {1, 2}) {
        TfrmTANDUMicSettings form(presenter_, recording_.launcher);
        form.SetPod(pod);
        form.SetUnit(unit_);
        found << ScrolledSideways(QStringLiteral("Q47 Pod %1").arg(pod), form);
    }
    EXPECT_EQ(found.join(u'\n').toStdString(), "");
}

// The gain sliders of Output Settings as the screen shows them at any scale (CTest runs
// this once more at 1.25): each slider's picture covers the whole of its place, with no
// dark or unpainted row (it stood as a rule under the figures) where the window's
// colour belongs.
class SlidersOnTheScreenTest : public CaptionsFitTest {};

TEST_F(SlidersOnTheScreenTest, OutputSettingsSlidersLeaveNoRuleUnderTheirFigures) {
    TfrmOutputSettings form(presenter_);
    form.SetUnit(unit_);
    form.show();
    RunPendingEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The picture is in device pixels: at a scale of 1.25 a form 800 wide gives 1000 columns. The
    // format keeps the alpha channel, which is what gives away a pixel that nothing has painted.
    const QImage shown = form.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const double scale = shown.devicePixelRatio();
    QStringList rules;
    int checked = 0;
    for (QWidget* widget : form.findChildren<QWidget*>()) {
        // The slider has no meta-object of its own: found by its C++ type.
        auto* slider = dynamic_cast<controls::TbsMinMaxSlider*>(widget);
        if (slider == nullptr || !slider->isVisibleTo(&form)) continue;
        const QRect place(slider->mapTo(&form, QPoint(0, 0)), slider->size());
        if (!form.rect().contains(place)) continue;  // scrolled out of view
        // Columns are rounded inwards, so that one shared with a neighbour does not count, and
        // rows outwards, so that a partly covered one is still checked. At 1.25, a slider at (10,
        // 10) of 101 by 21 gives columns 13 to 137 and rows 12 to 38. The + 1 is there because
        // QRect's right and bottom are the last pixel inside.
        const int left = static_cast<int>(std::ceil(place.left() * scale));
        const int right = static_cast<int>(std::floor((place.right() + 1) * scale)) - 1;
        const int top = static_cast<int>(std::floor(place.top() * scale));
        const int bottom = static_cast<int>(std::ceil((place.bottom() + 1) * scale)) - 1;
        // The second condition keeps a bottom edge that was rounded up from reading past the last
        // row of the picture.
        for (int y = top; y <= bottom && y < shown.height(); ++y) {
            int wrong = 0;
            for (int x = left; x <= right; ++x) {
                const QRgb pixel = shown.pixel(x, y);
                // A pixel is wrong when it is not fully opaque or when it is dark, with a grey
                // value under 64 of 255.
                wrong += qAlpha(pixel) < 255 || qGray(pixel) < 64 ? 1 : 0;
            }
            // More than half of the row has to be wrong, which leaves room for the dark strokes of
            // figures. Of 125 columns, 62 may be dark and the 63rd makes it a rule.
            if (wrong > (right - left + 1) / 2)
                rules << QStringLiteral("%1 at (%2, %3): device row %4")
                             .arg(slider->objectName())
                             .arg(place.left())
                             .arg(place.top())
                             .arg(y);
        }
        ++checked;
    }
    // With the sliders hidden or scrolled out of view there would be no rules to find either; this
    // keeps the test from passing on nothing.
    EXPECT_GT(checked, 0);
    EXPECT_TRUE(rules.isEmpty()) << rules.join(u'\n').toStdString();
}

// On a desktop of its own (scripts/lib/on-desktop), whose window manager frames every
// window and whose panel takes the bottom of the screen: every dialog opens with its
// whole frame within the area the panel leaves, shown whole where it fits, first as
// the only window up (no frame yet to go by) and then as last shown on a larger screen.
template <class Base>
class FramesOnDesktop : public Base {
  protected:
    // Replaces the page-by-page inspection with a look at the window's frame alone. Base is a
    // template parameter, so its members have to be reached through `this`.
    FramesOnDesktop() {
        this->inspect_ = [](const QString& where, QWidget& form) {
            return platform::widgets::testing::FrameOffDesktop(where, form);
        };
    }
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so no dialog is opened where there
        // is no such desktop.
        if (!platform::widgets::testing::OnADesktop())
            GTEST_SKIP() << "runs on a desktop of its own (scripts/lib/on-desktop)";
    }
    // Takes the walk as a callable because it runs twice. The two members set in between change
    // what Opened does on the second round and mark its findings, so the order of the rounds
    // matters: neither member is set back.
    template <class Dialogs>
    void ExpectEveryFrameOnTheDesktop(Dialogs dialogs) {
        QStringList found = dialogs();
        this->fromALargerScreen_ = true;
        this->suffix_ = QStringLiteral(" (from a larger screen)");
        found << dialogs();
        EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
    }
};
using FramesOnDesktopQ45Test = FramesOnDesktop<CaptionsFitTest>;
using FramesOnDesktopQ47Test = FramesOnDesktop<CaptionsFitQ47Test>;

TEST_F(FramesOnDesktopQ45Test, EveryDialogOpensWithItsWholeFrameWithinThePanelsArea) {
    ExpectEveryFrameOnTheDesktop([this] { return Q45Dialogs(); });
}

// The Q47 base makes the fixture hold the unit that this list of dialogs is meant for.
TEST_F(FramesOnDesktopQ47Test, EveryDialogOpensWithItsWholeFrameWithinThePanelsArea) {
    ExpectEveryFrameOnTheDesktop([this] { return Q47Dialogs(); });
}

}  // namespace
}  // namespace dialogs::channeltest
