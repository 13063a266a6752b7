#pragma once

#include <filesystem>
#include <string>

#include "updater/core/AXmlException.h"

// A change of the hardware database not saved because the file is read-only: the
// user's way of saying that it must stay as it is. A save error to callers that do not
// tell it apart; the file is untouched and the lists keep what they held.
class AXmlReadOnlyError : public AXmlException {
  public:
    explicit AXmlReadOnlyError(std::filesystem::path file)
        : AXmlException(saveError), file_(std::move(file)) {}

    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
};
