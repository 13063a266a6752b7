/*
 * Fills a dialog from a copy of one hardware record and writes the user's choices back through the
 * database. The constructor builds and connects the controls, then FillByMode sets them for
 * adding, viewing or editing. The chosen type's position in its combo is also its index in the
 * database's type list, from which the manufacturers are refilled. OnOk merges the controls into a
 * fresh copy of the record and passes it to Store, which announces a successful change before the
 * dialog finishes. A failed save leaves the dialog open.
 */
#include "updater/pages/CDetailsDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <exception>
#include <initializer_list>
#include <stdexcept>

#include "updater/controls/ABitmapSlider.h"
#include "updater/controls/ACaptionButton.h"
#include "updater/controls/AImageCheckbox.h"
#include "updater/controls/AStaticColor.h"
#include "updater/core/AHardwareDatabase.h"
#include "updater/core/MessageBoxStyle.h"
#include "updater/core/UpdaterHelpers.h"
#include "updater/core/UpdaterStrings.h"
#include "updater/device/ADeviceManager.h"
#include "updater/pages/DatabaseChange.h"
#include "updater/pages/LevelSlider.h"
#include "updater/pages/PageControls.h"
#include "updater/skin/SkinPictures.h"

namespace updater::pages {

namespace {

constexpr CaptionPictures kUploadPictures{.normal = 303, .pressed = 0, .focus = 301, .mask = 302};
constexpr CaptionPictures kOkPictures{.normal = 309, .pressed = 0, .focus = 307, .mask = 308};
constexpr int kBackground = 322;

controls::AImageCheckbox* MakeCheckbox(QWidget* parent, int id, unsigned text,
                                       const QRect& geometry) {
    auto* box = new controls::AImageCheckbox(parent);
    box->setObjectName(QString::number(id));
    box->setText(ResText(text));
    box->setGeometry(geometry);
    return box;
}

controls::AStaticColor* MakeValue(QWidget* parent, int id, const QRect& geometry) {
    // The level 0 is only a starting text: FillByMode replaces it before the constructor ends.
    controls::AStaticColor* value = MakeLabel(parent, LevelText(0), kOrange, 1, false, geometry);
    value->setObjectName(QString::number(id));
    value->setAlignment(Qt::AlignCenter);
    return value;
}

QComboBox* MakeCombo(QWidget* parent, int id, const QRect& geometry) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::number(id));
    // Editable so that an added model can have a type or manufacturer the database does not list
    // yet; OnOk reads the text, not the index.
    combo->setEditable(true);
    // Entry i stays entry i of the database's list: typed names are not added.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setGeometry(geometry);
    return combo;
}

// Turns a flag into a checkbox state: 1 is checked, and OnOk counts a box as set only when its
// state equals 1.
int CheckState(bool on) {
    return on ? 1 : 0;
}

}  // namespace

// The controls are made with the dialog as their parent, so Qt deletes them with it and the raw
// pointers need no cleanup. The database is not owned and has to outlive the dialog. It may be
// null: the type list then stays empty and every save ends in the error box.
CDetailsDialog::CDetailsDialog(int mode, const AHardwareRecord& record, AHardwareDatabase* database,
                               QWidget* parent)
    : AModalDialog(parent),
      mode_(mode),
      record_(record),
      database_(database),
      type_(MakeCombo(this, 1107, QRect(10, 30, 130, 20))),
      manufacturer_(MakeCombo(this, 1108, QRect(150, 30, 130, 20))),
      model_(new QLineEdit(this)),
      input_(MakeLevelSlider(this, QRect(150, 61, 198, 35))),
      output_(MakeLevelSlider(this, QRect(150, 101, 198, 35))),
      inputValue_(MakeValue(this, 1122, QRect(387, 70, 50, 20))),
      outputValue_(MakeValue(this, 1123, QRect(387, 110, 50, 20))),
      speaker_(MakeCheckbox(this, 1124, kStrDisableSpeaker, QRect(10, 150, 200, 20))),
      lec_(MakeCheckbox(this, 1125, kStrLineEchoCancellation, QRect(10, 180, 200, 20))),
      mix_(MakeCheckbox(this, 1126, kStrEnableUsbAnalogMix, QRect(10, 210, 200, 20))),
      include_(MakeCheckbox(this, 1127, kStrIncludeInMyDevices, QRect(250, 280, 190, 20))),
      upload_(MakeCaptionButton(this, ResText(kStrUploadFromTalvo), kUploadPictures,
                                QRect(10, 335, 150, 28))),
      cancel_(
          MakeCaptionButton(this, ResText(kStrEditCancel), kOkPictures, QRect(275, 335, 80, 28))),
      ok_(MakeCaptionButton(this, ResText(kStrEditOk), kOkPictures, QRect(360, 335, 80, 28))) {
    setObjectName(QStringLiteral("CDetailsDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    SetBackgroundBitmap(skin::SkinPictures::Bitmap(kBackground));

    const struct {
        int id;
        unsigned text;
        QRect geometry;
    } labels[] = {{1111, kStrDeviceTypeLabel, {10, 10, 130, 20}},
                  {1112, kStrManufacturerLabel, {150, 10, 130, 20}},
                  {1113, kStrModelLabel, {300, 10, 130, 20}},
                  {1114, kStrInputAudioLevel, {10, 72, 120, 20}},
                  {1115, kStrOutputAudioLevel, {10, 112, 120, 20}}};
    // These texts do not change after this, so no pointers to them are kept; the object name holds
    // the control id for finding one later.
    for (const auto& label : labels) {
        MakeLabel(this, ResText(label.text), kWhite, 1, false, label.geometry)
            ->setObjectName(QString::number(label.id));
    }
    model_->setObjectName(QStringLiteral("1110"));
    model_->setGeometry(300, 30, 130, 20);
    input_->setObjectName(QStringLiteral("1120"));
    output_->setObjectName(QStringLiteral("1121"));
    // The right arrows and the values stand past the sliders' tracks, 213 wide.
    MakeLevelArrows(this, 1116, QRect(130, 70, 18, 18), 1118, QRect(365, 70, 18, 18));
    MakeLevelArrows(this, 1117, QRect(130, 110, 18, 18), 1119, QRect(365, 110, 18, 18));
    upload_->setObjectName(QStringLiteral("1128"));
    cancel_->setObjectName(QStringLiteral("1064"));
    ok_->setObjectName(QStringLiteral("1065"));

    // Only the user's choices reach the handlers, not the entries the dialog selects.
    connect(type_, &QComboBox::activated, this, [this] { OnTypeChanged(); });
    connect(manufacturer_, &QComboBox::activated, this, [this] { OnManufacturerChanged(); });
    // Unlike the combos' activated signal, textChanged also fires when code changes the text, so
    // clearing the model in OnManufacturerChanged disables OK at once.
    connect(model_, &QLineEdit::textChanged, this, [this] { OnModelChanged(); });
    OnLevelMoved(input_, this, [this](int position) { inputValue_->setText(LevelText(position)); });
    OnLevelMoved(output_, this,
                 [this](int position) { outputValue_->setText(LevelText(position)); });
    connect(upload_, &QAbstractButton::clicked, this, [this] { OnUploadFromDevice(); });
    connect(cancel_, &QAbstractButton::clicked, this, [this] { OnCancel(); });
    connect(ok_, &QAbstractButton::clicked, this, [this] { OnOk(); });

    resize(453, 403);
    // Comes last because it needs the controls to exist and relies on the model field's
    // connection.
    FillByMode();
}

CDetailsDialog::~CDetailsDialog() = default;

// Two passes keep an exact name from losing to a longer one that stands earlier: with the entries
// "Phones" and "Phone", the text "phone" gives 1, not 0. An empty text with no equal entry gives 0
// in a filled combo, because every string begins with it. An empty combo gives -1.
int CDetailsDialog::FindEntry(const QComboBox* combo, const QString& text) {
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).compare(text, Qt::CaseInsensitive) == 0) return i;
    }
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).startsWith(text, Qt::CaseInsensitive)) return i;
    }
    return -1;
}

void CDetailsDialog::FillByMode() {
    const QString type = ToQString(record_.type);
    const QString manufacturer = ToQString(record_.manufacturer);
    if (mode_ == kView) {
        setWindowTitle(ResText(kStrViewRecordTitle));
        // Viewing needs only the record's own names, so each combo gets a single entry and the
        // database is not read.
        type_->addItem(type);
        type_->setCurrentIndex(0);
        type_->setEnabled(false);
        manufacturer_->addItem(manufacturer);
        manufacturer_->setCurrentIndex(0);
        manufacturer_->setEnabled(false);
        model_->setText(ToQString(record_.model));
        model_->setEnabled(false);
        for (QWidget* control :
             std::initializer_list<QWidget*>{input_, output_, speaker_, lec_, mix_})
            control->setEnabled(false);
        upload_->hide();
        cancel_->hide();
        // OK must stay usable here whatever the model text is, since it stores the My Devices
        // mark.
        ok_->setEnabled(true);
    } else {
        setWindowTitle(ResText(mode_ == kAdd ? kStrAddRecordTitle : kStrEditRecordTitle));
        type_->setEnabled(true);
        if (database_ != nullptr) {
            for (const AHardwareTypeNode& node : database_->allTypes())
                type_->addItem(ToQString(node.name));
        }
        type_->setCurrentIndex(FindEntry(type_, type));
        // Selecting an entry by code raises no activated signal, so the handler is called
        // directly. It has to run before the manufacturer is selected below, because it empties
        // and refills that combo.
        OnTypeChanged();
        manufacturer_->setEnabled(true);
        manufacturer_->setCurrentIndex(FindEntry(manufacturer_, manufacturer));
        model_->setEnabled(true);
        // When adding, the record is only a template, so its model name is not shown and the user
        // has to enter one.
        if (mode_ == kEdit) model_->setText(ToQString(record_.model));
        upload_->show();
        cancel_->show();
        // An empty field that stays empty raises no textChanged, so the state of OK is worked out
        // here; when adding, OK starts disabled.
        OnModelChanged();
    }
    SetLevelQuietly(input_, LevelPosition(record_.InputGain));
    // The text is taken from the slider rather than the record, so the number shown matches the
    // position that OnOk will store.
    inputValue_->setText(LevelText(input_->value()));
    SetLevelQuietly(output_, LevelPosition(record_.OutputGain));
    outputValue_->setText(LevelText(output_->value()));
    speaker_->SetCheckState(CheckState(record_.SpeakerMute));
    lec_->SetCheckState(CheckState(record_.LineEcho));
    mix_->SetCheckState(CheckState(record_.USBMix));
    include_->SetCheckState(mode_ == kAdd ? 0 : CheckState(record_.MyDevices));
}

// Looks up the manufacturers by the combo's index, so the combo must keep the order of allTypes.
// With no selection, no database or an index past the end, the list is left empty.
void CDetailsDialog::OnTypeChanged() {
    const int index = type_->currentIndex();
    manufacturer_->clear();
    if (database_ == nullptr || index < 0 ||
        index >= static_cast<int>(database_->allTypes().size()))
        return;
    for (const AManufacturerNode& node :
         database_->allTypes()[static_cast<std::size_t>(index)].manufacturers)
        manufacturer_->addItem(ToQString(node.name));
    // Qt selects the first entry added to an empty combo; -1 undoes that, so no manufacturer looks
    // chosen before the user picks one.
    manufacturer_->setCurrentIndex(-1);
}

// A model name belongs to one manufacturer, so a new choice discards it. While editing, this
// affects only the field and OK, as the stored names are kept.
void CDetailsDialog::OnManufacturerChanged() {
    model_->clear();
}

void CDetailsDialog::OnModelChanged() {
    ok_->setEnabled(!model_->text().isEmpty());
}

// Only the controls change here; the values reach the database when the user presses OK.
void CDetailsDialog::OnUploadFromDevice() {
    // A value that cannot be read ends the reading quietly; what was read stays.
    try {
        const bool loaded = ADeviceManager::IsLoaded();
        SetLevelQuietly(input_, loaded ? ADeviceManager::GetVolume() : 0);
        inputValue_->setText(LevelText(input_->value()));
        SetLevelQuietly(output_, loaded ? ADeviceManager::GetVolume() : 0);
        outputValue_->setText(LevelText(output_->value()));
        speaker_->SetCheckState(CheckState(ADeviceManager::GetSpeakerMute() != 0));
        lec_->SetCheckState(CheckState(ADeviceManager::GetLEC() != 0));
        mix_->SetCheckState(CheckState(ADeviceManager::GetMix() != 0));
    } catch (const std::exception&) {
    }
}

bool CDetailsDialog::Store(const AHardwareRecord& record, bool add) {
    const bool stored = ApplyDatabaseChange([&] {
        // Thrown inside the change so that a missing database takes the same path as a failed
        // write: the error box, then false.
        if (database_ == nullptr) throw std::runtime_error("no database");
        if (add) {
            database_->Add(record);
        } else {
            database_->Update(record);
        }
    });
    // Sent only when the change counts as made. That includes a read-back error, for which
    // ApplyDatabaseChange warns but still returns true.
    if (stored) ADeviceManager::SendMessage({WM_DATABASE_CHANGED, 0, 0, {}});
    return stored;
}

void CDetailsDialog::OnOk() {
    // Working on a copy leaves record_ as it was when a save fails, so the next OK starts from the
    // same values. Fields not set below keep what the record came with.
    AHardwareRecord record = record_;
    if (mode_ == kAdd) {
        record.type = type_->currentText().toStdU16String();
        record.manufacturer = manufacturer_->currentText().toStdU16String();
        record.model = model_->text().toStdU16String();
        // The template's own values must not pass to the new model, so these two are reset.
        record.DeviceType = 0;
        record.ConnectionType = 0;
        record.SpeakerMute = speaker_->CheckState() == 1;
        record.LineEcho = lec_->CheckState() == 1;
        record.USBMix = mix_->CheckState() == 1;
        record.InputGain = input_->value();
        record.OutputGain = output_->value();
        record.MyDevices = true;
        record.CoreItem = false;
        if (Store(record, true)) Finish(1);
        return;
    }
    if (mode_ == kView) {
        // The other fields go back unchanged from the copy, so a viewed record can differ only in
        // this mark.
        record.MyDevices = include_->CheckState() == 1;
        if (Store(record, false)) Finish(1);
        return;
    }
    // Answering No skips the save but still finishes with 1, so that result alone does not prove
    // that anything was stored.
    if (ShowMessage(LoadResString(kStrWarning), LoadResString(kStrApplyChanges),
                    kBoxIconWarning | kBoxYesNo) == kAnswerYes) {
        // An edit never renames: the names stay the record's own.
        record.SpeakerMute = speaker_->CheckState() == 1;
        record.InputGain = input_->value();
        record.OutputGain = output_->value();
        record.LineEcho = lec_->CheckState() == 1;
        record.USBMix = mix_->CheckState() == 1;
        record.MyDevices = include_->CheckState() == 1;
        if (!Store(record, false)) return;
    }
    Finish(1);
}

void CDetailsDialog::OnCancel() {
    Finish(0);
}

}  // namespace updater::pages
