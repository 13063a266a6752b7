#pragma once

#include <stdexcept>
#include <string>

#include "platform/com/HResult.h"

// A hardware database file that does not hold what it must: a missing name or
// value attribute (E_POINTER) or a value that does not convert (the conversion's
// result). Callers treat it like AXmlException, as a failed database operation.
class AXmlResultError : public std::runtime_error {
  public:
    AXmlResultError(platform::com::HRESULT result, const std::string& what)
        : std::runtime_error(what), result_(result) {}

    platform::com::HRESULT result() const { return result_; }

  private:
    platform::com::HRESULT result_;
};
