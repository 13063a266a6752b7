#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One entry of a unit's phone book, the same 63 bytes in memory, in documents and on
// the wire: the speed-dial slot (0 none, 1-20), the name (16 characters) and the number
// (44 dial characters), each text zero-terminated and zero-padded.
inline constexpr std::size_t kPhoneBookEntrySize = 63;
inline constexpr std::size_t kPhoneBookEntries = 20;
inline constexpr std::size_t kPhoneBookNameChars = 16;
inline constexpr std::size_t kPhoneBookNumberChars = 44;
inline constexpr int kPhoneBookLastSlot = 20;

struct PhoneBookEntry {
    std::uint8_t slot = 0;
    std::string name;
    std::string number;

    // The entry's bytes; texts are cut to their fields.
    void Write(std::uint8_t* out) const;
    // Texts read up to their terminator or their field's end.
    static PhoneBookEntry Read(const std::uint8_t* entry);
};

// The slot is at most 20, both texts end inside their fields, and the number is a
// dial text that is not empty.
bool IsValidPhoneBookEntry(const std::uint8_t* entry);

// Names compare without regard to the case of ASCII letters.
int ComparePhoneBookNames(const std::string& a, const std::string& b);
