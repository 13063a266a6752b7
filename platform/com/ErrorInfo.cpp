/*
 * Holds one optional error record per thread, which reportError fills and takeErrorInfo hands
 * over.
 */
#include "platform/com/ErrorInfo.h"

#include <utility>

namespace platform::com {

namespace {
thread_local std::optional<ErrorInfo> threadErrorInfo;
}

void setErrorInfo(ErrorInfo info) {
    threadErrorInfo = std::move(info);
}

std::optional<ErrorInfo> takeErrorInfo() {
    // A moved-from optional still counts as set, so the exchange with nullopt is what empties it.
    return std::exchange(threadErrorInfo, std::nullopt);
}

void clearErrorInfo() {
    if (threadErrorInfo) threadErrorInfo.reset();
}

HRESULT reportError(UStringView text, std::uint16_t code, const Guid& iid, UStringView progId) {
    setErrorInfo(ErrorInfo{UString(text), UString(progId), iid});
    return makeErrorResult(code);
}

}  // namespace platform::com
