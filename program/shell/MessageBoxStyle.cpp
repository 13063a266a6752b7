/*
 * Turns a numeric flags value into an icon and a button set, and a button set into the captions
 * and results of its row. The two steps meet only in BoxStyle, so neither needs to know how the
 * box is drawn.
 */
#include "program/shell/MessageBoxStyle.h"

namespace shell {

BoxStyle BoxStyle::fromFlags(int flags) {
    BoxStyle style;
    int rest = flags;
    // The largest value must be tried first: 48 tested after 32 would lose 32, then 16, and end as
    // an error. For example, 52 gives up 48 for the warning icon and leaves 4, Yes and No.
    if (rest >= kBoxFlagsInformation) {
        rest -= kBoxFlagsInformation;
        style.icon = BoxIcon::Information;
    }
    if (rest >= kBoxFlagsWarning) {
        rest -= kBoxFlagsWarning;
        style.icon = BoxIcon::Warning;
    }
    if (rest >= kBoxFlagsQuestion) {
        rest -= kBoxFlagsQuestion;
        style.icon = BoxIcon::Question;
    }
    if (rest >= kBoxFlagsError) {
        rest -= kBoxFlagsError;
        style.icon = BoxIcon::Error;
    }
    switch (rest) {
        case kBoxFlagsYesNoCancel:
            style.buttons = BoxButtons::YesNoCancel;
            break;
        case kBoxFlagsYesNo:
            style.buttons = BoxButtons::YesNo;
            break;
        case kBoxFlagsContinueCancel:
            style.buttons = BoxButtons::ContinueCancel;
            break;
        default:
            style.buttons = BoxButtons::Ok;
            break;
    }
    return style;
}

QList<BoxButton> boxButtons(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::YesNoCancel:
            return {{QStringLiteral("&Yes"), kBoxResultYes},
                    {QStringLiteral("&No"), kBoxResultNo},
                    {QStringLiteral("&Cancel"), kBoxResultCancel}};
        case BoxButtons::YesNo:
            return {{QStringLiteral("&Yes"), kBoxResultYes}, {QStringLiteral("&No"), kBoxResultNo}};
        case BoxButtons::ContinueCancel:
            // Continue returns the same number as Yes, 6, so a caller cannot tell them apart by
            // the result.
            return {{QStringLiteral("Con&tinue"), kBoxResultContinue},
                    {QStringLiteral("&Cancel"), kBoxResultCancel}};
        case BoxButtons::Ok:
            break;
    }
    return {{QStringLiteral("&OK"), kBoxResultOk}};
}

}  // namespace shell
