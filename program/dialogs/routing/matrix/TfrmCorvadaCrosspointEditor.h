#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>
#include <functional>

namespace controls {
class TbsMinMaxSlider;
class TbsSpinEdit;
}  // namespace controls

namespace dialogs::matrix {

// The small stay-on-top window that edits one crosspoint's level with a slider and a
// spin edit (-60 to 12 dB in half steps). Enter, or leaving it, closes it.
class TfrmCorvadaCrosspointEditor final : public QWidget {
  public:
    static constexpr int kWidth = 75;
    static constexpr int kHeight = 319;

    // `current` reads the cell's level, `set` writes it; `screen` is where it must
    // stay visible.
    TfrmCorvadaCrosspointEditor(const QColor& colour, std::function<double()> current,
                                std::function<void(double)> set, const QRect& screen,
                                QWidget* parent = nullptr);

    // Shows `level` in both controls without writing it.
    void ShowLevel(double level);

    controls::TbsMinMaxSlider* Slider() const { return slider_; }
    controls::TbsSpinEdit* SpinEdit() const { return spin_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void SliderMoved();
    void SpinChanged();

    std::function<double()> current_;
    std::function<void(double)> set_;
    QRect screen_;
    controls::TbsMinMaxSlider* slider_ = nullptr;
    controls::TbsSpinEdit* spin_ = nullptr;
    // Set while one control follows the other, so neither echoes the other.
    bool following_ = false;
};

}  // namespace dialogs::matrix
