/*
 * Turns numeric codes into short English texts. One function covers the status codes of the
 * engine, the other the error codes a unit sends. Both are plain lookups without state, and both
 * give a text for codes they do not list.
 */
#include "server/core/kdp/KDPProtocolTexts.h"

#include <cstdio>

namespace kdp {

// The texts are string literals, so the pointer stays valid for the whole run and must not be
// freed. A new status constant needs a case here, or it reads as "Unknown Error".
const char* KDPStatusText(int code) {
    switch (code) {
        case kKdpSuccess:
            return "Success";
        case kKdpNoSite:
            return "No Site";
        case kKdpTimedOut:
            return "Packet Timed Out";
        case kKdpCancelled:
            return "Cancelled Request";
        case kKdpDeviceError:
            return "Device Error";
        case kKdpSuccessiveErrors:
            return "Critical Section Error";
        case kKdpDataError:
            return "Data Error";
        case kKdpRemoteDisconnect:
            return "Remote Disconnect";
        case kKdpNoConnectionData:
            return "No connection Data";
        case kKdpPortAlreadyOpen:
            return "Port already Open";
        case kKdpCannotOpen:
            return "Can not Open";
        case kKdpNotSupported:
            return "Not Supported";
        case kKdpAlreadyProcessing:
            return "Already Processing";
        case kKdpConnectionRefused:
            return "Connection Refused";
        case kKdpPortNotOpen:
            return "Port not Open";
        case kKdpHostNotResponding:
            return "Host not Responding";
        case kKdpConnectionInUse:
            return "Connection in Use";
        default:
            return "Unknown Error";
    }
}

// Returns a string and not a pointer, because the text of an unlisted code is built in a local
// buffer that ends with the call.
std::string KDPUnitErrorText(std::uint32_t code) {
    switch (code) {
        case 0x80000001:
            return "Memory Error";
        case 0x80000002:
            return "No Command Found";
        case 0x80000003:
            return "Unknown Response";
        case 0x80000004:
            return "Not Implemented";
        case 0x80000005:
            return "Argument Error";
        case 0x80000006:
            return "Unknown Command";
        case 0x80000007:
            return "Bad Checksum";
        case 0x80000008:
            return "Camera not responding";
        case 0x8000000A:
            return "Queue Error";
        case 0x8000000B:
            return "Command Too Big";
        case 0x8000000C:
            return "Password Error";
        case 0x8000000D:
            return "Unit is Busy";
        case 0x8000000E:
            return "K-Link is Busy";
        case 0x8000000F:
            return "Muted Channels cannot be Ramped";
        case 0x80000010:
            return "---";
        case 0x80000011:
            return "USB Duvuz Not Attached";
        // The code itself is shown, so that an unlisted error can still be told from others:
        // 0x80000009 has no case and gives "$80000009". The dollar sign, eight digits and the
        // terminator take 10 of the 16 bytes.
        default: {
            char text[16];
            std::snprintf(text, sizeof text, "$%8.8X", static_cast<unsigned>(code));
            return text;
        }
    }
}

}  // namespace kdp
