/*
 * Models the routing of a unit's sources to its destinations, offered to clients through the
 * ITANDUMatrix interface and to the unit through plain C++ calls. The unit adds rows and columns
 * first and then builds the crosspoint table that backs the status and level members. A client
 * names a crosspoint by channel and group at both ends, through a stored context, or reads a whole
 * row by its index. Packets from the unit arrive in HandlePacket, while SendProperty,
 * RequestFromUnit and BuildPutGetPacket serve the other direction.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "server/blocks/BlockUnit.h"
#include "server/model/TTANDUBaseObj.h"

// A unit's crosspoint matrix: its rows (sources) and columns (destinations), a status
// and a level per crosspoint, the context crosspoint that ContextStatus and
// ContextLevel address, and the channel events the unit has it raise. The crosspoint
// table takes the model's form once the unit has laid out rows and columns.
class CCOMTANDUMatrix : public TTANDUBaseObj<CCOMTANDUMatrix, TANDUServeLib::ITANDUMatrix,
                                             TANDUServeLib::CLSID_TANDUMatrix> {
  public:
    static constexpr const char* kTypeName = "TANDUMatrix";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUMatrix;
    // Bounds both slot arrays, so a row or column index can run from 0 to 31, and a full table has
    // 32 x 32 = 1024 crosspoints. The counts beside the arrays say how many slots are in use.
    static constexpr int kSlots = 32;

    using EGroup = TANDUServeLib::EGroup;
    using EMatrixStatus = TANDUServeLib::EMatrixStatus;
    using EOnOffToggle = TANDUServeLib::EOnOffToggle;
    using EMeterType = TANDUServeLib::EMeterType;
    using UString = platform::UString;

    // ---- ITANDUMatrix ----
    HRESULT get_Status(std::int16_t srcChannel, EGroup srcGroup, std::int16_t destChannel,
                       EGroup destGroup, EMatrixStatus* value) override;
    HRESULT put_Status(std::int16_t srcChannel, EGroup srcGroup, std::int16_t destChannel,
                       EGroup destGroup, EMatrixStatus value) override;
    HRESULT get_SrcChannel(std::int16_t* value) override;
    // The channel is checked against the slots of the group already set, so a client moving the
    // context to another group sets the group first and the channel after it.
    HRESULT put_SrcChannel(std::int16_t value) override;
    HRESULT get_SrcGroup(EGroup* value) override;
    HRESULT put_SrcGroup(EGroup value) override;
    HRESULT get_DestChannel(std::int16_t* value) override;
    HRESULT put_DestChannel(std::int16_t value) override;
    HRESULT get_DestGroup(EGroup* value) override;
    HRESULT put_DestGroup(EGroup value) override;
    HRESULT get_ContextStatus(EMatrixStatus* value) override;
    HRESULT put_ContextStatus(EMatrixStatus value) override;
    HRESULT get_StatusRow(std::int16_t row, std::vector<std::int16_t>* value) override;
    HRESULT get_MatrixArray(TANDUServeLib::SMatrixArray* value) override;
    HRESULT get_NumRows(std::int16_t* value) override;
    HRESULT get_NumCols(std::int16_t* value) override;
    HRESULT get_GetRowGroup(std::int16_t row, EGroup* value) override;
    HRESULT get_GetRowChannel(std::int16_t row, std::int16_t* value) override;
    HRESULT get_GetColGroup(std::int16_t column, EGroup* value) override;
    HRESULT get_GetColChannel(std::int16_t column, std::int16_t* value) override;
    HRESULT get_GetRowName(std::int16_t row, UString* value) override;
    HRESULT get_GetColName(std::int16_t column, UString* value) override;
    HRESULT get_Level1D(std::int16_t channel, EGroup group, float* value) override;
    HRESULT put_Level1D(std::int16_t channel, EGroup group, float value) override;
    HRESULT get_Mute1D(std::int16_t channel, EGroup group, EOnOffToggle* value) override;
    HRESULT put_Mute1D(std::int16_t channel, EGroup group, EOnOffToggle value) override;
    HRESULT get_MeterStatus1D(std::int16_t channel, EGroup group, EMeterType type,
                              EOnOffToggle* value) override;
    HRESULT put_MeterStatus1D(std::int16_t channel, EGroup group, EMeterType type,
                              EOnOffToggle value) override;
    HRESULT get_Level(std::int16_t srcChannel, EGroup srcGroup, std::int16_t destChannel,
                      EGroup destGroup, float* value) override;
    HRESULT put_Level(std::int16_t srcChannel, EGroup srcGroup, std::int16_t destChannel,
                      EGroup destGroup, float value) override;
    HRESULT get_ContextLevel(float* value) override;
    HRESULT put_ContextLevel(float value) override;
    HRESULT get_LevelRow(std::int16_t row, std::vector<float>* value) override;
    HRESULT get_MatrixLabels(TANDUServeLib::SMatrixLabels* value) override;
    HRESULT MatrixClear() override;
    HRESULT get_ColumnLabel(std::int16_t index, UString* value) override;
    HRESULT get_RowLabel(std::int16_t index, UString* value) override;
    HRESULT get_GetRowIndex(std::int16_t channel, EGroup group, std::int16_t* value) override;
    HRESULT get_GetColIndex(std::int16_t channel, EGroup group, std::int16_t* value) override;

    // ---- what the unit calls ----
    // -1 when refused; otherwise the new count.
    int AddRow(int index, int channel, std::uint32_t group);
    int AddColumn(int index, int channel, std::uint32_t group);
    // Belongs after the AddRow and AddColumn calls, since the table's form depends on the rows and
    // columns laid out.
    void BuildCrosspoints();
    // The whole table as the unit takes it (null for an unknown model).
    PacketPtr BuildPutGetPacket();
    void FireLevel1DChanged(int channel, std::uint32_t group);
    void FireMute1DChanged(int channel, std::uint32_t group);
    void FireChannelMeterChanged(int channel, std::uint32_t group, EMeterType type, float level);

    // Held values, for tests and the unit.
    std::uint8_t CellStatus(int row, int column);
    std::int16_t CellLevel(int row, int column);
    int MicRowCount();
    int UnitType();

    // ---- the base's operations ----
    bool IsDataValid() override;
    void SetDefaults() override;
    // Declaring this overload hides the base's others of the same name. The using line below
    // brings them back; without it, calls with the base's other argument lists would no longer
    // find them.
    void FireDataChanged(EPropertyOrd ordinal, int direct) override;
    using TTANDUBaseObj::FireDataChanged;
    void RequestFromUnit(int flag) override;
    bool HandlePacket(const PacketPtr& packet) override;
    void SendProperty(EPropertyOrd ordinal) override;
    std::int32_t PrioritizePending(int reserved1, int reserved2, int group, int channel, int subKey,
                                   int mark) override;
    using TTANDUBaseObj::PrioritizePending;
    std::int32_t Serialize(int operation, int mode, std::uint8_t* buffer,
                           std::int32_t length) override;

  private:
    // Identifies a row or column by group and channel together; the interface passes the two as a
    // pair for the same reason, as a channel number alone does not say which group it belongs to.
    struct Slot {
        std::uint32_t group = 0;
        int channel = 0;
    };

    static bool GroupsMatch(std::uint32_t a, std::uint32_t b);
    int FindRow(std::uint32_t group, int channel);
    int FindColumn(std::uint32_t group, int channel, int rowHint);
    std::uint8_t* Cell(int row, int column);
    // An empty vector is the sign that there is no table, so no separate flag has to be kept in
    // step with it.
    bool HasTable() const { return !cells_.empty(); }
    std::size_t FullSize() const;
    // The context's cell, or false when the crosspoint does not exist.
    bool ContextCell(int& row, int& column);
    void SetContext(int srcChannel, std::uint32_t srcGroup, int destChannel,
                    std::uint32_t destGroup);
    std::uint32_t PutSourceGroup(std::uint32_t group, int channel);
    // The wide value lets a caller pass a number before it is narrowed, so a range check can see
    // what was given: 256 cut to the single byte that CellStatus returns would already read as 0.
    HRESULT StoreStatus(int row, int column, std::int64_t value, bool refuseProhibited);
    HRESULT StoreLevel(int row, int column, float value);
    HRESULT TableCheck();
    int CountMatching(const std::array<Slot, kSlots>& slots, int count, std::uint32_t group);
    // The context members: a channel must be one of its group's slots, a group must
    // have a slot.
    HRESULT PutContextChannel(std::int16_t value, const std::array<Slot, kSlots>& slots, int count,
                              std::uint32_t group, int& field, const char* refusal);
    // The slots, their count and the field come in as arguments, so one body can serve the source
    // side (rows_, rowCount_, srcGroup_) and the destination side (columns_, columnCount_,
    // destGroup_).
    HRESULT PutContextGroup(EGroup value, const std::array<Slot, kSlots>& slots, int count,
                            std::uint32_t& field, const char* refusal);
    std::string SlotName(const Slot& slot);
    void HandlePutGet(const kdp::CKDPBinPacket& packet);
    void ReportToUnit(const char* text);
    std::uint8_t OnStatus(int row);

    std::array<Slot, kSlots> rows_{};
    std::array<Slot, kSlots> columns_{};
    int rowCount_ = 0;
    int columnCount_ = 0;
    int micRows_ = 0;
    int unitType_ = 2;
    // Resizing or reassigning this vector can invalidate pointers into it, so a pointer got from
    // Cell must not be kept across BuildCrosspoints or other work that rebuilds the table.
    std::vector<std::uint8_t> cells_;
    // The context is kept as channels and groups, not as a row and column index, so it has to be
    // looked up again before use, and ContextCell may then find that no such crosspoint exists.
    int srcChannel_ = 0;
    int destChannel_ = 0;
    std::uint32_t srcGroup_ = 0;
    std::uint32_t destGroup_ = 0;
};
