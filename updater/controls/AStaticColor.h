#pragma once

#include <QColor>
#include <QLabel>

namespace updater::controls {

// A label of the skinned pages: coloured text (white unless the owner sets another)
// over whatever the page paints behind it.
class AStaticColor : public QLabel {
    Q_OBJECT

  public:
    explicit AStaticColor(QWidget* parent = nullptr);

    void SetTextColor(const QColor& color);
    QColor TextColor() const { return textColor_; }

    // Makes the label's current font n pixels taller (smaller for a negative n).
    void SetFontSize(int n);

  private:
    QColor textColor_{255, 255, 255};
};

}  // namespace updater::controls
