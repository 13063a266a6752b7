#pragma once

#include <stdexcept>
#include <string>

// A change of the hardware database that reached the file, after which the file
// could not be read back into the lists (they keep what they held). Not a failed
// change: callers say that the change was saved and that the list is not current.
class AXmlReadBackError : public std::runtime_error {
  public:
    explicit AXmlReadBackError(const std::string& why) : std::runtime_error(why) {}
};
