/*
 * Keeps a unit's routing table: rows are sources, columns are destinations, and a crosspoint is a
 * status byte followed by a 16-bit level in hundredths. The owner adds rows and columns first and
 * then builds the table, whose shape is fixed from there. Client puts check their input, set the
 * context (a source and a destination), store into the cell and send a packet addressed from that
 * context. Reports from the unit take the opposite path: they are decoded, checked against the
 * model's rules, stored, and then raised as events. The per-channel gain, mute and meter calls go
 * straight to the parent unit.
 */
#include "server/blocks/TANDUMatrix.h"

#include <cmath>
#include <cstring>
#include <new>

#include "server/blocks/BlockNumbering.h"
#include "server/blocks/BlockTexts.h"
#include "server/blocks/MatrixTables.h"
#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPCommandIds.h"

using namespace TANDUServeLib;
using platform::com::S_OK;

namespace {

// A cell with this status is fixed: puts, reports for one cell and clears leave the status byte as
// it is.
constexpr std::uint8_t kProhibited = 6;
// Tested on an empty settings block; when the bit is set, the matrix requests its table from the
// unit again.
constexpr std::uint8_t kAskAgainFlag = 0x08;

// Packs both ends of a crosspoint into one command argument, a byte each. Source channel 1, source
// group 2, destination channel 3 and destination group 4 give 0x01020304. HandlePacket unpacks the
// same order, so the two must change together.
std::uint32_t ContextWord(int srcChannel, std::uint32_t srcGroup, int destChannel,
                          std::uint32_t destGroup) {
    // The masks keep an oversized channel or group from spilling into the neighbouring byte.
    return (static_cast<std::uint32_t>(srcChannel & 0xFF) << 24) | ((srcGroup & 0xFF) << 16) |
           (static_cast<std::uint32_t>(destChannel & 0xFF) << 8) | (destGroup & 0xFF);
}

}  // namespace

// ---- layout ----

bool CCOMTANDUMatrix::GroupsMatch(std::uint32_t a, std::uint32_t b) {
    // Uses the packet layer's rule, so a row lookup accepts the same group pairings as packet
    // addressing does. Columns are looked up by plain equality instead.
    return kdp::CKDPBinPacket::GroupsMatch(a, b);
}

// Returns the new row count, or -1 when the index is out of range, the slot is taken or the table
// is already built. Lookups scan indexes 0 to rowCount_ - 1, so rows have to fill the slots from 0
// without gaps.
int CCOMTANDUMatrix::AddRow(int index, int channel, std::uint32_t group) {
    CTreeGuard guard(*this);
    // Group 0 marks a free slot. Once the table exists its size is settled, and a late row would
    // have no cells behind it.
    if (index < 0 || index >= kSlots || rows_[index].group != 0 || HasTable()) return -1;
    rows_[index] = {group, channel};
    // PutSourceGroup later uses this count to split the combined inputs group into mic and line
    // rows.
    if (group == blocks::kGroupMics) ++micRows_;
    return ++rowCount_;
}

// Follows the same rules as AddRow. A late column would do more harm than a late row, because Cell
// multiplies by columnCount_ and existing cells would be read at shifted offsets.
int CCOMTANDUMatrix::AddColumn(int index, int channel, std::uint32_t group) {
    CTreeGuard guard(*this);
    if (index < 0 || index >= kSlots || columns_[index].group != 0 || HasTable()) return -1;
    columns_[index] = {group, channel};
    return ++columnCount_;
}

// Call after the last AddRow and AddColumn. It reads the model from the parent, allocates three
// zero bytes per crosspoint and writes the model's starting values. A second call keeps the
// allocation but writes the starting values again.
void CCOMTANDUMatrix::BuildCrosspoints() {
    CTreeGuard guard(*this);
    // Without a parent the type held so far stays, and the choice of starting values below depends
    // on it.
    if (CTANDUBaseObj* parent = GetParent()) unitType_ = parent->GetTypeID();
    if (rowCount_ == 0 || columnCount_ == 0) return;
    if (cells_.empty()) cells_.assign(static_cast<std::size_t>(rowCount_ * columnCount_) * 3, 0);
    const std::size_t count = static_cast<std::size_t>(rowCount_ * columnCount_);
    if (unitType_ == blocks::kUnitQ47 || unitType_ == blocks::kUnitNimbra) {
        // The map has a fixed size, so a layout with another number of crosspoints keeps its cells
        // as they are rather than being read past the map's end.
        if (count != kMatrixMapSize) return;
        std::uint8_t map[kMatrixMapSize];
        InitMatrixMap(map, unitType_);
        // The map has one status byte per crosspoint, so it lands on every third byte and the
        // level bytes between stay untouched.
        for (std::size_t i = 0; i < count; ++i) cells_[i * 3] = map[i];
    } else if (unitType_ == blocks::kUnitQ45 && cells_.size() == kMatrixCrosspointsSize) {
        // On this model the starting record has the same three-byte layout as cells_, so it is
        // written in place; the size test above keeps it inside the buffer.
        InitMatrixCrosspoints(cells_.data());
    }
}

// Gives the size of a settings block on the wire, not of cells_. For 4 rows by 5 columns a Q45
// block takes 60 bytes, while the other models send 20 bytes of status alone.
std::size_t CCOMTANDUMatrix::FullSize() const {
    const auto count = static_cast<std::size_t>(rowCount_ * columnCount_);
    return unitType_ == blocks::kUnitQ45 ? count * 3 : count;
}

// Builds the packet that carries the whole table to the unit. It returns null without a table, for
// an unhandled model or when the packet cannot be made, and SendProperty then sends nothing.
CCOMTANDUMatrix::PacketPtr CCOMTANDUMatrix::BuildPutGetPacket() {
    CTreeGuard guard(*this);
    if (!HasTable()) return nullptr;
    std::vector<std::uint8_t> data;
    if (unitType_ == blocks::kUnitQ47 || unitType_ == blocks::kUnitNimbra) {
        // These models get the status bytes only; the levels held in cells_ are left out.
        for (std::size_t i = 0; i < cells_.size(); i += 3) data.push_back(cells_[i]);
    } else if (unitType_ == blocks::kUnitQ45) {
        // A copy is taken because the swap works in place, and cells_ must stay in the host's byte
        // order for the level reads.
        data = cells_;
        if (data.size() == kMatrixCrosspointsSize) SwapMatrixCrosspoints(data.data());
    } else {
        return nullptr;
    }
    PacketPtr packet = kdp::NewKDPPutGetBlock(0, blocks::kGroupMatrix, 0, data.data(), data.size(),
                                              kdp::kKdpSettingsBlockSize);
    if (packet) packet->SetSource(PacketSource());
    return packet;
}

// ---- lookups ----

int CCOMTANDUMatrix::FindRow(std::uint32_t group, int channel) {
    // The first match wins, so the order in which rows were added decides when GroupsMatch accepts
    // more than one row for the same channel.
    for (int row = 0; row < rowCount_; ++row)
        if (rows_[row].channel == channel && GroupsMatch(rows_[row].group, group)) return row;
    return -1;
}

// Callers pass the row index they have just found as the hint. If the column at that same index
// fits, it is taken before the scan, so for a pair listed at columns 1 and 3, row 3 gets column 3
// while row 0 gets column 1.
int CCOMTANDUMatrix::FindColumn(std::uint32_t group, int channel, int rowHint) {
    if (rowHint >= 0 && rowHint < columnCount_ && columns_[rowHint].channel == channel &&
        columns_[rowHint].group == group)
        return rowHint;
    for (int column = 0; column < columnCount_; ++column)
        if (columns_[column].channel == channel && columns_[column].group == group) return column;
    return -1;
}

// Points at the status byte, with the level in the two bytes after it. With 12 columns, row 2 and
// column 5 start at (2 * 12 + 5) * 3 = 87. There is no range check, so callers must have a table
// and valid indexes, and the pointer must not outlive a replacement of cells_.
std::uint8_t* CCOMTANDUMatrix::Cell(int row, int column) {
    return cells_.data() + static_cast<std::size_t>(row * columnCount_ + column) * 3;
}

// Answers 0 for a missing table or a bad index, which a caller cannot tell from a cell whose
// status is 0.
std::uint8_t CCOMTANDUMatrix::CellStatus(int row, int column) {
    CTreeGuard guard(*this);
    if (!HasTable() || row < 0 || row >= rowCount_ || column < 0 || column >= columnCount_)
        return 0;
    return Cell(row, column)[0];
}

// Returns hundredths, so -1250 means -12.5. Methods that already hold the tree guard call this
// one, so the guard has to allow nested use on one thread.
std::int16_t CCOMTANDUMatrix::CellLevel(int row, int column) {
    CTreeGuard guard(*this);
    if (!HasTable() || row < 0 || row >= rowCount_ || column < 0 || column >= columnCount_)
        return 0;
    // The level starts one byte into a three-byte cell and may be unaligned, so it is copied out
    // rather than read through a cast pointer.
    std::int16_t level;
    std::memcpy(&level, Cell(row, column) + 1, sizeof level);
    return level;
}

int CCOMTANDUMatrix::MicRowCount() {
    CTreeGuard guard(*this);
    return micRows_;
}

// The value is the one BuildCrosspoints last took from the parent; it is not read again here.
int CCOMTANDUMatrix::UnitType() {
    CTreeGuard guard(*this);
    return unitType_;
}

// Turns the context into cell indexes. The context can name a pair that is not in the layout,
// since its parts are set one at a time, so callers must test the result; on failure at least one
// index is -1.
bool CCOMTANDUMatrix::ContextCell(int& row, int& column) {
    row = FindRow(srcGroup_, srcChannel_);
    column = row < 0 ? -1 : FindColumn(destGroup_, destChannel_, row);
    return row >= 0 && column >= 0;
}

// Takes no lock, so callers hold the guard. It has to run before StoreStatus or StoreLevel,
// because SendProperty finds the cell to send through these fields.
void CCOMTANDUMatrix::SetContext(int srcChannel, std::uint32_t srcGroup, int destChannel,
                                 std::uint32_t destGroup) {
    srcChannel_ = srcChannel;
    srcGroup_ = srcGroup;
    destChannel_ = destChannel;
    destGroup_ = destGroup;
}

// A put's source group "inputs" names the mic rows up to the mic count, line inputs beyond.
std::uint32_t CCOMTANDUMatrix::PutSourceGroup(std::uint32_t group, int channel) {
    // With 8 mic rows, channel 8 resolves to the mics and channel 9 to the line inputs. The
    // channel number is not rebased, so the line row must itself be numbered 9 to be found.
    if (group != blocks::kGroupInputs) return group;
    return channel <= micRows_ ? blocks::kGroupMics : blocks::kGroupLineInputs;
}

// Serves two checks: zero means that a group is absent from the layout, and a positive count is
// the highest channel accepted for it.
int CCOMTANDUMatrix::CountMatching(const std::array<Slot, kSlots>& slots, int count,
                                   std::uint32_t group) {
    int matching = 0;
    for (int i = 0; i < count; ++i)
        if (slots[i].group != 0 && GroupsMatch(slots[i].group, group)) ++matching;
    return matching;
}

// The limit is the number of slots in the current group, so with 8 matching slots channel 8 is
// accepted and 9 refused. This relies on channels running from 1 without gaps, and means a client
// should set the group before the channel.
HRESULT CCOMTANDUMatrix::PutContextChannel(std::int16_t value,
                                           const std::array<Slot, kSlots>& slots, int count,
                                           std::uint32_t group, int& field, const char* refusal) {
    if (value < 1 || value > CountMatching(slots, count, group))
        return ReportError(refusal, kRefusedCode);
    field = value;
    return S_OK;
}

// Accepts a group that at least one slot matches. The channel already in the context is not
// checked against the new group, so the pair may name no cell until the channel is set too.
HRESULT CCOMTANDUMatrix::PutContextGroup(EGroup value, const std::array<Slot, kSlots>& slots,
                                         int count, std::uint32_t& field, const char* refusal) {
    if (CountMatching(slots, count, value) == 0) return ReportError(refusal, kRefusedCode);
    field = value;
    return S_OK;
}

// Calls that read or write cells go through this first, since Cell would otherwise index an empty
// vector.
HRESULT CCOMTANDUMatrix::TableCheck() {
    if (HasTable()) return S_OK;
    return ReportError(blocks::kNoParentUnit, kRefusedCode);
}

// The status that "on" stands for in a row: the Q45's mic rows gate.
std::uint8_t CCOMTANDUMatrix::OnStatus(int row) {
    // Rows count from 0 here: toggling an idle cell in row 15 of a Q45 gives 4, and in row 16 it
    // gives 1.
    return unitType_ == blocks::kUnitQ45 && row < 16 ? 4 : 1;
}

// ---- stores ----

HRESULT CCOMTANDUMatrix::StoreStatus(int row, int column, std::int64_t value,
                                     bool refuseProhibited) {
    // The context must already address this cell, because the SendProperty call below looks the
    // cell up again from it.
    std::uint8_t* cell = Cell(row, column);
    // A fixed cell is tested before anything else. The caller chooses the answer: put_Status
    // passes false and gets a quiet S_OK, put_ContextStatus passes true and gets an error.
    if (cell[0] == kProhibited) {
        if (refuseProhibited) return ReportError(blocks::kProhibitedCrosspoint, kRefusedCode);
        return S_OK;
    }
    std::uint8_t status = static_cast<std::uint8_t>(value);
    // The toggle value is a request, not a state. It is resolved before the comparison and the
    // model check, so the stored byte and the packet carry the resulting status.
    if (value == MTRX_TOGGLE) status = cell[0] != 0 ? 0 : OnStatus(row);
    // An unchanged status neither marks the settings dirty nor sends a packet.
    if (status == cell[0]) return S_OK;
    std::int16_t level;
    std::memcpy(&level, cell + 1, sizeof level);
    // The model's table check holds for every status a client sets.
    if (!IsValidMatrixCell(unitType_, row, column, status, level))
        return ReportError(blocks::kStatusRange, kRefusedCode);
    // The cell is written before SendProperty runs, which reads the value to send back out of the
    // table.
    cell[0] = status;
    SetDirty(true);
    SendProperty(PRP_STATUS);
    return S_OK;
}

// Callers have limited the value to -60 to 12, so the hundredths lie between -6000 and 1200 and
// the narrowing to 16 bits below loses nothing. As in StoreStatus, the context must already point
// at this cell.
HRESULT CCOMTANDUMatrix::StoreLevel(int row, int column, float value) {
    const std::int32_t hundredths = kdp::KDPToHundredths(value);
    std::uint8_t* cell = Cell(row, column);
    std::int16_t held;
    std::memcpy(&held, cell + 1, sizeof held);
    // Comparing hundredths rather than floats means that a change too small to alter the stored
    // number sends nothing.
    if (held == hundredths) return S_OK;
    const auto level = static_cast<std::int16_t>(hundredths);
    std::memcpy(cell + 1, &level, sizeof level);
    SetDirty(true);
    SendProperty(PRP_LEVEL);
    return S_OK;
}

// ---- ITANDUMatrix ----

HRESULT CCOMTANDUMatrix::get_Status(std::int16_t srcChannel, EGroup srcGroup,
                                    std::int16_t destChannel, EGroup destGroup,
                                    EMatrixStatus* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    if (srcChannel < 1 || destChannel < 1)
        return ReportError(blocks::kChannelsOneToN, kRefusedCode);
    CTreeGuard guard(*this);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    // A read uses the group just as the caller gave it and leaves the context alone; only the put
    // resolves the combined inputs group and moves the context.
    const int row = FindRow(srcGroup, srcChannel);
    const int column = row < 0 ? -1 : FindColumn(destGroup, destChannel, row);
    if (row < 0 || column < 0) return ReportError(blocks::kObjectNotFound, kFailedCode);
    *value = static_cast<EMatrixStatus>(Cell(row, column)[0]);
    return S_OK;
}

HRESULT CCOMTANDUMatrix::put_Status(std::int16_t srcChannel, EGroup srcGroup,
                                    std::int16_t destChannel, EGroup destGroup,
                                    EMatrixStatus value) {
    if (srcChannel < 1 || destChannel < 1)
        return ReportError(blocks::kChannelsOneToN, kRefusedCode);
    CTreeGuard guard(*this);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    // Admits the toggle request as well as real statuses. Whether this cell may hold the result on
    // this model is decided later, in StoreStatus.
    if (value < MTRX_DISABLED || value > MTRX_PREAEC)
        return ReportError(blocks::kStatusRange, kRefusedCode);
    // The resolved group is used for the lookup and for the context, so the packet names the
    // actual mic or line group.
    const std::uint32_t group = PutSourceGroup(srcGroup, srcChannel);
    int row = FindRow(group, srcChannel);
    int column = row < 0 ? -1 : FindColumn(destGroup, destChannel, row);
    if (row < 0 || column < 0) return ReportError(blocks::kObjectNotFound, kFailedCode);
    // The context moves before the store and stays moved even if StoreStatus then refuses the
    // value.
    SetContext(srcChannel, group, destChannel, destGroup);
    return StoreStatus(row, column, value, false);
}

// Reads the context and needs no table. The value may come from a client's put, a unit's report or
// a per-channel event, whichever came last.
HRESULT CCOMTANDUMatrix::get_SrcChannel(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    *value = static_cast<std::int16_t>(srcChannel_);
    return S_OK;
}

// The accepted range depends on the source group held at this moment.
HRESULT CCOMTANDUMatrix::put_SrcChannel(std::int16_t value) {
    CTreeGuard guard(*this);
    return PutContextChannel(value, rows_, rowCount_, srcGroup_, srcChannel_,
                             blocks::kSrcChannelRange);
}

HRESULT CCOMTANDUMatrix::get_SrcGroup(EGroup* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    *value = static_cast<EGroup>(srcGroup_);
    return S_OK;
}

HRESULT CCOMTANDUMatrix::put_SrcGroup(EGroup value) {
    CTreeGuard guard(*this);
    return PutContextGroup(value, rows_, rowCount_, srcGroup_, blocks::kSrcGroupInvalid);
}

HRESULT CCOMTANDUMatrix::get_DestChannel(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    *value = static_cast<std::int16_t>(destChannel_);
    return S_OK;
}

// Checked against the columns that match the current destination group, so that group should be
// set first.
HRESULT CCOMTANDUMatrix::put_DestChannel(std::int16_t value) {
    CTreeGuard guard(*this);
    return PutContextChannel(value, columns_, columnCount_, destGroup_, destChannel_,
                             blocks::kDestChannelRange);
}

HRESULT CCOMTANDUMatrix::get_DestGroup(EGroup* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    *value = static_cast<EGroup>(destGroup_);
    return S_OK;
}

HRESULT CCOMTANDUMatrix::put_DestGroup(EGroup value) {
    CTreeGuard guard(*this);
    return PutContextGroup(value, columns_, columnCount_, destGroup_, blocks::kDestGroupInvalid);
}

HRESULT CCOMTANDUMatrix::get_ContextStatus(EMatrixStatus* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    int row = 0;
    int column = 0;
    if (!ContextCell(row, column)) return ReportError(blocks::kObjectNotFound, kFailedCode);
    *value = static_cast<EMatrixStatus>(Cell(row, column)[0]);
    return S_OK;
}

// Works on the crosspoint that the four context properties name, and differs from put_Status in
// reporting an error for a prohibited cell.
HRESULT CCOMTANDUMatrix::put_ContextStatus(EMatrixStatus value) {
    CTreeGuard guard(*this);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    if (value < MTRX_DISABLED || value > MTRX_PREAEC)
        return ReportError(blocks::kStatusRange, kRefusedCode);
    int row = 0;
    int column = 0;
    if (!ContextCell(row, column)) return ReportError(blocks::kObjectNotFound, kFailedCode);
    return StoreStatus(row, column, value, true);
}

// The row is a table index from 0, unlike the channel arguments, which start at 1.
HRESULT CCOMTANDUMatrix::get_StatusRow(std::int16_t row, std::vector<std::int16_t>* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    if (row < 0 || row >= rowCount_) return ReportError(blocks::kRowOutOfRange, kRefusedCode);
    try {
        // The list is built aside and handed over when complete, so running out of memory leaves
        // the caller's vector as it was.
        std::vector<std::int16_t> statuses;
        for (int column = 0; column < columnCount_; ++column)
            statuses.push_back(Cell(row, column)[0]);
        *value = std::move(statuses);
    } catch (const std::bad_alloc&) {
        return platform::com::E_OUTOFMEMORY;
    }
    return S_OK;
}

// Levels come back as floats in whole units: a stored -1250 is returned as -12.5.
HRESULT CCOMTANDUMatrix::get_LevelRow(std::int16_t row, std::vector<float>* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    if (row < 0 || row >= rowCount_) return ReportError(blocks::kRowOutOfRange, kRefusedCode);
    try {
        std::vector<float> levels;
        for (int column = 0; column < columnCount_; ++column)
            levels.push_back(static_cast<float>(CellLevel(row, column)) / 100.0f);
        *value = std::move(levels);
    } catch (const std::bad_alloc&) {
        return platform::com::E_OUTOFMEMORY;
    }
    return S_OK;
}

// Fills the entries that have a row and a column; those beyond the layout keep what the caller had
// in them. A null pointer is answered with a reported error here rather than the bare E_POINTER of
// the other getters.
HRESULT CCOMTANDUMatrix::get_MatrixArray(SMatrixArray* value) {
    if (value == nullptr) return ReportError(blocks::kMatrixArrayInvalid, kFailedCode);
    CTreeGuard guard(*this);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    for (int row = 0; row < rowCount_; ++row) {
        for (int column = 0; column < columnCount_; ++column) {
            value->Status[row][column] = static_cast<EMatrixStatus>(Cell(row, column)[0]);
            value->Level[row][column] = static_cast<float>(CellLevel(row, column)) / 100.0f;
        }
    }
    return S_OK;
}

HRESULT CCOMTANDUMatrix::get_NumRows(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    *value = static_cast<std::int16_t>(rowCount_);
    return S_OK;
}

HRESULT CCOMTANDUMatrix::get_NumCols(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    *value = static_cast<std::int16_t>(columnCount_);
    return S_OK;
}

HRESULT CCOMTANDUMatrix::get_GetRowGroup(std::int16_t row, EGroup* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    // The index is tested before the table, so a bad index gives the row error even when no table
    // has been built. The name getters test in the opposite order.
    if (row < 0 || row >= rowCount_) return ReportError(blocks::kRowOutOfBounds, kRefusedCode);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    *value = static_cast<EGroup>(rows_[row].group);
    return S_OK;
}

HRESULT CCOMTANDUMatrix::get_GetRowChannel(std::int16_t row, std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (row < 0 || row >= rowCount_) return ReportError(blocks::kRowOutOfBounds, kRefusedCode);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    *value = static_cast<std::int16_t>(rows_[row].channel);
    return S_OK;
}

HRESULT CCOMTANDUMatrix::get_GetColGroup(std::int16_t column, EGroup* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (column < 0 || column >= columnCount_)
        return ReportError(blocks::kColumnOutOfBounds, kRefusedCode);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    *value = static_cast<EGroup>(columns_[column].group);
    return S_OK;
}

HRESULT CCOMTANDUMatrix::get_GetColChannel(std::int16_t column, std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (column < 0 || column >= columnCount_)
        return ReportError(blocks::kColumnOutOfBounds, kRefusedCode);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    *value = static_cast<std::int16_t>(columns_[column].channel);
    return S_OK;
}

// Channel 255 shows as a star, processing channels as letters (1 is A, 3 is C) and other groups as
// plain numbers. The star is tested first, so it applies to a processing slot too.
std::string CCOMTANDUMatrix::SlotName(const Slot& slot) {
    if (slot.channel == 255) return "*";
    if (slot.group == blocks::kGroupProcessing)
        return std::string(1, static_cast<char>('A' + slot.channel - 1));
    return std::to_string(slot.channel);
}

HRESULT CCOMTANDUMatrix::get_GetRowName(std::int16_t row, UString* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    if (row < 0 || row >= rowCount_) return ReportError(blocks::kRowOutOfBounds, kRefusedCode);
    *value = charsToComText(SlotName(rows_[row]).c_str());
    return S_OK;
}

HRESULT CCOMTANDUMatrix::get_GetColName(std::int16_t column, UString* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    if (column < 0 || column >= columnCount_)
        return ReportError(blocks::kColOutOfBounds, kRefusedCode);
    *value = charsToComText(SlotName(columns_[column]).c_str());
    return S_OK;
}

// The matrix holds no value of its own for this call; the parent unit looks up the channel's block
// and fills the result.
HRESULT CCOMTANDUMatrix::get_Level1D(std::int16_t channel, EGroup group, float* value) {
    if (channel < 1) return ReportError(blocks::kChannelOneToN, kRefusedCode);
    CTreeGuard guard(*this);
    IBlockUnit* unit = blocks::ParentUnit(*this);
    if (unit == nullptr) return ReportError(blocks::kInvalidObject, kFailedCode);
    return unit->GetChannelGain(channel, group, value);
}

HRESULT CCOMTANDUMatrix::put_Level1D(std::int16_t channel, EGroup group, float value) {
    if (channel < 1) return ReportError(blocks::kChannelOneToN, kRefusedCode);
    // Written as a negated range so that NaN, which fails both comparisons, is refused. The limits
    // of -65 to 20 belong to a channel's gain and differ from the -60 to 12 of a crosspoint level.
    if (!(value >= -65.0f && value <= 20.0f))
        return ReportError(blocks::kLevel1DRange, kRefusedCode);
    CTreeGuard guard(*this);
    IBlockUnit* unit = blocks::ParentUnit(*this);
    if (unit == nullptr) return ReportError(blocks::kInvalidObject, kFailedCode);
    return unit->PutChannelGain(channel, group, value);
}

HRESULT CCOMTANDUMatrix::get_Mute1D(std::int16_t channel, EGroup group, EOnOffToggle* value) {
    if (channel < 1) return ReportError(blocks::kChannelOneToN, kRefusedCode);
    CTreeGuard guard(*this);
    IBlockUnit* unit = blocks::ParentUnit(*this);
    if (unit == nullptr) return ReportError(blocks::kInvalidObject, kFailedCode);
    return unit->GetChannelMute(channel, group, value);
}

HRESULT CCOMTANDUMatrix::put_Mute1D(std::int16_t channel, EGroup group, EOnOffToggle value) {
    if (channel < 1) return ReportError(blocks::kChannelOneToN, kRefusedCode);
    CTreeGuard guard(*this);
    IBlockUnit* unit = blocks::ParentUnit(*this);
    if (unit == nullptr) return ReportError(blocks::kInvalidObject, kFailedCode);
    return unit->PutChannelMute(channel, group, value);
}

// The channel is not checked here, unlike in the gain and mute calls; the unit gets the arguments
// as they came.
HRESULT CCOMTANDUMatrix::get_MeterStatus1D(std::int16_t channel, EGroup group, EMeterType type,
                                           EOnOffToggle* value) {
    CTreeGuard guard(*this);
    IBlockUnit* unit = blocks::ParentUnit(*this);
    if (unit == nullptr) return ReportError(blocks::kInvalidObject, kFailedCode);
    return unit->GetChannelMeterStatus(channel, group, type, value);
}

HRESULT CCOMTANDUMatrix::put_MeterStatus1D(std::int16_t channel, EGroup group, EMeterType type,
                                           EOnOffToggle value) {
    CTreeGuard guard(*this);
    IBlockUnit* unit = blocks::ParentUnit(*this);
    if (unit == nullptr) return ReportError(blocks::kInvalidObject, kFailedCode);
    return unit->SetChannelMeterStatus(channel, group, type, value);
}

HRESULT CCOMTANDUMatrix::get_Level(std::int16_t srcChannel, EGroup srcGroup,
                                   std::int16_t destChannel, EGroup destGroup, float* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    if (srcChannel < 1 || destChannel < 1)
        return ReportError(blocks::kChannelsOneToN, kRefusedCode);
    CTreeGuard guard(*this);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    const int row = FindRow(srcGroup, srcChannel);
    const int column = row < 0 ? -1 : FindColumn(destGroup, destChannel, row);
    if (row < 0 || column < 0) return ReportError(blocks::kObjectNotFound, kFailedCode);
    *value = static_cast<float>(CellLevel(row, column)) / 100.0f;
    return S_OK;
}

HRESULT CCOMTANDUMatrix::put_Level(std::int16_t srcChannel, EGroup srcGroup,
                                   std::int16_t destChannel, EGroup destGroup, float value) {
    if (srcChannel < 1 || destChannel < 1)
        return ReportError(blocks::kChannelsOneToN, kRefusedCode);
    // The negated form also refuses NaN. It runs before the table check, so a bad level is
    // reported even on a matrix without a table.
    if (!(value >= -60.0f && value <= 12.0f)) return ReportError(blocks::kLevelRange, kRefusedCode);
    CTreeGuard guard(*this);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    const std::uint32_t group = PutSourceGroup(srcGroup, srcChannel);
    const int row = FindRow(group, srcChannel);
    const int column = row < 0 ? -1 : FindColumn(destGroup, destChannel, row);
    if (row < 0 || column < 0) return ReportError(blocks::kObjectNotFound, kFailedCode);
    // Set ahead of StoreLevel, whose packet takes its address from the context.
    SetContext(srcChannel, group, destChannel, destGroup);
    return StoreLevel(row, column, value);
}

HRESULT CCOMTANDUMatrix::get_ContextLevel(float* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    int row = 0;
    int column = 0;
    if (!ContextCell(row, column)) return ReportError(blocks::kObjectNotFound, kFailedCode);
    *value = static_cast<float>(CellLevel(row, column)) / 100.0f;
    return S_OK;
}

// The context stays as it is; when it names no crosspoint the put fails and nothing is stored.
HRESULT CCOMTANDUMatrix::put_ContextLevel(float value) {
    CTreeGuard guard(*this);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    if (!(value >= -60.0f && value <= 12.0f))
        return ReportError(blocks::kContextLevelRange, kRefusedCode);
    int row = 0;
    int column = 0;
    if (!ContextCell(row, column)) return ReportError(blocks::kObjectNotFound, kFailedCode);
    return StoreLevel(row, column, value);
}

HRESULT CCOMTANDUMatrix::get_MatrixLabels(SMatrixLabels* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    IBlockUnit* unit = blocks::ParentUnit(*this);
    // Labels belong to the channel blocks, so the unit is asked for them at each call. Without a
    // parent the label is left empty and the call still succeeds.
    auto label = [&](const Slot& slot) {
        return unit == nullptr
                   ? UString()
                   : charsToComText(unit->ChildLookup(slot.group, slot.channel).c_str());
    };
    // Runs over the full slot count so that entries past the layout are emptied instead of keeping
    // old text.
    for (int i = 0; i < kSlots; ++i) {
        value->ColLabel[i] = i < columnCount_ ? label(columns_[i]) : UString();
        value->RowLabel[i] = i < rowCount_ ? label(rows_[i]) : UString();
    }
    return S_OK;
}

// Clears the local table and sends a single clear command rather than the table. The packet goes
// out and the settings turn dirty even if the cells were already clear.
HRESULT CCOMTANDUMatrix::MatrixClear() {
    CTreeGuard guard(*this);
    for (std::size_t i = 0; i < cells_.size(); i += 3) {
        // A prohibited cell keeps its status, though its level bytes are zeroed like those of its
        // neighbours.
        if (cells_[i] != kProhibited) cells_[i] = 0;
        cells_[i + 1] = 0;
        cells_[i + 2] = 0;
    }
    SetDirty(true);
    SendProperty(PRP_CLEAR);
    return S_OK;
}

HRESULT CCOMTANDUMatrix::get_ColumnLabel(std::int16_t index, UString* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    // The column list alone is needed here, so a label can be read before the table is built.
    if (index < 0 || index >= columnCount_)
        return ReportError(blocks::kColOutOfBounds, kRefusedCode);
    IBlockUnit* unit = blocks::ParentUnit(*this);
    if (unit == nullptr) return ReportError(blocks::kInvalidObject, kFailedCode);
    *value =
        charsToComText(unit->ChildLookup(columns_[index].group, columns_[index].channel).c_str());
    return S_OK;
}

HRESULT CCOMTANDUMatrix::get_RowLabel(std::int16_t index, UString* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (index < 0 || index >= rowCount_) return ReportError(blocks::kRowOutOfBounds, kRefusedCode);
    IBlockUnit* unit = blocks::ParentUnit(*this);
    if (unit == nullptr) return ReportError(blocks::kInvalidObject, kFailedCode);
    *value = charsToComText(unit->ChildLookup(rows_[index].group, rows_[index].channel).c_str());
    return S_OK;
}

// A pair that is not found gives index -1 with S_OK, so callers must test the value and not just
// the result code. The group must be equal here, while FindRow uses the wider GroupsMatch rule.
HRESULT CCOMTANDUMatrix::get_GetRowIndex(std::int16_t channel, EGroup group, std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    *value = -1;
    for (int row = 0; row < rowCount_; ++row) {
        if (rows_[row].channel == channel &&
            rows_[row].group == static_cast<std::uint32_t>(group)) {
            *value = static_cast<std::int16_t>(row);
            break;
        }
    }
    return S_OK;
}

HRESULT CCOMTANDUMatrix::get_GetColIndex(std::int16_t channel, EGroup group, std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    if (HRESULT hr = TableCheck(); hr != S_OK) return hr;
    *value = -1;
    for (int column = 0; column < columnCount_; ++column) {
        if (columns_[column].channel == channel &&
            columns_[column].group == static_cast<std::uint32_t>(group)) {
            *value = static_cast<std::int16_t>(column);
            break;
        }
    }
    return S_OK;
}

// ---- what the unit calls ----

void CCOMTANDUMatrix::FireLevel1DChanged(int channel, std::uint32_t group) {
    // The source half of the context moves to the reported channel so that an event handler can
    // read which one changed, and FireDataChanged passes that channel on to the unit. The
    // destination half stays, so the context may now name a different crosspoint.
    CTreeGuard guard(*this);
    srcChannel_ = static_cast<std::int16_t>(channel);
    srcGroup_ = group;
    FireDataChanged(PRP_LEVEL, 1);
}

void CCOMTANDUMatrix::FireMute1DChanged(int channel, std::uint32_t group) {
    CTreeGuard guard(*this);
    srcChannel_ = static_cast<std::int16_t>(channel);
    srcGroup_ = group;
    FireDataChanged(PRP_MUTE, 1);
}

// Meter events are identified through the destination half of the context, whereas gain and mute
// events use the source half.
void CCOMTANDUMatrix::FireChannelMeterChanged(int channel, std::uint32_t group, EMeterType type,
                                              float level) {
    CTreeGuard guard(*this);
    destChannel_ = channel;
    destGroup_ = group;
    FireMeterChanged(type, level);
}

// ---- the base's operations ----

bool CCOMTANDUMatrix::IsDataValid() {
    CTreeGuard guard(*this);
    if (unitType_ == blocks::kUnitQ47 || unitType_ == blocks::kUnitNimbra) {
        if (cells_.size() != kMatrixMapSize * 3) return false;
        std::uint8_t map[kMatrixMapSize];
        for (std::size_t i = 0; i < kMatrixMapSize; ++i) map[i] = cells_[i * 3];
        return IsValidMatrixMap(map);
    }
    if (unitType_ == blocks::kUnitQ45)
        return cells_.size() == kMatrixCrosspointsSize && IsValidMatrixCrosspoints(cells_.data());
    return false;
}

// Resets the context alone; the starting values of the cells come from BuildCrosspoints.
void CCOMTANDUMatrix::SetDefaults() {
    CTreeGuard guard(*this);
    SetContext(1, blocks::kGroupInputs, 1, blocks::kGroupOutputs);
}

// Adds a call to the parent unit after the base has raised the event. The unit is given the
// context's source channel, so the context must be set before this is called.
void CCOMTANDUMatrix::FireDataChanged(EPropertyOrd ordinal, int direct) {
    CTreeGuard guard(*this);
    TTANDUBaseObj::FireDataChanged(ordinal, direct);
    if (IBlockUnit* unit = blocks::ParentUnit(*this))
        unit->OnChildPropertyChanged(blocks::kGroupMatrix, srcChannel_, ordinal);
}

// Asks the unit for its table. A flag other than 0 does nothing, and the quality turns to pending
// only if the packet was accepted for sending.
void CCOMTANDUMatrix::RequestFromUnit(int flag) {
    if (flag != 0) return;
    CTreeGuard guard(*this);
    PacketPtr packet = kdp::NewKDPPutGetRequest(0, blocks::kGroupMatrix, 0, 1);
    if (!packet) return;
    packet->SetSource(PacketSource());
    if (SendPacket(packet, 1)) SetQuality(QUALITY_PENDING_DOWN, 1);
}

std::int32_t CCOMTANDUMatrix::PrioritizePending(int reserved1, int reserved2, int, int channel,
                                                int subKey, int mark) {
    // Puts the matrix's own group in place of the caller's third argument, which is ignored.
    return CTANDUBaseObj::PrioritizePending(reserved1, reserved2, blocks::kGroupMatrix, channel,
                                            subKey, mark);
}

// Chooses the packet for a property and reads its value from the table, so stores must be finished
// first. Properties without a packet here are dropped silently.
void CCOMTANDUMatrix::SendProperty(EPropertyOrd ordinal) {
    CTreeGuard guard(*this);
    PacketPtr packet;
    int row = 0;
    int column = 0;
    switch (ordinal) {
        case PRP_ALL:
            packet = BuildPutGetPacket();
            break;
        case PRP_STATUS:
        case PRP_LEVEL:
            // A context that names no crosspoint ends the call without an error, since there would
            // be no cell to read.
            if (!HasTable() || !ContextCell(row, column)) return;
            packet =
                kdp::NewKDPCommand(ordinal == PRP_STATUS ? kdp::cmd::MTRX : kdp::cmd::MTRXLVL, 0);
            if (!packet) return;
            packet->SetArg(0, ContextWord(srcChannel_, srcGroup_, destChannel_, destGroup_));
            // The level is widened with its sign before it becomes unsigned: -1250 travels as
            // 0xFFFFFB1E, and HandlePacket turns it back through a signed cast.
            packet->SetArg(1, ordinal == PRP_STATUS
                                  ? Cell(row, column)[0]
                                  : static_cast<std::uint32_t>(
                                        static_cast<std::int32_t>(CellLevel(row, column))));
            break;
        case PRP_CLEAR:
            packet = kdp::NewKDPCommand(kdp::cmd::MTRXCLEAR, 0);
            break;
        default:
            return;
    }
    if (!packet) return;
    packet->SetSource(PacketSource());
    // Sending the whole table marks the quality as pending; a single status, level or clear
    // command leaves it alone.
    if (SendPacket(packet, 2) && ordinal == PRP_ALL) SetQuality(QUALITY_PENDING_UP, 1);
}

void CCOMTANDUMatrix::ReportToUnit(const char* text) {
    if (IBlockUnit* unit = blocks::ParentUnit(*this))
        unit->OnAsyncError(blocks::kInvalidRecordError,
                           blocks::ChannelGroupText(0, blocks::kGroupMatrix) + text);
}

// Takes in a complete settings block from the unit. The block is checked in full before the table
// is touched, and a refused one leaves the cells as they were and is reported through the unit.
void CCOMTANDUMatrix::HandlePutGet(const kdp::CKDPBinPacket& packet) {
    // Error is the starting answer; the two branches that accept a block are the ones that replace
    // it with the base quality.
    EQuality quality = QUALITY_CURRENT_ERROR;
    const std::size_t length = packet.GetDataLength();
    bool changed = false;
    if (length == 0) {
        if ((packet.GetFlags() & kAskAgainFlag) != 0) RequestFromUnit(0);
    } else if (!HasTable() || length < FullSize()) {
        ReportToUnit(blocks::kMatrixTruncated);
    } else if (unitType_ == blocks::kUnitQ47 || unitType_ == blocks::kUnitNimbra) {
        const std::uint8_t* map = packet.GetData();
        // The map is read at a fixed size, so the layout must have exactly that many crosspoints.
        // The length test above has already made sure that the packet holds enough bytes.
        if (FullSize() != kMatrixMapSize || !IsValidMatrixMap(map)) {
            ReportToUnit(blocks::kInvalidMatrixObject);
        } else {
            for (std::size_t i = 0; i < kMatrixMapSize; ++i) {
                // Statuses are compared one by one so that an identical block raises no event. The
                // levels are not part of this block and stay as held.
                if (cells_[i * 3] != map[i]) {
                    cells_[i * 3] = map[i];
                    changed = true;
                }
            }
            quality = GetBaseQuality();
        }
    } else if (unitType_ == blocks::kUnitQ45 && FullSize() == kMatrixCrosspointsSize) {
        // Copied because the packet is read-only and the swap works in place. Bytes beyond the
        // record's size are ignored.
        std::vector<std::uint8_t> table(packet.GetData(),
                                        packet.GetData() + kMatrixCrosspointsSize);
        SwapMatrixCrosspoints(table.data());
        // A block that fails its check replaces nothing.
        if (!IsValidMatrixCrosspoints(table.data())) {
            ReportToUnit(blocks::kInvalidMatrixObject);
        } else {
            // Compared after the swap, when both tables are in host order; otherwise equal levels
            // could look different.
            changed = table != cells_;
            if (changed) cells_ = std::move(table);
            quality = GetBaseQuality();
        }
    } else {
        ReportToUnit(blocks::kInvalidMatrixObject);
    }
    SetQuality(quality, 1);
    // The event comes after the quality is set, so a handler that reads the quality sees the
    // result of this block.
    if (changed) {
        FireDataChanged(PRP_ALL, 1);
        SetDirty(true);
    }
}

// Applies a packet from the unit and tells the caller whether the matrix claims it. Values are
// stored without sending anything back, and an event is raised only when a cell changes or a clear
// arrives.
bool CCOMTANDUMatrix::HandlePacket(const PacketPtr& packet) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    // An addressed packet for another block is left for others. A packet without an address goes
    // on and is judged by its command.
    if (packet->IsAddressed() &&
        (!kdp::CKDPBinPacket::GroupsMatch(packet->GetGroup(), blocks::kGroupMatrix) ||
         !kdp::CKDPBinPacket::ChannelsMatch(packet->GetChannel(), 0)))
        return false;
    const std::uint16_t command = packet->GetCommand();
    // The value -1 stands for nothing changed, and the test for 0 or above near the end relies on
    // it.
    EPropertyOrd changed = static_cast<EPropertyOrd>(-1);
    int row = -1;
    int column = -1;
    if (command == kdp::cmd::MTRX || command == kdp::cmd::MTRXLVL) {
        // Opposite of ContextWord: 0x01020304 gives source channel 1 in group 2 and destination
        // channel 3 in group 4.
        const std::uint32_t word = packet->GetArg(0);
        const int srcChannel = static_cast<int>(word >> 24);
        const std::uint32_t srcGroup = (word >> 16) & 0xFF;
        const int destChannel = static_cast<int>((word >> 8) & 0xFF);
        const std::uint32_t destGroup = word & 0xFF;
        row = HasTable() ? FindRow(srcGroup, srcChannel) : -1;
        column = row < 0 ? -1 : FindColumn(destGroup, destChannel, row);
        // A report for a crosspoint this matrix does not have is ignored.
        if (row >= 0 && column >= 0) {
            std::uint8_t* cell = Cell(row, column);
            // A status or an absolute level the model's table refuses for the cell is
            // ignored, as a put of it is refused.
            if (command == kdp::cmd::MTRX) {
                const std::uint32_t reported = packet->GetArg(1);
                // A reported toggle is worked out from the held status just as StoreStatus does
                // it, so both directions give the same result.
                const std::uint32_t status =
                    reported == MTRX_TOGGLE ? (cell[0] != 0 ? 0 : OnStatus(row)) : reported;
                // The upper limit is tested before the cast, since a value such as 0x104 would
                // otherwise be cut to 4 and pass as a valid status.
                if (cell[0] != kProhibited && cell[0] != reported && status <= 0xFF &&
                    IsValidMatrixCell(unitType_, row, column, static_cast<std::uint8_t>(status),
                                      CellLevel(row, column))) {
                    cell[0] = static_cast<std::uint8_t>(status);
                    // The context follows the report before the event is raised, so a handler can
                    // read the crosspoint from the context properties.
                    SetContext(srcChannel, srcGroup, destChannel, destGroup);
                    changed = PRP_STATUS;
                }
            } else {
                // The argument is signed hundredths: a new level, or a step to add when the packet
                // is relative. A step of 300 on a held 1100 makes 14.0, which is limited to 12.0
                // and stored as 1200.
                double level = static_cast<std::int32_t>(packet->GetArg(1)) / 100.0;
                const bool relative = packet->IsRelative();
                if (relative)
                    level = std::clamp(CellLevel(row, column) / 100.0 + level, -65.0, 12.0);
                const auto stored = static_cast<std::int16_t>(kdp::KDPToHundredths(level));
                // An absolute level is range-checked by its full value, not by the 16-bit number,
                // so one too large for the store cannot slip through after narrowing. A relative
                // result has already been limited and skips the model check.
                if (stored != CellLevel(row, column) &&
                    (relative || (level >= -65.0 && level <= 12.0 &&
                                  IsValidMatrixCell(unitType_, row, column, cell[0], stored)))) {
                    std::memcpy(cell + 1, &stored, sizeof stored);
                    SetContext(srcChannel, srcGroup, destChannel, destGroup);
                    changed = PRP_LEVEL;
                }
            }
        }
    } else if (command == kdp::cmd::MTRXCLEAR) {
        // Follows MatrixClear: prohibited statuses survive and levels go to zero. It is announced
        // as a change of everything, whether or not a cell held something.
        for (std::size_t i = 0; i < cells_.size(); i += 3) {
            if (cells_[i] != kProhibited) cells_[i] = 0;
            cells_[i + 1] = 0;
            cells_[i + 2] = 0;
        }
        changed = PRP_ALL;
    } else if (command == kdp::cmd::PUTGET) {
        // Raises its own event and sets its own quality, so the changed marker stays at -1 and the
        // event is not raised twice.
        HandlePutGet(*packet);
    } else {
        // Commands the matrix does not handle are offered to its children, and their answer is
        // returned.
        return HandlePacketChildren(packet);
    }
    if (changed >= 0) {
        FireDataChanged(changed, 1);
        SetDirty(true);
    }
    // Channel or group 255 is not claimed even though the packet was applied, so the caller can go
    // on offering it to other blocks.
    return packet->GetChannel() != 255 && packet->GetGroup() != 255;
}

// Streams the table in its memory form, three bytes per crosspoint for each model, levels
// included, and not in the shorter wire form. A matrix without a table contributes nothing and
// returns 0.
std::int32_t CCOMTANDUMatrix::Serialize(int operation, int mode, std::uint8_t* buffer,
                                        std::int32_t length) {
    CTreeGuard guard(*this);
    if (cells_.empty()) return 0;
    std::uint8_t* cursor = buffer;
    // A size query has no buffer to run out of, so the largest 32-bit value stands in for the
    // space left and the caller's length is ignored.
    std::int32_t remaining = operation == kSizeOf ? 0x7FFFFFFF : length;
    return StreamBytes(operation, mode, cursor, remaining, cells_.data(), cells_.size());
}
