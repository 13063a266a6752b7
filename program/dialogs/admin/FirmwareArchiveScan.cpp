/*
 * Picks out of an open firmware archive the images that fit one unit and turns them into the rows
 * of a list. Scan first settles on an operating-system image, since without a fitting one nothing
 * else is looked at. The other images only add their own rows, and a missing or bad one among them
 * does not undo the acceptance. Each item carries a read position that the helpers share:
 * MagicRight rewinds it and leaves it just behind the magic, where ReadVersion goes on.
 */
#include "program/dialogs/admin/FirmwareArchiveScan.h"

#include <cstring>

#include "program/data/TArchive.h"

namespace dialogs {

namespace {

constexpr std::size_t kMagicBytes = 4;
constexpr std::size_t kVersionBytes = 4;

// The image's magic, checked; false (after the box) for a wrong or missing one.
bool MagicRight(data::TArchiveItem& image, const std::function<void()>& invalidImage) {
    image.Rewind();
    // The size is tested first, so the long word is read only from an image that holds all four of
    // its bytes.
    if (image.Size() < kMagicBytes ||
        data::LongWordFromBigEndian(image.ReadLongWord()) != FirmwareArchiveScan::kImageMagic) {
        if (invalidImage) invalidImage();
        return false;
    }
    return true;
}

// Must directly follow a successful MagicRight: it reads from the item's current position, which
// makes these bytes 4 to 7 of the image. The caller has to make sure that eight bytes exist.
std::array<std::uint8_t, 4> ReadVersion(data::TArchiveItem& image) {
    std::array<std::uint8_t, 4> version{};
    for (auto& byte : version) byte = image.ReadByte();
    return version;
}

}  // namespace

std::vector<std::string> FirmwareArchiveScan::OsImageNames(int unitType) {
    if (unitType == 2) return {"OrvantaM7Xos.xrw"};
    if (unitType == 13) return {"OrvantaM9Xos.xrw", kM4XImageName};
    return {};
}

std::string FirmwareArchiveScan::VersionText(const std::array<std::uint8_t, 4>& version) {
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." +
           std::to_string(version[2]) + "." + std::to_string(version[3]);
}

std::optional<std::array<std::uint8_t, 4>> FirmwareArchiveScan::MonitorVersion(
    data::TArchiveItem& image) {
    const std::size_t markerLength = std::strlen(kMonitorMarker);
    const std::size_t size = image.Size();
    image.Rewind();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(size);
    for (std::size_t i = 0; i < size; ++i) bytes.push_back(image.ReadByte());
    // A real substring search: a marker that follows a partial one is still found.
    for (std::size_t at = kMonitorSearchStart; at + markerLength <= size; ++at) {
        if (std::memcmp(bytes.data() + at, kMonitorMarker, markerLength) != 0) continue;
        // One byte between marker and version is skipped: a marker at 11 ends at 22, byte 23 is
        // passed over and the version is bytes 24 to 27, so the image needs at least 28 bytes.
        const std::size_t version = at + markerLength + 1;
        // Searching on would be useless, because a later marker has even less room behind it.
        if (version + kVersionBytes > size) return std::nullopt;
        return std::array<std::uint8_t, 4>{bytes[version], bytes[version + 1], bytes[version + 2],
                                           bytes[version + 3]};
    }
    return std::nullopt;
}

FirmwareScan FirmwareArchiveScan::Scan(data::TArchive& archive, int unitType, bool m4xPresent,
                                       const std::function<void()>& invalidImage) {
    FirmwareScan scan;
    if (!archive.IsOpen()) return scan;
    data::TArchiveItem* os = nullptr;
    for (const std::string& name : OsImageNames(unitType)) {
        os = archive.FindItem(name);
        // The first name found wins, so for type 13 an archive with both images is taken as one
        // for the main unit.
        if (os != nullptr) break;
    }
    if (os == nullptr || !MagicRight(*os, invalidImage)) return scan;
    // The magic check vouches for four bytes only, and the version needs four more.
    if (os->Size() < kMagicBytes + kVersionBytes) {
        if (invalidImage) invalidImage();
        return scan;
    }
    const std::array<std::uint8_t, 4> version = ReadVersion(*os);
    // Compares the items themselves, as the loop does not keep which name matched.
    const bool m4x = os == archive.FindItem(kM4XImageName);
    // An extension image for a unit without the extension is turned down without a call of
    // invalidImage.
    if (m4x && !m4xPresent) return scan;
    scan.accepted = true;
    scan.m4x = m4x;
    scan.newVersion = VersionText(version);
    scan.osDate = os->DateTime();
    scan.rows.push_back({m4x ? "M4X Firmware" : "Application", scan.newVersion, os->DateTime()});

    if (data::TArchiveItem* monitor = archive.FindItem("monitor.xrw");
        monitor != nullptr && MagicRight(*monitor, invalidImage)) {
        // A monitor image without a readable version gets no row at all, unlike the images below
        // that are listed as "n/a".
        if (const auto monitorVersion = MonitorVersion(*monitor))
            scan.rows.push_back({"Monitor", VersionText(*monitorVersion), monitor->DateTime()});
    }
    const std::pair<const char*, const char*> checked[] = {{"config.xrw", "Configuration"},
                                                           {"filesystem.xrw", "File system"}};
    for (const auto& [name, module] : checked) {
        data::TArchiveItem* image = archive.FindItem(name);
        if (image != nullptr && MagicRight(*image, invalidImage))
            scan.rows.push_back({module, "n/a", image->DateTime()});
    }
    // The skin is only looked up, not checked.
    if (data::TArchiveItem* skin = archive.FindItem("HTML.X"))
        scan.rows.push_back({"HTML Skin", "n/a", skin->DateTime()});
    return scan;
}

}  // namespace dialogs
