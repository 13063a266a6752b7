#pragma once

#include <QAbstractButton>
#include <QBitmap>
#include <QPixmap>

namespace updater::controls {

// A push button drawn from the skin: a normal, a pressed, a focus (also shown while the
// mouse is over it) and a disabled picture (without one, the normal picture greyed),
// the caption centred over it in black (grey when disabled), and an optional mask
// through which what lies behind the button stays visible.
class ACaptionButton : public QAbstractButton {
    Q_OBJECT

  public:
    explicit ACaptionButton(QWidget* parent = nullptr);

    // Pictures by skin id; 0 or a missing id leaves that picture out. False when the
    // normal picture is missing.
    bool LoadBitmaps(int normal, int pressed = 0, int focus = 0, int disabled = 0);
    void SetBitmaps(const QPixmap& normal, const QPixmap& pressed, const QPixmap& focus,
                    const QPixmap& disabled = QPixmap());

    // The mask by skin id, drawn as the skin draws masks (light: keep what is behind).
    // The mask flag is set only when the mask loaded.
    bool LoadMask(int id);
    void SetMaskBits(const QImage& keepBits);
    bool HasMask() const { return hasMask_; }

    // Resizes the button to its normal picture.
    void SizeToContent();

    bool IsHover() const { return hover_; }

    // The pressed state an owner sets, as a page selector does for the page it shows;
    // it lasts until the owner clears it, whatever the focus does meanwhile. The button
    // is drawn pressed while this is set or while it is held down.
    void SetPressed(bool pressed);
    bool IsPressed() const { return pressedState_ || isDown(); }

    QSize sizeHint() const override;

    // The font the caption is drawn in (bold while down): the button's own, or a
    // smaller one with which the caption fits inside the focus frame.
    QFont CaptionFont(bool down) const;
    // The room the caption has and the flags it is drawn with.
    QSize CaptionRoom() const;
    int CaptionFlags() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QPixmap normal_;
    QPixmap pressed_;
    QPixmap focus_;
    QPixmap disabled_;
    QBitmap mask_;  // Qt's convention: set bits are drawn
    bool hasMask_ = false;
    bool hover_ = false;
    bool pressedState_ = false;
};

}  // namespace updater::controls
