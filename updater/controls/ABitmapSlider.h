#pragma once

#include <QPixmap>
#include <QSlider>

namespace updater::controls {

class ABitmapSliderButton;

// A horizontal slider drawn from the skin: a track picture cut by its mask and a
// picture thumb placed over the slider's own handle. The slider's own painting is
// replaced: until the owner creates the thumb it paints nothing. While the user drags
// the thumb the slider reports sliderMoved, as the trackbar's thumb-track notification.
class ABitmapSlider : public QSlider {
    Q_OBJECT

  public:
    explicit ABitmapSlider(QWidget* parent = nullptr);

    // Loads the track picture and its mask (again, replacing earlier ones) and resizes
    // the slider to the picture, keeping its position.
    void LoadBitmaps();
    void SetTrack(const QPixmap& track, const QImage& keepBits = QImage());

    // Creates the thumb and lets it load its picture; nothing when it exists already.
    void CreateThumb();
    ABitmapSliderButton* Thumb() const { return thumb_; }

    // The vertical position of the thumb picture, 0 unless the owner sets it.
    void SetThumbTop(int top);
    int ThumbTop() const { return thumbTop_; }

    // The slider's own handle rectangle, as its style places it.
    QRect HandleRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void sliderChange(SliderChange change) override;

  private:
    void PlaceThumb();

    QPixmap track_;
    ABitmapSliderButton* thumb_ = nullptr;
    int thumbTop_ = 0;
};

}  // namespace updater::controls
