#pragma once

#include "program/shell/MovieView.h"

namespace shell {

// Movie 192, the splash and about movie: shows the variables lblProductName,
// lblVersion, lblCopyright, lblWindows and lblAvailableMemory over its drawing, and
// sends "close" when clicked. Right button presses do nothing.
class SplashMovie final : public MovieView {
  public:
    explicit SplashMovie(const QByteArray& drawing, QWidget* parent = nullptr);

  protected:
    void paintOverlay(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace shell
