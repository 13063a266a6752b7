/*
 * Builds a small fixed-size window in which a vertical slider and a spin edit show one level, held
 * equal by a guard flag. When shown, it places itself on the screen, reads the level through one
 * callback and loads both controls. A change made in either control is copied to the other and
 * then written through the second callback. Enter or the loss of activation closes the window, and
 * closing deletes it.
 */
#include "program/dialogs/routing/matrix/TfrmCorvadaCrosspointEditor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <cmath>

#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/TbsSpinEdit.h"
#include "program/dialogs/routing/matrix/CorvadaMatrixSupportRoutines.h"
#include "program/shell/Rounding.h"

namespace dialogs::matrix {

namespace {
constexpr double kMinLevel = -60.0;
constexpr double kMaxLevel = 12.0;
constexpr double kStep = 0.5;
}  // namespace

TfrmCorvadaCrosspointEditor::TfrmCorvadaCrosspointEditor(const QColor& colour,
                                                         std::function<double()> current,
                                                         std::function<void(double)> set,
                                                         const QRect& screen, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      current_(std::move(current)),
      set_(std::move(set)),
      screen_(screen) {
    setObjectName(QStringLiteral("frmCorvadaCrosspointEditor"));
    // The window must be created on the heap, and a plain pointer kept to it is invalid once the
    // close has been carried out.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral(" "));
    setFixedSize(kWidth, kHeight);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colour);
    setPalette(colours);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 2, 2, 2);
    slider_ = new controls::TbsMinMaxSlider(this);
    slider_->setObjectName(QStringLiteral("sldLevel"));
    slider_->SetShowMinMax(false);
    slider_->SetOrientation(controls::borVertical);
    slider_->SetPositionMin(kMinLevel);
    slider_->SetPositionMax(kMaxLevel);
    slider_->SetIncrement(kStep);
    slider_->SetMajorTickCount(13);
    slider_->SetShowLabels(true);
    slider_->SetLabelPrecision(0);
    slider_->setPalette(colours);
    spin_ = new controls::TbsSpinEdit(this);
    spin_->setObjectName(QStringLiteral("edtLevel"));
    spin_->SetMinValue(kMinLevel);
    spin_->SetMaxValue(kMaxLevel);
    spin_->SetIncrement(kStep);
    spin_->SetPrecision(1);
    spin_->setMaxLength(15);
    column->addWidget(slider_, 1);
    column->addWidget(spin_);

    // Hooked up after the ranges and steps are set, so nothing that this setup does to the
    // controls can reach set_.
    slider_->OnPositionChange = [this] { SliderMoved(); };
    spin_->OnChange = [this] { SpinChanged(); };
}

void TfrmCorvadaCrosspointEditor::showEvent(QShowEvent* event) {
    move(KeepEditorOnScreen(QRect(pos(), size()), screen_));
    // Without a reader both controls start at 0 dB.
    ShowLevel(current_ ? current_() : 0.0);
    QWidget::showEvent(event);
}

// The flag makes SliderMoved and SpinChanged return at once if setting a value reports a change.
// It is cleared at the end, not restored, so these guarded sections must not be nested.
void TfrmCorvadaCrosspointEditor::ShowLevel(double level) {
    following_ = true;
    slider_->SetPosition(level);
    spin_->SetValue(level);
    following_ = false;
}

void TfrmCorvadaCrosspointEditor::SliderMoved() {
    if (following_) return;
    // Rounded first, so that the spin edit and the written level get the same number even when a
    // drag stops between two steps.
    const double level = shell::RoundToStep(kStep, slider_->Position());
    following_ = true;
    spin_->SetValue(level);
    following_ = false;
    // Events already waiting, such as a repaint, are handled before the write.
    QCoreApplication::processEvents();
    if (set_) set_(level);
}

void TfrmCorvadaCrosspointEditor::SpinChanged() {
    if (following_) return;
    const double level = spin_->Value();
    following_ = true;
    slider_->SetPosition(level);
    following_ = false;
    if (set_) set_(level);
}

void TfrmCorvadaCrosspointEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmCorvadaCrosspointEditor::changeEvent(QEvent* event) {
    // This event comes on gaining activation as well, hence the isActiveWindow test; a window that
    // is already hidden is not closed again.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) close();
    QWidget::changeEvent(event);
}

}  // namespace dialogs::matrix
