#pragma once

#include <QStringList>

#include "program/shell/SystemMovieView.h"

namespace shell {

// Movie 212, the system view of a Q45: microphones 1-8 and the M4X's 9-16, the line
// inputs, the outputs, the processing blocks, the USB and headset channels, and the
// buttons of their settings. Its targets are channel codes ("M12", "L2", "O5").
// Channels the unit lacks (the M4X's microphones, the box's channels) are drawn
// dimmed and take no clicks.
class Q45SystemView final : public SystemMovieView {
  public:
    explicit Q45SystemView(const QByteArray& drawing, QWidget* parent = nullptr);

    // Every channel code the view shows, each a drop target.
    static QStringList targetNames();

    bool m4xPresent() const { return m4x_; }
    bool usbBoxPresent() const { return usb_; }

  protected:
    QString targetAt(QPointF point) const override;
    void clickAt(QPointF point) override;
    void paintUnit(QPainter& painter) override;
    void runModelCommand(const QStringList& parts) override;

  private:
    bool channelPresent(const QString& code) const;

    bool m4x_ = false;
    bool usb_ = false;
};

}  // namespace shell
