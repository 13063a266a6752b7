#pragma once

#include <QWidget>

namespace controls {

// The small pale yellow window beside a band pointer that shows its value
// ("Min: -12.5"). It sizes itself to its text.
class TbsMinMaxHint final : public QWidget {
  public:
    static const QColor kBackground;

    TbsMinMaxHint();

    // Shows `text` with the window's top left at `screenPoint`.
    void ShowAt(const QString& text, const QPoint& screenPoint);
    const QString& text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

}  // namespace controls
