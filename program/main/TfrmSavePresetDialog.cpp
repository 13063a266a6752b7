/*
 * Stores a unit's current configuration under a preset number picked from a list and a name typed
 * by the user. Bind supplies the unit and triggers the first name lookup; after that each change
 * of the list runs PresetChosen, which loads the stored name into the edit. SaveClicked confirms,
 * sends number and name through runServerCommand and closes the dialog on success. ShowSavePreset
 * keeps to one dialog at a time.
 */
#include "program/main/TfrmSavePresetDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include "program/client/RunServerCommand.h"
#include "program/shell/PictureButton.h"
#include "program/shell/TfrmMessages.h"
#include "program/main/PresetCommands.h"
#include "program/main/PresetNameEdit.h"

namespace shell {

TfrmSavePresetDialog::TfrmSavePresetDialog(MessageBoxPresenter& presenter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter) {
    setObjectName(QStringLiteral("frmSavePresetDialog"));
    setWindowTitle(QStringLiteral("Save Preset"));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(TfrmMessages::kDialogColour));
    setPalette(colours);
    setAutoFillBackground(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Save Current Configuration as Preset:"), this), 0, 0,
                    1, 2);
    cmbPresets_ = new QComboBox(this);
    cmbPresets_->setObjectName(QStringLiteral("cmbPresets"));
    // The entries must stay in number order without gaps, because the handlers compute the preset
    // as index + 1.
    for (int number = 1; number <= PresetCommands::kPresetCount; ++number)
        cmbPresets_->addItem(QStringLiteral("Preset %1").arg(number));
    grid->addWidget(cmbPresets_, 1, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Preset Name"), this), 2, 0);
    edtName_ = new PresetNameEdit(this);
    edtName_->setObjectName(QStringLiteral("edtName"));
    grid->addWidget(edtName_, 2, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnSave_ = new PictureButton(QStringLiteral("&Save"), this);
    LoadStandardButtonPictures(*btnSave_);
    btnCancel_ = new PictureButton(QStringLiteral("&Cancel"), this);
    btnCancel_->sharePictures(*btnSave_);
    buttons->addWidget(btnSave_);
    buttons->addWidget(btnCancel_);
    grid->addLayout(buttons, 3, 0, 1, 2);

    // Connected after the list is filled, since adding the first entry moves the index from -1 to
    // 0 and would already send this signal.
    connect(cmbPresets_, &QComboBox::currentIndexChanged, this,
            &TfrmSavePresetDialog::PresetChosen);
    connect(btnSave_, &QPushButton::clicked, this, &TfrmSavePresetDialog::SaveClicked);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

QPushButton* TfrmSavePresetDialog::saveButton() const {
    return btnSave_;
}
QPushButton* TfrmSavePresetDialog::cancelButton() const {
    return btnCancel_;
}

void TfrmSavePresetDialog::Bind(const Unit& unit) {
    unit_ = unit;
    // Qt sends no signal when the index is set to the value it already has. A new dialog stands at
    // 0, so the name is fetched by a direct call; from another entry, setting 0 brings
    // PresetChosen in through the signal.
    if (cmbPresets_->currentIndex() == 0)
        PresetChosen(0);
    else
        cmbPresets_->setCurrentIndex(0);
}

// Index 2 fetches the name of preset 3. The name replaces whatever was typed for the entry chosen
// before, and an index of -1, no selection, is ignored.
void TfrmSavePresetDialog::PresetChosen(int index) {
    if (!unit_ || index < 0) return;
    client::runServerCommand(
        presenter_, [&] { edtName_->setText(PresetCommands::PresetName(unit_, index + 1)); });
}

void TfrmSavePresetDialog::SaveClicked() {
    const int number = cmbPresets_->currentIndex() + 1;
    // With no selection the index is -1 and the number 0, so this stops before the question is
    // asked.
    if (!unit_ || number < 1) return;
    if (!PresetCommands::Confirm(presenter_, PresetCommands::saveQuestion())) return;
    // A refused save keeps the dialog up, so the user sees what was not stored.
    if (client::runServerCommand(
            presenter_, [&] { PresetCommands::SavePreset(unit_, number, edtName_->text()); }))
        accept();
}

void ShowSavePreset(const TANDUServeLib::ITANDUUnitObjProxy& unit, MessageBoxPresenter& presenter,
                    QWidget* parent) {
    static QPointer<TfrmSavePresetDialog> shown;
    if (shown) {
        shown->activateWindow();
        return;
    }
    TfrmSavePresetDialog dialog(presenter, parent);
    // Set before exec, whose event loop can bring a second call in here. That call raises this
    // dialog and leaves its own unit unused.
    shown = &dialog;
    dialog.Bind(unit);
    dialog.exec();
}

}  // namespace shell
