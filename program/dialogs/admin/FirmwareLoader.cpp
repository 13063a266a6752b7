/*
 * Drives a firmware update from the choice of a file to the end of the upload. FileClicked scans
 * the archive and decides whether an update may be started, UpdateClicked hands the path to the
 * server, and from then on the unit's events and a one-second timer move the state forward.
 * DataChanged ends a good upload, while QualityChanged, AsyncError and AsyncFinish can end a
 * failed one through Fail. What the form shows is gathered in look_, and Changed has to be called
 * after it is altered. FirmwareBusy tells that an upload runs anywhere in the program,
 * startedHere_ that it is this loader's own.
 */
#include "program/dialogs/admin/FirmwareLoader.h"

#include <QDateTime>
#include <QLocale>
#include <chrono>
#include <filesystem>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/data/TArchive.h"
#include "program/dialogs/admin/FirmwareArchiveScan.h"
#include "program/dialogs/admin/FirmwareBusy.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/FileChooser.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/PathDisplay.h"
#include "program/shell/ProgramFolders.h"
#include "program/shell/TDLLRes.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

// The error number with which the server reports that the link was lost.
constexpr int kRemoteDisconnect = -111;

QString Text(const platform::UString& text) {
    return QString::fromStdU16String(text);
}

// Pads to two digits but never cuts: 7 gives "07" and 125 stays "125".
QString TwoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

const QString kWarningText =
    QStringLiteral(
        "Warning: Updating the firmware will cause the mixer to return to its default settings "
        "eliminating any changes you have made.\r\n"
        "It is recommended that you save the current settings to a site file, and then re-load "
        "the site file after the firmware update is complete.\r\n"
        "\r\n") +
    QString::fromUtf8(
        "Select \u201CContinue\u201D to proceed with the firmware update, or "
        "\u201CCancel\u201D to cancel the firmware update procedure.");

}  // namespace

FirmwareLoader::FirmwareLoader(shell::MessageBoxPresenter& presenter, shell::FileChooser& chooser)
    : presenter_(presenter), chooser_(chooser), timer_([this] { Tick(); }) {
    // No context object is given, so Qt runs these lambdas directly in the emitting thread. They
    // change look_ and use FirmwareBusy, so the signals have to arrive on the user-interface
    // thread.
    QObject::connect(&unit_, &client::TTANDUUnit::DataChanged,
                     [this](EPropertyOrd ordinal) { DataChanged(ordinal); });
    QObject::connect(&unit_, &client::TTANDUUnit::QualityChanged,
                     [this](EQuality quality) { QualityChanged(quality); });
    QObject::connect(&unit_, &client::TTANDUUnit::AsyncFinish,
                     [this](bool success, const QString& text) { AsyncFinish(success, text); });
    QObject::connect(&unit_, &client::TTANDUUnit::AsyncError,
                     [this](int number, const QString& text) { AsyncError(number, text); });
}

// Follows the program's default locale, so the text is for display and not for parsing. An
// impossible date, such as month 0, gives an empty text.
QString FirmwareLoader::DateText(const data::ArchiveDateTime& date) {
    const QDateTime value(QDate(date.year, date.month, date.day), QTime(date.hour, date.minute));
    return QLocale().toString(value, QLocale::ShortFormat);
}

// The reads are not wrapped in runServerCommand, so a refusal leaves this method as an exception.
// The unit is then already bound and the panels may be only partly filled, and Changed has not
// been called.
void FirmwareLoader::SetUnit(const Unit& unit) {
    unit_.bind(unit);
    eObjectType type = eObjectType(0);
    check(unit.get_TypeID(&type));
    unitType_ = static_cast<int>(type);
    VariantBool m4x;
    check(unit.get_CorvadaM4XPresent(&m4x));
    // Kept for later, because Scan needs it to decide whether an extension image is acceptable.
    m4xPresent_ = m4x.isTrue();

    const auto read = [](auto getter) {
        platform::UString text;
        check(getter(&text));
        return Text(text);
    };
    VersionPanel& panel = look_.unitVersions;
    panel.title = shell::TDLLRes::installed()
                      ? shell::TDLLRes::instance().GetString(unitType_ == 2 ? 6 : 7)
                      : QString();
    panel.lines = {
        QStringLiteral("Firmware: ") + read([&](auto* v) { return unit.get_Version(v); }),
        QStringLiteral("Host DSP: ") + read([&](auto* v) { return unit.get_HostDSPVer(v); }),
        QStringLiteral("SAT DSP: ") + read([&](auto* v) { return unit.get_SatDSPVer(v); }),
        QStringLiteral("FPGA: ") + read([&](auto* v) { return unit.get_FPGAVer(v); })};
    panel.visible = true;
    VersionPanel& extension = look_.m4xVersions;
    extension.visible = m4xPresent_;
    // The extension's getters are called only when it is there, as a refusal of one of them would
    // make the whole of SetUnit fail.
    if (m4xPresent_) {
        extension.title = QStringLiteral("Orvanta M4X");
        extension.lines = {
            QStringLiteral("Firmware: ") + read([&](auto* v) { return unit.get_VersionM4X(v); }),
            QStringLiteral("Host DSP: ") + read([&](auto* v) { return unit.get_HostDSPVerM4X(v); }),
            QStringLiteral("SAT DSP: ") + read([&](auto* v) { return unit.get_SatDSPVerM4X(v); }),
            QStringLiteral("FPGA: ") + read([&](auto* v) { return unit.get_FPGAVerM4X(v); })};
    }
    Changed();
}

void FirmwareLoader::Show() {
    // The upload belongs to another loader, so file and update are locked here. The percentage
    // still moves, because DataChanged does not ask who started the upload.
    if (FirmwareBusy::IsSet()) {
        look_.fileCaptionsVisible = false;
        look_.fileLabel = kInProgressText;
        look_.fileEnabled = false;
        look_.updateEnabled = false;
    }
    Changed();
}

void FirmwareLoader::FileClicked() {
    const QString chosen =
        chooser_.openFileName({shell::FirmwareFolder(), QString(), QStringLiteral("rb"),
                               QStringLiteral("Binary Firmware File (*.rb)")});
    // A cancelled file dialog keeps the earlier choice with its rows and its update button.
    if (chosen.isEmpty()) return;
    // Everything from the earlier file goes before the new one is opened. If reading throws, the
    // method returns early, and old rows beside an enabled update button would offer the wrong
    // file.
    m4x_ = false;
    look_.updateEnabled = false;
    look_.fileLabel.clear();
    look_.rows.clear();
    newVersion_.clear();
    oldVersion_.clear();
    osDate_.clear();
    Changed();

    const auto invalid = [this] {
        presenter_.showModal({kInvalidFileText, QStringLiteral("Error"),
                              shell::BoxStyle::fromFlags(shell::kBoxFlagsError)});
    };
    data::TArchive archive;
    FirmwareScan scan;
    try {
        archive.Open(std::filesystem::path(chosen.toStdString()));
        // Set only after the archive has opened, so a file that cannot be opened never becomes the
        // upload path.
        fileName_ = chosen;
        scan = FirmwareArchiveScan::Scan(archive, unitType_, m4xPresent_, invalid);
    } catch (const std::exception& error) {
        // A file that cannot be read is shown like any other failure of the step.
        presenter_.showModal({QString::fromLocal8Bit(error.what()), QStringLiteral("Error"),
                              shell::BoxStyle::fromFlags(shell::kBoxFlagsError)});
        return;
    }
    // The scan result holds its own texts and dates, so the archive is not needed any longer.
    archive.Clear();
    if (scan.accepted) {
        m4x_ = scan.m4x;
        newVersion_ = QString::fromStdString(scan.newVersion);
        osDate_ = DateText(scan.osDate);
        // The running version is read now because the log names it after the upload, when the unit
        // may already report the new one. If the server refuses, the failure is shown and
        // oldVersion_ stays empty, but the update is still offered.
        client::runServerCommand(presenter_, [&] {
            platform::UString version;
            const Unit unit = unit_.object();
            check(m4x_ ? unit.get_VersionM4X(&version) : unit.get_Version(&version));
            oldVersion_ = Text(version);
        });
        for (const FirmwareRow& row : scan.rows)
            look_.rows.push_back({QString::fromStdString(row.module),
                                  QString::fromStdString(row.version), DateText(row.date)});
    }
    // The path is shown for a rejected archive too; only the update button tells the two cases
    // apart.
    look_.fileLabel = chosen;
    look_.updateEnabled = scan.accepted;
    Changed();
    if (!scan.accepted) invalid();
}

void FirmwareLoader::UpdateClicked() {
    if (FirmwareBusy::IsSet() || !unit_.isBound()) return;
    const int answer = presenter_.showModal(
        {kWarningText, QStringLiteral("Warning"),
         shell::BoxStyle::fromFlags(shell::kBoxFlagsWarning | shell::kBoxFlagsContinueCancel)});
    // Any answer but "Continue", such as a closed box, counts as a cancel.
    if (answer != shell::kBoxResultContinue) return;
    startedHere_ = true;
    const Unit unit = unit_.object();
    // The path as it was chosen: the label may show it otherwise.
    const platform::UString file = fileName_.toStdU16String();
    // A refused upload is shown as the server words it and starts nothing.
    if (!client::runServerCommand(presenter_, [&] {
            check(m4x_ ? unit.AsyncUploadFirmwareM4X(file) : unit.AsyncUploadFirmware(file));
        })) {
        // Left set, this would make the loader log or fail an upload that another one starts
        // later.
        startedHere_ = false;
        return;
    }
    // Set only once the server has accepted the upload, so a refusal leaves the window free to
    // close.
    FirmwareBusy::Set();
    // A second try after a failure counts from zero again, and "00:00" shows at once instead of
    // after the first tick.
    seconds_ = 0;
    ShowElapsed();
    timer_.start(std::chrono::milliseconds(1000));
    look_.closeEnabled = false;
    look_.updateEnabled = false;
    look_.fileEnabled = false;
    Changed();
}

bool FirmwareLoader::CanClose() const {
    return !FirmwareBusy::IsSet();
}

void FirmwareLoader::Tick() {
    ++seconds_;
    ShowElapsed();
    Changed();
}

void FirmwareLoader::ShowElapsed() {
    // 125 seconds give "02:05". Minutes are not turned into hours, so 6000 seconds give "100:00".
    look_.elapsedText = TwoDigits(seconds_ / 60) + QLatin1Char(':') + TwoDigits(seconds_ % 60);
}

void FirmwareLoader::DataChanged(EPropertyOrd ordinal) {
    if (ordinal != PRP_UPLOADUPD || !unit_.isBound()) return;
    std::int16_t percent = 0;
    VariantBool finished;
    // Both values are read in one command: if either is refused, this event changes nothing and a
    // later one can bring the look up to date.
    if (!client::runServerCommand(presenter_, [&] {
            const Unit unit = unit_.object();
            // The finish first: the unit settles the whole percent before it tells of the
            // finish, so a finish read here never goes with a percent read before it.
            check(unit.get_UploadFinished(&finished));
            check(unit.get_UploadPercent(&percent));
        }))
        return;
    look_.percentText = QStringLiteral("%1%").arg(percent);
    look_.progress = percent;
    Changed();
    // The last percentage has been shown by now, also when this event is the finish.
    if (!finished.isTrue()) return;
    // Only the loader that started the upload knows the file, both versions and the elapsed time,
    // so only it writes the log.
    if (startedHere_) {
        timer_.stop();
        // A success: recorded in the log, but no error to be warned of.
        shell::AddLogNote(
            QStringLiteral("Firmware updated from version %1 to version %2. "
                           "Elasped Time %3:%4")
                .arg(oldVersion_, newVersion_, TwoDigits(seconds_ / 60), TwoDigits(seconds_ % 60)));
        shell::AddLogNote(
            QStringLiteral("Firmware file %1  %2").arg(shell::DisplayPath(fileName_), osDate_));
    }
    // No upload runs any more, whoever started it: the window must be able to close.
    FirmwareBusy::Clear();
    startedHere_ = false;
    // Comes after the flag is cleared, because CanClose refuses as long as it is set.
    Close();
}

// A bad link ends the upload whoever started it; other quality values are ignored.
void FirmwareLoader::QualityChanged(EQuality quality) {
    if (quality == QUALITY_CURRENT_ERROR && FirmwareBusy::IsSet()) Fail();
}

// For an upload started elsewhere only the lost link counts, since other errors may concern
// something else.
void FirmwareLoader::AsyncError(int number, const QString& message) {
    (void)message;
    // Any error of an upload started here ends it, or its window could never close.
    if (FirmwareBusy::IsSet() && (startedHere_ || number == kRemoteDisconnect)) Fail();
}

void FirmwareLoader::AsyncFinish(bool success, const QString& message) {
    (void)message;
    // An unsuccessful finish changes nothing here; failures are taken from AsyncError and
    // QualityChanged.
    if (!success) return;
    // A finish during an upload is its link closing: the upload cannot end well any more.
    // The server raises the loss (AsyncError -111) before the close, but delivers the two
    // on different threads, so the close may come first and must fail the upload itself.
    if (FirmwareBusy::IsSet()) Fail();
    FirmwareBusy::Clear();
    Close();
}

// Brings the dialog back to a state in which the user can try again: the chosen file, its rows and
// its versions are kept, so the same upload can be started once more without picking the file
// anew.
void FirmwareLoader::Fail() {
    timer_.stop();
    look_.percentText = kFailedText;
    shell::AddErrorLogLine(kFailedText);
    FirmwareBusy::Clear();
    startedHere_ = false;
    look_.updateEnabled = true;
    look_.fileEnabled = true;
    look_.closeEnabled = true;
    // A dialog opened during the upload has no file of its own to offer again.
    if (fileName_.isEmpty()) {
        // Takes back what Show set for an upload in progress. The file button stays enabled, so a
        // file can now be picked here.
        look_.updateEnabled = false;
        look_.fileCaptionsVisible = true;
        look_.fileLabel.clear();
    }
    Changed();
}

void FirmwareLoader::Changed() {
    if (OnChanged) OnChanged();
}

void FirmwareLoader::Close() {
    if (OnClose) OnClose();
}

}  // namespace dialogs
