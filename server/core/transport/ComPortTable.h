#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

// Serial port names as the units' connection strings give them ("COM3") and the
// device paths they stand for here. A name resolves, first match wins, through:
// the overrides set in-process (tests), the environment variable VANTOREL_COMPORTS
// ("COM3=/dev/pts/4;COM5=/dev/ttyUSB0"), the string value of that name under the
// settings key "ComPorts" of the product key, and finally /dev/ttyS(n-1).
class ComPortTable {
  public:
    static constexpr char kEnvironmentVariable[] = "VANTOREL_COMPORTS";
    static constexpr char kSettingsSubKey[] = "ComPorts";

    // The device path of a "COMn" name (any case, n from 1); none for other names.
    static std::optional<std::string> resolve(const std::string& name);

    static void setOverride(const std::string& name, const std::string& path);
    static void clearOverrides();

  private:
    static std::mutex mutex_;
    static std::map<std::string, std::string> overrides_;
};
