/*
 * Turns times into fixed-width date texts by filling a std::tm and passing it to format. The
 * current time uses the local calendar, while FormatDateTime uses universal time with its own
 * summer-time shift. A failed calendar conversion gives an empty text, which the buffer overload
 * reports as false.
 */
#include "server/core/text/DateText.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/clock/Clock.h"

namespace {

std::string format(const std::tm& tm, int yearOffset) {
    char text[64];
    std::snprintf(text, sizeof text, "%2.2d/%2.2d/%4.4d %2.2d:%2.2d:%2.2d", tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_year + 1900 + yearOffset, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// The summer-time period of the units: from the first Sunday of April to the day
// before the last Sunday of October, whole days of universal time.
bool inSummerTime(const std::tm& tm) {
    const int month = tm.tm_mon + 1;
    if (month > 4 && month < 10) return true;
    if (month != 4 && month != 10) return false;
    // Steps back to this week's Sunday and reduces it modulo 7: Wednesday the 10th gives 6 + 1 =
    // 7. Early days go negative, so 7 is added: Friday the 2nd gives -4, then 3 + 1 = 4.
    const int firstSunday = ((tm.tm_mday - tm.tm_wday - 1) % 7 + 7) % 7 + 1;
    if (month == 4) return tm.tm_mday >= firstSunday;
    const int lastSunday = firstSunday + 28 <= 31 ? firstSunday + 28 : firstSunday + 21;
    return tm.tm_mday < lastSunday;
}

}  // namespace

std::string currentDateTimeText() {
    const std::time_t now =
        std::chrono::system_clock::to_time_t(platform::Clock::current().wallNow());
    std::tm tm{};
    if (::localtime_r(&now, &tm) == nullptr) return {};
    return format(tm, 0);
}

bool currentDateTimeText(char* dest, std::size_t size) {
    const std::string text = currentDateTimeText();
    if (dest == nullptr || text.empty() || text.size() >= size) return false;
    std::memcpy(dest, text.c_str(), text.size() + 1);
    return true;
}

std::string FormatDateTime(std::int64_t seconds, bool summerTime) {
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (::gmtime_r(&time, &tm) == nullptr) return {};
    if (summerTime && inSummerTime(tm)) {
        // The calendar fields are rebuilt from the shifted time so that the hour carries over
        // midnight into the day, month or year.
        time += 3600;
        if (::gmtime_r(&time, &tm) == nullptr) return {};
    }
    return format(tm, tm.tm_year + 1900 < 1950 ? 100 : 0);
}
