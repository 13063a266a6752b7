#pragma once

namespace dialogs::matrix {

class TCorvadaMatrixAdapterBase;

// What an adapter asks of every grid bound to it. Columns and rows count from 1;
// `RefreshLabel`'s index counts from 0.
class ICorvadaMatrixGrid {
  public:
    virtual ~ICorvadaMatrixGrid() = default;

    // A cell's lock or state changed: repaint it.
    virtual void CellChanged(int col, int row) = 0;
    // Repaint one cell, framed when it is the selected one.
    virtual void PaintCell(int col, int row) = 0;
    // Repaint the cell plain, then the selected cell framed.
    virtual void RefreshCell(int col, int row) = 0;
    // Repaint the header of row or column index + 1.
    virtual void RefreshLabel(int index, bool isRow) = 0;
    // Re-read the counts, re-check the selection, redraw everything.
    virtual void ReloadGrid() = 0;
    // The adapter goes first: the grid keeps no reference to it.
    virtual void AdapterDestroyed(TCorvadaMatrixAdapterBase* adapter) = 0;
};

}  // namespace dialogs::matrix
