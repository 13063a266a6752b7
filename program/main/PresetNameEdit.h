#pragma once

#include <QLineEdit>

namespace shell {

// The name edit of a preset: at most 16 characters, and only the keys FilterNameKey
// lets pass (letters, digits, spaces, "-", backspace). Enter, Escape and Tab still
// reach the dialog; pasting is not offered, so no other character gets in.
class PresetNameEdit final : public QLineEdit {
  public:
    static constexpr int kMaxLength = 16;

    explicit PresetNameEdit(QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace shell
