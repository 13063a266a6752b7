/*
 * Keeps a table of fixed-size entries and a count in step with the unit, by whole tables and by
 * single entries. Client calls check their arguments, change the table through Insert or Remove
 * and send a packet for that one entry; the unit's reports of the same commands reach the same two
 * helpers through HandlePacket. A whole table from the unit replaces the held one in HandlePutGet,
 * and SendProperty sends the places in use as one block. Entries in use stay packed from place 0,
 * which the searches and the moves in RemoveAt and Insert depend on.
 */
#include "server/blocks/TANDUPhoneBook.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "server/blocks/BlockTexts.h"
#include "server/blocks/BlockUnit.h"
#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/model/records/ValueRules.h"

using namespace TANDUServeLib;

namespace {

// A reply this short holds no entry: the unit's list is empty.
constexpr std::size_t kEmptyListBelow = 32;
// What DeleteEntry keeps of a name and the lookups compare.
constexpr std::size_t kDeleteNameChars = 31;
constexpr std::size_t kLookupNameChars = 32;

// Text beyond 127 characters is cut, since snprintf keeps the last byte for the terminator.
std::string Format(const char* pattern, int lo, int hi) {
    char text[128] = {};
    std::snprintf(text, sizeof text, pattern, lo, hi);
    return text;
}

// Takes at most `chars` characters and ends the result at the first zero byte. The buffer has one
// byte more than the conversion is told of, so strlen finds a terminator even for a text of full
// length.
std::string ToChars(const platform::UString& text, std::size_t chars) {
    std::string out(chars + 1, '\0');
    comTextToChars(platform::UStringView(text).substr(0, chars), out.data(), chars);
    out.resize(std::strlen(out.c_str()));
    return out;
}

}  // namespace

// ---- ITANDUPhoneBook ----

HRESULT CCOMTANDUPhoneBook::EntryOfPlace(std::int16_t index, PhoneBookEntry& entry) {
    // Clients count places from 1, the table from 0: index 1 reads place 0 and index 20 the last
    // one. An index beyond the count but within 20 is accepted.
    if (index < 1 || index > static_cast<int>(kPhoneBookEntries))
        return ReportError(Format(blocks::kIndexBetween, 1, kPhoneBookEntries), kRefusedCode);
    CTreeGuard guard(*this);
    entry = EntryAt(static_cast<std::size_t>(index - 1));
    return platform::com::S_OK;
}

// The output is written only on success; after a refused index the caller's text is left as it
// was. The name and speed dial getters work the same way.
HRESULT CCOMTANDUPhoneBook::get_EntryNumber(std::int16_t index, UString* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    PhoneBookEntry entry;
    const HRESULT result = EntryOfPlace(index, entry);
    if (result == platform::com::S_OK) *value = charsToComText(entry.number.c_str());
    return result;
}

HRESULT CCOMTANDUPhoneBook::get_EntryName(std::int16_t index, UString* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    PhoneBookEntry entry;
    const HRESULT result = EntryOfPlace(index, entry);
    if (result == platform::com::S_OK) *value = charsToComText(entry.name.c_str());
    return result;
}

HRESULT CCOMTANDUPhoneBook::get_EntrySpeedDial(std::int16_t index, std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    PhoneBookEntry entry;
    const HRESULT result = EntryOfPlace(index, entry);
    if (result == platform::com::S_OK) *value = entry.slot;
    return result;
}

HRESULT CCOMTANDUPhoneBook::get_EntryCount(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    *value = static_cast<std::int16_t>(Count());
    return platform::com::S_OK;
}

// Checks everything before taking the lock, then inserts, sends and announces under it. Insert
// comes ahead of the packet, so an entry refused here is not sent to the unit either.
HRESULT CCOMTANDUPhoneBook::AddEntry(std::int16_t speedDial, const UString& name,
                                     const UString& number) {
    // The unsigned cast lets one comparison cover both ends: -1 becomes 65535 and is refused as
    // too large.
    if (static_cast<std::uint16_t>(speedDial) > kPhoneBookLastSlot)
        return ReportError(Format(blocks::kIndexBetween, 0, kPhoneBookLastSlot), kRefusedCode);
    if (name.size() > kPhoneBookNameChars) return ReportError(blocks::kNameTooLong, kRefusedCode);
    // An entry without a name could never be deleted again.
    if (name.empty()) return ReportError(blocks::kMustSpecifyName, kRefusedCode);
    if (number.size() > kPhoneBookNumberChars)
        return ReportError(blocks::kNumberTooLong, kRefusedCode);
    if (!isUnitText(name)) return ReportError(rows::kInvalidCharacters, kRefusedCode);
    PhoneBookEntry entry;
    entry.slot = static_cast<std::uint8_t>(speedDial);
    // Both lengths were checked above, so the conversion cuts nothing off here.
    entry.name = ToChars(name, kPhoneBookNameChars);
    entry.number = ToChars(number, kPhoneBookNumberChars);
    // The original text is tested as well as the converted one, because conversion can put a
    // question mark in place of a character the unit lacks.
    if (!isUnitText(number) || !IsValidDialString(entry.number.c_str()))
        return ReportError(blocks::kDtmfValues, kRefusedCode);
    // The unit keeps no entry without a number, nor does the record check.
    if (entry.number.empty()) return ReportError(blocks::kMustSpecifyNumber, kRefusedCode);

    CTreeGuard guard(*this);
    // Insert takes the same guard again, so the tree lock has to allow nesting on one thread.
    if (!Insert(entry)) return ReportError(blocks::kAddEntryFailed, kRefusedCode);
    PacketPtr packet = kdp::NewKDPCommand(kdp::cmd::PHONEBOOKADD, 0);
    if (packet) {
        // Slot in argument 0, number from 1, name from 12: HandlePacket reads a reported entry
        // from these same positions, so both must change together.
        packet->SetArg(0, entry.slot);
        packet->SetArgText(1, entry.number, kPhoneBookNumberChars);
        packet->SetArgText(12, entry.name, kPhoneBookNameChars);
        packet->SetSource(PacketSource());
        // Not taken: the entry stays here and goes with the next whole table.
        SendPacket(packet, 1);
    }
    SetDirty(true);
    FireDataChanged(PRP_ALL, 0);
    return platform::com::S_OK;
}

// Succeeds whether or not the name was found; only an empty name or one with characters outside
// the unit's set is refused.
HRESULT CCOMTANDUPhoneBook::DeleteEntry(const UString& name) {
    const std::string text = ToChars(name, kDeleteNameChars);
    if (text.empty()) return ReportError(blocks::kMustSpecifyName, kRefusedCode);
    // No entry has such a name; its question marks could match one that does.
    if (!isUnitText(name)) return ReportError(rows::kInvalidCharacters, kRefusedCode);
    CTreeGuard guard(*this);
    // Kept for later, since the change is announced only when this table really lost an entry,
    // while the packet goes out in both cases.
    const bool removed = Remove(text);
    // The unit is told even when this list did not hold the name.
    PacketPtr packet = kdp::NewKDPCommand(kdp::cmd::PHONEBOOKDEL, 0);
    if (packet) {
        packet->SetArgText(0, text, kPhoneBookNameChars);
        packet->SetSource(PacketSource());
        SendPacket(packet, 1);
    }
    if (removed) {
        // A removal is a change like any other: a document saved before no longer holds.
        SetDirty(true);
        FireDataChanged(PRP_PHONEBOOK, 0);
    }
    return platform::com::S_OK;
}

HRESULT CCOMTANDUPhoneBook::get_NumberByName(const UString& name, UString* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    const std::string wanted = ToChars(name, kLookupNameChars);
    CTreeGuard guard(*this);
    // A name with characters the unit lacks is not looked up, as its converted form could equal
    // another entry's name. Not found gives an empty text with S_OK, not an error.
    const int found = isUnitText(name) ? FindName(wanted) : -1;
    *value = found < 0 ? UString() : charsToComText(EntryAt(found).number.c_str());
    return platform::com::S_OK;
}

HRESULT CCOMTANDUPhoneBook::get_NumberBySpeedDial(std::int16_t speedDial, UString* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    CTreeGuard guard(*this);
    *value = UString();
    // The first match in table order wins. Insert lets several entries share slot 0, so asking for
    // 0 gives the first of those.
    for (std::size_t i = 0; i < InUse(); ++i) {
        const PhoneBookEntry entry = EntryAt(i);
        if (entry.slot == speedDial) {
            *value = charsToComText(entry.number.c_str());
            break;
        }
    }
    return platform::com::S_OK;
}

// ---- the table ----

std::array<std::uint8_t, CCOMTANDUPhoneBook::kTableSize> CCOMTANDUPhoneBook::Table() {
    CTreeGuard guard(*this);
    return table_;
}

int CCOMTANDUPhoneBook::Count() {
    CTreeGuard guard(*this);
    return static_cast<int>(InUse());
}

// A held count of -1 or 21 reads as 0 here, which keeps the loops built on it inside the table.
std::size_t CCOMTANDUPhoneBook::InUse() const {
    if (count_ < 0 || count_ > static_cast<std::int32_t>(kPhoneBookEntries)) return 0;
    return static_cast<std::size_t>(count_);
}

// Returns a decoded copy, so changing it does not touch the table. The index is not checked:
// callers must keep it below 20.
PhoneBookEntry CCOMTANDUPhoneBook::EntryAt(std::size_t index) const {
    return PhoneBookEntry::Read(table_.data() + index * kPhoneBookEntrySize);
}

// Searches from the front without relying on name order, because a table taken from the unit may
// be in another order.
int CCOMTANDUPhoneBook::FindName(const std::string& name) const {
    for (std::size_t i = 0; i < InUse(); ++i)
        if (ComparePhoneBookNames(EntryAt(i).name, name) == 0) return static_cast<int>(i);
    return -1;
}

int CCOMTANDUPhoneBook::FindSlot(int slot) const {
    for (std::size_t i = 0; i < InUse(); ++i)
        if (EntryAt(i).slot == slot) return static_cast<int>(i);
    return -1;
}

// Needs the tree lock and an index below the count; at the count or beyond, the unsigned length
// would wrap around. With 5 in use, removing index 1 moves 5 - 1 - 1 = 3 entries down and clears
// place 4.
void CCOMTANDUPhoneBook::RemoveAt(std::size_t index) {
    const std::size_t used = InUse();
    std::memmove(Place(index), Place(index + 1), (used - index - 1) * kPhoneBookEntrySize);
    // The vacated place holds nothing of the entry that moved down from it.
    std::memset(Place(used - 1), 0, kPhoneBookEntrySize);
    count_ = static_cast<std::int32_t>(used - 1);
}

bool CCOMTANDUPhoneBook::Insert(const PhoneBookEntry& entry) {
    CTreeGuard guard(*this);
    // A new slot holder replaces the old one; the same name twice is refused, unless
    // it is the slot holder's own. Checked before anything moves.
    const int holder = entry.slot != 0 ? FindSlot(entry.slot) : -1;
    const int same = FindName(entry.name);
    // If slot 3 holds "Desk", adding "Desk" with slot 3 passes, as same and holder are one place,
    // and the number is renewed. Adding "Desk" with slot 5 is refused.
    if (same >= 0 && same != holder) return false;
    // A replacement needs no free place, so a full table refuses only an entry that pushes nobody
    // out.
    if (holder < 0 && InUse() >= kPhoneBookEntries) return false;
    if (holder >= 0) RemoveAt(static_cast<std::size_t>(holder));
    // Read again, because RemoveAt may just have lowered the count.
    const std::size_t used = InUse();
    std::size_t at = used;
    for (std::size_t i = 0; i < used; ++i) {
        // The new entry goes before the first name that sorts after it, or at the end if there is
        // none. In a table that is not in name order this still gives a valid place, but does not
        // sort the rest.
        if (ComparePhoneBookNames(EntryAt(i).name, entry.name) > 0) {
            at = i;
            break;
        }
    }
    // With 4 in use and a place of 1, three entries move up to free it. The full-table check and
    // the removal above guarantee that the place after the last entry exists. memmove is needed as
    // the ranges overlap.
    std::memmove(Place(at + 1), Place(at), (used - at) * kPhoneBookEntrySize);
    entry.Write(Place(at));
    count_ = static_cast<std::int32_t>(used + 1);
    return true;
}

bool CCOMTANDUPhoneBook::Remove(const std::string& name) {
    CTreeGuard guard(*this);
    const int found = FindName(name);
    if (found < 0) return false;
    RemoveAt(static_cast<std::size_t>(found));
    return true;
}

std::vector<std::uint8_t> CCOMTANDUPhoneBook::SettingsBlock() {
    CTreeGuard guard(*this);
    const std::size_t used = InUse();
    if (used == 0) return std::vector<std::uint8_t>(4, 0);
    return std::vector<std::uint8_t>(
        table_.begin(), table_.begin() + static_cast<std::ptrdiff_t>(used * kPhoneBookEntrySize));
}

// ---- the base's operations ----

bool CCOMTANDUPhoneBook::IsDataValid() {
    CTreeGuard guard(*this);
    // Tests the raw count, because InUse would turn a bad one into 0 and an invalid document would
    // pass as an empty list.
    if (count_ < 0 || count_ > static_cast<std::int32_t>(kPhoneBookEntries)) return false;
    for (std::size_t i = 0; i < InUse(); ++i)
        if (!IsValidPhoneBookEntry(Place(i))) return false;
    return true;
}

void CCOMTANDUPhoneBook::SetDefaults() {
    CTreeGuard guard(*this);
    table_.fill(0);
    count_ = 0;
}

// The argument is ignored: the list is read whole or not at all. HandlePutGet also comes here,
// through the callback it gives to emptyReplies_, to repeat a read.
void CCOMTANDUPhoneBook::RequestFromUnit(int) {
    CTreeGuard guard(*this);
    emptyReplies_.Requesting();
    PacketPtr packet = kdp::NewKDPPutGetRequest(0, kGroup, 0, 1);
    if (!packet) return;
    packet->SetSource(PacketSource());
    if (SendPacket(packet, 1)) SetQuality(QUALITY_PENDING_DOWN, 1);
}

void CCOMTANDUPhoneBook::SendProperty(EPropertyOrd ordinal) {
    // Other ordinals send nothing, since single entries travel with the packets that AddEntry and
    // DeleteEntry build themselves.
    if (ordinal != PRP_ALL) return;
    CTreeGuard guard(*this);
    const std::vector<std::uint8_t> block = SettingsBlock();
    PacketPtr packet = kdp::NewKDPPutGetBlock(0, kGroup, 0, block.data(), block.size(),
                                              kdp::kKdpSettingsBlockSize);
    if (!packet) return;
    packet->SetSource(PacketSource());
    if (SendPacket(packet, 2)) SetQuality(QUALITY_PENDING_UP, 1);
}

// Streams all 20 places and then the count, so the layout does not depend on how many are in use.
// A count read here is not checked; IsDataValid does that.
std::int32_t CCOMTANDUPhoneBook::Serialize(int operation, int mode, std::uint8_t* buffer,
                                           std::int32_t length) {
    CTreeGuard guard(*this);
    std::uint8_t* cursor = buffer;
    // Sizing has no real buffer, so the space left is set high enough not to run out.
    std::int32_t remaining = operation == kSizeOf ? 0x7FFFFFFF : length;
    const std::int32_t table =
        StreamBytes(operation, mode, cursor, remaining, table_.data(), table_.size());
    if (table < 0) return table;
    const std::int32_t count = StreamInt(operation, mode, cursor, remaining, count_);
    if (count < 0) return count;
    return table + count;
}

void CCOMTANDUPhoneBook::HandlePutGet(const kdp::CKDPBinPacket& packet, bool& changed) {
    const std::size_t length = packet.GetDataLength();
    // Sorts out empty replies first. The callback may repeat the request from inside this call,
    // with the tree lock already held by HandlePacket.
    const rows::EmptyReplies::Reply reply =
        emptyReplies_.Take(length, [this] { RequestFromUnit(0); });
    if (reply != rows::EmptyReplies::Reply::Data) {
        SetQuality(QUALITY_CURRENT_ERROR, 1);
        // The reads asked again are given up: the clients hear of it once.
        if (reply == rows::EmptyReplies::Reply::GivenUp)
            blocks::TellRecordNotSent(*this, 0, kGroup);
        return;
    }
    // The unit could not give its list: the one held stays.
    if (packet.GetValue() == 0xFFFF) {
        SetQuality(QUALITY_CURRENT_ERROR, 1);
        return;
    }
    // Taken before the table is replaced, to tell below whether anything was there to lose.
    const std::size_t before = InUse();
    // This also covers the 4 zero bytes SettingsBlock uses for an empty list. The quality is good
    // here, since an empty list is a proper answer.
    if (length < kEmptyListBelow) {
        table_.fill(0);
        count_ = 0;
        changed = true;
        SetQuality(QUALITY_CURRENT, 1);
        return;
    }
    // Every whole entry that passes is taken, in the unit's order; one that fails is
    // skipped without losing those behind it.
    std::array<std::uint8_t, kTableSize> read{};
    // Counts apart from `i` so that skipped entries leave no gap: if the second of three fails,
    // the first and third land in places 0 and 1.
    std::size_t taken = 0;
    // Limits the reply to 20 places, and the division drops an incomplete entry at the end.
    const std::size_t whole = std::min(length, kTableSize) / kPhoneBookEntrySize;
    for (std::size_t i = 0; i < whole; ++i) {
        const std::uint8_t* entry = packet.GetData(i * kPhoneBookEntrySize);
        if (entry == nullptr || !IsValidPhoneBookEntry(entry)) continue;
        std::memcpy(read.data() + taken * kPhoneBookEntrySize, entry, kPhoneBookEntrySize);
        ++taken;
    }
    // The new array began zeroed, so places beyond the taken ones hold nothing of the old list.
    table_ = read;
    count_ = static_cast<std::int32_t>(taken);
    // A reply long enough for entries of which none passes still empties the table. It counts as a
    // change if there was something before, and the quality shows the error.
    changed = taken > 0 || before > 0;
    SetQuality(taken > 0 ? QUALITY_CURRENT : QUALITY_CURRENT_ERROR, 1);
}

bool CCOMTANDUPhoneBook::HandlePacket(const PacketPtr& packet) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    const std::uint16_t command = packet->GetCommand();
    // Add and delete reports are taken whatever channel and group they carry; other commands must
    // match channel 0 and this group.
    if (command != kdp::cmd::PHONEBOOKADD && command != kdp::cmd::PHONEBOOKDEL &&
        (!kdp::CKDPBinPacket::ChannelsMatch(packet->GetChannel(), 0) ||
         !kdp::CKDPBinPacket::GroupsMatch(packet->GetGroup(), kGroup)))
        return false;
    // A packet with 255 as channel or group is acted on here but reported as not handled.
    const bool handled = packet->GetChannel() != 255 && packet->GetGroup() != 255;
    bool changed = false;
    switch (command) {
        case kdp::cmd::PUTGET:
            HandlePutGet(*packet, changed);
            break;
        case kdp::cmd::PHONEBOOKADD: {
            PhoneBookEntry added;
            // Capped before narrowing: a bare cast would turn 256 into 0, which Insert treats as
            // having no speed dial to take over.
            added.slot = static_cast<std::uint8_t>(std::min<std::uint32_t>(packet->GetArg(0), 255));
            added.number = packet->GetArgText(1, kPhoneBookNumberChars);
            added.name = packet->GetArgText(12, kPhoneBookNameChars);
            std::uint8_t bytes[kPhoneBookEntrySize] = {};
            // Written out in table form first, so that a reported entry passes the same check as
            // one read with the whole table.
            added.Write(bytes);
            // An entry the table could not hold as valid is left out.
            changed = IsValidPhoneBookEntry(bytes) && Insert(added);
            break;
        }
        case kdp::cmd::PHONEBOOKDEL:
            changed = Remove(packet->GetArgText(0, kPhoneBookNameChars));
            break;
        default:
            return HandlePacketChildren(packet);
    }
    if (changed) {
        FireDataChanged(PRP_PHONEBOOK, 0);
        SetDirty(true);
    }
    return handled;
}
