#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/unit/SimFrame.h"

namespace sim {

class SimUnit;

// The telephone line of a Q45 or Q47: TE takes it off hook and puts it back, DIAL
// dials on it and the digits of the call become its last number (the telephone page
// holds both, so a later read reports them), REDIAL takes the line off hook and dials
// the last number again, reporting TE and DIAL as the unit does. The phone book the
// unit holds is given when it starts; PHONEBOOKADD and PHONEBOOKDEL change it, so a
// later read reports it as changed.
class SimTelephoneLine {
  public:
    static constexpr std::uint8_t kChannel = 1;
    static constexpr std::uint8_t kGroupTelcoRx = 17;
    static constexpr std::uint8_t kGroupPhoneBook = 13;
    static constexpr std::size_t kOffHookAt = 44;
    static constexpr std::size_t kLastNumberAt = 45;
    static constexpr std::size_t kDialChars = 44;
    static constexpr std::size_t kNameChars = 16;
    static constexpr std::size_t kEntrySize = 63;
    static constexpr std::size_t kMaxEntries = 20;

    struct Entry {
        std::string name;
        std::string number;
        bool operator==(const Entry&) const = default;
    };

    // "Name=Number": a name of at most 16 characters and a number of 1 to 44 of the
    // dial characters 0-9, "#", "*" and ",".
    static std::optional<Entry> parseEntry(const std::string& text);
    // The phone book page as the unit sends it: 63 bytes an entry (speed dial, the name
    // in 17 bytes, the number in 45), or four zero bytes for none.
    static Bytes phoneBookPage(const std::vector<Entry>& entries);
    // The page with an entry added (one of that name replaced; nothing when the book is
    // full) or the entries of that name removed.
    static Bytes withEntry(const Bytes& page, std::uint8_t speedDial, const std::string& name,
                           const std::string& number);
    static Bytes withoutEntry(const Bytes& page, const std::string& name);

    // Gives `unit` (whose telephone page is loaded) its line and, when there are entries,
    // their phone book.
    static void attach(SimUnit& unit, const std::vector<Entry>& entries);

    // What a set of `frame` does to the line; `page` is the telephone page.
    void onSet(std::uint8_t deviceType, std::uint8_t deviceId, const SimFrame& frame, Bytes& page,
               std::vector<Bytes>& replies);

  private:
    // What PHONEBOOKADD and PHONEBOOKDEL do to the phone book page.
    static void onPhoneBook(const SimFrame& frame, Bytes& phoneBook);
    // `chars` characters packed four to a word from word `first`, the first character
    // in the high byte, up to the first zero.
    static std::string packedText(const SimFrame& frame, std::size_t first, std::size_t chars);
    static std::string lastNumber(const Bytes& page);
    static void setLastNumber(Bytes& page, const std::string& number);
    static std::string dialText(const SimFrame& frame);
    static SimFrame lineFrame(std::uint8_t deviceType, std::uint8_t deviceId, std::uint16_t command,
                              std::uint16_t value);

    std::mutex mutex_;
    bool newCall_ = true;
};

}  // namespace sim
