#pragma once

#include <QGroupBox>
#include <functional>

#include "idl/TANDUServeLibProxy.h"

class QLabel;
class QPushButton;

namespace shell {
class MessageBoxPresenter;
}

namespace dialogs {

// One camera preset of "Camera Controls": the camera it uses, and the buttons that
// store the current camera's position as the preset and run it.
class TfmeCameraMicPreset final : public QGroupBox {
  public:
    using Preset = TANDUServeLib::ITANDUCamPresetProxy;
    static constexpr int kWidth = 177;
    static constexpr int kHeight = 60;

    TfmeCameraMicPreset(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

    // Titles the frame and shows the preset's camera. A missing preset throws
    // std::invalid_argument ("Camera Interface or Camera Preset Interface invalid"), a
    // refusal ServerError.
    void Bind(const Preset& preset, const QString& title);

    // The dialog's current camera, 0 when none is chosen.
    std::function<int()> CurrentCamera;

    void SavePresetClicked();
    void RunPresetClicked();

  private:
    void ShowCamera();

    shell::MessageBoxPresenter& presenter_;
    Preset preset_;
    QLabel* lblCameraID_;
};

}  // namespace dialogs
