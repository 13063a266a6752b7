#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace dialogs {

// The time zones "Regional Settings" offers: "(GMT+hh:mm) Name" texts in order of their
// offsets, each with the zone ids it stands for, so the PC's own zone can be found.
class TimeZoneTable {
  public:
    struct Entry {
        QString display;
        std::vector<QByteArray> zoneIds;
    };

    static const std::vector<Entry>& Entries();
    static QStringList Displays();

    // Seconds from GMT of a display text: from its first "+" (else its first "-") to the
    // next ")", hours before the ":" and minutes after it, both taking the sign of that
    // character; a text without a sign, or without ")" after it, counts 0.
    static int OffsetSeconds(const QString& display);

    // The index of the entry that stands for `zoneId`; -1 when none does.
    static int IndexOfZone(const QByteArray& zoneId);
};

}  // namespace dialogs
