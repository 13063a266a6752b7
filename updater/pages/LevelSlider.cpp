/*
 * Makes the skinned level sliders with their arrows and carries levels between a stored value, the
 * thumb and the shown text. A stored value goes through LevelPosition and then, silently, through
 * SetLevelQuietly; a move by the user comes back through the callback given to OnLevelMoved, and
 * LevelText turns a position into text.
 */
#include "updater/pages/LevelSlider.h"

#include <QSignalBlocker>
#include <algorithm>

#include "updater/controls/ABitmapSlider.h"
#include "updater/controls/ACaptionButton.h"
#include "updater/pages/PageControls.h"

namespace updater::pages {

namespace {
// The thumb picture (13 high) centred on the track's groove.
constexpr int kThumbTop = 11;
}  // namespace

controls::ABitmapSlider* MakeLevelSlider(QWidget* parent, const QRect& geometry) {
    auto* slider = new controls::ABitmapSlider(parent);
    slider->setGeometry(geometry);
    slider->setRange(0, kLevelMaximum);
    slider->setTickInterval(1);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->LoadBitmaps();
    slider->CreateThumb();
    slider->SetThumbTop(kThumbTop);
    return slider;
}

void MakeLevelArrows(QWidget* parent, int leftId, const QRect& left, int rightId,
                     const QRect& right) {
    MakeCaptionButton(parent, QString(), {.normal = 327, .pressed = 0, .focus = 0, .mask = 326},
                      left)
        ->setObjectName(QString::number(leftId));
    MakeCaptionButton(parent, QString(), {.normal = 329, .pressed = 0, .focus = 0, .mask = 328},
                      right)
        ->setObjectName(QString::number(rightId));
}

QString LevelText(int position) {
    return QString::number(position * 2);
}

// The mask is taken before the clamp: 0x10003 gives 3, and -1 becomes 65535 and ends at 15.
int LevelPosition(std::int32_t stored) {
    return std::clamp(static_cast<int>(stored & 0xFFFF), 0, kLevelMaximum);
}

void OnLevelMoved(controls::ABitmapSlider* slider, QObject* context,
                  std::function<void(int)> moved) {
    // A drag reports each step as it happens; the value that follows it is the same
    // step and is not reported again.
    QObject::connect(slider, &QSlider::sliderMoved, context, moved);
    // Both connections end when the slider or `context` is destroyed, so the captured slider
    // pointer is not used after that.
    QObject::connect(slider, &QSlider::valueChanged, context, [slider, moved](int position) {
        if (!slider->isSliderDown()) moved(position);
    });
}

void SetLevelQuietly(controls::ABitmapSlider* slider, int position) {
    // Holds back the slider's signals until the return, so a caller that shows the position must
    // update its text itself.
    const QSignalBlocker quiet(slider);
    slider->setValue(position);
}

}  // namespace updater::pages
