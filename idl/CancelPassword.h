#pragma once

// The password a client writes to TCPPass when the user cancels the unit's login
// prompt; the protocol engine answers the unit's login with a cancellation instead
// of sending it. One text shared by the server and the program.
namespace TANDUServeLib {

inline constexpr char kCancelPassword[] = "{CANCEL}";
inline constexpr char16_t kCancelPasswordW[] = u"{CANCEL}";

}  // namespace TANDUServeLib
