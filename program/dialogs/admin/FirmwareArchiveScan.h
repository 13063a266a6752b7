#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "program/data/TArchiveItem.h"

namespace data {
class TArchive;
}

namespace dialogs {

// One image of an archive as the Firmware Loader lists it.
struct FirmwareRow {
    std::string module;
    std::string version;
    data::ArchiveDateTime date;
};

// What an archive offers a unit.
struct FirmwareScan {
    std::vector<FirmwareRow> rows;
    // The operating-system image fits the unit: only then is anything listed.
    bool accepted = false;
    // The image is the M4X extension's.
    bool m4x = false;
    std::string newVersion;
    data::ArchiveDateTime osDate;
};

// Reads the images of an open firmware archive that fit a unit. Every read is
// checked against the image's size: an image too short for its magic or version is
// as bad as a wrong magic.
class FirmwareArchiveScan {
  public:
    // "ZMBN" read big-endian.
    static constexpr std::uint32_t kImageMagic = 0x5A4D424E;
    static constexpr char kMonitorMarker[] = "[MONVERSION]";
    // The marker is looked for from this byte of the monitor image on.
    static constexpr std::size_t kMonitorSearchStart = 11;

    // The operating-system image names a unit type looks for, in order; none for a
    // type without firmware here.
    static std::vector<std::string> OsImageNames(int unitType);
    static constexpr char kM4XImageName[] = "OrvantaM9XM4Xos.xrw";

    // `invalidImage` is called for each image found whose magic is wrong (or that is
    // too short to hold it), at the moment it is checked; such an image counts as absent.
    static FirmwareScan Scan(data::TArchive& archive, int unitType, bool m4xPresent,
                             const std::function<void()>& invalidImage);

    // The four version bytes after "[MONVERSION]" and the byte that follows it; none
    // without the marker or without five bytes after it.
    static std::optional<std::array<std::uint8_t, 4>> MonitorVersion(data::TArchiveItem& image);
    static std::string VersionText(const std::array<std::uint8_t, 4>& version);
};

}  // namespace dialogs
