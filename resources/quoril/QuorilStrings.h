#pragma once

#include <span>
#include <string_view>

namespace quoril {

struct StringEntry {
    unsigned id;
    std::string_view text;
};

// The string table the library exports. A test library links another table to
// exercise other masks and texts.
std::span<const StringEntry> serverStrings();
std::span<const StringEntry> programStrings();

}  // namespace quoril
