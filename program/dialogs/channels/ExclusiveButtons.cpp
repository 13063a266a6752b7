#include "program/dialogs/channels/ExclusiveButtons.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/shared/LevelButtons.h"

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
    // More than two choices stand two to a row: a row of a channel frame is too narrow
    // for four captions side by side in the platform's fonts.
    auto* rows = new QGridLayout;
    rows->setSpacing(1);
    const int columns = buttons.size() > 2 ? 2 : static_cast<int>(buttons.size());
    group_->setExclusive(true);
    for (const Button& made : buttons) {
        // Button faces rather than switches: a choice's caption gets the whole button.
        controls::ImageToggleButton* button = LevelButtons::Toggle(
            made.caption, made.name, this, LevelButtons::kButtonUp, LevelButtons::kButtonDown);
        group_->addButton(button);
        const int at = static_cast<int>(buttons_.size());
        rows->addWidget(button, at / std::max(1, columns), at % std::max(1, columns));
        buttons_.emplace_back(made.value, button);
        const int value = made.value;
        button->OnClick = [this, button, value] {
            if (button->Down() && OnChoose) OnChoose(value);
        };
    }
    column->addLayout(rows);
}

void ExclusiveButtons::Show(int value) {
    controls::ImageToggleButton* button = ButtonOf(value);
    if (button != nullptr) {
        button->SetDown(true);
        return;
    }
    // No button has the value: none is down.
    group_->setExclusive(false);
    for (const auto& entry : buttons_) entry.second->SetDown(false);
    group_->setExclusive(true);
}

int ExclusiveButtons::Value() const {
    for (const auto& entry : buttons_)
        if (entry.second->Down()) return entry.first;
    return -1;
}

controls::ImageToggleButton* ExclusiveButtons::ButtonOf(int value) const {
    for (const auto& entry : buttons_)
        if (entry.first == value) return entry.second;
    return nullptr;
}

}  // namespace dialogs
