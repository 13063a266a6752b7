#pragma once

#include "program/shell/TDLLRes.h"

namespace dialogs {

// The unit types the dialogs tell apart, as the resource library numbers them.
inline constexpr int kUnitQ47 = shell::TDLLRes::kUnitTypeQ47;
inline constexpr int kUnitQ45 = shell::TDLLRes::kUnitTypeQ45;

}  // namespace dialogs
