#pragma once

#include <QDialog>

#include "idl/TANDUServeLibProxy.h"

class QComboBox;
class QPushButton;

namespace shell {

class MessageBoxPresenter;
class PictureButton;
class PresetNameEdit;

// "Save Preset": stores the unit's current configuration as one of its four presets
// under a name. The list's position + 1 is the preset's number; choosing an entry
// shows that preset's name.
class TfrmSavePresetDialog final : public QDialog {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;

    explicit TfrmSavePresetDialog(MessageBoxPresenter& presenter, QWidget* parent = nullptr);

    // Selects "Preset 1" and shows its name.
    void Bind(const Unit& unit);

    QComboBox* cmbPresets() const { return cmbPresets_; }
    PresetNameEdit* edtName() const { return edtName_; }
    QPushButton* saveButton() const;
    QPushButton* cancelButton() const;

  private:
    void PresetChosen(int index);
    void SaveClicked();

    MessageBoxPresenter& presenter_;
    Unit unit_;
    QComboBox* cmbPresets_;
    PresetNameEdit* edtName_;
    PictureButton* btnSave_;
    PictureButton* btnCancel_;
};

// Shows the dialog for `unit` modally, unless one is up already.
void ShowSavePreset(const TANDUServeLib::ITANDUUnitObjProxy& unit, MessageBoxPresenter& presenter,
                    QWidget* parent = nullptr);

}  // namespace shell
