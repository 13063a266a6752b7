/*
 * Saves and restores a window's place, with the window's object name as the section. The public
 * functions differ only in the settings function they pass on, so both stores follow the same
 * path: FormPosition carries the values, RestorePlan picks the action and ScreenPlacement corrects
 * the place. The object name must be the same when saving and restoring.
 */
#include "program/shell/FormPositionStore.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include "program/shell/FormPosition.h"
#include "program/shell/ScreenFit.h"
#include "program/shell/SettingsFiles.h"

namespace shell {
namespace {

using ReadFunction = QString (*)(const QString&, const QString&, const QString&);
using WriteFunction = bool (*)(const QString&, const QString&, const QString&);

void save(const QWidget& form, WriteFunction writeValue) {
    FormPosition position;
    // Minimised is asked first, so a window that is both minimised and maximised is stored as
    // minimised.
    if (form.isMinimized()) {
        position.windowState = FormPosition::kMinimised;
    } else if (form.isMaximized()) {
        position.windowState = FormPosition::kMaximised;
    }
    // x() and y() are those of the frame, while width() and height() leave the frame out;
    // restore() relies on this. The bounds are filled in any state, and write() drops them unless
    // it is normal.
    position.left = form.x();
    position.top = form.y();
    position.width = form.width();
    position.height = form.height();
    const QString section = form.objectName();
    position.write(
        [&](const QString& key, const QString& value) { writeValue(section, key, value); });
}

// A number other than minimised or maximised, even one out of range in the file, gives a normal
// window.
void applyState(QWidget& form, int state) {
    if (state == FormPosition::kMinimised) {
        form.setWindowState(Qt::WindowMinimized);
    } else if (state == FormPosition::kMaximised) {
        form.setWindowState(Qt::WindowMaximized);
    } else {
        form.setWindowState(Qt::WindowNoState);
    }
}

QList<QRect> availableAreas() {
    QList<QRect> areas;
    // The primary screen must come first because place() centres on the first area. Without any
    // screen the list is empty and the stored place is used as it is.
    if (QScreen* primary = QGuiApplication::primaryScreen())
        areas.append(primary->availableGeometry());
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen()) areas.append(screen->availableGeometry());
    }
    return areas;
}

void restore(QWidget& form, bool withSize, ReadFunction readValue) {
    const QString section = form.objectName();
    const FormPosition stored =
        FormPosition::read([&](const QString& key, const QString& fallback) {
            return readValue(section, key, fallback);
        });
    const RestorePlan plan = RestorePlan::from(stored, withSize);
    switch (plan.action) {
        case RestorePlan::Action::LeaveAsIs:
            return;
        case RestorePlan::Action::StateOnly:
            applyState(form, stored.windowState);
            return;
        case RestorePlan::Action::Bounds: {
            // The stored place is the frame's, the size the window's own: the frame
            // around it must fit on the screen too.
            const QMargins frame = ScreenFit::frameMargins(form);
            const QSize around(frame.left() + frame.right(), frame.top() + frame.bottom());
            // Without size, the window's present size decides whether it fits.
            const QSize size = plan.withSize ? QSize(stored.width, stored.height) : form.size();
            // With a frame of 1 at the left, right and bottom and 30 at the top, a stored 800 by
            // 600 is placed as 802 by 631. Taking the frame off again below gives 800 by 600.
            const QRect placed = ScreenPlacement::place(
                QRect(QPoint(stored.left, stored.top), size + around), availableAreas());
            form.move(placed.topLeft());
            // Without size the stored state is not applied either; the window is only moved.
            if (plan.withSize) {
                form.resize(placed.size() - around);
                // Comes last, so a maximised window has first been given its normal place and
                // size.
                applyState(form, stored.windowState);
            }
            return;
        }
    }
}

}  // namespace

void SaveFormPosition(const QWidget& form) {
    save(form, &WriteSetting);
}
void RestoreFormPosition(QWidget& form, bool withSize) {
    restore(form, withSize, &ReadSetting);
}
void SaveFormTempPosition(const QWidget& form) {
    save(form, &WriteTempSetting);
}
void RestoreFormTempPosition(QWidget& form, bool withSize) {
    restore(form, withSize, &ReadTempSetting);
}

}  // namespace shell
