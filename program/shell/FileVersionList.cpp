/*
 * Builds one row per suite file from that file's version information.
 */
#include "program/shell/FileVersionList.h"

#include "program/shell/TCEVersionInfo.h"

namespace shell {

QStringList FileVersionList::suiteFiles() {
    return {QStringLiteral("Orvanta"), QStringLiteral("OrvantaServe"),
            QStringLiteral("libQuoril.so"), QStringLiteral("libPendrel.so"),
            QStringLiteral("Flashmere")};
}

std::vector<FileVersionList::Row> FileVersionList::rows(const QString& folder) {
    std::vector<Row> rows;
    TCEVersionInfo info;
    for (const QString& name : suiteFiles()) {
        // Folder and name are joined without a separator, so the folder must end with "/".
        info.GetInfo(folder + name);
        rows.push_back({name,
                        QStringLiteral("%1.%2.%3.%4")
                            .arg(info.MajorVersion.trimmed(), info.MinorVersion.trimmed(),
                                 info.Release.trimmed(), info.Build.trimmed()),
                        folder});
    }
    return rows;
}

}  // namespace shell
