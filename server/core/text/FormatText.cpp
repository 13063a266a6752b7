/*
 * Formats through a fixed stack buffer; vsnprintf terminates it, leaving at most 1023 characters.
 */
#include "server/core/text/FormatText.h"

#include <cstdio>

std::string formatTextV(const char* format, va_list args) {
    if (!format) return {};
    char buffer[1024];
    int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (written < 0) return {};
    return buffer;
}
