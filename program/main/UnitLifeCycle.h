#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "idl/TANDUServeLibProxy.h"
#include "platform/clock/Clock.h"
#include "program/client/TTANDUUnit.h"
#include "program/dialogs/admin/FirmwareBusy.h"
#include "program/main/MainWindowParts.h"

namespace shell {

class ErrorLog;
class IMovie;
class MessageBoxPresenter;
class MeterEnableList;

// The states of the main window's unit.
enum class UnitState {
    None = 0,          // no unit: the system view shows its empty start
    Offline = 1,       // a unit object that is not connected (document, or after going offline)
    Online = 2,        // connected to a unit
    Connecting = 3,    // AsyncConnect called, its end not reported yet
    GoingOffline = 4,  // AsyncDisconnect called, its end not reported yet
};

// What the main window decides about its one unit: opening a unit object of a type,
// connecting and closing it, and the reactions to the unit's and the locator's events.
// It holds the unit's wrapper, whose events drive the handlers; everything it shows
// goes through MainWindowParts, the presenter and the system view's movie, so it runs
// without widgets. Used on the user-interface thread only.
//
// The window calls: OpenUnitOfType (New File), ConnectTo (a click in the connection
// list), CloseCurrentUnit (its close query), OpenCommandLineDocument (first show),
// AsyncFoundNetworkUnit (the locator's event), UpdateActions and UpdateCaption.
class UnitLifeCycle {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    // Shows the login prompt: fills `user` and `password` and returns true when the
    // user confirmed.
    using PasswordPrompt =
        std::function<bool(const QString& caption, QString& user, QString& password)>;
    // Runs a call later, after the current event (the window's posted messages).
    using Poster = std::function<void(std::function<void()>)>;

    struct Dependencies {
        // A new, unconnected unit object of type 2 or 13; throws client::ServerError.
        std::function<Unit(TANDUServeLib::eObjectType)> createUnit;
        // The locator, for the unit type of a document.
        std::function<TANDUServeLib::ITANDULocatorProxy()> locator;
        MessageBoxPresenter* presenter = nullptr;
        // Every wait of the close runs on it; it should be the process clock, which
        // WaitWithMessages keeps the windows alive on.
        platform::Clock* clock = nullptr;
        // The system view's movie now (it changes with the unit type); may be null.
        std::function<IMovie*()> movie;
        MainWindowParts* parts = nullptr;
        ErrorLog* log = nullptr;            // default: the program's log
        MeterEnableList* meters = nullptr;  // default: the program's list
        PasswordPrompt passwordPrompt;      // none: the login is cancelled
        Poster post;                        // default: queued on this object's own context
        QString productName;
        QString productVersion;
        // The display name of a unit type ("Q45"); none: the type's number.
        std::function<QString(int unitType)> unitTypeName;
    };

    // The window's posted messages: WM_USER + 1 to 4.
    enum class PostedCall {
        ShowImportNotice = 1,
        HideImportNotice = 2,
        AskReboot = 3,
        RefreshConnectionImages = 4,
    };

    static constexpr int kUnitTypeQ47 = TANDUServeLib::ID_TANDUQ47;
    static constexpr int kUnitTypeQ45 = TANDUServeLib::ID_TANDUQ45;

    explicit UnitLifeCycle(Dependencies dependencies);
    ~UnitLifeCycle();
    UnitLifeCycle(const UnitLifeCycle&) = delete;
    UnitLifeCycle& operator=(const UnitLifeCycle&) = delete;

    // ---- filled in by the window as its other parts come ----
    // Saves the current document (the Save command); the close asks Dirty afterwards.
    // Without one a dirty unit stays dirty, so the close is refused.
    void setSaveDocument(std::function<void()> save) { saveDocument_ = std::move(save); }
    // What follows opening a document (as after the Open dialog).
    void setDocumentOpened(std::function<void(const QString& file)> opened) {
        documentOpened_ = std::move(opened);
    }
    // The import notice (posted calls 1 and 2) and the end of the import's busy state.
    void setImportNotice(std::function<void(bool shown)> notice) {
        importNotice_ = std::move(notice);
    }
    void setImportBusyEnded(std::function<void()> ended) { importBusyEnded_ = std::move(ended); }

    // ---- state ----
    UnitState state() const { return state_; }
    // The current unit object (an empty proxy when none is open) and its type (0 none).
    const Unit& currentUnit() const { return current_; }
    int unitType() const { return unitType_; }
    bool hasUnit() const { return static_cast<bool>(current_); }
    // Whether a close is running now (the close query refuses a second one).
    bool closing() const { return closing_; }
    client::TTANDUUnit& unitWrapper() { return unitWrapper_; }

    bool importPending() const { return importPending_; }
    void setImportPending(bool pending) { importPending_ = pending; }
    // The program-wide firmware-busy flag the Firmware Loader sets.
    bool firmwareBusy() const { return dialogs::FirmwareBusy::IsSet(); }
    void setFirmwareBusy(bool busy) {
        if (busy)
            dialogs::FirmwareBusy::Set();
        else
            dialogs::FirmwareBusy::Clear();
    }

    // ---- commands ----
    // A new, unconnected unit object of type 2 (Q47) or 13 (Q45), shown in state 1.
    // Any other type is refused with an error box and nothing changes.
    bool OpenUnitOfType(int unitType);
    // Closes the current unit, opens one of the connection's type and connects it.
    bool ConnectTo(const TANDUServeLib::ITANDUConnectionProxy& connection);
    // Asks to save a dirty unit, goes offline and drops the unit: false when the user
    // cancelled, going offline failed or a close is already running. An online unit
    // without a document is not asked about, on any road out: what it holds is in the
    // unit, and nothing is lost (it is marked changed as its data arrive).
    bool CloseCurrentUnit();
    // Opens `file` as a new unit of the document's type, shown in state 1. The document
    // is read into its unit object before anything of the unit is shown: a refused one
    // leaves the window as it was and says which file it was and why.
    bool OpenDocumentAsUnit(const QString& file);
    // Opens the document named by the first argument (the program's name not included).
    void OpenCommandLineDocument(const QStringList& arguments);
    void InitMeterEnables(int unitType);
    void UpdateCaption();
    void UpdateActions();
    // Runs `call` after the current event, as the window's posted messages do.
    void Post(PostedCall call);

    // ---- the device server going away ----
    // The connection to the device server ended by itself, and the unit's objects with
    // it: nothing asks that server any more. The unit shows offline, one box says what
    // happened, and how the unit was open is kept for ReopenLostUnit.
    void ServerLost();
    // Whether a unit lost with its server waits to be opened again.
    bool reopenPending() const { return reopen_.has_value(); }
    // On a fresh server: opens the lost unit again as it was, connected through the
    // same connection, or from its document, or as a new unit of its type.
    void ReopenLostUnit();
    static QString serverLostText() {
        return QStringLiteral(
            "The connection to the device server was lost, and the unit is offline. The "
            "program starts the device server again and opens the unit as it was; changes "
            "that were not saved are lost.");
    }
    static QString serverLostWithoutUnitText() {
        return QStringLiteral(
            "The connection to the device server was lost. The program starts the device "
            "server again.");
    }

    // ---- events: the unit's (through its wrapper) and the locator's ----
    void AsyncFinish(bool success, const QString& message);
    void AsyncError(int errNo, const QString& message);
    void AsyncRequestUserPassword();
    void QualityChanged(TANDUServeLib::EQuality quality);
    void DataChanged(TANDUServeLib::EPropertyOrd ordinal);
    void AsyncFoundNetworkUnit(const QString& address, TANDUServeLib::eObjectType unitType);

    static QString savePromptText() { return QStringLiteral("Save changes to document?"); }
    // A document the server would not read: its file, and the server's reason.
    static QString unreadableDocumentText(const QString& file, const QString& reason);
    // A document of a known type whose content the unit refused.
    static QString refusedDocumentText(const QString& file, const QString& unitName,
                                       const QString& reason);
    // A path named to the program whose file or folder names are not UTF-8 text.
    static QString notUtf8PathText(const QString& file);
    static QString rebootPromptText() {
        return QStringLiteral("Device must be rebooted for changes to take affect. Reboot device?");
    }

  private:
    int ShowBox(const QString& text, const QString& caption, int flags);
    // The error box of a document call.
    void ShowDocumentError(const QString& text);
    bool SupportedType(int unitType);
    // Shows `unit`, made but not shown yet, as the current unit of `unitType`.
    bool ShowUnit(const Unit& unit, int unitType);
    // Runs a call on a document: Refused when the server refused it (its text in
    // `reason`); a failure of any other kind shows its box as Run does.
    enum class DocumentCall { Done, Refused, Failed };
    DocumentCall RunOnDocument(const std::function<void()>& call, QString& reason);
    // Runs a command with the unit: a refusal of the server shows its error box.
    bool Run(const std::function<void()>& command);
    void SetState(UnitState state) { state_ = state; }
    void SendToMovie(const QString& command, const QString& arg1 = QString(),
                     const QString& arg2 = QString());
    // Waits `duration` of the clock with the windows alive.
    void Wait(std::chrono::milliseconds duration);
    bool HasComm(const Unit& unit) const;
    // The unit's data are read and current (with or without error).
    bool DataCurrent(const Unit& unit) const;
    int CallStateOfTelephone(const Unit& unit) const;
    void AskReboot();
    // Step five of the close: the unit goes and the window shows no unit.
    void CloseSteps();
    // The close an event asks for; a refused one leaves the unit in a state it is in.
    bool CloseOrSettle();
    // A connect the server refused at once leaves the unit offline.
    bool StartConnect(const Unit& unit, TANDUServeLib::EVTConnectionType type,
                      const platform::UString& connection);

    // How a unit lost with its server was open.
    struct Reopen {
        int unitType = 0;
        bool connect = false;
        TANDUServeLib::EVTConnectionType connectionType{};
        platform::UString connectionString;
        QString document;
    };

    Dependencies deps_;
    QObject context_;
    // What the current unit was connected through and its document, as last known:
    // a server that has gone cannot be asked.
    TANDUServeLib::EVTConnectionType connectionType_{};
    platform::UString connectionString_;
    QString documentName_;
    std::optional<Reopen> reopen_;
    client::TTANDUUnit unitWrapper_;
    Unit current_;
    int unitType_ = 0;
    UnitState state_ = UnitState::None;
    bool closing_ = false;
    bool importPending_ = false;
    std::function<void()> saveDocument_;
    std::function<void(const QString&)> documentOpened_;
    std::function<void(bool)> importNotice_;
    std::function<void()> importBusyEnded_;
    // Posted calls that run after this object has gone find it expired.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace shell
