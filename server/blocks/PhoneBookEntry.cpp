/*
 * Turns a phone-book entry into its fixed byte form and back, checks raw bytes and orders names.
 * Write and Read share the offsets below, so both follow one layout. Read checks nothing itself;
 * IsValidPhoneBookEntry is the test for raw bytes.
 */
#include "server/blocks/PhoneBookEntry.h"

#include <algorithm>
#include <cstring>

#include "server/model/records/ValueRules.h"

namespace {

constexpr std::size_t kNameOffset = 1;
constexpr std::size_t kNameField = kPhoneBookNameChars + 1;
// 1 + 17 puts the number at 18, and its 45 bytes end at 63, the size of the entry.
constexpr std::size_t kNumberOffset = kNameOffset + kNameField;
constexpr std::size_t kNumberField = kPhoneBookNumberChars + 1;

std::string ReadField(const std::uint8_t* at, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(at);
    return std::string(text, strnlen(text, size));
}

void WriteField(std::uint8_t* at, std::size_t size, const std::string& text) {
    // Clearing first gives the padding and, with at most size - 1 bytes copied, the closing zero.
    std::memset(at, 0, size);
    std::memcpy(at, text.data(), std::min(text.size(), size - 1));
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

void PhoneBookEntry::Write(std::uint8_t* out) const {
    out[0] = slot;
    WriteField(out + kNameOffset, kNameField, name);
    WriteField(out + kNumberOffset, kNumberField, number);
}

PhoneBookEntry PhoneBookEntry::Read(const std::uint8_t* entry) {
    PhoneBookEntry result;
    result.slot = entry[0];
    result.name = ReadField(entry + kNameOffset, kNameField);
    result.number = ReadField(entry + kNumberOffset, kNumberField);
    return result;
}

bool IsValidPhoneBookEntry(const std::uint8_t* entry) {
    if (entry == nullptr || entry[0] > kPhoneBookLastSlot) return false;
    const char* name = reinterpret_cast<const char*>(entry + kNameOffset);
    const char* number = reinterpret_cast<const char*>(entry + kNumberOffset);
    if (strnlen(name, kNameField) == kNameField) return false;
    // A length equal to the field size means no terminator; testing that first keeps
    // IsValidDialString, which gets no size, inside the field.
    const std::size_t length = strnlen(number, kNumberField);
    return length > 0 && length < kNumberField && IsValidDialString(number);
}

int ComparePhoneBookNames(const std::string& a, const std::string& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Unsigned bytes put values above 127 after ASCII whether char is signed or not.
        const auto x = static_cast<unsigned char>(Lower(a[i]));
        const auto y = static_cast<unsigned char>(Lower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    // With a shared beginning the shorter name comes first: "Ann" before "anna".
    return a.size() < b.size() ? -1 : 1;
}
