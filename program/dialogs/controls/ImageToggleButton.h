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
// over it; the on/off switch pictures stand at the button's left at their own shape,
// the caption beside them. The caption is drawn smaller until it fits its room: the
// places are fixed, and the platform's fonts may be wider than they expect. As a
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
    QFont CaptionFont() const;
    int CaptionFlags() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool IsSwitch() const;
    // The switch picture's place at the button's left (empty for a face picture).
    QRect SwitchRect() const;

    unsigned upPicture_ = 0;
    unsigned downPicture_ = 0;
    std::shared_ptr<QSvgRenderer> up_;
    std::shared_ptr<QSvgRenderer> down_;
};

}  // namespace controls
