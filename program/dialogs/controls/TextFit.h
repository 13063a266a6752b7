#pragma once

#include <QFont>
#include <QSize>
#include <QString>

class QWidget;

namespace controls {

// The smallest pixel size a text is made smaller to.
inline constexpr int kSmallestFitPixels = 6;

// Whether `text` in `font` fits `room`: every line at most as wide as it, or, with
// Qt::TextWordWrap among `flags`, the wrapped text at most as high as well. `flags` are
// those the text is drawn with (mnemonics among them).
bool TextFits(const QFont& font, const QString& text, const QSize& room, int flags);

// `font`, a pixel smaller at a time, until `text` fits `room`; never smaller than
// kSmallestFitPixels. The dialogs' places are fixed: their texts, drawn in whatever
// fonts the platform has, are made to fit them.
QFont FitFont(const QFont& font, const QString& text, const QSize& room, int flags);

// Gives every visible label (plain text on one line) and check box under `top` whose
// caption is wider than the room it was laid out with a font made smaller until it
// fits. True when any font changed (the layout may then hand out other widths).
bool FitCaptions(QWidget& top);

}  // namespace controls
