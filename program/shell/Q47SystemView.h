#pragma once

#include <QStringList>
#include <array>

#include "program/shell/SystemMovieView.h"

namespace shell {

// Movie 214, the system view of a Q47: pods A, B and C with three microphones each
// (no pod, a pod or a microphone box), the line and record inputs and outputs with a
// slot for a device on both halves, the loudspeaker, the telephone, the USB and
// headset box, the mixer console. Its targets are "LineInput" ... "RecordBoth" and
// "MicA1" ... "MicC3"; device labels are the variables "lbl" + target (microphones
// also "lblMic" + number). LI3, LO3, RI3 and RO3 read "5" while that half carries a
// device dropped on both halves, "1" with a device of its own, "0" with none.
class Q47SystemView final : public SystemMovieView {
  public:
    explicit Q47SystemView(const QByteArray& drawing, QWidget* parent = nullptr);

    // Every drop target of the view.
    static QStringList targetNames();

    // 0 no pod, 1 a pod, 2 a microphone box, for pod "A", "B" or "C".
    int podType(const QString& pod) const;
    bool usbBoxPresent() const { return box_; }

  protected:
    QString targetAt(QPointF point) const override;
    void clickAt(QPointF point) override;
    void paintUnit(QPainter& painter) override;
    void runModelCommand(const QStringList& parts) override;
    void setDeviceLabel(const QString& target, const QString& label) override;
    void setDeviceIcon(const QString& target, const QString& tag) override;
    void resetIcons() override;
    void variableChanged(const QString& name) override;

  private:
    void paintPod(QPainter& painter, int pod) const;
    // A half of a line or record pair took a device of its own (or lost one).
    void setHalf(const QString& own, const QString& other, const QString& tag);

    std::array<int, 3> pods_{};
    bool box_ = false;
};

}  // namespace shell
