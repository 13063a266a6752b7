/*
 * Reads the default extensions and filters of the document dialogs by string number and rewrites
 * the filters for Qt. Extensions are taken as they stand, while each filter passes through
 * QtFilter.
 */
#include "program/main/DocumentDialogTexts.h"

#include <QStringList>

#include "program/shell/TDLLRes.h"

namespace shell {
namespace {

constexpr unsigned kOpenExtension = 16;
constexpr unsigned kOpenFilter = 24;
constexpr unsigned kQ47Extension = 33;
constexpr unsigned kQ47Filter = 36;
constexpr unsigned kQ45Filter = 37;
constexpr unsigned kQ45Extension = 38;

}  // namespace

DocumentDialogTexts DocumentDialogTexts::FromResources(const TDLLRes& resources) {
    DocumentDialogTexts texts;
    texts.openExtension = resources.GetString(kOpenExtension);
    texts.openFilter = QtFilter(resources.GetString(kOpenFilter));
    texts.q47Extension = resources.GetString(kQ47Extension);
    texts.q47Filter = QtFilter(resources.GetString(kQ47Filter));
    texts.q45Extension = resources.GetString(kQ45Extension);
    texts.q45Filter = QtFilter(resources.GetString(kQ45Filter));
    return texts;
}

QString DocumentDialogTexts::QtFilter(const QString& pairs) {
    const QStringList parts = pairs.split(u'|');
    QStringList filters;
    // Parts go in twos, description then patterns. With an odd count the last description has no
    // patterns and is kept alone.
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        const QString patterns = i + 1 < parts.size() ? parts[i + 1].trimmed() : QString();
        if (description.isEmpty() && patterns.isEmpty()) continue;
        if (patterns.isEmpty()) {
            filters << description;
            continue;
        }
        // For "Text (*.a;*.b)|*.a;*.b" the description is cut to "Text" and the patterns become
        // "*.a *.b", giving "Text (*.a *.b)". Without the cut the list would appear twice.
        if (description.endsWith(u')')) {
            const qsizetype open = description.lastIndexOf(u'(');
            if (open >= 0) description = description.left(open).trimmed();
        }
        QStringList list = patterns.split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : list) pattern = pattern.trimmed();
        const QString joined = list.join(u' ');
        // A pair with no description shows its bare patterns.
        filters << (description.isEmpty() ? joined
                                          : description + QStringLiteral(" (") + joined + u')');
    }
    return filters.join(QStringLiteral(";;"));
}

}  // namespace shell
