/*
 * Makes a new name for a row that could not be stored because its key was taken. Lengths are
 * counted in UTF-8 characters, so a cut never splits one. The handler writes the new name into the
 * cursor and asks for a retry, which may fail and bring it back with the longer name.
 */
#include "program/data/DuplicateRename.h"

namespace data {
namespace {

// Bytes of the form 10xxxxxx continue a character; any other byte starts one.
bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::size_t Utf8Length(const std::string& text) {
    std::size_t characters = 0;
    for (const char c : text) {
        if (!continuation(c)) ++characters;
    }
    return characters;
}

std::string Utf8Left(const std::string& text, std::size_t characters) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (continuation(text[i])) continue;
        // This byte starts the first character too many, so the text ends before it. For "aéb" and
        // 2 characters, 'b' at byte 3 ends the copy after "aé".
        if (seen++ == characters) return text.substr(0, i);
    }
    return text;
}

// The suffix takes 10 characters. With size 32, a name of 30 keeps its first 22 and comes to 32 in
// all; a size of 10 or less leaves the suffix alone.
std::string DuplicateName(const std::string& name, int size) {
    const std::size_t suffix = Utf8Length(kDuplicateSuffix);
    const std::size_t room = size > 0 ? static_cast<std::size_t>(size) : 0;
    if (Utf8Length(name) + suffix <= room) return name + kDuplicateSuffix;
    return Utf8Left(name, room > suffix ? room - suffix : 0) + kDuplicateSuffix;
}

TableCursor::PostErrorHandler DuplicateRenameHandler(std::string nameColumn) {
    return [nameColumn = std::move(nameColumn)](TableCursor& cursor, const DatabaseError&) {
        const ColumnDef* column = cursor.schema().column(nameColumn);
        if (!column) return TableCursor::PostErrorAction::Fail;
        const std::string name = cursor.field(nameColumn).asText();
        const std::string renamed = DuplicateName(name, column->size);
        // Ends the retries. At size 32, "Mic" grows to 13, 23 and then 32 characters; the next cut
        // to 22 plus the suffix gives the same name again.
        if (renamed == name) return TableCursor::PostErrorAction::Fail;
        cursor.setField(nameColumn, FieldValue(renamed));
        return TableCursor::PostErrorAction::Retry;
    };
}

}  // namespace data
