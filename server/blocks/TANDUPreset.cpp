/*
 * Holds a preset as a fixed header record and a list of rows, each row one command frame in wire
 * form. Rows arrive one at a time through AddPacketRow, together in a reply from the unit, or from
 * a document; the last two are parsed into local copies and taken over only when everything fits.
 * For sending, BuildPresetPacket joins header and rows into one block, and SendProperty waits a
 * moment before passing it on. The header's RowBytes has to agree with the rows, so it is worked
 * out from them again for each sending.
 */
#include "server/blocks/TANDUPreset.h"

#include <chrono>
#include <cstring>

#include "platform/clock/Clock.h"
#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPCommandIds.h"
#include "server/model/records/ValueRules.h"

using namespace TANDUServeLib;

namespace {

// The unit wants a breath between a preset and what was sent before it.
constexpr auto kSendPause = std::chrono::milliseconds(100);

// Modes other than these two stream nothing: Serialize returns 0 for them.
bool Streamed(int mode) {
    return mode == CTANDUBaseObj::kDocumentMode || mode == CTANDUBaseObj::kClipboardMode;
}

// The length of the one whole frame at the start of `bytes` (at most `left` of them),
// or 0 when none is there.
std::size_t FrameAt(const std::uint8_t* bytes, std::size_t left) {
    kdp::CKDPBinPacket packet;
    if (!packet.Parse(bytes, left, false)) return 0;
    // Bytes 8 and 9 hold the data length in 4-byte words, high byte first, and are read only after
    // Parse has accepted the frame. With 0 and 3 there, the frame is the header plus 12 bytes.
    const std::size_t words = (std::size_t{bytes[8]} << 8) | bytes[9];
    return kdp::kKdpHeaderSize + 4 * words;
}

// Rows of whole frames filling exactly `count` bytes at `bytes`; false when a frame
// cannot be read or would reach past them.
bool ReadRows(const std::uint8_t* bytes, std::size_t count, CCOMTANDUPreset::Rows& rows) {
    std::size_t read = 0;
    while (read < count) {
        const std::size_t frame = FrameAt(bytes + read, count - read);
        // A frame length of 0 would keep the loop from advancing, and a longer one would read
        // beyond the range. The loop therefore ends well only when the frames add up to exactly
        // `count`.
        if (frame == 0 || frame > count - read) return false;
        rows.emplace_back(bytes + read, bytes + read + frame);
        read += frame;
    }
    return true;
}

std::size_t SumOf(const CCOMTANDUPreset::Rows& rows) {
    std::size_t sum = 0;
    for (const auto& row : rows) sum += row.size();
    return sum;
}

}  // namespace

const rows::PropertyTable& CCOMTANDUPreset::Properties() {
    using D = ITANDUPreset::Dispid;
    static const rows::PropertyTable table(
        PresetSettingsDescriptor(),
        {
            {.dispid = D::Name, .name = "Name", .field = "Name", .ordinal = PRP_TANDUPRESET},
            {.dispid = D::Description,
             .name = "Description",
             .field = "Description",
             .ordinal = PRP_NONE},
        });
    return table;
}

// ---- ITANDUPreset ----

HRESULT CCOMTANDUPreset::put_Name(const UString& value) {
    // One byte more than the longest name, zeroed, so the converted text stays terminated.
    char text[kNameChars + 1] = {};
    if (value.size() > kNameChars || !comTextToChars(value, text, kNameChars))
        return ReportError(blocks::kPresetNameLength, kRefusedCode);
    // A name the header check would refuse could never be loaded back.
    if (!isUnitText(value) || !IsValidLabelText(text))
        return ReportError(rows::kInvalidCharacters, kRefusedCode);
    {
        // The lock is held only for the change and released before SendProperty, which sleeps;
        // other threads need not wait for that pause.
        CTreeGuard guard(*this);
        // Setting the same name again does not mark the document as changed.
        if (Text("Name") != text) {
            rows::RecordCodec::WriteText(*Record().Find("Name"), Held(), text);
            SetDirty(true);
        }
    }
    // Changed or not, the preset goes to the unit whole.
    SendProperty(PRP_TANDUPRESET);
    return platform::com::S_OK;
}

HRESULT CCOMTANDUPreset::put_Description(const UString& value) {
    char text[kDescriptionChars + 1] = {};
    if (value.size() > kDescriptionChars || !comTextToChars(value, text, kDescriptionChars))
        return ReportError(blocks::kPresetDescriptionLength, kRefusedCode);
    if (!isUnitText(value)) return ReportError(rows::kInvalidCharacters, kRefusedCode);
    CTreeGuard guard(*this);
    // It travels with the next sending of the whole preset.
    if (Text("Description") != text) {
        rows::RecordCodec::WriteText(*Record().Find("Description"), Held(), text);
        SetDirty(true);
    }
    return platform::com::S_OK;
}

HRESULT CCOMTANDUPreset::get_PresetNo(std::int16_t* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    *value = static_cast<std::int16_t>(PresetNo());
    return platform::com::S_OK;
}

HRESULT CCOMTANDUPreset::get_HasPreset(VariantBool* value) {
    if (value == nullptr) return platform::com::E_POINTER;
    // Judged by the rows themselves, not by the RowBytes field, which can lag behind until the
    // next sending.
    CTreeGuard guard(*this);
    *value = rows_.empty() ? platform::com::VARIANT_FALSE : platform::com::VARIANT_TRUE;
    return platform::com::S_OK;
}

// ---- what the unit calls ----

void CCOMTANDUPreset::SetPresetNo(int number) {
    // The number also serves as the channel: requests and sent blocks carry it, and HandlePacket
    // matches replies against it.
    CTreeGuard guard(*this);
    presetNo_ = number;
}

int CCOMTANDUPreset::PresetNo() {
    CTreeGuard guard(*this);
    return presetNo_;
}

void CCOMTANDUPreset::SetUnitType(int objectType) {
    CTreeGuard guard(*this);
    unitType_ = objectType;
}

// Stores the packet in wire form, so the row no longer depends on the packet. A packet that cannot
// be serialized, or that would take the sum past kMaxRowBytes, is refused and the rows stay as
// they were.
bool CCOMTANDUPreset::AddPacketRow(kdp::CKDPBinPacket& packet) {
    const std::size_t size = packet.GetWireSize();
    Row row(size);
    if (size == 0 || !packet.Serialize(row.data(), row.size())) return false;
    CTreeGuard guard(*this);
    if (SumOf(rows_) + size > kMaxRowBytes) return false;
    rows_.push_back(std::move(row));
    return true;
}

// Appends behind what the list already holds, so the rows of several presets can be gathered in
// one list.
void CCOMTANDUPreset::CopyRowsTo(Rows& list) {
    CTreeGuard guard(*this);
    list.insert(list.end(), rows_.begin(), rows_.end());
}

CCOMTANDUPreset::Rows CCOMTANDUPreset::GetRows() {
    CTreeGuard guard(*this);
    return rows_;
}

std::size_t CCOMTANDUPreset::RowBytes() {
    CTreeGuard guard(*this);
    return SumOf(rows_);
}

void CCOMTANDUPreset::ClearRows() {
    CTreeGuard guard(*this);
    rows_.clear();
}

void CCOMTANDUPreset::SendAll() {
    SendProperty(PRP_ALL);
}

// ---- the base's operations ----

bool CCOMTANDUPreset::IsDataValid() {
    CTreeGuard guard(*this);
    // A document that could not be read leaves the old header in place, which may well be valid by
    // itself; the flag keeps that from hiding the failure.
    return !readFailed_ && IsValidPresetSettings(Held());
}

void CCOMTANDUPreset::SetDefaults() {
    CTreeGuard guard(*this);
    InitPresetSettings(Held());
    readFailed_ = false;
}

void CCOMTANDUPreset::Shutdown() {
    {
        // The inner block releases this guard before the base class shuts down.
        CTreeGuard guard(*this);
        rows_.clear();
    }
    TTANDUBlock::Shutdown();
}

void CCOMTANDUPreset::RequestFromUnit(int flag) {
    // The preset is read as one block, so a request for a single property does nothing.
    if (flag != PRP_ALL) return;
    CTreeGuard guard(*this);
    PacketPtr packet = kdp::NewKDPPutGetRequest(static_cast<std::uint8_t>(presetNo_), kGroup, 0, 1);
    if (!packet) return;
    packet->SetSource(PacketSource());
    if (SendPacket(packet, 1)) SetQuality(QUALITY_PENDING_DOWN, 1);
}

CCOMTANDUPreset::PacketPtr CCOMTANDUPreset::BuildPresetPacket() {
    CTreeGuard guard(*this);
    const std::size_t rowBytes = SumOf(rows_);
    // Written to the held record before it is copied, so the header sent matches the rows behind
    // it. Rows of 20 and 32 bytes give 52, and a block of header size plus 53.
    SetField("RowBytes", static_cast<std::int16_t>(rowBytes));
    // Header, rows and one zero byte after them.
    std::vector<std::uint8_t> block(kPresetSettingsSize + rowBytes + 1, 0);
    std::memcpy(block.data(), Held(), kPresetSettingsSize);
    // Swaps the copy only; the held record stays in the byte order the fields are read in.
    SwapPresetSettings(block.data());
    std::size_t at = kPresetSettingsSize;
    for (const Row& row : rows_) {
        std::memcpy(block.data() + at, row.data(), row.size());
        at += row.size();
    }
    PacketPtr packet =
        kdp::NewKDPPutGetBlock(static_cast<std::uint8_t>(presetNo_), kGroup, 0, block.data(),
                               block.size(), kdp::kKdpSettingsBlockSize);
    if (packet) packet->SetSource(PacketSource());
    return packet;
}

void CCOMTANDUPreset::SendProperty(EPropertyOrd ordinal) {
    if (ordinal != PRP_ALL && ordinal != PRP_TANDUPRESET) return;
    // Built before the pause, so what is sent is the preset as it stood at the call; a change made
    // during the pause is not in it. This method takes the lock again only after sleeping.
    const PacketPtr packet = BuildPresetPacket();
    if (!packet) return;
    platform::Clock::current().sleepFor(kSendPause);
    CTreeGuard guard(*this);
    if (SendPacket(packet, 2)) SetQuality(QUALITY_PENDING_UP, 1);
}

bool CCOMTANDUPreset::SendPacket(const PacketPtr& packet, int priority) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    // Stamps the current preset number as channel and this group on each packet sent through here,
    // and leaves the packet's value as it is.
    packet->SetAddress(static_cast<std::uint8_t>(presetNo_), kGroup, packet->GetValue());
    return CTANDUBaseObj::SendPacket(packet, priority);
}

void CCOMTANDUPreset::HandlePutGet(const kdp::CKDPBinPacket& packet) {
    const std::size_t length = packet.GetDataLength();
    std::uint8_t header[kPresetSettingsSize];
    // Relies on HandlePacket having checked that the data holds at least a whole header. Working
    // on a copy keeps the held record untouched until the reply has passed.
    std::memcpy(header, packet.GetData(), kPresetSettingsSize);
    SwapPresetSettings(header);
    const auto rowBytes =
        static_cast<std::int16_t>(rows::RecordCodec::Read(*Record().Find("RowBytes"), header));
    // Zero and negative counts both end here, so the cast to an unsigned size below cannot wrap.
    if (rowBytes < 1) {
        // An empty preset on the unit: the header goes back to its defaults.
        InitPresetSettings(Held());
    } else {
        // Taken whole or not at all: a reply cut short or holding a frame that cannot be
        // read leaves the preset as it was.
        Rows read;
        const auto count = static_cast<std::size_t>(rowBytes);
        // The subtraction cannot go below zero, thanks to the length check in HandlePacket. The
        // order matters: ReadRows may run only once the count is known to lie within the reply.
        if (!IsValidPresetSettings(header) || count > length - kPresetSettingsSize ||
            !ReadRows(packet.GetData(kPresetSettingsSize), count, read)) {
            ReportError(blocks::kPresetReadError, kFailedCode);
            if (GetHasComm()) SetQuality(QUALITY_CURRENT_ERROR, 1);
            return;
        }
        // Header and rows are replaced together, after the last check that can fail.
        std::memcpy(Held(), header, kPresetSettingsSize);
        rows_ = std::move(read);
    }
    SetQuality(GetBaseQuality(), 1);
    SetDirty(true);
}

bool CCOMTANDUPreset::HandlePacket(const PacketPtr& packet) {
    if (!packet) return false;
    CTreeGuard guard(*this);
    // Anything that is not a block for this preset goes on to the children, including a PUTGET too
    // short to hold the header.
    if (packet->GetCommand() != kdp::cmd::PUTGET || packet->GetDataLength() < kPresetSettingsSize ||
        !kdp::CKDPBinPacket::ChannelsMatch(packet->GetChannel(),
                                           static_cast<std::uint8_t>(presetNo_)) ||
        !kdp::CKDPBinPacket::GroupsMatch(packet->GetGroup(), kGroup))
        return HandlePacketChildren(packet);
    HandlePutGet(*packet);
    return packet->GetChannel() != 255 && packet->GetGroup() != 255;
}

// The document form: the name, the row bytes, the description, then each row as its
// length and its bytes. The row bytes written are those the rows hold, so they all
// read back.
std::int32_t CCOMTANDUPreset::Serialize(int operation, int mode, std::uint8_t* buffer,
                                        std::int32_t length) {
    if (!Streamed(mode)) return 0;
    CTreeGuard guard(*this);
    // Reading has its own path, because it must collect everything in local copies before it
    // touches the preset.
    if (operation == kRead) return ReadDocument(buffer, length);
    if (operation != kSizeOf && operation != kWrite) return 0;
    std::uint8_t* cursor = buffer;
    std::int32_t remaining = operation == kSizeOf ? 0x7FFFFFFF : length;
    char name[kPresetNameSize] = {};
    char description[kPresetDescriptionSize] = {};
    // These offsets point straight into the held record, so they must follow any change to the
    // layout of the preset header.
    std::memcpy(name, Held() + 4, kNameChars);
    std::memcpy(description, Held() + 23, kDescriptionChars);
    auto rowBytes = static_cast<std::int16_t>(SumOf(rows_));
    std::int32_t total = 0;
    // Once one step fails the total stays at -1, so a later success cannot turn the result back
    // into a length.
    auto add = [&](std::int32_t size) {
        if (size < 0 || total < 0) {
            total = -1;
            return;
        }
        total += size;
    };
    add(StreamText(operation, mode, cursor, remaining, name, sizeof name));
    add(StreamShort(operation, mode, cursor, remaining, rowBytes));
    add(StreamText(operation, mode, cursor, remaining, description, sizeof description));
    for (Row& row : rows_) {
        auto size = static_cast<std::int32_t>(row.size());
        // The length comes ahead of the bytes, since ReadDocument needs it to know where the row
        // ends.
        add(StreamInt(operation, mode, cursor, remaining, size));
        add(StreamBytes(operation, mode, cursor, remaining, row.data(), row.size()));
    }
    return total;
}

std::int32_t CCOMTANDUPreset::ReadDocument(std::uint8_t* cursor, std::int32_t remaining) {
    const std::int32_t start = remaining;
    char name[kPresetNameSize] = {};
    char description[kPresetDescriptionSize] = {};
    std::int16_t rowBytes = 0;
    Rows read;
    // Reads in the order Serialize writes and stops at the first failure. A negative row count is
    // refused here, before it is cast to an unsigned size in the loop.
    bool ok =
        StreamText(kRead, kDocumentMode, cursor, remaining, name, sizeof name) >= 0 &&
        StreamShort(kRead, kDocumentMode, cursor, remaining, rowBytes) >= 0 &&
        StreamText(kRead, kDocumentMode, cursor, remaining, description, sizeof description) >= 0 &&
        rowBytes >= 0;
    std::size_t sum = 0;
    // With 52 row bytes, a first row of 20 leaves 32, so a second row of 33 is refused and one of
    // 32 ends the loop. A count of 0 reads no rows.
    while (ok && sum < static_cast<std::size_t>(rowBytes)) {
        std::int32_t size = 0;
        ok = StreamInt(kRead, kDocumentMode, cursor, remaining, size) >= 0;
        // Each row is one whole frame inside the row bytes and the stream.
        ok = ok && size > 0 && static_cast<std::size_t>(size) <= rowBytes - sum &&
             size <= remaining &&
             FrameAt(cursor, static_cast<std::size_t>(size)) == static_cast<std::size_t>(size);
        if (!ok) break;
        read.emplace_back(cursor, cursor + size);
        // The row was checked and copied in place, without a stream call, so the cursor and the
        // space left are moved on by hand.
        cursor += size;
        remaining -= size;
        sum += static_cast<std::size_t>(size);
    }
    if (!ok) {
        // Nothing held has been changed yet. IsDataValid now answers false until a later read
        // succeeds or SetDefaults clears the flag.
        readFailed_ = true;
        return -1;
    }
    const rows::RecordDescriptor& record = Record();
    // From here on nothing can turn the read down, so the header texts, the count and the rows
    // change as one.
    rows::RecordCodec::WriteText(*record.Find("Name"), Held(), name);
    rows::RecordCodec::WriteText(*record.Find("Description"), Held(), description);
    SetField("RowBytes", rowBytes);
    rows_ = std::move(read);
    readFailed_ = false;
    // The bytes used up, which is what Serialize returns to its caller for a read.
    return start - remaining;
}
