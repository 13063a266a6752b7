// The dialogs as this platform's fonts draw them, offscreen: no caption is wider than
// the control that shows it, and no painted label leaves its control.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <memory>

#include "program/dialogs/channels/TfrmLoudspeaker.h"
#include "program/dialogs/channels/TfrmMicSettings.h"
#include "program/dialogs/channels/tests/ChannelDialogTestSupport.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/filter/TTANDUFilterControl.h"
#include "program/dialogs/filter/TTANDUFilterNode.h"
#include "program/dialogs/filter/TfrmFilter.h"
#include "program/dialogs/filter/tests/ServerStandIns.h"
#include "program/dialogs/routing/TfrmTANDUAudioMixer.h"
#include "program/dialogs/telephone/TfrmHeadsetUSB.h"
#include "program/dialogs/telephone/TfrmHeadsetUSBBOB.h"

namespace dialogs::channeltest {
namespace {

// The text a caption shows: "&&" is an ampersand, a single "&" marks a mnemonic.
QString Shown(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

int Width(const QFont& font, const QString& text) {
    int widest = 0;
    for (const QString& line : Shown(text).split(u'\n'))
        widest = std::max(widest, QFontMetrics(font).horizontalAdvance(line));
    return widest;
}

// The captions of `top`, painted first as a user would see them, that do not fit.
QStringList CutCaptions(const QString& where, QWidget& top) {
    top.grab();
    QStringList cut;
    const auto note = [&](const QWidget* control, const QString& text, int needed, int room) {
        cut << where + ": " + control->objectName() + " \"" + text + "\" needs " +
                   QString::number(needed) + " of " + QString::number(room);
    };
    for (QWidget* widget : top.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&top)) continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            const QString text = label->text();
            if (text.isEmpty() || Qt::mightBeRichText(text)) continue;
            const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                              -label->margin(), -label->margin());
            if (label->wordWrap()) {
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
            const QRect room = toggle->CaptionRoom();
            const QRect drawn =
                QFontMetrics(toggle->CaptionFont())
                    .boundingRect(QRect(0, 0, room.width(), 1 << 20), toggle->CaptionFlags(),
                                  toggle->text());
            if (drawn.width() > room.width() || drawn.height() > room.height())
                note(toggle, toggle->text(), drawn.width(), room.width());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (button->text().isEmpty()) continue;
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            QStyle::SubElement contents = QStyle::SE_PushButtonContents;
            if (qobject_cast<QCheckBox*>(button) != nullptr) contents = QStyle::SE_CheckBoxContents;
            if (qobject_cast<QRadioButton*>(button) != nullptr)
                contents = QStyle::SE_RadioButtonContents;
            const int room = button->style()->subElementRect(contents, &option, button).width();
            const int needed = Width(button->font(), button->text());
            if (needed > room) note(button, button->text(), needed, room);
        } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
            QStyleOptionComboBox option;
            option.initFrom(list);
            option.editable = list->isEditable();
            const int room =
                list->style()
                    ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list)
                    .width();
            for (int i = 0; i < list->count(); ++i) {
                const int needed = QFontMetrics(list->font()).horizontalAdvance(list->itemText(i));
                if (needed > room) note(list, list->itemText(i), needed, room);
            }
        } else if (auto* slider = dynamic_cast<controls::TbsMinMaxSlider*>(widget)) {
            for (const auto& [text, box] : slider->LabelBoxes())
                if (!slider->rect().contains(box)) note(slider, text, box.width(), slider->width());
        } else if (auto* plot = dynamic_cast<filter::TTANDUFilterControl*>(widget)) {
            for (const auto& axis : plot->Labels())
                if (!plot->rect().contains(axis.rect))
                    note(plot, axis.text, axis.rect.width(), plot->width());
        }
    }
    return cut;
}

class CaptionsFitTest : public ChannelDialogFixture {
  protected:
    explicit CaptionsFitTest(bool q47 = false) : ChannelDialogFixture(q47) {}

    // Every page of a paged dialog in turn.
    static QStringList EveryPage(const QString& where, QDialog& form,
                                 controls::PageButtonGroup& pages) {
        QStringList cut;
        for (int page = 0; page < pages.ButtonCount(); ++page) {
            pages.Button(page)->click();
            cut << CutCaptions(where + " " + pages.Button(page)->text(), form);
        }
        return cut;
    }

    // The microphone settings of the unit, every page of them.
    QStringList MicSettingsCut() {
        TfrmMicSettings form(presenter_, recording_.launcher);
        form.SetFirstMic(1);
        form.SetUnit(unit_);
        form.show();
        RunPendingEvents();
        return EveryPage(QStringLiteral("Mic Settings"), form, *form.PageButtons());
    }
};

class CaptionsFitQ47Test : public CaptionsFitTest {
  protected:
    CaptionsFitQ47Test() : CaptionsFitTest(true) {}
};

TEST_F(CaptionsFitTest, EveryCaptionOfTheQ45sDialogsFitsItsControl) {
    QStringList cut;
    cut << MicSettingsCut();
    {
        TfrmHeadsetUSB form(presenter_);
        ASSERT_TRUE(form.SetUnit(unit_));
        form.show();
        RunPendingEvents();
        cut << EveryPage(QStringLiteral("Headset USB"), form, *form.PageButtons());
    }
    {
        TfrmHeadsetUSBBOB form(presenter_);
        ASSERT_TRUE(form.SetUnit(unit_));
        form.show();
        RunPendingEvents();
        cut << EveryPage(QStringLiteral("USB Box"), form, *form.PageButtons());
    }
    {
        // The filter editor with a node of each kind the list names, the longest among
        // them.
        ITANDUProcBlockProxy block = ProcBlock(1);
        platform::com::ComPtr<filter::testing::ChannelStandIn> channel(
            new filter::testing::ChannelStandIn(block.dispatchPtr(),
                                                ITANDUProcBlock::Dispid::GetFilter));
        filter::TfrmFilter form(presenter_);
        ASSERT_TRUE(form.SetObject(filter::TfrmFilter::Object(channel.get()),
                                   QStringLiteral("Processing A"), 13));
        form.show();
        RunPendingEvents();
        for (const int type : {7, 10, 6}) {
            form.findChild<QPushButton*>(QStringLiteral("btnAdd"))->click();
            RunPendingEvents();
            ASSERT_NE(form.FilterPlot().ActiveNode(), nullptr);
            form.FilterPlot().ActiveNode()->SetType(type);
            RunPendingEvents();
        }
        form.findChild<controls::ImageToggleButton*>(QStringLiteral("btnPhase"))->click();
        RunPendingEvents();
        cut << CutCaptions(QStringLiteral("Filter"), form);
    }
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}

TEST_F(CaptionsFitQ47Test, EveryCaptionOfTheQ47sDialogsFitsItsControl) {
    QStringList cut;
    cut << MicSettingsCut();
    {
        TfrmTANDUAudioMixer form(presenter_);
        ASSERT_TRUE(form.SetUnit(unit_));
        form.show();
        RunPendingEvents();
        cut << CutCaptions(QStringLiteral("Mixer"), form);
    }
    {
        TfrmLoudspeaker form(presenter_);
        ASSERT_TRUE(form.SetUnit(unit_));
        form.show();
        RunPendingEvents();
        cut << CutCaptions(QStringLiteral("Loudspeaker"), form);
    }
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}

}  // namespace
}  // namespace dialogs::channeltest
