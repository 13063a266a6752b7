/*
 * Turns a connection string into a host and port, then a host into an IPv4 address. Parsing only
 * splits and checks limits; name lookup is a separate step that may block and reports its status
 * first.
 */
#include "server/core/transport/VTAddress.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cctype>
#include <cstring>

#include "server/core/transport/VTComm.h"

namespace {

constexpr std::size_t kMaxConnection = 63;
constexpr std::size_t kMaxHost = 63;
constexpr std::size_t kMaxPort = 9;

}  // namespace

bool VTParseHostPort(const char* connection, VTHostPort& out) {
    if (connection == nullptr) return false;
    const std::string text(connection);
    if (text.size() > kMaxConnection) return false;
    const auto hostEnd = text.find_first_of(":,");
    out.host = text.substr(0, hostEnd);
    if (out.host.size() > kMaxHost) return false;
    std::string port;
    if (hostEnd != std::string::npos) {
        const auto portEnd = text.find(',', hostEnd + 1);
        port = text.substr(
            hostEnd + 1, portEnd == std::string::npos ? std::string::npos : portEnd - hostEnd - 1);
    }
    if (port.size() > kMaxPort) return false;
    unsigned long value = 0;
    for (char c : port) {
        // Digits count up to the first other character: "80a" gives 80, and a missing port gives
        // 0.
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // A port past 65535 is refused, never wrapped onto another port.
        if (value > 65535) return false;
    }
    out.port = static_cast<std::uint16_t>(value);
    return true;
}

bool VTResolveHost(CVTComm& comm, const std::string& host, in_addr& out) {
    if (::inet_aton(host.c_str(), &out) != 0) return true;
    comm.NotifyStatus(kVTStateOpen, kVTStatusResolving);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    // The IPv4 hint makes this cast valid, and the address is copied out before the result list is
    // freed.
    out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}
