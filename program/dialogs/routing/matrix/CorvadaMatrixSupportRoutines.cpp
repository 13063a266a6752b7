/*
 * Stateless helpers for a routing matrix view: they map a channel group to its channel type and
 * button legend, shorten text to a pixel width, shade colours, work out a crosspoint's next status
 * and level, and place its editor on screen. Text widths come from a caller-supplied measuring
 * function, so the fitting code depends on no font. Nothing here talks to the unit; the results
 * are for the caller to apply.
 */
#include "program/dialogs/routing/matrix/CorvadaMatrixSupportRoutines.h"

#include <algorithm>

namespace dialogs::matrix {

using namespace TANDUServeLib;

// Groups without a case of their own, GRP_LINE_INPUT among them, come out as ctLineInput.
TChannelType GroupChannelType(EGroup group) {
    switch (group) {
        case GRP_MIC:
            return ctMic;
        case GRP_OUTPUT:
            return ctLineOutput;
        case GRP_TELCOTX:
            return ctTelcoTx;
        case GRP_TELCORX:
            return ctTelcoRx;
        case GRP_USB_OUT:
            return ctUSBOut;
        case GRP_USB_IN:
            return ctUSBIn;
        case GRP_HEADSET_OUT:
            return ctHSOut;
        case GRP_HEADSET_IN:
            return ctHSIn;
        case GRP_PROC_BLOCK:
            return ctProcess;
        default:
            return ctLineInput;
    }
}

// Gives the legend of channel 1, from which ChannelButtonText counts upwards; '!' marks a group
// without a legend.
QChar GroupLegendChar(EGroup group) {
    switch (group) {
        case GRP_OUTPUT:
        case GRP_MIC:
        case GRP_LINE_INPUT:
        case GRP_VIRTUAL_REF:
            return u'1';
        case GRP_PROC_BLOCK:
            return u'A';
        case GRP_TELCOTX:
            return u'T';
        case GRP_TELCORX:
            return u'R';
        case GRP_HEADSET_OUT:
            return u'H';
        case GRP_HEADSET_IN:
            return u'N';
        case GRP_USB_OUT:
            return u'D';
        case GRP_USB_IN:
            return u'W';
        default:
            return u'!';
    }
}

QString ChannelButtonText(EGroup group, int channel) {
    const QChar first = GroupLegendChar(group);
    // Counting on from '1' works only up to '9', as the next character is ':'; 10 to 16 are
    // therefore written as numbers. Lettered groups keep counting: GRP_PROC_BLOCK channel 3 gives
    // 'C'.
    if (first == u'1' && channel >= 10 && channel <= 16) return QString::number(channel);
    return QString(QChar(static_cast<char16_t>(first.unicode() + channel - 1)));
}

QString FitTextWithEllipsis(const QString& text, int maxWidth,
                            const std::function<int(const QString&)>& measure) {
    static const QString kDots = QStringLiteral("...");
    // A width of zero or less means no limit.
    if (maxWidth <= 0 || measure(text) <= maxWidth) return text;
    QString cut = text;
    while (!cut.isEmpty() && measure(cut + kDots) > maxWidth) cut.chop(1);
    // When not even the dots fit, they are still returned alone, so the result can exceed
    // maxWidth.
    return cut + kDots;
}

QString FitTextAtWord(const QString& text, int maxWidth,
                      const std::function<int(const QString&)>& measure) {
    static const QString kEllipsis = QStringLiteral("\u2026");
    if (maxWidth <= 0 || measure(text) <= maxWidth) return text;
    QString cut = text.trimmed();
    // Drops whole words from the end; once a single word is left, it is cut by characters instead.
    while (cut.contains(u' ')) {
        cut = cut.left(cut.lastIndexOf(u' ')).trimmed();
        if (measure(cut + kEllipsis) <= maxWidth) return cut + kEllipsis;
    }
    while (!cut.isEmpty() && measure(cut + kEllipsis) > maxWidth) cut.chop(1);
    return cut + kEllipsis;
}

QColor ShadedColour(const QColor& colour, int percent) {
    // Multiplying before dividing keeps the integer arithmetic from collapsing to zero: 200 at 50
    // percent gives 100. Alpha is not carried over.
    return QColor(colour.red() * percent / 100, colour.green() * percent / 100,
                  colour.blue() * percent / 100);
}

// Microphone rows switch between disabled and gated, other rows between disabled and enabled. Any
// other combination, such as an enabled microphone crosspoint, yields nullopt.
std::optional<EMatrixStatus> ToggledStatus(int status, bool micRow) {
    if (status == MTRX_DISABLED) return micRow ? MTRX_GATED : MTRX_ENABLED;
    if (status == MTRX_ENABLED && !micRow) return MTRX_DISABLED;
    if (status == MTRX_GATED && micRow) return MTRX_DISABLED;
    return std::nullopt;
}

double SteppedLevel(double level, double step) {
    // The sum is clamped, so 11.5 plus 1 stops at 12.
    return std::clamp(level + step, -60.0, 12.0);
}

QPoint CrosspointEditorPosition(const QRect& cell, const QRect& screen, QSize size) {
    const int cellLeft = cell.left();
    const int cellTop = cell.top();
    // QRect::right() and bottom() name the last pixel inside, hence the +1 for the edge just past
    // the cell.
    const int cellRight = cell.right() + 1;
    const int cellBottom = cell.bottom() + 1;
    const bool fitsBelow = cellBottom + size.height() <= screen.bottom() + 1;
    // Below right is preferred, then below left, then above.
    if (fitsBelow && cellLeft + size.width() <= screen.right() + 1) return {cellRight, cellBottom};
    if (fitsBelow && cellLeft - size.width() > 0) return {cellLeft - size.width(), cellBottom};
    const int top = cellTop - size.height();
    const int left = top > 0 && cellLeft + size.width() <= screen.right() + 1
                         ? cellRight
                         : cellLeft - size.width();
    return {left, top};
}

QPoint KeepEditorOnScreen(const QRect& editor, const QRect& screen) {
    QPoint at = editor.topLeft();
    // Shifts by the editor's full height, not the overhang: top 750, height 100 and screen bottom
    // 799 give 650.
    if (editor.bottom() > screen.bottom()) at.ry() -= editor.height();
    if (editor.right() > screen.right()) at.rx() -= editor.width();
    return at;
}

}  // namespace dialogs::matrix
