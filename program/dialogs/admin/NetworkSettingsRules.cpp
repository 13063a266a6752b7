/*
 * Holds the rules for communication settings as functions without state, so each result depends on
 * its arguments alone. Names are filtered while they are edited, and Validate then checks a whole
 * set of entries and reports the first failure together with its field. Addresses go through
 * ParseAddress before the shared IPv4 checks see them. The remaining functions translate between
 * the unit's values and what is shown.
 */
#include "program/dialogs/admin/NetworkSettingsRules.h"

#include <QStringList>

#include "program/shell/Ipv4Checks.h"

namespace dialogs {

namespace {

// The order is that of the list positions, so the index functions and the loops' counts below have
// to change along with these tables.
constexpr int kControlBauds[] = {38400, 57600, 115200};
constexpr int kCameraBauds[] = {4800, 9600, 14400, 19200};

}  // namespace

QChar NetworkSettingsRules::FilterHostKey(QChar key) {
    if (key == QLatin1Char('\b') || key == QLatin1Char('-')) return key;
    if (key >= QLatin1Char('0') && key <= QLatin1Char('9')) return key;
    // The range is tested after the change to capitals, so "a" is taken as "A", while "é" becomes
    // "É" and is refused.
    const QChar upper = key.toUpper();
    if (upper >= QLatin1Char('A') && upper <= QLatin1Char('Z')) return upper;
    return QChar();
}

QString NetworkSettingsRules::FilterHostText(const QString& text) {
    QString filtered;
    for (const QChar key : text) {
        const QChar taken = FilterHostKey(key);
        // Backspace passes the key filter because it edits, but it must not become part of a name.
        if (!taken.isNull() && taken != QLatin1Char('\b')) filtered.append(taken);
    }
    // Cut after filtering, so dropped characters do not use up the 15 places: "my_pc-1" becomes
    // "MYPC-1".
    return filtered.left(kMaxNameLength);
}

std::optional<std::uint32_t> NetworkSettingsRules::ParseAddress(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4) return std::nullopt;
    std::uint32_t address = 0;
    for (int i = 0; i < 4; ++i) {
        const QString part = parts[i].trimmed();
        bool ok = false;
        const int octet = part.toInt(&ok);
        // The length limit refuses "0001", which would otherwise read as 1. Leading zeros within
        // three digits are decimal, so "010" is 10.
        if (part.isEmpty() || part.size() > 3 || !ok || octet < 0 || octet > 255)
            return std::nullopt;
        // Network byte order: the first octet is the first byte in memory.
        address |= static_cast<std::uint32_t>(octet) << (8 * i);
    }
    return address;
}

std::optional<NetworkSettingsRules::Failure> NetworkSettingsRules::Validate(
    const Entries& entries) {
    if (!entries.name.isEmpty()) {
        const QChar first = entries.name.front();
        if (first.isDigit())
            return Failure{
                QStringLiteral("Numbers are not allowed in the first position of a network name."),
                false, Field::Name};
        // Reported like a failure but marked as a warning, and it comes before the addresses, so
        // they are not checked in this call.
        if (first == QLatin1Char('-'))
            return Failure{QStringLiteral("A minus sign (-) in the first position of a network "
                                          "name is only for gateway use."),
                           true, Field::Name};
    }
    const auto host = [](const QString& text, bool zeroAllowed) {
        const auto address = ParseAddress(text);
        return address && shell::IsValidHostAddress(*address) &&
               (zeroAllowed || !shell::IsZeroAddress(*address));
    };
    if (!entries.dhcp) {
        if (!host(entries.ipAddress, false))
            return Failure{QStringLiteral("Invalid IP Address"), false, Field::IPAddress};
        const auto subnet = ParseAddress(entries.subnet);
        if (!subnet || !shell::IsValidSubnetMask(*subnet))
            return Failure{QStringLiteral("Invalid Subnet"), false, Field::Subnet};
        if (!host(entries.gateway, true))
            return Failure{QStringLiteral("Invalid Gateway Address"), false, Field::Gateway};
        // The DNS address counts only when DNS is on, and like the others only without DHCP.
        if (entries.dns && !host(entries.dnsAddress, false))
            return Failure{QStringLiteral("Invalid DNS Address"), false, Field::DNSAddress};
    }
    // The filters are checked with DHCP on as well. An empty filter text fails, because it does
    // not parse as an address.
    const Field filterFields[] = {Field::Filter1, Field::Filter2, Field::Filter3, Field::Filter4};
    for (int i = 0; i < 4; ++i) {
        const auto filter = ParseAddress(entries.filters[static_cast<std::size_t>(i)]);
        if (!filter || !shell::IsValidFilterAddress(*filter))
            return Failure{QStringLiteral("Invalid IP Filter %1").arg(i + 1), false,
                           filterFields[i]};
    }
    return std::nullopt;
}

int NetworkSettingsRules::ControlBaudIndex(int baud) {
    for (int i = 0; i < 3; ++i)
        if (kControlBauds[i] == baud) return i;
    return 1;
}

int NetworkSettingsRules::ControlBaud(int index) {
    // A position outside the list falls back to 57600, the speed that ControlBaudIndex shows for
    // an unknown one.
    return index >= 0 && index < 3 ? kControlBauds[index] : kControlBauds[1];
}

int NetworkSettingsRules::CameraBaudIndex(int baud) {
    for (int i = 0; i < 4; ++i)
        if (kCameraBauds[i] == baud) return i;
    return 0;
}

int NetworkSettingsRules::CameraBaud(int index) {
    return index >= 0 && index < 4 ? kCameraBauds[index] : -1;
}

QString NetworkSettingsRules::LinkQualityText(int quality) {
    // The upper limit matters: 110 is "Excellent", but 111 fits neither range and ends as "Poor".
    if (quality >= 90 && quality <= 110) return QStringLiteral("%1 Excellent").arg(quality);
    if (quality >= 60 && quality <= 89) return QStringLiteral("%1 Fair").arg(quality);
    return QStringLiteral("%1 Poor").arg(quality);
}

bool NetworkSettingsRules::ScanBusy(int dBm) {
    // Exactly -60 still counts as clear; -59 is busy.
    return dBm > -60;
}

}  // namespace dialogs
