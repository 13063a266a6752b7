/*
 * Scans the entries in order and returns the first usable match, so of two entries with one number
 * the earlier wins.
 */
#include "updater/core/StringTable.h"

namespace updater {

platform::UString StringTable::Load(std::uint32_t id) const {
    for (const StringEntry& entry : entries_) {
        if (entry.id == id && entry.language == kLanguageEnglishUs && entry.text != nullptr &&
            entry.text[0] != u'\0') {
            return platform::UString(entry.text);
        }
    }
    return platform::UString();
}

}  // namespace updater
