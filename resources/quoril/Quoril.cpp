#include "resources/quoril/Quoril.h"

#include <algorithm>
#include <cstring>

#include "resources/quoril/QuorilStrings.h"

extern "C" int QuorilLoadString(int table, unsigned id, char* buffer, int size) {
    std::span<const quoril::StringEntry> strings;
    if (table == QuorilServerTable) {
        strings = quoril::serverStrings();
    } else if (table == QuorilProgramTable) {
        strings = quoril::programStrings();
    } else {
        return -1;
    }
    auto entry = std::find_if(strings.begin(), strings.end(),
                              [id](const quoril::StringEntry& e) { return e.id == id; });
    if (entry == strings.end()) return -1;
    if (buffer && size > 0) {
        std::size_t n = std::min(entry->text.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, entry->text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int>(entry->text.size());
}
