/*
 * Lists or deletes a folder's plain files; both go through one filter, so what is listed with the
 * full mask is also what deletion tries to remove. Subfolders are not entered.
 */
#include "program/shell/FolderFiles.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace shell {
namespace {

// isFile() follows links, so links are ruled out separately.
bool isPlainFile(const QFileInfo& info) {
    return info.isFile() && !info.isSymLink() && !info.fileName().startsWith(u'.') &&
           ::access(QFile::encodeName(info.absoluteFilePath()).constData(), W_OK) == 0;
}

bool matches(const QString& name, const QString& mask) {
    // As a wildcard "*.*" would demand a dot and miss a name such as "README".
    if (mask == u"*.*" || mask == u"*") return true;
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(mask),
                                     QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

QFileInfoList plainFiles(const QString& folder, const QString& mask) {
    QFileInfoList files;
    const QDir dir(folder);
    if (!dir.exists()) return files;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System,
                                                   QDir::Name | QDir::IgnoreCase)) {
        if (isPlainFile(info) && matches(info.fileName(), mask)) files.append(info);
    }
    return files;
}

}  // namespace

void DeleteFolderFiles(const QString& folder) {
    // The list is complete before the first removal. A file that cannot be removed is passed over
    // without a report.
    for (const QFileInfo& info : plainFiles(folder, QStringLiteral("*.*"))) {
        QFile::remove(info.absoluteFilePath());
    }
}

QStringList ListFolderFiles(const QString& folder, const QString& mask, bool stripExtension) {
    QStringList names;
    for (const QFileInfo& info :
         plainFiles(folder, mask.isEmpty() ? QStringLiteral("*.*") : mask)) {
        QString name = info.fileName();
        if (stripExtension) {
            const qsizetype dot = name.lastIndexOf(u'.');
            // "a.tar.gz" becomes "a.tar". Names may repeat: "a.txt" and "a.bin" both give "a".
            if (dot >= 0) name.truncate(dot);
        }
        names.append(name);
    }
    return names;
}

}  // namespace shell
