#include "updater/core/HardwareXmlCheck.h"

#include <algorithm>
#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace updater {
namespace {

bool isXmlChar(std::uint32_t code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// Strict UTF-8 (no overlong forms, no surrogates) of characters XML allows.
bool isXmlText(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::uint32_t code = 0;
        std::uint32_t smallest = 0;
        std::size_t length = 1;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1Fu;
            smallest = 0x80;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0Fu;
            smallest = 0x800;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07u;
            smallest = 0x10000;
            length = 4;
        } else {
            return false;
        }
        if (text.size() - at < length) return false;
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3Fu);
        }
        if (code < smallest || !isXmlChar(code)) return false;
        at += length;
    }
    return true;
}

// A character reference's number ("38" or "x26"), when it names a character XML allows.
bool isCharacterReference(std::string_view number) {
    const bool hex = !number.empty() && number.front() == 'x';
    if (hex) number.remove_prefix(1);
    if (number.empty()) return false;
    std::uint32_t code = 0;
    for (char digit : number) {
        int value = -1;
        if (digit >= '0' && digit <= '9') value = digit - '0';
        if (hex && digit >= 'a' && digit <= 'f') value = digit - 'a' + 10;
        if (hex && digit >= 'A' && digit <= 'F') value = digit - 'A' + 10;
        if (value < 0) return false;
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
        if (code > 0x10FFFF) return false;
    }
    return isXmlChar(code);
}

// Every "&" of unparsed text begins one of the five predefined entities or a
// character reference. Entities a document type declares are not expanded here, so
// they count as undefined too.
bool referencesAreKnown(std::string_view text) {
    for (std::size_t at = text.find('&'); at != std::string_view::npos;
         at = text.find('&', at + 1)) {
        const std::size_t end = text.find(';', at);
        if (end == std::string_view::npos) return false;
        const std::string_view name = text.substr(at + 1, end - at - 1);
        if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") {
            continue;
        }
        if (name.empty() || name.front() != '#' || !isCharacterReference(name.substr(1))) {
            return false;
        }
    }
    return true;
}

bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool attributesAreWellFormed(pugi::xml_node element) {
    std::vector<std::string_view> names;
    for (pugi::xml_attribute attribute : element.attributes()) {
        const std::string_view value = attribute.value();
        if (!isXmlText(attribute.name()) || !isXmlText(value) ||
            value.find('<') != std::string_view::npos || !referencesAreKnown(value)) {
            return false;
        }
        names.emplace_back(attribute.name());
    }
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) == names.end();
}

// One node of the unparsed tree, `depth` elements below the document.
bool nodeIsWellFormed(pugi::xml_node node, int depth, pugi::xml_node first) {
    const std::string_view value = node.value();
    switch (node.type()) {
        case pugi::node_element:
            return depth < kHardwareXmlDepth && isXmlText(node.name()) &&
                   attributesAreWellFormed(node);
        case pugi::node_pcdata:
            if (depth == 0 && !isBlank(value)) return false;  // text outside the document
            return isXmlText(value) && referencesAreKnown(value) &&
                   value.find("]]>") == std::string_view::npos;
        case pugi::node_comment:
            return isXmlText(value) && value.find("--") == std::string_view::npos &&
                   (value.empty() || value.back() != '-');
        case pugi::node_declaration:
            // Only at the very start of the file.
            return node == first && attributesAreWellFormed(node);
        case pugi::node_pi:
            return isXmlText(node.name()) && isXmlText(value);
        default:
            return isXmlText(value);
    }
}

// Whether a code unit of the file's encoding is zero. The units are counted from
// the file's start: a byte-order mark is one whole unit.
bool holdsNul(std::string_view bytes, pugi::xml_encoding encoding) {
    std::size_t width = 1;
    if (encoding == pugi::encoding_utf16_le || encoding == pugi::encoding_utf16_be) width = 2;
    if (encoding == pugi::encoding_utf32_le || encoding == pugi::encoding_utf32_be) width = 4;
    for (std::size_t at = 0; at + width <= bytes.size(); at += width) {
        const std::string_view unit = bytes.substr(at, width);
        if (unit.find_first_not_of('\0') == std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

HardwareXmlCheck CheckHardwareXml(std::string_view bytes) {
    HardwareXmlCheck check;
    // Parsed as it stands: references unexpanded, line ends and attribute white space
    // untouched, and everything outside the document element kept, so the look sees
    // what the reading parse would forgive.
    constexpr unsigned kFlags = (pugi::parse_full | pugi::parse_ws_pcdata | pugi::parse_fragment) &
                                ~(pugi::parse_escapes | pugi::parse_eol |
                                  pugi::parse_wconv_attribute | pugi::parse_wnorm_attribute);
    pugi::xml_document document;
    const pugi::xml_parse_result result =
        document.load_buffer(bytes.data(), bytes.size(), kFlags, pugi::encoding_auto);
    if (!result) return check;
    // The parser ends its text at a U+0000, which would let what follows it pass unseen
    // and a save drop it: refused in whatever encoding the file is.
    if (holdsNul(bytes, result.encoding)) return check;

    // Walked without recursion, however deep the file nests.
    const pugi::xml_node first = document.first_child();
    int elements = 0;
    int depth = 0;
    pugi::xml_node node = first;
    while (node) {
        if (!nodeIsWellFormed(node, depth, first)) return check;
        if (node.type() == pugi::node_element && depth == 0) ++elements;
        if (node.type() == pugi::node_pcdata &&
            std::string_view(node.value()).find("\r\n") != std::string_view::npos) {
            check.crLf = true;
        }
        if (node.first_child()) {
            node = node.first_child();
            ++depth;
            continue;
        }
        while (node && node != document && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        node = node == document ? pugi::xml_node() : node.next_sibling();
    }
    check.readable = elements == 1;
    return check;
}

}  // namespace updater
