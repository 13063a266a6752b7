#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <chrono>
#include <ostream>

#include "platform/clock/ManualClock.h"
#include "program/dialogs/controls/ClockTimer.h"
#include "program/dialogs/controls/SystemBeep.h"
#include "program/shell/TDLLRes.h"

#include "program/shell/tests/QStringPrinting.h"

inline void PrintTo(const QColor& colour, std::ostream* out) {
    *out << "RGB(" << colour.red() << ", " << colour.green() << ", " << colour.blue() << ")";
}

namespace controls::testing {

// Sends a mouse event straight to `widget`, with the buttons held after it.
inline void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
inline void Press(QWidget* widget, QPoint at) {
    SendMouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}
inline void DragTo(QWidget* widget, QPoint at) {
    SendMouse(widget, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
}
inline void Release(QWidget* widget, QPoint at) {
    SendMouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// The colour a user sees at (x, y) of what `widget` paints now.
inline QColor PixelAt(QWidget* widget, int x, int y) {
    return widget->grab().toImage().pixelColor(x, y);
}

// Counts the beeps given while it lives.
class BeepCounter {
  public:
    BeepCounter() : hook_([this] { ++count_; }) {}
    int count() const { return count_; }

  private:
    int count_ = 0;
    ScopedBeepHook hook_;
};

// A manual clock installed as the process-wide one while it lives; `advance` moves
// it and lets every timer due fire, as the event loop would.
class ManualTime {
  public:
    ManualTime() { platform::Clock::install(&clock_); }
    ~ManualTime() { platform::Clock::install(nullptr); }
    ManualTime(const ManualTime&) = delete;
    ManualTime& operator=(const ManualTime&) = delete;

    void advance(std::chrono::milliseconds step) {
        clock_.advance(step);
        ClockTimer::FireDue();
    }

  private:
    platform::ManualClock clock_;
};

// The build's resource library, installed as the program's.
inline shell::TDLLRes& InstallResources() {
    if (!shell::TDLLRes::installed() ||
        shell::TDLLRes::instance().path() != QString::fromLatin1(QUORIL_LIBRARY)) {
        shell::TDLLRes::Failure failure;
        shell::TDLLRes::install(
            shell::TDLLRes::Create(QString::fromLatin1(QUORIL_LIBRARY), failure));
    }
    return shell::TDLLRes::instance();
}

}  // namespace controls::testing
