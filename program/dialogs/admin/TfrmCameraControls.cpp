/*
 * Builds the camera dialog and keeps it in step with one unit on the server. ShowCameraControls
 * restores the position, binds the unit and only then runs the form; Bind fetches the camera
 * object, adds the preset frames and calls Load to fill the boxes. After that a user's choice goes
 * out as a server command, and a changed setting of the unit is followed by FireDataChanged. The
 * preset frames save for the camera in camera_, which is 0 until one is selected.
 */
#include "program/dialogs/admin/TfrmCameraControls.h"

#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/admin/CameraControlRules.h"
#include "program/dialogs/admin/PanTiltView.h"
#include "program/dialogs/admin/TfmeCameraMicPreset.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/shared/NilUnit.h"
#include "program/shell/ChannelCodes.h"
#include "program/shell/FormPositionStore.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/PictureButton.h"
#include "program/shell/TfrmMessages.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

constexpr int kClientWidth = 782;
constexpr int kPanelWidth = 753;
constexpr int kClientHeight = 520;

QLabel* Caption(QWidget* parent, const QString& text, int left, int top) {
    auto* label = new QLabel(text, parent);
    label->move(left, top);
    return label;
}

}  // namespace

TfrmCameraControls::TfrmCameraControls(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter) {
    setObjectName(QStringLiteral("frmCameraControls"));
    setWindowTitle(QStringLiteral("Camera Controls"));
    setProperty("helpContext", kHelpContext);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(shell::TfrmMessages::kDialogColour));
    setPalette(colours);
    setAutoFillBackground(true);
    resize(kClientWidth, kClientHeight);

    pnlMain_ = new QWidget(this);
    pnlMain_->setObjectName(QStringLiteral("pnlMain"));
    pnlMain_->setGeometry(8, 8, kPanelWidth, kClientHeight - 16);

    Caption(pnlMain_, QStringLiteral("Camera Control Mode"), 8, 8);
    cmbMode_ = new QComboBox(pnlMain_);
    cmbMode_->setObjectName(QStringLiteral("cmbMode"));
    // The row number is used directly as the ECamCtrlMode value, in the handler below and in Load,
    // so the order of these items must match the enum.
    cmbMode_->addItems({QStringLiteral("Sony"), QStringLiteral("Canon")});
    cmbMode_->setGeometry(8, 26, 170, 24);
    Caption(pnlMain_, QStringLiteral("Camera"), 200, 8);
    cmbCamera_ = new QComboBox(pnlMain_);
    cmbCamera_->setObjectName(QStringLiteral("cmbCamera"));
    cmbCamera_->setGeometry(200, 26, 170, 24);
    Caption(pnlMain_, QStringLiteral("Camera Delay"), 383, 8);
    cmbDelay_ = new QComboBox(pnlMain_);
    cmbDelay_->setObjectName(QStringLiteral("cmbDelay"));
    cmbDelay_->addItems(CameraControlRules::DelayTexts());
    cmbDelay_->setGeometry(383, 26, 170, 24);
    btnTracking_ = new controls::ImageToggleButton(QString(), pnlMain_);
    btnTracking_->setObjectName(QStringLiteral("btnTracking"));
    btnTracking_->SetToggle(true);
    btnTracking_->SetPictures(160, 159);
    btnTracking_->setGeometry(566, 26, 40, 24);
    Caption(pnlMain_, QStringLiteral("Voice Tracking System Enabled"), 566, 56);

    panTilt_ = new PanTiltView(PanTiltView::LoadDrawing(), pnlMain_);
    panTilt_->move(8, 106);
    panTilt_->SetCommandHandler(
        [this](const QString& command, const QString& args) { PanTiltCommand(command, args); });

    auto* close = new shell::PictureButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    shell::LoadStandardButtonPictures(*close);
    close->setAutoDefault(false);
    close->setGeometry(kClientWidth - 96, kClientHeight - 40, 80, 28);
    // The button's area, starting at 686,480, lies inside that of its sibling pnlMain_, so it has
    // to be on top to be seen and clicked.
    close->raise();
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    // The activated signal comes only from a user's choice, so the setCurrentIndex calls in Load
    // and SelectCamera send nothing back to the server.
    connect(cmbCamera_, &QComboBox::activated, this, [this](int index) {
        if (loading_ || !cameraObject_) return;
        // Rows count from 0 and cameras from 1, so row 2 is camera 3.
        SelectCamera(index + 1);
        client::runServerCommand(presenter_, [&] {
            check(cameraObject_.put_Channel(static_cast<std::int16_t>(camera_)));
        });
    });
    connect(cmbMode_, &QComboBox::activated, this, [this](int index) {
        if (loading_ || !unit_) return;
        client::runServerCommand(presenter_, [&] {
            check(unit_.put_CamCtrlMode(static_cast<ECamCtrlMode>(index)));
            // The notice follows the put, so that whoever reads the value on hearing it gets the
            // new one.
            check(unit_.FireDataChanged(PRP_CAMCTRLMODE));
        });
    });
    btnTracking_->OnClick = [this] {
        if (loading_ || !unit_) return;
        client::runServerCommand(presenter_, [&] {
            check(unit_.put_CamTrackEnable(VariantBool(btnTracking_->Down())));
            check(unit_.FireDataChanged(PRP_CAMTRACKENABLE));
        });
    };
    connect(cmbDelay_, &QComboBox::activated, this, [this](int index) {
        if (loading_ || !unit_) return;
        // Each row is half a second: row 0 sends 0 and row 3 sends 1.5. Load goes the other way
        // through DelayIndex.
        const float seconds = static_cast<float>(index) * 0.5f;
        client::runServerCommand(presenter_, [&] {
            check(unit_.put_SwitchTimeLag(seconds));
            check(unit_.FireDataChanged(PRP_SWITCHTIMELAG));
        });
    });
}

TfrmCameraControls::~TfrmCameraControls() {
    // Runs when the form goes out of scope in ShowCameraControls, even if Bind was refused.
    shell::SaveFormTempPosition(*this);
}

void TfrmCameraControls::Bind(const Unit& unit) {
    unit_ = unit;
    // Only the width is set back to its constant, after any restored geometry; the current height
    // is kept.
    resize(kClientWidth, height());
    pnlMain_->resize(kPanelWidth, pnlMain_->height());
    check(unit.get_TANDUCamera(&cameraObject_));
    std::int16_t presets = 0;
    check(unit.get_ChannelCount(GRP_CAMERA, &presets));
    if (presets >= 0) {
        const std::vector<QPoint> places = CameraControlRules::PresetPlaces(presets);
        // One frame more than the count: with 3, frames 1 to 3 take channel names and frame 4 is
        // the camera home. A count of 0 still gives the home frame, a negative one gives none.
        // PresetPlaces must return at least count + 1 points.
        for (int i = 1; i <= presets + 1; ++i) {
            auto* frame = new TfmeCameraMicPreset(presenter_, pnlMain_);
            frame->setObjectName(QStringLiteral("CameraPreset%1").arg(i));
            frame->move(places[static_cast<std::size_t>(i - 1)]);
            // Asked at the moment of saving, so a frame sees the camera selected by then, not the
            // one at binding.
            frame->CurrentCamera = [this] { return camera_; };
            ITANDUCamPresetProxy preset;
            check(unit.get_TANDUCamPreset(static_cast<std::int16_t>(i), &preset));
            frame->Bind(preset, i <= presets
                                    ? QLatin1Char(' ') + shell::MicChannelName(i) + QLatin1Char(' ')
                                    : QStringLiteral(" Camera Home "));
            frame->show();
            frames_.push_back(frame);
        }
    }
    Load();
}

void TfrmCameraControls::Load() {
    loading_ = true;
    std::int16_t cameras = 0;
    check(cameraObject_.get_MaxChannel(&cameras));
    // Set before SelectCamera below, which checks its argument against this count.
    cameras_ = cameras;
    cmbCamera_->clear();
    for (int k = 1; k <= cameras_; ++k) cmbCamera_->addItem(QStringLiteral("Camera %1").arg(k));
    // Adding the first item makes the box select it; this takes the selection back, so an
    // out-of-range channel from the server leaves no camera shown.
    cmbCamera_->setCurrentIndex(-1);
    ECamCtrlMode mode = CM_SONY;
    check(unit_.get_CamCtrlMode(&mode));
    cmbMode_->setCurrentIndex(static_cast<int>(mode));
    VariantBool tracking;
    check(unit_.get_CamTrackEnable(&tracking));
    btnTracking_->SetDown(tracking.isTrue());
    float lag = 0;
    check(unit_.get_SwitchTimeLag(&lag));
    cmbDelay_->setCurrentIndex(CameraControlRules::DelayIndex(lag));
    std::int16_t current = 0;
    check(cameraObject_.get_Channel(&current));
    SelectCamera(current);
    loading_ = false;
}

void TfrmCameraControls::SelectCamera(int camera) {
    // With 4 cameras, 0 and 5 are ignored and the previous choice stays. The server is not told
    // here; the handler of cmbCamera_ does that.
    if (camera < 1 || camera > cameras_) return;
    camera_ = camera;
    cmbCamera_->setCurrentIndex(camera - 1);
    cmbCamera_->setFocus();
}

void TfrmCameraControls::PanTiltCommand(const QString& command, const QString& args) {
    if (!cameraObject_) return;
    const ECamMoveMode move = CameraControlRules::MoveFor(command, args);
    client::runServerCommand(presenter_, [&] { check(cameraObject_.CamMove(move)); });
}

void ShowCameraControls(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                        shell::MessageBoxPresenter& presenter, QWidget* parent) {
    if (NilUnit::Refused(unit, presenter)) return;
    TfrmCameraControls form(presenter, parent);
    shell::RestoreFormTempPosition(form, false);
    // A refusal by the server ends here, so the form never opens half filled.
    if (!client::runServerCommand(presenter, [&] { form.Bind(unit); })) return;
    form.exec();
}

}  // namespace dialogs
