#pragma once

#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>

class QObject;
class QWidget;

namespace updater::controls {
class ABitmapSlider;
class ACaptionButton;
}  // namespace updater::controls

// The level sliders of the Audio Settings page and the details dialog: positions 0 to
// 15, shown as twice the position.
namespace updater::pages {

inline constexpr int kLevelMaximum = 15;

// A skinned slider over 0 to 15 with a tick at every step, its thumb centred on the
// track's groove.
controls::ABitmapSlider* MakeLevelSlider(QWidget* parent, const QRect& geometry);
// The two arrows beside a slider; they only decorate it.
void MakeLevelArrows(QWidget* parent, int leftId, const QRect& left, int rightId,
                     const QRect& right);

// "%d" of twice the position.
QString LevelText(int position);

// The position a stored level stands for, as the slider takes it: its low 16 bits,
// kept within 0 to 15.
int LevelPosition(std::int32_t stored);

// Calls `moved` with the new position for every thumb-track step of a drag, and once
// for each move by key or by a click on the track, so what is shown always follows
// where the slider stands. Positions set by the program (SetLevelQuietly) call nothing.
void OnLevelMoved(controls::ABitmapSlider* slider, QObject* context,
                  std::function<void(int)> moved);
void SetLevelQuietly(controls::ABitmapSlider* slider, int position);

}  // namespace updater::pages
