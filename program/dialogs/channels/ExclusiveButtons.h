#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

class QButtonGroup;

namespace controls {
class ImageToggleButton;
}

namespace dialogs {

// A captioned row of picture buttons of which one is down, each standing for a value.
class ExclusiveButtons final : public QWidget {
  public:
    // `buttons`: (name, caption, value) in order.
    struct Button {
        QString name;
        QString caption;
        int value;
    };
    ExclusiveButtons(const QString& caption, const std::vector<Button>& buttons,
                     QWidget* parent = nullptr);

    // Presses the button of `value` (none when no button has it); OnChoose does not run.
    void Show(int value);
    // The value of the button down, -1 when none is.
    int Value() const;
    controls::ImageToggleButton* ButtonOf(int value) const;
    // The user pressed the button of this value.
    std::function<void(int value)> OnChoose;

  private:
    std::vector<std::pair<int, controls::ImageToggleButton*>> buttons_;
    QButtonGroup* group_;
};

}  // namespace dialogs
