#pragma once

#include <QColor>
#include <QWidget>

namespace controls {

// A single rectangular LED: its colour when lit, a dark shade of it when not.
class LedRectangle final : public QWidget {
  public:
    explicit LedRectangle(QWidget* parent = nullptr);

    bool Active() const { return active_; }
    void SetActive(bool on);
    QColor ActiveColor() const { return colour_; }
    void SetActiveColor(const QColor& colour);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool active_ = false;
    QColor colour_{0, 255, 0};
};

}  // namespace controls
