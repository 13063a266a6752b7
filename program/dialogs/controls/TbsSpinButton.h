#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

namespace controls {

class TbsTimerSpeedButton;

// The pair of arrows inside a spin edit: the up arrow over the top half, the down
// arrow from one pixel above its bottom to the end. A press moves the keyboard
// focus to the FocusControl; with its own TabStop the pair can hold the focus and
// answers Space, Up and Down.
class TbsSpinButton final : public QWidget {
  public:
    static constexpr int kMinimumWidth = 15;

    explicit TbsSpinButton(QWidget* parent = nullptr);

    std::function<void()> OnUpClick;
    std::function<void()> OnDownClick;
    // Mouse entry and exit, with the pair as sender.
    std::function<void(QWidget* sender)> OnMouseEnter;
    std::function<void(QWidget* sender)> OnMouseLeave;

    // Cleared when that control is destroyed.
    void SetFocusControl(QWidget* control) { focusControl_ = control; }
    QWidget* FocusControl() const { return focusControl_; }

    void SetTabStop(bool on);
    bool TabStop() const { return tabStop_; }

    void SetUpGlyph(const QImage& glyph, int numGlyphs = 1);
    void SetDownGlyph(const QImage& glyph, int numGlyphs = 1);

    TbsTimerSpeedButton* UpButton() const { return up_; }
    TbsTimerSpeedButton* DownButton() const { return down_; }
    // The arrow that Space clicks (the up arrow at first).
    TbsTimerSpeedButton* FocusedButton() const { return focused_; }

    // The arrows' pictures of our own: a small arrow in black and in grey (normal and
    // disabled, side by side).
    static QImage DefaultGlyph(bool up);

    // Places the arrows for the pair's size; a hidden pair hears of no resize.
    void LayoutArrows();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void arrowPressed(TbsTimerSpeedButton* arrow);
    void setFocusedButton(TbsTimerSpeedButton* arrow);

    TbsTimerSpeedButton* up_;
    TbsTimerSpeedButton* down_;
    TbsTimerSpeedButton* focused_;
    QPointer<QWidget> focusControl_;
    bool tabStop_ = false;
};

}  // namespace controls
