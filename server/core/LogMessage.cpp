/*
 * Both overloads end in one TroubleReport whose title and text are cut to the field limit before
 * posting; the printf-style one first formats into a buffer that holds at most 1023 bytes of text.
 */
#include "server/core/LogMessage.h"

#include <cstdarg>
#include <cstdio>

void LogMessage(std::string_view title, std::string_view text, int level) {
    TroubleReport report;
    report.level = level;
    report.title = cutToCharacters(title, TroubleReport::kMaxFieldChars);
    report.text = cutToCharacters(text, TroubleReport::kMaxFieldChars);
    postTroubleReport(std::move(report));
}

void LogMessage(std::string_view title, int level, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    va_end(args);
    // After a formatting error the report still goes out, with an empty text.
    if (written < 0) buffer[0] = '\0';
    LogMessage(title, std::string_view(buffer), level);
}
