#pragma once

#include "updater/controls/ABackgroundDialog.h"

namespace updater::controls {
class ABitmapSlider;
class AImageCheckbox;
class AStaticColor;
}  // namespace updater::controls

namespace updater::pages {

// The Audio Settings sub-page of the Advanced page: the attached speakerphone's
// volume, speaker mute, line echo cancelling and USB / analog mix, changed on the
// device at once when the user moves a slider or clicks a check box.
class AAudioSettingsDialog : public controls::ABackgroundDialog {
    Q_OBJECT

  public:
    explicit AAudioSettingsDialog(QWidget* parent = nullptr);

    // Shows what the device reports. It only reads: a value that cannot be read
    // leaves its control as it was. Without the library both levels show 0.
    void RefreshFromDevice();
    // Writes the level to the device and then shows it; a failed write shows
    // "Device Read/Write Error." and keeps the text as it was.
    void SetInputLevel(int position);
    void SetOutputLevel(int position);

    void OnDisableSpeaker();
    void OnLineEchoCancellation();
    void OnUsbAnalogMix();

    controls::ABitmapSlider* InputSlider() const { return input_; }
    controls::ABitmapSlider* OutputSlider() const { return output_; }
    controls::AStaticColor* InputValue() const { return inputValue_; }
    controls::AStaticColor* OutputValue() const { return outputValue_; }
    controls::AImageCheckbox* DisableSpeaker() const { return speaker_; }
    controls::AImageCheckbox* LineEchoCancellation() const { return lec_; }
    controls::AImageCheckbox* UsbAnalogMix() const { return mix_; }

  private:
    void SetLevel(int position, controls::AStaticColor* value);
    void ReadLevel(controls::ABitmapSlider* slider, controls::AStaticColor* value);

    controls::ABitmapSlider* input_;
    controls::ABitmapSlider* output_;
    controls::AStaticColor* inputValue_;
    controls::AStaticColor* outputValue_;
    controls::AImageCheckbox* speaker_;
    controls::AImageCheckbox* lec_;
    controls::AImageCheckbox* mix_;
};

}  // namespace updater::pages
