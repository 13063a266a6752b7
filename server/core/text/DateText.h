#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Date and time texts "MM/DD/YYYY hh:mm:ss".

// The current local date and time (from the suite's clock).
std::string currentDateTimeText();
// The same into `dest`, only when it fits with its terminator.
bool currentDateTimeText(char* dest, std::size_t size);

// `seconds` since 1970 read as universal time; with `summerTime` one hour is added
// from the first Sunday of April to the day before the last Sunday of October
// (whole days). A year below 1950 is shown 100 years later, as the units count
// their two-digit years. Empty for a time the calendar cannot hold.
std::string FormatDateTime(std::int64_t seconds, bool summerTime);
