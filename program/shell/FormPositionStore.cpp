#include "program/shell/FormPositionStore.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include "program/shell/FormPosition.h"
#include "program/shell/SettingsFiles.h"

namespace shell {
namespace {

using ReadFunction = QString (*)(const QString&, const QString&, const QString&);
using WriteFunction = bool (*)(const QString&, const QString&, const QString&);

void save(const QWidget& form, WriteFunction writeValue) {
    FormPosition position;
    if (form.isMinimized()) {
        position.windowState = FormPosition::kMinimised;
    } else if (form.isMaximized()) {
        position.windowState = FormPosition::kMaximised;
    }
    position.left = form.x();
    position.top = form.y();
    position.width = form.width();
    position.height = form.height();
    const QString section = form.objectName();
    position.write(
        [&](const QString& key, const QString& value) { writeValue(section, key, value); });
}

void applyState(QWidget& form, int state) {
    if (state == FormPosition::kMinimised) {
        form.setWindowState(Qt::WindowMinimized);
    } else if (state == FormPosition::kMaximised) {
        form.setWindowState(Qt::WindowMaximized);
    } else {
        form.setWindowState(Qt::WindowNoState);
    }
}

// Where a window stored at `bounds` goes: there while any part of it lies on a screen,
// else centred on the primary screen (a screen since removed, or a value written by
// hand, would leave it where nobody sees it).
QPoint onSomeScreen(const QRect& bounds) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return bounds.topLeft();
    for (const QScreen* screen : screens) {
        if (screen->geometry().intersects(bounds)) return bounds.topLeft();
    }
    QRect centred = bounds;
    centred.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    return centred.topLeft();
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
            const QSize size = plan.withSize ? QSize(stored.width, stored.height) : form.size();
            form.move(onSomeScreen(QRect(QPoint(stored.left, stored.top), size)));
            if (plan.withSize) {
                form.resize(size);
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
