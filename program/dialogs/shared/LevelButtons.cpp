/*
 * Makes the picture buttons of the level dialogs, each named, given its up and down pictures and
 * handed to `parent`, which owns it as its Qt parent. The three makers differ in toggle mode, size
 * and caption; the caller connects the signals.
 */
#include "program/dialogs/shared/LevelButtons.h"

#include "program/dialogs/controls/ImageToggleButton.h"

namespace dialogs {

controls::ImageToggleButton* LevelButtons::Toggle(const QString& caption, const QString& name,
                                                  QWidget* parent, unsigned up, unsigned down) {
    auto* button = new controls::ImageToggleButton(caption, parent);
    button->setObjectName(name);
    button->SetPictures(up, down);
    // An auto-default button in a dialog can be pressed by the Enter key, which would change a
    // setting while the user is typing elsewhere.
    button->setAutoDefault(false);
    return button;
}

controls::ImageToggleButton* LevelButtons::Switch(const QString& name, QWidget* parent) {
    auto* button = new controls::ImageToggleButton(QString(), parent);
    button->setObjectName(name);
    button->SetToggle(true);
    button->SetPictures(kToggleUp, kToggleDown);
    button->setFixedSize(40, 24);
    return button;
}

controls::ImageToggleButton* LevelButtons::Push(unsigned up, unsigned down, const QString& name,
                                                QWidget* parent) {
    auto* button = new controls::ImageToggleButton(QString(), parent);
    button->setObjectName(name);
    // Push mode is set explicitly, so the down picture does not stay after a click.
    button->SetToggle(false);
    button->SetPictures(up, down);
    button->setAutoDefault(false);
    button->setMinimumSize(24, 24);
    return button;
}

}  // namespace dialogs
