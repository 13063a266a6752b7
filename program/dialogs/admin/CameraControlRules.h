#pragma once

#include <QPoint>
#include <QString>
#include <vector>

#include "idl/TANDUServeLibProxy.h"

namespace dialogs {

// What "Camera Controls" decides without its widgets.
class CameraControlRules {
  public:
    static constexpr int kDelayEntries = 11;

    // The places of `presets` microphone preset frames and, last, the "Camera Home"
    // frame: three columns of three from (200, 106), 80 apart down and 183 across,
    // later frames down the third column, the home frame at left 383 where the next
    // frame of the last column would have gone.
    static std::vector<QPoint> PresetPlaces(int presets);

    // The "Camera Delay" position of a switching delay in seconds: none below half a
    // second, else the whole half seconds, at most 10.
    static int DelayIndex(double seconds);
    static QStringList DelayTexts();

    // The move the pan and tilt panel asks for: "press" with a button's name moves, a
    // "release" or any other command stops.
    static TANDUServeLib::ECamMoveMode MoveFor(const QString& command, const QString& button);
};

}  // namespace dialogs
