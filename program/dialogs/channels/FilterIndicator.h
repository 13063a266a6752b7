#pragma once

#include <cstdint>
#include <functional>

#include "idl/TANDUServeLibProxy.h"

namespace controls {
class ImageToggleButton;
}

namespace dialogs {

// The pictures of a "Filter" or "Comp" button: lit while something of it works.
class FilterIndicator {
  public:
    static constexpr unsigned kActiveUp = 182;
    static constexpr unsigned kActiveDown = 183;
    static constexpr unsigned kInactiveUp = 147;
    static constexpr unsigned kInactiveDown = 172;

    // Whether one of the filters 1 .. `count` has a type and is not bypassed; `filter`
    // gives filter n (and throws ServerError when refused).
    static bool AnyActive(
        const std::function<TANDUServeLib::ITANDUFilterProxy(std::int16_t)>& filter, int count);
    static void Show(controls::ImageToggleButton& button, bool active);
};

}  // namespace dialogs
