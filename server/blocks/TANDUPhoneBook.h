#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "server/blocks/BlockUnit.h"
#include "server/blocks/PhoneBookEntry.h"
#include "server/model/TTANDUBaseObj.h"
#include "server/rows/EmptyReplies.h"

// The unit's telephone directory: up to 20 entries kept in step with the unit, which
// reads and writes it as one settings block (channel 0, group 13) and changes it entry
// by entry. Entries the object inserts are kept in name order; a table read from the
// unit keeps the unit's order. Client calls and the unit's reports reach the entries
// from different threads: every reader and writer holds the tree lock.
class CCOMTANDUPhoneBook : public TTANDUBaseObj<CCOMTANDUPhoneBook, TANDUServeLib::ITANDUPhoneBook,
                                                TANDUServeLib::CLSID_TANDUPhoneBook> {
  public:
    static constexpr const char* kTypeName = "TANDUPhoneBook";
    static constexpr eObjectType kTypeId = TANDUServeLib::ID_TANDUPhoneBook;
    static constexpr std::uint32_t kGroup = 13;
    static constexpr std::size_t kTableSize = kPhoneBookEntries * kPhoneBookEntrySize;
    // Empty PUTGET replies asked again in a row before the block stops asking.
    static constexpr int kMaxEmptyReplies = rows::EmptyReplies::kMax;

    using UString = platform::UString;

    // ---- ITANDUPhoneBook ----
    HRESULT get_EntryNumber(std::int16_t index, UString* value) override;
    HRESULT get_EntryName(std::int16_t index, UString* value) override;
    HRESULT get_EntrySpeedDial(std::int16_t index, std::int16_t* value) override;
    HRESULT get_EntryCount(std::int16_t* value) override;
    HRESULT AddEntry(std::int16_t speedDial, const UString& name, const UString& number) override;
    HRESULT DeleteEntry(const UString& name) override;
    HRESULT get_NumberByName(const UString& name, UString* value) override;
    HRESULT get_NumberBySpeedDial(std::int16_t speedDial, UString* value) override;

    // ---- what tests and the unit read ----
    // The whole table (all 20 places) and the count as held.
    std::array<std::uint8_t, kTableSize> Table();
    int Count();
    // The settings block as sent: the entries in use, or 4 zero bytes for none.
    std::vector<std::uint8_t> SettingsBlock();

    // ---- the base's operations ----
    bool IsDataValid() override;
    void SetDefaults() override;
    void RequestFromUnit(int flag) override;
    bool HandlePacket(const PacketPtr& packet) override;
    void SendProperty(EPropertyOrd ordinal) override;
    std::int32_t Serialize(int operation, int mode, std::uint8_t* buffer,
                           std::int32_t length) override;

  private:
    // The entries in use; a count from a document outside 0..20 counts as none until
    // the record check has refused it.
    std::size_t InUse() const;
    std::uint8_t* Place(std::size_t index) { return table_.data() + index * kPhoneBookEntrySize; }
    PhoneBookEntry EntryAt(std::size_t index) const;
    int FindName(const std::string& name) const;
    int FindSlot(int slot) const;
    void RemoveAt(std::size_t index);
    // Under the tree lock: whether the entry was added. A refused insertion changes
    // nothing.
    bool Insert(const PhoneBookEntry& entry);
    bool Remove(const std::string& name);
    // The entry at a place (1-20), in use or not; refused outside.
    HRESULT EntryOfPlace(std::int16_t index, PhoneBookEntry& entry);
    void HandlePutGet(const kdp::CKDPBinPacket& packet, bool& changed);

    std::array<std::uint8_t, kTableSize> table_{};
    std::int32_t count_ = 0;
    rows::EmptyReplies emptyReplies_;
};
