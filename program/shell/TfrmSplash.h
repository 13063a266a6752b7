#pragma once

#include <QDialog>
#include <memory>

#include "program/shell/SplashTimer.h"

class QPushButton;

namespace shell {

class MovieView;

// The splash and about window: movie 192 with the product name, version and notice.
// At start it shows while its 10-second timer runs (the movie's "close" stops the
// timer early); as About it also shows the system and memory lines and a
// "Versions" button, and "close" closes it.
class TfrmSplash final : public QDialog {
  public:
    explicit TfrmSplash(QWidget* parent = nullptr);
    ~TfrmSplash() override;

    bool timerRunning() const { return timer_.running(); }

    // About mode: stops the timer, fills in the system lines and shows the window
    // until it is closed.
    void ShowAbout();
    // Prepares about mode without waiting (ShowAbout's first half).
    void prepareAbout();

    // Null when the resource library has no movie 192.
    MovieView* movie() const { return movie_; }
    QPushButton* versionsButton() const { return versions_; }
    bool aboutMode() const { return about_; }

    // Escape ends the splash as "close" does.
    void reject() override;

  private:
    void onMovieCommand(const QString& command);

    MovieView* movie_ = nullptr;
    QPushButton* versions_;
    SplashTimer timer_;
    bool about_ = false;
};

// The main window's "About": a new splash in about mode, shown until closed.
void ShowAbout(QWidget* parent);

}  // namespace shell
