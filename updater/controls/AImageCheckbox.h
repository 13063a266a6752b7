#pragma once

#include <QAbstractButton>
#include <QIcon>

namespace updater::controls {

// A check box drawn from the skin's two icons with its text in white. Its state is a
// plain integer that owners read and set: 1 is checked, any other value unchecked.
class AImageCheckbox : public QAbstractButton {
    Q_OBJECT

  public:
    explicit AImageCheckbox(QWidget* parent = nullptr);

    int CheckState() const { return checkState_; }
    // Sets the state and repaints the control.
    void SetCheckState(int state);

    // The font the text is drawn in: the control's own, or a smaller one with which
    // the text fits the room beside the icon.
    QFont TextFont() const;
    QSize TextRoom() const;
    static constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QIcon checked_;
    QIcon unchecked_;
    int checkState_ = 0;
};

}  // namespace updater::controls
