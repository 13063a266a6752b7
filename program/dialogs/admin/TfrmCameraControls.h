#pragma once

#include <QDialog>
#include <vector>

#include "idl/TANDUServeLibProxy.h"

class QComboBox;
class QWidget;

namespace shell {
class MessageBoxPresenter;
}

namespace controls {
class ImageToggleButton;
}

namespace dialogs {

class PanTiltView;
class TfmeCameraMicPreset;

// "Camera Controls": the camera to steer, its pan, tilt and zoom panel, a preset per
// microphone and the camera home, the protocol, the switching delay and voice tracking.
class TfrmCameraControls final : public QDialog {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    static constexpr int kHelpContext = 17;

    explicit TfrmCameraControls(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);
    ~TfrmCameraControls() override;

    // Binds the unit, its camera and the preset frames, and loads the values; a refusal
    // of the server throws.
    void Bind(const Unit& unit);

    int CurrentCamera() const { return camera_; }
    const std::vector<TfmeCameraMicPreset*>& Frames() const { return frames_; }
    PanTiltView& PanTilt() { return *panTilt_; }

    // A command of the pan and tilt panel.
    void PanTiltCommand(const QString& command, const QString& args);

  private:
    void Load();
    void SelectCamera(int camera);

    shell::MessageBoxPresenter& presenter_;
    Unit unit_;
    TANDUServeLib::ITANDUCameraProxy cameraObject_;
    int cameras_ = 0;
    int camera_ = 0;
    QWidget* pnlMain_;
    PanTiltView* panTilt_;
    QComboBox* cmbMode_;
    QComboBox* cmbCamera_;
    QComboBox* cmbDelay_;
    controls::ImageToggleButton* btnTracking_;
    std::vector<TfmeCameraMicPreset*> frames_;
    bool loading_ = false;
};

// Shows "Camera Controls" for `unit` modally at its place of this run.
void ShowCameraControls(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                        shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

}  // namespace dialogs
