/*
 * Shows a unit's event log, lets the user choose which events are logged, and saves, prints or
 * clears the text. The first show event loads the log mask and, if the unit has communication,
 * asks the server to download the log into a temporary file. The DataChanged signal with PRP_LOG
 * later makes LogArrived read that file into the view. SetUnit has to come before showing, and
 * each toggle stands for one bit of the mask.
 */
#include "program/dialogs/admin/TfrmEventLog.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QShortcut>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/shared/NilUnit.h"
#include "program/shell/FileChooser.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/PictureButton.h"
#include "program/shell/ProgramFolders.h"
#include "program/shell/QtFileChooser.h"
#include "program/shell/TfrmMessages.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

constexpr unsigned kToggleUp = 160;
constexpr unsigned kToggleDown = 159;
const QString kNotAssigned = QStringLiteral("unit interface not assigned");

void ErrorBox(shell::MessageBoxPresenter& presenter, const QString& text) {
    presenter.showModal(
        {text, QStringLiteral("Error"), shell::BoxStyle::fromFlags(shell::kBoxFlagsError)});
}

}  // namespace

const std::array<const char*, TfrmEventLog::kEventKinds>& TfrmEventLog::EventLabels() {
    // The position of a label is its bit in the log mask: "Password" is third, so bit 2, with the
    // value 4.
    static const std::array<const char*, kEventKinds> labels = {
        "Reboot",        "Errors",       "Password", "Telco",        "Dialing",
        "Call Duration", "System Check", "Preset",   "Battery Life", "Default"};
    return labels;
}

std::int32_t TfrmEventLog::WithBit(std::int32_t mask, int bit, bool on) {
    // Mask 5 with bit 1 on becomes 7; mask 7 with bit 0 off becomes 6. The other bits stay as they
    // are.
    const std::int32_t value = std::int32_t{1} << bit;
    return on ? (mask | value) : (mask & ~value);
}

QString TfrmEventLog::TempLogPath() {
    // The name is the same for every unit, which is why FormShow removes an old file before it
    // downloads.
    return shell::SettingsFolder() + QStringLiteral("TempLog.txt");
}

TfrmEventLog::TfrmEventLog(shell::MessageBoxPresenter& presenter, shell::FileChooser& chooser,
                           QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter),
      chooser_(chooser) {
    setObjectName(QStringLiteral("frmEventLog"));
    setWindowTitle(QStringLiteral("Event Log"));
    setProperty("helpContext", kHelpContext);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(shell::TfrmMessages::kDialogColour));
    setPalette(colours);
    setAutoFillBackground(true);

    auto* row = new QHBoxLayout(this);
    auto* events = new QGridLayout;
    for (int bit = 0; bit < kEventKinds; ++bit) {
        auto* toggle = new controls::ImageToggleButton(QString(), this);
        toggle->setObjectName(QStringLiteral("btnEvent%1").arg(bit));
        toggle->SetToggle(true);
        toggle->SetPictures(kToggleUp, kToggleDown);
        toggle->setFixedSize(40, 24);
        toggle->OnClick = [this, bit] { ToggleClicked(bit); };
        auto* label =
            new QLabel(QString::fromLatin1(EventLabels()[static_cast<std::size_t>(bit)]), this);
        label->setObjectName(QStringLiteral("lblEvent%1").arg(bit));
        events->addWidget(toggle, bit, 0);
        events->addWidget(label, bit, 1);
        toggles_[static_cast<std::size_t>(bit)] = toggle;
        labels_[static_cast<std::size_t>(bit)] = label;
    }
    row->addLayout(events);

    auto* column = new QVBoxLayout;
    lblEventLog_ = new QLabel(QStringLiteral("Event Log"), this);
    lblEventLog_->setObjectName(QStringLiteral("lblEventLog"));
    memLog_ = new QPlainTextEdit(this);
    memLog_->setObjectName(QStringLiteral("memLog"));
    memLog_->setReadOnly(true);
    memLog_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(lblEventLog_);
    column->addWidget(memLog_, 1);
    auto* buttons = new QHBoxLayout;
    btnSave_ = new QPushButton(QStringLiteral("Save"), this);
    btnSave_->setObjectName(QStringLiteral("btnSave"));
    btnClear_ = new QPushButton(QStringLiteral("Clear"), this);
    btnClear_->setObjectName(QStringLiteral("btnClear"));
    btnPrint_ = new QPushButton(QStringLiteral("Print"), this);
    btnPrint_->setObjectName(QStringLiteral("btnPrint"));
    auto* close = new shell::PictureButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    shell::LoadStandardButtonPictures(*close);
    for (QPushButton* button : {btnSave_, btnClear_, btnPrint_, static_cast<QPushButton*>(close)}) {
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);
    row->addLayout(column, 1);
    // Nothing can be saved, cleared or printed until HasComm proves true or a log arrives.
    SetButtonsEnabled(false);

    connect(btnSave_, &QPushButton::clicked, this, [this] { SaveClicked(); });
    connect(btnClear_, &QPushButton::clicked, this, [this] { ClearClicked(); });
    connect(btnPrint_, &QPushButton::clicked, this, [this] { PrintClicked(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(&unit_, &client::TTANDUUnit::DataChanged, this, [this](EPropertyOrd ordinal) {
        if (ordinal == PRP_LOG) LogArrived();
    });
    // Held in a member so that the dialog can be replaced; a false result makes PrintClicked stop.
    ChoosePrinter = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
}

void TfrmEventLog::SetUnit(const Unit& unit) {
    // A null unit leaves unit_ unbound without an error here; FormShow then reports it.
    if (!unit) return;
    unit_.bind(unit);
    eObjectType type = eObjectType(0);
    check(unit.get_TypeID(&type));
    // The toggle of kPresetBit appears only for type 13. While it is hidden its bit in the mask is
    // still kept, because ToggleClicked changes one bit at a time.
    toggles_[kPresetBit]->setVisible(type == 13);
    labels_[kPresetBit]->setVisible(type == 13);
}

void TfrmEventLog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Showing the window again must not start another download.
    if (shown_) return;
    shown_ = true;
    FormShow();
}

void TfrmEventLog::FormShow() {
    if (!unit_.isBound()) {
        ErrorBox(presenter_, kNotAssigned);
        // This still runs inside the show event, so closing waits until the event loop is running.
        QTimer::singleShot(0, this, [this] { reject(); });
        return;
    }
    client::runServerCommand(presenter_, [&] {
        // The mask is loaded first, so the toggles are right even when the unit has no
        // communication and the rest is skipped.
        LoadMask();
        VariantBool comm;
        check(unit_.object().get_HasComm(&comm));
        SetButtonsEnabled(comm.isTrue());
        if (!comm.isTrue()) return;
        // An older log left there must never pass for this unit's.
        QFile::remove(TempLogPath());
        memLog_->clear();
        check(unit_.object().AsyncDownloadLog(TempLogPath().toStdU16String()));
        // Set only after the request was accepted, so a refusal leaves the normal cursor;
        // LogArrived takes it back. The text view's viewport has a cursor of its own and needs the
        // same.
        setCursor(Qt::WaitCursor);
        memLog_->viewport()->setCursor(Qt::WaitCursor);
    });
}

void TfrmEventLog::SetButtonsEnabled(bool enabled) {
    // Close is left out, so the window can be closed while a log is awaited.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{btnSave_, btnClear_, btnPrint_, lblEventLog_})
        widget->setEnabled(enabled);
}

void TfrmEventLog::LoadMask() {
    std::int32_t mask = 0;
    check(unit_.object().get_LogMask(&mask));
    // Raised only after the read has succeeded, so a refusal cannot leave it set. Meanwhile
    // ToggleClicked returns at once and writes nothing back.
    loading_ = true;
    for (int bit = 0; bit < kEventKinds; ++bit)
        toggles_[static_cast<std::size_t>(bit)]->SetDown((mask >> bit) & 1);
    loading_ = false;
}

void TfrmEventLog::ToggleClicked(int bit) {
    if (loading_ || !unit_.isBound()) return;
    const bool on = toggles_[static_cast<std::size_t>(bit)]->Down();
    const Unit unit = unit_.object();
    if (client::runServerCommand(presenter_, [&] {
            // The mask is read afresh and one bit changed, so bits altered elsewhere since the
            // last load are kept.
            std::int32_t mask = 0;
            check(unit.get_LogMask(&mask));
            check(unit.put_LogMask(WithBit(mask, bit, on)));
            check(unit.FireDataChanged(PRP_LOGMASK));
        }))
        return;
    // After a refusal the toggles go back to what the server holds.
    client::runServerCommand(presenter_, [&] { LoadMask(); });
}

void TfrmEventLog::LogArrived() {
    // Reading as Latin-1 turns each byte into one character, so no byte of the log can fail to
    // decode.
    QFile file(TempLogPath());
    // Nothing downloaded leaves the view empty.
    memLog_->setPlainText(file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll())
                                                         : QString());
    SetButtonsEnabled(true);
    unsetCursor();
    memLog_->viewport()->unsetCursor();
}

void TfrmEventLog::SaveClicked() {
    const QString path = chooser_.saveFileName(
        {QString(), QString(), QStringLiteral("txt"), QStringLiteral("Text (*.txt)")});
    if (path.isEmpty()) return;
    QFile file(path);
    // Text mode writes each '\n' as the platform's own line ending; Truncate drops any old
    // content.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        ErrorBox(presenter_, file.errorString());
        return;
    }
    // Declared after the file, so it is destroyed first and flushes its buffer while the file is
    // still open.
    QTextStream out(&file);
    out << memLog_->toPlainText();
    // Ends the last line if the log does not; an empty log gives a file with just this line break.
    if (!memLog_->toPlainText().endsWith(QLatin1Char('\n'))) out << '\n';
}

void TfrmEventLog::ClearClicked() {
    const int answer = presenter_.showModal(
        {QStringLiteral("Clear the log?"), QStringLiteral("Confirm"),
         shell::BoxStyle::fromFlags(shell::kBoxFlagsQuestion | shell::kBoxFlagsYesNo)});
    if (answer != shell::kBoxResultYes) return;
    // The view is emptied only once the server has accepted the command.
    if (client::runServerCommand(presenter_, [&] { check(unit_.object().AsyncClearLog()); }))
        memLog_->clear();
}

void TfrmEventLog::PrintClicked() {
    QPrinter printer;
    printer.setDocName(kDocumentTitle);
    if (!ChoosePrinter || !ChoosePrinter(printer)) return;
    // Set again so that the title holds whatever the print dialog did to the printer's settings.
    printer.setDocName(kDocumentTitle);
    memLog_->print(&printer);
}

void ShowEventLog(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                  shell::MessageBoxPresenter& presenter, QWidget* parent,
                  shell::FileChooser* chooser) {
    shell::QtFileChooser fileDialog(parent);
    TfrmEventLog form(presenter, chooser != nullptr ? *chooser : fileDialog, parent);
    // A null unit passes here, because SetUnit returns quietly, and the form itself shows the
    // message on opening.
    if (!client::runServerCommand(presenter, [&] { form.SetUnit(unit); })) return;
    form.exec();
}

}  // namespace dialogs
