#pragma once

#include <QLoggingCategory>

namespace shell {

// The program's developer trace (which page a dialog turned to and the like), what the
// debugger output once showed: kept off the user's terminal unless asked for
// (QT_LOGGING_RULES="orvanta.trace.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcProgramTrace)

}  // namespace shell
