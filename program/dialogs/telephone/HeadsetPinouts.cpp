/*
 * Supplies the RJ-11 pin-out captions and loads them into a drop-down list, where a row's index
 * doubles as the pin-out's value.
 */
#include "program/dialogs/telephone/HeadsetPinouts.h"

#include <QComboBox>

namespace dialogs {

const QStringList& HeadsetPinouts::Names() {
    static const QStringList names{
        QStringLiteral("V, Spkr, Gnd, Mic"),
        QStringLiteral("Spkr+, Mic, Gnd, Spkr-"),
        QStringLiteral("Mic, Spkr, Spkr, Mic"),
    };
    return names;
}

void HeadsetPinouts::Fill(QComboBox& list) {
    list.clear();
    list.addItems(Names());
    list.setCurrentIndex(-1);
}

}  // namespace dialogs
