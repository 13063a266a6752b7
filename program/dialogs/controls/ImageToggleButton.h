#pragma once

#include <QString>
#include <functional>

#include "program/shell/PictureButton.h"

namespace controls {

// A button with its caption over two pictures of the resource library, one while
// up and one while down. As a toggle it stays down until clicked again; as a push
// button it is down only while pressed. Code sets it down or up without a click
// and without OnClick.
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

  private:
    unsigned upPicture_ = 0;
    unsigned downPicture_ = 0;
};

}  // namespace controls
