#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/text/UString.h"

namespace service_objects {

// Refusal codes of the service objects (0x80040000 + code).
inline constexpr unsigned kFailedCode = 1;
inline constexpr unsigned kRefusedCode = 2;
inline constexpr unsigned kLockFailedCode = 7;

// Sets the error information (text, the class's versioned ProgID, the interface) and
// returns 0x80040000 + code.
platform::com::HRESULT ReportError(const std::string& text, unsigned code,
                                   const platform::com::Guid& iid,
                                   const platform::com::Guid& clsid);
platform::com::HRESULT ReportError(const platform::UString& text, unsigned code,
                                   const platform::com::Guid& iid,
                                   const platform::com::Guid& clsid);

// The 8-bit form of a text argument, at most `chars` characters; empty when the
// text cannot be converted.
std::string ToServerText(platform::UStringView text, std::size_t chars);

// Takes a reference on a cached object (platform::com::CachedObject) while its count
// shows it alive (neither gone to zero nor being destroyed), locking the module as
// the object's own AddRef would; the reference goes with the object's Release.
bool TryAddRefCached(std::atomic<std::uint32_t>& count, std::uint32_t destroyedCount);

}  // namespace service_objects
