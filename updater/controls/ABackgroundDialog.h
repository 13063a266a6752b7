#pragma once

#include <QPixmap>
#include <QWidget>

namespace updater::controls {

// The base of every page and dialog of the updater: an optional background bitmap,
// placed in the client area, behind children that paint no background of their own.
// Without a bitmap the dialog paints nothing, so its parent shows through.
class ABackgroundDialog : public QWidget {
    Q_OBJECT

  public:
    explicit ABackgroundDialog(QWidget* parent = nullptr);

    // A null pixmap removes the background.
    void SetBackgroundBitmap(const QPixmap& bitmap);
    const QPixmap& BackgroundBitmap() const { return background_; }

    // Shows (any non-zero nCmdShow) or hides the dialog and records which, for the
    // owners that switch pages by this flag.
    virtual void Show(int nCmdShow);
    bool IsShown() const { return shown_; }

    // Where the bitmap's top-left lands: centred along a direction in which the bitmap
    // is smaller than the client area, at 0 along the others.
    static QPoint BackgroundOrigin(QSize client, QSize bitmap);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap background_;
    bool shown_ = false;
};

}  // namespace updater::controls
