/*
 * Shows the presets of one unit as rows of name, SAVE and RUN, and carries out what the buttons
 * ask. The constructor builds the rows empty, Bind supplies the unit and fills them, and the click
 * handlers do nothing until then. Each handler asks for confirmation, then sends its request
 * through runServerCommand, and a save is followed by a fresh read of all rows. ShowPresets
 * restores the window position and the destructor stores it.
 */
#include "program/main/TfrmPresets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/shell/FormPositionStore.h"
#include "program/shell/PictureButton.h"
#include "program/shell/TfrmMessages.h"
#include "program/main/DialogColour.h"
#include "program/main/PresetNameEdit.h"

namespace shell {

TfrmPresets::TfrmPresets(MessageBoxPresenter& presenter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter) {
    setObjectName(QStringLiteral("frmPresets"));
    setWindowTitle(QStringLiteral("Presets"));
    setProperty("helpContext", kHelpContext);
    ApplyDialogColour(*this);

    auto* grid = new QGridLayout(this);
    // Made ahead of the rows, though it is laid out last, because each SAVE and RUN button takes
    // its pictures from it.
    btnClose_ = new PictureButton(QStringLiteral("&Close"), this);
    LoadStandardButtonPictures(*btnClose_);
    for (int number = 1; number <= PresetCommands::kPresetCount; ++number) {
        // Presets count from 1, the array and the grid from 0: preset 3 sits in rows_[2] and on
        // grid row 2.
        Row& r = rows_[static_cast<std::size_t>(number - 1)];
        grid->addWidget(new QLabel(QStringLiteral("Preset %1").arg(number), this), number - 1, 0);
        r.name = new PresetNameEdit(this);
        r.name->setObjectName(QStringLiteral("edtPreset%1").arg(number));
        grid->addWidget(r.name, number - 1, 1);
        r.save = new PictureButton(QStringLiteral("SAVE"), this);
        r.save->setObjectName(QStringLiteral("btnSave%1").arg(number));
        r.save->sharePictures(*btnClose_);
        // Auto-default is off for all buttons of this dialog, so Enter pressed while typing a name
        // does not set off a save, a recall or a close.
        r.save->setAutoDefault(false);
        grid->addWidget(r.save, number - 1, 2);
        r.run = new PictureButton(QStringLiteral("RUN"), this);
        r.run->setObjectName(QStringLiteral("btnRun%1").arg(number));
        r.run->sharePictures(*btnClose_);
        r.run->setAutoDefault(false);
        // RUN stays off until RefreshRows finds that the unit holds this preset.
        r.run->setEnabled(false);
        grid->addWidget(r.run, number - 1, 3);
        // The number is captured by value because the loop variable is long gone when a click
        // arrives.
        connect(r.save, &QPushButton::clicked, this, [this, number] { SaveClicked(number); });
        connect(r.run, &QPushButton::clicked, this, [this, number] { RunClicked(number); });
    }
    const int last = PresetCommands::kPresetCount;
    grid->addWidget(
        new QLabel(QStringLiteral("** SAVE will store current configurations **"), this), last, 0,
        1, 4);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnClose_);
    grid->addLayout(buttons, last + 1, 0, 1, 4);
    btnClose_->setAutoDefault(false);
    connect(btnClose_, &QPushButton::clicked, this, &QDialog::accept);
}

// Saving here covers every way of closing, and the window still has its geometry while this body
// runs.
TfrmPresets::~TfrmPresets() {
    SaveFormTempPosition(*this);
}

// A number outside the rows makes row() throw std::out_of_range, as it reads the array with at().
QPushButton* TfrmPresets::saveButton(int number) const {
    return row(number).save;
}
QPushButton* TfrmPresets::runButton(int number) const {
    return row(number).run;
}
QPushButton* TfrmPresets::closeButton() const {
    return btnClose_;
}

void TfrmPresets::Bind(const Unit& unit) {
    unit_ = unit;
    RefreshRows();
}

// The rows are read in one command, so an error part way leaves the earlier rows updated and the
// later ones as they were.
void TfrmPresets::RefreshRows() {
    if (!unit_) return;
    client::runServerCommand(presenter_, [&] {
        for (int number = 1; number <= PresetCommands::kPresetCount; ++number) {
            const Row& r = row(number);
            r.name->setText(PresetCommands::PresetName(unit_, number));
            r.run->setEnabled(PresetCommands::HasPreset(unit_, number));
        }
    });
}

void TfrmPresets::RunClicked(int number) {
    if (!unit_ || !PresetCommands::Confirm(presenter_, PresetCommands::runQuestion())) return;
    client::runServerCommand(
        presenter_, [&] { client::check(unit_.RecallPreset(static_cast<std::int16_t>(number))); });
}

void TfrmPresets::SaveClicked(int number) {
    if (!unit_ || !PresetCommands::Confirm(presenter_, PresetCommands::saveQuestion())) return;
    client::runServerCommand(
        presenter_, [&] { PresetCommands::SavePreset(unit_, number, row(number).name->text()); });
    // Runs after a refused save too, so the rows go back to what the unit really holds. Names
    // typed in other rows but not saved are replaced as well.
    RefreshRows();
}

void ShowPresets(const TANDUServeLib::ITANDUUnitObjProxy& unit, MessageBoxPresenter& presenter,
                 QWidget* parent) {
    // The pointer clears itself when the dialog is destroyed at the end of the call that made it.
    // A call arriving while exec runs its event loop finds it set and only raises that dialog,
    // which keeps its first unit.
    static QPointer<TfrmPresets> shown;
    if (shown) {
        shown->activateWindow();
        return;
    }
    TfrmPresets presets(presenter, parent);
    shown = &presets;
    RestoreFormTempPosition(presets, false);
    presets.Bind(unit);
    presets.exec();
}

}  // namespace shell
