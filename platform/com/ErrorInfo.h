#pragma once

#include <cstdint>
#include <optional>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/text/UString.h"

namespace platform::com {

// What a refused call leaves for its caller beside the failure code: the text, the
// ProgID of the refusing class and the interface it was called on. Kept per thread,
// as the caller reads it on the thread that made the call.
struct ErrorInfo {
    UString description;
    UString source;
    Guid iid;

    friend bool operator==(const ErrorInfo&, const ErrorInfo&) = default;
};

void setErrorInfo(ErrorInfo info);
// Takes this thread's error information, leaving none behind.
std::optional<ErrorInfo> takeErrorInfo();
void clearErrorInfo();

// Sets the error information and returns makeErrorResult(code), the one way the
// server's classes refuse a call.
HRESULT reportError(UStringView text, std::uint16_t code, const Guid& iid, UStringView progId);

}  // namespace platform::com
