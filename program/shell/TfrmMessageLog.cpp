/*
 * Mirrors the error log in a read-only memo for as long as the window object lives, shown or
 * hidden. The constructor copies the lines already logged and then registers a listener that adds
 * each new line or empties the memo. The buttons do not touch the memo themselves. The destructor
 * takes the listener out again, so the log has to outlive the window.
 */
#include "program/shell/TfrmMessageLog.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "program/shell/ErrorLog.h"
#include "program/shell/PictureButton.h"
#include "program/shell/TfrmMessages.h"

namespace shell {

TfrmMessageLog::TfrmMessageLog(ErrorLog& log, QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                              Qt::WindowStaysOnTopHint),
      log_(log) {
    setObjectName(QStringLiteral("frmMessageLog"));
    setWindowTitle(QStringLiteral("Error Log"));
    resize(480, 300);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(TfrmMessages::kDialogColour));
    setPalette(colours);

    memo_ = new QPlainTextEdit(this);
    memo_->setReadOnly(true);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Without wrapping a log line takes one row, however long, and is read by scrolling sideways.
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    for (const QString& line : log_.lines()) memo_->appendPlainText(line);

    clear_ = new PictureButton(QStringLiteral("Clear"), this);
    close_ = new PictureButton(QStringLiteral("Close"), this);
    for (PictureButton* button : {clear_, close_}) button->setFixedSize(75, 25);
    LoadStandardButtonPictures(*clear_);
    // Close draws with the pictures of Clear, which is why those are loaded first.
    close_->sharePictures(*clear_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(clear_);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memo_);
    layout->addLayout(buttons);

    connect(clear_, &QPushButton::clicked, this, [this] {
        // This also empties the memo, through the listener's Cleared change.
        log_.clear();
        close();
    });
    connect(close_, &QPushButton::clicked, this, &QDialog::close);

    // The listener holds this window's pointer, so the number returned here must be kept for the
    // destructor to remove it.
    listener_ = log_.addListener([this](ErrorLog::Change change, const QString& line) {
        if (change == ErrorLog::Change::Cleared) {
            memo_->clear();
            return;
        }
        memo_->appendPlainText(line);
        // Down to the new line, at its start: a long line is read from its beginning.
        QTextCursor cursor = memo_->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::StartOfBlock);
        memo_->setTextCursor(cursor);
        memo_->ensureCursorVisible();
        memo_->horizontalScrollBar()->setValue(0);
    });
}

TfrmMessageLog::~TfrmMessageLog() {
    log_.removeListener(listener_);
}

void TfrmMessageLog::showLog() {
    if (QWidget* main = parentWidget()) {
        const QRect over = main->frameGeometry();
        // A main window 1000 wide at 100 puts this one, 480 wide, at 100 + 520 / 2 = 360. Without
        // a parent the position is left alone.
        move(over.left() + (over.width() - width()) / 2,
             over.top() + (over.height() - height()) / 2);
    }
    show();
    // The window may be open already, behind others, and show() alone would not bring it forward.
    raise();
    // Laid out only now that it shows: the view may have moved sideways with it.
    memo_->horizontalScrollBar()->setValue(0);
}

}  // namespace shell
