#include "program/dialogs/controls/ImageToggleButton.h"

#include "program/shell/TDLLRes.h"

namespace controls {

ImageToggleButton::ImageToggleButton(const QString& caption, QWidget* parent)
    : shell::PictureButton(caption, parent) {
    setCheckable(true);
    QObject::connect(this, &QAbstractButton::clicked, [this] {
        if (OnClick) OnClick();
    });
}

void ImageToggleButton::SetPictures(unsigned up, unsigned down) {
    upPicture_ = up;
    downPicture_ = down;
    if (!shell::TDLLRes::installed()) return;
    const shell::TDLLRes& resources = shell::TDLLRes::instance();
    setPictures(resources.LoadPictureSvg(up), resources.LoadPictureSvg(down));
}

void ImageToggleButton::SetToggle(bool on) {
    const bool down = Down();
    setCheckable(on);
    SetDown(down && on);
}

void ImageToggleButton::SetDown(bool down) {
    if (isCheckable()) {
        setChecked(down);
    } else {
        setDown(down);
    }
    update();
}

}  // namespace controls
