/*
 * Keeps the wording of update status lines in one place for tests; being inline, the strings can
 * be included by several sources without clashing definitions.
 */
#pragma once

#include <string>

namespace usblib_test {

// The status lines an update sends, as the test recorder writes them.
inline const std::string kStarted = "status FF000000 Firmware upgrade started...";
inline const std::string kSwitching = "status FF000000 Switching the phone to update mode...";
inline const std::string kSetting = "status FF000000 Setting programming mode...";
inline const std::string kProgramming = "status FF000000 Programming...";
inline const std::string kCompleted = "status FF000000 Programming step completed";
inline const std::string kFailed = "status FF000000 Programming failed";
inline const std::string kWaiting = "status FF000000 Waiting for device to become ready...";
// Unlike the lines above, this and the next carry 00000000 and a number instead of a sentence;
// they differ only in the last digit, so matching a prefix cannot tell them apart.
inline const std::string kSucceeded = "status 00000000 0x00000001";
inline const std::string kNotDone = "status 00000000 0x00000000";

}  // namespace usblib_test
