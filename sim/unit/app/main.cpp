// unitsim: a simulated conferencing unit on TCP (with the login dialogue), on a
// pseudo-terminal serial line and on the UDP discovery port.

#include <arpa/inet.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "sim/unit/SimChannelDevice.h"
#include "sim/unit/SimMeters.h"
#include "sim/unit/SimNimbra.h"
#include "sim/unit/SimQ45.h"
#include "sim/unit/SimQ47.h"
#include "sim/unit/SimSerialPort.h"
#include "sim/unit/SimTcpServer.h"
#include "sim/unit/SimTelephoneLine.h"
#include "sim/unit/SimUdpResponder.h"
#include "sim/unit/SimUnit.h"
#include "sim/unit/SimUsbDevice.h"
#include "sim/unit/SimWireLog.h"

namespace {

// What the command line decides. The address, port and meter rate defaults are repeated in the
// usage text, so a change here needs one there too.
struct Options {
    sim::SimUnitConfig unit;
    std::string address = "127.0.0.1";
    int port = 23;
    std::string udpAddress = "0.0.0.0";
    int udpPort = 3486;
    bool serial = false;
    bool m4x = false;
    // Tells an address set with --ip from the configuration's default, so that parse does not
    // replace it with the listen address.
    bool ipGiven = false;
    sim::SimFault fault = sim::SimFault::kNone;
    // Negative means no argument was given, and main then leaves the unit's own setting for the
    // fault alone.
    long faultArgument = -1;
    std::string wireLog;
    int meterRate = 30;
    // Empty means no USB device is plugged in, just as an empty wireLog means no log is written.
    std::string usbRoot;
    std::vector<sim::SimTelephoneLine::Entry> phoneBook;
};

// Goes to the error stream, which leaves standard output to the lines that name where the unit can
// be reached.
void usage() {
    std::cerr
        << "usage: unitsim [options]\n"
           "  --model Q45|Q47|Nimbra|19|20|21   unit model (default Q45)\n"
           "  --address A     TCP listen address (default 127.0.0.1)\n"
           "  --port N        TCP port, 0 for any free one (default 23)\n"
           "  --udp-address A discovery listen address (default 0.0.0.0)\n"
           "  --udp-port N    discovery port, 0 for any, -1 for none (default 3486)\n"
           "  --serial        also serve a pseudo-terminal serial line\n"
           "  --user U --password P   credentials (default: any login accepted)\n"
           "  --label L       unit label\n"
           "  --uid HEX       unit id (serial number)\n"
           "  --device-id N   device id 0-15\n"
           "  --ip A          the address the discovery answer names (default: the\n"
           "                  TCP listen address)\n"
           "  --answer-size N size of the discovery answer, 131 or more (default 131)\n"
           "  --baud N        the serial line speed the unit answers at (default 19200)\n"
           "  --flags N       unit flags byte of the discovery answer\n"
           "  --hardware-flow report hardware flow control to serial probes\n"
           "  --m4x           a Q45 with its M4X expansion (mics 9-16)\n"
           "  --fault silent|silentafterconnect|drop|late:MS|error:CODE|reject|toomany|\n"
           "          noprompt|dropread:N|dropupload|recordaddress|recordcommand|\n"
           "          recordmodel|recordshort|recordfailed\n"
           "                  silentafterconnect: answers a connect's identity requests,\n"
           "                  then nothing\n"
           "                  dropread: drops the link once, at the PUTGET read after the\n"
           "                  first N (default 4); the next connection reads everything\n"
           "                  dropupload: drops the link once, past the middle of a\n"
           "                  firmware upload\n"
           "                  recordaddress, recordcommand, recordmodel, recordshort,\n"
           "                  recordfailed: answers the read of the unit's own settings by\n"
           "                  its address alone, by another command's reply, as another\n"
           "                  model, by its first word alone, or as failed (value -1)\n"
           "  --wire-log FILE write every frame received and sent as hex, one a line\n"
           "  --meter-rate N  level reports per second for each meter asked for (default 30)\n"
           "  --usb ROOT      also plug the unit in as a USB device under the device root\n"
           "  --phonebook NAME=NUMBER  an entry of the unit's phone book (Q45, Q47; repeat)\n";
}

// Accepts a text only when strtol consumes all of it, so "12x" gives nothing. The empty text needs
// its own test, because there the end pointer also stands on the terminator. Base 0 lets the
// prefix choose: "0x10" is 16, "010" is 8 and "10" is 10.
std::optional<long> number(const std::string& text, int base = 10) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, base);
    if (text.empty() || *end != '\0') return std::nullopt;
    return value;
}

// Splits at the first colon, so "late:250" gives the name "late" and the argument "250"; without a
// colon the whole text is the name. An unknown name returns false, which makes parse fail and main
// print the usage.
bool parseFault(const std::string& text, Options& options) {
    const auto colon = text.find(':');
    const std::string name = text.substr(0, colon);
    const std::string argument = colon == std::string::npos ? "" : text.substr(colon + 1);
    if (name == "silent") {
        options.fault = sim::SimFault::kSilent;
    } else if (name == "silentafterconnect") {
        options.fault = sim::SimFault::kSilentAfterConnect;
    } else if (name == "drop") {
        options.fault = sim::SimFault::kDropLink;
    } else if (name == "reject") {
        options.fault = sim::SimFault::kRejectLogin;
    } else if (name == "toomany") {
        options.fault = sim::SimFault::kTooMany;
    } else if (name == "noprompt") {
        options.fault = sim::SimFault::kNoPrompt;
    } else if (name == "dropupload") {
        options.fault = sim::SimFault::kDropInUpload;
    } else if (name == "recordaddress") {
        options.fault = sim::SimFault::kRecordAddressOnly;
    } else if (name == "recordcommand") {
        options.fault = sim::SimFault::kRecordOtherCommand;
    } else if (name == "recordmodel") {
        options.fault = sim::SimFault::kRecordOtherModel;
    } else if (name == "recordshort") {
        options.fault = sim::SimFault::kRecordShort;
    } else if (name == "recordfailed") {
        options.fault = sim::SimFault::kRecordFailed;
    } else if (name == "late" || name == "error" || name == "dropread") {
        // These three names share one branch because they alone store a number. Its meaning
        // depends on the fault and is settled in main: milliseconds for late, a code for error, a
        // count of reads for dropread.
        options.fault = name == "late"    ? sim::SimFault::kLate
                        : name == "error" ? sim::SimFault::kError
                                          : sim::SimFault::kDropInRead;
        // The argument may be left out, which keeps faultArgument at -1. It may be hexadecimal:
        // "error:0x1F" stores 31.
        if (!argument.empty()) {
            const auto value = number(argument, 0);
            if (!value) return false;
            options.faultArgument = *value;
        }
    } else {
        return false;
    }
    return true;
}

// Returns nothing for --help as well as for bad input, and main answers both with the usage text
// and status 2. When an option is repeated, the later value replaces the earlier one, except that
// phone book entries add up.
std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Moves i on through the reference, so the loop does not take the value for the next
        // option. It must run at most once for each option.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        // Filled in the middle of the chain below. Options without a value must be tested before
        // the value() branch, or they would swallow the next argument; those tested after it can
        // rely on text being set. An unknown option at the very end is therefore reported as
        // needing a value.
        std::optional<std::string> text;
        if (option == "--serial") {
            options.serial = true;
        } else if (option == "--m4x") {
            options.m4x = true;
        } else if (option == "--hardware-flow") {
            options.unit.hardwareFlow = true;
        } else if (option == "--help" || option == "-h") {
            return std::nullopt;
        } else if (!(text = value())) {
            std::cerr << "unitsim: " << option << " needs a value\n";
            return std::nullopt;
        } else if (option == "--model") {
            const auto model = sim::parseModel(*text);
            if (!model) return std::nullopt;
            options.unit.model = *model;
        } else if (option == "--address") {
            options.address = *text;
        } else if (option == "--port") {
            const auto port = number(*text);
            // The range is checked while the value is still a long, so the narrowing casts here
            // and in main lose nothing.
            if (!port || *port < 0 || *port > 65535) return std::nullopt;
            options.port = static_cast<int>(*port);
        } else if (option == "--udp-address") {
            options.udpAddress = *text;
        } else if (option == "--udp-port") {
            const auto port = number(*text);
            // Unlike the TCP port this one may be -1, which main takes as no discovery at all.
            if (!port || *port < -1 || *port > 65535) return std::nullopt;
            options.udpPort = static_cast<int>(*port);
        } else if (option == "--user") {
            options.unit.user = *text;
        } else if (option == "--password") {
            options.unit.password = *text;
        } else if (option == "--label") {
            options.unit.label = *text;
        } else if (option == "--uid") {
            const auto uid = number(*text, 16);
            // Read as hexadecimal with or without "0x", so "1A2B" is 6699. The upper bound keeps
            // the value within the 32 bits it is stored in.
            if (!uid || *uid < 0 || *uid > 0xFFFFFFFFL) return std::nullopt;
            options.unit.uid = static_cast<std::uint32_t>(*uid);
        } else if (option == "--device-id") {
            const auto id = number(*text);
            if (!id || *id < 0 || *id > 15) return std::nullopt;
            options.unit.deviceId = static_cast<std::uint8_t>(*id);
        } else if (option == "--ip") {
            in_addr address{};
            if (::inet_pton(AF_INET, text->c_str(), &address) != 1) return std::nullopt;
            options.unit.ipAddress = ntohl(address.s_addr);
            options.ipGiven = true;
        } else if (option == "--answer-size") {
            const auto size = number(*text);
            if (!size || *size < 131 || *size > 8192) return std::nullopt;
            options.unit.probeAnswerSize = static_cast<std::size_t>(*size);
        } else if (option == "--baud") {
            const auto baud = number(*text);
            if (!baud || *baud <= 0) return std::nullopt;
            options.unit.serialBaud = static_cast<int>(*baud);
        } else if (option == "--flags") {
            // Base 0, so the byte can be written as 255 or as 0xFF.
            const auto flags = number(*text, 0);
            if (!flags || *flags < 0 || *flags > 255) return std::nullopt;
            options.unit.unitFlags = static_cast<std::uint8_t>(*flags);
        } else if (option == "--wire-log") {
            options.wireLog = *text;
        } else if (option == "--meter-rate") {
            const auto rate = number(*text);
            if (!rate || *rate < 0 || *rate > 1000) return std::nullopt;
            options.meterRate = static_cast<int>(*rate);
        } else if (option == "--usb") {
            options.usbRoot = *text;
        } else if (option == "--fault") {
            // parseFault writes the fault and its argument straight into options.
            if (!parseFault(*text, options)) return std::nullopt;
        } else if (option == "--phonebook") {
            const auto entry = sim::SimTelephoneLine::parseEntry(*text);
            if (!entry) return std::nullopt;
            options.phoneBook.push_back(*entry);
        } else {
            std::cerr << "unitsim: unknown option " << option << "\n";
            return std::nullopt;
        }
    }
    // A unit answers discovery with its own address: the one it listens on.
    in_addr listening{};
    if (!options.ipGiven && ::inet_pton(AF_INET, options.address.c_str(), &listening) == 1 &&
        listening.s_addr != htonl(INADDR_ANY)) {
        options.unit.ipAddress = ntohl(listening.s_addr);
    }
    return options;
}

}  // namespace

// Builds the unit fully, then opens its ways in one by one, and waits for a stop signal. Status 2
// means bad options and 1 means that something asked for could not be opened; a failed discovery
// port is only reported. The unit is declared before the objects that are built on it, so it is
// destroyed after them.
int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        usage();
        return 2;
    }
    // Stop signals are taken synchronously below; every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Has to come before the first thread starts. A thread created earlier would keep the signals
    // unblocked, and their default action would end the process without the stop calls at the end.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sim::SimUnit unit(options->unit);
    unit.setFault(options->fault);
    // Each argument is handed over only for its own fault and only when one was given, so
    // "late:250" sets a delay of 250 ms and a plain "late" keeps the unit's own.
    if (options->fault == sim::SimFault::kLate && options->faultArgument >= 0) {
        unit.setLateDelay(std::chrono::milliseconds(options->faultArgument));
    }
    if (options->fault == sim::SimFault::kError && options->faultArgument >= 0) {
        unit.setErrorCode(static_cast<std::uint32_t>(options->faultArgument));
    }
    if (options->fault == sim::SimFault::kDropInRead && options->faultArgument >= 0) {
        unit.setReadsBeforeDrop(static_cast<std::size_t>(options->faultArgument));
    }
    // The model's content is loaded before any server starts, so no client meets a half-filled
    // unit. The M4X choice reaches only the Q45.
    if (options->unit.model == sim::kModelQ47) sim::SimQ47::load(unit);
    if (options->unit.model == sim::kModelQ45) sim::SimQ45::load(unit, options->m4x);
    if (options->unit.model == sim::kModelNimbra) sim::SimNimbra::load(unit);
    // A Nimbra gets no telephone line, so phone book entries given for it go unused.
    if (options->unit.model != sim::kModelNimbra)
        sim::SimTelephoneLine::attach(unit, options->phoneBook);
    sim::SimChannelDevice::attach(unit);

    sim::SimWireLog wireLog;
    if (!options->wireLog.empty()) {
        if (!wireLog.open(options->wireLog)) {
            std::cerr << "unitsim: cannot write the wire log " << options->wireLog << "\n";
            return 1;
        }
        // Set before the meters and servers start, so that the log covers the traffic from the
        // beginning. The lambda refers to wireLog itself, which must therefore outlive the sink.
        unit.setWireSink([&wireLog](const char* direction, const std::uint8_t* data,
                                    std::size_t size) { wireLog.write(direction, data, size); });
    }
    sim::SimMeters meters(unit);
    meters.start(options->meterRate);

    sim::SimTcpServer tcp(unit);
    if (!tcp.start(options->address, static_cast<std::uint16_t>(options->port))) {
        std::cerr << "unitsim: cannot listen on " << options->address << ":" << options->port
                  << "\n";
        return 1;
    }
    // Prints the port the server reports, which matters when port 0 was asked for. std::endl
    // flushes, so a program that reads this through a pipe gets the line at once.
    std::cout << "tcp " << options->address << ":" << tcp.port() << std::endl;

    sim::SimUdpResponder udp(unit);
    if (options->udpPort >= 0) {
        // A port another program holds is asked for again as often as the server's
        // network hunter asks for its own, so the unit is found once the port is free.
        const std::string where = options->udpAddress + ":";
        // Can be called after this block has ended, so it holds its own copy of where; udp is
        // declared outside the block and can be held by reference. The port is asked for at the
        // time of the call.
        const auto answering = [&udp, where] {
            std::cerr << "unitsim: the discovery port is free now: the unit answers discovery"
                      << " on " << where << udp.port() << std::endl;
            std::cout << "udp " << where << udp.port() << std::endl;
        };
        // Three outcomes: answering now, waiting for a port in use, or failed for good. None of
        // them ends the program, since the unit can still be reached by its other ways in.
        if (udp.startOrWait(options->udpAddress, static_cast<std::uint16_t>(options->udpPort),
                            std::chrono::seconds(3), answering)) {
            std::cout << "udp " << where << udp.port() << std::endl;
        } else if (udp.waitingForPort()) {
            std::cerr << "unitsim: " << udp.failure()
                      << "\nunitsim: the unit answers discovery once the port is free (it "
                         "asks again every 3 s)\n";
        } else {
            std::cerr << "unitsim: " << udp.failure()
                      << "\nunitsim: the unit does not answer discovery\n";
        }
    }

    // Declared outside the condition so that an opened line lasts until main returns; usb below
    // follows the same pattern.
    sim::SimSerialPort serial(unit);
    if (options->serial) {
        if (!serial.start()) {
            std::cerr << "unitsim: cannot create a pseudo-terminal\n";
            return 1;
        }
        std::cout << "serial " << serial.path() << std::endl;
    }

    sim::SimUsbDevice usb(unit);
    if (!options->usbRoot.empty()) {
        if (!usb.start(options->usbRoot)) {
            std::cerr << "unitsim: cannot plug in under " << options->usbRoot << "\n";
            return 1;
        }
        std::cout << "usb " << usb.path() << std::endl;
    }

    int signal = 0;
    // Sleeps until SIGINT or SIGTERM arrives. Both lead to the same shutdown, so the signal number
    // is not looked at.
    sigwait(&stopSignals, &signal);
    // The USB entry goes first, so hosts see the device leave while the unit still exists. The
    // remaining objects are destroyed when main returns, in reverse order of declaration.
    usb.stop();
    meters.stop();
    tcp.stop();
    // wireLog is declared after unit and so is destroyed before it. Clearing the sink keeps the
    // unit from holding a reference to a log that is gone.
    unit.setWireSink({});
    return 0;
}
