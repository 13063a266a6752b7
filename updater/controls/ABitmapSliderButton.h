#pragma once

#include <QBitmap>
#include <QPixmap>
#include <QWidget>

namespace updater::controls {

// The thumb of an ABitmapSlider: a small picture cut by its mask. It takes no mouse
// input of its own, so presses, moves and releases on it reach the slider under it at
// the same point and drag the slider's own handle.
class ABitmapSliderButton : public QWidget {
    Q_OBJECT

  public:
    explicit ABitmapSliderButton(QWidget* parent = nullptr);

    // Loads the thumb picture and its mask, and moves itself to (0, 0) in the
    // picture's size. False when the picture is missing.
    bool LoadBitmaps();
    void SetPicture(const QPixmap& picture, const QImage& keepBits = QImage());

    QSize PictureSize() const { return picture_.size(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap picture_;
};

}  // namespace updater::controls
