/*
 * Shows message boxes with Qt and answers in the updater's own codes. ShowMessage starts from the
 * style's default answer, hands the box to the GUI thread and replaces that answer with the code
 * of the button picked. The two helpers decode the icon and button bits of the style.
 */
#include "updater/app/QtMessagePresenter.h"

#include <QMessageBox>

#include "updater/core/MessageBoxStyle.h"
#include "updater/device/GuiThreadCaller.h"

namespace {

QMessageBox::Icon iconOf(int style) {
    switch (style & updater::kBoxIconMask) {
        case updater::kBoxIconError:
            return QMessageBox::Critical;
        case updater::kBoxIconQuestion:
            return QMessageBox::Question;
        case updater::kBoxIconWarning:
            return QMessageBox::Warning;
        case updater::kBoxIconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

struct Button {
    QMessageBox::StandardButton button;
    int answer;
};

// Pairs each Qt button with the code the caller expects; button bits that match no case give a
// lone Ok.
std::vector<Button> buttonsOf(int style) {
    using updater::kAnswerCancel, updater::kAnswerNo, updater::kAnswerOk, updater::kAnswerYes;
    switch (style & updater::kBoxButtonMask) {
        case updater::kBoxOkCancel:
            return {{QMessageBox::Ok, kAnswerOk}, {QMessageBox::Cancel, kAnswerCancel}};
        case updater::kBoxYesNoCancel:
            return {{QMessageBox::Yes, kAnswerYes},
                    {QMessageBox::No, kAnswerNo},
                    {QMessageBox::Cancel, kAnswerCancel}};
        case updater::kBoxYesNo:
            return {{QMessageBox::Yes, kAnswerYes}, {QMessageBox::No, kAnswerNo}};
        default:
            return {{QMessageBox::Ok, kAnswerOk}};
    }
}

}  // namespace

int QtMessagePresenter::ShowMessage(const platform::UString& caption, const platform::UString& text,
                                    int style) {
    int answer = DefaultAnswer(style);
    // A program told to end shows nothing more: a box would hold it until someone
    // answers.
    if (updater::GuiThreadCaller::EndAsked()) return answer;
    updater::GuiThreadCaller::Send([&] {
        // Asked again here, since the end may be requested between the first check and the GUI
        // thread taking up this call; the default answer then stands.
        if (updater::GuiThreadCaller::EndAsked()) return;
        QMessageBox box(iconOf(style), QString::fromStdU16String(caption),
                        QString::fromStdU16String(text));
        const std::vector<Button> buttons = buttonsOf(style);
        QMessageBox::StandardButtons all;
        for (const Button& b : buttons) all |= b.button;
        box.setStandardButtons(all);
        const int picked = box.exec();
        // A result that matches none of the offered buttons leaves the default; No in a Yes/No box
        // gives kAnswerNo.
        for (const Button& b : buttons)
            if (picked == b.button) answer = b.answer;
    });
    return answer;
}
