/*
 * Ties two level sliders and three check boxes to the device manager's volume, mute, echo and mix
 * settings. The constructor builds the controls, connects them and then calls RefreshFromDevice,
 * which fills them through ReadLevel and ReadSwitch. User changes go the other way, through
 * SetLevel and WriteSwitch, straight to the device. Failed reads are passed over silently, while
 * failed writes bring up a message box that names the setting.
 */
#include "updater/pages/AAudioSettingsDialog.h"

#include <cstdint>
#include <exception>

#include "updater/controls/ABitmapSlider.h"
#include "updater/controls/AImageCheckbox.h"
#include "updater/controls/AStaticColor.h"
#include "updater/core/MessageBoxStyle.h"
#include "updater/core/UpdaterHelpers.h"
#include "updater/core/UpdaterStrings.h"
#include "updater/device/ADeviceManager.h"
#include "updater/pages/LevelSlider.h"
#include "updater/pages/PageControls.h"

namespace updater::pages {

namespace {

controls::AImageCheckbox* MakeCheckbox(QWidget* parent, int id, unsigned text,
                                       const QRect& geometry) {
    auto* box = new controls::AImageCheckbox(parent);
    box->setObjectName(QString::number(id));
    box->setText(ResText(text));
    box->setGeometry(geometry);
    return box;
}

// The text starts as level 0, so that is what stays on view when the first read from the device
// fails.
controls::AStaticColor* MakeValue(QWidget* parent, int id, const QRect& geometry) {
    controls::AStaticColor* value = MakeLabel(parent, LevelText(0), kOrange, 1, false, geometry);
    value->setObjectName(QString::number(id));
    value->setAlignment(Qt::AlignCenter);
    return value;
}

// The error box of a setting the speakerphone did not take: which one, and why when
// the library told it (a sound card the user may not open).
void ShowReadWriteError(const QString& setting) {
    QString text =
        ResText(kStrDeviceReadWriteError) + u'\n' + setting + QStringLiteral(" was not changed");
    const platform::UString& notice = ADeviceManager::LibraryNotice();
    // Without a notice from the library the sentence ends in a full stop; with one, a colon and
    // the notice follow.
    text += notice.empty() ? QStringLiteral(".") : QStringLiteral(": ") + ToQString(notice);
    ShowMessage(LoadResString(kStrError), text.toStdU16String(), kBoxIconError | kBoxOk);
}

// The name of a control as the user reads it.
QString Caption(const QString& text) {
    QString plain = text;
    // Takes out the ampersands that mark keyboard shortcuts in control texts. remove() changes the
    // string in place, hence the copy.
    return plain.remove(u'&');
}

// A setter of the device manager for a check box's new state; a failure is shown and
// the box shows again the state the device keeps.
void WriteSwitch(void (*set)(std::uint8_t), controls::AImageCheckbox* box) {
    // A button has already changed its state when clicked() arrives, so this is the state the user
    // wants, not the one the device holds. A state other than 1 counts as off.
    const int wanted = box->CheckState() == 1 ? 1 : 0;
    try {
        set(static_cast<std::uint8_t>(wanted));
    } catch (const std::exception&) {
        // Undoes the click before the message appears: if 1 was wanted, the box goes back to 0.
        box->SetCheckState(1 - wanted);
        ShowReadWriteError(Caption(box->text()));
    }
}

// A getter for a check box; a failed read leaves the box as it was.
void ReadSwitch(std::uint8_t (*get)(), controls::AImageCheckbox* box) {
    try {
        // The getters return a byte; a nonzero one counts as checked.
        box->SetCheckState(get() != 0 ? 1 : 0);
    } catch (const std::exception&) {
    }
}

}  // namespace

AAudioSettingsDialog::AAudioSettingsDialog(QWidget* parent)
    : ABackgroundDialog(parent),
      input_(MakeLevelSlider(this, QRect(140, 21, 198, 35))),
      output_(MakeLevelSlider(this, QRect(140, 61, 198, 35))),
      inputValue_(MakeValue(this, 1087, QRect(377, 30, 45, 20))),
      outputValue_(MakeValue(this, 1089, QRect(377, 70, 45, 20))),
      speaker_(MakeCheckbox(this, 1090, kStrDisableSpeaker, QRect(0, 120, 200, 20))),
      lec_(MakeCheckbox(this, 1091, kStrLineEchoCancellation, QRect(0, 155, 200, 20))),
      mix_(MakeCheckbox(this, 1092, kStrEnableUsbAnalogMix, QRect(0, 190, 200, 20))) {
    setObjectName(QStringLiteral("AAudioSettingsDialog"));
    input_->setObjectName(QStringLiteral("1086"));
    output_->setObjectName(QStringLiteral("1088"));
    MakeLabel(this, ResText(kStrInputAudioLevel), kWhite, 1, false, QRect(0, 32, 120, 20))
        ->setObjectName(QStringLiteral("1094"));
    MakeLabel(this, ResText(kStrOutputAudioLevel), kWhite, 1, false, QRect(0, 72, 120, 20))
        ->setObjectName(QStringLiteral("1093"));
    // The right arrows and the values stand past the sliders' tracks, 213 wide.
    MakeLevelArrows(this, 1095, QRect(120, 30, 18, 18), 1098, QRect(355, 30, 18, 18));
    MakeLevelArrows(this, 1096, QRect(120, 70, 18, 18), 1097, QRect(355, 70, 18, 18));

    OnLevelMoved(input_, this, [this](int position) { SetInputLevel(position); });
    OnLevelMoved(output_, this, [this](int position) { SetOutputLevel(position); });
    connect(speaker_, &QAbstractButton::clicked, this, [this] { OnDisableSpeaker(); });
    connect(lec_, &QAbstractButton::clicked, this, [this] { OnLineEchoCancellation(); });
    connect(mix_, &QAbstractButton::clicked, this, [this] { OnUsbAnalogMix(); });

    RefreshFromDevice();
}

void AAudioSettingsDialog::ReadLevel(controls::ABitmapSlider* slider,
                                     controls::AStaticColor* value) {
    // Without the library this 0 is what gets shown. A failed read returns below instead, before
    // slider or text is touched.
    int volume = 0;
    if (ADeviceManager::IsLoaded()) {
        try {
            volume = ADeviceManager::GetVolume();
        } catch (const std::exception&) {
            return;
        }
    }
    // Only the low 16 bits count as the level: 0x00050007 gives 7. The position is set through
    // SetLevelQuietly because a change that reached the OnLevelMoved handler would write the value
    // just read back to the device.
    SetLevelQuietly(slider, volume & 0xFFFF);
    // Taken from the slider and not from `volume`, so the text agrees with the position the slider
    // really holds.
    value->setText(LevelText(slider->value()));
}

void AAudioSettingsDialog::RefreshFromDevice() {
    // The device has one volume; both sliders show it.
    ReadLevel(input_, inputValue_);
    ReadLevel(output_, outputValue_);
    ReadSwitch(&ADeviceManager::GetSpeakerMute, speaker_);
    ReadSwitch(&ADeviceManager::GetLEC, lec_);
    ReadSwitch(&ADeviceManager::GetMix, mix_);
}

// Shared by both sliders; `value` is the text to update and also tells which of the two was moved.
// Without the library nothing is written and the text simply follows the slider.
void AAudioSettingsDialog::SetLevel(int position, controls::AStaticColor* value) {
    if (ADeviceManager::IsLoaded()) {
        try {
            // The cast keeps the low eight bits, so a position has to lie within 0 to 255: 256
            // would be written as 0.
            ADeviceManager::SetVolume(static_cast<std::uint8_t>(position));
        } catch (const std::exception&) {
            ShowReadWriteError(Caption(
                ResText(value == inputValue_ ? kStrInputAudioLevel : kStrOutputAudioLevel)));
            // Leaves before the text is updated, so it does not claim a level the device did not
            // accept.
            return;
        }
    }
    value->setText(LevelText(position));
}

void AAudioSettingsDialog::SetInputLevel(int position) {
    SetLevel(position, inputValue_);
}

void AAudioSettingsDialog::SetOutputLevel(int position) {
    SetLevel(position, outputValue_);
}

void AAudioSettingsDialog::OnDisableSpeaker() {
    WriteSwitch(&ADeviceManager::SetSpeakerMute, speaker_);
}

void AAudioSettingsDialog::OnLineEchoCancellation() {
    WriteSwitch(&ADeviceManager::SetLEC, lec_);
}

void AAudioSettingsDialog::OnUsbAnalogMix() {
    WriteSwitch(&ADeviceManager::SetMix, mix_);
}

}  // namespace updater::pages
