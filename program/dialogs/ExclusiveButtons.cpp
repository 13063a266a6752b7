/*
 * Builds a captioned row of toggle buttons of which at most one is down, each standing for an
 * integer. A click reports its value through OnChoose, Show sets the state from code and Value
 * reads it back. buttons_ pairs values with buttons, while the button group does the releasing of
 * the others.
 */
#include "program/dialogs/ExclusiveButtons.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "program/dialogs/LevelButtons.h"
#include "program/dialogs/controls/ImageToggleButton.h"

namespace dialogs {

ExclusiveButtons::ExclusiveButtons(const QString& caption, const std::vector<Button>& buttons,
                                   QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto* label = new QLabel(caption, this);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    auto* row = new QHBoxLayout;
    row->setSpacing(1);
    group_->setExclusive(true);
    for (const Button& made : buttons) {
        controls::ImageToggleButton* button = LevelButtons::Toggle(made.caption, made.name, this);
        group_->addButton(button);
        row->addWidget(button);
        buttons_.emplace_back(made.value, button);
        // Copied because the click handler outlives the loop's reference `made`.
        const int value = made.value;
        button->OnClick = [this, button, value] {
            // A click that leaves the button up reports nothing, and OnChoose may be unset.
            if (button->Down() && OnChoose) OnChoose(value);
        };
    }
    column->addLayout(row);
}

void ExclusiveButtons::Show(int value) {
    controls::ImageToggleButton* button = ButtonOf(value);
    if (button != nullptr) {
        button->SetDown(true);
        return;
    }
    // No button has the value: none is down.
    group_->setExclusive(false);
    // An exclusive group does not let its checked button be unchecked, so exclusivity is off
    // during this loop.
    for (const auto& entry : buttons_) entry.second->SetDown(false);
    group_->setExclusive(true);
}

int ExclusiveButtons::Value() const {
    for (const auto& entry : buttons_)
        if (entry.second->Down()) return entry.first;
    // Callers have to read -1 as "none down", so it is unsuitable as a button's value.
    return -1;
}

controls::ImageToggleButton* ExclusiveButtons::ButtonOf(int value) const {
    for (const auto& entry : buttons_)
        if (entry.first == value) return entry.second;
    return nullptr;
}

}  // namespace dialogs
