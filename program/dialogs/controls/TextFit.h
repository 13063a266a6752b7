#pragma once

#include "platform/widgets/TextFit.h"

namespace controls {

using platform::widgets::TextFits;

}  // namespace controls
