/*
 * Works out layout and choices for camera controls: places for preset frames, list entries for
 * delays and the movement a button asks for. The functions keep no state, so results depend on
 * their arguments alone.
 */
#include "program/dialogs/admin/CameraControlRules.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace dialogs {

using namespace TANDUServeLib;

namespace {

constexpr int kFirstLeft = 200;
constexpr int kFirstTop = 106;
constexpr int kRowStep = 80;      // 60 for the frame and 20 between
constexpr int kColumnStep = 183;  // 177 and 6 between
constexpr int kHomeLeft = 383;

}  // namespace

// Returns one place more than there are presets, with the home place last.
std::vector<QPoint> CameraControlRules::PresetPlaces(int presets) {
    std::vector<QPoint> places;
    int left = kFirstLeft;
    int top = kFirstTop;
    for (int frame = 1; frame <= presets; ++frame) {
        places.emplace_back(left, top);
        top += kRowStep;
        // Only the first two columns are three high.
        if (frame == 3 || frame == 6) {
            // Frame 4 starts at 200 + 183 = 383 and frame 7 at 566, both back at top 106.
            left += kColumnStep;
            top = kFirstTop;
        }
    }
    places.emplace_back(kHomeLeft, top);
    return places;
}

int CameraControlRules::DelayIndex(double seconds) {
    // Written as a negation so that NaN gives 0 too, like negative and short delays.
    if (!(seconds >= 0.5)) return 0;
    // Rounds down to half seconds: 1.7 / 0.5 = 3.4 gives entry 3, "1.5 seconds". Longer delays
    // stop at the last entry.
    return std::min(kDelayEntries - 1, static_cast<int>(std::floor(seconds / 0.5)));
}

QStringList CameraControlRules::DelayTexts() {
    // The order has to match DelayIndex, as entry n stands for n half seconds.
    return {
        QStringLiteral("None"),        QStringLiteral(".5 second"),   QStringLiteral("1 second"),
        QStringLiteral("1.5 seconds"), QStringLiteral("2 seconds"),   QStringLiteral("2.5 seconds"),
        QStringLiteral("3 seconds"),   QStringLiteral("3.5 seconds"), QStringLiteral("4 seconds"),
        QStringLiteral("4.5 seconds"), QStringLiteral("5 seconds")};
}

ECamMoveMode CameraControlRules::MoveFor(const QString& command, const QString& button) {
    // Any command but "press" stops the camera, as does an unknown button.
    if (command.compare(QLatin1String("press"), Qt::CaseInsensitive) != 0) return CM_STOP;
    if (button == QLatin1String("btnUp")) return CM_TILTUP;
    if (button == QLatin1String("btnDown")) return CM_TILTDOWN;
    if (button == QLatin1String("btnLeft")) return CM_PANLEFT;
    if (button == QLatin1String("btnRight")) return CM_PANRIGHT;
    if (button == QLatin1String("btnWider")) return CM_ZOOMOUT;
    if (button == QLatin1String("btnTighter")) return CM_ZOOMIN;
    return CM_STOP;
}

}  // namespace dialogs
