#pragma once

#include <QFont>
#include <QSize>
#include <QString>

namespace platform::widgets {

// The smallest pixel size a text is made smaller to.
inline constexpr int kSmallestFitPixels = 6;

// Whether `text` in `font` fits `room`: every line at most as wide as it, or, with
// Qt::TextWordWrap among `flags`, the wrapped text at most as high as well (and no
// word wider). `flags` are those the text is drawn with (mnemonics among them).
bool TextFits(const QFont& font, const QString& text, const QSize& room, int flags);

// `font`, a pixel smaller at a time, until `text` fits `room`; never smaller than
// kSmallestFitPixels. The windows' places are fixed: their texts, drawn in whatever
// fonts the desktop has, are made to fit them.
QFont FitFont(const QFont& font, const QString& text, const QSize& room, int flags);

}  // namespace platform::widgets
