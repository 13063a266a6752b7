#include "program/dialogs/controls/TextFit.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QCheckBox>
#include <QLabel>
#include <QRect>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>

namespace controls {

bool TextFits(const QFont& font, const QString& text, const QSize& room, int flags) {
    const QFontMetrics metrics(font);
    if ((flags & Qt::TextWordWrap) != 0) {
        const QRect wrapped = metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), flags, text);
        return wrapped.width() <= room.width() && wrapped.height() <= room.height();
    }
    return metrics.size(flags, text).width() <= room.width();
}

QFont FitFont(const QFont& font, const QString& text, const QSize& room, int flags) {
    QFont fitted = font;
    if (text.isEmpty()) return fitted;
    int pixels = QFontInfo(font).pixelSize();
    while (pixels > kSmallestFitPixels && !TextFits(fitted, text, room, flags)) {
        fitted.setPixelSize(--pixels);
    }
    return fitted;
}

bool FitCaptions(QWidget& top) {
    bool changed = false;
    const auto fit = [&changed](QWidget& widget, const QString& text, int room, int flags) {
        if (text.isEmpty() || room <= 0 || TextFits(widget.font(), text, QSize(room, 1), flags))
            return;
        widget.setFont(FitFont(widget.font(), text, QSize(room, 1), flags));
        changed = true;
    };
    for (QLabel* label : top.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&top) || label->wordWrap() || Qt::mightBeRichText(label->text()))
            continue;
        fit(*label, label->text(), label->contentsRect().width() - 2 * label->margin(),
            Qt::TextShowMnemonic);
    }
    for (QCheckBox* box : top.findChildren<QCheckBox*>()) {
        if (!box->isVisibleTo(&top)) continue;
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const int room =
            box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
        fit(*box, box->text(), room, Qt::TextShowMnemonic);
    }
    return changed;
}

}  // namespace controls
