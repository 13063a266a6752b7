#pragma once

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <utility>
#include <vector>

#include "program/shell/MovieView.h"

namespace dialogs {

// The camera's pan, tilt and zoom panel: a native movie that tells its host which of
// its buttons the user presses and lets go of, as the commands "press" and "release"
// with the button's name. The right button does nothing, so no menu of the player's
// own ever opens.
class PanTiltView final : public shell::MovieView {
  public:
    static constexpr unsigned kMovieId = 216;
    static constexpr int kSize = 168;

    explicit PanTiltView(const QByteArray& drawing, QWidget* parent = nullptr);

    // The panel's drawing from the resource library; empty when the library lacks it.
    static QByteArray LoadDrawing();

    // The button under `point` of the drawing; empty for none.
    static QString ButtonAt(QPointF point);
    // Where a button lies on the drawing (tests press it there).
    static QRectF ButtonRect(const QString& name);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    static const std::vector<std::pair<QString, QRectF>>& Buttons();
    QPointF ToDrawing(QPointF point) const;

    QString pressed_;
};

}  // namespace dialogs
