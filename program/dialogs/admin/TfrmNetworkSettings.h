#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUUnit.h"
#include "program/dialogs/admin/NetworkSettingsRules.h"
#include "program/dialogs/shared/LoadingFlag.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace shell {
class MessageBoxPresenter;
}

namespace controls {
class ImageToggleButton;
class LedRectangle;
class PageButtonGroup;
}  // namespace controls

namespace dialogs {

// "Communication Settings": the unit's network identity, addresses and IP filters and
// its serial ports, written when the user confirms, and its radio, which acts at once.
class TfrmNetworkSettings final : public QDialog {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;
    static constexpr int kHelpContextQ47 = 19;
    static constexpr int kHelpContextOther = 32;

    explicit TfrmNetworkSettings(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);
    ~TfrmNetworkSettings() override;

    // Binds the unit and loads its values; a refusal of the server throws ServerError.
    void SetUnit(const Unit& unit);
    bool Changed() const { return changed_; }

    // What "User / Password" asks with; the password dialog unless a test sets another.
    std::function<bool(QString& user, QString& password)> AskUserPassword;

    // OK: checks, saves when changed, closes; stays open on any failure.
    void accept() override;
    // Cancel, Escape and the close box: asks first when something changed.
    void reject() override;

    // The unit's scan and statistics results as the radio page shows them.
    void ShowScanResult(int dBm);
    void ShowRadioStats(int quality, int rssi, int packetErrors);

  private:
    void Load();
    void LoadName();
    void LoadAddresses(TANDUServeLib::EPropertyOrd ordinal);
    void LoadRadio(TANDUServeLib::EPropertyOrd ordinal);
    void ApplyDHCP();
    void ApplyDNS();
    void SetChanged() {
        if (!loading_) changed_ = true;
    }
    bool Validate();
    bool Save();
    void UnitDataChanged(TANDUServeLib::EPropertyOrd ordinal);
    void ResetScan();
    void UserPasswordClicked();
    void FrequencyChosen();
    void RadioEnableClicked();
    void RadioStatsClicked();
    void RunClicked();
    QLineEdit* FieldOf(NetworkSettingsRules::Field field) const;

    shell::MessageBoxPresenter& presenter_;
    client::TTANDUUnit unit_;
    LoadingFlag loading_;
    bool changed_ = false;

    controls::PageButtonGroup* grpCommunications_;
    QLineEdit* edtHost_;
    controls::ImageToggleButton* btnDHCP_;
    QLabel* lblIPAddress_;
    QLabel* lblSubnet_;
    QLabel* lblGateway_;
    QLineEdit* edtIPAddress_;
    QLineEdit* edtSubnet_;
    QLineEdit* edtGateway_;
    QLabel* lblDNS_;
    controls::ImageToggleButton* btnDNS_;
    QLabel* lblDNSAddress_;
    QLineEdit* edtDNSAddress_;
    std::array<QLineEdit*, 4> edtFilters_{};
    QPushButton* btnUserPassword_;
    QComboBox* cmbBaud_;
    controls::ImageToggleButton* btnFlow_;
    QGroupBox* grpCameraPort_;
    QComboBox* cmbCamBaud_;
    controls::ImageToggleButton* btnCamFlow_;
    QComboBox* cmbFrequency_;
    controls::ImageToggleButton* btnRadioEnable_;
    controls::ImageToggleButton* btnRadioStats_;
    QLabel* lblLinkQuality_;
    QLabel* lblRSSI_;
    QLabel* lblPacketError_;
    controls::LedRectangle* ledScan_;
    QLabel* lblScan_;
};

// Shows "Communication Settings" for `unit` modally at its place of this run.
void ShowNetworkSettings(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                         shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

}  // namespace dialogs
