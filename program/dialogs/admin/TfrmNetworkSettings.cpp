/*
 * Edits one unit's network, serial and radio settings in three pages. SetUnit binds the unit and
 * fills the widgets through Load. Networking and serial edits wait in the widgets, with changed_
 * marking them as pending, until OK or a confirmed Cancel runs Validate and then Save. Radio
 * settings and the user name and password go to the unit as soon as they are chosen. Changes the
 * unit announces come back through UnitDataChanged, which rereads just the property named, and
 * loading_ is held while widgets are filled from the unit.
 */
#include "program/dialogs/admin/TfrmNetworkSettings.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/admin/TfrmSetUserPassword.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/LedRectangle.h"
#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/dialogs/shared/LevelButtons.h"
#include "program/dialogs/shared/ModalUnitDialog.h"
#include "program/dialogs/shared/NilUnit.h"
#include "program/shell/FormPositionStore.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/PictureButton.h"
#include "program/shell/TakenCharacters.h"
#include "program/shell/TfrmMessages.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;
using Field = NetworkSettingsRules::Field;

namespace {

// Length limit handed to the user and password prompt; the prompt is the one place it is used.
constexpr int kUserPasswordLength = 12;
const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);

QString Text(const platform::UString& text) {
    return QString::fromStdU16String(text);
}

QLineEdit* Edit(QWidget* parent, const QString& name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

QLabel* Label(QWidget* parent, const QString& text, const char* name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Shows a message with a given caption. The box flags pick its style, and the answer is dropped,
// so this suits notices and not questions.
void Box(shell::MessageBoxPresenter& presenter, const QString& text, const QString& caption,
         int flags) {
    presenter.showModal({text, caption, shell::BoxStyle::fromFlags(flags)});
}

}  // namespace

// Builds all widgets before connecting signals, because the handlers and the cursor loop near the
// end use the finished members. No unit is bound yet, so nothing here reads settings.
TfrmNetworkSettings::TfrmNetworkSettings(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter) {
    setObjectName(QStringLiteral("frmNetworkSettings"));
    setWindowTitle(QStringLiteral("Communication Settings"));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(shell::TfrmMessages::kDialogColour));
    setPalette(colours);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    grpCommunications_ = new controls::PageButtonGroup(this);
    grpCommunications_->setObjectName(QStringLiteral("grpCommunications"));
    grpCommunications_->AddButton(QStringLiteral("btnNetworking"), QStringLiteral("Networking"));
    grpCommunications_->AddButton(QStringLiteral("btnSerial"), QStringLiteral("Serial"));
    grpCommunications_->AddButton(QStringLiteral("btnRadioSettings"),
                                  QStringLiteral("Radio Settings"));
    // Pages have to be added in the order of the buttons above: Networking is 0, Serial 1 and
    // Radio Settings 2. Load and Validate both pass index 0 to bring up Networking.
    auto* pages = new QStackedWidget(this);
    pages->setObjectName(QStringLiteral("pgcCommunications"));
    grpCommunications_->SetPages(pages);
    column->addWidget(grpCommunications_);
    column->addWidget(pages);

    // Networking.
    auto* networking = new QWidget(pages);
    networking->setObjectName(QStringLiteral("tshtNetworking"));
    auto* networkingColumn = new QVBoxLayout(networking);
    auto* ipBox = new QGroupBox(QStringLiteral(" IP Settings "), networking);
    auto* ip = new QGridLayout(ipBox);
    edtHost_ = Edit(ipBox, QStringLiteral("edtHost"));
    edtHost_->setMaxLength(NetworkSettingsRules::kMaxNameLength);
    shell::SetTakenCharacters(*edtHost_, shell::DeviceNameCharacters());
    btnDHCP_ = LevelButtons::Switch(QStringLiteral("btnDHCP"), ipBox);
    lblIPAddress_ = Label(ipBox, QStringLiteral("IP Address"), "lblIPAddress");
    lblSubnet_ = Label(ipBox, QStringLiteral("Subnet"), "lblSubnet");
    lblGateway_ = Label(ipBox, QStringLiteral("Gateway"), "lblGateway");
    edtIPAddress_ = Edit(ipBox, QStringLiteral("edtIPAddress"));
    edtSubnet_ = Edit(ipBox, QStringLiteral("edtSubnet"));
    edtGateway_ = Edit(ipBox, QStringLiteral("edtGateway"));
    lblDNS_ = Label(ipBox, QStringLiteral("Use DNS"), "lblDNS");
    btnDNS_ = LevelButtons::Switch(QStringLiteral("btnDNS"), ipBox);
    lblDNSAddress_ = Label(ipBox, QStringLiteral("DNS Address"), "lblDNSAddress");
    edtDNSAddress_ = Edit(ipBox, QStringLiteral("edtDNSAddress"));
    ip->addWidget(new QLabel(QStringLiteral("Device Name"), ipBox), 0, 0);
    ip->addWidget(edtHost_, 0, 1);
    ip->addWidget(new QLabel(QStringLiteral("Use DHCP"), ipBox), 1, 0);
    ip->addWidget(btnDHCP_, 1, 1);
    ip->addWidget(lblIPAddress_, 2, 0);
    ip->addWidget(edtIPAddress_, 2, 1);
    ip->addWidget(lblSubnet_, 3, 0);
    ip->addWidget(edtSubnet_, 3, 1);
    ip->addWidget(lblGateway_, 4, 0);
    ip->addWidget(edtGateway_, 4, 1);
    ip->addWidget(lblDNS_, 5, 0);
    ip->addWidget(btnDNS_, 5, 1);
    ip->addWidget(lblDNSAddress_, 6, 0);
    ip->addWidget(edtDNSAddress_, 6, 1);
    networkingColumn->addWidget(ipBox);
    auto* filterBox = new QGroupBox(QStringLiteral(" IP Filters "), networking);
    auto* filters = new QFormLayout(filterBox);
    // The array counts from 0 while the object names, row labels and the unit's own filter numbers
    // count from 1, so edtFilters_[0] is edtIPFilter1 and filter 1 on the unit.
    for (int i = 0; i < 4; ++i) {
        edtFilters_[static_cast<std::size_t>(i)] =
            Edit(filterBox, QStringLiteral("edtIPFilter%1").arg(i + 1));
        filters->addRow(QStringLiteral("IP Filter %1").arg(i + 1),
                        edtFilters_[static_cast<std::size_t>(i)]);
    }
    networkingColumn->addWidget(filterBox);
    auto* userPassword = new shell::PictureButton(QStringLiteral("User / Password"), networking);
    shell::LoadButtonPictures(*userPassword, 161, 162);
    btnUserPassword_ = userPassword;
    btnUserPassword_->setObjectName(QStringLiteral("btnUserPassword"));
    networkingColumn->addWidget(btnUserPassword_);
    pages->addWidget(networking);

    // Serial.
    auto* serial = new QWidget(pages);
    serial->setObjectName(QStringLiteral("tshtSerial"));
    auto* serialColumn = new QVBoxLayout(serial);
    auto* controlBox = new QGroupBox(QStringLiteral(" Control Port "), serial);
    auto* control = new QFormLayout(controlBox);
    cmbBaud_ = new QComboBox(controlBox);
    cmbBaud_->setObjectName(QStringLiteral("cmbBaud"));
    // The order of the rates matters: Load and Save exchange list indexes, not the text, with
    // NetworkSettingsRules. Adding or moving a rate means changing ControlBaudIndex and
    // ControlBaud to match.
    cmbBaud_->addItems(
        {QStringLiteral("38400"), QStringLiteral("57600"), QStringLiteral("115200")});
    btnFlow_ = LevelButtons::Switch(QStringLiteral("btnFlow"), controlBox);
    control->addRow(QStringLiteral("Baud Rate"), cmbBaud_);
    control->addRow(QStringLiteral("Flow Control"), btnFlow_);
    serialColumn->addWidget(controlBox);
    grpCameraPort_ = new QGroupBox(QStringLiteral(" Camera Port "), serial);
    grpCameraPort_->setObjectName(QStringLiteral("grpCameraPort"));
    auto* camera = new QFormLayout(grpCameraPort_);
    cmbCamBaud_ = new QComboBox(grpCameraPort_);
    cmbCamBaud_->setObjectName(QStringLiteral("cmbCamBaud"));
    // As with the control port, the position in this list is what CameraBaudIndex and CameraBaud
    // translate.
    cmbCamBaud_->addItems({QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("14400"),
                           QStringLiteral("19200")});
    // Starts with no rate chosen, since Load fills this list just for a unit of type 2. For other
    // types the index stays at -1 when Save asks for the rate.
    cmbCamBaud_->setCurrentIndex(-1);
    btnCamFlow_ = LevelButtons::Switch(QStringLiteral("btnCamFlow"), grpCameraPort_);
    camera->addRow(QStringLiteral("Baud Rate"), cmbCamBaud_);
    camera->addRow(QStringLiteral("Flow Control"), btnCamFlow_);
    serialColumn->addWidget(grpCameraPort_);
    serialColumn->addStretch();
    pages->addWidget(serial);

    // Radio settings.
    auto* radio = new QWidget(pages);
    radio->setObjectName(QStringLiteral("tshtRadioSettings"));
    auto* radioForm = new QFormLayout(radio);
    cmbFrequency_ = new QComboBox(radio);
    cmbFrequency_->setObjectName(QStringLiteral("cmbFrequency"));
    // Item text runs from 1 to 8 and the index from 0 to 7, so index + 1 is the number sent to the
    // unit.
    for (int i = 1; i <= 8; ++i) cmbFrequency_->addItem(QStringLiteral("Frequency %1").arg(i));
    btnRadioEnable_ = LevelButtons::Switch(QStringLiteral("btnRadioEnable"), radio);
    btnRadioStats_ = LevelButtons::Switch(QStringLiteral("btnRadioStats"), radio);
    lblLinkQuality_ = Label(radio, QString(), "lblLinkQuality");
    lblRSSI_ = Label(radio, QString(), "lblRSSI");
    lblPacketError_ = Label(radio, QString(), "lblPacketError");
    radioForm->addRow(QStringLiteral("Radio Frequency"), cmbFrequency_);
    radioForm->addRow(QStringLiteral("Radio Enable"), btnRadioEnable_);
    radioForm->addRow(QStringLiteral("Enable Radio Statistics"), btnRadioStats_);
    radioForm->addRow(QStringLiteral("Link Quality"), lblLinkQuality_);
    radioForm->addRow(QStringLiteral("RSSI Level"), lblRSSI_);
    radioForm->addRow(QStringLiteral("Packet Error"), lblPacketError_);
    auto* scanBox = new QGroupBox(QStringLiteral(" Clear Channel Assessment "), radio);
    auto* scanRow = new QHBoxLayout(scanBox);
    auto* run = new QPushButton(QStringLiteral("Run"), scanBox);
    run->setObjectName(QStringLiteral("btnRun"));
    // Qt makes a push button in a dialog auto-default, so Enter pressed in a field could click it.
    // Turning that off here and for the buttons below keeps Enter from starting a scan or closing
    // the dialog.
    run->setAutoDefault(false);
    ledScan_ = new controls::LedRectangle(scanBox);
    ledScan_->setObjectName(QStringLiteral("ledScan"));
    ledScan_->setFixedSize(16, 16);
    lblScan_ = Label(scanBox, QString(), "lblScan");
    scanRow->addWidget(run);
    scanRow->addWidget(ledScan_);
    scanRow->addWidget(lblScan_, 1);
    radioForm->addRow(scanBox);
    pages->addWidget(radio);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* button : {ok, cancel, btnUserPassword_}) button->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    column->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // textEdited fires for the user's edits but not for setText, so writing the filtered text back
    // does not call this handler again. Filtering the whole text also covers pasted characters.
    connect(edtHost_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString filtered = NetworkSettingsRules::FilterHostText(text);
        // The hint about accepted characters appears when at least one character is refused by
        // FilterHostKey, even if the rest of a paste is kept.
        if (std::any_of(text.begin(), text.end(),
                        [](QChar c) { return NetworkSettingsRules::FilterHostKey(c).isNull(); }))
            shell::ShowTakenCharacters(*edtHost_);
        if (filtered != text) {
            // setText moves the cursor to the end, so its place is worked out first, less the
            // number of characters dropped. With 5 characters, one of them refused, and the cursor
            // at 3, it goes to 3 - (5 - 4) = 2. The max below keeps it from going negative.
            const int cursor = edtHost_->cursorPosition() - (text.size() - filtered.size());
            edtHost_->setText(filtered);
            edtHost_->setCursorPosition(std::max(0, cursor));
        }
    });
    // textChanged fires for setText as well as for typing, so filling the fields from the unit
    // also reaches SetChanged. That is one reason the loads hold loading_ and Load clears changed_
    // last.
    for (QLineEdit* edit : {edtHost_, edtIPAddress_, edtSubnet_, edtGateway_, edtDNSAddress_,
                            edtFilters_[0], edtFilters_[1], edtFilters_[2], edtFilters_[3]})
        connect(edit, &QLineEdit::textChanged, this, [this] { SetChanged(); });
    // Both handlers end in SetChanged through ApplyDNS, so these two toggles need no separate call
    // to mark the edit.
    btnDHCP_->OnClick = [this] { ApplyDHCP(); };
    btnDNS_->OnClick = [this] { ApplyDNS(); };
    for (controls::ImageToggleButton* toggle : {btnFlow_, btnCamFlow_})
        toggle->OnClick = [this] { SetChanged(); };
    // activated fires when the user picks an item and not on setCurrentIndex, so loading a rate
    // does not count as an edit.
    for (QComboBox* list : {cmbBaud_, cmbCamBaud_})
        connect(list, &QComboBox::activated, this, [this] { SetChanged(); });
    connect(btnUserPassword_, &QPushButton::clicked, this, [this] { UserPasswordClicked(); });
    connect(cmbFrequency_, &QComboBox::activated, this, [this] { FrequencyChosen(); });
    btnRadioEnable_->OnClick = [this] { RadioEnableClicked(); };
    btnRadioStats_->OnClick = [this] { RadioStatsClicked(); };
    connect(run, &QPushButton::clicked, this, [this] { RunClicked(); });
    // Brings in changes from any source the unit announces, including the ones this dialog itself
    // fires after a write.
    connect(&unit_, &client::TTANDUUnit::DataChanged, this,
            [this](EPropertyOrd ordinal) { UnitDataChanged(ordinal); });

    // The hand shows over the buttons (a disabled one shows no cursor of its own).
    for (QAbstractButton* button : findChildren<QAbstractButton*>())
        button->setCursor(Qt::PointingHandCursor);
    // Kept as a replaceable function so another prompt can stand in for the dialog. Both strings
    // are passed by reference: they carry the current values in and the new ones out.
    AskUserPassword = [this](QString& user, QString& password) {
        return ShowSetUserPassword(presenter_, QStringLiteral("User Name and Password"), user,
                                   password, kUserPasswordLength, false, this);
    };
}

// The position is saved here, while the window still has its geometry; the base class destructor
// would be too late.
TfrmNetworkSettings::~TfrmNetworkSettings() {
    shell::SaveFormTempPosition(*this);
}

// Binding comes first because Load reads through unit_.object(). These reads are not wrapped in
// runServerCommand, so a refusal goes to the caller instead of showing a box. The scan result is
// cleared so that one from an earlier unit does not stay on view.
void TfrmNetworkSettings::SetUnit(const Unit& unit) {
    unit_.bind(unit);
    eObjectType type = eObjectType(0);
    check(unit.get_TypeID(&type));
    setProperty("helpContext", type == 2 ? kHelpContextQ47 : kHelpContextOther);
    ResetScan();
    Load();
}

// Reads the settings afresh and discards pending edits. It needs a bound unit.
void TfrmNetworkSettings::Load() {
    const Unit unit = unit_.object();
    grpCommunications_->SetItemIndex(0);
    {
        // Held for the whole block, so handlers set off by filling the widgets can tell a load
        // from the user's edit. The inner loads take their own hold because UnitDataChanged also
        // calls them directly.
        LoadingFlag::Hold hold(loading_);
        VariantBool comm;
        check(unit.get_HasComm(&comm));
        // The user name and password can be edited only when the unit reports that it has comm.
        btnUserPassword_->setEnabled(comm.isTrue());
        LoadName();
        LoadAddresses(PRP_ALL);
        eObjectType type = eObjectType(0);
        check(unit.get_TypeID(&type));
        // The camera port belongs to type 2 alone. For other types the box is hidden and its
        // properties are not read.
        grpCameraPort_->setVisible(type == 2);
        if (type == 2) {
            std::int32_t baud = 0;
            check(unit.get_CamPortBaud(&baud));
            cmbCamBaud_->setCurrentIndex(NetworkSettingsRules::CameraBaudIndex(baud));
            VariantBool flow;
            check(unit.get_CamPortFlow(&flow));
            btnCamFlow_->SetDown(flow.isTrue());
        }
        std::int32_t baud = 0;
        check(unit.get_BaudRate(&baud));
        cmbBaud_->setCurrentIndex(NetworkSettingsRules::ControlBaudIndex(baud));
        VariantBool flow;
        check(unit.get_FlowControl(&flow));
        btnFlow_->SetDown(flow.isTrue());
        LoadRadio(PRP_ALL);
        // Statistics have no value to load here; the labels stay empty until the unit announces
        // PRP_RADIOSTATS.
        lblLinkQuality_->clear();
        lblRSSI_->clear();
        lblPacketError_->clear();
    }
    // Has to come last: LoadAddresses passes through ApplyDHCP and ApplyDNS, which call
    // SetChanged. Cleared earlier, the flag could be left set for a dialog nobody has edited.
    changed_ = false;
}

void TfrmNetworkSettings::LoadName() {
    platform::UString name;
    check(unit_.object().get_Name(&name));
    LoadingFlag::Hold hold(loading_);
    edtHost_->setText(Text(name));
}

// Rereads the one property named by the ordinal, or the whole page for PRP_ALL. Leaving the other
// fields alone matters during Save, where each write is announced while later fields still hold
// the user's unsaved text.
void TfrmNetworkSettings::LoadAddresses(EPropertyOrd ordinal) {
    const Unit unit = unit_.object();
    LoadingFlag::Hold hold(loading_);
    const bool all = ordinal == PRP_ALL;
    // The text is set only after the getter has succeeded, so a refusal leaves the field as it
    // was.
    const auto read = [](QLineEdit* edit, auto getter) {
        platform::UString text;
        check(getter(&text));
        edit->setText(Text(text));
    };
    if (all || ordinal == PRP_IPDHCP) {
        VariantBool dhcp;
        check(unit.get_DHCP(&dhcp));
        btnDHCP_->SetDown(dhcp.isTrue());
    }
    if (all || ordinal == PRP_IPADDR)
        read(edtIPAddress_, [&](auto* v) { return unit.get_IPAddr(v); });
    if (all || ordinal == PRP_IPSUBNET)
        read(edtSubnet_, [&](auto* v) { return unit.get_Subnet(v); });
    if (all || ordinal == PRP_IPGATEWAY)
        read(edtGateway_, [&](auto* v) { return unit.get_Gateway(v); });
    if (all || ordinal == PRP_IPDNS) {
        VariantBool dns;
        check(unit.get_DNS(&dns));
        btnDNS_->SetDown(dns.isTrue());
    }
    if (all || ordinal == PRP_IPDNSADDR)
        read(edtDNSAddress_, [&](auto* v) { return unit.get_DNSAddr(1, v); });
    if (all || ordinal == PRP_IPFILTER) {
        for (int i = 0; i < 4; ++i)
            read(edtFilters_[static_cast<std::size_t>(i)],
                 [&](auto* v) { return unit.get_IPFilter(static_cast<std::int16_t>(i + 1), v); });
    }
    // The toggles' new states decide what may be edited.
    if (all || ordinal == PRP_IPDHCP || ordinal == PRP_IPDNS) ApplyDHCP();
}

// Same scheme as LoadAddresses, for the radio page. It also serves to put a control back after the
// unit has refused a change.
void TfrmNetworkSettings::LoadRadio(EPropertyOrd ordinal) {
    const Unit unit = unit_.object();
    LoadingFlag::Hold hold(loading_);
    const bool all = ordinal == PRP_ALL;
    if (all || ordinal == PRP_FREQTABLE) {
        std::int16_t frequency = 0;
        check(unit.get_FreqTable(&frequency));
        // The unit counts from 1 and the list from 0: frequency 3 selects index 2, "Frequency 3".
        // A value of 0 gives -1, which leaves the list with nothing selected.
        cmbFrequency_->setCurrentIndex(frequency - 1);
    }
    if (all || ordinal == PRP_RADIOEN) {
        VariantBool on;
        check(unit.get_RadioEnable(&on));
        btnRadioEnable_->SetDown(on.isTrue());
    }
    if (all || ordinal == PRP_RADIOSTATEN) {
        VariantBool on;
        check(unit.get_RadioStatsEnable(&on));
        btnRadioStats_->SetDown(on.isTrue());
    }
}

// With DHCP on, the manual address fields and the DNS toggle are disabled but keep their contents,
// which Save still writes.
void TfrmNetworkSettings::ApplyDHCP() {
    const bool manual = !btnDHCP_->Down();
    // The list type is spelled out because labels, edits and a toggle have different pointer
    // types, from which no common one can be deduced.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{lblIPAddress_, edtIPAddress_, lblSubnet_, edtSubnet_,
                                         lblGateway_, edtGateway_, lblDNS_, btnDNS_})
        widget->setEnabled(manual);
    // Must follow the loop, as ApplyDNS looks at whether the DNS toggle has just been enabled or
    // disabled.
    ApplyDNS();
}

void TfrmNetworkSettings::ApplyDNS() {
    // Both conditions are needed. With DHCP on, a DNS toggle that is still down is disabled, so
    // the address is locked; with DHCP off and the toggle down, it can be edited.
    const bool editable = btnDNS_->isEnabled() && btnDNS_->Down();
    edtDNSAddress_->setEnabled(editable);
    lblDNSAddress_->setEnabled(editable);
    SetChanged();
}

// Maps a failed rule to the widget to correct.
QLineEdit* TfrmNetworkSettings::FieldOf(Field field) const {
    switch (field) {
        case Field::Name:
            return edtHost_;
        case Field::IPAddress:
            return edtIPAddress_;
        case Field::Subnet:
            return edtSubnet_;
        case Field::Gateway:
            return edtGateway_;
        case Field::DNSAddress:
            return edtDNSAddress_;
        case Field::Filter1:
            return edtFilters_[0];
        case Field::Filter2:
            return edtFilters_[1];
        case Field::Filter3:
            return edtFilters_[2];
        case Field::Filter4:
            return edtFilters_[3];
    }
    // Reached only for a value outside the enumeration. Returning a real field matters because
    // Validate uses the result without a null check.
    return edtHost_;
}

// Checks the entries and, on the first failure reported, shows it and selects the field at fault.
// A warning differs from an error in caption and box style only; both return false and so stop the
// save.
bool TfrmNetworkSettings::Validate() {
    // The fields that can fail are all on the Networking page, which has to be in front for the
    // focus set below to be seen.
    grpCommunications_->SetItemIndex(0);
    NetworkSettingsRules::Entries entries;
    entries.name = edtHost_->text();
    entries.dhcp = btnDHCP_->Down();
    entries.ipAddress = edtIPAddress_->text();
    entries.subnet = edtSubnet_->text();
    entries.gateway = edtGateway_->text();
    entries.dns = btnDNS_->Down();
    entries.dnsAddress = edtDNSAddress_->text();
    for (std::size_t i = 0; i < 4; ++i) entries.filters[i] = edtFilters_[i]->text();
    const auto failure = NetworkSettingsRules::Validate(entries);
    if (!failure) return true;
    Box(presenter_, failure->message,
        failure->warning ? QStringLiteral("Warning") : QStringLiteral("Error"),
        failure->warning ? shell::kBoxFlagsWarning : shell::kBoxFlagsError);
    QLineEdit* field = FieldOf(failure->field);
    field->setFocus();
    field->selectAll();
    return false;
}

bool TfrmNetworkSettings::Save() {
    // Nothing pending counts as success, so OK closes without writing. Radio settings are absent
    // from this method because their own handlers have already sent them.
    if (!changed_) return true;
    const Unit unit = unit_.object();
    const auto text = [](QLineEdit* edit) { return edit->text().toStdU16String(); };
    // A refusal stops the save at that property; the user's entries stay for another go.
    const bool saved = client::runServerCommand(presenter_, [&] {
        // Each write comes before its announcement, since listeners answer by reading the property
        // and would otherwise get the old value. This dialog is one of those listeners.
        check(unit.put_Name(text(edtHost_)));
        check(unit.FireDataChanged(PRP_NAME));
        check(unit.put_DHCP(VariantBool(btnDHCP_->Down())));
        check(unit.FireDataChanged(PRP_IPDHCP));
        check(unit.put_IPAddr(text(edtIPAddress_)));
        check(unit.FireDataChanged(PRP_IPADDR));
        check(unit.put_Subnet(text(edtSubnet_)));
        check(unit.FireDataChanged(PRP_IPSUBNET));
        check(unit.put_Gateway(text(edtGateway_)));
        check(unit.FireDataChanged(PRP_IPGATEWAY));
        check(unit.put_DNS(VariantBool(btnDNS_->Down())));
        check(unit.FireDataChanged(PRP_IPDNS));
        check(unit.put_DNSAddr(1, text(edtDNSAddress_)));
        check(unit.FireDataChanged(PRP_IPDNSADDR));
        for (std::size_t i = 0; i < 4; ++i)
            check(unit.put_IPFilter(static_cast<std::int16_t>(i + 1), text(edtFilters_[i])));
        // The four filters share one ordinal, so they are announced once, after the last is
        // written; announcing earlier would reload filters not yet written over the user's text.
        check(unit.FireDataChanged(PRP_IPFILTER));
        const int cameraBaud = NetworkSettingsRules::CameraBaud(cmbCamBaud_->currentIndex());
        // Skips the camera rate when the list's index does not map to a positive one.
        if (cameraBaud > 0) {
            check(unit.put_CamPortBaud(cameraBaud));
            check(unit.FireDataChanged(PRP_CAMPORTBAUD));
        }
        check(unit.put_CamPortFlow(VariantBool(btnCamFlow_->Down())));
        check(unit.FireDataChanged(PRP_CAMPORTFLOW));
        check(unit.put_BaudRate(NetworkSettingsRules::ControlBaud(cmbBaud_->currentIndex())));
        check(unit.FireDataChanged(PRP_BAUDRATE));
        check(unit.put_FlowControl(VariantBool(btnFlow_->Down())));
        check(unit.FireDataChanged(PRP_FLOWCONTROL));
    });
    if (!saved) {
        // Still pending, so OK tries again and Cancel still asks. Properties written before the
        // refusal stay written on the unit.
        changed_ = true;
        return false;
    }
    // A separate command whose result is ignored: the settings are already stored, so a refusal
    // while asking about or starting the reboot does not turn the save into a failure.
    client::runServerCommand(presenter_, [&] {
        VariantBool reboot;
        VariantBool comm;
        check(unit.get_SuggestReboot(&reboot));
        check(unit.get_HasComm(&comm));
        // The question is put only if the unit both suggests a reboot and has comm. This return
        // leaves the lambda, not Save.
        if (!reboot.isTrue() || !comm.isTrue()) return;
        const int answer = presenter_.showModal(
            {QStringLiteral("Device must be rebooted for changes to take affect. Reboot device?"),
             QStringLiteral("Confirm"),
             shell::BoxStyle::fromFlags(shell::kBoxFlagsInformation | shell::kBoxFlagsYesNo)});
        if (answer != shell::kBoxResultYes) return;
        check(unit.FireDataChanged(PRP_NAME));
        check(unit.AsyncReset());
    });
    return true;
}

// Without a unit there is nothing to check or write, so the dialog just closes. Otherwise Validate
// runs even when nothing changed, and a failure in either step keeps the dialog open.
void TfrmNetworkSettings::accept() {
    if (!unit_.isBound()) {
        QDialog::accept();
        return;
    }
    if (!Validate() || !Save()) return;
    QDialog::accept();
}

// Qt also brings Escape and the window's close button here, so they ask the same question. Radio
// changes and a new user name or password are already on the unit and are not undone.
void TfrmNetworkSettings::reject() {
    if (changed_ && unit_.isBound()) {
        const int answer = presenter_.showModal(
            {QStringLiteral("Save communication settings?"), QStringLiteral("Confirm"),
             shell::BoxStyle::fromFlags(shell::kBoxFlagsQuestion | shell::kBoxFlagsYesNoCancel)});
        if (answer == shell::kBoxResultCancel) return;
        // Yes closes only after a successful save; No falls through and drops the edits.
        if (answer == shell::kBoxResultYes && (!Validate() || !Save())) return;
    }
    QDialog::reject();
}

// Runs the reads inside runServerCommand, since this is called from a signal with no caller to
// handle a refusal. Serial ordinals fall to the default case; those settings are read by Load.
void TfrmNetworkSettings::UnitDataChanged(EPropertyOrd ordinal) {
    client::runServerCommand(presenter_, [&] {
        switch (ordinal) {
            case PRP_ALL:
                LoadName();
                LoadAddresses(PRP_ALL);
                LoadRadio(PRP_ALL);
                break;
            case PRP_NAME:
                LoadName();
                break;
            case PRP_IPDHCP:
            case PRP_IPADDR:
            case PRP_IPSUBNET:
            case PRP_IPGATEWAY:
            case PRP_IPDNS:
            case PRP_IPDNSADDR:
            case PRP_IPFILTER:
                LoadAddresses(ordinal);
                break;
            case PRP_RADIOEN:
            case PRP_RADIOSTATEN:
            case PRP_FREQTABLE:
                LoadRadio(ordinal);
                break;
            case PRP_RADIOSCANRES: {
                platform::UString result;
                // The reading arrives as text and may be the unsigned form of a negative number.
                // "4294967246" parses as a 64-bit value, and keeping its low 32 bits as signed
                // gives 4294967246 - 4294967296 = -50. Text that is not a number gives 0.
                check(unit_.object().get_RadioScanResults(&result));
                // The unit's 32-bit reading, negative in dBm.
                ShowScanResult(static_cast<std::int32_t>(
                    static_cast<std::uint32_t>(Text(result).toLongLong())));
                break;
            }
            case PRP_RADIOSTATS: {
                std::int32_t rssi = 0;
                std::int32_t errors = 0;
                std::int32_t quality = 0;
                check(unit_.object().RadioStatsResults(&rssi, &errors, &quality));
                // The unit returns RSSI, errors, quality, but this method takes quality first. All
                // three are plain integers, so the compiler would not notice a mix-up.
                ShowRadioStats(quality, rssi, errors);
                break;
            }
            default:
                break;
        }
    });
}

// Red marks a channel that ScanBusy judges busy at this level, green a clear one.
void TfrmNetworkSettings::ShowScanResult(int dBm) {
    lblScan_->setText(QStringLiteral("%1 dBm").arg(dBm));
    ledScan_->SetActiveColor(NetworkSettingsRules::ScanBusy(dBm) ? kRed : kGreen);
    ledScan_->SetActive(true);
}

void TfrmNetworkSettings::ShowRadioStats(int quality, int rssi, int packetErrors) {
    lblLinkQuality_->setText(NetworkSettingsRules::LinkQualityText(quality));
    lblRSSI_->setText(QString::number(rssi));
    lblPacketError_->setText(QString::number(packetErrors));
}

// Used for a new unit, a new frequency and a new scan, because in each case the old reading no
// longer applies.
void TfrmNetworkSettings::ResetScan() {
    ledScan_->SetActive(false);
    ledScan_->SetActiveColor(kGreen);
    lblScan_->clear();
}

// Works apart from changed_ and Save: the new pair is sent as soon as the prompt is accepted. If
// either current value cannot be read, the prompt is not shown.
void TfrmNetworkSettings::UserPasswordClicked() {
    if (!unit_.isBound()) return;
    const Unit unit = unit_.object();
    QString user;
    QString password;
    if (!client::runServerCommand(presenter_, [&] {
            platform::UString text;
            check(unit.get_TelnetUser(&text));
            user = Text(text);
            check(unit.get_TelnetPass(&text));
            password = Text(text);
        }))
        return;
    // An empty function counts as a cancelled prompt, and nothing is written.
    if (!AskUserPassword || !AskUserPassword(user, password)) return;
    client::runServerCommand(presenter_, [&] {
        check(unit.PutTelnetUserPass(user.toStdU16String(), password.toStdU16String()));
    });
}

void TfrmNetworkSettings::FrequencyChosen() {
    // Ignores calls made while the widgets are being filled, which would send the unit its own
    // value back.
    if (loading_ || !unit_.isBound()) return;
    // Taken before the write, because the announcement below can lead to a reload of the list.
    // Index 2 is sent as frequency 3.
    const auto frequency = static_cast<std::int16_t>(cmbFrequency_->currentIndex() + 1);
    ResetScan();
    if (!client::runServerCommand(presenter_, [&] {
            check(unit_.object().put_FreqTable(frequency));
            check(unit_.object().FireDataChanged(PRP_FREQTABLE));
        }))
        client::runServerCommand(presenter_, [&] { LoadRadio(PRP_FREQTABLE); });
}

// The toggle has already changed when this runs, so Down() is the state wanted. After a refusal it
// is read back from the unit.
void TfrmNetworkSettings::RadioEnableClicked() {
    if (loading_ || !unit_.isBound()) return;
    if (!client::runServerCommand(presenter_, [&] {
            check(unit_.object().put_RadioEnable(VariantBool(btnRadioEnable_->Down())));
            check(unit_.object().FireDataChanged(PRP_RADIOEN));
        }))
        client::runServerCommand(presenter_, [&] { LoadRadio(PRP_RADIOEN); });
}

void TfrmNetworkSettings::RadioStatsClicked() {
    if (loading_ || !unit_.isBound()) return;
    // Copied first so that the write uses the user's choice whatever happens to the toggle
    // afterwards.
    const bool on = btnRadioStats_->Down();
    // Once statistics are off, the last figures would look current, so they are cleared at once.
    if (!on) {
        lblLinkQuality_->clear();
        lblRSSI_->clear();
        lblPacketError_->clear();
    }
    if (!client::runServerCommand(presenter_, [&] {
            check(unit_.object().put_RadioStatsEnable(VariantBool(on)));
            check(unit_.object().FireDataChanged(PRP_RADIOSTATEN));
        }))
        client::runServerCommand(presenter_, [&] { LoadRadio(PRP_RADIOSTATEN); });
}

// Only starts the scan. The reading comes later, as PRP_RADIOSCANRES in UnitDataChanged, and until
// then the lamp is off and the label empty.
void TfrmNetworkSettings::RunClicked() {
    if (!unit_.isBound()) return;
    ResetScan();
    client::runServerCommand(presenter_,
                             [&] { check(unit_.object().put_RadioScan(VariantBool(true))); });
}

void ShowNetworkSettings(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                         shell::MessageBoxPresenter& presenter, QWidget* parent) {
    ModalUnitDialog<TfrmNetworkSettings>::Show(unit, presenter, parent);
}

}  // namespace dialogs
