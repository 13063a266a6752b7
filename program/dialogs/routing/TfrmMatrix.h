#pragma once

#include <QDialog>
#include <QString>

#include "idl/TANDUServeLibProxy.h"

class QAction;
class QMenu;

namespace shell {
class MessageBoxPresenter;
class PictureButton;
}  // namespace shell

namespace dialogs {

class DialogLauncher;

namespace matrix {
class TCorvadaMatrixAdapterCom;
class TCorvadaScrollMatrix;
}  // namespace matrix

// The crosspoint matrix of a Q45: every source against every destination in one grid,
// with "Clear Matrix", the grid's pop-up menu (level editor, copy and paste of a cell)
// and the channel dialogs opened from the row and column labels.
class TfrmMatrix final : public QDialog {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    static constexpr int kHelpContext = 28;
    static constexpr unsigned kCaptionString = 34;

    TfrmMatrix(shell::MessageBoxPresenter& presenter, const DialogLauncher& launcher,
               QWidget* parent = nullptr);
    // Keeps where it was for the rest of the run.
    ~TfrmMatrix() override;

    // Gives the unit to the grid's adapter; throws client::ServerError when the server
    // refuses.
    void SetUnit(const Unit& unit);

    matrix::TCorvadaScrollMatrix* ScrollMatrix() const { return scrollMatrix_; }
    matrix::TCorvadaMatrixAdapterCom* MatrixAdaptor() const { return adaptor_; }
    QMenu* PopupMenu() const { return pmuMatrix_; }
    QAction* PasteCellAction() const { return pasteCell_; }

    // "Clear Matrix?": on Yes every crosspoint is cleared.
    void ClearMatrixClicked();

  private:
    void ColumnLabelClicked(int channel, TANDUServeLib::EGroup group);
    void RowLabelClicked(int channel, TANDUServeLib::EGroup group);
    bool BoxPresent();
    bool M4XPresent();

    shell::MessageBoxPresenter& presenter_;
    const DialogLauncher& launcher_;
    Unit unit_;
    matrix::TCorvadaMatrixAdapterCom* adaptor_ = nullptr;
    matrix::TCorvadaScrollMatrix* scrollMatrix_ = nullptr;
    shell::PictureButton* btnClearMatrix_ = nullptr;
    shell::PictureButton* btnClose_ = nullptr;
    QMenu* pmuMatrix_ = nullptr;
    QAction* pasteCell_ = nullptr;
};

// Shows the crosspoint matrix of `unit` modally, a fresh form, grid and adapter each
// time. A nil unit shows "Unit interface is nil" and opens nothing; a refusal of the
// server while binding is shown and opens nothing.
void ShowMatrix(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                shell::MessageBoxPresenter& presenter, const DialogLauncher& launcher,
                QWidget* parent = nullptr);

}  // namespace dialogs
