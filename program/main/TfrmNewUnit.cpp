/*
 * Offers a list of unit types in a combo box and gives the caller the type number chosen, or 0 for
 * none. The position in the list ties the parts together: choices_ and the combo box share one
 * order, the position is what the settings keep, and the unit type at that position is what
 * ShowNewUnit returns.
 */
#include "program/main/TfrmNewUnit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "program/shell/PictureButton.h"
#include "program/shell/SettingsFiles.h"
#include "program/shell/TDLLRes.h"
#include "program/shell/TfrmMessages.h"

namespace shell {

// The library is asked for only once installed() has confirmed it; otherwise the list stays empty
// and the dialog opens with nothing to select.
std::vector<TfrmNewUnit::UnitChoice> TfrmNewUnit::EnabledUnitTypes() {
    std::vector<UnitChoice> choices;
    if (!TDLLRes::installed()) return choices;
    const TDLLRes& resources = TDLLRes::instance();
    for (int index = 0; index < resources.UnitTypeCount(); ++index)
        choices.push_back({resources.GetUnitType(index), resources.GetUnitTypeName(index)});
    return choices;
}

TfrmNewUnit::TfrmNewUnit(std::vector<UnitChoice> choices, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      choices_(std::move(choices)) {
    setObjectName(QStringLiteral("frmNewUnit"));
    setWindowTitle(QStringLiteral("New File"));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(TfrmMessages::kDialogColour));
    setPalette(colours);
    setAutoFillBackground(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Select document type to create"), this), 0, 0);
    cmbUnits_ = new QComboBox(this);
    cmbUnits_->setObjectName(QStringLiteral("cmbUnits"));
    // Entry i of the box must stay choices_[i], since OkClicked looks the type up by the box's
    // index.
    for (const UnitChoice& choice : choices_) cmbUnits_->addItem(choice.name);
    bool number = false;
    const int saved = ReadSetting(settingsSection(), settingsKey(), QStringLiteral("0"))
                          .trimmed()
                          .toInt(&number, 10);
    // Text that is no number counts as 0, the first entry. With three entries a saved "2" selects
    // the third, while "7" or "-1" selects none; with an empty list even 0 fails the test below.
    const int index = number ? saved : 0;
    // The -1 has to be set explicitly, because Qt selects the first entry by itself when an empty
    // box is filled.
    cmbUnits_->setCurrentIndex(index >= 0 && index < cmbUnits_->count() ? index : -1);
    grid->addWidget(cmbUnits_, 1, 0);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOk_ = new PictureButton(QStringLiteral("OK"), this);
    LoadStandardButtonPictures(*btnOk_);
    btnOk_->setDefault(true);  // Enter acts as OK; Escape rejects as Cancel does
    btnCancel_ = new PictureButton(QStringLiteral("Cancel"), this);
    btnCancel_->sharePictures(*btnOk_);
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    grid->addLayout(buttons, 2, 0);
    connect(btnOk_, &QPushButton::clicked, this, &TfrmNewUnit::OkClicked);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

QPushButton* TfrmNewUnit::okButton() const {
    return btnOk_;
}
QPushButton* TfrmNewUnit::cancelButton() const {
    return btnCancel_;
}

void TfrmNewUnit::OkClicked() {
    const int index = cmbUnits_->currentIndex();
    // Nothing selected (no enabled type, or a saved index beyond the list): there is
    // nothing to open, and nothing worth remembering.
    if (index >= 0 && index < static_cast<int>(choices_.size())) {
        WriteSetting(settingsSection(), settingsKey(), QString::number(index));
        chosen_ = choices_[static_cast<std::size_t>(index)].unitType;
    }
    // With nothing selected the dialog still accepts, but chosen_ is still 0, so the caller sees
    // the same result as after Cancel.
    accept();
}

int ShowNewUnit(QWidget* parent) {
    TfrmNewUnit dialog(TfrmNewUnit::EnabledUnitTypes(), parent);
    return dialog.exec() == QDialog::Accepted ? dialog.chosenUnitType() : 0;
}

}  // namespace shell
