/*
 * Keeps the state shared by matrix adapters and passes their news to the attached grids, while
 * counts, labels and cell values come from the derived class. Copying stores a cell's position,
 * status and level as they are at that moment; pasting checks that position again but writes the
 * stored values through the derived setters. Locks lie in a fixed 32 by 32 table, apart from the
 * current counts, so range and lock are separate tests.
 */
#include "program/dialogs/routing/matrix/TCorvadaMatrixAdapterBase.h"

#include <algorithm>

#include "program/dialogs/routing/matrix/ICorvadaMatrixGrid.h"

namespace dialogs::matrix {

TCorvadaMatrixAdapterBase::TCorvadaMatrixAdapterBase(QObject* parent) : QObject(parent) {}

TCorvadaMatrixAdapterBase::~TCorvadaMatrixAdapterBase() {
    // The list is emptied before the walk, so a grid that calls DetachGrid meanwhile cannot
    // disturb the loop.
    const std::vector<ICorvadaMatrixGrid*> grids = std::move(grids_);
    grids_.clear();
    for (ICorvadaMatrixGrid* grid : grids) grid->AdapterDestroyed(this);
}

QString TCorvadaMatrixAdapterBase::ColumnLabelOf(int channel, TANDUServeLib::EGroup group) {
    return ColumnLabel(ColumnIndexOf(channel, group));
}

QString TCorvadaMatrixAdapterBase::RowLabelOf(int channel, TANDUServeLib::EGroup group) {
    return RowLabel(RowIndexOf(channel, group));
}

void TCorvadaMatrixAdapterBase::SetActive(int value) {
    // An equal value skips the hooks and the reload; otherwise it is stored first, so both hooks
    // already see it through Active().
    if (value == active_) return;
    active_ = value;
    ActiveChanged();
    VirtualModeChanged();
    Reload();
}

void TCorvadaMatrixAdapterBase::AttachGrid(ICorvadaMatrixGrid* grid) {
    // A grid listed twice would get each notice twice.
    if (grid == nullptr || std::find(grids_.begin(), grids_.end(), grid) != grids_.end()) return;
    grids_.push_back(grid);
}

void TCorvadaMatrixAdapterBase::DetachGrid(ICorvadaMatrixGrid* grid) {
    grids_.erase(std::remove(grids_.begin(), grids_.end(), grid), grids_.end());
}

bool TCorvadaMatrixAdapterBase::IsLocked(int col, int row) const {
    if (col < 1 || col > kMaxCells || row < 1 || row > kMaxCells) return false;
    // Row first and from 0: column 3, row 5 is locked_[4][2].
    return locked_[row - 1][col - 1] != 0;
}

void TCorvadaMatrixAdapterBase::SetLocked(int col, int row, bool locked) {
    if (col < 1 || col > kMaxCells || row < 1 || row > kMaxCells) return;
    locked_[row - 1][col - 1] = locked ? 1 : 0;
    NotifyCellChanged(col, row);
}

// The counts are asked anew, and the -1, -1 of a cleared copy fails, which is how ClearCopiedCell
// stops pasting.
bool TCorvadaMatrixAdapterBase::InRange(TMatrixCell cell) {
    return cell.col >= 1 && cell.col <= ColumnCount() && cell.row >= 1 && cell.row <= RowCount();
}

bool TCorvadaMatrixAdapterBase::CanCopy(TMatrixCell cell) {
    return InRange(cell) && !IsLocked(cell.col, cell.row);
}

bool TCorvadaMatrixAdapterBase::CopyCell(TMatrixCell cell) {
    if (!CanCopy(cell)) return false;
    // Both reads finish before anything is stored, so one that throws leaves the earlier copy
    // whole.
    const int status = CellStatus(cell.col, cell.row);
    const double level = CellLevel(cell.col, cell.row);
    copiedCell_ = cell;
    copiedStatus_ = status;
    copiedLevel_ = level;
    return true;
}

bool TCorvadaMatrixAdapterBase::CanPaste(TMatrixCell target) {
    // The source's lock is not asked again, only the target's.
    return InRange(copiedCell_) && InRange(target) && CanPasteBetween(copiedCell_, target) &&
           !IsLocked(target.col, target.row);
}

bool TCorvadaMatrixAdapterBase::PasteCell(TMatrixCell target) {
    if (!CanPaste(target)) return false;
    SetCellStatus(target.col, target.row, copiedStatus_);
    SetCellLevel(target.col, target.row, copiedLevel_);
    return true;
}

void TCorvadaMatrixAdapterBase::SetShowVirtual(bool show) {
    showVirtual_ = show;
    VirtualModeChanged();
}

// Each notifier walks a copy: a grid may detach itself while it is told.
void TCorvadaMatrixAdapterBase::NotifyCellChanged(int col, int row) {
    for (ICorvadaMatrixGrid* grid : std::vector(grids_)) grid->CellChanged(col, row);
}

void TCorvadaMatrixAdapterBase::NotifyPaintCell(int col, int row) {
    for (ICorvadaMatrixGrid* grid : std::vector(grids_)) grid->PaintCell(col, row);
}

void TCorvadaMatrixAdapterBase::NotifyRefreshCell(int col, int row) {
    for (ICorvadaMatrixGrid* grid : std::vector(grids_)) grid->RefreshCell(col, row);
}

void TCorvadaMatrixAdapterBase::NotifyRefreshLabel(int index, bool isRow) {
    for (ICorvadaMatrixGrid* grid : std::vector(grids_)) grid->RefreshLabel(index, isRow);
}

void TCorvadaMatrixAdapterBase::NotifyReload() {
    for (ICorvadaMatrixGrid* grid : std::vector(grids_)) grid->ReloadGrid();
}

}  // namespace dialogs::matrix
