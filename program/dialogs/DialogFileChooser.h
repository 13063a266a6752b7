#pragma once

#include <QString>

namespace dialogs {

// What a file dialog of a settings dialog starts with.
struct DialogFileRequest {
    QString startFolder;
    QString filter;            // Qt form: "Binary Firmware File (*.rb)"
    QString defaultExtension;  // without the dot
};

// Asks the user for a file: a file dialog in the program, a script in tests.
class DialogFileChooser {
  public:
    virtual ~DialogFileChooser() = default;
    // The chosen path; empty when the user cancelled.
    virtual QString OpenFileName(const DialogFileRequest& request) = 0;
    // Asks before overwriting; empty when cancelled.
    virtual QString SaveFileName(const DialogFileRequest& request) = 0;
};

}  // namespace dialogs
