#pragma once

#include "updater/core/AHardwareRecord.h"
#include "updater/pages/AModalDialog.h"

class AHardwareDatabase;
class QComboBox;
class QLineEdit;

namespace updater::controls {
class ABitmapSlider;
class ACaptionButton;
class AImageCheckbox;
class AStaticColor;
}  // namespace updater::controls

namespace updater::pages {

// One record of the hardware database in a modal dialog: a new model added from a
// template record, a user's model edited, or a model that came with the database
// viewed (only its My Devices mark can be changed). The speakerphone's current
// settings can be read into the controls.
class CDetailsDialog : public AModalDialog {
    Q_OBJECT

  public:
    enum Mode { kAdd = 0, kView = 1, kEdit = 2 };

    CDetailsDialog(int mode, const AHardwareRecord& record, AHardwareDatabase* database,
                   QWidget* parent = nullptr);
    ~CDetailsDialog() override;

    void OnTypeChanged();
    void OnManufacturerChanged();
    void OnModelChanged();
    void OnUploadFromDevice();
    void OnCancel();
    // Stores the record as the mode says. A database failure shows "Database
    // Error." and keeps the dialog open, so the names can be changed.
    void OnOk();

    // The index of the entry of `combo` named `text`: the first equal to it ignoring
    // case, else the first that begins with it ignoring case; -1 for none.
    static int FindEntry(const QComboBox* combo, const QString& text);

    int Mode() const { return mode_; }

    QComboBox* TypeCombo() const { return type_; }
    QComboBox* ManufacturerCombo() const { return manufacturer_; }
    QLineEdit* ModelEdit() const { return model_; }
    controls::ABitmapSlider* InputSlider() const { return input_; }
    controls::ABitmapSlider* OutputSlider() const { return output_; }
    controls::AStaticColor* InputValue() const { return inputValue_; }
    controls::AStaticColor* OutputValue() const { return outputValue_; }
    controls::AImageCheckbox* DisableSpeaker() const { return speaker_; }
    controls::AImageCheckbox* LineEchoCancellation() const { return lec_; }
    controls::AImageCheckbox* UsbAnalogMix() const { return mix_; }
    controls::AImageCheckbox* IncludeInMyDevices() const { return include_; }
    controls::ACaptionButton* UploadButton() const { return upload_; }
    controls::ACaptionButton* CancelButton() const { return cancel_; }
    controls::ACaptionButton* OkButton() const { return ok_; }

  private:
    void FillByMode();
    // Saves through the database; false (after the box) when it failed.
    bool Store(const AHardwareRecord& record, bool add);

    int mode_;
    AHardwareRecord record_;
    AHardwareDatabase* database_;
    QComboBox* type_;
    QComboBox* manufacturer_;
    QLineEdit* model_;
    controls::ABitmapSlider* input_;
    controls::ABitmapSlider* output_;
    controls::AStaticColor* inputValue_;
    controls::AStaticColor* outputValue_;
    controls::AImageCheckbox* speaker_;
    controls::AImageCheckbox* lec_;
    controls::AImageCheckbox* mix_;
    controls::AImageCheckbox* include_;
    controls::ACaptionButton* upload_;
    controls::ACaptionButton* cancel_;
    controls::ACaptionButton* ok_;
};

}  // namespace updater::pages
