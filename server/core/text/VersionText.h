#pragma once

#include <string>

// The server's program file, looked for in the folder of the running program.
inline constexpr char kServerFileName[] = "OrvantaServe";

// The version of the server's program file as "1.2.3.4"; "0.0.0.0" when the file
// carries no version record; empty when it cannot be read.
std::string serverVersionText();
