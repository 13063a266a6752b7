#pragma once

#include <QString>
#include <functional>

#include "idl/TANDUServeLibProxy.h"
#include "program/dialogs/shared/LoadingFlag.h"

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QObject;
class QWidget;

namespace controls {
class ImageToggleButton;
class TbsSpinEdit;
}  // namespace controls

namespace shell {
class MessageBoxPresenter;
}

namespace dialogs {

// The headset configuration of the USB and headset box as its dialogs show it: the
// telephone set, the RJ 11 pin-out, the speaker and mic gains and the USB mode, read
// from the unit and written to it. Only a custom telephone set leaves pin-out and gains
// to the user.
class HeadsetConfiguration {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;

    // `loading` and `unit` are the dialog's own and outlive this.
    HeadsetConfiguration(shell::MessageBoxPresenter& presenter, LoadingFlag& loading,
                         const Unit& unit);

    // The telephone set, pin-out and gains in rows 0 to 3 of `grid`. Coarse gains (the
    // box's own dialog) are captioned so, step only by whole increments and start at 6 dB.
    void BuildHeadset(QWidget& parent, QGridLayout& grid, bool coarse);
    // The two USB mode buttons on `row`, one of them down at a time; `owner` owns their
    // group.
    void BuildUsbMode(QWidget& parent, QHBoxLayout& row, QObject& owner);
    // Writes what the user changes; `context` is the dialog.
    void Connect(QObject& context);

    QComboBox* TelephoneSet() const { return cmbTelephoneSet_; }

    void ShowTelephoneSet();
    void ApplyCustomState();
    void ShowHeadsetConf();
    void ShowUsbMode();

  private:
    bool Send(const std::function<void()>& write, const std::function<void()>& reread);

    shell::MessageBoxPresenter& presenter_;
    LoadingFlag& loading_;
    const Unit& unit_;
    QComboBox* cmbTelephoneSet_ = nullptr;
    QComboBox* cmbRJ11Out_ = nullptr;
    controls::TbsSpinEdit* edtSpeakerGain_ = nullptr;
    controls::TbsSpinEdit* edtMicGain_ = nullptr;
    controls::ImageToggleButton* btnStandardUSBMode_ = nullptr;
    controls::ImageToggleButton* btnOfficeComm_ = nullptr;
};

}  // namespace dialogs
