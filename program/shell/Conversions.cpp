/*
 * Stateless value conversions in which input outside the accepted range gives a neutral result
 * instead of an error.
 */
#include "program/shell/Conversions.h"

#include <cfenv>
#include <cmath>

namespace shell {

EOnOffToggle BoolToOnOff(bool value) {
    return value ? TANDUServeLib::TGL_ON : TANDUServeLib::TGL_OFF;
}

bool OnOffToBool(EOnOffToggle value) {
    return value == TANDUServeLib::TGL_ON;
}

int CoarseGainCode(int value) {
    return value >= 1 && value <= 8 ? value : 0;
}

int CoarseGainToDb(int step) {
    return step >= 1 && step <= 8 ? step * 7 : 0;
}

int DbToCoarseGain(double db) {
    // 12 dB is 1.71 steps and gives 2; 3.5 dB is exactly half a step and gives 0. The result may
    // leave 1 to 8: 70 dB gives 10.
    const double steps = RoundHalfEven(db / 7.0);
    // Casting NaN, an infinity or a number beyond int is undefined, so these end here.
    if (!std::isfinite(steps) || std::fabs(steps) > 1e9) return 0;
    return static_cast<int>(steps);
}

bool IsTrueText(const QString& text) {
    return text.compare(u"TRUE", Qt::CaseInsensitive) == 0;
}

QChar FilterNameKey(QChar key) {
    const char16_t c = key.unicode();
    const bool passes = c == u'\b' || c == u' ' || c == u'-' || (c >= u'0' && c <= u'9') ||
                        (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    return passes ? key : QChar(u'\0');
}

}  // namespace shell
