#pragma once

#include <QColor>

namespace dialogs {

// The system's colour of grey text, which a level the unit controls itself is drawn in.
QColor GreyText();

}  // namespace dialogs
