#pragma once

#include <QLineEdit>
#include <functional>

namespace dialogs {

// The name edit of a channel: at most 32 characters, typed keys through FilterNameKey
// (letters, digits, blanks and "-"; a refused key shows which it takes), and OnExit when
// it loses the focus, where the dialogs send the name.
class ChannelNameEdit final : public QLineEdit {
  public:
    static constexpr int kMaxLength = 32;

    explicit ChannelNameEdit(QWidget* parent = nullptr);

    std::function<void()> OnExit;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace dialogs
