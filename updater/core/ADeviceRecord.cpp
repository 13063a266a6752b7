#include "updater/core/ADeviceRecord.h"

#include <optional>
#include <vector>

#include "updater/core/HexText.h"
#include "updater/core/UpdaterHelpers.h"
#include "updater/core/UpdaterStrings.h"

namespace {

constexpr std::size_t kFieldCount = 6;

std::vector<platform::UStringView> splitAtCommas(platform::UStringView text) {
    std::vector<platform::UStringView> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(u',', start);
        if (comma == platform::UStringView::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

// A product text may hold commas of its own; its length field (twice its number of
// characters) says where it ends. The fields in front of it and the version after
// it hold none. No value when the fields do not agree.
std::optional<std::vector<platform::UStringView>> splitByProductLength(platform::UStringView text) {
    std::vector<platform::UStringView> fields;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(u',', start);
        if (comma == platform::UStringView::npos) return std::nullopt;
        fields.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    const std::optional<std::uint32_t> doubled = updater::ReadDecimalDigits(fields[3]);
    if (!doubled || *doubled % 2 != 0) return std::nullopt;
    const std::size_t length = *doubled / 2;
    if (length >= text.size() - start || text[start + length] != u',') return std::nullopt;
    fields.push_back(text.substr(start, length));
    const platform::UStringView version = text.substr(start + length + 1);
    if (version.find(u',') != platform::UStringView::npos) return std::nullopt;
    fields.push_back(version);
    return fields;
}

bool isHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// What "." matches in an ECMAScript pattern: anything but a line terminator.
bool isAnyCharacter(char16_t c) {
    return c != u'\n' && c != u'\r' && c != u'\u2028' && c != u'\u2029';
}

}  // namespace

ADeviceRecord::ADeviceRecord(void* libraryHandle, platform::UStringView description)
    : library(libraryHandle), productName(LoadResString(updater::kStrUnknown)) {
    if (!description.empty()) ReadFields(description);
    ReadIdsFromPath();
}

bool ADeviceRecord::ReadFields(platform::UStringView description) {
    // Six pieces are read as they always were, whatever the length field says; only
    // a text with more pieces is cut by that field.
    std::vector<platform::UStringView> fields = splitAtCommas(description);
    if (fields.size() > kFieldCount) {
        auto byLength = splitByProductLength(description);
        if (!byLength) return false;
        fields = std::move(*byLength);
    }
    if (fields.size() != kFieldCount) return false;
    deviceName = platform::UString(fields[0]);
    devicePath = platform::UString(fields[1]);
    languageId = static_cast<std::uint16_t>(updater::ReadHexNumber(fields[2]));
    // Field 3 is the product text's length; the ids come from the path.
    productName = platform::UString(fields[4]);
    version = static_cast<std::uint16_t>(updater::ReadHexNumber(fields[5]));
    return true;
}

// The ids come from the path alone: eight characters, then VID_xxxx&PID_xxxx, as in
// \\?\HID#VID_7A3C&PID_0003&MI_03#...; any other path leaves them 0.
void ADeviceRecord::ReadIdsFromPath() {
    vendorId = 0;
    productId = 0;
    static constexpr platform::UStringView kVendorTag = u"VID_";
    static constexpr platform::UStringView kProductTag = u"&PID_";
    constexpr std::size_t kVendorAt = 8;
    constexpr std::size_t kVendorDigitsAt = kVendorAt + 4;
    constexpr std::size_t kProductAt = kVendorDigitsAt + 4;
    constexpr std::size_t kProductDigitsAt = kProductAt + 5;
    constexpr std::size_t kMinimumLength = kProductDigitsAt + 4;

    const platform::UStringView path = devicePath;
    if (path.size() < kMinimumLength) return;
    if (path.substr(kVendorAt, 4) != kVendorTag || path.substr(kProductAt, 5) != kProductTag) {
        return;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (!isHexDigit(path[kVendorDigitsAt + i]) || !isHexDigit(path[kProductDigitsAt + i])) {
            return;
        }
    }
    for (std::size_t i = 0; i < path.size(); ++i) {
        const bool fixed = i >= kVendorAt && i < kMinimumLength;
        if (!fixed && !isAnyCharacter(path[i])) return;
    }
    vendorId = static_cast<std::uint16_t>(updater::ReadHexNumber(path.substr(kVendorDigitsAt, 4)));
    productId =
        static_cast<std::uint16_t>(updater::ReadHexNumber(path.substr(kProductDigitsAt, 4)));
}
