#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "idl/TANDUServeLib.h"

namespace dialogs::matrix {

class ICorvadaMatrixGrid;

// One crosspoint: column (destination) and row (source), both from 1.
struct TMatrixCell {
    int col = -1;
    int row = -1;
    friend bool operator==(const TMatrixCell&, const TMatrixCell&) = default;
};

// Serves a crosspoint matrix to the grids bound to it: counts, channels, labels, the
// state and level of each crosspoint and the edits, through the operations a concrete
// adapter gives. It keeps the grids, the copy-and-paste memory and which cells the
// unit's hardware lacks (locked).
class TCorvadaMatrixAdapterBase : public QObject {
  public:
    static constexpr int kMaxCells = 32;

    explicit TCorvadaMatrixAdapterBase(QObject* parent = nullptr);
    // Leaves every bound grid without an adapter.
    ~TCorvadaMatrixAdapterBase() override;
    TCorvadaMatrixAdapterBase(const TCorvadaMatrixAdapterBase&) = delete;
    TCorvadaMatrixAdapterBase& operator=(const TCorvadaMatrixAdapterBase&) = delete;

    // ---- what a concrete adapter serves ----
    virtual int ChannelCount(TANDUServeLib::EGroup group) = 0;
    virtual int ColumnIndexOf(int channel, TANDUServeLib::EGroup group) = 0;
    virtual int ColumnChannel(int col) = 0;
    virtual int ColumnCount() = 0;
    virtual TANDUServeLib::EGroup ColumnGroup(int col) = 0;
    virtual QString ColumnLabel(int col) = 0;
    virtual QString ColumnLabelOf(int channel, TANDUServeLib::EGroup group);
    virtual int FirstChannel(TANDUServeLib::EGroup group) = 0;
    virtual double CellLevel(int col, int row) = 0;
    virtual int RowIndexOf(int channel, TANDUServeLib::EGroup group) = 0;
    virtual int RowChannel(int row) = 0;
    virtual int RowCount() = 0;
    virtual TANDUServeLib::EGroup RowGroup(int row) = 0;
    virtual QString RowLabel(int row) = 0;
    virtual QString RowLabelOf(int channel, TANDUServeLib::EGroup group);
    virtual int CellStatus(int col, int row) = 0;
    virtual int VirtualChannelCount() = 0;
    virtual bool CanPasteBetween(TMatrixCell source, TMatrixCell target) = 0;
    virtual void ActiveChanged() {}
    virtual void SetColumnLabel(int col, const QString& text) = 0;
    virtual void SetCellLevel(int col, int row, double level) = 0;
    virtual void SetActive(int value);
    virtual void SetRowLabel(int row, const QString& text) = 0;
    virtual void SetCellStatus(int col, int row, int status) = 0;
    virtual void ClearMatrix() = 0;
    virtual void VirtualModeChanged() {}
    virtual void Reload() = 0;

    // 0: no data (grids draw nothing and refuse input).
    int Active() const { return active_; }

    void AttachGrid(ICorvadaMatrixGrid* grid);
    void DetachGrid(ICorvadaMatrixGrid* grid);
    const std::vector<ICorvadaMatrixGrid*>& Grids() const { return grids_; }

    bool IsLocked(int col, int row) const;
    // Cells outside 1..32 have no lock to set.
    void SetLocked(int col, int row, bool locked);

    bool InRange(TMatrixCell cell);
    bool CanCopy(TMatrixCell cell);
    // Remembers the cell with its state and level now; false (and the earlier copy
    // kept) when it cannot be copied.
    bool CopyCell(TMatrixCell cell);
    bool CanPaste(TMatrixCell target);
    // Writes the copied state, then the copied level; false when it may not.
    bool PasteCell(TMatrixCell target);
    void ClearCopiedCell() { copiedCell_ = {}; }
    TMatrixCell CopiedCell() const { return copiedCell_; }
    int CopiedStatus() const { return copiedStatus_; }
    double CopiedLevel() const { return copiedLevel_; }

    bool ShowVirtual() const { return showVirtual_; }
    void SetShowVirtual(bool show);

    void NotifyCellChanged(int col, int row);
    void NotifyPaintCell(int col, int row);
    void NotifyRefreshCell(int col, int row);
    void NotifyRefreshLabel(int index, bool isRow);
    void NotifyReload();

  protected:
    // Stores the value without the hooks (the COM adapter's way in).
    void StoreActive(int value) { active_ = value; }

  private:
    int active_ = 0;
    TMatrixCell copiedCell_;
    int copiedStatus_ = TANDUServeLib::MTRX_DISABLED;
    double copiedLevel_ = 0;
    bool showVirtual_ = false;
    std::array<std::array<std::uint8_t, kMaxCells>, kMaxCells> locked_{};
    std::vector<ICorvadaMatrixGrid*> grids_;
};

}  // namespace dialogs::matrix
