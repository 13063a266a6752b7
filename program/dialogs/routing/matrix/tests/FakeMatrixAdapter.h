/*
 * Answers the adapter interface from memory, so that code using an adapter can run without a unit.
 * The two lists given to the constructor fix the counts, groups, channels and labels, while states
 * and levels lie in zero-filled arrays that a test may also set directly. State writes, accepted
 * level writes and clears are logged in the order they come.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <stdexcept>
#include <vector>

#include "program/dialogs/routing/matrix/TCorvadaMatrixAdapterBase.h"

namespace dialogs::matrix::testing {

// An adapter with its matrix in memory: rows and columns as a test lays them out, and
// every write recorded as one line ("Status 2 3 4": column, row, state).
class FakeMatrixAdapter final : public TCorvadaMatrixAdapterBase {
  public:
    // One row or column; its matrix index is its place in the vector plus one.
    struct Channel {
        TANDUServeLib::EGroup group;
        int channel;
        QString label;
    };

    FakeMatrixAdapter(std::vector<Channel> rows, std::vector<Channel> columns)
        : rows_(std::move(rows)), columns_(std::move(columns)) {
        StoreActive(2);
    }

    int ChannelCount(TANDUServeLib::EGroup) override { return 0; }
    // Both index lookups give 0, which is also the answer for a channel that the matrix lacks.
    int ColumnIndexOf(int, TANDUServeLib::EGroup) override { return 0; }
    // Indices count from 1, so column 1 is columns_[0]; at() throws std::out_of_range for 0 or an
    // index past the last column.
    int ColumnChannel(int col) override { return columns_.at(col - 1).channel; }
    int ColumnCount() override { return static_cast<int>(columns_.size()); }
    TANDUServeLib::EGroup ColumnGroup(int col) override { return columns_.at(col - 1).group; }
    QString ColumnLabel(int col) override { return columns_.at(col - 1).label; }
    int FirstChannel(TANDUServeLib::EGroup) override { return 1; }
    // The arguments come column first but the array is row first: cell (2, 3) is level[2][1]. The
    // index is not checked here, so both must lie within 1 to kMaxCells.
    double CellLevel(int col, int row) override { return level[row - 1][col - 1]; }
    int RowIndexOf(int, TANDUServeLib::EGroup) override { return 0; }
    int RowChannel(int row) override { return rows_.at(row - 1).channel; }
    int RowCount() override { return static_cast<int>(rows_.size()); }
    TANDUServeLib::EGroup RowGroup(int row) override { return rows_.at(row - 1).group; }
    QString RowLabel(int row) override { return rows_.at(row - 1).label; }
    int CellStatus(int col, int row) override { return status[row - 1][col - 1]; }
    int VirtualChannelCount() override { return virtuals; }
    // Both rows must be microphones or neither: microphone onto microphone passes, microphone onto
    // line input does not. The columns play no part.
    bool CanPasteBetween(TMatrixCell source, TMatrixCell target) override {
        return (RowGroup(source.row) == TANDUServeLib::GRP_MIC) ==
               (RowGroup(target.row) == TANDUServeLib::GRP_MIC);
    }
    void SetColumnLabel(int col, const QString& text) override {
        columns_.at(col - 1).label = text;
    }
    void SetCellLevel(int col, int row, double value) override {
        // Thrown before the log and the store, so a refused level leaves no trace in either. Only
        // the upper limit is tested.
        if (value > refuseAbove) throw std::runtime_error("Level must be 12 to -60.0");
        writes << QStringLiteral("Level %1 %2 %3").arg(col).arg(row).arg(value, 0, 'f', 1);
        level[row - 1][col - 1] = value;
    }
    void SetRowLabel(int row, const QString& text) override { rows_.at(row - 1).label = text; }
    void SetCellStatus(int col, int row, int value) override {
        writes << QStringLiteral("Status %1 %2 %3").arg(col).arg(row).arg(value);
        status[row - 1][col - 1] = value;
    }
    // Leaves status and level as they are; a test sees the clear only in the log.
    void ClearMatrix() override { writes << QStringLiteral("Clear"); }
    void Reload() override { NotifyReload(); }

    std::array<std::array<int, kMaxCells>, kMaxCells> status{};
    std::array<std::array<double, kMaxCells>, kMaxCells> level{};
    QStringList writes;
    // How many of the last columns are virtual references.
    int virtuals = 0;
    // Levels above it are refused, as the server refuses them.
    double refuseAbove = 12.0;

  private:
    std::vector<Channel> rows_;
    std::vector<Channel> columns_;
};

}  // namespace dialogs::matrix::testing
