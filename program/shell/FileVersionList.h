#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace shell {

// The rows of the "Versions" list: each file of the suite in the program's folder,
// in a fixed order, with its version "%s.%s.%s.%s" of the four trimmed parts and the
// folder. A missing file shows "<info not available>" for each part.
class FileVersionList {
  public:
    struct Row {
        QString name;
        QString version;
        QString folder;
    };

    // The suite's files, in the list's order.
    static QStringList suiteFiles();
    static std::vector<Row> rows(const QString& folder);
};

}  // namespace shell
