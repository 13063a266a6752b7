#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

#include "idl/TANDUServeLib.h"

namespace dialogs::matrix {

// The kinds of channel whose labels a grid may make clickable.
enum TChannelType {
    ctMic,
    ctLineInput,
    ctLineOutput,
    ctTelcoTx,
    ctTelcoRx,
    ctUSBOut,
    ctUSBIn,
    ctHSOut,
    ctHSIn,
    ctProcess,
};
using TChannelTypeSet = unsigned;
inline constexpr TChannelTypeSet kAllChannelTypes = (1u << (ctProcess + 1)) - 1;
inline constexpr TChannelTypeSet ChannelTypeBit(TChannelType type) {
    return 1u << type;
}

TChannelType GroupChannelType(TANDUServeLib::EGroup group);

// The character that stands for a group on the number buttons.
QChar GroupLegendChar(TANDUServeLib::EGroup group);
// The number button's text of a channel: its group's character moved on by the
// channel; channels 10 to 16 of the numbered groups read "10" to "16".
QString ChannelButtonText(TANDUServeLib::EGroup group, int channel);

// Cuts characters from the end until the text with "..." fits `maxWidth` as
// `measure` tells; a text that fits, or a width of 0, is left as it is.
QString FitTextWithEllipsis(const QString& text, int maxWidth,
                            const std::function<int(const QString&)>& measure);
// Drops whole words from the end until the text with an ellipsis fits; a single word
// too long is cut by characters.
QString FitTextAtWord(const QString& text, int maxWidth,
                      const std::function<int(const QString&)>& measure);

// A locked cell's colour: each of red, green and blue at `percent` per cent.
QColor ShadedColour(const QColor& colour, int percent = 50);

// What a click writes on a cell in `status`, on a microphone row or another; nothing
// for the combinations a click leaves alone.
std::optional<TANDUServeLib::EMatrixStatus> ToggledStatus(int status, bool micRow);

// The level the numpad's + or - leaves, kept within -60 to 12 dB.
double SteppedLevel(double level, double step);

// Where the crosspoint editor (`size`) opens beside a cell's screen rectangle.
QPoint CrosspointEditorPosition(const QRect& cell, const QRect& screen, QSize size);
// Moved up by its height when its bottom is below the screen and left by its width
// when its right edge is beyond it.
QPoint KeepEditorOnScreen(const QRect& editor, const QRect& screen);

}  // namespace dialogs::matrix
