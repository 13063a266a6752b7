/*
 * Serves texts and drawings by number through plain C functions. Each one picks a table, searches
 * it for the id and copies out as much as fits. They share one convention: the full length comes
 * back even when the copy was cut, and -1 means there is no such entry.
 */
#include "resources/quoril/Quoril.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "resources/quoril/QuorilDrawings.h"
#include "resources/quoril/QuorilStrings.h"

namespace {

// Copies `text` terminated and cut to fit; returns its full length.
int copyOut(std::string_view text, char* buffer, int size) {
    // Without a buffer or a positive size only the length is given. One byte is kept for the
    // terminator: with a size of 8, a text of 23 bytes is cut to 7.
    if (buffer && size > 0) {
        std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int>(text.size());
}

// Searches from the front, so the first of two equal ids would win. The result points into the
// table itself and is null when nothing matches.
template <typename Entry>
const Entry* findEntry(std::span<const Entry> entries, unsigned id) {
    auto entry =
        std::find_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
    return entry == entries.end() ? nullptr : &*entry;
}

}  // namespace

extern "C" int QuorilLoadString(int table, unsigned id, char* buffer, int size) {
    std::span<const quoril::StringEntry> strings;
    if (table == QuorilServerTable) {
        strings = quoril::serverStrings();
    } else if (table == QuorilProgramTable) {
        strings = quoril::programStrings();
    } else {
        // An unknown table gives the same answer as an unknown id.
        return -1;
    }
    const quoril::StringEntry* entry = findEntry(strings, id);
    return entry ? copyOut(entry->text, buffer, size) : -1;
}

extern "C" int QuorilLoadPicture(unsigned id, char* buffer, int size) {
    const quoril::DrawingEntry* entry = findEntry(quoril::programPictures(), id);
    return entry ? copyOut(entry->svg, buffer, size) : -1;
}

extern "C" int QuorilLoadMovie(unsigned id, char* buffer, int size) {
    const quoril::DrawingEntry* entry = findEntry(quoril::programMovies(), id);
    return entry ? copyOut(entry->svg, buffer, size) : -1;
}
