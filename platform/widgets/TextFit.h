#pragma once

#include <QFont>
#include <QSize>
#include <QString>

class QWidget;

namespace platform::widgets {

// Whether `text` in `font` fits `room`: every line at most as wide as it, or, with
// Qt::TextWordWrap among `flags`, the wrapped text at most as high as well (and no
// word wider). `flags` are those the text is drawn with (mnemonics among them).
bool TextFits(const QFont& font, const QString& text, const QSize& room, int flags);

// The smallest pixel size a text of `window` may be drawn at and still be read: the
// window's own font less a point, never under 8 pixels.
int ReadablePixels(const QWidget& window);

// `font`, a pixel smaller at a time, until `text` fits `room`; never smaller than
// `smallestPixels` (ReadablePixels of its window): a text that does not fit then needs
// more room, not a smaller font.
QFont FitFont(const QFont& font, const QString& text, const QSize& room, int flags,
              int smallestPixels);

}  // namespace platform::widgets
