#pragma once

#include <array>
#include <deque>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUBlock.h"
#include "program/client/TTANDUUnit.h"
#include "program/dialogs/routing/matrix/TCorvadaMatrixAdapterBase.h"

namespace shell {
class MessageBoxPresenter;
}

namespace dialogs::matrix {

// Serves the crosspoint matrix of one unit of the device server, with a local copy of
// its states, levels and labels, and locks the rows and columns whose hardware the
// unit lacks (the M4X's microphones, the USB and headset box's channels).
//
// Writes throw client::ServerError when the server refuses them; the local copy then
// keeps its old value. Its own writes come back as events like anyone's: it remembers
// each one it raised and lets the first matching event pass unhandled, so a refused
// write leaves nothing behind that would swallow a later change.
class TCorvadaMatrixAdapterCom final : public TCorvadaMatrixAdapterBase {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    static constexpr int kGroups = 29;
    static constexpr int kChannels = 16;

    // Refusals inside the server's events are shown through `presenter`.
    explicit TCorvadaMatrixAdapterCom(shell::MessageBoxPresenter& presenter,
                                      QObject* parent = nullptr);

    // Binds a unit (a new one empties the caches and the copy) and reloads; throws
    // client::ServerError when the server refuses.
    void SetTANDUUnit(const Unit& unit);
    const Unit& TANDUUnit() const { return unit_; }
    const TANDUServeLib::ITANDUMatrixProxy& Matrix() const { return matrix_; }

    int ChannelCount(TANDUServeLib::EGroup group) override;
    int ColumnIndexOf(int channel, TANDUServeLib::EGroup group) override;
    int ColumnChannel(int col) override;
    int ColumnCount() override { return columnCount_; }
    TANDUServeLib::EGroup ColumnGroup(int col) override;
    QString ColumnLabel(int col) override;
    int FirstChannel(TANDUServeLib::EGroup group) override;
    double CellLevel(int col, int row) override;
    int RowIndexOf(int channel, TANDUServeLib::EGroup group) override;
    int RowChannel(int row) override;
    int RowCount() override { return rowCount_; }
    TANDUServeLib::EGroup RowGroup(int row) override;
    QString RowLabel(int row) override;
    int CellStatus(int col, int row) override;
    int VirtualChannelCount() override { return virtualChannelCount_; }
    bool CanPasteBetween(TMatrixCell source, TMatrixCell target) override;
    void SetColumnLabel(int col, const QString& text) override;
    void SetCellLevel(int col, int row, double level) override;
    // The unit's type decides; nothing else sets it.
    void SetActive(int) override {}
    void SetRowLabel(int row, const QString& text) override;
    void SetCellStatus(int col, int row, int status) override;
    void ClearMatrix() override;
    void Reload() override;

    // The server's events; public so the grid's tests can drive them.
    void UnitDataChanged(TANDUServeLib::EPropertyOrd ordinal);
    void MatrixDataChanged(TANDUServeLib::EPropertyOrd ordinal);

  private:
    // One event this adapter raised itself, by the crosspoint's server indices.
    struct Echo {
        TANDUServeLib::EPropertyOrd ordinal;
        int row;
        int col;
    };

    void EmptyCaches();
    void ApplyLocks();
    void LockRow(int row);
    void LockColumn(int col);
    // Server indices (from 0), -1 for none.
    int ServerRowIndex(int channel, TANDUServeLib::EGroup group) const;
    int ServerColumnIndex(int channel, TANDUServeLib::EGroup group) const;
    void RefreshLabel(TANDUServeLib::EGroup group, int channel);
    void RefreshCell(int row, int col, bool status, bool level);
    void Raise(TANDUServeLib::EPropertyOrd ordinal, int col, int row);
    bool TakeEcho(TANDUServeLib::EPropertyOrd ordinal, int row, int col);

    static bool ValidGroup(int group) { return group >= 1 && group <= kGroups; }
    static bool ValidChannel(int channel) { return channel >= 1 && channel <= kChannels; }
    static bool ValidIndex(int index) { return index >= 1 && index <= kMaxCells; }

    shell::MessageBoxPresenter& presenter_;
    Unit unit_;
    TANDUServeLib::ITANDUMatrixProxy matrix_;
    client::TTANDUUnit unitEvents_;
    client::TTANDUMatrix matrixEvents_;

    std::array<int, kMaxCells> columnChannel_{};
    std::array<int, kMaxCells> columnGroup_{};
    std::array<int, kMaxCells> rowChannel_{};
    std::array<int, kMaxCells> rowGroup_{};
    std::array<int, kGroups> channelCountOf_{};
    std::array<int, kGroups> firstChannelOf_{};
    std::array<std::array<int, kChannels>, kGroups> columnIndexCache_{};
    std::array<std::array<int, kChannels>, kGroups> rowIndexCache_{};
    int columnCount_ = 0;
    int rowCount_ = 0;
    int virtualChannelCount_ = 0;

    TANDUServeLib::SMatrixArray array_{};
    TANDUServeLib::SMatrixLabels labels_{};
    std::deque<Echo> echoes_;
};

}  // namespace dialogs::matrix
