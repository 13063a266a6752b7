#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pnp {

struct PathIds {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::uint16_t revision = 0;
};

// Vendor, product and revision of a device path or hardware id: "xxxxVID_vvvv&PID_pppp
// &REV_rrrr" as a whole, else "xxxxUSB#VID_vvvv&PID_pppp..." (or HID#), revision 0.
// Fails when the text fits neither form or the vendor reads 0.
std::optional<PathIds> ParseDevicePath(std::string_view path);

// Device paths are kept upper-case (ASCII only) and compared without regard to case.
std::string UpperPath(std::string_view path);
std::string LowerText(std::string_view text);
bool PathsEqual(std::string_view a, std::string_view b);
bool ContainsNoCase(std::string_view text, std::string_view part);

struct PathLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

}  // namespace pnp
