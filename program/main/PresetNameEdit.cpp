#include "program/main/PresetNameEdit.h"

#include <QKeyEvent>
#include <QKeySequence>

#include "program/shell/Conversions.h"
#include "program/shell/TakenCharacters.h"

namespace shell {

PresetNameEdit::PresetNameEdit(QWidget* parent) : QLineEdit(parent) {
    setMaxLength(kMaxLength);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    SetTakenCharacters(*this, NameCharacters());
}

void PresetNameEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            QLineEdit::keyPressEvent(event);
            return;
        default:
            break;
    }
    // Paste would bring in what the filter keeps out.
    if (event->matches(QKeySequence::Paste)) {
        event->accept();
        return;
    }
    const QString text = event->text();
    for (const QChar key : text) {
        // Control characters are editing keys (Delete, copy, select all), not text.
        if (key.isPrint() && FilterNameKey(key).isNull()) {
            event->accept();  // dropped, as a filtered key is, saying what the name takes
            ShowTakenCharacters(*this);
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace shell
