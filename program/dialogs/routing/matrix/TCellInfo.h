#pragma once

#include <QFont>
#include <functional>

namespace dialogs::matrix {

// The size of one crosspoint cell and the font of its level number.
class TCellInfo {
  public:
    static constexpr int kMinSize = 6;
    static constexpr int kMaxSize = 32;

    TCellInfo();

    int Width() const { return width_; }
    // Kept within 6 to 32 pixels.
    void SetWidth(int value);
    int Height() const { return height_; }
    void SetHeight(int value);
    const QFont& Font() const { return font_; }
    void SetFont(const QFont& font);

    // The grid repaints itself on any change.
    std::function<void()> OnChanged;
    std::function<void()> OnFontChanged;

  private:
    void Changed();

    int width_ = 16;
    int height_ = 16;
    QFont font_;
};

}  // namespace dialogs::matrix
