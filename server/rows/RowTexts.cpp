/*
 * Converts between dotted IPv4 text and a 32-bit word whose bytes lie in memory in network order,
 * with no swap either way.
 */
#include "server/rows/RowTexts.h"

#include <arpa/inet.h>

#include <cstring>

namespace rows {

bool ParseAddress(const std::string& text, std::uint32_t& address) {
    in_addr parsed{};
    // On failure `address` keeps its value.
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
    std::memcpy(&address, &parsed, sizeof address);
    return true;
}

std::string AddressText(std::uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr value{};
    std::memcpy(&value, &address, sizeof address);
    if (inet_ntop(AF_INET, &value, text, sizeof text) == nullptr) return {};
    return text;
}

}  // namespace rows
