/*
 * Holds the window's one current unit and takes it from opening through connecting and
 * disconnecting to closing, including a loss of the device server and the reopening after it.
 * Commands open or close the unit and start the link. The outcome comes back later as an event
 * from the wrapper bound to the unit, and the event handlers act on it according to the recorded
 * state. The current unit, its type, the state and the last link and document are shared by both
 * sides, so the order in which they are set matters. Server calls run inside a helper that turns a
 * failure into a false result. Closing waits with the event loop running, so handlers can be
 * entered in the middle of a close.
 */
#include "program/main/UnitLifeCycle.h"

#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <exception>
#include <initializer_list>
#include <memory>
#include <utility>

#include "idl/CancelPassword.h"
#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/EventWait.h"
#include "program/shell/IMovie.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/MeterEnableList.h"
#include "program/shell/MovieCommand.h"
#include "program/shell/PathDisplay.h"

namespace shell {
namespace {

using namespace TANDUServeLib;
using client::check;

constexpr int kFlagsError = kBoxFlagsError | kBoxFlagsOk;                    // 16
constexpr int kFlagsInformation = kBoxFlagsInformation | kBoxFlagsOk;        // 64
constexpr int kFlagsSaveQuestion = kBoxFlagsWarning | kBoxFlagsYesNoCancel;  // 51
constexpr int kFlagsRebootQuestion = kBoxFlagsInformation | kBoxFlagsYesNo;  // 68

// The lost connection to a unit, as the server reports it.
constexpr int kErrLostConnection = -111;
// SendChannelLabels of every group.
constexpr int kAllGroups = 9;
// These times add up in CloseCurrentUnit: a clean disconnect takes at least 3000 + 10 + 500 ms,
// and one that hangs is given up about 8 seconds after the status appears.
constexpr std::chrono::milliseconds kGoingOfflineShown{3000};
constexpr std::chrono::milliseconds kDisconnectPoll{10};
constexpr std::chrono::milliseconds kDisconnectLimit{5000};
constexpr std::chrono::milliseconds kAfterDisconnect{500};

QString ToQString(const platform::UString& text) {
    return QString::fromStdU16String(text);
}

// Takes the getter as a member pointer so that one helper serves both the base and the unit
// interface. A failed call leaves through check as an exception and is not read as false, so
// callers need Run or a try block around it.
template <class Proxy, class Object>
bool ReadBool(platform::com::HRESULT (Proxy::*getter)(platform::com::VariantBool*) const,
              const Object& object) {
    platform::com::VariantBool value{};
    check((object.*getter)(&value));
    return value.isTrue();
}

}  // namespace

// Fills in the optional dependencies first, because the handlers connected below use them without
// testing for null. The presenter and the parts have no default here and must be supplied.
UnitLifeCycle::UnitLifeCycle(Dependencies dependencies) : deps_(std::move(dependencies)) {
    if (deps_.log == nullptr) deps_.log = &ErrorLog::instance();
    if (deps_.meters == nullptr) deps_.meters = &MeterEnableList::instance();
    if (deps_.clock == nullptr) deps_.clock = &platform::Clock::current();
    // No upload runs before the window has a unit.
    setFirmwareBusy(false);
    // The default queues the call on the event loop of context_, so it runs after the current
    // handler has returned and not inside it.
    if (!deps_.post) {
        deps_.post = [this](std::function<void()> call) {
            QMetaObject::invokeMethod(&context_, std::move(call), Qt::QueuedConnection);
        };
    }

    using client::TTANDUUnit;
    // Connected once to the wrapper, not to a unit: bind and unbind change whose events arrive,
    // and these connections stay as they are. With context_ as the receiver, Qt drops them when it
    // is destroyed.
    QObject::connect(
        &unitWrapper_, &TTANDUUnit::AsyncFinish, &context_,
        [this](bool success, const QString& message) { AsyncFinish(success, message); });
    QObject::connect(&unitWrapper_, &TTANDUUnit::AsyncError, &context_,
                     [this](int errNo, const QString& message) { AsyncError(errNo, message); });
    QObject::connect(&unitWrapper_, &TTANDUUnit::AsyncRequestUserPassword, &context_,
                     [this] { AsyncRequestUserPassword(); });
    QObject::connect(&unitWrapper_, &TTANDUUnit::QualityChanged, &context_,
                     [this](EQuality quality) { QualityChanged(quality); });
    QObject::connect(&unitWrapper_, &TTANDUUnit::DataChanged, &context_,
                     [this](EPropertyOrd ordinal) { DataChanged(ordinal); });
}

UnitLifeCycle::~UnitLifeCycle() {
    // Posted calls still queued elsewhere find the token gone.
    alive_.reset();
    // Unbound here, while the members the handlers use still exist.
    unitWrapper_.unbind();
}

// ---- helpers ----

int UnitLifeCycle::ShowBox(const QString& text, const QString& caption, int flags) {
    const MessageBoxRequest request{text, caption, BoxStyle::fromFlags(flags)};
    MessageBoxPresenter& presenter = *deps_.presenter;
    // A second box does not wait on top of the first. It is shown without blocking and the caller
    // gets kBoxResultNotWaited, which has to be treated as no answer and not as consent.
    if (presenter.boxVisible()) {
        presenter.showModeless(request);
        return kBoxResultNotWaited;
    }
    return presenter.showModal(request);
}

// Gives true when the command ran to its end. On false the callers here return without a box of
// their own, and whatever stood after the failing call in the command has been skipped.
bool UnitLifeCycle::Run(const std::function<void()>& command) {
    return client::runServerCommand(*deps_.presenter, command);
}

// Shows its own box on refusal, so callers simply stop. Types other than the two listed are
// refused, which lets the later code branch on Q47 and Q45 alone.
bool UnitLifeCycle::SupportedType(int unitType) {
    if (unitType == kUnitTypeQ47 || unitType == kUnitTypeQ45) return true;
    ShowBox(QStringLiteral("This unit type is not supported."), QStringLiteral("Error"),
            kFlagsError);
    return false;
}

// The movie is looked up again for each command because there may be none at the moment; the
// command is then dropped without an error.
void UnitLifeCycle::SendToMovie(const QString& command, const QString& arg1, const QString& arg2) {
    IMovie* movie = deps_.movie ? deps_.movie() : nullptr;
    if (movie != nullptr) SendMovieCommand(*movie, command, arg1, arg2);
}

// Keeps handling events while it waits, so AsyncFinish, ServerLost or another command can run
// before it returns. Callers must not assume that members are unchanged afterwards.
void UnitLifeCycle::Wait(std::chrono::milliseconds duration) {
    platform::Clock& clock = *deps_.clock;
    const platform::Clock::TimePoint end = clock.now() + duration;
    // The maximum deadline leaves the predicate to end the wait. The time is measured on the
    // injected clock, which need not be the platform's current one.
    WaitWithMessagesUntil(
        platform::Clock::current().deadlineAfter(platform::Clock::Duration::max()),
        [&] { return clock.now() >= end; });
}

bool UnitLifeCycle::HasComm(const Unit& unit) const {
    return ReadBool(&ITANDUBaseObjProxy::get_HasComm, unit);
}

// Relies on the order of the EQuality values: data that were read with an error count as current
// too, matching the green light in QualityChanged.
bool UnitLifeCycle::DataCurrent(const Unit& unit) const {
    EQuality quality = QUALITY_UNKNOWN;
    check(unit.get_Quality(&quality));
    return quality >= QUALITY_CURRENT_ERROR;
}

// Gives the call state for a telephone that is not ringing: 1 when it is enabled, 0 when it is
// off. The value 2 is set in DataChanged when PRP_RING arrives.
int UnitLifeCycle::CallStateOfTelephone(const Unit& unit) const {
    ITANDUTelcoRxProxy telephone;
    check(unit.get_TANDUTelcoRx(&telephone));
    EOnOffToggle enabled = TGL_OFF;
    check(telephone.get_TelcoEnable(&enabled));
    return enabled != TGL_OFF ? 1 : 0;
}

// ---- commands ----

bool UnitLifeCycle::OpenUnitOfType(int unitType) {
    // Does not close a unit that is already open; callers do that first. The type is checked
    // before the server is asked to create anything.
    if (!SupportedType(unitType)) return false;
    Unit unit;
    if (!Run([&] { unit = deps_.createUnit(static_cast<eObjectType>(unitType)); })) return false;
    return ShowUnit(unit, unitType);
}

bool UnitLifeCycle::ShowUnit(const Unit& unit, int unitType) {
    // Bound before the unit becomes current. If binding fails, the window and the current unit are
    // still untouched.
    if (!Run([&] { unitWrapper_.bind(unit); })) return false;

    MainWindowParts& parts = *deps_.parts;
    // One Run covers the whole build-up, so the first failing call skips the rest. A failure in
    // loading the view leaves the previous current unit in place, while a later one leaves the new
    // unit current even though the result is false.
    const bool shown = Run([&] {
        parts.loadSystemView(unitType);
        parts.setLastPresetVisible(unitType == kUnitTypeQ45);
        if (unitType == kUnitTypeQ45) parts.setPresetMenuVisible(true);

        // Must come before InitMeterEnables, which reads channel counts from current_, and before
        // the parts that are handed current_ below.
        current_ = unit;
        unitType_ = unitType;
        // The link and document of the previous unit go here, so that a later ServerLost cannot
        // reopen this unit with them. UpdateCaption at the end fills in the document name again if
        // the unit has one.
        connectionString_.clear();
        documentName_.clear();
        InitMeterEnables(unitType);
        parts.setViewMode(current_, unitType, 2);
        parts.layoutMuteGatingPanel(unitType);
        parts.updateLastPresetLabel(current_, unitType);
        SetState(UnitState::Offline);

        SendToMovie(QStringLiteral("ResetIcon"));
        if (IMovie* movie = deps_.movie ? deps_.movie() : nullptr) {
            for (const char* name :
                 {"lblLineInput", "lblLineOutput", "lblRecordInput", "lblRecordOutput"})
                movie->SetVariable(QString::fromLatin1(name), QString());
        }
        parts.sendChannelLabels(current_, kAllGroups);
        UpdateActions();
        UpdateCaption();
    });
    // A unit that never became the current one must not drive the handlers.
    if (!shown && current_.dispatch() != unit.dispatch()) unitWrapper_.unbind();
    return shown;
}

// Separates a server that rejects the file from a call that could not be carried out. Refused
// hands back the reason and leaves the box to the caller; after Failed the caller adds no box.
UnitLifeCycle::DocumentCall UnitLifeCycle::RunOnDocument(const std::function<void()>& call,
                                                         QString& reason) {
    bool refused = false;
    const bool ran = Run([&] {
        try {
            call();
        } catch (const client::ServerError& error) {
            // A server that has gone is no verdict on the file.
            if (error.disconnected()) throw;
            reason = error.text();
            refused = true;
        }
    });
    // Tested before ran: the refusal was caught inside the command, so Run saw it finish normally
    // and ran is true here as well.
    if (refused) return DocumentCall::Refused;
    return ran ? DocumentCall::Done : DocumentCall::Failed;
}

QString UnitLifeCycle::unreadableDocumentText(const QString& file, const QString& reason) {
    // Both values go into one arg call, which replaces the markers in a single pass. With two
    // chained calls a file named "a%2.doc" would have its own %2 replaced by the reason.
    return QStringLiteral("Cannot open \"%1\".\n%2")
        .arg(DisplayPath(QDir::toNativeSeparators(file)), reason);
}

QString UnitLifeCycle::refusedDocumentText(const QString& file, const QString& unitName,
                                           const QString& reason) {
    return QStringLiteral("Cannot open \"%1\": the file is damaged or is not a %2 document.\n%3")
        .arg(DisplayPath(QDir::toNativeSeparators(file)), unitName, reason);
}

// Works in three steps: ask the server for the document's type, create a unit of that type and
// load the document into it, then show it. Up to the last step the unit is a local object, so a
// failure leaves the window as it was. Closing a previous unit is the caller's task.
bool UnitLifeCycle::OpenDocumentAsUnit(const QString& file) {
    const platform::UString name = file.toStdU16String();
    eObjectType unitType = ID_TANDUNone;
    QString reason;
    switch (RunOnDocument(
        [&] { check(deps_.locator().get_GetUnitTypeByDocument(name, &unitType)); }, reason)) {
        case DocumentCall::Done:
            break;
        case DocumentCall::Refused:
            ShowDocumentError(unreadableDocumentText(file, reason));
            return false;
        case DocumentCall::Failed:
            return false;
    }
    // A type this program cannot show (a Nimbra) is refused with its box.
    if (!SupportedType(unitType)) return false;
    Unit unit;
    if (!Run([&] { unit = deps_.createUnit(unitType); })) return false;
    // Read before the unit is shown: a refused document never passes for a blank unit.
    switch (RunOnDocument([&] { check(unit.OpenDocument(name, platform::com::VARIANT_TRUE)); },
                          reason)) {
        case DocumentCall::Done:
            break;
        case DocumentCall::Refused: {
            // Without a name function the message carries the type's number, so the box still
            // tells which kind of document was expected.
            const QString unitName =
                deps_.unitTypeName ? deps_.unitTypeName(unitType) : QString::number(unitType);
            ShowDocumentError(refusedDocumentText(file, unitName, reason));
            return false;
        }
        case DocumentCall::Failed:
            return false;
    }
    return ShowUnit(unit, unitType);
}

// Registers the meters of a unit type, each with false as its last argument. It only adds;
// CloseSteps and ServerLost clear the list. For a Q47 this makes 9 + 2 + 3 + 1 + 1 = 16 entries.
void UnitLifeCycle::InitMeterEnables(int unitType) {
    MeterEnableList& meters = *deps_.meters;
    auto add = [&](EGroup group, int first, int last, std::initializer_list<EMeterType> types) {
        // Channels count from 1 and the last one is included. A group with a count of 0 therefore
        // adds nothing, since 1 <= 0 fails at once.
        for (int channel = first; channel <= last; ++channel)
            for (const EMeterType type : types)
                meters.AddMeterEnable(group, static_cast<std::int16_t>(channel), type, false);
    };
    if (unitType == kUnitTypeQ47) {
        add(GRP_MIC, 1, 9, {MT_PREGAIN});
        add(GRP_LINE_INPUT, 1, 2, {MT_POSTGAIN});
        add(GRP_OUTPUT, 1, 3, {MT_POSTGAIN});
        add(GRP_TELCORX, 1, 1, {MT_POSTGAIN});
        add(GRP_TELCOTX, 1, 1, {MT_POSTGAIN});
    } else if (unitType == kUnitTypeQ45) {
        // A Q45 is asked for the size of these groups. A failed read throws and ends the Run in
        // ShowUnit, so the steps after the meters are skipped too.
        auto count = [&](EGroup group) {
            std::int16_t channels = 0;
            check(current_.get_ChannelCount(group, &channels));
            return static_cast<int>(channels);
        };
        // The microphones use a fixed 16 channels with five meters each, 80 entries, and do not
        // depend on a count from the unit.
        add(GRP_MIC, 1, 16, {MT_INPUT, MT_POSTGAIN, MT_ERL, MT_ERLE, MT_ERL_ERLE});
        for (const EGroup group : {GRP_LINE_INPUT, GRP_OUTPUT, GRP_TELCORX, GRP_TELCOTX})
            add(group, 1, count(group), {MT_POSTGAIN});
        add(GRP_PROC_BLOCK, 1, count(GRP_PROC_BLOCK), {MT_OUTPUT, MT_INPUT, MT_POSTGAIN});
        for (const EGroup group : {GRP_USB_OUT, GRP_USB_IN, GRP_HEADSET_OUT, GRP_HEADSET_IN})
            add(group, 1, 1, {MT_POSTGAIN});
    }
}

// Reads everything it needs from the connection before it touches the open unit, so a connection
// that cannot be read costs the user nothing. A null connection is refused without a box.
bool UnitLifeCycle::ConnectTo(const ITANDUConnectionProxy& connection) {
    if (!connection) return false;
    eObjectType unitType = ID_TANDUNone;
    EVTConnectionType connectionType{};
    platform::UString connectionString;
    const bool read = Run([&] {
        check(connection.get_TypeID(&unitType));
        check(connection.get_ConnectionType(&connectionType));
        check(connection.get_ConnectionString(&connectionString));
    });
    // A type this program cannot show is refused before the open unit is closed.
    if (!read || !SupportedType(unitType)) return false;
    // The user can refuse this close at the save question. The open unit then stays and no new one
    // is made.
    if (hasUnit() && !CloseCurrentUnit()) return false;
    if (!OpenUnitOfType(unitType)) return false;
    return StartConnect(current_, connectionType, connectionString);
}

// True means only that the attempt has begun. Whether the unit is connected is decided later in
// AsyncFinish.
bool UnitLifeCycle::StartConnect(const Unit& unit, EVTConnectionType type,
                                 const platform::UString& connection) {
    // Kept beside the unit because ServerLost needs them at a time when the unit can no longer be
    // asked.
    connectionType_ = type;
    connectionString_ = connection;
    // Connecting is set before AsyncConnect so that the outcome finds that state. In Offline,
    // AsyncFinish would merely log the message and the unit would not go online.
    const bool started = Run([&] {
        check(unit.put_ConnectionType(type));
        check(unit.put_ConnectionString(connection));
        SetState(UnitState::Connecting);
        check(unit.AsyncConnect());
    });
    // No AsyncFinish follows a connect refused at once.
    if (!started && state_ == UnitState::Connecting) SetState(UnitState::Offline);
    return started;
}

bool UnitLifeCycle::CloseCurrentUnit() {
    // The waits below run the event loop, and an AsyncFinish handled there may ask for a close
    // again. That inner call ends here, and the outer one carries on.
    if (closing_) return false;
    if (!current_) return true;
    closing_ = true;
    // Resets the flag on each way out, including the early returns and an exception. A flag left
    // set would block later closes.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{closing_};

    const Unit unit = current_;
    bool result = true;
    try {
        // A connected unit without a document is closed without a question. An offline unit with
        // changes is asked about, and so is a connected one that has a document.
        const bool nothingLost =
            HasComm(unit) && !ReadBool(&ITANDUBaseObjProxy::get_HasDocument, unit);
        if (!nothingLost && ReadBool(&ITANDUBaseObjProxy::get_Dirty, unit)) {
            const int answer =
                ShowBox(savePromptText(), QStringLiteral("Warning"), kFlagsSaveQuestion);
            if (answer == kBoxResultYes) {
                if (saveDocument_) saveDocument_();
                // The dirty flag decides whether the save worked. If the user cancels the file
                // dialog, or the save fails, the unit is still dirty and stays open.
                if (ReadBool(&ITANDUBaseObjProxy::get_Dirty, unit)) return false;
            } else if (answer == kBoxResultCancel || answer == kBoxResultNotWaited) {
                // A box that was never answered keeps the changes, as Cancel does.
                return false;
            } else if (answer != kBoxResultNo) {
                result = false;
            }
        }

        // Comes after the save question, so an answer of Cancel leaves the other windows open.
        deps_.parts->closeOtherWindows();

        if (HasComm(unit)) {
            SendToMovie(QStringLiteral("ShowStatus"), QStringLiteral("Going Offline"),
                        QStringLiteral("true"));
            Wait(kGoingOfflineShown);
            // Gives back the use taken by IncrementUsage in AsyncFinish when the connection
            // succeeded, before the link is let go.
            check(unit.DecrementUsage());
            check(unit.AsyncDisconnect());
            SetState(UnitState::GoingOffline);
            platform::Clock& clock = *deps_.clock;
            const platform::Clock::TimePoint start = clock.now();
            // Polls the link itself and does not depend on an AsyncFinish arriving. The link is
            // tested before the limit, so one that drops during the last 10 ms still counts as
            // closed.
            for (;;) {
                Wait(kDisconnectPoll);
                if (!HasComm(unit)) break;
                if (clock.now() - start >= kDisconnectLimit) {
                    deps_.log->addLine(QStringLiteral("Failed to close connection"));
                    // The disconnect did not take effect, so the state returns to Online and the
                    // unit stays current.
                    SetState(UnitState::Online);
                    return false;
                }
            }
            // Events are still handled during this half second, so a late AsyncFinish reaches the
            // unit before CloseSteps unbinds it.
            Wait(kAfterDisconnect);
        }
    } catch (const client::ServerError& error) {
        ShowBox(error.text(), QStringLiteral("Error"), kFlagsError);
        // With the server gone the unit can be neither saved nor disconnected; it is
        // dropped so the program can still close. Any other refusal keeps it open.
        if (!error.disconnected()) return false;
    } catch (const std::exception& error) {
        ShowBox(QString::fromUtf8(error.what()), QStringLiteral("Error"), kFlagsError);
        return false;
    }

    CloseSteps();
    return result;
}

// Clears the unit and what the window shows of it. It needs no answer from the old unit, so it
// also works after the server has gone, and it can run when no unit is left, as in ReopenLostUnit.
void UnitLifeCycle::CloseSteps() {
    MainWindowParts& parts = *deps_.parts;
    parts.setPresetMenuVisible(false);
    deps_.meters->ClearMeterEnables();
    parts.resetMicLeds();
    // Unbound before current_ is emptied, so the old unit's events cannot arrive for a window that
    // no longer holds it. The calls after this pass an empty unit and type 0, which stand for no
    // unit.
    unitWrapper_.unbind();
    current_ = Unit();
    unitType_ = 0;
    SetState(UnitState::None);
    parts.setDeviceToolBoxChecked(false);
    parts.showUnitStatus(current_);
    UpdateActions();
    parts.setViewMode(current_, 0, 1);
    parts.layoutMuteGatingPanel(0);
    parts.setLastPresetVisible(false);
    // The caption would otherwise still name the unit just closed.
    UpdateCaption();
}

bool UnitLifeCycle::CloseOrSettle() {
    // The close resets its own flag before it returns. If closing_ is still set after a refusal,
    // it belongs to an outer close that is waiting further up the call stack.
    if (CloseCurrentUnit()) return true;
    // A refused close leaves the unit open: its state follows its link again (a
    // close still running elsewhere keeps the state it set).
    if (!closing_ && current_) {
        const Unit unit = current_;
        const int type = unitType_;
        Run([&] {
            SetState(HasComm(unit) ? UnitState::Online : UnitState::Offline);
            // Leaves only the lambda. A unit that is still connected keeps its online view, and
            // the steps below are for a link that is down.
            if (state_ != UnitState::Offline) return;
            // The view still shows the link that has gone: its online light, and on a
            // Q47 the dialer's button, go with it.
            MainWindowParts& parts = *deps_.parts;
            parts.updatePodIcons(unit, type);
            if (type == kUnitTypeQ47) {
                SendToMovie(QStringLiteral("DialerVisible"), QStringLiteral("false"));
            }
            parts.showUnitStatus(unit);
        });
    }
    return false;
}

void UnitLifeCycle::ShowDocumentError(const QString& text) {
    // A path of thousands of characters would fill the box: it shows cut in its middle,
    // and the error log keeps the whole text.
    const QString shown = ElideLongPaths(text);
    if (shown != text) deps_.log->addLine(text);
    ShowBox(shown, QStringLiteral("Error"), kFlagsError);
}

// Uses the first argument and ignores the rest. The current unit is closed even when there are no
// arguments.
void UnitLifeCycle::OpenCommandLineDocument(const QStringList& arguments) {
    if (!CloseCurrentUnit()) return;
    if (arguments.isEmpty()) return;
    // The server does not share the program's working folder: it gets the full path.
    const QString file = QFileInfo(arguments.first()).absoluteFilePath();
    // An ordinary missing file ends the command without a box; only a name holding the replacement
    // character is explained to the user.
    if (!QFileInfo::exists(file)) {
        // Bytes that are not UTF-8 reach the program as U+FFFD: no file is found by
        // such a name, and none can be chosen in the file dialogs either.
        if (file.contains(QChar::ReplacementCharacter))
            ShowDocumentError(notUtf8PathText(arguments.first()));
        return;
    }
    if (OpenDocumentAsUnit(file) && documentOpened_) documentOpened_(file);
}

QString UnitLifeCycle::notUtf8PathText(const QString& file) {
    return QStringLiteral(
               "Cannot open \"%1\": a name in this path is not UTF-8 text (shown here as "
               "\uFFFD). Orvanta cannot use a file or folder so named, and its file dialogs do "
               "not list it: rename it.")
        .arg(DisplayPath(QDir::toNativeSeparators(file)));
}

// Also refreshes documentName_, which ServerLost relies on once the server cannot be asked. An
// offline unit without a document gives the product name and version, then "Offline - (Not
// Saved)".
void UnitLifeCycle::UpdateCaption() {
    Run([&] {
        QString caption =
            deps_.productName + u' ' + deps_.productVersion + QStringLiteral("      ");
        if (current_) {
            caption += HasComm(current_) ? QStringLiteral(" Online") : QStringLiteral(" Offline");
            if (ReadBool(&ITANDUBaseObjProxy::get_HasDocument, current_)) {
                platform::UString name;
                check(current_.get_DocumentName(&name));
                documentName_ = ToQString(name);
                caption += QStringLiteral(" - ") + DisplayPath(documentName_);
            } else {
                documentName_.clear();
                caption += QStringLiteral(" - (Not Saved)");
            }
        }
        // Set last: if one of the reads above fails, the old caption stays whole.
        deps_.parts->setCaption(caption);
    });
}

// Collects the states first and applies them in one call, so a failed HasComm leaves the actions
// as they were.
void UnitLifeCycle::UpdateActions() {
    Run([&] {
        MainActionStates states;
        if (current_) {
            const bool comm = HasComm(current_);
            states.dialer = comm;
            states.firmwareLoader = comm;
            states.systemChecks = comm;
            // This field has three values: 1 enables the import, 0 disables it, and -1 leaves it
            // as it is.
            states.importEnabled = comm ? 1 : 0;
            states.unitCommands = true;
        } else {
            // The import keeps its state: without a connected unit it does nothing.
            states.importEnabled = -1;
            states.switchToConnectionsPage = true;
        }
        deps_.parts->applyActions(states);
    });
}

// The weak pointer is copied into the call because the queue may outlive this object. Once the
// destructor has dropped the token, the call returns before it touches any member.
void UnitLifeCycle::Post(PostedCall call) {
    std::weak_ptr<int> alive = alive_;
    deps_.post([this, alive, call] {
        if (alive.expired()) return;
        switch (call) {
            case PostedCall::ShowImportNotice:
            case PostedCall::HideImportNotice:
                if (importNotice_) importNotice_(call == PostedCall::ShowImportNotice);
                break;
            case PostedCall::AskReboot:
                AskReboot();
                break;
            case PostedCall::RefreshConnectionImages:
                deps_.parts->updateConnectionImages();
                break;
        }
    });
}

// Runs from the queue, so the unit may have been closed since the call was posted. The copy makes
// the reset go to the unit that was asked about, even if current_ changes while the box is open. A
// box that did not wait counts as no.
void UnitLifeCycle::AskReboot() {
    if (!current_) return;
    const Unit unit = current_;
    if (ShowBox(rebootPromptText(), QStringLiteral("Confirm"), kFlagsRebootQuestion) ==
        kBoxResultYes)
        Run([&] { check(unit.AsyncReset()); });
}

// ---- the device server going away ----

void UnitLifeCycle::ServerLost() {
    MainWindowParts& parts = *deps_.parts;
    // A unit being closed is not opened again: the close drops it when its next call fails.
    if (!current_ || closing_) {
        ShowBox(serverLostWithoutUnitText(), QStringLiteral("Error"), kFlagsError);
        return;
    }
    // The record must be filled before the members are cleared below. A unit that was Connecting
    // or GoingOffline is also marked for reconnecting; only one that was plainly Offline is not.
    Reopen again;
    again.unitType = unitType_;
    again.connect = state_ == UnitState::Online || state_ == UnitState::Connecting ||
                    state_ == UnitState::GoingOffline;
    again.connectionType = connectionType_;
    again.connectionString = connectionString_;
    again.document = documentName_;
    reopen_ = again;

    // The dialogs work on objects that are gone.
    parts.closeOtherWindows();
    // From here on nothing may call the old unit. The parts below get an empty one, and the texts
    // come from the record.
    unitWrapper_.unbind();
    current_ = Unit();
    unitType_ = 0;
    SetState(UnitState::None);
    importPending_ = false;
    // The quality event that normally ends the busy display can no longer come from this unit. The
    // pending flag goes too, so the next unit is not asked about a reboot for this import.
    if (importBusyEnded_) importBusyEnded_();
    deps_.meters->ClearMeterEnables();

    // What is shown of the unit says offline; its commands wait for the unit to return.
    parts.setCommLed(LedColour::Red);
    parts.updateConnectionLabel(current_);
    parts.resetMicLeds();
    parts.setCallState(current_, 0);
    SendToMovie(QStringLiteral("ShowStatus"), QStringLiteral("Offline"), QStringLiteral("true"));
    if (IMovie* movie = deps_.movie ? deps_.movie() : nullptr) {
        movie->SetVariable(QStringLiteral("InCmd"), QStringLiteral("Online|False"));
    }
    if (again.unitType == kUnitTypeQ47) {
        SendToMovie(QStringLiteral("DialerVisible"), QStringLiteral("false"));
    }
    // Built by hand because UpdateActions without a unit would leave the import enabled as it was
    // and switch to the connections page. Here the import is turned off and the page stays.
    MainActionStates states;
    states.importEnabled = 0;
    parts.applyActions(states);
    // Follows the layout of UpdateCaption, but is made from the saved document name because
    // current_ is already empty.
    parts.setCaption(deps_.productName + u' ' + deps_.productVersion +
                     QStringLiteral("       Offline - ") +
                     (again.document.isEmpty() ? QStringLiteral("(Not Saved)") : again.document));
    // Shown last, so the window already says offline while the user reads the box.
    ShowBox(serverLostText(), QStringLiteral("Error"), kFlagsError);
}

// The record is taken out before anything is opened, so one loss leads to one attempt and a second
// call does nothing.
void UnitLifeCycle::ReopenLostUnit() {
    if (!reopen_) return;
    const Reopen again = *reopen_;
    reopen_.reset();
    // The lost unit's view goes; what opens in its place starts from nothing.
    CloseSteps();
    // The document is read again only if the unit was offline. A unit that was Online with a
    // document goes on to the lines below: a new unit of the same type is opened and connected,
    // without loading the file.
    if (!again.connect && !again.document.isEmpty()) {
        // A document that cannot be read again leaves no blank unit in its place.
        if (OpenDocumentAsUnit(again.document) && documentOpened_) documentOpened_(again.document);
        return;
    }
    // An offline unit that had no document comes back as a blank one of its type.
    if (!OpenUnitOfType(again.unitType)) return;
    if (again.connect) StartConnect(current_, again.connectionType, again.connectionString);
}

// ---- events ----

void UnitLifeCycle::AsyncFinish(bool success, const QString& message) {
    // The event does not say which command has finished; state_ supplies that. The same success
    // takes Connecting to Online and GoingOffline to Offline.
    Run([&] {
        UpdateCaption();
        UpdateActions();
        deps_.parts->updateConnectionLabel(current_);
        switch (state_) {
            case UnitState::None:
                break;
            case UnitState::Offline:
                deps_.log->addLine(message);
                break;
            case UnitState::Online:
                if (success) {
                    // A success while Online was not started by a close: AsyncError, for one, asks
                    // for a disconnect without changing the state. The unit is then closed, or
                    // settles on the state of its link if the close is refused.
                    SetState(UnitState::GoingOffline);
                    CloseOrSettle();
                } else {
                    deps_.log->addLine(message);
                }
                break;
            case UnitState::Connecting:
                if (success) {
                    SetState(UnitState::Online);
                    // The unit's data may be current before its link's outcome comes:
                    // the quality comes straight from the thread that read them, the
                    // outcome through the event pool. The status their quality event
                    // showed then stands; the outcome's text would stay there for good.
                    if (DataCurrent(current_)) {
                        deps_.parts->showUnitStatus(current_);
                    } else {
                        SendToMovie(QStringLiteral("ShowStatus"), message, QStringLiteral("true"));
                    }
                    SendToMovie(QStringLiteral("DialerVisible"), QStringLiteral("true"));
                    // Paired with DecrementUsage in CloseCurrentUnit and AsyncError.
                    check(current_.IncrementUsage());
                } else {
                    // After a failed connect the unit is closed as well. If the user cancels at
                    // the save question it stays open, and CloseOrSettle moves it out of
                    // Connecting.
                    ShowBox(message, QStringLiteral("Error"), kFlagsError);
                    CloseOrSettle();
                }
                break;
            case UnitState::GoingOffline:
                if (success) {
                    SetState(UnitState::Offline);
                    SendToMovie(QStringLiteral("ShowStatus"), message, QStringLiteral("true"));
                    SendToMovie(QStringLiteral("DialerVisible"), QStringLiteral("true"));
                } else {
                    deps_.log->addLine(message);
                }
                break;
        }
    });
    // Stands outside Run, so the images are refreshed even when a call above has failed.
    Post(PostedCall::RefreshConnectionImages);
}

void UnitLifeCycle::AsyncError(int errNo, const QString& message) {
    deps_.log->addLine(message);
    // Other errors are only logged. A lost connection is followed by a disconnect, and its
    // AsyncFinish then does the closing.
    if (errNo != kErrLostConnection || !current_) return;
    const Unit unit = current_;
    Run([&] {
        check(unit.DecrementUsage());
        check(unit.AsyncDisconnect());
    });
}

void UnitLifeCycle::AsyncRequestUserPassword() {
    if (!current_) return;
    const Unit unit = current_;
    Run([&] {
        platform::UString storedUser;
        platform::UString storedPassword;
        check(unit.get_TCPUser(&storedUser));
        check(unit.get_TCPPass(&storedPassword));
        QString user = ToQString(storedUser);
        QString password = ToQString(storedPassword);
        // Without a prompt function the request counts as cancelled. The stored name and password
        // are passed in as the starting values, and the prompt changes them in place.
        const bool confirmed =
            deps_.passwordPrompt &&
            deps_.passwordPrompt(QStringLiteral("Username / Password"), user, password);
        if (!confirmed) {
            user.clear();
            // A cancel is answered too, with an empty user and this marker as the password, so
            // both values are written back in either case.
            password = QString::fromUtf16(kCancelPasswordW);
        }
        check(unit.put_TCPUser(user.toStdU16String()));
        check(unit.put_TCPPass(password.toStdU16String()));
    });
}

void UnitLifeCycle::QualityChanged(EQuality quality) {
    if (!current_) return;
    const Unit unit = current_;
    MainWindowParts& parts = *deps_.parts;
    Run([&] {
        switch (quality) {
            case QUALITY_UNKNOWN:
            case QUALITY_DEFAULT:
            case QUALITY_CACHE:
                parts.setCommLed(LedColour::Red);
                break;
            case QUALITY_PENDING_UP:
            case QUALITY_PENDING_DOWN:
                parts.setCommLed(LedColour::Yellow);
                break;
            case QUALITY_CURRENT_ERROR:
            case QUALITY_CURRENT:
                // Data that are current again, even with an error, mean that the import is no
                // longer busy.
                if (importBusyEnded_) importBusyEnded_();
                // SuggestReboot answers once, so it is asked only after an import.
                if (importPending_ && ReadBool(&ITANDUUnitObjProxy::get_SuggestReboot, unit))
                    Post(PostedCall::AskReboot);
                // Reached only when the SuggestReboot read did not fail. If it fails, the flag
                // stays set and the next current quality asks again.
                importPending_ = false;
                parts.setCommLed(LedColour::Green);
                parts.refreshDeviceLabels(unit);
                parts.showUnitStatus(unit);
                break;
        }
    });
}

// Each property refreshes just the parts that show it, while PRP_ALL refreshes the whole set.
// Properties not listed are ignored.
void UnitLifeCycle::DataChanged(EPropertyOrd ordinal) {
    if (!current_) return;
    const Unit unit = current_;
    const int type = unitType_;
    MainWindowParts& parts = *deps_.parts;
    Run([&] {
        switch (ordinal) {
            case PRP_ALL:
                parts.setCallState(unit, CallStateOfTelephone(unit));
                parts.updateMuteGatingLeds(unit, type);
                parts.updateLastPresetLabel(unit, type);
                parts.updatePodIcons(unit, type);
                parts.sendChannelLabels(unit, kAllGroups);
                parts.refreshDeviceLabels(unit);
                break;
            case PRP_NAME: {
                // The status text says Online, so a name that arrives while the data are not yet
                // current is not shown. QualityChanged shows the status once they are.
                if (!DataCurrent(unit)) break;
                // The docked dialer stands in for the view and shows the status itself.
                if (IMovie* dialer = parts.dockedDialerMovie()) {
                    platform::UString name;
                    check(unit.get_Name(&name));
                    SendMovieCommand(*dialer, QStringLiteral("ShowStatus"),
                                     ToQString(name) + QStringLiteral(": Online"),
                                     QStringLiteral("true"));
                } else {
                    parts.showUnitStatus(unit);
                }
                break;
            }
            case PRP_GATESTATUS:
            case PRP_MUTE:
                parts.updateMuteGatingLeds(unit, type);
                break;
            case PRP_PODTYPE:
            case PRP_TELCOMODE:
                parts.updatePodIcons(unit, type);
                break;
            case PRP_MANUFACTURER:
            case PRP_MODEL:
            case PRP_DEVICETYPE:
                parts.refreshDeviceLabels(unit);
                break;
            case PRP_TELCOENABLE:
                parts.setCallState(unit, CallStateOfTelephone(unit));
                break;
            case PRP_RING:
                parts.setCallState(unit, 2);
                break;
            case PRP_UPLOADUPD:
                // The event also comes while an upload is still running; the busy mark is lifted
                // only when the unit reports the upload finished.
                if (ReadBool(&ITANDUUnitObjProxy::get_UploadFinished, unit)) setFirmwareBusy(false);
                break;
            case PRP_CHILDPROPERTY: {
                EPropertyOrd child = PRP_ALL;
                EGroup group = GRP_UNKNOWN;
                // The event carries no details of the child, so the unit is asked which property
                // and group changed. PRP_NAME with GRP_MIC, for example, resends the microphone
                // labels only.
                check(unit.get_ChildPropID(&child));
                check(unit.get_ChildGroup(&group));
                if (child == PRP_ALL) {
                    parts.updatePodIcons(unit, type);
                    // Only a change of the microphone group refreshes the mute and gating lights
                    // here; other groups do not affect them.
                    if (group == GRP_MIC) parts.updateMuteGatingLeds(unit, type);
                    parts.sendChannelLabels(unit, kAllGroups);
                } else if (child == PRP_NAME) {
                    parts.sendChannelLabels(unit, group);
                } else if (child == PRP_PODTYPE) {
                    parts.updatePodIcons(unit, type);
                } else if (child == PRP_MUTE) {
                    parts.updateMuteGatingLeds(unit, type);
                }
                break;
            }
            case PRP_CPRESET:
                parts.updateLastPresetLabel(unit, type);
                break;
            default:
                break;
        }
    });
}

void UnitLifeCycle::AsyncFoundNetworkUnit(const QString& address, eObjectType unitType) {
    // ID_TANDUNone is the answer that nothing was found at the address. It is handled before
    // SupportedType, which would wrongly call it an unsupported unit.
    if (unitType == ID_TANDUNone) {
        ShowBox(u'"' + address + QStringLiteral("\" not found"), QStringLiteral("Information"),
                kFlagsInformation);
        return;
    }
    // Follows the order of ConnectTo: the type is refused before the open unit is closed, and the
    // link starts only when the new unit is shown.
    if (!SupportedType(unitType)) return;
    if (hasUnit() && !CloseCurrentUnit()) return;
    if (!OpenUnitOfType(unitType)) return;
    StartConnect(current_, CONN_TCP, address.toStdU16String());
}

}  // namespace shell
