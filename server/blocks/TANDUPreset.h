#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "server/blocks/PresetSettings.h"
#include "server/blocks/TTANDUBlock.h"

// One stored preset of a unit (group 25, the preset number as channel; Q45 units hold
// four): a 55-byte header and rows, each row the whole frame of one packet that sets
// one block of the unit, in the order they were captured. The unit fills it, sends it
// and recalls it; the preset owns its rows and hands out copies only.
class CCOMTANDUPreset
    : public TANDUServeLib::ITANDUPreset::RowMembers<TTANDUBlock<
          CCOMTANDUPreset, TANDUServeLib::ITANDUPreset, TANDUServeLib::CLSID_TANDUPreset>> {
  public:
    using Row = std::vector<std::uint8_t>;
    using Rows = std::vector<Row>;

    static constexpr const char* kTypeName = "Preset";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUPreset;
    static constexpr std::uint32_t kGroup = 25;
    // The header counts the row bytes in a signed 16-bit field.
    static constexpr std::size_t kMaxRowBytes = 32767;
    static constexpr std::size_t kNameChars = kPresetNameSize - 1;
    static constexpr std::size_t kDescriptionChars = kPresetDescriptionSize - 1;
    static const rows::PropertyTable& Properties();

    using UString = platform::UString;
    using VariantBool = platform::com::VariantBool;

    // ---- ITANDUPreset ----
    HRESULT put_Name(const UString& value) override;
    HRESULT put_Description(const UString& value) override;
    HRESULT get_PresetNo(std::int16_t* value) override;
    HRESULT get_HasPreset(VariantBool* value) override;

    // ---- what the unit calls ----
    void SetPresetNo(int number);
    int PresetNo();
    void SetUnitType(int objectType);
    // Appends the packet's frame as a new row; false (nothing added) when it cannot be
    // framed or the rows would pass kMaxRowBytes.
    bool AddPacketRow(kdp::CKDPBinPacket& packet);
    // Appends a copy of every row, in order, to `list`.
    void CopyRowsTo(Rows& list);
    Rows GetRows();
    std::size_t RowBytes();
    void ClearRows();
    // The whole preset to the unit.
    void SendAll();

    // ---- the base's operations ----
    bool IsDataValid() override;
    void SetDefaults() override;
    void Shutdown() override;
    void RequestFromUnit(int flag) override;
    bool HandlePacket(const PacketPtr& packet) override;
    void SendProperty(EPropertyOrd ordinal) override;
    bool SendPacket(const PacketPtr& packet, int priority) override;
    std::int32_t Serialize(int operation, int mode, std::uint8_t* buffer,
                           std::int32_t length) override;

  private:
    // The PUTGET block of header and rows, or nothing when it cannot be made.
    PacketPtr BuildPresetPacket();
    // A PUTGET reply of the preset: taken whole, or refused with nothing changed.
    void HandlePutGet(const kdp::CKDPBinPacket& packet);
    std::int32_t ReadDocument(std::uint8_t* cursor, std::int32_t remaining);

    int presetNo_ = 0;
    int unitType_ = 0;
    Rows rows_;
    // The last document read failed: the object refuses its check until a read holds,
    // so the loader undoes it and names it.
    bool readFailed_ = false;
};
