/*
 * Holds a cell's size and font and reports changes through two optional callbacks; sizes are
 * clamped before the comparison, so asking for 40 at width 32 fires nothing.
 */
#include "program/dialogs/routing/matrix/TCellInfo.h"

#include <algorithm>

namespace dialogs::matrix {

TCellInfo::TCellInfo() : font_(QStringLiteral("Arial")) {
    font_.setPointSize(7);
}

void TCellInfo::SetWidth(int value) {
    value = std::clamp(value, kMinSize, kMaxSize);
    if (value == width_) return;
    width_ = value;
    Changed();
}

void TCellInfo::SetHeight(int value) {
    value = std::clamp(value, kMinSize, kMaxSize);
    if (value == height_) return;
    height_ = value;
    Changed();
}

// Notifies even for an equal font.
void TCellInfo::SetFont(const QFont& font) {
    font_ = font;
    if (OnFontChanged) OnFontChanged();
}

void TCellInfo::Changed() {
    if (OnChanged) OnChanged();
}

}  // namespace dialogs::matrix
