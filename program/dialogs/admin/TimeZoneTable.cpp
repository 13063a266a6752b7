/*
 * Offers a fixed list of time zones and converts between a zone id, a row of that list and an
 * offset in seconds. The list is built and sorted once, on first use; the display texts and the id
 * lookup both walk that one list, so a row number means the same entry in either. No offset is
 * stored: it is parsed out of the display text, and the sort uses the same parse. Editing the
 * "(GMT...)" part of a text therefore changes both its offset and its place in the list.
 */
#include "program/dialogs/admin/TimeZoneTable.h"

#include <algorithm>
#include <cstdlib>

namespace dialogs {

namespace {

std::vector<TimeZoneTable::Entry> Build() {
    // The zone ids decide a match, not the cities in the text, and an id belongs in one row only,
    // since the lookup stops at the first. "Etc" ids carry the POSIX sign, opposite to the
    // display: "Etc/GMT+12" lies twelve hours west and so stands under "(GMT-12:00)".
    std::vector<TimeZoneTable::Entry> entries = {
        {"(GMT-12:00) International Date Line West", {"Etc/GMT+12"}},
        {"(GMT-11:00) Midway Island, Samoa", {"Pacific/Midway", "Pacific/Pago_Pago", "Etc/GMT+11"}},
        {"(GMT-10:00) Hawaii", {"Pacific/Honolulu", "US/Hawaii"}},
        {"(GMT-09:00) Alaska", {"America/Anchorage", "US/Alaska"}},
        {"(GMT-08:00) Pacific Time (US & Canada)",
         {"America/Los_Angeles", "America/Vancouver", "US/Pacific", "PST8PDT"}},
        {"(GMT-07:00) Arizona", {"America/Phoenix", "US/Arizona"}},
        {"(GMT-07:00) Mountain Time (US & Canada)",
         {"America/Denver", "America/Edmonton", "US/Mountain", "MST7MDT"}},
        {"(GMT-06:00) Central Time (US & Canada)",
         {"America/Chicago", "America/Winnipeg", "US/Central", "CST6CDT"}},
        {"(GMT-06:00) Mexico City", {"America/Mexico_City"}},
        {"(GMT-05:00) Eastern Time (US & Canada)",
         {"America/New_York", "America/Toronto", "America/Detroit", "US/Eastern", "EST5EDT"}},
        {"(GMT-05:00) Bogota, Lima, Quito",
         {"America/Bogota", "America/Lima", "America/Guayaquil"}},
        {"(GMT-04:00) Atlantic Time (Canada)", {"America/Halifax", "Atlantic/Bermuda"}},
        {"(GMT-04:00) Caracas, La Paz", {"America/Caracas", "America/La_Paz"}},
        {"(GMT-04:00) Santiago", {"America/Santiago"}},
        {"(GMT-03:30) Newfoundland", {"America/St_Johns"}},
        {"(GMT-03:00) Brasilia", {"America/Sao_Paulo"}},
        {"(GMT-03:00) Buenos Aires, Georgetown",
         {"America/Argentina/Buenos_Aires", "America/Buenos_Aires", "America/Guyana"}},
        {"(GMT-02:00) Mid-Atlantic", {"Atlantic/South_Georgia", "Etc/GMT+2"}},
        {"(GMT-01:00) Azores", {"Atlantic/Azores"}},
        {"(GMT-01:00) Cape Verde Is.", {"Atlantic/Cape_Verde"}},
        {"(GMT) Greenwich Mean Time : Dublin, Edinburgh, Lisbon, London",
         {"Europe/London", "Europe/Dublin", "Europe/Lisbon", "GB", "Etc/GMT", "UTC", "Etc/UTC"}},
        {"(GMT) Casablanca, Monrovia", {"Africa/Casablanca", "Africa/Monrovia"}},
        {"(GMT+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna",
         {"Europe/Berlin", "Europe/Amsterdam", "Europe/Zurich", "Europe/Rome", "Europe/Stockholm",
          "Europe/Vienna", "Europe/Oslo", "Europe/Copenhagen"}},
        {"(GMT+01:00) Brussels, Copenhagen, Madrid, Paris",
         {"Europe/Paris", "Europe/Brussels", "Europe/Madrid"}},
        {"(GMT+01:00) Belgrade, Bratislava, Budapest, Ljubljana, Prague",
         {"Europe/Prague", "Europe/Budapest", "Europe/Belgrade", "Europe/Bratislava",
          "Europe/Ljubljana"}},
        {"(GMT+01:00) Sarajevo, Skopje, Warsaw, Zagreb",
         {"Europe/Warsaw", "Europe/Zagreb", "Europe/Sarajevo", "Europe/Skopje"}},
        {"(GMT+01:00) West Central Africa", {"Africa/Lagos", "Africa/Algiers"}},
        {"(GMT+02:00) Athens, Bucharest, Istanbul",
         {"Europe/Athens", "Europe/Bucharest", "Europe/Istanbul"}},
        {"(GMT+02:00) Cairo", {"Africa/Cairo"}},
        {"(GMT+02:00) Harare, Pretoria", {"Africa/Johannesburg", "Africa/Harare"}},
        {"(GMT+02:00) Helsinki, Kyiv, Riga, Sofia, Tallinn, Vilnius",
         {"Europe/Helsinki", "Europe/Kiev", "Europe/Kyiv", "Europe/Riga", "Europe/Sofia",
          "Europe/Tallinn", "Europe/Vilnius"}},
        {"(GMT+02:00) Jerusalem", {"Asia/Jerusalem", "Asia/Tel_Aviv"}},
        {"(GMT+03:00) Baghdad", {"Asia/Baghdad"}},
        {"(GMT+03:00) Kuwait, Riyadh", {"Asia/Riyadh", "Asia/Kuwait"}},
        {"(GMT+03:00) Moscow, St. Petersburg, Volgograd", {"Europe/Moscow", "Europe/Volgograd"}},
        {"(GMT+03:00) Nairobi", {"Africa/Nairobi"}},
        {"(GMT+03:30) Tehran", {"Asia/Tehran"}},
        {"(GMT+04:00) Abu Dhabi, Muscat", {"Asia/Dubai", "Asia/Muscat"}},
        {"(GMT+04:00) Baku, Tbilisi, Yerevan", {"Asia/Baku", "Asia/Tbilisi", "Asia/Yerevan"}},
        {"(GMT+04:30) Kabul", {"Asia/Kabul"}},
        {"(GMT+05:00) Islamabad, Karachi, Tashkent", {"Asia/Karachi", "Asia/Tashkent"}},
        {"(GMT+05:30) Chennai, Kolkata, Mumbai, New Delhi", {"Asia/Kolkata", "Asia/Calcutta"}},
        {"(GMT+05:45) Kathmandu", {"Asia/Kathmandu", "Asia/Katmandu"}},
        {"(GMT+06:00) Astana, Dhaka", {"Asia/Dhaka", "Asia/Almaty"}},
        {"(GMT+06:30) Rangoon", {"Asia/Yangon", "Asia/Rangoon"}},
        {"(GMT+07:00) Bangkok, Hanoi, Jakarta",
         {"Asia/Bangkok", "Asia/Jakarta", "Asia/Ho_Chi_Minh"}},
        {"(GMT+08:00) Beijing, Chongqing, Hong Kong, Urumqi",
         {"Asia/Shanghai", "Asia/Hong_Kong", "Asia/Chongqing", "PRC"}},
        {"(GMT+08:00) Kuala Lumpur, Singapore", {"Asia/Singapore", "Asia/Kuala_Lumpur"}},
        {"(GMT+08:00) Perth", {"Australia/Perth"}},
        {"(GMT+08:00) Taipei", {"Asia/Taipei"}},
        {"(GMT+09:00) Osaka, Sapporo, Tokyo", {"Asia/Tokyo", "Japan"}},
        {"(GMT+09:00) Seoul", {"Asia/Seoul"}},
        {"(GMT+09:30) Adelaide", {"Australia/Adelaide"}},
        {"(GMT+09:30) Darwin", {"Australia/Darwin"}},
        {"(GMT+10:00) Brisbane", {"Australia/Brisbane"}},
        {"(GMT+10:00) Canberra, Melbourne, Sydney",
         {"Australia/Sydney", "Australia/Melbourne", "Australia/Canberra"}},
        {"(GMT+10:00) Guam, Port Moresby", {"Pacific/Guam", "Pacific/Port_Moresby"}},
        {"(GMT+10:00) Hobart", {"Australia/Hobart"}},
        {"(GMT+11:00) Magadan, Solomon Is., New Caledonia",
         {"Asia/Magadan", "Pacific/Guadalcanal", "Pacific/Noumea"}},
        {"(GMT+12:00) Auckland, Wellington", {"Pacific/Auckland", "NZ"}},
        {"(GMT+12:00) Fiji, Kamchatka, Marshall Is.", {"Pacific/Fiji", "Asia/Kamchatka"}},
        {"(GMT+13:00) Nuku'alofa", {"Pacific/Tongatapu"}},
    };
    // In order of their offsets; entries of one offset keep their order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        // West counts as negative, so "(GMT-12:00)" at -43200 comes first and "(GMT+13:00)" at
        // 46800 last. Arizona and Mountain Time tie at -25200, and the stable sort leaves Arizona
        // ahead as written above.
        return TimeZoneTable::OffsetSeconds(a.display) < TimeZoneTable::OffsetSeconds(b.display);
    });
    return entries;
}

}  // namespace

const std::vector<TimeZoneTable::Entry>& TimeZoneTable::Entries() {
    // A function-local static is initialised on the first call, and once only even when threads
    // race for it. The reference handed out stays valid for the rest of the program, so callers
    // may hold on to it.
    static const std::vector<Entry> entries = Build();
    return entries;
}

// Keeps the order of the entries, so position i here is entry i there. A list filled from these
// texts can be selected with the result of IndexOfZone, as long as it is not sorted again.
QStringList TimeZoneTable::Displays() {
    QStringList displays;
    for (const Entry& entry : Entries()) displays << entry.display;
    return displays;
}

int TimeZoneTable::OffsetSeconds(const QString& display) {
    // A plus anywhere in the text wins over a minus, even an earlier one, so a zone name with "+"
    // in it would spoil a western offset.
    qsizetype sign = display.indexOf(QLatin1Char('+'));
    if (sign < 0) sign = display.indexOf(QLatin1Char('-'));
    // "(GMT) Casablanca, Monrovia" ends here with 0, having neither sign.
    if (sign < 0) return 0;
    // The search starts at the sign, so the "(Canada)" later in "(GMT-04:00) Atlantic Time
    // (Canada)" plays no part. A hyphen in the name of a plain "(GMT)" row finds no ")" after it
    // and gives 0 as well.
    const qsizetype close = display.indexOf(QLatin1Char(')'), sign);
    if (close < 0) return 0;
    // For "(GMT-03:30) Newfoundland" the sign is at 4 and the ")" at 10, which leaves "03:30".
    const QString offset = display.mid(sign + 1, close - sign - 1);
    // Only the size is taken here; the sign is applied once at the end. toInt gives 0 for text
    // that is not a number.
    const int hours = std::abs(offset.section(QLatin1Char(':'), 0, 0).toInt());
    // Without a ":" this section is empty and the minutes are 0, so "+5" would count as five full
    // hours.
    const int minutes = std::abs(offset.section(QLatin1Char(':'), 1).left(2).toInt());
    // The sign character counts for the minutes too: "(GMT-00:30)" lies west of GMT.
    const int direction = display[sign] == QLatin1Char('-') ? -1 : 1;
    // Newfoundland comes to -(3 * 3600 + 30 * 60) = -12600.
    return direction * (hours * 3600 + minutes * 60);
}

// Compares whole ids byte for byte, case included, from the first row down. "UTC" is found in the
// Greenwich row, index 20 of the sorted list.
int TimeZoneTable::IndexOfZone(const QByteArray& zoneId) {
    const std::vector<Entry>& entries = Entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        for (const QByteArray& id : entries[i].zoneIds)
            if (id == zoneId) return static_cast<int>(i);
    // An empty id ends here too, as no row lists one. Callers must test for -1 before they index
    // Entries() with the result.
    return -1;
}

}  // namespace dialogs
