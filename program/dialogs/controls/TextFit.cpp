/*
 * Walks the labels and check boxes below a widget and gives each caption that does not fit its
 * width the font FitFont returns, reporting whether it set one.
 */
#include "program/dialogs/controls/TextFit.h"

#include <QCheckBox>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>

namespace controls {

bool FitCaptions(QWidget& top) {
    bool changed = false;
    const auto fit = [&changed](QWidget& widget, const QString& text, int room, int flags) {
        if (text.isEmpty() || room <= 0 || TextFits(widget.font(), text, QSize(room, 1), flags))
            return;
        widget.setFont(FitFont(widget.font(), text, QSize(room, 1), flags));
        changed = true;
    };
    for (QLabel* label : top.findChildren<QLabel*>()) {
        // isVisibleTo also works before the window is shown; it leaves out what is hidden within
        // it.
        if (!label->isVisibleTo(&top) || label->wordWrap() || Qt::mightBeRichText(label->text()))
            continue;
        // contentsRect leaves out the frame but not the label's margin: 100 wide with margin 2
        // gives 96.
        fit(*label, label->text(), label->contentsRect().width() - 2 * label->margin(),
            Qt::TextShowMnemonic);
    }
    for (QCheckBox* box : top.findChildren<QCheckBox*>()) {
        if (!box->isVisibleTo(&top)) continue;
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        // The style knows what the indicator and its gap take.
        const int room =
            box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
        fit(*box, box->text(), room, Qt::TextShowMnemonic);
    }
    return changed;
}

}  // namespace controls
