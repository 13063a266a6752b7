#pragma once

#include <QColor>
#include <QLabel>

namespace updater::controls {

// A label of the skinned pages: coloured text (white unless the owner sets another)
// over whatever the page paints behind it. Its text is drawn smaller when the font
// would make it wider than the label, and it lets clicks through to what lies under
// it, so a label reaching over a button never takes the button's clicks.
class AStaticColor : public QLabel {
    Q_OBJECT

  public:
    explicit AStaticColor(QWidget* parent = nullptr);

    void SetTextColor(const QColor& color);
    QColor TextColor() const { return textColor_; }

    // Makes the label's current font n pixels taller (smaller for a negative n).
    void SetFontSize(int n);

    // The font the text is drawn in: the label's own, or a smaller one that fits.
    QFont DrawnFont() const;
    // The room the text is drawn in (the part of the label its page shows) and how
    // it is laid out there.
    QRect TextArea() const;
    QSize TextRoom() const;
    int TextFlags() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor textColor_{255, 255, 255};
};

}  // namespace updater::controls
