/*
 * Serves the matrix of one unit from snapshots: Reload fetches all states, levels and labels, and
 * the cell and label getters read those without a server call. Cell edits go to the server first,
 * then into the snapshot, and then fire a change event for other listeners. That event also comes
 * back here, so each such edit leaves an entry in echoes_ by which MatrixDataChanged drops it; a
 * status or level change from elsewhere re-reads just its cell. Rows and columns count from 1
 * towards the grids and from 0 towards the server.
 */
#include "program/dialogs/routing/matrix/TCorvadaMatrixAdapterCom.h"

#include <algorithm>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"

namespace dialogs::matrix {

using namespace TANDUServeLib;
using client::check;

namespace {

QString Text(const platform::UString& text) {
    return QString::fromStdU16String(text);
}

platform::UString Wide(const QString& text) {
    return text.toStdU16String();
}

// GRP_PROC_BLOCK is in this set and in the column set, so a new label in that group can refresh a
// row and a column header.
bool IsRowGroup(EGroup group) {
    switch (group) {
        case GRP_I:
        case GRP_MIC:
        case GRP_LINE_INPUT:
        case GRP_TELCORX:
        case GRP_HEADSET_IN:
        case GRP_USB_IN:
        case GRP_PROC_BLOCK:
            return true;
        default:
            return false;
    }
}

bool IsColumnGroup(EGroup group) {
    switch (group) {
        case GRP_OUTPUT:
        case GRP_TELCOTX:
        case GRP_VIRTUAL_REF:
        case GRP_HEADSET_OUT:
        case GRP_USB_OUT:
        case GRP_PROC_BLOCK:
            return true;
        default:
            return false;
    }
}

}  // namespace

TCorvadaMatrixAdapterCom::TCorvadaMatrixAdapterCom(shell::MessageBoxPresenter& presenter,
                                                   QObject* parent)
    : TCorvadaMatrixAdapterBase(parent), presenter_(presenter) {
    EmptyCaches();
    connect(&unitEvents_, &client::TTANDUUnit::DataChanged, this, [this](EPropertyOrd ordinal) {
        client::runServerCommand(presenter_, [&] { UnitDataChanged(ordinal); });
    });
    connect(&matrixEvents_, &client::TTANDUBlock::DataChanged, this, [this](EPropertyOrd ordinal) {
        client::runServerCommand(presenter_, [&] { MatrixDataChanged(ordinal); });
    });
}

// Marks the cached lookups as unread. For counts that mark is -1, because a group may really have
// 0 channels; elsewhere it is 0, so an answer of 0 is never taken from the cache.
void TCorvadaMatrixAdapterCom::EmptyCaches() {
    columnChannel_.fill(0);
    columnGroup_.fill(0);
    rowChannel_.fill(0);
    rowGroup_.fill(0);
    channelCountOf_.fill(-1);
    firstChannelOf_.fill(0);
    for (auto& group : columnIndexCache_) group.fill(0);
    for (auto& group : rowIndexCache_) group.fill(0);
}

void TCorvadaMatrixAdapterCom::SetTANDUUnit(const Unit& unit) {
    if (unit.dispatchPtr() != unit_.dispatchPtr()) {
        unit_ = unit;
        // The old matrix, its counts and pending echoes go before the first server call, so a call
        // that throws cannot leave the new unit paired with them.
        matrix_ = ITANDUMatrixProxy();
        echoes_.clear();
        columnCount_ = rowCount_ = virtualChannelCount_ = 0;
        if (unit_) unitEvents_.bind(unit_);
        ClearCopiedCell();
        EmptyCaches();
        if (unit_) {
            // Fetched into a local, so matrix_ stays empty if the check throws.
            ITANDUMatrixProxy matrix;
            check(unit_.get_TANDUMatrix(&matrix));
            matrix_ = matrix;
            eObjectType type{};
            check(unit_.get_TypeID(&type));
            // StoreActive rather than SetActive, whose reload would run here before the counts are
            // known.
            if (type == 2) StoreActive(1);
            if (type == 13) StoreActive(2);
        }
        if (matrix_) matrixEvents_.bind(matrix_);
        virtualChannelCount_ = ChannelCount(GRP_VIRTUAL_REF);
        if (matrix_) {
            std::int16_t count = 0;
            check(matrix_.get_NumCols(&count));
            // Held to the 32 cells the tables have: 40 becomes 32 and a negative count 0.
            columnCount_ = std::clamp<int>(count, 0, kMaxCells);
            check(matrix_.get_NumRows(&count));
            rowCount_ = std::clamp<int>(count, 0, kMaxCells);
        }
    }
    Reload();
}

int TCorvadaMatrixAdapterCom::ChannelCount(EGroup group) {
    if (!unit_) return 0;
    const bool cached = ValidGroup(group);
    if (cached && channelCountOf_[group - 1] >= 0) return channelCountOf_[group - 1];
    std::int16_t count = 0;
    check(unit_.get_ChannelCount(group, &count));
    if (cached) channelCountOf_[group - 1] = count;
    return count;
}

int TCorvadaMatrixAdapterCom::FirstChannel(EGroup group) {
    if (!unit_) return 0;
    const bool cached = ValidGroup(group);
    // An answer of 0 looks unread, so it is asked for again at the next call.
    if (cached && firstChannelOf_[group - 1] != 0) return firstChannelOf_[group - 1];
    std::int16_t first = 0;
    check(unit_.get_FirstChannel(group, &first));
    if (cached) firstChannelOf_[group - 1] = first;
    return first;
}

// Counts from 0, and index stays -1 if the call leaves it untouched; callers that need the grids'
// numbering add 1. The caller must have made sure that there is a matrix.
int TCorvadaMatrixAdapterCom::ServerRowIndex(int channel, EGroup group) const {
    std::int16_t index = -1;
    check(matrix_.get_GetRowIndex(static_cast<std::int16_t>(channel), group, &index));
    return index;
}

int TCorvadaMatrixAdapterCom::ServerColumnIndex(int channel, EGroup group) const {
    std::int16_t index = -1;
    check(matrix_.get_GetColIndex(static_cast<std::int16_t>(channel), group, &index));
    return index;
}

int TCorvadaMatrixAdapterCom::ColumnIndexOf(int channel, EGroup group) {
    if (!matrix_) return -1;
    if (!ValidGroup(group) || !ValidChannel(channel)) return ServerColumnIndex(channel, group) + 1;
    // A reference into the cache, so the assignment below fills the slot. A server index of 4 is
    // kept as 5; -1 becomes 0, which still means unread, so a missing channel is looked up each
    // time.
    int& cached = columnIndexCache_[group - 1][channel - 1];
    if (cached == 0) cached = ServerColumnIndex(channel, group) + 1;
    return cached;
}

int TCorvadaMatrixAdapterCom::RowIndexOf(int channel, EGroup group) {
    if (!matrix_) return -1;
    if (!ValidGroup(group) || !ValidChannel(channel)) return ServerRowIndex(channel, group) + 1;
    int& cached = rowIndexCache_[group - 1][channel - 1];
    if (cached == 0) cached = ServerRowIndex(channel, group) + 1;
    return cached;
}

// Column 1 is asked for as 0. An index that ValidIndex refuses still goes to the server, but its
// answer is not kept.
int TCorvadaMatrixAdapterCom::ColumnChannel(int col) {
    if (!matrix_) return -1;
    std::int16_t channel = 0;
    if (!ValidIndex(col)) {
        check(matrix_.get_GetColChannel(static_cast<std::int16_t>(col - 1), &channel));
        return channel;
    }
    if (columnChannel_[col - 1] == 0) {
        check(matrix_.get_GetColChannel(static_cast<std::int16_t>(col - 1), &channel));
        columnChannel_[col - 1] = channel;
    }
    return columnChannel_[col - 1];
}

EGroup TCorvadaMatrixAdapterCom::ColumnGroup(int col) {
    if (!matrix_) return static_cast<EGroup>(-1);
    EGroup group{};
    if (!ValidIndex(col)) {
        check(matrix_.get_GetColGroup(static_cast<std::int16_t>(col - 1), &group));
        return group;
    }
    if (columnGroup_[col - 1] == 0) {
        check(matrix_.get_GetColGroup(static_cast<std::int16_t>(col - 1), &group));
        columnGroup_[col - 1] = group;
    }
    return static_cast<EGroup>(columnGroup_[col - 1]);
}

// With RowGroup this gives the address the server wants for a cell's row: it takes channel and
// group, not a row number.
int TCorvadaMatrixAdapterCom::RowChannel(int row) {
    if (!matrix_) return -1;
    std::int16_t channel = 0;
    if (!ValidIndex(row)) {
        check(matrix_.get_GetRowChannel(static_cast<std::int16_t>(row - 1), &channel));
        return channel;
    }
    if (rowChannel_[row - 1] == 0) {
        check(matrix_.get_GetRowChannel(static_cast<std::int16_t>(row - 1), &channel));
        rowChannel_[row - 1] = channel;
    }
    return rowChannel_[row - 1];
}

EGroup TCorvadaMatrixAdapterCom::RowGroup(int row) {
    if (!matrix_) return static_cast<EGroup>(-1);
    EGroup group{};
    if (!ValidIndex(row)) {
        check(matrix_.get_GetRowGroup(static_cast<std::int16_t>(row - 1), &group));
        return group;
    }
    if (rowGroup_[row - 1] == 0) {
        check(matrix_.get_GetRowGroup(static_cast<std::int16_t>(row - 1), &group));
        rowGroup_[row - 1] = group;
    }
    return static_cast<EGroup>(rowGroup_[row - 1]);
}

QString TCorvadaMatrixAdapterCom::ColumnLabel(int col) {
    return ValidIndex(col) ? Text(labels_.ColLabel[col - 1]) : QString();
}

QString TCorvadaMatrixAdapterCom::RowLabel(int row) {
    return ValidIndex(row) ? Text(labels_.RowLabel[row - 1]) : QString();
}

int TCorvadaMatrixAdapterCom::CellStatus(int col, int row) {
    // Such a cell reads as MTRX_INVALID, and CellLevel gives it level 0, so callers may ask
    // without testing first.
    if (!ValidIndex(col) || !ValidIndex(row)) return MTRX_INVALID;
    return array_.Status[row - 1][col - 1];
}

double TCorvadaMatrixAdapterCom::CellLevel(int col, int row) {
    if (!ValidIndex(col) || !ValidIndex(row)) return 0;
    return array_.Level[row - 1][col - 1];
}

// Both rows must be GRP_MIC or neither; columns play no part. A copy from one microphone row may
// go to another microphone row but not to a line input.
bool TCorvadaMatrixAdapterCom::CanPasteBetween(TMatrixCell source, TMatrixCell target) {
    return (RowGroup(source.row) == GRP_MIC) == (RowGroup(target.row) == GRP_MIC);
}

void TCorvadaMatrixAdapterCom::SetCellStatus(int col, int row, int status) {
    if (!matrix_ || !ValidIndex(col) || !ValidIndex(row)) return;
    const auto value = static_cast<EMatrixStatus>(status);
    // The snapshot changes only once the server has accepted the value, so a refusal leaves the
    // old status in place.
    check(matrix_.put_Status(static_cast<std::int16_t>(RowChannel(row)), RowGroup(row),
                             static_cast<std::int16_t>(ColumnChannel(col)), ColumnGroup(col),
                             value));
    array_.Status[row - 1][col - 1] = value;
    // The event from this is dropped as an echo, so it repaints nothing here; in PasteCell the
    // level write that follows repaints the cell.
    Raise(PRP_STATUS, col, row);
}

void TCorvadaMatrixAdapterCom::SetCellLevel(int col, int row, double level) {
    if (!matrix_ || !ValidIndex(col) || !ValidIndex(row)) return;
    const auto value = static_cast<float>(level);
    check(matrix_.put_Level(static_cast<std::int16_t>(RowChannel(row)), RowGroup(row),
                            static_cast<std::int16_t>(ColumnChannel(col)), ColumnGroup(col),
                            value));
    array_.Level[row - 1][col - 1] = value;
    // The grids are told directly, because the event raised next is dropped as an echo.
    NotifyPaintCell(col, row);
    Raise(PRP_LEVEL, col, row);
}

void TCorvadaMatrixAdapterCom::Raise(EPropertyOrd ordinal, int col, int row) {
    // Recorded before firing, since the event may arrive while the call is still running. Kept
    // from 0 to match the server's indices: column 3, row 5 is stored as row 4, column 2.
    echoes_.push_back({ordinal, row - 1, col - 1});
    try {
        check(matrixEvents_.object().FireDataChanged(ordinal));
    } catch (...) {
        // An entry left behind by a failed call would swallow a later change to this cell from
        // elsewhere.
        echoes_.pop_back();
        throw;
    }
}

bool TCorvadaMatrixAdapterCom::TakeEcho(EPropertyOrd ordinal, int row, int col) {
    const auto echo = std::find_if(echoes_.begin(), echoes_.end(), [&](const Echo& e) {
        return e.ordinal == ordinal && e.row == row && e.col == col;
    });
    if (echo == echoes_.end()) return false;
    // One entry answers one event: two equal edits leave two entries, and a third event for that
    // cell goes through as a foreign change.
    echoes_.erase(echo);
    return true;
}

void TCorvadaMatrixAdapterCom::ClearMatrix() {
    if (!matrix_) return;
    check(matrix_.MatrixClear());
    // The adapter's own handler hears this one and reloads.
    check(matrix_.FireDataChanged(PRP_ALL));
}

void TCorvadaMatrixAdapterCom::SetColumnLabel(int col, const QString& text) {
    if (!unit_ || !ValidIndex(col)) return;
    check(unit_.put_ChildLookup(ColumnGroup(col), static_cast<std::int16_t>(ColumnChannel(col)),
                                Wide(text)));
    labels_.ColLabel[col - 1] = Wide(text);
}

void TCorvadaMatrixAdapterCom::SetRowLabel(int row, const QString& text) {
    if (!unit_ || !ValidIndex(row)) return;
    check(unit_.put_ChildLookup(RowGroup(row), static_cast<std::int16_t>(RowChannel(row)),
                                Wide(text)));
    labels_.RowLabel[row - 1] = Wide(text);
}

void TCorvadaMatrixAdapterCom::Reload() {
    if (matrix_) {
        // Both reads go into locals, so if the labels fail the old states and old labels stay
        // together.
        SMatrixArray array{};
        check(matrix_.get_MatrixArray(&array));
        SMatrixLabels labels{};
        check(matrix_.get_MatrixLabels(&labels));
        array_ = array;
        labels_ = std::move(labels);
    }
    NotifyReload();
    // Comes after the grids have re-read their counts, because each SetLocked sends them a
    // CellChanged.
    ApplyLocks();
}

void TCorvadaMatrixAdapterCom::LockRow(int row) {
    if (!ValidIndex(row)) return;
    for (int col = 1; col <= kMaxCells; ++col) SetLocked(col, row, true);
}

void TCorvadaMatrixAdapterCom::LockColumn(int col) {
    if (!ValidIndex(col)) return;
    for (int row = 1; row <= kMaxCells; ++row) SetLocked(col, row, true);
}

void TCorvadaMatrixAdapterCom::ApplyLocks() {
    if (!unit_ || !matrix_) return;
    platform::com::VariantBool present{};
    check(unit_.get_CorvadaM4XPresent(&present));
    if (present == platform::com::VARIANT_FALSE) {
        // With channel 9 at server index 8 and channel 16 at index 15, rows 9 to 16 are locked.
        // Both ends must be found, and the rows between are taken as consecutive.
        const int first = ServerRowIndex(9, GRP_MIC) + 1;
        const int last = ServerRowIndex(16, GRP_MIC) + 1;
        if (ValidIndex(first) && ValidIndex(last))
            for (int row = first; row <= last; ++row) LockRow(row);
    }
    check(unit_.get_UsbBobPresent(&present));
    if (present == platform::com::VARIANT_FALSE) {
        // A channel the matrix lacks gives -1 + 1 = 0, which LockRow and LockColumn ignore.
        LockRow(ServerRowIndex(1, GRP_USB_IN) + 1);
        LockRow(ServerRowIndex(1, GRP_HEADSET_IN) + 1);
        LockColumn(ServerColumnIndex(1, GRP_USB_OUT) + 1);
        LockColumn(ServerColumnIndex(1, GRP_HEADSET_OUT) + 1);
    }
}

void TCorvadaMatrixAdapterCom::UnitDataChanged(EPropertyOrd ordinal) {
    if (!unit_) return;
    // PRP_ALL too is handled as a change of one child's label here, not as a reload. Group 0 or a
    // channel below 1 names no child and is passed over.
    if (ordinal == PRP_ALL || ordinal == PRP_NAME || ordinal == PRP_CHILDNAME) {
        EGroup group{};
        check(unit_.get_ChildGroup(&group));
        std::int16_t channel = 0;
        check(unit_.get_ChildChannel(&channel));
        if (group != 0 && channel > 0) RefreshLabel(group, channel);
    } else if (ordinal == PRP_CHILDPROPERTY) {
        // The matrix's own changes reach the adapter as the matrix's events, which
        // refresh the one cell concerned (and drop the adapter's own echoes).
        EGroup group{};
        check(unit_.get_ChildGroup(&group));
        if (group == GRP_MTRX) return;
        Reload();
    }
}

void TCorvadaMatrixAdapterCom::RefreshLabel(EGroup group, int channel) {
    if (!matrix_ || !ValidGroup(group) || !ValidChannel(channel)) return;
    const auto refresh = [&](bool isRow) {
        // Counts from 0, as the label arrays and NotifyRefreshLabel want.
        const int index =
            isRow ? ServerRowIndex(channel, group) : ServerColumnIndex(channel, group);
        if (!ValidIndex(index + 1)) return;
        platform::UString label;
        check(unit_.get_ChildLookup(group, static_cast<std::int16_t>(channel), &label));
        (isRow ? labels_.RowLabel : labels_.ColLabel)[index] = label;
        NotifyRefreshLabel(index, isRow);
    };
    if (IsRowGroup(group)) refresh(true);
    if (IsColumnGroup(group)) refresh(false);
}

void TCorvadaMatrixAdapterCom::MatrixDataChanged(EPropertyOrd ordinal) {
    if (!matrix_) return;
    if (ordinal == PRP_ALL) {
        Reload();
        return;
    }
    if (ordinal != PRP_STATUS && ordinal != PRP_LEVEL) return;
    std::int16_t srcChannel = 0;
    std::int16_t destChannel = 0;
    EGroup srcGroup{};
    EGroup destGroup{};
    // The event carries only the property; which cell it concerns is read back from the matrix.
    check(matrix_.get_SrcChannel(&srcChannel));
    check(matrix_.get_SrcGroup(&srcGroup));
    check(matrix_.get_DestChannel(&destChannel));
    check(matrix_.get_DestGroup(&destGroup));
    const int row = ServerRowIndex(srcChannel, srcGroup);
    const int col = ServerColumnIndex(destChannel, destGroup);
    // Tested before any re-read: the snapshot has held the value since the edit.
    if (TakeEcho(ordinal, row, col)) return;
    RefreshCell(row, col, ordinal == PRP_STATUS, ordinal == PRP_LEVEL);
}

// Takes indices from 0, so an unknown -1 becomes 0 in the test and is refused.
void TCorvadaMatrixAdapterCom::RefreshCell(int row, int col, bool status, bool level) {
    if (!ValidIndex(row + 1) || !ValidIndex(col + 1)) return;
    const auto srcChannel = static_cast<std::int16_t>(RowChannel(row + 1));
    const EGroup srcGroup = RowGroup(row + 1);
    const auto destChannel = static_cast<std::int16_t>(ColumnChannel(col + 1));
    const EGroup destGroup = ColumnGroup(col + 1);
    if (status) {
        EMatrixStatus value{};
        check(matrix_.get_Status(srcChannel, srcGroup, destChannel, destGroup, &value));
        array_.Status[row][col] = value;
    }
    if (level) {
        float value = 0;
        check(matrix_.get_Level(srcChannel, srcGroup, destChannel, destGroup, &value));
        array_.Level[row][col] = value;
    }
    NotifyRefreshCell(col + 1, row + 1);
}

}  // namespace dialogs::matrix
