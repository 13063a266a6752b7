/*
 * Ties a grid widget to one adapter at a time and gives derived grids their state colours, a
 * guarded way to run commands and a pop-up level editor. Grid and adapter hold bare pointers to
 * each other, so whichever is destroyed first has to tell the other: the destructor detaches the
 * grid, and AdapterDestroyed drops the pointer. Setting an adapter and losing one both end in
 * AdapterChanged, where the derived grid catches up.
 */
#include "program/dialogs/routing/matrix/TCorvadaCoreGrid.h"

#include <QGuiApplication>
#include <QScreen>
#include <exception>

#include "program/dialogs/routing/matrix/CorvadaMatrixSupportRoutines.h"
#include "program/dialogs/routing/matrix/TCorvadaMatrixAdapterBase.h"
#include "program/dialogs/routing/matrix/TfrmCorvadaCrosspointEditor.h"

namespace dialogs::matrix {

using namespace TANDUServeLib;

TCorvadaCoreGrid::TCorvadaCoreGrid(QWidget* parent)
    : QWidget(parent),
      brushes_{QColor(Qt::white),   QColor(0, 255, 0),   QColor(255, 0, 255),
               QColor(255, 255, 0), QColor(0, 255, 255), QColor(Qt::black)},
      keyBrush_(Qt::white),
      keyPen_(Qt::black),
      editorColour_(palette().color(QPalette::Button)) {}

TCorvadaCoreGrid::~TCorvadaCoreGrid() {
    if (editor_) delete editor_.data();
    if (adapter_ != nullptr) adapter_->DetachGrid(this);
}

void TCorvadaCoreGrid::SetMatrixAdapter(TCorvadaMatrixAdapterBase* adapter) {
    // The old adapter is left before the new one is joined, so setting the same adapter again
    // still lists the grid once.
    if (adapter_ != nullptr) adapter_->DetachGrid(this);
    adapter_ = adapter;
    if (adapter_ != nullptr) adapter_->AttachGrid(this);
    AdapterChanged();
}

void TCorvadaCoreGrid::AdapterDestroyed(TCorvadaMatrixAdapterBase* adapter) {
    // A notice from an adapter this grid no longer uses changes nothing.
    if (adapter != adapter_) return;
    adapter_ = nullptr;
    AdapterChanged();
}

TfrmCorvadaCrosspointEditor* TCorvadaCoreGrid::CrosspointEditor() const {
    return editor_.data();
}

bool TCorvadaCoreGrid::Active() const {
    return adapter_ != nullptr && adapter_->Active() != 0;
}

void TCorvadaCoreGrid::SetStateBrush(TStateBrush which, const QColor& colour) {
    brushes_[which] = colour;
    update();
}

QColor TCorvadaCoreGrid::StatusColour(int status) const {
    switch (status) {
        case MTRX_DISABLED:
            return brushes_[sbDisabled];
        case MTRX_ENABLED:
            return brushes_[sbEnabled];
        case MTRX_TOGGLE:
            return brushes_[sbToggle];
        case MTRX_GATED:
            return brushes_[sbGated];
        // MTRX_INVALID and unknown numbers end here; no status leads to sbNonGated.
        default:
            return brushes_[sbInvalid];
    }
}

void TCorvadaCoreGrid::SetKeyBrush(const QColor& colour) {
    keyBrush_ = colour;
    update();
}

void TCorvadaCoreGrid::SetKeyPen(const QColor& colour) {
    keyPen_ = colour;
    update();
}

void TCorvadaCoreGrid::SetShowDisabledStatus(bool show) {
    if (show == showDisabledStatus_) return;
    showDisabledStatus_ = show;
    update();
}

bool TCorvadaCoreGrid::Run(const std::function<void()>& command) const {
    // A runner takes over the catching too: the try block below serves only grids without one.
    if (runner_) return runner_(command);
    try {
        command();
        return true;
    } catch (const std::exception& error) {
        qWarning("crosspoint grid: %s", error.what());
        return false;
    }
}

void TCorvadaCoreGrid::OpenCrosspointEditor(const QRect& cell, std::function<double()> current,
                                            std::function<void(double)> set) {
    // One editor at a time: the earlier one goes before its successor is built.
    if (editor_) delete editor_.data();
    // Stays null when neither the callback nor Qt gives a screen.
    QRect screenRect;
    if (editorScreen_) {
        screenRect = editorScreen_();
    } else if (QScreen* shown = screen()) {
        screenRect = shown->availableGeometry();
    }
    editor_ = new TfrmCorvadaCrosspointEditor(editorColour_, std::move(current), std::move(set),
                                              screenRect, this);
    // Placed before it is shown, so it does not appear elsewhere and jump.
    editor_->move(CrosspointEditorPosition(
        cell, screenRect,
        QSize(TfrmCorvadaCrosspointEditor::kWidth, TfrmCorvadaCrosspointEditor::kHeight)));
    editor_->show();
}

}  // namespace dialogs::matrix
