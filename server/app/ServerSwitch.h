#pragma once

#include <string>
#include <string_view>

// The switches of the server's command line.
enum class ServerSwitch { None, RegServer, UnregServer };

// Looks for "-" or "/" and compares the whole rest of the line after it, ignoring
// case, with "UnregServer" and "RegServer"; when it is neither, looks on after that
// character. "/RegServer x" is therefore no switch.
ServerSwitch parseServerSwitch(std::string_view commandLine);

// Whether a client's activation started the server: it passes "-Embedding" as the
// whole line (any case, after "-" or "/").
bool startedByActivation(std::string_view commandLine);

// The arguments after the program name, joined by single spaces.
std::string joinCommandLine(int argc, const char* const* argv);
