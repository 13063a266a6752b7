#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <array>

#include "program/shell/MessageBoxLayout.h"
#include "program/shell/MessageBoxPresenter.h"

class QLabel;
class QScrollArea;

namespace shell {

class PictureButton;

// The program's message box: an icon at the left, the text, and one of four button
// rows (OK; Yes/No; Yes/No/Cancel; Continue/Cancel). The answer is the result of
// the button pressed; closing the box answers Cancel.
class TfrmMessages final : public QDialog {
  public:
    // The program's dialog colour.
    static constexpr QRgb kDialogColour = qRgb(205, 215, 227);

    explicit TfrmMessages(QWidget* parent = nullptr);

    // Sets the box up for `request`, placed over `mainWindow` and kept inside
    // `available` (a screen's available area; screen coordinates).
    void prepare(const MessageBoxRequest& request, const QRect& mainWindow,
                 const QRect& available = QRect());

    BoxIcon shownIcon() const { return shownIcon_; }
    // The buttons of the row shown, left to right.
    QList<PictureButton*> shownButtons() const;
    const QLabel* textLabel() const { return text_; }
    const MessageBoxLayout& layout() const { return layout_; }

    void reject() override;

  private:
    struct Row {
        QWidget* panel;
        QList<PictureButton*> buttons;
    };

    QLabel* icon_;
    QScrollArea* textArea_;  // scrolls only a text taller than the screen
    QLabel* text_;
    std::array<QPixmap, 4> iconPictures_;
    std::array<Row, 4> rows_;
    BoxIcon shownIcon_ = BoxIcon::None;
    BoxButtons shownRow_ = BoxButtons::Ok;
    MessageBoxLayout layout_{};
};

// Shows the boxes with one TfrmMessages, made on first use and kept for the run,
// centred over the main window (over the screen while there is none).
class FormMessagePresenter final : public MessageBoxPresenter {
  public:
    using MainWindowFinder = std::function<QWidget*()>;

    explicit FormMessagePresenter(MainWindowFinder mainWindow);
    ~FormMessagePresenter() override;

    bool boxVisible() const override;
    int showModal(const MessageBoxRequest& request) override;
    void showModeless(const MessageBoxRequest& request) override;
    void dismiss() override;

    // The form, once a box was shown.
    TfrmMessages* form() const { return form_.data(); }

  private:
    void prepare(const MessageBoxRequest& request);

    MainWindowFinder mainWindow_;
    QPointer<TfrmMessages> form_;  // owned by the main window once there is one
};

}  // namespace shell
