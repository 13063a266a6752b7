/*
 * Shows which camera a preset uses and sends the server the commands that store or run it. Bind
 * must supply the preset first; until then both buttons do nothing. Saving asks the owner, through
 * CurrentCamera, which camera to capture.
 */
#include "program/dialogs/admin/TfmeCameraMicPreset.h"

#include <QLabel>
#include <QPushButton>
#include <stdexcept>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/PictureButton.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

TfmeCameraMicPreset::TfmeCameraMicPreset(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QGroupBox(parent), presenter_(presenter) {
    resize(kWidth, kHeight);
    lblCameraID_ = new QLabel(this);
    lblCameraID_->setObjectName(QStringLiteral("lblCameraID"));
    lblCameraID_->setGeometry(8, 16, 80, 16);
    auto* save = new shell::PictureButton(QStringLiteral("Save Preset"), this);
    save->setObjectName(QStringLiteral("btnSavePreset"));
    shell::LoadButtonPictures(*save, 161, 162);
    save->setGeometry(8, 34, 78, 22);
    auto* run = new QPushButton(QStringLiteral("Run Preset"), this);
    run->setObjectName(QStringLiteral("btnRunPreset"));
    run->setGeometry(92, 34, 78, 22);
    // Push buttons in a dialog are auto-default, so Enter could otherwise press one of these.
    for (QPushButton* button : {static_cast<QPushButton*>(save), run})
        button->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, [this] { SavePresetClicked(); });
    connect(run, &QPushButton::clicked, this, [this] { RunPresetClicked(); });
}

void TfmeCameraMicPreset::Bind(const Preset& preset, const QString& title) {
    if (!preset) throw std::invalid_argument("Camera Interface or Camera Preset Interface invalid");
    setTitle(title);
    // Stored first because ShowCamera reads from preset_; a refusal there throws on to the caller.
    preset_ = preset;
    ShowCamera();
}

void TfmeCameraMicPreset::ShowCamera() {
    std::int16_t camera = 0;
    check(preset_.get_CamChannel(&camera));
    lblCameraID_->setText(QStringLiteral("Camera ID: %1").arg(camera));
}

void TfmeCameraMicPreset::SavePresetClicked() {
    if (!preset_) return;
    // An unset CurrentCamera counts as 0, like no chosen camera, and both end in the error box
    // below.
    const int camera = CurrentCamera ? CurrentCamera() : 0;
    if (camera < 1) {
        presenter_.showModal({QStringLiteral("Invalid camera preset"), QStringLiteral("Error"),
                              shell::BoxStyle::fromFlags(shell::kBoxFlagsError)});
        return;
    }
    client::runServerCommand(presenter_, [&] {
        std::int16_t channel = 0;
        // The stored name follows the preset's own channel, not the camera: channel 3 is saved as
        // "TUVOR 3".
        check(preset_.get_Channel(&channel));
        check(preset_.CapturePreset(static_cast<std::int16_t>(camera),
                                    QStringLiteral("TUVOR %1").arg(channel).toStdU16String()));
        // Read again so that the label shows the camera the server now holds for this preset.
        ShowCamera();
    });
}

void TfmeCameraMicPreset::RunPresetClicked() {
    if (!preset_) return;
    client::runServerCommand(presenter_, [&] { check(preset_.ExecutePreset()); });
}

}  // namespace dialogs
