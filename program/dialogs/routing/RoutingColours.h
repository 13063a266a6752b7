#pragma once

#include <QColor>

namespace dialogs {

// The colours of the routing dialogs: the form behind the matrix and the mixer's strips
// (the dialogs' own background), and the panel of each strip.
struct RoutingColours {
    static constexpr QRgb kForm = qRgb(205, 215, 227);   // 14931917
    static constexpr QRgb kPanel = qRgb(167, 167, 182);  // 11970471
};

}  // namespace dialogs
