#pragma once

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <array>
#include <functional>

#include "program/dialogs/routing/matrix/ICorvadaMatrixGrid.h"

namespace dialogs::matrix {

class TCorvadaMatrixAdapterBase;
class TfrmCorvadaCrosspointEditor;

// What every crosspoint grid shares: the link to its adapter, the brushes of the
// crosspoint states and the pop-up level editor.
class TCorvadaCoreGrid : public QWidget, public ICorvadaMatrixGrid {
  public:
    // The state brushes, in this order.
    enum TStateBrush { sbDisabled, sbEnabled, sbToggle, sbGated, sbNonGated, sbInvalid };

    explicit TCorvadaCoreGrid(QWidget* parent = nullptr);
    // Detaches itself from its adapter.
    ~TCorvadaCoreGrid() override;
    TCorvadaCoreGrid(const TCorvadaCoreGrid&) = delete;
    TCorvadaCoreGrid& operator=(const TCorvadaCoreGrid&) = delete;

    TCorvadaMatrixAdapterBase* MatrixAdapter() const { return adapter_; }
    // Leaves the old adapter for this one, then re-reads the counts and redraws.
    void SetMatrixAdapter(TCorvadaMatrixAdapterBase* adapter);

    QColor StateBrush(TStateBrush which) const { return brushes_[which]; }
    void SetStateBrush(TStateBrush which, const QColor& colour);
    // The fill of a crosspoint state; states without a brush of their own are invalid.
    QColor StatusColour(int status) const;

    QColor KeyBrush() const { return keyBrush_; }
    void SetKeyBrush(const QColor& colour);
    QColor KeyPen() const { return keyPen_; }
    void SetKeyPen(const QColor& colour);
    QColor CrosspointEditorColor() const { return editorColour_; }
    void SetCrosspointEditorColor(const QColor& colour) { editorColour_ = colour; }
    bool ShowDisabledStatus() const { return showDisabledStatus_; }
    void SetShowDisabledStatus(bool show);

    // Runs a command that may be refused by the server; the window that holds the
    // grid shows the refusal. Unset, a refusal is only logged.
    void SetCommandRunner(std::function<bool(const std::function<void()>&)> runner) {
        runner_ = std::move(runner);
    }
    // The screen the level editor must stay on; unset, the grid's own screen.
    void SetEditorScreen(std::function<QRect()> screen) { editorScreen_ = std::move(screen); }
    // The open level editor, if any.
    TfrmCorvadaCrosspointEditor* CrosspointEditor() const;

    void AdapterDestroyed(TCorvadaMatrixAdapterBase* adapter) override;

  protected:
    // Whether there is data to draw and edit.
    bool Active() const;
    // The adapter changed: re-read the counts and redraw.
    virtual void AdapterChanged() = 0;
    bool Run(const std::function<void()>& command) const;
    // Opens the level editor beside `cell` (screen coordinates).
    void OpenCrosspointEditor(const QRect& cell, std::function<double()> current,
                              std::function<void(double)> set);

  private:
    TCorvadaMatrixAdapterBase* adapter_ = nullptr;
    std::array<QColor, 6> brushes_;
    QColor keyBrush_;
    QColor keyPen_;
    QColor editorColour_;
    bool showDisabledStatus_ = false;
    std::function<bool(const std::function<void()>&)> runner_;
    std::function<QRect()> editorScreen_;
    QPointer<TfrmCorvadaCrosspointEditor> editor_;
};

}  // namespace dialogs::matrix
