/*
 * Supplies the telephone set captions and loads them into a drop-down list.
 */
#include "program/dialogs/telephone/TelephoneSets.h"

#include <QComboBox>

namespace dialogs {

const QStringList& TelephoneSets::Names() {
    // The position is the stored value: "Custom" must stay first to match kCustom, and a reordered
    // list would show and write the wrong set.
    static const QStringList names{
        QStringLiteral("Custom"),
        QStringLiteral("Avaya 2400 Series"),
        QStringLiteral("Avaya 4600 Series"),
        QStringLiteral("Avaya 9600 Series"),
        QStringLiteral("Cisco 7900 Series"),
        QStringLiteral("Nortel 1100 Series"),
        QStringLiteral("Nortel 2000 Series"),
        QStringLiteral("NEC DT300"),
        QStringLiteral("NEC DT700"),
    };
    return names;
}

void TelephoneSets::Fill(QComboBox& list) {
    list.clear();
    list.addItems(Names());
    list.setCurrentIndex(-1);
}

}  // namespace dialogs
