#pragma once

#include <QString>

namespace shell {

// A path as the program shows it. A folder or file named in a right-to-left script
// would otherwise be laid out by the text's own direction, with the file before its
// folder and the separators moved; such a path is shown as one left-to-right unit
// whose names keep their order, each read in its own direction. A path without
// right-to-left text is shown as it stands. The result is for display only: the file
// is always named by the path itself.
QString DisplayPath(const QString& path);

// A text for a box: every quoted run (a path, as the server's refusals name one) longer
// than a box can show readably keeps its start and its end, with an ellipsis in its
// middle. A text without such a run comes back as it stands.
QString ElideLongPaths(const QString& text);

}  // namespace shell
