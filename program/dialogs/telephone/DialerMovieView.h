#pragma once

#include <QByteArray>
#include <QRectF>
#include <QStringList>
#include <memory>

#include "program/shell/MovieView.h"

class QComboBox;
class QListWidget;
class QSvgRenderer;

namespace dialogs {

// The keypad of the dialer (movie 105), drawn from the resource library's drawing: the
// keys and buttons send "click" with their names, the three display lines show
// LEDText1 to LEDText3, the phone book lists its lines (a click sends
// "PhoneBookSelect", a double click "PhoneBookCall" with the line) and the output
// selector sends "cmbOutputSel" with a channel code. It understands "ShowStatus",
// "SetOnOff", "SetMute", "SetMeter", "ClearPhoneBook", "AddPhoneBook", "DeviceType",
// "SetControlMode" and "ShowOutputSel", and sends "player" "endintro" once it plays.
class DialerMovieView final : public shell::MovieView {
  public:
    static constexpr unsigned kMovieId = 105;
    static constexpr double kDrawingWidth = 640;
    static constexpr double kDrawingHeight = 340;

    explicit DialerMovieView(const QByteArray& drawing, QWidget* parent = nullptr);
    ~DialerMovieView() override;

    // Movie 105 of the installed resource library; empty when there is none.
    static QByteArray LoadDrawing();

    void Play() override;

    // An area the drawing names, in the view's coordinates; empty when it has none.
    QRectF areaOf(const QString& id) const;

    QString statusText() const { return statusShown_ ? status_ : QString(); }
    bool offHook() const { return offHook_; }
    bool muted() const { return muted_; }
    int meterLevel() const { return meter_; }
    QString deviceType() const { return deviceType_; }
    int controlMode() const { return controlMode_; }
    QStringList phonebookLines() const { return lines_; }
    QListWidget* phonebookList() const { return list_; }
    QComboBox* outputSelector() const { return outputs_; }

  protected:
    void runCommand(const QStringList& parts) override;
    void paintOverlay(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QRectF area(const QString& id) const;
    QRectF toView(const QRectF& area) const;
    QString buttonAt(QPointF point) const;
    void placeChildren();
    void paintLed(QPainter& painter, const QString& id, int pixelSize) const;
    void paintLabel(QPainter& painter, const QString& id, const QString& text) const;

    std::unique_ptr<QSvgRenderer> layout_;
    QListWidget* list_;
    QComboBox* outputs_;
    QString status_;
    bool statusShown_ = false;
    bool offHook_ = false;
    bool muted_ = false;
    int meter_ = 0;
    QString deviceType_;
    int controlMode_ = -1;
    QStringList lines_;
    bool introSent_ = false;
};

}  // namespace dialogs
