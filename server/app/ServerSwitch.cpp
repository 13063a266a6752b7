/*
 * Treats the command line as one string: the arguments are joined, then searched for a
 * registration switch or compared with the activation mark.
 */
#include "server/app/ServerSwitch.h"

#include <cctype>

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values other than EOF, so a plain char has to be cast
        // first.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

ServerSwitch parseServerSwitch(std::string_view commandLine) {
    for (std::size_t pos = commandLine.find_first_of("-/"); pos != std::string_view::npos;
         pos = commandLine.find_first_of("-/", pos + 1)) {
        // With "-x /RegServer" the first rest is "x /RegServer" and matches nothing; the search
        // goes on to the "/" and finds RegServer.
        const std::string_view rest = commandLine.substr(pos + 1);
        if (equalsIgnoringCase(rest, "UnregServer")) return ServerSwitch::UnregServer;
        if (equalsIgnoringCase(rest, "RegServer")) return ServerSwitch::RegServer;
    }
    return ServerSwitch::None;
}

bool startedByActivation(std::string_view commandLine) {
    return commandLine.size() > 1 && (commandLine[0] == '-' || commandLine[0] == '/') &&
           equalsIgnoringCase(commandLine.substr(1), "Embedding");
}

std::string joinCommandLine(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}
