#pragma once

#include <QString>
#include <QStringList>

namespace shell {

// The program's message box flags: one icon value plus one button-set value, as the
// system's message boxes number them, and the results the boxes return.
enum class BoxIcon { None, Error, Question, Warning, Information };
enum class BoxButtons { Ok, YesNoCancel, YesNo, ContinueCancel };

constexpr int kBoxFlagsError = 16;
constexpr int kBoxFlagsQuestion = 32;
constexpr int kBoxFlagsWarning = 48;
constexpr int kBoxFlagsInformation = 64;
constexpr int kBoxFlagsOk = 0;
constexpr int kBoxFlagsYesNoCancel = 3;
constexpr int kBoxFlagsYesNo = 4;
constexpr int kBoxFlagsContinueCancel = 6;

constexpr int kBoxResultOk = 1;
constexpr int kBoxResultCancel = 2;
constexpr int kBoxResultYes = 6;
constexpr int kBoxResultContinue = 6;
constexpr int kBoxResultNo = 7;
// A box shown without waiting for its answer.
constexpr int kBoxResultNotWaited = -1;

struct BoxStyle {
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;

    // Takes 64, 48, 32 and 16 off in that order while the rest is as large; the last
    // one taken decides the icon, and what is left the buttons (OK for any value
    // other than 3, 4 and 6).
    static BoxStyle fromFlags(int flags);

    bool operator==(const BoxStyle&) const = default;
};

struct BoxButton {
    QString text;  // with its "&" mnemonic
    int result;
};

// The buttons of a row, left to right.
QList<BoxButton> boxButtons(BoxButtons buttons);

}  // namespace shell
