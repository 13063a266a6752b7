#pragma once

#include <cstdint>
#include <string>

namespace kdp {

// Status codes of a connection's engine; the results of its jobs and its error reports.
inline constexpr int kKdpSuccess = 0;
inline constexpr int kKdpNoSite = -105;
inline constexpr int kKdpTimedOut = -106;
inline constexpr int kKdpCancelled = -107;
inline constexpr int kKdpDeviceError = -108;
inline constexpr int kKdpSuccessiveErrors = -109;  // its text is "Critical Section Error"
inline constexpr int kKdpDataError = -110;
inline constexpr int kKdpRemoteDisconnect = -111;
inline constexpr int kKdpNoConnectionData = -112;
inline constexpr int kKdpPortAlreadyOpen = -113;
inline constexpr int kKdpCannotOpen = -114;
inline constexpr int kKdpNotSupported = -115;
inline constexpr int kKdpAlreadyProcessing = -116;
inline constexpr int kKdpConnectionRefused = -117;
inline constexpr int kKdpPortNotOpen = -118;
inline constexpr int kKdpHostNotResponding = -119;
inline constexpr int kKdpConnectionInUse = -120;

// The text of a status code; "Unknown Error" for codes without one.
const char* KDPStatusText(int code);

// The text of a unit error (second word of an ERROR frame); "$%8.8X" for codes
// without one.
std::string KDPUnitErrorText(std::uint32_t code);

}  // namespace kdp
