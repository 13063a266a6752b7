#pragma once

#include <netinet/in.h>

#include <string>

class CVTComm;

// The "host:port" connection string of the socket and datagram transports.
struct VTHostPort {
    std::string host;
    std::uint16_t port = 0;
};

// Splits a connection string: at most 63 characters, a host (first token, ended by
// ":" or ",", at most 63 characters) and a decimal port (second token, ended by ",",
// at most 9 digits). False for strings that break those limits.
bool VTParseHostPort(const char* connection, VTHostPort& out);

// A dotted address directly; otherwise reports status (1, 201) on `comm` and looks the
// name up (first IPv4 address). The address comes back in network order.
bool VTResolveHost(CVTComm& comm, const std::string& host, in_addr& out);
