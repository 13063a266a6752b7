#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

#include "program/shell/PictureButton.h"

class QSvgRenderer;

namespace controls {

// A button with two pictures of the resource library, one while up and one while
// down, and its caption. A button face picture fills the button with the caption
// over it; the on/off switch pictures and the glyphs (a loudspeaker, a volume arrow)
// stand at the button's left at their own shape, the caption beside them. A caption
// that does not fit its room on one line takes a second; its font stays. As a
// toggle it stays down until clicked again; as a push button it is down only while
// pressed. Code sets it down or up without a click and without OnClick.
class ImageToggleButton final : public shell::PictureButton {
  public:
    explicit ImageToggleButton(const QString& caption = {}, QWidget* parent = nullptr);

    // Pictures `up` and `down` of the resource library, by number; without the
    // library the button draws plainly.
    void SetPictures(unsigned up, unsigned down);
    unsigned UpPicture() const { return upPicture_; }
    unsigned DownPicture() const { return downPicture_; }

    bool Toggle() const { return isCheckable(); }
    void SetToggle(bool on);
    bool Down() const { return isCheckable() ? isChecked() : isDown(); }
    void SetDown(bool down);

    // The user's click, after the button's state changed.
    std::function<void()> OnClick;

    // Where the caption is drawn, in which font and with which text flags (while up;
    // down it moves a pixel). Beside a switch a caption may take two lines.
    QRect CaptionRoom() const;
    // The picture's place at the button's left when it stands beside the caption;
    // empty when the picture is the button's face.
    QRect PictureBeside() const;
    QFont CaptionFont() const;
    int CaptionFlags() const;

    // A picture beside the caption takes its room besides the caption's.
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool IsBeside() const;

    unsigned upPicture_ = 0;
    unsigned downPicture_ = 0;
    std::shared_ptr<QSvgRenderer> up_;
    std::shared_ptr<QSvgRenderer> down_;
};

}  // namespace controls
