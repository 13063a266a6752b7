#pragma once

#include <cstdarg>
#include <string>

// printf-style formatting into the server's 1024-byte message buffer: longer
// results are cut, a missing format or a formatting failure gives an empty text.
std::string formatTextV(const char* format, va_list args);
