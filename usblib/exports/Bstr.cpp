/*
 * Creates, frees and reads UTF-16 strings whose byte count sits just before the first code unit.
 */
#include "usblib/exports/Bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace pendrel {

char16_t* BstrAlloc(std::u16string_view text) {
    const std::uint32_t bytes = static_cast<std::uint32_t>(text.size() * sizeof(char16_t));
    auto* block = static_cast<char*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(char16_t)));
    if (!block) return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    auto* units = reinterpret_cast<char16_t*>(block + sizeof(std::uint32_t));
    if (bytes != 0) std::memcpy(units, text.data(), bytes);
    // The terminator is not part of the count: "AB" stores 4 in a block of 10 bytes.
    units[text.size()] = 0;
    return units;
}

void BstrFree(char16_t* text) {
    if (text) std::free(reinterpret_cast<char*>(text) - sizeof(std::uint32_t));
}

std::u16string BstrText(const char16_t* text) {
    if (!text) return {};
    std::uint32_t bytes = 0;
    // The count decides the length, so zeros inside the text survive. The pointer must have a
    // count in front of it; a plain wide string belongs in WideText.
    std::memcpy(&bytes, reinterpret_cast<const char*>(text) - sizeof bytes, sizeof bytes);
    return std::u16string(text, bytes / sizeof(char16_t));
}

std::u16string WideText(const char16_t* text) {
    if (!text) return {};
    return std::u16string(text);
}

}  // namespace pendrel
