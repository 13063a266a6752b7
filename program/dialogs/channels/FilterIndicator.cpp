/*
 * Decides whether a set of filters has an effect and gives a toggle button the matching pair of
 * pictures.
 */
#include "program/dialogs/channels/FilterIndicator.h"

#include "program/client/ServerError.h"
#include "program/dialogs/controls/ImageToggleButton.h"

namespace dialogs {

using namespace TANDUServeLib;

// Filters count from 1, and a null one is skipped. With a count of 3, where filter 1 is FT_NONE,
// filter 2 is bypassed and filter 3 has a type with bypass off, the third pass returns true. A
// count of 0 returns false without asking for a filter.
bool FilterIndicator::AnyActive(const std::function<ITANDUFilterProxy(std::int16_t)>& filter,
                                int count) {
    for (std::int16_t node = 1; node <= count; ++node) {
        const ITANDUFilterProxy one = filter(node);
        if (!one) continue;
        EFilterType type = FT_NONE;
        EOnOffToggle bypass = TGL_ON;
        client::check(one.get_Type(&type));
        client::check(one.get_Bypass(&bypass));
        if (type != FT_NONE && bypass == TGL_OFF) return true;
    }
    return false;
}

void FilterIndicator::Show(controls::ImageToggleButton& button, bool active) {
    if (active)
        button.SetPictures(kActiveUp, kActiveDown);
    else
        button.SetPictures(kInactiveUp, kInactiveDown);
}

}  // namespace dialogs
