/*
 * Saves, opens and imports unit documents for the main window: a chooser supplies the path, the
 * unit's proxy does the work, and the life cycle object and window parts are then brought up to
 * date. Server calls are made inside Run, which shows a refusal and returns false, so each method
 * can stop there. The constructor also registers SaveDocument and DocumentOpened as callbacks of
 * the life cycle object. lastFolder_ links the operations: it follows the unit's document and is
 * where the choosers start.
 */
#include "program/main/UnitDocuments.h"

#include <QDir>
#include <QFileInfo>
#include <utility>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/main/ImportMonitor.h"
#include "program/main/MainWindowParts.h"
#include "program/main/UnitLifeCycle.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/PathDisplay.h"

namespace shell {
namespace {

using namespace TANDUServeLib;
using client::check;

constexpr int kFlagsError = kBoxFlagsError | kBoxFlagsOk;

// The getter's class and the object's type are deduced separately, so a getter of the base proxy
// can be used on a unit proxy. A failed call leaves through check as an exception, so this belongs
// inside Run.
template <class Proxy, class Object>
bool ReadBool(platform::com::HRESULT (Proxy::*getter)(platform::com::VariantBool*) const,
              const Object& object) {
    platform::com::VariantBool value{};
    check((object.*getter)(&value));
    return value.isTrue();
}

platform::UString ToUString(const QString& text) {
    return text.toStdU16String();
}

}  // namespace

// lastFolder_ reads deps_, not the parameter, which has been moved from by then. This needs deps_
// to be declared before lastFolder_ in the class, as members are initialised in that order.
UnitDocuments::UnitDocuments(Dependencies dependencies)
    : deps_(std::move(dependencies)), lastFolder_(deps_.documentFolder) {
    // Both callbacks capture this, so the object must stay at its address for as long as they can
    // be called.
    deps_.life->setSaveDocument([this] { SaveDocument(); });
    deps_.life->setDocumentOpened([this](const QString& file) { DocumentOpened(file); });
}

bool UnitDocuments::Run(const std::function<void()>& command) {
    return client::runServerCommand(*deps_.presenter, [&] {
        try {
            command();
        } catch (const client::ServerError& error) {
            // A path of thousands of characters would fill the box: it shows cut in its
            // middle, and the error log keeps the whole text.
            const QString shown = ElideLongPaths(error.text());
            // Nothing was cut, so the same error goes on to runServerCommand unchanged and no
            // extra line is logged here.
            if (shown == error.text()) throw;
            if (deps_.log != nullptr) deps_.log->addLine(error.text());
            // The replacement keeps the result code and changes only the text shown.
            throw client::ServerError(error.result(), shown);
        }
    });
}

void UnitDocuments::ShowError(const QString& text) {
    const MessageBoxRequest request{text, QStringLiteral("Error"),
                                    BoxStyle::fromFlags(kFlagsError)};
    // Over a box already up the error shows without waiting, as the server's errors do.
    if (deps_.presenter->boxVisible())
        deps_.presenter->showModeless(request);
    else
        deps_.presenter->showModal(request);
}

// For a unit type other than these two, only the start folder is filled in and the extension and
// filter stay at their defaults.
FileChoice UnitDocuments::ChoiceForType(int unitType) const {
    FileChoice choice;
    choice.startFolder = lastFolder_;
    if (unitType == UnitLifeCycle::kUnitTypeQ47) {
        choice.defaultExtension = deps_.texts.q47Extension;
        choice.filter = deps_.texts.q47Filter;
    } else if (unitType == UnitLifeCycle::kUnitTypeQ45) {
        choice.defaultExtension = deps_.texts.q45Extension;
        choice.filter = deps_.texts.q45Filter;
    }
    return choice;
}

// Takes the folder from the unit's own document name: "C:/Sites/a.x" gives "C:/Sites". A unit
// without a document name leaves the last folder as it is. It can throw through check, so call it
// inside Run.
void UnitDocuments::RememberFolderOf(const ITANDUUnitObjProxy& unit) {
    platform::UString name;
    check(unit.get_DocumentName(&name));
    const QString file = QString::fromStdU16String(name);
    if (!file.isEmpty()) lastFolder_ = QFileInfo(file).absolutePath();
}

// Returns true only when the unit reads as not dirty at the end, whichever path was taken. An
// unchanged unit with a document is not written and gives true; a changed unit without one whose
// chooser is cancelled gives false.
bool UnitDocuments::SaveDocument() {
    if (!deps_.life->hasUnit()) return false;
    const UnitLifeCycle::Unit unit = deps_.life->currentUnit();
    bool dirty = false;
    bool hasDocument = false;
    if (!Run([&] {
            dirty = ReadBool(&ITANDUBaseObjProxy::get_Dirty, unit);
            hasDocument = ReadBool(&ITANDUBaseObjProxy::get_HasDocument, unit);
            // An empty name saves to the unit's own document.
            if (hasDocument && dirty) check(unit.SaveDocument(u"", platform::com::VARIANT_TRUE));
        }))
        return false;
    // The result is not needed here, because the dirty flag read next decides. If that read fails,
    // clean keeps its false.
    if (!hasDocument) SaveDocumentAs();
    bool clean = false;
    Run([&] { clean = !ReadBool(&ITANDUBaseObjProxy::get_Dirty, unit); });
    return clean;
}

bool UnitDocuments::SaveDocumentAs() {
    if (!deps_.life->hasUnit()) return false;
    const UnitLifeCycle::Unit unit = deps_.life->currentUnit();
    FileChoice choice = ChoiceForType(deps_.life->unitType());
    if (!Run([&] {
            platform::UString name;
            check(unit.get_DocumentName(&name));
            choice.fileName = QString::fromStdU16String(name);
        }))
        return false;
    const QString file = deps_.chooser->saveFileName(choice);
    // An empty name must not go on to the unit, where it would mean saving to its own document.
    if (file.isEmpty()) return false;
    // A refused save is no saved document: the caption and the folder stay as they were.
    if (!Run([&] {
            check(unit.SaveDocument(ToUString(file), platform::com::VARIANT_TRUE));
            RememberFolderOf(unit);
        }))
        return false;
    deps_.life->UpdateCaption();
    return true;
}

// The current unit is closed before the chooser appears, and the actions are updated at once so
// that they are right even if the user then cancels. If the closing is refused, nothing else
// happens.
bool UnitDocuments::OpenDocumentFile() {
    if (!deps_.life->CloseCurrentUnit()) return false;
    deps_.life->UpdateActions();
    FileChoice choice;
    choice.startFolder = lastFolder_;
    choice.defaultExtension = deps_.texts.openExtension;
    choice.filter = deps_.texts.openFilter;
    const QString file = deps_.chooser->openFileName(choice);
    if (file.isEmpty()) return false;
    if (!deps_.life->OpenDocumentAsUnit(file)) return false;
    DocumentOpened(file);
    return true;
}

// The file argument is not used: the folder comes from the name the unit itself reports. The steps
// share one Run, so an error in one skips the rest, and the data change is fired last, once
// labels, view mode and caption are set.
void UnitDocuments::DocumentOpened(const QString&) {
    UnitLifeCycle& life = *deps_.life;
    if (!life.hasUnit()) return;
    const UnitLifeCycle::Unit unit = life.currentUnit();
    MainWindowParts& parts = *deps_.parts;
    Run([&] {
        RememberFolderOf(unit);
        parts.refreshDeviceLabels(unit);
        parts.setViewMode(unit, life.unitType(), 2);
        parts.selectDeviceToolboxPage();
        parts.showUnitStatus(unit);
        life.UpdateActions();
        life.UpdateCaption();
        check(unit.FireDataChanged(PRP_ALL));
    });
}

QString UnitDocuments::importRenamesText(const QString& file, const QString& unitName,
                                         const QString& documentName) {
    // The three texts go in with a single arg call, which replaces all markers in one pass. A file
    // or unit name that itself contains "%2" is therefore shown as it is.
    return QStringLiteral(
               "Importing \"%1\" gives this unit the document's settings, its name included: "
               "the unit \"%2\" will be named \"%3\".\r\nContinue?")
        .arg(DisplayPath(QDir::toNativeSeparators(file)), unitName, documentName);
}

// Opens the document in a scratch unit just to read its name, leaving the current unit untouched.
// Without a scratch unit source the name is empty, and ImportDocument then skips the rename
// question. Errors are thrown, so the caller must be inside Run.
QString UnitDocuments::DocumentUnitName(const QString& file, eObjectType type) const {
    if (!deps_.scratchUnit) return QString();
    const ITANDUUnitObjProxy scratch = deps_.scratchUnit(type);
    check(scratch.OpenDocument(ToUString(file), platform::com::VARIANT_TRUE));
    platform::UString name;
    check(scratch.get_Name(&name));
    return QString::fromStdU16String(name);
}

void UnitDocuments::ImportDocument() {
    UnitLifeCycle& life = *deps_.life;
    if (!life.hasUnit()) return;
    const UnitLifeCycle::Unit unit = life.currentUnit();
    bool comm = false;
    // If this read is refused, comm stays false and the import ends like one for a unit without
    // communication.
    Run([&] { comm = ReadBool(&ITANDUBaseObjProxy::get_HasComm, unit); });
    if (!comm) return;
    const QString file = deps_.chooser->openFileName(ChoiceForType(life.unitType()));
    if (file.isEmpty()) return;
    // Run also returns true when the lambda leaves early on a type mismatch or a "No", so done
    // alone does not prove an import. loading false means nothing was sent; loading true with done
    // false means the unit refused the document.
    bool loading = false;
    const bool done = Run([&] {
        eObjectType documentType = ID_TANDUNone;
        check(deps_.locator().get_GetUnitTypeByDocument(ToUString(file), &documentType));
        eObjectType unitType = ID_TANDUNone;
        check(unit.get_TypeID(&unitType));
        if (documentType != unitType) {
            ShowError(typeMismatchText());
            return;
        }
        // The unit takes the document's name with its settings, as a copy does; the
        // installer hears of it first, so units do not come to share one name unawares.
        const QString documentName = DocumentUnitName(file, unitType);
        platform::UString current;
        check(unit.get_Name(&current));
        const QString unitName = QString::fromStdU16String(current);
        // A unit "Hall" importing a document named "Stage" brings up the question; a document also
        // named "Hall" does not.
        if (!documentName.isEmpty() && documentName != unitName) {
            const int answer = deps_.presenter->showModal(
                {importRenamesText(file, unitName, documentName), QStringLiteral("Import"),
                 BoxStyle::fromFlags(kBoxFlagsQuestion | kBoxFlagsYesNo)});
            if (answer != kBoxResultYes) return;
        }
        // Both flags are set before the call: the pending state has to hold while the document is
        // opened, and loading must already be true if the call throws, so that the code below
        // takes the pending state back.
        life.setImportPending(true);
        loading = true;
        check(unit.OpenDocument(ToUString(file), platform::com::VARIANT_TRUE));
    });
    if (!loading) return;
    if (!done) {
        // A refused document brings no new data: no reboot question waits for it.
        life.setImportPending(false);
        return;
    }
    // Reached only when the unit has accepted the document.
    deps_.import->SetImportBusy(true);
}

}  // namespace shell
