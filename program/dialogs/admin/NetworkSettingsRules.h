#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace dialogs {

// What "Communication Settings" decides without its widgets: the device name's keys,
// the order in which the entries are checked, and how the unit's values are shown.
class NetworkSettingsRules {
  public:
    static constexpr int kMaxNameLength = 15;

    // A typed character as the device name takes it: letters in capitals, digits, "-"
    // and backspace; a null character for any other.
    static QChar FilterHostKey(QChar key);
    // A whole edited name filtered key by key and cut to 15 characters.
    static QString FilterHostText(const QString& text);

    // A dotted address as four octets in dotted order (the first octet in the first
    // byte in memory); none for text that is not four numbers 0 to 255.
    static std::optional<std::uint32_t> ParseAddress(const QString& text);

    enum class Field {
        Name,
        IPAddress,
        Subnet,
        Gateway,
        DNSAddress,
        Filter1,
        Filter2,
        Filter3,
        Filter4
    };
    struct Entries {
        QString name;
        bool dhcp = false;
        QString ipAddress;
        QString subnet;
        QString gateway;
        bool dns = false;
        QString dnsAddress;
        std::array<QString, 4> filters;
    };
    struct Failure {
        QString message;
        bool warning = false;  // a warning box instead of an error box
        Field field = Field::Name;
    };
    // The first entry that fails, in the order the user is told of them. An empty
    // name is left to the unit's own check; with DHCP on, the greyed addresses are not
    // looked at.
    static std::optional<Failure> Validate(const Entries& entries);

    // List positions of the unit's speeds; a speed not listed shows 57600 (control port)
    // or 4800 (camera port).
    static int ControlBaudIndex(int baud);
    static int ControlBaud(int index);
    static int CameraBaudIndex(int baud);
    // -1 when no position is chosen: nothing is written then.
    static int CameraBaud(int index);

    // "%d Excellent" for 90 to 110, "%d Fair" for 60 to 89, "%d Poor" otherwise.
    static QString LinkQualityText(int quality);
    // A clear-channel result above -60 dBm means a busy channel: the LED shows red.
    static bool ScanBusy(int dBm);
};

}  // namespace dialogs
