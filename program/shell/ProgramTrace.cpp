/*
 * Defines the trace category; its QtInfoMsg threshold drops debug messages by default.
 */
#include "program/shell/ProgramTrace.h"

namespace shell {

Q_LOGGING_CATEGORY(lcProgramTrace, "orvanta.trace", QtInfoMsg)

}  // namespace shell
