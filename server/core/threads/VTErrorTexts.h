#pragma once

#include <cstdint>

#include "platform/text/UString.h"
#include "server/core/threads/VTErrors.h"

// The text of a library error code. The code is read as a signed 16-bit number, so
// an unknown code shows as "Unknown Error: " and that number.
platform::UString VTErrorText(int code);
