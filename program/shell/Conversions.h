#pragma once

#include <QChar>
#include <QString>

#include "idl/TANDUServeLib.h"
#include "program/shell/Rounding.h"

// The small value conversions every settings window shares.
namespace shell {

using TANDUServeLib::EOnOffToggle;

EOnOffToggle BoolToOnOff(bool value);
// Only TGL_ON reads as on; TGL_TOGGLE reads as off.
bool OnOffToBool(EOnOffToggle value);

// 1 to 8 stay as they are, anything else is 0.
int CoarseGainCode(int value);
// 7 dB a step for steps 1 to 8, else 0.
int CoarseGainToDb(int step);
// Db / 7 to the nearest step, halves to the even neighbour.
int DbToCoarseGain(double db);

bool IsTrueText(const QString& text);

// The key filter of every channel, preset and pod name edit: backspace, space, "-",
// digits and the letters A-Z and a-z pass; any other key becomes character 0
// (dropped).
QChar FilterNameKey(QChar key);

}  // namespace shell
