#pragma once

#include <string_view>

#include "server/core/service/TroubleReport.h"

// Hands a trouble report to the server from any thread and returns at once. Title
// and text are cut to 127 characters; a missing one is empty.
void LogMessage(std::string_view title, std::string_view text, int level);

// As above, with the text formatted printf-style (into at most 1023 bytes) first.
void LogMessage(std::string_view title, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
