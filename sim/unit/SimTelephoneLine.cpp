/*
 * Plays a telephone line whose state lives in the unit's own pages, so ordinary reads show it.
 * attach() installs a set hook: phone book commands edit the phone book block, and other frames go
 * to onSet(), which changes the hook state and last number in the telephone page and queues frames
 * for a redial. What is kept outside the pages is newCall_, guarded by mutex_, which decides
 * whether dialled digits replace the last number or extend it.
 */
#include "sim/unit/SimTelephoneLine.h"

#include <algorithm>

#include "server/core/kdp/KDPCommandIds.h"
#include "sim/unit/SimUnit.h"

namespace sim {

namespace {

bool isDialCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '#' || c == '*' || c == ',';
}

}  // namespace

std::optional<SimTelephoneLine::Entry> SimTelephoneLine::parseEntry(const std::string& text) {
    // Splits at the last '=', so a name may contain one: "A=B=123" gives the name "A=B" and the
    // number "123".
    const auto equals = text.rfind('=');
    if (equals == std::string::npos) return std::nullopt;
    Entry entry{text.substr(0, equals), text.substr(equals + 1)};
    if (entry.name.empty() || entry.name.size() > kNameChars) return std::nullopt;
    if (entry.number.empty() || entry.number.size() > kDialChars ||
        !std::all_of(entry.number.begin(), entry.number.end(), isDialCharacter))
        return std::nullopt;
    return entry;
}

Bytes SimTelephoneLine::phoneBookPage(const std::vector<Entry>& entries) {
    if (entries.empty()) return Bytes(4, 0);
    Bytes page;
    // Entries after the twentieth are left out.
    for (std::size_t i = 0; i < entries.size() && i < kMaxEntries; ++i) {
        // Byte 0 is the speed dial, left at zero here; the name starts at byte 1 and the number at
        // 18, which with their closing zeros makes 1 + 17 + 45 = 63. The copies do not limit
        // lengths, so entries must already meet the limits parseEntry() enforces.
        Bytes entry(kEntrySize, 0);
        std::copy(entries[i].name.begin(), entries[i].name.end(), entry.begin() + 1);
        std::copy(entries[i].number.begin(), entries[i].number.end(),
                  entry.begin() + 1 + kNameChars + 1);
        page.insert(page.end(), entry.begin(), entry.end());
    }
    return page;
}

Bytes SimTelephoneLine::withEntry(const Bytes& page, std::uint8_t speedDial,
                                  const std::string& name, const std::string& number) {
    // Removing the name first makes this a replacement, and the entry moves to the end. In a full
    // book of 20 that holds the name, 19 remain and the new one fits.
    Bytes result = withoutEntry(page, name);
    const std::size_t count = result.size() / kEntrySize;
    if (count >= kMaxEntries || name.empty()) return result.empty() ? Bytes(4, 0) : result;
    Bytes entry(kEntrySize, 0);
    entry[0] = speedDial;
    // Longer texts are cut to their field, so a 50-digit number keeps its first 44 digits and the
    // zero after them stays.
    std::copy_n(name.begin(), std::min(name.size(), kNameChars), entry.begin() + 1);
    std::copy_n(number.begin(), std::min(number.size(), kDialChars),
                entry.begin() + 1 + kNameChars + 1);
    result.insert(result.end(), entry.begin(), entry.end());
    return result;
}

Bytes SimTelephoneLine::withoutEntry(const Bytes& page, const std::string& name) {
    Bytes result;
    // Steps through whole entries, so the four-byte page of an empty book has none to look at.
    for (std::size_t at = 0; at + kEntrySize <= page.size(); at += kEntrySize) {
        const auto begin = page.begin() + static_cast<long>(at) + 1;
        // The name ends at its first zero or after 16 characters. The comparison is exact, case
        // included, and drops each entry that matches.
        const std::string entryName(begin,
                                    std::find(begin, begin + static_cast<long>(kNameChars), 0));
        if (entryName == name) continue;
        result.insert(result.end(), page.begin() + static_cast<long>(at),
                      page.begin() + static_cast<long>(at + kEntrySize));
    }
    return result.empty() ? Bytes(4, 0) : result;
}

std::string SimTelephoneLine::packedText(const SimFrame& frame, std::size_t first,
                                         std::size_t chars) {
    std::string text;
    for (std::size_t i = 0; i < chars; ++i) {
        // Character 5, for example, comes from word first + 1, shifted right by 16, which is that
        // word's second byte.
        const std::uint32_t word = frame.word(first + i / 4);
        const char c = static_cast<char>((word >> (24 - 8 * (i % 4))) & 0xFF);
        if (c == 0) break;
        text += c;
    }
    return text;
}

void SimTelephoneLine::onPhoneBook(const SimFrame& frame, Bytes& phoneBook) {
    if (frame.command == kdp::cmd::PHONEBOOKADD) {
        // Speed dial, then the number in words 1-11 and the name in words 12-15.
        phoneBook = withEntry(phoneBook, static_cast<std::uint8_t>(frame.word(0) & 0xFF),
                              packedText(frame, 12, kNameChars), packedText(frame, 1, kDialChars));
    } else if (frame.command == kdp::cmd::PHONEBOOKDEL) {
        phoneBook = withoutEntry(phoneBook, packedText(frame, 0, kNameChars));
    }
}

void SimTelephoneLine::attach(SimUnit& unit, const std::vector<Entry>& entries) {
    // Shared because the hook keeps the line alive after attach() returns, and a line holds a
    // mutex and so cannot be copied into the hook.
    auto line = std::make_shared<SimTelephoneLine>();
    const std::uint8_t deviceType = unit.deviceType();
    const std::uint8_t deviceId = unit.config().deviceId;
    // The hooks live in the unit, so the unit outlives every call of this one.
    SimUnit* owner = &unit;
    unit.addSetHook([line, deviceType, deviceId, owner](const SimFrame& frame, Bytes& page,
                                                        std::vector<Bytes>& replies) {
        if (frame.command == kdp::cmd::PHONEBOOKADD || frame.command == kdp::cmd::PHONEBOOKDEL) {
            // The hook is handed the page the frame addresses, so the phone book block is fetched
            // from the unit instead.
            onPhoneBook(frame, owner->blockInSetHook(0, kGroupPhoneBook));
            return;
        }
        line->onSet(deviceType, deviceId, frame, page, replies);
    });
    // With no entries, the phone book block stays as it was.
    if (!entries.empty()) unit.setBlock(0, kGroupPhoneBook, phoneBookPage(entries));
}

std::string SimTelephoneLine::lastNumber(const Bytes& page) {
    // The field needs 45 + 44 + 1 = 90 bytes; a shorter page reads as having no last number.
    if (page.size() < kLastNumberAt + kDialChars + 1) return {};
    const auto begin = page.begin() + static_cast<long>(kLastNumberAt);
    return std::string(begin, std::find(begin, begin + static_cast<long>(kDialChars), 0));
}

void SimTelephoneLine::setLastNumber(Bytes& page, const std::string& number) {
    if (page.size() < kLastNumberAt + kDialChars + 1) return;
    // Cleared first, or "911" written over "5551234" would read back as "9111234".
    std::fill_n(page.begin() + static_cast<long>(kLastNumberAt), kDialChars + 1, 0);
    std::copy_n(number.begin(), std::min(number.size(), kDialChars),
                page.begin() + static_cast<long>(kLastNumberAt));
}

std::string SimTelephoneLine::dialText(const SimFrame& frame) {
    std::string text;
    // The text starts after word 0, which holds channel, group and value, and runs to the first
    // zero or the end of the body.
    for (std::size_t at = 4; at < frame.body.size() && frame.body[at] != 0; ++at)
        text += static_cast<char>(frame.body[at]);
    return text;
}

SimFrame SimTelephoneLine::lineFrame(std::uint8_t deviceType, std::uint8_t deviceId,
                                     std::uint16_t command, std::uint16_t value) {
    SimFrame frame;
    frame.deviceType = deviceType;
    frame.deviceId = deviceId;
    frame.command = command;
    // Channel in the top byte, group in the next, value in the low half: TE with value 1 gives
    // 0x01110001.
    frame.setWord(0,
                  (std::uint32_t{kChannel} << 24) | (std::uint32_t{kGroupTelcoRx} << 16) | value);
    return frame;
}

void SimTelephoneLine::onSet(std::uint8_t deviceType, std::uint8_t deviceId, const SimFrame& frame,
                             Bytes& page, std::vector<Bytes>& replies) {
    // The hook also sees sets meant for other channels and groups; those leave the line alone.
    if (frame.channel() != kChannel || frame.group() != kGroupTelcoRx) return;
    if (page.size() <= kOffHookAt) return;
    std::lock_guard lock(mutex_);
    switch (frame.command) {
        case kdp::cmd::TE: {
            const std::uint16_t value = frame.value();
            // Value 2 toggles the line, 0 puts it on hook, and other values take it off hook.
            const bool offHook = value == 2 ? page[kOffHookAt] == 0 : value != 0;
            // A call starts when the line goes off hook; its digits make the last number.
            if (offHook && page[kOffHookAt] == 0) newCall_ = true;
            page[kOffHookAt] = offHook ? 1 : 0;
            break;
        }
        case kdp::cmd::DIAL: {
            const std::string digits = dialText(frame);
            if (digits.empty()) break;
            // The first digits of a call replace the last number and later ones extend it: "555"
            // and then "12" leave "55512". setLastNumber() cuts the result at 44 characters.
            setLastNumber(page, newCall_ ? digits : lastNumber(page) + digits);
            newCall_ = false;
            break;
        }
        case kdp::cmd::REDIAL: {
            const std::string number = lastNumber(page);
            // TE is reported just when the line was on hook; a redial on an open line sends DIAL
            // alone.
            if (page[kOffHookAt] == 0) {
                page[kOffHookAt] = 1;
                replies.push_back(lineFrame(deviceType, deviceId, kdp::cmd::TE, 1).encode());
            }
            // With nothing to redial, the line still stays off hook.
            if (number.empty()) break;
            SimFrame dial = lineFrame(deviceType, deviceId, kdp::cmd::DIAL, 0);
            // 44 + 4 - 0 = 48 bytes: whole words, with at least one zero after the longest number.
            Bytes text(kDialChars + 4 - (kDialChars % 4), 0);
            std::copy(number.begin(), number.end(), text.begin());
            dial.body.insert(dial.body.end(), text.begin(), text.end());
            replies.push_back(dial.encode());
            // Digits dialled after a redial belong to the same call: "5" after redialling "911"
            // makes the last number "9115".
            newCall_ = false;
            break;
        }
        default:
            break;
    }
}

}  // namespace sim
