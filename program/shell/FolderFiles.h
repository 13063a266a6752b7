#pragma once

#include <QString>
#include <QStringList>

// Plain files of a folder: regular files that are not hidden (no leading ".") and
// that the user may change. Names match masks with "*" and "?" without regard to
// case; "*.*" matches every name.
namespace shell {

// Deletes the plain files of `folder`; nothing when it does not exist.
void DeleteFolderFiles(const QString& folder);

// The names of the plain files of `folder` matching `mask`, in name order. With
// `stripExtension` each name loses its extension (from its last "."); a name
// without one stays whole.
QStringList ListFolderFiles(const QString& folder, const QString& mask = QStringLiteral("*.*"),
                            bool stripExtension = false);

}  // namespace shell
