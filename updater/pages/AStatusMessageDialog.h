#pragma once

#include <QTimer>
#include <QWidget>
#include <chrono>

#include "platform/clock/Clock.h"

namespace updater::controls {
class AStaticColor;
}

namespace updater::pages {

// The small caption-less box that shows one line while a page applies or stores
// settings. It is window-modal over its owner's window, so the page cannot be used
// while it shows, yet the window keeps repainting; it closes itself once the
// process-wide clock has passed its time and is then deleted.
class AStatusMessageDialog : public QWidget {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds kShowTime{2000};

    explicit AStatusMessageDialog(QWidget* owner);

    void SetText(const QString& text);
    // Shows the box centred over its owner and starts counting `time` on the clock.
    void ShowFor(std::chrono::milliseconds time = kShowTime);
    // Closes the box when its time has come; true when it did. Its timer calls this.
    bool CloseIfDue();

    controls::AStaticColor* Label() const { return label_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    controls::AStaticColor* label_;
    QTimer look_;
    platform::Clock::TimePoint deadline_{};
};

}  // namespace updater::pages
