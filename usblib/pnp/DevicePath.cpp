/*
 * Reads ids out of device paths and compares paths without regard to ASCII case. ParseDevicePath
 * works on an upper-case copy and tries the exact 30-character form before the open-ended one,
 * both by fixed positions. The case helpers change only the letters A to Z, so the locale plays no
 * part and other bytes stay as they are.
 */
#include "usblib/pnp/DevicePath.h"

#include <algorithm>

namespace pnp {
namespace {

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::optional<std::uint16_t> hex4(std::string_view text) {
    if (text.size() != 4) return std::nullopt;
    std::uint16_t value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
        if (digit < 0) return std::nullopt;
        // Four digits fill the 16 bits exactly: 1A2B goes through 0x1, 0x1A and 0x1A2 to 0x1A2B.
        value = static_cast<std::uint16_t>(value << 4 | digit);
    }
    return value;
}

}  // namespace

std::optional<PathIds> ParseDevicePath(std::string_view original) {
    // Upper-cased so the literal markers below match any spelling; the view p points into this
    // copy.
    std::string path = UpperPath(original);
    std::string_view p = path;
    PathIds ids;
    bool matched = false;
    // ....VID_vvvv&PID_pppp&REV_rrrr, nothing more.
    if (p.size() == 30 && p.substr(4, 4) == "VID_" && p.substr(12, 5) == "&PID_" &&
        p.substr(21, 5) == "&REV_") {
        // The vendor stands at 8 to 11, the product at 17 to 20 and the revision at 26 to 29,
        // which ends the 30 characters.
        auto vendor = hex4(p.substr(8, 4));
        auto product = hex4(p.substr(17, 4));
        auto revision = hex4(p.substr(26, 4));
        if (vendor && product && revision) {
            ids = {*vendor, *product, *revision};
            matched = true;
        }
    }
    // ....USB#VID_vvvv&PID_pppp followed by anything.
    if (!matched && p.size() >= 25 && (p.substr(4, 4) == "USB#" || p.substr(4, 4) == "HID#") &&
        p.substr(8, 4) == "VID_" && p.substr(16, 5) == "&PID_") {
        // The product ends at position 24, hence the minimum of 25 characters. Four leading
        // characters and then USB#VID_1A2B&PID_0001 give vendor 0x1A2B, product 1 and revision 0.
        auto vendor = hex4(p.substr(12, 4));
        auto product = hex4(p.substr(21, 4));
        if (vendor && product) {
            ids = {*vendor, *product, 0};
            matched = true;
        }
    }
    // A product of 0 is accepted; only a zero vendor is refused.
    if (!matched || ids.vendor == 0) return std::nullopt;
    return ids;
}

std::string UpperPath(std::string_view path) {
    std::string result(path);
    std::transform(result.begin(), result.end(), result.begin(), upper);
    return result;
}

std::string LowerText(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), lower);
    return result;
}

bool PathsEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return upper(x) == upper(y); });
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
    // An empty part is found in any text.
    return UpperPath(text).find(UpperPath(part)) != std::string::npos;
}

// Folds case as PathsEqual does, so two spellings of one path are the same key in a map ordered by
// this.
bool PathLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return upper(x) < upper(y); });
}

}  // namespace pnp
