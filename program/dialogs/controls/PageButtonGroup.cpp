/*
 * Keeps a line of image buttons exclusive and switches a page stack to match. A click and
 * SetItemIndex both end in choose, which stores the index, sets the buttons, looks up the page by
 * its object name and calls OnChange last, so a handler already sees the new state. The order of
 * the pages in the stack need not follow that of the buttons.
 */
#include "program/dialogs/controls/PageButtonGroup.h"

#include <QBoxLayout>
#include <QStackedWidget>

#include "program/dialogs/controls/ImageToggleButton.h"

namespace controls {

PageButtonGroup::PageButtonGroup(QWidget* parent, Qt::Orientation orientation)
    : QWidget(parent),
      layout_(new QBoxLayout(
          orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom,
          this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

ImageToggleButton* PageButtonGroup::AddButton(const QString& name, const QString& caption) {
    auto* button = new ImageToggleButton(caption, this);
    button->setObjectName(name);
    const int index = static_cast<int>(buttons_.size());
    buttons_.push_back(button);
    layout_->addWidget(button);
    // The index is captured by value and stays right because buttons are only appended to the
    // group.
    button->OnClick = [this, index] { choose(index); };
    return button;
}

void PageButtonGroup::SetButtonPictures(unsigned up, unsigned down) {
    for (ImageToggleButton* button : buttons_) button->SetPictures(up, down);
}

ImageToggleButton* PageButtonGroup::Button(int index) const {
    if (index < 0 || index >= ButtonCount()) return nullptr;
    return buttons_[static_cast<std::size_t>(index)];
}

void PageButtonGroup::SetItemIndex(int index) {
    if (index < 0 || index >= ButtonCount()) return;
    choose(index);
}

QString PageButtonGroup::PageName(const QString& buttonName) {
    return QStringLiteral("tsht") + buttonName.mid(3);
}

void PageButtonGroup::choose(int index) {
    index_ = index;
    // Exclusive: a click on the button already down leaves it down.
    for (int i = 0; i < ButtonCount(); ++i) Button(i)->SetDown(i == index);
    // The QPointer turns null when the stack is destroyed, and the switch is then skipped. Without
    // a page of that name the current page stays.
    if (pages_) {
        const QString name = PageName(Button(index)->objectName());
        for (int i = 0; i < pages_->count(); ++i) {
            if (pages_->widget(i)->objectName() == name) pages_->setCurrentIndex(i);
        }
    }
    if (OnChange) OnChange(index);
}

}  // namespace controls
