#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sys {

// The system version the library behaves as. The design stems from Windows, whose
// version decides how a speakerphone is switched into download mode and how its
// volume is reached; here it is a profile that can be chosen.
enum class OsProfile { Windows2000, WindowsXP, Windows6x };

inline constexpr std::uint32_t kPlatformWin32Windows = 1;  // the 9x line
inline constexpr std::uint32_t kPlatformWin32Nt = 2;

struct OsVersionInfo {
    std::uint32_t platformId = kPlatformWin32Nt;
    std::uint32_t major = 6;
    std::uint32_t minor = 1;
};

struct WindowsVersionFlags {
    bool platform9x = false;
    bool win9x41OrLater = false;
    bool windows95 = false;
    bool windows98 = false;
    bool windowsMe = false;
    bool platformNt = false;
    bool ntLaterThan4 = false;
    bool nt4 = false;
    bool nt50 = false;
    bool nt51 = false;
    bool nt52 = false;
    bool nt6x = false;
};

// Flags from the extended version record, or from the plain one when the extended
// record could not be read.
WindowsVersionFlags computeVersionFlags(const std::optional<OsVersionInfo>& extended,
                                        const OsVersionInfo& plain);

OsVersionInfo versionInfoOf(OsProfile profile);
std::optional<OsProfile> parseOsProfile(std::string_view text);

// The two flags the library keeps: Windows 2000 and Windows 6.x. They follow the
// installed profile (default Windows 6.x).
class WindowsVersion {
  public:
    static OsProfile profile();
    static void setProfile(OsProfile profile);
    static const WindowsVersionFlags& flags();
    static bool isWindows2000() { return flags().nt50; }
    static bool isWindows6x() { return flags().nt6x; }
};

class ScopedOsProfile {
  public:
    explicit ScopedOsProfile(OsProfile profile) : previous_(WindowsVersion::profile()) {
        WindowsVersion::setProfile(profile);
    }
    ~ScopedOsProfile() { WindowsVersion::setProfile(previous_); }
    ScopedOsProfile(const ScopedOsProfile&) = delete;
    ScopedOsProfile& operator=(const ScopedOsProfile&) = delete;

  private:
    OsProfile previous_;
};

}  // namespace sys
