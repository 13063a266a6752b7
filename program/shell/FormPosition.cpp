/*
 * Turns stored window settings into a position, decides what to restore from it and computes where
 * the window can go. Nothing here touches a window or a file: values come and go through the
 * caller's reader and writer, and screens arrive as rectangles.
 */
#include "program/shell/FormPosition.h"

#include <QRegion>
#include <algorithm>

namespace shell {
namespace {

// The fallback is also handed to the reader as text, so an absent key and unreadable text end in
// the same number. " 12 " gives 12, "12px" gives the fallback.
int readNumber(const FormPosition::Reader& reader, const char* key, int missing) {
    bool ok = false;
    const int value =
        reader(QString::fromLatin1(key), QString::number(missing)).trimmed().toInt(&ok);
    return ok ? value : missing;
}

}  // namespace

FormPosition FormPosition::read(const Reader& reader) {
    FormPosition position;
    position.windowState = readNumber(reader, "WindowState", kNormal);
    position.top = readNumber(reader, "Top", kMissing);
    position.left = readNumber(reader, "Left", kMissing);
    position.height = readNumber(reader, "Height", kMissing);
    position.width = readNumber(reader, "Width", kMissing);
    return position;
}

void FormPosition::write(const Writer& writer) const {
    writer(QStringLiteral("WindowState"), QString::number(windowState));
    // The writer gets no bounds here, so one that replaces single values keeps those of the last
    // normal state.
    if (windowState != kNormal) return;
    writer(QStringLiteral("Top"), QString::number(top));
    writer(QStringLiteral("Left"), QString::number(left));
    writer(QStringLiteral("Height"), QString::number(height));
    writer(QStringLiteral("Width"), QString::number(width));
}

RestorePlan RestorePlan::from(const FormPosition& stored, bool withSize) {
    RestorePlan plan;
    plan.withSize = withSize;
    // Complete bounds win even when the stored state is minimised or maximised; the caller applies
    // that state afterwards.
    if (stored.allBounds()) {
        plan.action = Action::Bounds;
    } else if (stored.windowState != FormPosition::kNormal) {
        plan.action = Action::StateOnly;
    }
    return plan;
}

QRect ScreenPlacement::place(const QRect& stored, const QList<QRect>& availableAreas) {
    if (availableAreas.isEmpty()) return stored;
    const auto cutTo = [](QSize size, const QRect& area) {
        return QSize(std::clamp(size.width(), 1, std::max(area.width(), 1)),
                     std::clamp(size.height(), 1, std::max(area.height(), 1)));
    };
    // An empty rectangle would make an empty region and pass the test below anywhere, hence at
    // least 1 by 1.
    const QRect whole(stored.topLeft(), stored.size().expandedTo(QSize(1, 1)));
    QRegion screens;
    for (const QRect& area : availableAreas) screens += area;
    // Tested against the union, so a window spanning two adjoining screens stays.
    if (QRegion(whole).subtracted(screens).isEmpty()) return whole;

    const QRect strip(stored.left(), stored.top(), std::max(stored.width(), 1), kTitleStripHeight);
    for (const QRect& area : availableAreas) {
        const QRect shown = strip.intersected(area);
        // On a 1920 wide screen at 0, a window 800 wide at left 1850 shows 70 and fails; at 1800
        // it shows 120 and passes, then moves to 1120.
        if (shown.height() == kTitleStripHeight &&
            shown.width() >= std::min(kGrabWidth, strip.width())) {
            QRect inside(stored.topLeft(), cutTo(stored.size(), area));
            // right() is the last pixel inside, hence the + 1. The cut size keeps the upper limit
            // from falling below the lower one.
            inside.moveLeft(
                std::clamp(inside.left(), area.left(), area.right() - inside.width() + 1));
            inside.moveTop(
                std::clamp(inside.top(), area.top(), area.bottom() - inside.height() + 1));
            return inside;
        }
    }
    const QRect& primary = availableAreas.front();
    QRect centred(QPoint(), cutTo(stored.size(), primary));
    centred.moveCenter(primary.center());
    return centred;
}

}  // namespace shell
