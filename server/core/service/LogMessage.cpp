/*
 * Builds a trouble report from a title, a text and a level and posts it; the printf-style overload
 * formats its text first and then calls the plain one, so both cut their fields alike.
 */
#include "server/core/service/LogMessage.h"

#include <cstdarg>

#include "server/core/text/FormatText.h"
#include "server/core/text/TextConvert.h"

void LogMessage(std::string_view title, std::string_view text, int level) {
    TroubleReport report;
    report.level = level;
    report.title = cutToCharacters(title, TroubleReport::kMaxFieldChars);
    report.text = cutToCharacters(text, TroubleReport::kMaxFieldChars);
    postTroubleReport(std::move(report));
}

void LogMessage(std::string_view title, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatTextV(format, args);
    va_end(args);
    LogMessage(title, text, level);
}
