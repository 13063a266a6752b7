/*
 * Shows one line of text in a frameless box for a limited time. ShowFor sets a deadline on the
 * process-wide clock and starts a timer that only polls; CloseIfDue compares the clock with the
 * deadline and closes the box.
 */
#include "updater/pages/AStatusMessageDialog.h"

#include <QPainter>

#include "updater/controls/AStaticColor.h"
#include "updater/pages/PageControls.h"

namespace updater::pages {

namespace {
constexpr QColor kBoxColour{123, 160, 186};
constexpr QSize kBoxSize{500, 52};
// How often the box looks at the clock; a test's manual clock moves between looks.
constexpr int kLookMs = 20;
}  // namespace

AStatusMessageDialog::AStatusMessageDialog(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::FramelessWindowHint),
      label_(MakeLabel(this, QString(), QColor(0, 0, 0), 2, true, QRect(10, 16, 480, 20))) {
    setObjectName(QStringLiteral("AStatusMessageDialog"));
    label_->setObjectName(QStringLiteral("1107"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    resize(kBoxSize);
    look_.setInterval(kLookMs);
    connect(&look_, &QTimer::timeout, this, [this] { CloseIfDue(); });
}

void AStatusMessageDialog::SetText(const QString& text) {
    label_->setText(text);
    // Painted at once, so the new text appears even if the caller goes on working before the event
    // loop runs.
    label_->repaint();
}

void AStatusMessageDialog::ShowFor(std::chrono::milliseconds time) {
    // Centred over the owner's window, or over the screen without one.
    QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    const QPoint centre = owner != nullptr ? owner->geometry().center()
                                           : QPoint(kBoxSize.width() / 2, kBoxSize.height() / 2);
    // The centre less half the box gives its top left corner: an owner of 1000 by 600 at 0,0 has
    // its centre at 499,299, so the box goes to 249,273.
    move(centre - QPoint(kBoxSize.width() / 2, kBoxSize.height() / 2));
    deadline_ = platform::Clock::current().deadlineAfter(time);
    show();
    look_.start();
}

bool AStatusMessageDialog::CloseIfDue() {
    // A hidden box is never due; a clock exactly at the deadline already closes a visible one.
    if (!isVisible() || platform::Clock::current().now() < deadline_) return false;
    look_.stop();
    close();
    return true;
}

void AStatusMessageDialog::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), kBoxColour);
}

}  // namespace updater::pages
