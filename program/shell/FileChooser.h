#pragma once

#include <QString>

namespace shell {

// What a document dialog starts with.
struct FileChoice {
    QString startFolder;
    QString fileName;          // proposed name (Save only); may be empty
    QString defaultExtension;  // without the dot, added to a name typed without one
    QString filter;            // Qt form: "Q45 documents (*.q45);;All files (*)"
};

// Asks the user for a document file. The program's is a file dialog; tests script it.
class FileChooser {
  public:
    virtual ~FileChooser() = default;
    // The chosen path; empty when the user cancelled.
    virtual QString openFileName(const FileChoice& choice) = 0;
    virtual QString saveFileName(const FileChoice& choice) = 0;
};

}  // namespace shell
