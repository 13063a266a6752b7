#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QBoxLayout;
class QStackedWidget;

namespace controls {

class ImageToggleButton;

// A row (or column) of exclusive page buttons above a set of pages without tabs:
// the button named "btnLevel" shows the page named "tshtLevel" ("tsht" and the
// button's name from its fourth character on). Each choice, by the user or by
// code, raises OnChange with the button's index, which the dialogs keep as
// "ActivePageButton".
class PageButtonGroup final : public QWidget {
  public:
    explicit PageButtonGroup(QWidget* parent = nullptr, Qt::Orientation = Qt::Horizontal);

    // A new button named `name` (for example "btnLevel") at the end of the group.
    ImageToggleButton* AddButton(const QString& name, const QString& caption);
    // The pictures of every button, by number in the resource library.
    void SetButtonPictures(unsigned up, unsigned down);
    void SetPages(QStackedWidget* pages) { pages_ = pages; }

    int ButtonCount() const { return static_cast<int>(buttons_.size()); }
    ImageToggleButton* Button(int index) const;
    // The index of the button down, -1 before any.
    int ItemIndex() const { return index_; }
    // Puts that button down and shows its page; an index outside the group is ignored.
    void SetItemIndex(int index);

    // "tsht" and the button's name from its fourth character on.
    static QString PageName(const QString& buttonName);

    std::function<void(int index)> OnChange;

  private:
    void choose(int index);

    QBoxLayout* layout_;
    std::vector<ImageToggleButton*> buttons_;
    QPointer<QStackedWidget> pages_;
    int index_ = -1;
};

}  // namespace controls
