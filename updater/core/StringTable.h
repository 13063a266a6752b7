#pragma once

#include <cstdint>
#include <span>

#include "platform/text/UString.h"

namespace updater {

// One text of a string table: its number, its language and its characters.
struct StringEntry {
    std::uint32_t id;
    std::uint16_t language;
    const char16_t* text;
};

inline constexpr std::uint16_t kLanguageEnglishUs = 0x0409;

// A string table looked up the way the updater's texts always were: only entries
// in US English count, and an empty entry is no entry.
class StringTable {
  public:
    explicit StringTable(std::span<const StringEntry> entries) : entries_(entries) {}

    // The text of `id`; empty when there is none.
    platform::UString Load(std::uint32_t id) const;

  private:
    std::span<const StringEntry> entries_;
};

}  // namespace updater
