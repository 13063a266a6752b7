/*
 * Limits a line edit to the characters a channel name takes and reports when the focus leaves it.
 */
#include "program/dialogs/shared/ChannelNameEdit.h"

#include <QKeyEvent>

#include "program/shell/Conversions.h"
#include "program/shell/TakenCharacters.h"

namespace dialogs {

ChannelNameEdit::ChannelNameEdit(QWidget* parent) : QLineEdit(parent) {
    setMaxLength(kMaxLength);
    shell::SetTakenCharacters(*this, shell::NameCharacters());
}

void ChannelNameEdit::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    // Keys that type nothing (arrows, deletion, shortcuts) keep their meaning.
    if (text.size() == 1 && text[0].isPrint() && (event->modifiers() & Qt::ControlModifier) == 0) {
        const QChar passed = shell::FilterNameKey(text[0]);
        if (passed.isNull()) {
            // Accepting the event without passing it on drops the character and keeps the key from
            // reaching the parent.
            event->accept();
            shell::ShowTakenCharacters(*this);
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void ChannelNameEdit::focusOutEvent(QFocusEvent* event) {
    // The base class finishes its own focus handling before OnExit runs; an unset OnExit is
    // skipped.
    QLineEdit::focusOutEvent(event);
    if (OnExit) OnExit();
}

}  // namespace dialogs
