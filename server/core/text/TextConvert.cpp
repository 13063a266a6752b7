/*
 * Converts between UTF-16 and Windows-1252 text, and cuts texts to a byte or character limit.
 * Going to 8 bits, the input is shortened before it is encoded, so the limits count UTF-16 units.
 */
#include "server/core/text/TextConvert.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/text/Cp1252.h"

bool isUnitText(platform::UStringView text) {
    return platform::holdsCp1252(text) && text.find(u'\0') == platform::UStringView::npos;
}

bool comTextToChars(platform::UStringView text, char* dest, std::size_t n) {
    if (text.size() > kMaxComTextLength || dest == nullptr) return false;
    // The cut to n leaves the last of dest's n + 1 bytes for the terminator.
    const std::string bytes = platform::encodeCp1252(text.substr(0, std::min(n, text.size())));
    std::memcpy(dest, bytes.data(), bytes.size());
    dest[bytes.size()] = '\0';
    return true;
}

bool comTextToField(platform::UStringView text, char* field, std::size_t n) {
    if (field == nullptr || n == 0) return false;
    const std::string bytes = platform::encodeCp1252(text.substr(0, std::min(n - 1, text.size())));
    // The new text ends at its first zero, as the field's reader sees it.
    const std::size_t length = ::strnlen(bytes.c_str(), bytes.size());
    // Compared before the copy below overwrites the old text. Lengths are checked first, so memcmp
    // runs only over text both sides have.
    const bool changed =
        ::strnlen(field, n) != length || std::memcmp(field, bytes.data(), length) != 0;
    std::memcpy(field, bytes.data(), length);
    // Clears what a longer old text left behind: "AB" over "WXYZ" in an 8-byte field leaves "AB"
    // and six zeros.
    std::memset(field + length, 0, n - length);
    return changed;
}

platform::UString charsToComText(const char* text, int count) {
    if (text == nullptr) return {};
    const std::size_t length = count < 0 ? std::strlen(text) : static_cast<std::size_t>(count);
    return platform::decodeCp1252(std::string_view(text, length));
}

platform::UString field16ToComText(const char* field) {
    if (field == nullptr) return {};
    return platform::decodeCp1252(std::string_view(field, ::strnlen(field, 16)));
}

std::string cutToBytes(std::string_view text, std::size_t bytes) {
    return std::string(text.substr(0, std::min(text.size(), bytes)));
}

std::string cutToCharacters(std::string_view utf8, std::size_t maxChars) {
    std::size_t chars = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // Continuation bytes belong to the character before them.
        if ((static_cast<unsigned char>(utf8[pos]) & 0xC0) != 0x80) {
            // Stops only at the start of the next character, so the last one kept has all its
            // bytes: "éa" cut to 1 character keeps the two bytes of "é".
            if (chars == maxChars) break;
            ++chars;
        }
        ++pos;
    }
    return std::string(utf8.substr(0, pos));
}
