#pragma once

#include <QString>
#include <functional>

#include "idl/TANDUServeLibProxy.h"
#include "program/shell/FileChooser.h"
#include "program/main/DocumentDialogTexts.h"

namespace shell {

class ErrorLog;
class ImportMonitor;
class MainWindowParts;
class MessageBoxPresenter;
class UnitLifeCycle;

// The main window's document commands: saving the unit to a file, opening a file as
// the unit, and importing a file into the connected unit. It chooses file names and
// tells the unit object what to do; the device server reads and writes the files.
// Used on the user-interface thread only.
class UnitDocuments {
  public:
    struct Dependencies {
        UnitLifeCycle* life = nullptr;
        // The locator, for the unit type of a document.
        std::function<TANDUServeLib::ITANDULocatorProxy()> locator;
        MessageBoxPresenter* presenter = nullptr;
        // Takes the whole text of a refusal whose box shows a path cut short.
        ErrorLog* log = nullptr;
        FileChooser* chooser = nullptr;
        MainWindowParts* parts = nullptr;
        ImportMonitor* import = nullptr;
        DocumentDialogTexts texts;
        QString documentFolder;  // where the first dialog starts
        // A new unit object of a type, apart from the window's unit: reads what a
        // document would give a unit before it is imported. None: nothing is read.
        std::function<TANDUServeLib::ITANDUUnitObjProxy(TANDUServeLib::eObjectType)> scratchUnit;
    };

    // Becomes the life cycle's save (its close's "save changes") and what follows a
    // document it opened from the command line.
    explicit UnitDocuments(Dependencies dependencies);
    UnitDocuments(const UnitDocuments&) = delete;
    UnitDocuments& operator=(const UnitDocuments&) = delete;

    // Saves the unit to its own document, or asks for a name when it has none: true
    // when the unit is no longer dirty.
    bool SaveDocument();
    // Asks for a file name and saves: false when there is no unit or the user cancelled.
    bool SaveDocumentAs();
    // Closes the current unit, asks for a document and opens it as the unit.
    bool OpenDocumentFile();
    // What follows opening a document, however it was chosen.
    void DocumentOpened(const QString& file);
    // Asks for a document of the connected unit's type and loads it into the unit.
    void ImportDocument();

    // Where the next document dialog starts: the folder of the last document.
    const QString& lastDocumentFolder() const { return lastFolder_; }

    static QString typeMismatchText() {
        return QStringLiteral("Document type does not match device type.");
    }
    // The question before an import that gives the unit another name.
    static QString importRenamesText(const QString& file, const QString& unitName,
                                     const QString& documentName);

  private:
    bool Run(const std::function<void()>& command);
    void ShowError(const QString& text);
    // Default extension and filter of a unit type's dialogs.
    FileChoice ChoiceForType(int unitType) const;
    void RememberFolderOf(const TANDUServeLib::ITANDUUnitObjProxy& unit);
    // The name a unit of `type` takes from the document `file`; empty when unknown.
    QString DocumentUnitName(const QString& file, TANDUServeLib::eObjectType type) const;

    Dependencies deps_;
    QString lastFolder_;
};

}  // namespace shell
