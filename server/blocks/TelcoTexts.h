#pragma once

// The messages of the telephone blocks, in the system's own words.
namespace blocks::telco {

inline constexpr const char* kBoostLevelValues = "Value must be 0,3,6,9, or 12.";
inline constexpr const char* kInvalidPhoneNumber = "Invalid Phone Number.";
inline constexpr const char* kIndexBetween = "Index must be between %d and %d.";
inline constexpr const char* kDialLength = "Dial Value must be 1-44 characters.";
inline constexpr const char* kDtmfValues = "DTMF Values must be 0-9, #, *, or comma.";
inline constexpr const char* kInvalidTelcoObject = "Invalid Telco object";

}  // namespace blocks::telco
