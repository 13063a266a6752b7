/*
 * Turns a Windows version into yes/no flags and holds the version the process pretends to run on.
 * The flags of all three profiles are computed once, when the state is first used; setProfile()
 * afterwards only moves an atomic index, and flags() returns the matching entry.
 */
#include "usblib/system/WindowsVersion.h"

#include <array>
#include <atomic>

namespace sys {

WindowsVersionFlags computeVersionFlags(const std::optional<OsVersionInfo>& extended,
                                        const OsVersionInfo& plain) {
    // The plain version counts only when the extended one is missing; the two are never mixed.
    const OsVersionInfo& v = extended ? *extended : plain;
    WindowsVersionFlags f;
    f.platform9x = v.platformId == kPlatformWin32Windows;
    f.platformNt = v.platformId == kPlatformWin32Nt;
    if (f.platform9x) {
        // Version 4.90 sets this flag and windowsMe, whereas 4.0 sets windows95 alone.
        f.win9x41OrLater = v.major > 4 || (v.major == 4 && v.minor >= 10);
        f.windows95 = v.major == 4 && v.minor == 0;
        f.windows98 = v.major == 4 && v.minor == 10;
        f.windowsMe = v.major == 4 && v.minor == 90;
    }
    if (f.platformNt) {
        f.ntLaterThan4 = v.major > 4;
        f.nt4 = v.major == 4;
        f.nt50 = v.major == 5 && v.minor == 0;
        f.nt51 = v.major == 5 && v.minor == 1;
        f.nt52 = v.major == 5 && v.minor == 2;
        f.nt6x = v.major == 6;
    }
    return f;
}

OsVersionInfo versionInfoOf(OsProfile profile) {
    switch (profile) {
        case OsProfile::Windows2000:
            return {kPlatformWin32Nt, 5, 0};
        case OsProfile::WindowsXP:
            return {kPlatformWin32Nt, 5, 1};
        case OsProfile::Windows6x:
            break;
    }
    // Reached by Windows6x. The minor number 1 leaves no trace in the flags, as nt6x tests the
    // major number only.
    return {kPlatformWin32Nt, 6, 1};
}

// Matches exactly, case included: "XP" gives nullopt.
std::optional<OsProfile> parseOsProfile(std::string_view text) {
    if (text == "2000") return OsProfile::Windows2000;
    if (text == "xp") return OsProfile::WindowsXP;
    if (text == "6.x") return OsProfile::Windows6x;
    return std::nullopt;
}

namespace {

struct ProfileState {
    std::atomic<int> current{static_cast<int>(OsProfile::Windows6x)};
    // Indexed by the profile's numeric value, so the entries must keep the enumerators' order.
    std::array<WindowsVersionFlags, 3> flags{
        computeVersionFlags(versionInfoOf(OsProfile::Windows2000), {}),
        computeVersionFlags(versionInfoOf(OsProfile::WindowsXP), {}),
        computeVersionFlags(versionInfoOf(OsProfile::Windows6x), {})};
};

ProfileState& state() {
    static ProfileState s;
    return s;
}

}  // namespace

OsProfile WindowsVersion::profile() {
    return static_cast<OsProfile>(state().current.load(std::memory_order_acquire));
}

void WindowsVersion::setProfile(OsProfile profile) {
    state().current.store(static_cast<int>(profile), std::memory_order_release);
}

const WindowsVersionFlags& WindowsVersion::flags() {
    return state().flags[static_cast<std::size_t>(profile())];
}

}  // namespace sys
