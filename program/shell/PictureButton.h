#pragma once

#include <QByteArray>
#include <QPushButton>
#include <memory>

class QSvgRenderer;

namespace shell {

// A push button drawn with two pictures of the resource library, one while up and
// one while pressed, with its text over them. Without pictures it draws as a plain
// button.
class PictureButton : public QPushButton {
  public:
    explicit PictureButton(const QString& text, QWidget* parent = nullptr);
    ~PictureButton() override;

    // The drawings (SVG) for up and pressed.
    void setPictures(const QByteArray& up, const QByteArray& down);
    // Draws with another button's pictures.
    void sharePictures(const PictureButton& other);
    bool hasPictures() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::shared_ptr<QSvgRenderer> up_;
    std::shared_ptr<QSvgRenderer> down_;
};

// Gives `button` pictures `up` and `down` of the resource library.
void LoadButtonPictures(PictureButton& button, unsigned up, unsigned down);
// The standard button pictures of every dialog: 170 up and 165 pressed.
void LoadStandardButtonPictures(PictureButton& button);

}  // namespace shell
