/*
 * Reads the disabled window text colour from the application's palette at each call, so a changed
 * palette is picked up next time.
 */
#include "program/dialogs/shared/GreyText.h"

#include <QApplication>
#include <QPalette>

namespace dialogs {

QColor GreyText() {
    return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
}

}  // namespace dialogs
