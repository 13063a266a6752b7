/*
 * Converts unit commands between their text line and their binary packet. The arguments are held
 * as texts between the two; the command tables give the kind and width that decide how a text
 * becomes a number and back. SetCommand must succeed first, since it sets the argument count and
 * the defaults on which the other calls rely. FromBinary does this itself and then fills the texts
 * from the payload, while ToBinary and GetLine produce the two outward forms. The channel and
 * group are also kept as numbers beside the texts, and the setters keep them in step for the first
 * two arguments.
 */
#include "server/core/kdp/KDPTextPacket.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/core/kdp/KDPBinPacket.h"

namespace kdp {
namespace {

// One pair of a wire code and its letter; the same table serves both directions.
struct Letter {
    std::uint8_t code;
    char letter;
};

// Neither a code nor a letter may appear twice, because both lookups return the first match and a
// duplicate would not survive a round trip. No entry may use code 0, which codeOf returns for an
// unknown letter.
constexpr Letter kGroupLetters[] = {
    {1, 'I'},  {2, 'O'},  {3, 'M'},  {5, 'P'},  {7, 'L'},  {9, 'U'},
    {11, 'X'}, {13, 'K'}, {15, 'A'}, {16, 'T'}, {17, 'R'}, {19, 'V'},
    {20, 'B'}, {25, 'S'}, {26, 'H'}, {27, 'N'}, {28, 'D'}, {29, 'W'},
};

constexpr Letter kPositionLetters[] = {
    {1, 'I'}, {2, 'A'}, {5, 'R'}, {6, 'E'}, {7, 'T'}, {8, 'D'}, {9, 'C'}, {10, 'M'}, {11, 'S'},
};

// An unlisted code gives '?', which is itself in neither table, so it reads back as 0 and not as
// the original code.
template <std::size_t N>
char letterOf(const Letter (&table)[N], std::uint32_t code) {
    for (const Letter& entry : table) {
        if (entry.code == code) return entry.letter;
    }
    return '?';
}

// The comparison is exact, so a lower-case letter finds nothing and gives 0.
template <std::size_t N>
std::uint8_t codeOf(const Letter (&table)[N], char letter) {
    for (const Letter& entry : table) {
        if (entry.letter == letter) return entry.code;
    }
    return 0;
}

// The leading integer of a text, as the C library reads it; 0 when there is none.
std::uint32_t integerOf(const std::string& text) {
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    // Keeps the low 32 bits, so "-1" becomes 0xFFFFFFFF and a negative number travels as two's
    // complement.
    return static_cast<std::uint32_t>(value);
}

// A number with two decimals as hundredths, truncated toward zero. The small bias keeps
// texts such as "0.29" from losing a hundredth to binary rounding.
std::uint32_t hundredthsOf(const std::string& text) {
    // "0.29" times 100 comes out just below 29; with the bias it passes 29 and truncates to 29.
    // "-0.29" gets the bias the other way and gives -29.
    double scaled = std::strtod(text.c_str(), nullptr) * 100.0;
    if (!std::isfinite(scaled)) return 0;
    scaled += scaled >= 0 ? 1e-7 : -1e-7;
    // The range spans both the signed and the unsigned 32-bit values, since the caller's argument
    // may be either. Without the clamp a large number would make the casts below undefined.
    scaled = std::clamp(std::trunc(scaled), -2147483648.0, 4294967295.0);
    // A negative number goes through the signed type first, because casting a negative double
    // straight to unsigned is undefined.
    return scaled < 0 ? static_cast<std::uint32_t>(static_cast<std::int32_t>(scaled))
                      : static_cast<std::uint32_t>(scaled);
}

// Takes exactly eight digits of either case, the form SetArgValue writes. A text of another length
// or with another character gives 0, the same as "00000000".
std::uint32_t hexOf(const std::string& text) {
    if (text.size() != 8) return 0;
    std::uint32_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return 0;
        }
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

// Dotted IPv4 text; the first number is the value's least significant byte.
std::uint32_t addressOf(const std::string& text) {
    std::uint32_t value = 0;
    const char* p = text.c_str();
    for (int part = 0; part < 4; ++part) {
        // The digit test comes first because strtoul would also accept blanks and a sign.
        if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
        char* end = nullptr;
        unsigned long byte = std::strtoul(p, &end, 10);
        if (byte > 255 || end - p > 3) return 0;
        value |= static_cast<std::uint32_t>(byte) << (8 * part);
        p = end;
        if (part < 3) {
            if (*p != '.') return 0;
            ++p;
        }
    }
    // Text left over after the fourth number makes the whole address invalid, which gives 0.
    return *p == '\0' ? value : 0;
}

// The buffer holds 63 characters and a longer result is cut. The arguments go through C varargs,
// so their types must match the format exactly; that is why the callers cast to long.
template <typename... Args>
std::string format(const char* fmt, Args... args) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// Adds no sign: the bytes FF FE with width 2 give 0xFFFE. SetArgValue applies the sign later, when
// the kind of argument calls for it.
std::uint32_t readBigEndian(const std::uint8_t* p, std::uint16_t width) {
    std::uint32_t value = 0;
    for (std::uint16_t i = 0; i < width; ++i) value = (value << 8) | p[i];
    return value;
}

// Writes the low bytes of the value and drops what does not fit the width: 0x1234 with width 2
// becomes 12 34, with width 1 just 34.
void writeBigEndian(std::uint8_t* p, std::uint16_t width, std::uint32_t value) {
    for (std::uint16_t i = 0; i < width; ++i) {
        p[width - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// For these commands the channel and group stand in the packet's address and the payload is a
// block of data, so the argument walks must not touch it.
bool isAddressedDataCommand(std::uint16_t command) {
    return KDPCommandTables::isDataCommand(command) && KDPCommandTables::isAddressed(command);
}

}  // namespace

CKDPTextPacket::CKDPTextPacket() = default;
CKDPTextPacket::~CKDPTextPacket() = default;

// The table entry depends on the device type, so deviceType_ must be set before this call. On
// success the old arguments are replaced by the defaults; on failure the packet is marked invalid
// and the previous command and texts stay.
bool CKDPTextPacket::SetCommand(std::uint16_t command) {
    const KDPCommand* entry = KDPCommandTables::findCommand(command, deviceType_);
    if (command < 1 || entry == nullptr) {
        valid_ = false;
        return false;
    }
    command_ = command;
    argCount_ = std::min<int>(entry->argumentCount, kMaxArguments);
    fixedGroupFlag_ = entry->hasFixedGroup();
    fixedGroup_ = static_cast<std::uint8_t>(entry->fixedGroup);
    addressed_ = KDPCommandTables::isAddressed(command);
    group_ = fixedGroup_;
    for (int i = 0; i < kMaxArguments; ++i) {
        args_[static_cast<std::size_t>(i)].clear();
        // Stored directly and not through SetArgText, which would refuse a reserved argument and
        // would take the channel and group over from the defaults.
        if (i < argCount_) StoreText(i, Descriptor(i).defaultText);
    }
    valid_ = true;
    return true;
}

// An argument missing from the tables gets the shared empty descriptor, so callers can use the
// reference without a null test.
const KDPArgument& CKDPTextPacket::Descriptor(int index) const {
    const KDPArgument* argument = KDPCommandTables::findArgument(command_, index, deviceType_);
    return argument != nullptr ? *argument : KDPCommandTables::noArgument();
}

void CKDPTextPacket::StoreText(int index, std::string_view text) {
    // find gives npos when there is no terminator, and min turns that into the full length.
    // Fixed-width text fields from a payload thus lose their padding, and the length limit applies
    // to what is left.
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    args_[static_cast<std::size_t>(index)] = std::string(text.substr(0, kArgumentChars));
}

// The text is stored as given, without a check that it fits the kind. Set the group before a
// channel named by a letter: the channel is converted at once, and "A" means a number only in a
// group that uses letters.
bool CKDPTextPacket::SetArgText(int index, std::string_view text) {
    if (index < 0 || index >= argCount_) return false;
    ArgKind kind = Descriptor(index).kind;
    if (kind == ArgKind::Reserved) return false;
    StoreText(index, text);
    // Only the first two places can name the packet's own address. A group or channel further back
    // is an ordinary argument and leaves channel_ and group_ alone.
    if (index <= 1) {
        if (kind == ArgKind::Group) {
            group_ = static_cast<std::uint8_t>(GetArgValue(index));
        } else if (kind == ArgKind::Channel || kind == ArgKind::ChannelOrAll) {
            channel_ = static_cast<std::uint8_t>(GetArgValue(index));
        }
    }
    return true;
}

std::string CKDPTextPacket::GetArgText(int index) const {
    if (index < 0 || index >= argCount_) return {};
    return args_[static_cast<std::size_t>(index)];
}

// A group argument directly after the channel decides how that channel is read and written;
// otherwise the packet's own group does. An empty group text gives 0, which is no group of the
// table.
std::uint32_t CKDPTextPacket::GroupForChannel(int index) const {
    if (index + 1 < argCount_ && Descriptor(index + 1).kind == ArgKind::Group) {
        return GroupCode(args_[static_cast<std::size_t>(index + 1)].empty()
                             ? '\0'
                             : args_[static_cast<std::size_t>(index + 1)][0]);
    }
    return group_;
}

// Converts on each call from the stored text, so nothing has to be refreshed after a text changes.
// A text that does not parse and an index out of range both give 0, which cannot be told from a
// real zero.
std::uint32_t CKDPTextPacket::GetArgValue(int index) const {
    if (index < 0 || index >= argCount_) return 0;
    const std::string& text = args_[static_cast<std::size_t>(index)];
    char first = text.empty() ? '\0' : text[0];
    switch (Descriptor(index).kind) {
        case ArgKind::Signed:
        case ArgKind::Unsigned:
        case ArgKind::Toggle:
        case ArgKind::FilterType:
        case ArgKind::Text:
            return integerOf(text);
        case ArgKind::SignedHundredths:
        case ArgKind::UnsignedHundredths:
        case ArgKind::Frequency:
        case ArgKind::GainOrSlope:
        case ArgKind::Bandwidth:
            return hundredthsOf(text);
        case ArgKind::Hex:
            return hexOf(text);
        case ArgKind::Group:
            return GroupCode(first);
        case ArgKind::Channel:
        case ArgKind::ChannelOrAll: {
            // 255 stands for all channels; ChannelText writes it back as "*".
            if (first == '*') return 255;
            std::uint32_t group = GroupForChannel(index);
            // Microphones past the fourth and processing blocks are named by letters.
            if (group == group::kMic && first >= 'A') return static_cast<std::uint8_t>(first - 60);
            // Here the letters start at 1: 'A' gives 1 and 'C' gives 3.
            if (group == group::kProcessing && first >= 'A') {
                return static_cast<std::uint8_t>(first - 64);
            }
            return integerOf(text);
        }
        case ArgKind::FilterNumber:
            return first == '*' ? 255 : integerOf(text);
        case ArgKind::Position:
            return PositionCode(first);
        case ArgKind::IpAddress:
            return addressOf(text);
        case ArgKind::SignedByte:
            // An empty text stands for "no value", which is -128 as a signed byte. SetArgValue
            // turns that byte back into an empty text.
            return text.empty() ? 128 : integerOf(text);
        case ArgKind::Reserved:
        case ArgKind::AbsoluteRelative:
            return 0;
    }
    return 0;
}

// The inverse of GetArgValue: formats the number by its kind and stores the text. For a channel or
// group in the first two places the number is also kept in channel_ or group_.
bool CKDPTextPacket::SetArgValue(int index, std::uint32_t value) {
    if (index < 0 || index >= argCount_) return false;
    const KDPArgument& argument = Descriptor(index);
    std::uint16_t width = argument.width;
    // Payload values arrive without their sign, so it is restored from the argument's width. With
    // width 2, 0xFF38 becomes -200, which a hundredths argument shows as "-2.00".
    auto signedOf = [&](std::uint32_t v) -> std::int32_t {
        if (width == 1) return static_cast<std::int8_t>(v);
        if (width == 2) return static_cast<std::int16_t>(v);
        return static_cast<std::int32_t>(v);
    };
    // Cuts the value to what the field can carry, so that the text does not show more than
    // ToBinary would send.
    auto unsignedOf = [&](std::uint32_t v) -> std::uint32_t {
        if (width == 1) return v & 0xFF;
        if (width == 2) return v & 0xFFFF;
        return v;
    };
    std::string text;
    switch (argument.kind) {
        case ArgKind::Signed:
            text = format("%ld", static_cast<long>(signedOf(value)));
            break;
        case ArgKind::Unsigned:
            text = format("%lu", static_cast<unsigned long>(value));
            break;
        case ArgKind::Toggle:
        case ArgKind::FilterType:
            text = format("%ld", static_cast<long>(static_cast<std::int32_t>(value)));
            break;
        case ArgKind::SignedHundredths:
        case ArgKind::GainOrSlope:
            text = format("%2.2lf", signedOf(value) / 100.0);
            break;
        case ArgKind::UnsignedHundredths:
        case ArgKind::Frequency:
        case ArgKind::Bandwidth:
            text = format("%2.2lf", unsignedOf(value) / 100.0);
            break;
        case ArgKind::Hex:
            text = format("%8.8lX", static_cast<unsigned long>(value));
            break;
        case ArgKind::Group:
            text = std::string(1, GroupLetter(value));
            if (index <= 1) group_ = static_cast<std::uint8_t>(value);
            break;
        case ArgKind::Channel:
        case ArgKind::ChannelOrAll:
            // Uses the group known at this moment. When a channel stands before its group, the
            // text may still be in the wrong form, which FromBinary puts right after its walk.
            text = ChannelText(static_cast<std::uint8_t>(value), GroupForChannel(index));
            if (index <= 1) channel_ = static_cast<std::uint8_t>(value);
            break;
        case ArgKind::FilterNumber:
            text = value == 255 ? "*" : format("%d", static_cast<int>(value));
            break;
        case ArgKind::Position:
            text = std::string(1, PositionLetter(value));
            break;
        case ArgKind::IpAddress:
            text = format("%u.%u.%u.%u", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF,
                          value >> 24);
            break;
        case ArgKind::SignedByte: {
            auto byte = static_cast<std::int8_t>(value & 0xFF);
            text = byte == -128 ? "" : format("%d", static_cast<int>(byte));
            break;
        }
        case ArgKind::Text:
        case ArgKind::Reserved:
        case ArgKind::AbsoluteRelative:
            // These kinds have no number to format; a Text argument is set through SetArgText. The
            // stored text is left as it was.
            return false;
    }
    StoreText(index, text);
    return true;
}

// Counts the leading arguments that make up the address: one when just the channel is an argument,
// two when the group is one as well, none for commands without an address. An unknown command also
// gives 0.
int CKDPTextPacket::FirstValueArgument(std::uint16_t command, std::uint8_t deviceType) {
    const KDPCommand* entry = KDPCommandTables::findCommand(command, deviceType);
    if (entry == nullptr) return 0;
    if (entry->hasFixedGroup()) {
        // A few commands with a fixed group still carry their group as an argument.
        const KDPArgument* second = KDPCommandTables::findArgument(command, 1, deviceType);
        bool groupArgument =
            entry->argumentCount > 1 && second != nullptr && second->kind == ArgKind::Group;
        return groupArgument ? 2 : 1;
    }
    return KDPCommandTables::isAddressed(command) ? 2 : 0;
}

// These commands have one more argument between the address and the value, so their value stands
// one place later. The index is not checked against the argument count.
int CKDPTextPacket::GetValueIndex() const {
    int index = FirstValueArgument(command_, deviceType_);
    switch (command_) {
        case cmd::LABEL:
        case cmd::LVL:
        case cmd::LVLREPORT:
        case cmd::FILTER:
        case cmd::FILSEL:
            return index + 1;
        default:
            return index;
    }
}

// True when the group is not an argument but still takes a byte of the payload behind the channel.
// FromBinary and ToBinary must both leave room for that byte, or all later arguments shift by one.
bool CKDPTextPacket::SkipsGroupByte() const {
    return fixedGroupFlag_ && addressed_ && FirstValueArgument(command_, deviceType_) == 1;
}

// Reads the first toggle argument; -1 means that the command has none.
int CKDPTextPacket::GetToggle() const {
    for (int i = 0; i < argCount_; ++i) {
        if (Descriptor(i).kind == ArgKind::Toggle) {
            return static_cast<std::int32_t>(GetArgValue(i));
        }
    }
    return -1;
}

bool CKDPTextPacket::SetToggle(int value) {
    // -1 is the "no toggle" answer of GetToggle, so its result can be passed on to another packet
    // without a test.
    if (value == -1) return true;
    for (int i = 0; i < argCount_; ++i) {
        if (Descriptor(i).kind == ArgKind::Toggle) {
            return SetArgValue(i, static_cast<std::uint32_t>(value));
        }
    }
    return false;
}

// Finds where an argument's bytes lie in the payload without needing a packet. It gives false for
// an unknown command, for block data, and for an argument that has no bytes; the field is then
// left untouched.
bool CKDPTextPacket::ArgumentField(std::uint16_t command, std::uint8_t deviceType, int index,
                                   Field* field) {
    const KDPCommand* entry = KDPCommandTables::findCommand(command, deviceType);
    if (entry == nullptr || command < 1 || index < 0 || isAddressedDataCommand(command)) {
        return false;
    }
    const int count = std::min<int>(entry->argumentCount, kMaxArguments);
    // The same walk as FromBinary and ToBinary.
    const bool skipGroupByte = entry->hasFixedGroup() && KDPCommandTables::isAddressed(command) &&
                               FirstValueArgument(command, deviceType) == 1;
    std::size_t position = 0;
    for (int i = 0; i < count && i <= index; ++i) {
        // The hidden group byte counts before argument 1. After a channel one byte wide, argument
        // 1 therefore starts at offset 2.
        if (i == 1 && skipGroupByte) ++position;
        const KDPArgument* argument = KDPCommandTables::findArgument(command, i, deviceType);
        if (argument == nullptr) argument = &KDPCommandTables::noArgument();
        // This kind lives in the packet's flags and ends the walk, so neither it nor an argument
        // behind it has a place in the payload.
        if (argument->kind == ArgKind::AbsoluteRelative) return false;
        if (i == index) {
            if (argument->width == 0) return false;
            *field = {position, argument->width, argument->kind};
            return true;
        }
        position += argument->width;
    }
    return false;
}

// False means an unknown command, a payload too short for its arguments or a width that is no
// number. Arguments decoded before the failure keep their new texts.
bool CKDPTextPacket::FromBinary(const CKDPBinPacket& packet) {
    // The device type must be taken over before SetCommand, which picks the table entry by it.
    deviceType_ = packet.GetDeviceType();
    deviceId_ = packet.GetDeviceId();
    if (!SetCommand(packet.GetCommand())) return false;

    if (isAddressedDataCommand(command_)) {
        // A block's address lives in the packet; its bytes are no arguments.
        channel_ = packet.GetChannel();
        group_ = static_cast<std::uint8_t>(packet.GetGroup());
        return true;
    }

    std::array<std::uint8_t, kPayloadBytes> payload{};
    std::size_t length = packet.GetPayload(payload.data(), payload.size());
    bool skipGroupByte = SkipsGroupByte();
    std::size_t position = 0;
    for (int i = 0; i < argCount_; ++i) {
        if (i == 1 && skipGroupByte) ++position;
        const KDPArgument& argument = Descriptor(i);
        // The mode comes from a flag bit and uses no payload byte. Nothing behind it is read, so
        // later arguments keep their defaults.
        if (argument.kind == ArgKind::AbsoluteRelative) {
            StoreText(i, (packet.GetFlags() & kKdpFlagAbsolute) != 0 ? "A" : "R");
            break;
        }
        std::uint16_t width = argument.width;
        if (width == 0) continue;
        if (position + width > length) return false;
        const std::uint8_t* bytes = payload.data() + position;
        position += width;
        // The bytes have been stepped over already, so the next argument is found in the right
        // place while this one keeps its default.
        if (argument.kind == ArgKind::Reserved) continue;
        if (argument.kind == ArgKind::Text) {
            const char* chars = reinterpret_cast<const char*>(bytes);
            StoreText(i, std::string_view(chars, width));
            continue;
        }
        if (width != 1 && width != 2 && width != 4) return false;
        SetArgValue(i, readBigEndian(bytes, width));
    }
    // Channels read before their group was known are written again in that group.
    for (int i = 0; i < argCount_; ++i) {
        ArgKind kind = Descriptor(i).kind;
        if (kind == ArgKind::Channel || kind == ArgKind::ChannelOrAll) {
            // A channel 1 read while its group text was still empty was written as "1". Once the
            // group is known to be processing, the value still reads as 1 and is written again as
            // "A".
            std::uint32_t value = GetArgValue(i);
            StoreText(i, ChannelText(static_cast<std::uint8_t>(value), GroupForChannel(i)));
        }
    }
    return true;
}

// Fills the target from the stored texts. Its device type, device id and perhaps its command may
// have changed already when this returns false.
bool CKDPTextPacket::ToBinary(CKDPBinPacket& target) const {
    if (!valid_) return false;
    target.SetDeviceType(deviceType_);
    target.SetDeviceId(deviceId_);
    if (!target.SetCommand(command_)) return false;

    if (isAddressedDataCommand(command_)) {
        // The target's own value is handed back to it, so only the channel and group of the
        // address change and the data block is not touched.
        target.SetAddress(channel_, group_, target.GetValue());
        return true;
    }

    // Starts out as zeros, which is what reserved fields and the rest of a short text are sent as.
    std::array<std::uint8_t, kPayloadBytes> payload{};
    bool skipGroupByte = SkipsGroupByte();
    std::size_t position = 0;
    for (int i = 0; i < argCount_; ++i) {
        if (i == 1 && skipGroupByte) {
            if (position >= payload.size()) return false;
            payload[position++] = fixedGroup_;
        }
        const KDPArgument& argument = Descriptor(i);
        const std::string& text = args_[static_cast<std::size_t>(i)];
        if (argument.kind == ArgKind::AbsoluteRelative) {
            // Only a single "R" or "r" means relative. An empty or any other text counts as
            // absolute.
            bool relative =
                text.size() == 1 && std::toupper(static_cast<unsigned char>(text[0])) == 'R';
            if (relative) {
                target.ClearFlags(kKdpFlagAbsolute);
            } else {
                target.SetFlags(kKdpFlagAbsolute);
            }
            break;
        }
        std::uint16_t width = argument.width;
        if (width == 0) continue;
        if (position + width > payload.size()) return false;
        std::uint8_t* bytes = payload.data() + position;
        position += width;
        if (argument.kind == ArgKind::Reserved) continue;
        if (argument.kind == ArgKind::Text) {
            // A text as long as the field fills it without a terminator; StoreText copes with that
            // on the way back, since it is given the width.
            std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), width));
            continue;
        }
        if (width != 1 && width != 2 && width != 4) return false;
        writeBigEndian(bytes, width, GetArgValue(i));
    }
    // A channel-only command still carries its fixed group in the address word.
    if (skipGroupByte && argCount_ == 1 && position == 1) payload[position++] = fixedGroup_;
    // A data command is sent with exactly the bytes written above. Other commands are sent as
    // whole words of four bytes, as many as the target states, so places that no argument filled
    // go out as zeros.
    if (target.IsDataCommand()) {
        target.SetPayload(payload.data(), position);
    } else {
        target.SetPayload(payload.data(), static_cast<std::size_t>(target.GetArgCount()) * 4);
    }
    return true;
}

// Builds the line anew on each call and returns a reference to the member, so a caller who needs
// the text beyond the next call must copy it. It is empty for an invalid packet or a command at or
// above the limit.
const std::string& CKDPTextPacket::GetLine() {
    line_.clear();
    if (!valid_ || command_ >= kKdpCommandLimit) return line_;
    const KDPCommand* entry = KDPCommandTables::findCommand(command_, deviceType_);
    std::string line;
    line.reserve(kLineChars + 1);
    line.push_back('#');
    // The type comes before the id: type 255 and id 254 give "#*. " ahead of the command's name.
    line.push_back(DeviceChar(deviceType_));
    line.push_back(DeviceChar(deviceId_));
    line.push_back(' ');
    line.append(entry != nullptr ? entry->name : "");
    // This command shows just its channel and group; its data has no text form here.
    if (command_ == cmd::PUTGET) {
        line.push_back(' ');
        line.append(ChannelText(channel_, group_));
        line.push_back(' ');
        line.push_back(GroupLetter(group_));
        line.resize(std::min(line.size(), kLineChars));
        line_ = std::move(line);
        return line_;
    }
    // The numbers in channel_ and group_ win over the stored texts, which are rewritten to match.
    // This is why the method is not const. ChannelOrAll arguments keep their own text.
    for (int i = 0; i < std::min(argCount_, 2); ++i) {
        ArgKind kind = Descriptor(i).kind;
        if (kind == ArgKind::Group) {
            StoreText(i, std::string(1, GroupLetter(group_)));
        } else if (kind == ArgKind::Channel) {
            StoreText(i, ChannelText(channel_, group_));
        }
    }
    for (int i = 0; i < argCount_; ++i) {
        const std::string& text = args_[static_cast<std::size_t>(i)];
        // An argument is added whole or not at all; the 1 is for the blank before it. Stopping at
        // the first that does not fit, instead of skipping it, keeps the later ones from moving
        // into its place.
        if (line.size() + 1 + text.size() > kLineChars) break;
        line.push_back(' ');
        line.append(text);
    }
    line_ = std::move(line);
    return line_;
}

char CKDPTextPacket::GroupLetter(std::uint32_t group) {
    return letterOf(kGroupLetters, group);
}
std::uint8_t CKDPTextPacket::GroupCode(char letter) {
    return codeOf(kGroupLetters, letter);
}

char CKDPTextPacket::PositionLetter(std::uint32_t position) {
    return letterOf(kPositionLetters, position);
}

std::uint8_t CKDPTextPacket::PositionCode(char letter) {
    return codeOf(kPositionLetters, letter);
}

// 0 to 9 become digits and 10 to 25 the letters 'A' to 'P'. 254 and 255 have signs of their own,
// and other values give '?'.
char CKDPTextPacket::DeviceChar(std::uint8_t value) {
    if (value == 254) return '.';
    if (value == 255) return '*';
    if (value <= 9) return static_cast<char>('0' + value);
    if (value <= 25) return static_cast<char>('A' + value - 10);
    return '?';
}

// Only processing blocks are written as letters, 1 as "A". Microphones are written as numbers even
// where GetArgValue also accepts a letter: 5 becomes "5", which reads back as 5.
std::string CKDPTextPacket::ChannelText(std::uint8_t channel, std::uint32_t group) {
    if (channel == 255) return "*";
    if (group == group::kProcessing) return std::string(1, static_cast<char>(channel + 64));
    return std::to_string(channel);
}

}  // namespace kdp
