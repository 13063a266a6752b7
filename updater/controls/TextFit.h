#pragma once

#include "platform/widgets/TextFit.h"

namespace updater::controls {

using platform::widgets::FitFont;
using platform::widgets::ReadablePixels;
using platform::widgets::TextFits;

}  // namespace updater::controls
