#pragma once

#include <cstdint>
#include <string>

#include "server/model/BaseObjTexts.h"

// The messages with which a row refuses a put, in the system's own words, and the dotted
// form of the addresses rows hold.
namespace rows {

inline constexpr const char* kOffToToggle = "Value must be between OFF(0) and TOGGLE(2).";
inline constexpr const char* kTooManyCharacters = kTooManyCharactersText;
inline constexpr const char* kInvalidCharacters = kInvalidCharactersText;
inline constexpr const char* kInvalidIpAddress = "Invalid IP Address.";
inline constexpr const char* kIndexBetweenIntegers = "Index must be between %d and %d.";

// A dotted IPv4 text to network order; false when it is not one.
bool ParseAddress(const std::string& text, std::uint32_t& address);
// An address held in network order as a dotted text.
std::string AddressText(std::uint32_t address);

}  // namespace rows
