#pragma once

#include <QString>

namespace shell {

class TDLLRes;

// The default extensions and filters of the document dialogs, read from the resource
// library once, with the filters turned from its "description|patterns" pairs into
// Qt's form.
struct DocumentDialogTexts {
    QString openExtension;  // any document type
    QString openFilter;
    QString q47Extension;  // unit type 2
    QString q47Filter;
    QString q45Extension;  // unit type 13
    QString q45Filter;

    static DocumentDialogTexts FromResources(const TDLLRes& resources);

    // "Q45 documents (*.q45)|*.q45|All files (*)|*" -> "Q45 documents (*.q45);;All files (*)".
    // A description's own parenthesised pattern list gives way to the pair's patterns,
    // separated by spaces as Qt reads them.
    static QString QtFilter(const QString& pairs);
};

}  // namespace shell
